#include "media/sound/CWave.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/CFile.h"
#include "media/sound/SoundChain.h"

namespace solvane {
namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool ReadExactly(CFile& file, std::uint8_t* buffer, std::int32_t n)
{
    return file.Read(buffer, n) == n;
}

// True when four printable ASCII characters, as every chunk identifier is made of, stand at offset.
bool ChunkIdAt(CFile& file, std::int64_t offset, std::int64_t fileSize)
{
    std::uint8_t id[4];
    if (offset + 4 > fileSize || file.Seek(static_cast<std::int32_t>(offset), 0) != 0 || !ReadExactly(file, id, 4)) {
        return false;
    }
    return std::all_of(std::begin(id), std::end(id), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Moves to the chunk that follows one of the given size. RIFF writers pad a chunk of odd size
// with a byte, which some writers leave out: the next chunk is taken right after the odd chunk
// when an identifier stands there, else after the pad byte (a zero, so never an identifier's).
// False when that lies beyond the end of the file.
bool SkipChunk(CFile& file, std::int64_t size, std::int64_t fileSize)
{
    std::int64_t target = static_cast<std::int64_t>(file.Tell()) + size;
    if ((size & 1) != 0 && !ChunkIdAt(file, target, fileSize)) {
        ++target;
    }
    if (target > fileSize) {
        return false;
    }
    return file.Seek(static_cast<std::int32_t>(target), 0) == 0;
}

// Reads chunk headers until one named id; leaves the file after its size field.
bool FindChunk(CFile& file, const char* id, std::int64_t fileSize, std::uint32_t& size)
{
    for (;;) {
        std::uint8_t head[8];
        if (!ReadExactly(file, head, 8)) {
            return false;
        }
        size = Le32(head + 4);
        if (std::memcmp(head, id, 4) == 0) {
            return true;
        }
        if (!SkipChunk(file, size, fileSize)) {
            return false;
        }
    }
}

}  // namespace

bool CWave::Open(std::shared_ptr<CFile> file)
{
    m_open = false;
    m_chainedPart.reset();
    m_inChainedPart = false;
    m_file = std::move(file);
    if (!m_file || ReadHeader()) {
        return true;
    }
    m_chainedPart = OpenChainedPart<CWave>(*m_file);
    return false;
}

bool CWave::ReadHeader()
{
    CFile& file = *m_file;
    const std::int64_t fileSize = file.GetSize();
    std::uint8_t riff[12];
    if (fileSize < 12 || file.Seek(0, 0) != 0 || !ReadExactly(file, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return true;
    }
    std::uint32_t size = 0;
    if (!FindChunk(file, "fmt ", fileSize, size) || size < 16) {
        return true;
    }
    const std::int64_t fmtStart = file.Tell();
    std::uint8_t fmt[16];
    if (!ReadExactly(file, fmt, 16)) {
        return true;
    }
    const std::uint16_t formatTag = Le16(fmt);
    const std::uint16_t channels = Le16(fmt + 2);
    const std::uint32_t sampleRate = Le32(fmt + 4);
    const std::uint32_t byteRate = Le32(fmt + 8);
    const std::uint16_t blockAlign = Le16(fmt + 12);
    const std::uint16_t bitsPerSample = Le16(fmt + 14);
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(bitsPerSample / 8) * channels;
    if (formatTag != 1 || (channels != 1 && channels != 2) || sampleRate > 0x7FFFFFFFu ||
        byteRate != static_cast<std::uint64_t>(sampleRate) * frameBytes || blockAlign != frameBytes) {
        return true;
    }
    if (file.Seek(static_cast<std::int32_t>(fmtStart), 0) != 0 || !SkipChunk(file, size, fileSize) ||
        !FindChunk(file, "data", fileSize, size)) {
        return true;
    }
    m_sampleRate = static_cast<std::int32_t>(sampleRate);
    m_channels = static_cast<std::int16_t>(channels);
    m_bitsPerSample = static_cast<std::int16_t>(bitsPerSample);
    m_dataStart = file.Tell();
    // A data chunk that claims more than the file holds ends with the file.
    m_dataSize =
        static_cast<std::int32_t>(std::min<std::int64_t>(size, std::max<std::int64_t>(fileSize - m_dataStart, 0)));
    m_position = 0;
    m_open = true;
    return false;
}

std::int32_t CWave::GetChainedDataSize()
{
    return m_chainedPart ? m_chainedPart->GetDataSize() : 0;
}

std::int32_t CWave::Read(void* buffer, std::int32_t n)
{
    if (m_inChainedPart) {
        return m_chainedPart->Read(buffer, n);
    }
    if (!m_open || n <= 0) {
        return 0;
    }
    const std::int32_t want = std::min(n, m_dataSize - m_position);
    std::int32_t got = want > 0 ? m_file->Read(buffer, want) : 0;
    got = std::max(got, 0);
    m_position += got;
    if (got < want) {
        // The file ended early: that is the end of this part.
        m_position = m_dataSize;
    }
    if (m_position >= m_dataSize && m_chainedPart) {
        m_inChainedPart = true;
        const std::int32_t more = m_chainedPart->Read(static_cast<std::uint8_t*>(buffer) + got, n - got);
        return got + std::max(more, 0);
    }
    return got;
}

void CWave::Rewind()
{
    if (m_inChainedPart) {
        m_chainedPart->Rewind();
    } else if (m_open) {
        m_file->Seek(m_dataStart, 0);
        m_position = 0;
    }
}

}  // namespace solvane
