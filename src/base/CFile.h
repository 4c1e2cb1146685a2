#pragma once

#include "base/Encoding.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace solvane {

// A file on disk, read through a C run-time stream. Paths are in the engine's form (the file's
// encoding, '\' between folders). Files are at most 2 GiB: offsets and sizes are signed 32-bit,
// and a position beyond that reads as -1. Base of the pack-aware files.
class CFile {
public:
    CFile();
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // A new object of the same class, closed, in the process encoding; with copyState it takes
    // the encoding, the path and the open stream (shared: the last holder closes it).
    virtual std::shared_ptr<CFile> Clone(bool copyState) const;
    virtual Encoding GetEncoding() const;
    virtual void SetEncoding(Encoding encoding);
    // Closes an open file first (through the object's own Close); true on failure, the object
    // then stays closed.
    virtual bool Open(const std::string& path);
    // Bytes read; 0 when closed.
    virtual std::int32_t Read(void* buffer, std::int32_t n);
    // origin: 0 start, 1 current position, 2 end. 0 on success; -1 when closed.
    virtual std::int32_t Seek(std::int32_t offset, std::int32_t origin);
    // -1 when closed.
    virtual std::int32_t Tell();
    // Keeps the position; -1 when closed or on error.
    virtual std::int32_t GetSize();
    // The close result; -1 when closed already.
    virtual std::int32_t Close();
    virtual std::string GetPath() const;
    // Whether the open stream's file lies inside the folder (engine form) once every link is
    // followed; false when closed or when either cannot be resolved.
    bool LiesInsideFolder(const std::string& folder) const;

protected:
    // Shared by clones made with copyState; closed when its last holder lets go.
    struct Stream {
        std::FILE* file = nullptr;
        ~Stream();
    };

    // The C run-time stream, null when closed.
    std::FILE* GetStream() const { return m_stream ? m_stream->file : nullptr; }
    // Closes the stream and clears the path; -1 when closed already.
    std::int32_t CloseStream();
    // A file found under another name than the one opened (an archive holding an entry) keeps
    // the searched name as its path.
    void SetPath(const std::string& path) { m_path = path; }
    // What Clone(true) copies into a fresh object of a derived class.
    void CopyStateTo(CFile& other) const;
    // Takes over a stream opened elsewhere as if Open had opened the path (closes an open one).
    void AdoptStream(std::FILE* file, const std::string& path);
    // Hands the stream to the caller and leaves the object closed; null when closed or when a
    // clone shares the stream (the object then stays open).
    std::FILE* ReleaseStream();

private:
    Encoding m_encoding;
    std::shared_ptr<Stream> m_stream;
    std::string m_path;
};

// A new plain disk file in the process encoding.
std::shared_ptr<CFile> CreateDiskFile();

}  // namespace solvane
