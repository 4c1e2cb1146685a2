#pragma once

#include <cstdint>
#include <memory>

namespace solvane {

class CFile;

// A source of interleaved little-endian PCM: a sound file's samples, or endless silence.
class ISound {
public:
    virtual ~ISound() = default;
    // Reads the header of an open file and keeps the file; true on failure.
    virtual bool Open(std::shared_ptr<CFile> file) = 0;
    virtual void LoadIntoMemory() = 0;
    // Bytes written (at most n); 0 at the end of the data, -1 on an error.
    virtual std::int32_t Read(void* buffer, std::int32_t n) = 0;
    // Back to the first PCM byte of the part being read.
    virtual void Rewind() = 0;
    virtual std::int32_t GetSampleRate() = 0;
    virtual std::int32_t GetBitsPerSample() = 0;
    virtual std::int32_t GetChannels() = 0;
    // PCM bytes of this part, and of the part it continues into (0 without one).
    virtual std::int32_t GetDataSize() = 0;
    virtual std::int32_t GetChainedDataSize() = 0;
};

}  // namespace solvane
