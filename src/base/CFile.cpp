/*
 * Wraps a C stdio stream in a shared Stream holder, so clones made with state share one FILE. The
 * file is closed only by the last holder, either through Close on the sole owner or in the Stream
 * destructor. Paths are converted with the file's encoding, which starts as SystemEncoding.
 * Positions and sizes are int32, with -1 for errors.
 */
#include "base/CFile.h"

#include "base/FileFunctions.h"
#include "platform/FileSystem.h"

#include <limits>

namespace solvane {
namespace {

// A C run-time position as an int32, -1 when it is an error or lies beyond 2 GiB.
std::int32_t ToFilePosition(long position)
{
    // A position of 3000000000 gives -1, as does ftell's own -1 error.
    if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    return static_cast<std::int32_t>(position);
}

}  // namespace

CFile::Stream::~Stream()
{
    if (file != nullptr) {
        std::fclose(file);
    }
}

CFile::CFile() : m_encoding(SystemEncoding)
{
}

CFile::~CFile() = default;

std::shared_ptr<CFile> CFile::Clone(bool copyState) const
{
    auto clone = std::make_shared<CFile>();
    if (copyState) {
        CopyStateTo(*clone);
    }
    return clone;
}

void CFile::CopyStateTo(CFile& other) const
{
    other.m_encoding = m_encoding;
    other.m_path = m_path;
    // The Stream is shared, not duplicated, so both objects read through the same FILE and its
    // position.
    other.m_stream = m_stream;
}

Encoding CFile::GetEncoding() const
{
    return m_encoding;
}

void CFile::SetEncoding(Encoding encoding)
{
    m_encoding = encoding;
}

bool CFile::Open(const std::string& path)
{
    // An open stream is closed first, so a failed open leaves this file closed.
    if (GetStream() != nullptr) {
        Close();
    }
    std::FILE* file = platform::OpenFileForReading(ToOsPath(path, m_encoding));
    if (file == nullptr) {
        // True means failure here.
        return true;
    }
    m_stream = std::make_shared<Stream>();
    m_stream->file = file;
    m_path = path;
    return false;
}

std::int32_t CFile::Read(void* buffer, std::int32_t n)
{
    std::FILE* file = GetStream();
    if (file == nullptr || buffer == nullptr || n <= 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(n), file));
}

std::int32_t CFile::Seek(std::int32_t offset, std::int32_t origin)
{
    std::FILE* file = GetStream();
    if (file == nullptr) {
        return -1;
    }
    // Origins 0, 1 and 2 select start, current position and end.
    static constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        return -1;
    }
    return std::fseek(file, offset, kOrigins[origin]) == 0 ? 0 : -1;
}

std::int32_t CFile::Tell()
{
    std::FILE* file = GetStream();
    return file != nullptr ? ToFilePosition(std::ftell(file)) : -1;
}

std::int32_t CFile::GetSize()
{
    std::FILE* file = GetStream();
    if (file == nullptr) {
        return -1;
    }
    const long position = std::ftell(file);
    // Seeks to the end to learn the size, then restores the old position.
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const std::int32_t size = ToFilePosition(std::ftell(file));
    std::fseek(file, position, SEEK_SET);
    return size;
}

std::int32_t CFile::Close()
{
    return CloseStream();
}

std::int32_t CFile::CloseStream()
{
    if (GetStream() == nullptr) {
        return -1;
    }
    std::int32_t result = 0;
    // If other holders remain, the FILE stays open for them; this object only drops its share and
    // returns 0.
    if (m_stream.use_count() == 1) {
        result = std::fclose(m_stream->file) == 0 ? 0 : -1;
        m_stream->file = nullptr;
    }
    m_stream.reset();
    m_path.clear();
    return result;
}

void CFile::AdoptStream(std::FILE* file, const std::string& path)
{
    if (GetStream() != nullptr) {
        CloseStream();
    }
    m_stream = std::make_shared<Stream>();
    m_stream->file = file;
    m_path = path;
}

std::FILE* CFile::ReleaseStream()
{
    // A shared stream cannot be handed out while other holders still use it.
    if (GetStream() == nullptr || m_stream.use_count() != 1) {
        return nullptr;
    }
    std::FILE* file = m_stream->file;
    m_stream->file = nullptr;
    m_stream.reset();
    m_path.clear();
    return file;
}

std::string CFile::GetPath() const
{
    return m_path;
}

bool CFile::LiesInsideFolder(const std::string& folder) const
{
    return platform::IsOpenFileInsideFolder(GetStream(), ToOsPath(folder, m_encoding));
}

std::shared_ptr<CFile> CreateDiskFile()
{
    return std::make_shared<CFile>();
}

}  // namespace solvane
