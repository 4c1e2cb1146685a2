/*
 * MemoryFile copies a fuzz input into its own vector and serves reads and seeks from it through a
 * 64-bit position, so Open has nothing to look up. Drain pulls a sound source through a fixed
 * buffer in two passes and traps on any read count outside -1 to the buffer's size.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/CFile.h"
#include "media/sound/ISound.h"

namespace solvane::fuzz {

// A file over bytes in memory, so a fuzz input reaches a loader without touching the disk.
class MemoryFile : public CFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}

    bool Open(const std::string&) override { return true; }
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        if (n <= 0 || m_position >= static_cast<std::int64_t>(m_bytes.size())) {
            return 0;
        }
        // Copies the smaller of n and what remains past the position: with 10 bytes, position 8
        // and n 4, two bytes are copied and the position becomes 10.
        const auto count = static_cast<std::int32_t>(
            std::min<std::int64_t>(n, static_cast<std::int64_t>(m_bytes.size()) - m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        const std::int64_t base = origin == 0   ? 0
                                  : origin == 1 ? m_position
                                                : static_cast<std::int64_t>(m_bytes.size());
        // Origins 0, 1 and 2 count from the start, the position and the end; a position past the
        // end is kept, and later reads return 0.
        if (origin < 0 || origin > 2 || base + offset < 0) {
            return -1;
        }
        m_position = base + offset;
        return 0;
    }
    std::int32_t Tell() override { return static_cast<std::int32_t>(m_position); }
    std::int32_t GetSize() override { return static_cast<std::int32_t>(m_bytes.size()); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_position = 0;
};

// Reads a source to its end (bounded), rewinds and reads a little again.
inline void Drain(ISound& sound)
{
    std::vector<std::uint8_t> buffer(4093);
    std::size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // total is not reset between passes, so both passes together stop near 8 << 20, that is
        // 8,388,608 bytes.
        for (std::int32_t got = 1; got > 0 && total < (8u << 20);) {
            got = sound.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            if (got > static_cast<std::int32_t>(buffer.size()) || got < -1) {
                __builtin_trap();
            }
            total += static_cast<std::size_t>(std::max(got, 0));
        }
        sound.Rewind();
    }
}

}  // namespace solvane::fuzz
