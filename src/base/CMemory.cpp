/*
 * Builds views; a size of zero or less gives an empty view with no buffer and size 0, whose
 * GetData answers null.
 */
#include "base/CMemory.h"

#include <utility>

namespace solvane {

CMemory::CMemory(Buffer buffer, std::int32_t offset, std::int32_t size)
    : m_buffer(std::move(buffer)), m_offset(offset), m_size(size)
{
}

CMemory::CMemory(std::int32_t size)
    : m_buffer(size > 0 ? std::make_shared<std::uint8_t[]>(static_cast<std::size_t>(size)) : nullptr),
      m_size(size > 0 ? size : 0)
{
}

}  // namespace solvane
