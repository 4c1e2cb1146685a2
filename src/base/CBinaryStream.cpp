/*
 * Writes fill the last chunk and open bigger ones when it is full. GetMemory joins all chunks into
 * one block, and that block then serves Read. The 64-bit running total caps the bytes in all
 * chunks at the int32 maximum.
 */
#include "base/CBinaryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace solvane {
namespace {

constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();

}  // namespace

CBinaryStream::CBinaryStream() = default;

CBinaryStream::CBinaryStream(std::int32_t chunkMinimum) : m_chunkMinimum(std::max(chunkMinimum, 1))
{
}

CBinaryStream::~CBinaryStream()
{
    Clear();
}

void CBinaryStream::OpenChunk(std::int32_t n)
{
    // Doubling the last chunk keeps the chunk count logarithmic in the total size.
    std::int64_t size = std::max<std::int64_t>({2 * static_cast<std::int64_t>(m_used), n, m_chunkMinimum});
    // Near the limit the chunk shrinks to what is left, and the write fails if that is less than n
    // or nothing is left. With the default minimum, a full 1500-byte chunk and n = 100 give a new
    // chunk of max(3000, 100, 1024) = 3000 bytes.
    size = std::min(size, kMaxBytes - m_total);
    if (size < n || size <= 0) {
        throw std::length_error("CBinaryStream too long");
    }
    m_chunks.push_back(std::make_shared<CMemory>(static_cast<std::int32_t>(size)));
    m_total += size;
    m_used = 0;
    m_free = static_cast<std::int32_t>(size);
}

void CBinaryStream::Write(const void* source, std::int32_t n)
{
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    while (n > 0) {
        // A chunk is opened only when the current one is full, so the first write opens the first
        // chunk.
        if (m_free == 0) {
            OpenChunk(n);
        }
        const std::shared_ptr<CMemory>& chunk = m_chunks.back();
        const std::int32_t copied = std::min(n, m_free);
        std::memcpy(chunk->GetData() + m_used, bytes, static_cast<std::size_t>(copied));
        bytes += copied;
        n -= copied;
        m_position += copied;
        m_used += copied;
        m_free -= copied;
    }
}

std::int32_t CBinaryStream::GetRemaining() const
{
    // A negative or past-end position, which SetPosition allows, counts as nothing remaining.
    if (!m_attached || m_position < 0 || m_position > m_attached->GetSize()) {
        return 0;
    }
    return m_attached->GetSize() - m_position;
}

void CBinaryStream::Read(void* destination, std::int32_t n)
{
    if (!m_attached || n < 0 || m_position < 0) {
        return;
    }
    // Compared in 64 bits so that position plus n cannot overflow.
    if (static_cast<std::int64_t>(m_attached->GetSize()) < static_cast<std::int64_t>(m_position) + n) {
        return;
    }
    if (n > 0) {
        std::memcpy(destination, m_attached->GetData() + m_position, static_cast<std::size_t>(n));
    }
    m_position += n;
}

std::shared_ptr<CMemory> CBinaryStream::GetMemory()
{
    if (m_chunks.empty()) {
        return nullptr;
    }
    if (m_free != 0) {
        // Cut the free tail so the next write opens a new chunk and never lands in the result.
        const std::shared_ptr<CMemory> last = m_chunks.back();
        m_chunks.back() = std::make_shared<CMemory>(last->GetBuffer(), last->GetOffset(), m_used);
        m_total -= m_free;
        m_free = 0;
    }
    std::int64_t total = 0;
    for (const auto& chunk : m_chunks) {
        total += chunk->GetSize();
    }
    if (total == 0) {
        return nullptr;
    }
    auto memory = std::make_shared<CMemory>(static_cast<std::int32_t>(total));
    std::uint8_t* out = memory->GetData();
    for (const auto& chunk : m_chunks) {
        if (chunk->GetSize() > 0) {
            std::memcpy(out, chunk->GetData(), static_cast<std::size_t>(chunk->GetSize()));
            out += chunk->GetSize();
        }
    }
    // Attaching the joined block lets the same stream read back what it wrote. The position is
    // left at the end of the writes, so a reader must set it to 0 first.
    m_attached = memory;
    return memory;
}

void CBinaryStream::SetMemory(std::shared_ptr<CMemory> memory)
{
    // Clear also resets the position to 0, so reading starts at the beginning of the block.
    Clear();
    m_attached = std::move(memory);
}

void CBinaryStream::Clear()
{
    m_chunks.clear();
    m_attached.reset();
    m_position = 0;
    m_used = 0;
    m_free = 0;
    m_total = 0;
}

}  // namespace solvane
