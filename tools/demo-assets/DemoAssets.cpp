/*
 * Writes the demo's generated pictures and sounds to disk. Each image from DrawDemoImages is
 * PNG-encoded with CPng into a memory buffer, and each sound is encoded as Ogg Vorbis or WAVE.
 * WriteFile then stores the bytes below the folder under the asset's relative name. Every step
 * reports failure as a message string that is empty on success, and the first failure stops the
 * run, leaving files written before it in place.
 */
#include "demo-assets/DemoAssets.h"

#include <fstream>
#include <system_error>

#include "media/image/CPng.h"
#include "media/image/PngWriteBuffer.h"

namespace solvane::demo {
namespace {

// Creates the parent folders first, then writes with truncation so a rerun replaces older files.
// The stream is checked after close, so a failed flush also counts as a write error.
std::string WriteFile(const std::filesystem::path& path, const char* data, std::size_t size)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return path.parent_path().string() + ": " + error.message();
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data, static_cast<std::streamsize>(size));
    file.close();
    if (!file) {
        return path.string() + ": cannot write the file";
    }
    return {};
}

}  // namespace

std::string WriteDemoAssets(const std::filesystem::path& folder)
{
    CPng png;
    for (const DemoImage& image : DrawDemoImages()) {
        if (!image.surface) {
            return image.name + ": cannot make the picture";
        }
        PngWriteBuffer buffer;
        // The buffer gets 102400 bytes of room before Save. Afterwards buffer.size holds the
        // number of bytes the encoder wrote, and only those go to disk.
        buffer.data.resize(102400);
        // Save returns non-zero on failure.
        if (png.Save(image.surface, buffer, -1)) {
            return image.name + ": cannot encode the PNG";
        }
        const std::string error = WriteFile(folder / image.name, reinterpret_cast<const char*>(buffer.data.data()),
                                            static_cast<std::size_t>(buffer.size));
        if (!error.empty()) {
            return error;
        }
    }
    struct Sound {
        const char* name;
        std::string bytes;
    };
    // All three sounds are encoded before any is written. EncodeWave16 always yields at least its
    // header, so only a Vorbis refusal gives the empty result checked below.
    const Sound sounds[] = {
        // The first part plays once and continues into the second, which loops.
        {"sound/bgm_a.ogg", EncodeVorbis(MusicChannels, SampleRate, ComposeMusicIntro())},
        {"sound/bgm_b.ogg", EncodeVorbis(MusicChannels, SampleRate, ComposeMusicLoop())},
        {"sound/chime.wav", EncodeWave16(1, SampleRate, ComposeChime())},
    };
    for (const Sound& sound : sounds) {
        if (sound.bytes.empty()) {
            return std::string(sound.name) + ": cannot encode the sound";
        }
        const std::string error = WriteFile(folder / sound.name, sound.bytes.data(), sound.bytes.size());
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

}  // namespace solvane::demo
