#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/CFile.h"
#include "media/ISound.h"

namespace solvane::fuzz {

// A read-only file over the fuzzer's bytes.
class MemoryFile : public CFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(static_cast<std::int32_t>(std::min<std::size_t>(size, 0x7FFFFFFF)))
    {
    }
    bool Open(const std::string&) override { return false; }
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        const std::int32_t count = std::max(0, std::min(n, m_size - m_position));
        if (count > 0) {
            std::memcpy(buffer, m_data + m_position, static_cast<std::size_t>(count));
        }
        m_position += count;
        return count;
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        const std::int64_t base = origin == 0 ? 0 : (origin == 1 ? m_position : m_size);
        const std::int64_t target = base + offset;
        if (target < 0 || target > 0x7FFFFFFF) {
            return -1;
        }
        m_position = static_cast<std::int32_t>(std::min<std::int64_t>(target, m_size));
        return 0;
    }
    std::int32_t Tell() override { return m_position; }
    std::int32_t GetSize() override { return m_size; }
    std::int32_t Close() override { return 0; }

private:
    const std::uint8_t* m_data;
    std::int32_t m_size;
    std::int32_t m_position = 0;
};

// Reads a source to its end (bounded), rewinds and reads a little again.
inline void Drain(ISound& sound)
{
    std::vector<std::uint8_t> buffer(4093);
    std::size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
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
