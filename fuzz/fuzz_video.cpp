// Full-window movies of hostile bytes, played by the engine's own player: the bytes become a
// file that CVideo opens through its own file access, FFmpeg's demuxers probe it with no protocol
// but that file, and a few updates with the clock jumping ahead decode pictures and sound into a
// mixer voice. The first byte picks the jumps and whether a mixer takes the sound.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "media/movie/CVideo.h"
#include "media/render/CGdiRenderer.h"
#include "media/sound/CMixer.h"
#include "platform/Clock.h"

namespace {

// One file per process, so that parallel fuzzing jobs do not share it; removed at exit.
struct MovieFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("solvane_fuzz_video_" + std::to_string(std::random_device{}()));
    ~MovieFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& MoviePath()
{
    static const MovieFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0) {
        return 0;
    }
    static std::uint32_t now = 1000;
    platform::SetMillisecondsSource([] { return now; });
    {
        std::ofstream out(MoviePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        if (!out) {
            return 0;
        }
    }
    CVideo video(nullptr, std::make_shared<CGdiRenderer>());
    if ((data[0] & 0x80) != 0) {
        video.SetMixer(std::make_shared<CMixer>(44100));
    }
    if (!video.Play(MoviePath().string(), 1000)) {
        const std::uint32_t step = 16 + (data[0] & 0x7F) * 8;
        for (int update = 0; update < 16 && video.IsPlaying(); ++update) {
            now += step * static_cast<std::uint32_t>(1 + update % 4);
            video.Update();
        }
        video.Stop();
    }
    return 0;
}
