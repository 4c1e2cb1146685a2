/*
 * Declares the WAVE source. Once ReadHeader has found the fmt and data chunks, Read returns at
 * most m_dataSize bytes starting at m_dataStart, then passes reads on to a chained part if one
 * opened.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/ISound.h"

namespace solvane {

// PCM samples of a RIFF WAVE file, read from the file as they are asked for.
class CWave : public ISound {
public:
    bool Open(std::shared_ptr<CFile> file) override;
    // Samples are always read from the file, so there is nothing to load.
    void LoadIntoMemory() override {}
    std::int32_t Read(void* buffer, std::int32_t n) override;
    void Rewind() override;
    std::int32_t GetSampleRate() override { return m_sampleRate; }
    std::int32_t GetBitsPerSample() override { return m_bitsPerSample; }
    std::int32_t GetChannels() override { return m_channels; }
    std::int32_t GetDataSize() override { return m_dataSize; }
    std::int32_t GetChainedDataSize() override;

private:
    bool ReadHeader();

    std::shared_ptr<CFile> m_file;
    bool m_open = false;
    std::int32_t m_sampleRate = 0;
    std::int16_t m_bitsPerSample = 0;
    std::int16_t m_channels = 0;
    std::int32_t m_dataSize = 0;
    std::int32_t m_dataStart = 0;
    // Bytes of this part's data read so far, kept within 0..m_dataSize.
    std::int32_t m_position = 0;
    std::shared_ptr<ISound> m_chainedPart;
    bool m_inChainedPart = false;
};

}  // namespace solvane
