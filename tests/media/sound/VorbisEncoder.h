#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace solvane::test {

// An Ogg Vorbis file of the given interleaved samples in [-1, 1], made with libvorbisenc.
std::string EncodeVorbis(int channels, int sampleRate, const std::vector<float>& samples);

// A tone of frames frames on every channel (channel c at frequency × (c + 1)).
std::vector<float> Tone(int channels, int sampleRate, int frames, double frequency);

// Every 16-bit sample of an Ogg Vorbis file, decoded by vorbisfile straight from a disk file.
std::vector<std::int16_t> DecodeVorbisFile(const std::string& osPath);

}  // namespace solvane::test
