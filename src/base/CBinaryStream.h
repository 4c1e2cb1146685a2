#pragma once

#include "base/CMemory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace solvane {

// Growable byte stream: writes append to chunks (never moving written bytes), reads copy
// from one attached block. One position serves reads and writes.
class CBinaryStream {
public:
    static constexpr std::int32_t kDefaultChunkMinimum = 1024;

    CBinaryStream();
    explicit CBinaryStream(std::int32_t chunkMinimum);
    CBinaryStream(const CBinaryStream&) = delete;
    CBinaryStream& operator=(const CBinaryStream&) = delete;
    virtual ~CBinaryStream();

    // Appends n bytes. Throws std::length_error past 2^31 - 1 bytes in all.
    void Write(const void* source, std::int32_t n);
    // Copies n bytes from the attached block at the position and advances, or copies
    // nothing and leaves the position when fewer than n remain.
    void Read(void* destination, std::int32_t n);

    // All written bytes as one block (null when none), which also becomes the attached block.
    std::shared_ptr<CMemory> GetMemory();
    // Clears the stream and attaches `memory` for reading at position 0.
    void SetMemory(std::shared_ptr<CMemory> memory);
    // Drops chunks and the attached block; the chunk minimum stays.
    void Clear();

    std::int32_t GetPosition() const { return m_position; }
    void SetPosition(std::int32_t position) { m_position = position; }
    const std::shared_ptr<CMemory>& GetAttachedMemory() const { return m_attached; }
    // Bytes of the attached block from the position to its end (0 when none or out of range).
    std::int32_t GetRemaining() const;
    const std::vector<std::shared_ptr<CMemory>>& GetChunks() const { return m_chunks; }

private:
    void OpenChunk(std::int32_t n);

    std::vector<std::shared_ptr<CMemory>> m_chunks;
    std::shared_ptr<CMemory> m_attached;
    std::int32_t m_chunkMinimum = kDefaultChunkMinimum;
    std::int32_t m_position = 0;
    std::int32_t m_used = 0;
    std::int32_t m_free = 0;
    std::int64_t m_total = 0;  // bytes in all chunks, to refuse sizes an int32 cannot hold
};

}  // namespace solvane
