/*
 * Assembles RIFF WAVE bytes in memory. Le writes little-endian integers, and WaveChunk wraps a
 * body in its id and size. WaveFormatChunk fills a "fmt " body, Pcm16 packs the samples, and
 * WaveFile adds the RIFF header. Wave16 chains these into one complete 16-bit file.
 */
#include "support/SoundFixtures.h"

namespace solvane::test {
namespace {

std::string Le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        // Writes the least significant byte first, so Le(0x1234, 2) gives 0x34 then 0x12.
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

}  // namespace

std::string WaveChunk(const std::string& id, const std::string& body, bool pad)
{
    // The size field counts the body only. The pad byte added below is not included.
    std::string chunk = id + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
    if (pad && body.size() % 2 != 0) {
        chunk.push_back('\0');
    }
    return chunk;
}

std::string WaveFormatChunk(int channels, int sampleRate, int bitsPerSample, int formatTag)
{
    // The integer division gives bytes per sample. Stereo at 16 bits gives a blockAlign of 4, so
    // at 44100 Hz the byte rate is 176400.
    const int blockAlign = channels * (bitsPerSample / 8);
    return WaveChunk(
        "fmt ", Le(static_cast<std::uint32_t>(formatTag), 2) + Le(static_cast<std::uint32_t>(channels), 2) +
                    Le(static_cast<std::uint32_t>(sampleRate), 4) +
                    Le(static_cast<std::uint32_t>(sampleRate * blockAlign), 4) +
                    Le(static_cast<std::uint32_t>(blockAlign), 2) + Le(static_cast<std::uint32_t>(bitsPerSample), 2));
}

std::string WaveFile(const std::string& chunks)
{
    // The RIFF size counts the 4 bytes of "WAVE" plus the chunks. It leaves out "RIFF" and the
    // size field itself.
    return "RIFF" + Le(static_cast<std::uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

std::string Pcm16(const std::vector<std::int16_t>& samples)
{
    std::string out;
    for (std::int16_t s : samples) {
        // The cast to uint16 keeps the two's-complement bits, so the sample -1 is written as 0xFF
        // 0xFF.
        out += Le(static_cast<std::uint16_t>(s), 2);
    }
    return out;
}

std::string Wave16(int channels, int sampleRate, const std::vector<std::int16_t>& samples)
{
    return WaveFile(WaveFormatChunk(channels, sampleRate, 16) + WaveChunk("data", Pcm16(samples)));
}

}  // namespace solvane::test
