/*
 * Loads the FFmpeg libraries by their major version and fills the function table from them, once
 * per process. LoadAll opens every library first, then resolves each table entry by searching the
 * open libraries in order; Load keeps the result, success or failure, in a function-local static,
 * so the first call's outcome is what every later call returns.
 */
#include "media/movie/FfmpegFunctions.h"

#include "platform/DynamicLibrary.h"

#include <mutex>

namespace solvane {

namespace {

// The two-step stringify expands the version macro first, so its value rather than its name ends
// up in the library name.
#define SOLVANE_STRINGIFY_VALUE(x) #x
#define SOLVANE_STRINGIFY(x) SOLVANE_STRINGIFY_VALUE(x)

// The versions the engine was built against: another major version has another ABI.
constexpr const char* kLibraries[] = {
    "libavutil.so." SOLVANE_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." SOLVANE_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." SOLVANE_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." SOLVANE_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." SOLVANE_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

struct Loaded {
    FfmpegFunctions functions;
    std::string error;
    bool ok = false;
};

Loaded LoadAll()
{
    Loaded loaded;
    // Zero-initialised, so a failed open returns with no handle searched; loaded.error then holds
    // the reason OpenSystemLibrary gave.
    platform::LibraryHandle* handles[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        handles[i] = platform::OpenSystemLibrary(kLibraries[i], loaded.error);
        if (handles[i] == nullptr) {
            return loaded;
        }
    }
    // The first library that exports the name wins; on a miss the error names the function and the
    // macro below returns at once.
    const auto find = [&](const char* name) -> void* {
        for (platform::LibraryHandle* handle : handles) {
            if (void* symbol = platform::FindLibrarySymbol(handle, name)) {
                return symbol;
            }
        }
        loaded.error = std::string("FFmpeg has no ") + name;
        return nullptr;
    };
#define SOLVANE_FFMPEG_FIND(name)                                                                                      \
    loaded.functions.name = reinterpret_cast<decltype(loaded.functions.name)>(find(#name));                            \
    if (loaded.functions.name == nullptr) {                                                                            \
        return loaded;                                                                                                 \
    }
    SOLVANE_FFMPEG_FUNCTIONS(SOLVANE_FFMPEG_FIND)
#undef SOLVANE_FFMPEG_FIND
    // A movie that does not play leaves the player idle; FFmpeg's own reports stay quiet.
    loaded.functions.av_log_set_level(AV_LOG_QUIET);
    loaded.ok = true;
    return loaded;
}

}  // namespace

const FfmpegFunctions* FfmpegFunctions::Load(std::string& error)
{
    // A function-local static is initialised once even under concurrent calls, so a failed load is
    // never retried.
    static const Loaded loaded = LoadAll();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace solvane
