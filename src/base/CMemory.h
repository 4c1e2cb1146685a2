#pragma once

#include <cstdint>
#include <memory>

namespace solvane {

// A view (offset, size) onto a shared byte buffer. Views never copy; the buffer lives
// as long as its last view.
class CMemory {
public:
    using Buffer = std::shared_ptr<std::uint8_t[]>;

    // A view onto an existing buffer; the caller keeps offset and size inside it.
    CMemory(Buffer buffer, std::int32_t offset, std::int32_t size);
    // A view of `size` bytes onto a new zeroed buffer of exactly that size.
    explicit CMemory(std::int32_t size);
    CMemory(const CMemory&) = default;
    CMemory& operator=(const CMemory&) = default;
    virtual ~CMemory() = default;

    const Buffer& GetBuffer() const { return m_buffer; }
    std::int32_t GetOffset() const { return m_offset; }
    std::int32_t GetSize() const { return m_size; }

    // First byte of the view (null for an empty view without buffer).
    std::uint8_t* GetData() const { return m_buffer ? m_buffer.get() + m_offset : nullptr; }

private:
    Buffer m_buffer;
    std::int32_t m_offset = 0;
    std::int32_t m_size = 0;
};

}  // namespace solvane
