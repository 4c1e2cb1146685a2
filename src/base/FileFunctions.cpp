/*
 * Converts between engine paths and OS paths and wraps the platform file calls. Each wrapper takes
 * an engine path with its encoding and converts it through ToOsPath first. Most wrappers pass the
 * platform call's result through unchanged, while GetFileModifiedTime turns it into seconds or 0.
 */
#include "base/FileFunctions.h"

#include "base/MultibyteText.h"
#include "base/TextConversion.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>

namespace solvane {

std::string ToOsPath(std::string_view enginePath, Encoding encoding)
{
    const std::string_view path = TextBeforeNul(enginePath);
    std::string osPath;
    switch (encoding) {
    case Encoding::ShiftJis: osPath = ShiftJisToUtf8(path); break;
    // EUC-JP goes through the general converter, and every other encoding is copied unchanged as
    // UTF-8.
    case Encoding::EucJp: osPath = ConvertCharacterCode(path, CharacterCode::EucJp, CharacterCode::Utf8); break;
    default: osPath = std::string(path); break;
    }
    // After the conversion no byte 0x5C lies inside a character any more.
    std::replace(osPath.begin(), osPath.end(), '\\', '/');
    return osPath;
}

std::string FromOsPath(std::string_view osPath)
{
    std::string path(osPath);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool SetCurrentFolder(const std::string& path, Encoding encoding)
{
    return platform::SetCurrentFolder(platform::ResolvePath(ToOsPath(path, encoding)));
}

bool CreateFileWithFolders(const std::string& path, FileStream* out, Encoding encoding)
{
    const std::string enginePath = ReplaceAll(path, "/", "\\", encoding);
    const std::string_view text = enginePath;
    // Each prefix that ends before a one-byte '\' is created as a folder, so "a\b\c.txt" creates
    // "a" and then "a\b". A leading '\' at pos 0 is skipped, and a '\' that forms the second byte
    // of a two-byte character is not treated as a separator.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = CharacterLengthAt(text, pos, encoding);
        if (length == 1 && text[pos] == '\\' && pos > 0) {
            platform::CreateFolder(ToOsPath(text.substr(0, pos), encoding));
        }
        pos += length;
    }
    FileStream stream(platform::CreateFileForWriting(ToOsPath(enginePath, encoding)));
    // On failure this returns true and leaves out untouched.
    if (!stream) {
        return true;
    }
    if (out != nullptr) {
        *out = std::move(stream);
    }
    return false;
}

bool RemoveFile(const std::string& path, Encoding encoding)
{
    return platform::DeleteFile(ToOsPath(path, encoding));
}

bool RenameFile(const std::string& from, const std::string& to, Encoding encoding)
{
    return platform::RenameFile(ToOsPath(from, encoding), ToOsPath(to, encoding));
}

std::int64_t GetFileModifiedTime(const std::string& path, std::tm* out, Encoding encoding)
{
    std::int64_t seconds = 0;
    // A true result from the platform call is taken as failure and reported as 0, before out is
    // touched.
    if (platform::FileModifiedTime(ToOsPath(path, encoding), seconds)) {
        return 0;
    }
    // The moment itself is the answer; only the calendar breakdown depends on the time zone.
    if (out != nullptr) {
        platform::LocalCalendarTime(seconds, *out);
    }
    return seconds;
}

}  // namespace solvane
