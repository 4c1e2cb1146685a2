/*
 * Keeps a surface's pixels in one zero-initialised heap block whose rows lie back to back, and
 * reuses that block when a later Create asks for a size between a quarter of it and all of it.
 * Create records the requested size even when it fails, and the getters derive pitch and byte size
 * from those values, saturating at the int32 maximum. Every row access goes through GetRow, which
 * also clears the untouched-zero flag, so Clear can skip its work only while no row has been
 * handed out since a fresh allocation.
 */
#include "media/render/CSurface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace solvane {
namespace {

// Only the three ESurfaceFormat values get storage; any other value makes Create fail and GetRow
// answer null.
bool IsKnownFormat(std::int32_t format)
{
    return format == Alpha8 || format == Xrgb32 || format == Argb32;
}

// Bytes of a width x height array, or -1 when it cannot be held (negative or beyond int32).
std::int64_t StorageBytes(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel)
{
    if (width < 0 || height < 0) {
        return -1;
    }
    // Checked before the last product, which could pass even 64 bits for sizes near 2^31.
    const std::int64_t row = std::int64_t{width} * bytesPerPixel;
    // Example: width 1000 at 4 bytes gives a row of 4000; a height of 600000 allows at most 3579
    // bytes per row, so the size is refused.
    if (height != 0 && row > std::numeric_limits<std::int32_t>::max() / height) {
        return -1;
    }
    // A zero width or height gives 0 here, which Create still turns into a one-byte block.
    return row * height;
}

}  // namespace

bool CSurface::Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags)
{
    m_width = width;
    m_height = height;
    m_format = format;
    m_flags = flags;
    // Bytes per pixel is read from m_format, so the fields must be set first; an unknown format
    // skips the size check and counts as a failure.
    const std::int64_t bytes = IsKnownFormat(format) ? StorageBytes(width, height, GetBytesPerPixel()) : -1;
    if (bytes < 0) {
        // Failure frees any earlier block and answers true, the interface's failure value.
        m_pixels.reset();
        m_capacity = 0;
        return true;
    }
    // A surface made again in a similar size (a scratch image turning from frame to frame) keeps
    // its storage rather than having the system map fresh pages each time.
    const auto needed = static_cast<std::size_t>(bytes);
    // Reallocates when there is no block, when the block is too small, or when the need is below a
    // quarter of it: with capacity 4,000,000, a need of 900,000 reallocates and a need of
    // 1,200,000 reuses.
    if (!m_pixels || needed > m_capacity || needed < m_capacity / 4) {
        m_pixels.reset();
        m_capacity = 0;
        m_untouchedZero = false;
        // Zeroed storage: the system hands large blocks out as zero pages, so a surface that is
        // cleared and then drawn in part costs only the pages drawn.
        m_pixels.reset(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(needed, 1), 1)));
        if (!m_pixels) {
            return true;
        }
        m_capacity = needed;
        m_untouchedZero = true;
    } else {
        // Reused storage keeps the previous image's bytes, so it no longer counts as zero.
        m_untouchedZero = false;
    }
    return false;
}

void CSurface::FreeStorage::operator()(std::uint8_t* pixels) const
{
    std::free(pixels);
}

std::int32_t CSurface::GetBytesPerPixel() const
{
    return m_format == Alpha8 ? 1 : 4;
}

std::int32_t CSurface::GetPitch() const
{
    // No padding is added: 640 Argb32 pixels give a pitch of 2560.
    const std::int64_t pitch = std::int64_t{GetBytesPerPixel()} * m_width;
    return pitch > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                            : static_cast<std::int32_t>(pitch);
}

std::int32_t CSurface::GetByteSize() const
{
    // The getters keep rejected sizes too; the figure saturates instead of wrapping.
    const std::int64_t bytes = std::int64_t{GetBytesPerPixel()} * m_height * m_width;
    return bytes > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                            : static_cast<std::int32_t>(bytes);
}

std::uint8_t* CSurface::GetRow(std::int32_t y)
{
    if (!m_pixels || !IsKnownFormat(m_format) || y < 0 || y >= m_height) {
        return nullptr;
    }
    // Any caller may write through the row, so the storage is no longer known to be zero;
    // GetPixel, Fill and PadEdges clear the flag this way too.
    m_untouchedZero = false;
    return m_pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(GetPitch());
}

std::optional<std::uint32_t> CSurface::GetPixel(const TPoint<std::int32_t>& point)
{
    const std::int32_t x = point.GetX();
    const std::int32_t y = point.GetY();
    if (x < 0 || x >= GetWidth() || y < 0 || y >= GetHeight()) {
        return std::nullopt;
    }
    const std::uint8_t* row = GetRow(y);
    if (!row) {
        return std::nullopt;
    }
    const std::int32_t bytes = GetBytesPerPixel();
    std::uint8_t value[4] = {0, 0, 0, 0};
    std::memcpy(value, row + static_cast<std::size_t>(x) * bytes, static_cast<std::size_t>(bytes));
    // Bytes are assembled low first: an Alpha8 read copies one byte and leaves the rest 0, giving
    // 0..255, while bytes B, G, R, A give 0xAARRGGBB.
    return std::uint32_t{value[0]} | std::uint32_t{value[1]} << 8 | std::uint32_t{value[2]} << 16 |
           std::uint32_t{value[3]} << 24;
}

void CSurface::Fill(std::int32_t value)
{
    // Null when there are no pixels, the format is unknown or the height is zero; the call also
    // marks the storage as touched.
    if (!GetRow(0)) {
        return;
    }
    const std::int32_t width = GetWidth();
    if (GetFormat() == Alpha8) {
        for (std::int32_t y = 0; y < GetHeight(); ++y) {
            std::memset(GetRow(y), value & 0xFF, static_cast<std::size_t>(width));
        }
        return;
    }
    // The word is split low byte first to match the B, G, R, A layout: 0xFF336699 is written as
    // 0x99, 0x66, 0x33, 0xFF.
    const std::uint32_t word = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    for (std::int32_t y = 0; y < GetHeight(); ++y) {
        std::uint8_t* row = GetRow(y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::memcpy(row + static_cast<std::size_t>(x) * 4, bytes, 4);
        }
    }
}

void CSurface::Clear()
{
    // The flag is tested before GetRow, which would clear it; a fresh block that no row was taken
    // from is already all zero.
    if (m_untouchedZero || !GetRow(0)) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(GetWidth()) * static_cast<std::size_t>(GetBytesPerPixel());
    for (std::int32_t y = 0; y < GetHeight(); ++y) {
        std::memset(GetRow(y), 0, rowBytes);
    }
}

void CSurface::PadEdges()
{
    if (!GetRow(0) || !IsKnownFormat(GetFormat())) {
        return;
    }
    const std::int32_t width = GetWidth();
    const std::int32_t height = GetHeight();
    const std::int32_t bytes = GetBytesPerPixel();
    // In this class the allocated sizes equal the shown ones, so neither copy runs here; they act
    // only in derived types that allocate more.
    if (width > 0 && width < GetAllocatedWidth()) {
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = GetRow(y);
            std::memcpy(row + static_cast<std::size_t>(width) * bytes,
                        row + static_cast<std::size_t>(width - 1) * bytes, static_cast<std::size_t>(bytes));
        }
    }
    if (height > 0 && height < GetAllocatedHeight()) {
        std::uint8_t* last = GetRow(height - 1);
        std::uint8_t* spare = GetRow(height);
        if (last && spare) {
            std::memcpy(spare, last, static_cast<std::size_t>(GetAllocatedWidth()) * bytes);
        }
    }
}

}  // namespace solvane
