#pragma once

#include "base/Encoding.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace solvane {

// The boundary between the engine's paths (the game's encoding, '\' between folders) and the
// OS form (UTF-8, '/'). Every file operation converts here, nowhere else. The path ends at its
// first NUL byte, as the system it was written for reads it.
std::string ToOsPath(std::string_view enginePath, Encoding encoding);
// An OS path (such as the executable's) in the engine's form, still in UTF-8.
std::string FromOsPath(std::string_view osPath);

struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
// A stream open for writing; closed when dropped (release it and fclose to see the result).
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

// Makes the folder the process's current folder; true on failure.
bool SetCurrentFolder(const std::string& path, Encoding encoding);

// Turns '/' into '\', creates every folder along the path (failures ignored), then creates or
// truncates the file for binary writing. With out, the open stream is handed over; without, the
// file is closed at once. True when the file could not be created.
bool CreateFileWithFolders(const std::string& path, FileStream* out, Encoding encoding);

// Deletes a file; true on failure (callers may ignore it: a missing file is no error to them).
bool RemoveFile(const std::string& path, Encoding encoding);

// Gives a file a new name in one step, replacing a file of that name; true on failure.
bool RenameFile(const std::string& from, const std::string& to, Encoding encoding);

// The file's last modification as seconds since 1970, 0 when it cannot be read (out untouched).
// With out, the local calendar time of that moment, daylight saving included.
std::int64_t GetFileModifiedTime(const std::string& path, std::tm* out, Encoding encoding);

}  // namespace solvane
