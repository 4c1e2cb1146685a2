#pragma once

#include "base/Encoding.h"

#include <cstddef>
#include <string>

namespace solvane {

// Splits a path into folder, stem and extension. The extension follows the FIRST '.' of the file
// part. The path is walked by characters of its encoding, so a trail byte equal to the separator
// (Shift_JIS 0x5C) never splits it. Base of the URL class, which uses '/' as its separator.
class CFileName {
public:
    // A path in the engine's form: '\' between folders, the process encoding.
    explicit CFileName(std::string path);
    CFileName(std::string path, char separator, Encoding encoding);
    virtual ~CFileName() = default;

    const std::string& GetPath() const { return m_path; }
    char GetSeparator() const { return m_separator; }
    Encoding GetEncoding() const { return m_encoding; }

    // The text before the last separator; empty without one or when it is the first byte.
    std::string GetFolder() const;
    // GetFolder and one separator; empty when GetFolder is.
    std::string GetFolderWithSeparator() const;
    // The text after the last separator; the whole path without one.
    std::string GetFileName() const;
    // The file part up to its first '.'.
    std::string GetStem() const;
    // The file part after its first '.'; empty without one.
    std::string GetExtension() const;
    // GetFolderWithSeparator followed by GetStem.
    std::string GetPathWithoutExtension() const;

protected:
    void SetPath(std::string path) { m_path = std::move(path); }

private:
    // Position of the last separator that is a whole character, npos without one.
    std::size_t LastSeparator() const;
    // Position of the first '.' of the file part, npos without one.
    std::size_t FirstDotOfFileName() const;

    std::string m_path;
    char m_separator;
    Encoding m_encoding;
};

}  // namespace solvane
