// Linked into every test program, so plain ctest runs get the same leak suppressions as
// build.sh: leaks inside system libraries only, listed by name in tools/lsan.supp.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" SOLVANE_SOURCE_DIR "/tools/lsan.supp:print_suppressions=0";
}
