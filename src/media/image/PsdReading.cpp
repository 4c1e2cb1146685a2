/*
 * Low-level PSD reading over an in-memory Reader. ReadFile checks the header and loads the rest of
 * the file, SkipSection passes length-prefixed blocks, and the plane readers write one channel
 * into one byte of each four-byte pixel. A Plane pairs a surface with that byte. A Plane without a
 * surface still consumes its data, so unknown channels keep the reader in step. ApplyTransparency
 * runs once all channels of a surface are in.
 */
#include "media/image/PsdReading.h"

#include <algorithm>

#include "base/CFile.h"
#include "media/render/ISurface.h"

namespace solvane::psd {
namespace {

// One PackBits row; true when a packet runs past the row's bytes or past the width, or the row
// comes out short.
bool DecodePackedRow(const std::uint8_t* in, std::size_t count, std::uint8_t* row, std::int32_t width)
{
    std::size_t i = 0;
    std::int64_t x = 0;
    while (i < count) {
        // A header below 128 copies header + 1 literal bytes. Otherwise the next byte repeats 257
        // - header times, so 254 gives 3 copies and 128 gives 129.
        const std::uint32_t header = in[i++];
        if (header < 128) {
            const std::size_t n = header + 1;
            if (n > count - i || x + static_cast<std::int64_t>(n) > width) {
                return true;
            }
            for (std::size_t k = 0; k < n; ++k, ++x) {
                if (row) {
                    // Each sample goes to one byte of its four-byte pixel; the plane's byte offset
                    // is already added to row.
                    row[x * 4] = in[i + k];
                }
            }
            i += n;
        } else {
            const std::int64_t n = 257 - static_cast<std::int64_t>(header);
            if (i >= count || x + n > width) {
                return true;
            }
            const std::uint8_t value = in[i++];
            for (std::int64_t k = 0; k < n; ++k, ++x) {
                if (row) {
                    row[x * 4] = value;
                }
            }
        }
    }
    // A row that decodes to fewer pixels than the width also fails.
    return x != width;
}

std::uint8_t* RowOf(const Plane& plane, std::int32_t y, bool& failed)
{
    // Without a surface the plane discards data, and failed stays false.
    if (!plane.surface) {
        return nullptr;
    }
    std::uint8_t* row = plane.surface->GetRow(y);
    if (!row) {
        failed = true;
        return nullptr;
    }
    return row + plane.byte;
}

}  // namespace

Plane PlaneFor(ISurface* surface, std::int32_t channelId)
{
    if (channelId == -1) {
        return {surface, 3};
    }
    if (channelId >= 0 && channelId <= 2) {
        // Red, green and blue go to bytes 2, 1 and 0 and alpha to byte 3; other ids get an empty
        // plane.
        return {surface, 2 - channelId};
    }
    return {};
}

// Runs give at most 129 bytes for 2.
std::uint64_t MinPackedRow(std::int64_t width)
{
    // Width 130 needs at least 4 bytes: (130 + 128) / 129 = 2 runs of 2 bytes.
    return 2 * static_cast<std::uint64_t>((width + 128) / 129);
}

bool ReadRawPlane(Reader& reader, const Plane& plane, std::int32_t width, std::int32_t height)
{
    bool failed = false;
    for (std::int32_t y = 0; y < height && !failed; ++y) {
        // Each row takes width bytes whether or not the plane stores them.
        const std::uint8_t* in = reader.Take(static_cast<std::uint64_t>(width));
        std::uint8_t* row = RowOf(plane, y, failed);
        if (!in) {
            return true;
        }
        for (std::int32_t x = 0; row && x < width; ++x) {
            row[x * 4] = in[x];
        }
    }
    return failed;
}

bool ReadPackedPlane(Reader& reader, const std::uint8_t* counts, const Plane& plane, std::int32_t width,
                     std::int32_t height)
{
    bool failed = false;
    for (std::int32_t y = 0; y < height && !failed; ++y) {
        // Row counts are big-endian 16-bit values.
        const std::size_t count = static_cast<std::size_t>(counts[2 * y] << 8 | counts[2 * y + 1]);
        const std::uint8_t* in = reader.Take(count);
        std::uint8_t* row = RowOf(plane, y, failed);
        if (!in || DecodePackedRow(in, count, row, width)) {
            return true;
        }
    }
    return failed;
}

bool PackedTableImpossible(const std::uint8_t* counts, std::uint64_t rows, std::int64_t width, std::uint64_t available)
{
    std::uint64_t total = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t count = static_cast<std::uint64_t>(counts[2 * r] << 8 | counts[2 * r + 1]);
        // Every row must hold at least MinPackedRow bytes, and all rows together must fit in what
        // is left.
        if (count < MinPackedRow(width)) {
            return true;
        }
        total += count;
    }
    return total > available;
}

void ApplyTransparency(ISurface& surface, std::int32_t channels, bool unmatte)
{
    const std::int32_t width = surface.GetWidth();
    const std::int32_t height = surface.GetHeight();
    // A four-channel image whose alpha is zero everywhere is taken as opaque; other channel counts
    // always are.
    bool opaque = channels != 4;
    if (!opaque) {
        opaque = true;
        for (std::int32_t y = 0; y < height && opaque; ++y) {
            const std::uint8_t* row = surface.GetRow(y);
            for (std::int32_t x = 0; row && x < width; ++x) {
                if (row[x * 4 + 3] != 0) {
                    opaque = false;
                    break;
                }
            }
        }
    }
    if (!opaque && !unmatte) {
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = surface.GetRow(y);
        for (std::int32_t x = 0; row && x < width; ++x) {
            std::uint8_t* pixel = row + x * 4;
            if (opaque) {
                pixel[3] = 255;
            } else if (pixel[3] > 0 && pixel[3] < 255) {
                for (int c = 0; c < 3; ++c) {
                    const std::int32_t value = ((pixel[c] - 255) * 256) / pixel[3] + 255;
                    pixel[c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
                }
            }
        }
    }
}

bool ReadFile(CFile& file, Header& header, std::vector<std::uint8_t>& rest)
{
    std::uint8_t head[kHeaderSize];
    if (file.Seek(0, 0) != 0 || file.Read(head, kHeaderSize) != kHeaderSize) {
        return true;
    }
    Reader reader(head, kHeaderSize);
    if (!reader.Peek("8BPS")) {
        return true;
    }
    // Skips the signature, version and reserved bytes up to the channel count.
    reader.Skip(12);
    header.channels = reader.U16();
    header.height = reader.U32();
    header.width = reader.U32();
    // Depth must be 8 and colour mode 3, the 8-bit RGB that the loader accepts.
    if (reader.U16() != 8 || reader.U16() != 3) {
        return true;
    }
    const std::int32_t size = file.GetSize();
    if (size < kHeaderSize) {
        return true;
    }
    // Everything after the header is read into memory at once for the Reader to parse.
    rest.resize(static_cast<std::size_t>(size - kHeaderSize));
    return file.Read(rest.data(), static_cast<std::int32_t>(rest.size())) != static_cast<std::int32_t>(rest.size());
}

void SkipSection(Reader& reader)
{
    reader.Skip(reader.U32());
}

}  // namespace solvane::psd
