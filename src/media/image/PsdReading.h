#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace solvane {

class CFile;
class ISurface;

// Reading helpers of the Photoshop loader.
namespace psd {

constexpr std::int32_t kHeaderSize = 26;

// Big-endian reads over bytes in memory; once a read runs past the end every later read gives 0
// and failed stays set.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Failed() const { return m_failed; }
    std::size_t Remaining() const { return m_failed ? 0 : m_size - m_position; }
    const std::uint8_t* Take(std::uint64_t n)
    {
        if (m_failed || n > m_size - m_position) {
            m_failed = true;
            return nullptr;
        }
        const std::uint8_t* at = m_data + m_position;
        m_position += static_cast<std::size_t>(n);
        return at;
    }
    void Skip(std::uint64_t n) { Take(n); }
    bool Peek(const char* tag) const
    {
        return !m_failed && m_size - m_position >= 4 && std::memcmp(m_data + m_position, tag, 4) == 0;
    }
    std::uint32_t U8() { return Big(1); }
    std::uint32_t U16() { return Big(2); }
    std::uint32_t U32() { return Big(4); }
    std::int32_t S16() { return static_cast<std::int16_t>(Big(2)); }
    std::int32_t S32() { return static_cast<std::int32_t>(Big(4)); }

private:
    std::uint32_t Big(int n)
    {
        const std::uint8_t* at = Take(static_cast<std::uint64_t>(n));
        std::uint32_t value = 0;
        for (int i = 0; at && i < n; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_failed = false;
};

// Where one channel's bytes go: one byte of every 4-byte pixel, or nowhere (channels the engine
// has no use for are decoded only to step over them).
struct Plane {
    ISurface* surface = nullptr;
    std::int32_t byte = 0;
};

// The plane of a channel id: -1 alpha, 0..2 red, green, blue; any other id goes nowhere.
Plane PlaneFor(ISurface* surface, std::int32_t channelId);
// The fewest packed bytes that can hold a row of the width.
std::uint64_t MinPackedRow(std::int64_t width);
// Width x height raw bytes into the plane; true when the data runs out.
bool ReadRawPlane(Reader& reader, const Plane& plane, std::int32_t width, std::int32_t height);
// PackBits rows into the plane; counts holds height big-endian u16 byte counts. True when the
// data runs out or a row does not decode to exactly the width.
bool ReadPackedPlane(Reader& reader, const std::uint8_t* counts, const Plane& plane, std::int32_t width,
                     std::int32_t height);
// True when some row of the table is too short to fill the width, or all rows together need
// more than the bytes available.
bool PackedTableImpossible(const std::uint8_t* counts, std::uint64_t rows, std::int64_t width, std::uint64_t available);
// 3 channels are opaque; 4 channels with alpha 0 everywhere are taken as opaque; otherwise the
// white matte is optionally taken out of partly transparent pixels.
void ApplyTransparency(ISurface& surface, std::int32_t channels, bool unmatte);

struct Header {
    std::uint32_t channels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Reads the fixed header and then the rest of the file; true when the file is no 8-bit RGB
// Photoshop file.
bool ReadFile(CFile& file, Header& header, std::vector<std::uint8_t>& rest);
// Steps over a section that starts with its u32 length.
void SkipSection(Reader& reader);

}  // namespace psd
}  // namespace solvane
