/*
 * Splits a path into folder, file name, stem and extension by walking it one character of its
 * encoding at a time, so bytes inside a multibyte character are never taken for a separator or a
 * dot. Each getter finds the last separator and, for the file part, the first dot afresh on every
 * call; nothing is cached. For "data\img\a.tar.gz" the folder is "data\img", the stem "a" and the
 * extension "tar.gz".
 */
#include "base/CFileName.h"

#include <string_view>

namespace solvane {

CFileName::CFileName(std::string path) : CFileName(std::move(path), '\\', SystemEncoding)
{
}

CFileName::CFileName(std::string path, char separator, Encoding encoding)
    : m_path(std::move(path)), m_separator(separator), m_encoding(encoding)
{
}

std::size_t CFileName::LastSeparator() const
{
    const std::string_view text = m_path;
    std::size_t last = std::string::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        // Only single-byte characters are compared, so a trail byte equal to the separator is
        // skipped together with its lead byte.
        const std::size_t length = CharacterLengthAt(text, pos, m_encoding);
        if (length == 1 && text[pos] == m_separator) {
            last = pos;
        }
        pos += length;
    }
    return last;
}

std::size_t CFileName::FirstDotOfFileName() const
{
    const std::string_view text = m_path;
    const std::size_t separator = LastSeparator();
    // The search starts after the last separator, so dots in folder names never count.
    std::size_t pos = separator == std::string::npos ? 0 : separator + 1;
    while (pos < text.size()) {
        const std::size_t length = CharacterLengthAt(text, pos, m_encoding);
        if (length == 1 && text[pos] == '.') {
            return pos;
        }
        pos += length;
    }
    return std::string::npos;
}

std::string CFileName::GetFolder() const
{
    const std::size_t separator = LastSeparator();
    // A separator at position 0 gives an empty folder: "\a.txt" has folder "" and
    // GetPathWithoutExtension gives "a".
    if (separator == std::string::npos || separator == 0) {
        return {};
    }
    return m_path.substr(0, separator);
}

std::string CFileName::GetFolderWithSeparator() const
{
    std::string folder = GetFolder();
    if (!folder.empty()) {
        folder += m_separator;
    }
    return folder;
}

std::string CFileName::GetFileName() const
{
    const std::size_t separator = LastSeparator();
    return separator == std::string::npos ? m_path : m_path.substr(separator + 1);
}

std::string CFileName::GetStem() const
{
    const std::size_t separator = LastSeparator();
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = FirstDotOfFileName();
    return dot == std::string::npos ? m_path.substr(start) : m_path.substr(start, dot - start);
}

std::string CFileName::GetExtension() const
{
    const std::size_t dot = FirstDotOfFileName();
    return dot == std::string::npos ? std::string() : m_path.substr(dot + 1);
}

std::string CFileName::GetPathWithoutExtension() const
{
    return GetFolderWithSeparator() + GetStem();
}

}  // namespace solvane
