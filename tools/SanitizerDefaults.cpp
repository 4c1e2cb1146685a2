// Compiled into every program of a sanitizer build (cmake/SanitizerDefaults.cmake), so that a
// plain ctest, a fuzzer or the program started by hand runs with the options build.sh gives.

// A program may add options of its own (fuzz_video's allocator limits).
#ifndef SOLVANE_ASAN_MORE_OPTIONS
#define SOLVANE_ASAN_MORE_OPTIONS ""
#endif

// intercept_tls_get_addr=0: clang 14's runtime reads a dynamic TLS block's bounds from the 16
// bytes before it, as glibc laid them out before 2.25. Now those bytes are malloc's chunk header,
// so a block that happens to start 16 bytes into a page makes LeakSanitizer scan a made-up range
// at exit and crash after every test has passed. Without the interception the blocks are plain
// heap blocks, still reachable through the thread's memory. LLVM 17's runtime is fixed: drop the
// flag with a newer clang.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0" SOLVANE_ASAN_MORE_OPTIONS;
}

// Leaks inside system libraries only, listed by name.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" SOLVANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
