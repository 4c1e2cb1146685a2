/*
 * Presents one glyph record of an ".rft" file as a file, so that image loaders read it through the
 * ordinary CFile calls. OpenGlyph opens the file and picks the code ranges from the magic. It then
 * finds the code's 8-byte index entry by arithmetic and bounds the window to that record. Read,
 * Seek and Tell translate positions between the window and the file underneath, which Clone shares
 * rather than reopens.
 */
#include "media/font/CRenderedFontFile.h"

#include "base/CIni.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace solvane {

// Keyed by the name given to OpenGlyph, not the resolved path. Names are never removed.
std::map<std::string, bool> RenderedFontCharsets;

namespace {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// Every code between the ends of a range has an entry, valid double-byte code or not.
constexpr CodeRange kRft0Ranges[] = {
    {0x0021, 0x007E}, {0x00A1, 0x00DF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr CodeRange kRft1Ranges[] = {
    {0x0021, 0x007E}, {0x00A1, 0x00DF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr CodeRange kRft3ShiftJisRanges[] = {{0x0000, 0x0000}, {0x0021, 0x007E}, {0x00A1, 0x00DF},
                                             {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr CodeRange kRft3Utf8Ranges[] = {{0x0000, 0x0000}, {0x0021, 0x007E}, {0x0080, 0xD7FF}, {0xE000, 0xFFFF}};

// The file offset of the code's index entry; false when no range holds it.
bool EntryOffset(std::span<const CodeRange> ranges, std::uint32_t code, std::int64_t& offset)
{
    std::int64_t before = 0;
    for (const CodeRange& range : ranges) {
        if (code >= range.first && code <= range.last) {
            // The index follows the 4-byte magic, one 8-byte entry per code. In kRft1Ranges, 'A'
            // (0x41) has entry 4+8*32 = 260, and 0xA1 follows the 94 codes of the first range at
            // 4+8*94 = 756.
            offset = 4 + 8 * (before + code - range.first);
            return true;
        }
        before += range.last - range.first + 1;
    }
    return false;
}

}  // namespace

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory) : m_fileFactory(std::move(fileFactory))
{
}

std::shared_ptr<CFile> CRenderedFontFile::Clone(bool copyState) const
{
    auto clone = std::make_shared<CRenderedFontFile>(m_fileFactory);
    if (copyState) {
        clone->SetEncoding(GetEncoding());
        clone->SetPath(GetPath());
        // The clone shares the same underlying file object, and so its position.
        clone->m_file = m_file;
        clone->m_recordOffset = m_recordOffset;
        clone->m_recordSize = m_recordSize;
        clone->m_version = m_version;
        clone->m_color = m_color;
    }
    return clone;
}

bool CRenderedFontFile::Open(const std::string&)
{
    return true;
}

std::int32_t CRenderedFontFile::Close()
{
    return -1;
}

bool CRenderedFontFile::ReadInt(std::int32_t& value)
{
    std::uint8_t bytes[4] = {};
    if (m_file->Read(bytes, 4) != 4) {
        return true;
    }
    // Integers in the file are little-endian.
    value = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
    return false;
}

bool CRenderedFontFile::OpenGlyph(const std::string& name, std::uint32_t code)
{
    m_recordOffset = 0;
    m_recordSize = 0;
    m_file = m_fileFactory ? m_fileFactory->CreateFile() : CreateDiskFile();
    // File Open answers true on failure, so the bare name is tried first and name + ".rft" second.
    if (m_file->Open(name) && m_file->Open(name + ".rft")) {
        return true;
    }
    SetPath(m_file->GetPath());
    const std::int64_t fileSize = m_file->GetSize();
    char magic[4] = {};
    if (fileSize < 4 || m_file->Read(magic, 4) != 4) {
        return true;
    }
    std::span<const CodeRange> ranges;
    m_color = false;
    if (std::memcmp(magic, "rft0", 4) == 0) {
        m_version = 0;
        ranges = kRft0Ranges;
    } else if (std::memcmp(magic, "rft1", 4) == 0 || std::memcmp(magic, "rft2", 4) == 0) {
        m_version = 1;
        // "rft2" is indexed like "rft1" and differs only in holding 32-bit color records.
        m_color = magic[3] == '2';
        ranges = kRft1Ranges;
    } else if (std::memcmp(magic, "rft3", 4) == 0) {
        m_version = 3;
        auto known = RenderedFontCharsets.find(name);
        if (known == RenderedFontCharsets.end()) {
            std::int32_t headerOffset = 0;
            std::int32_t headerLength = 0;
            // For "rft3", code 0 takes index position 4, so its entry is the header's offset and
            // length read here.
            if (ReadInt(headerOffset) || ReadInt(headerLength) || headerOffset < 0 || headerLength < 0 ||
                headerLength > kMaxHeaderBytes || headerOffset + static_cast<std::int64_t>(headerLength) > fileSize ||
                m_file->Seek(headerOffset, 0) != 0) {
                return true;
            }
            std::vector<char> text(static_cast<std::size_t>(headerLength));
            if (m_file->Read(text.data(), headerLength) != headerLength) {
                return true;
            }
            const auto ini = CreateIni();
            ini->Parse(std::string_view(text.data(), text.size()));
            known = RenderedFontCharsets.emplace(name, ini->GetString("FONT", "CHARSET") == "UTF-8").first;
        }
        ranges = known->second ? std::span<const CodeRange>(kRft3Utf8Ranges)
                               : std::span<const CodeRange>(kRft3ShiftJisRanges);
    } else {
        return true;
    }

    std::int64_t entry = 0;
    // The seek to the entry also undoes any position left by reading the header.
    if (!EntryOffset(ranges, code, entry) || entry + 8 > fileSize ||
        m_file->Seek(static_cast<std::int32_t>(entry), 0) != 0) {
        return true;
    }
    std::int32_t offset = 0;
    std::int32_t size = 0;
    // A record must lie inside the file; anything else is a damaged or hostile index. An empty
    // entry is a character the file has no image for.
    if (ReadInt(offset) || ReadInt(size) || offset < 0 || size <= 0 ||
        static_cast<std::int64_t>(offset) + size > fileSize || m_file->Seek(offset, 0) != 0) {
        return true;
    }
    m_recordOffset = offset;
    m_recordSize = size;
    return false;
}

std::int32_t CRenderedFontFile::Read(void* buffer, std::int32_t n)
{
    const std::int32_t position = Tell();
    if (!m_file || position < 0 || n <= 0) {
        return 0;
    }
    // The read stops at the record end: with a 100-byte record at position 90, asking for 50 reads
    // 10. A position outside the window reads nothing.
    return m_file->Read(buffer, std::min(n, m_recordSize - position));
}

std::int32_t CRenderedFontFile::Seek(std::int32_t offset, std::int32_t origin)
{
    if (!m_file) {
        return -1;
    }
    std::int64_t target = 0;
    if (origin == 0) {
        // Origin 0 counts from the record start and origin 2 from its end. Only origin 1 is held
        // to the window.
        target = static_cast<std::int64_t>(m_recordOffset) + offset;
    } else if (origin == 1) {
        const std::int32_t position = m_file->Tell();
        target = static_cast<std::int64_t>(position) + offset;
        if (position < 0 || target < m_recordOffset ||
            target > static_cast<std::int64_t>(m_recordOffset) + m_recordSize) {
            return 0;
        }
    } else if (origin == 2) {
        target = static_cast<std::int64_t>(m_recordOffset) + m_recordSize + offset;
    } else {
        return -1;
    }
    if (target < 0 || target > INT32_MAX) {
        return -1;
    }
    return m_file->Seek(static_cast<std::int32_t>(target), 0);
}

std::int32_t CRenderedFontFile::Tell()
{
    if (!m_file) {
        return -1;
    }
    const std::int32_t position = m_file->Tell();
    if (position < 0 || position < m_recordOffset ||
        static_cast<std::int64_t>(position) > static_cast<std::int64_t>(m_recordOffset) + m_recordSize) {
        return -1;
    }
    // Positions are reported relative to the record start.
    return position - m_recordOffset;
}

std::int32_t CRenderedFontFile::GetSize()
{
    return m_recordSize;
}

}  // namespace solvane
