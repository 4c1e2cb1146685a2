#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace solvane::test {

// RIFF WAVE files built in code, chunk by chunk.

// A chunk: id, 32-bit little-endian size, body, and (unless pad is false) a pad byte after a
// body of odd size.
std::string WaveChunk(const std::string& id, const std::string& body, bool pad = true);
// A "fmt " chunk of PCM with byte rate and block align worked out from the other fields.
std::string WaveFormatChunk(int channels, int sampleRate, int bitsPerSample, int formatTag = 1);
// "RIFF", the size, "WAVE" and the chunks.
std::string WaveFile(const std::string& chunks);
// A plain 16-bit PCM WAVE of the given interleaved samples.
std::string Wave16(int channels, int sampleRate, const std::vector<std::int16_t>& samples);
// Little-endian bytes of 16-bit samples.
std::string Pcm16(const std::vector<std::int16_t>& samples);

}  // namespace solvane::test
