#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace solvane::test {

// One picture in 4:2:0: luma of width x height, chroma planes of half the size (rounded up).
struct YuvPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, cb, cr;

    // A picture of one colour.
    static YuvPicture Flat(int width, int height, std::uint8_t y, std::uint8_t cb = 128, std::uint8_t cr = 128);
};

struct TheoraSettings {
    int width = 16;  // picture size
    int height = 16;
    int pictureX = 0;  // offset of the picture inside the coded frame (filled with frameFill)
    int pictureY = 0;
    std::uint8_t frameFill = 0;
    int fpsNumerator = 10;
    int fpsDenominator = 1;
    int keyFrameInterval = 1;
    // A Vorbis-like stream whose first page comes before the Theora stream's.
    bool otherStreamFirst = false;
};

// An Ogg Theora file of frames pictures, written with libtheora's encoder at its best quality.
std::string EncodeTheora(const TheoraSettings& settings, int frames, const std::function<YuvPicture(int)>& picture);

// An Ogg file of Theora pictures (one page each) and a stereo Vorbis track of soundFrames frames at
// sampleRate, both channels sound(frame) in -1..1, whose pages each close once they hold
// soundPageMs of sound (FFmpeg's Ogg muxer makes pages of about a second by default). Pages are
// interleaved by the time at which they end, as muxers write them. Empty on failure.
std::string EncodeTheoraVorbis(const TheoraSettings& settings, int frames,
                               const std::function<YuvPicture(int)>& picture, int sampleRate, int soundFrames,
                               const std::function<float(int)>& sound, int soundPageMs);

// The MJA movie format: "MJA", flags (bit 0: alpha JPEG after each colour JPEG), uint32 frames
// per second, then per frame uint32 length + JPEG (+ uint32 length + gray JPEG).
std::string MjaFile(std::uint8_t flags, std::uint32_t framesPerSecond,
                    const std::vector<std::pair<std::string, std::string>>& frames);

// A baseline JPEG of one colour (3 components) or one gray level (1 component).
std::string FlatJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::string FlatGrayJpeg(int width, int height, std::uint8_t level);

// A short movie file made with FFmpeg's encoders: frames of raw BGR24 video at fps, each of one
// colour given by colour(frame) as 0xRRGGBB, and, with sampleRate > 0, a stereo 16-bit PCM track
// of a constant sample value. The container is chosen by name ("nut", "avi", ...). Empty on failure.
std::string EncodeFfmpegMovie(const std::string& container, int width, int height, int fps, int frames,
                              const std::function<std::uint32_t(int)>& colour, int sampleRate,
                              std::int16_t sampleValue);

}  // namespace solvane::test
