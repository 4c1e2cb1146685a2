/*
 * Builds Vorbis test fixtures: a sine tone, its Ogg Vorbis encoding, and a reference decode by
 * vorbisfile straight from disk.
 */
#include "media/sound/VorbisEncoder.h"

#include "demo-assets/DemoAssets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <vorbis/vorbisfile.h>

namespace solvane::test {

std::vector<float> Tone(int channels, int sampleRate, int frames, double frequency)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // The amplitude of 0.5 keeps samples inside [-1, 1]. Channel c plays at frequency × (c
            // + 1), so a 440 Hz stereo tone has 880 Hz on the right.
            samples.push_back(static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * (c + 1) * i / sampleRate)));
        }
    }
    return samples;
}

std::string EncodeVorbis(int channels, int sampleRate, const std::vector<float>& samples)
{
    std::string out = demo::EncodeVorbis(channels, sampleRate, samples);
    if (out.empty()) {
        std::abort();  // libvorbisenc refused the format: every caller's fixture would be wrong
    }
    return out;
}

std::vector<std::int16_t> DecodeVorbisFile(const std::string& osPath)
{
    std::vector<std::int16_t> samples;
    OggVorbis_File file;
    // A file that fails to open gives an empty vector, which makes callers' size and content
    // checks fail.
    if (ov_fopen(osPath.c_str(), &file) != 0) {
        return samples;
    }
    char buffer[4096];
    int bitstream = 0;
    long got;
    // Asks for little-endian (0), 2-byte, signed (1) samples; the loop stops at end of stream (0)
    // or on an error (negative).
    while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(buffer);
        for (long i = 0; i + 1 < got; i += 2) {
            samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8))));
        }
    }
    ov_clear(&file);
    return samples;
}

}  // namespace solvane::test
