/*
 * Declares the Ogg Vorbis source. The static callbacks connect vorbisfile to m_file, or to the
 * m_memory copy once it exists, and the chained part takes over reading once m_inChainedPart is
 * set.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "media/sound/ISound.h"

namespace solvane {

// 16-bit PCM decoded from an Ogg Vorbis file through vorbisfile, over the file or over a copy of
// it in memory.
class CVorbis : public ISound {
public:
    CVorbis();
    ~CVorbis() override;
    // Copying is deleted because the decoder holds this object's address as its callbacks'
    // datasource.
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    bool Open(std::shared_ptr<CFile> file) override;
    void LoadIntoMemory() override;
    std::int32_t Read(void* buffer, std::int32_t n) override;
    void Rewind() override;
    std::int32_t GetSampleRate() override { return m_sampleRate; }
    std::int32_t GetBitsPerSample() override { return 16; }
    std::int32_t GetChannels() override { return m_channels; }
    std::int32_t GetDataSize() override { return m_dataSize; }
    std::int32_t GetChainedDataSize() override;

private:
    static std::size_t ReadCallback(void* ptr, std::size_t size, std::size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int whence);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);
    bool OpenDecoder();
    void ClearDecoder();

    ov_callbacks m_callbacks;
    std::shared_ptr<CFile> m_file;
    std::shared_ptr<std::vector<std::uint8_t>> m_memory;
    // Read offset into m_memory; a seek may leave it past the end, which then reads as the end of
    // the stream.
    std::int64_t m_memoryPosition = 0;
    std::int32_t m_sampleRate = 0;
    std::int32_t m_channels = 0;
    std::int32_t m_dataSize = 0;
    OggVorbis_File m_decoder;
    // True only between a successful ov_open_callbacks and ov_clear.
    bool m_decoderOpen = false;
    std::shared_ptr<ISound> m_chainedPart;
    bool m_inChainedPart = false;
};

}  // namespace solvane
