#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Files and folders in the OS form of a path (UTF-8, '/' between folders). Games are authored on a
// case-insensitive file system, so a path that does not exist exactly is matched part by part
// without regard to ASCII letter case. Folder listings are cached, so a name that exists nowhere
// costs one failed open and a few look-ups after the first miss in a folder.
namespace solvane::platform {

// Opens an existing regular file for binary reading; null when there is none (folders included).
std::FILE* OpenFileForReading(const std::string& osPath);

// Whether the cached folder listings hold the path (any letter case), asking the OS only to list
// a folder not seen yet: an answer without a failed open. A file added behind the engine's back
// since its folder was listed shows after ForgetFolderListings.
bool IsListedFile(const std::string& osPath);

// Creates or truncates a file for binary writing; folders and a file that already exist under
// another letter case are reused rather than doubled. Null on failure.
std::FILE* CreateFileForWriting(const std::string& osPath);

// Creates one folder; true on failure. A folder that exists already (in any case) is no failure.
bool CreateFolder(const std::string& osPath);

// Deletes a file; true on failure.
bool DeleteFile(const std::string& osPath);

// Moves a file to a new name in one step, replacing a file of that name (matched without regard
// to letter case, like every other path); true on failure.
bool RenameFile(const std::string& fromOsPath, const std::string& toOsPath);

// Reads up to n bytes at an absolute offset of the stream's file, past its buffer and without moving
// its position; fewer only at the end of the file. Bytes read, -1 on failure.
std::int64_t ReadFileAt(std::FILE* file, std::int64_t offset, void* buffer, std::int64_t n);

// Pushes a stream's buffered bytes to the OS and waits until they are on the disk; true on failure.
bool FlushFileToDisk(std::FILE* file);

// Waits until the entry of a file in its folder (its creation, or a rename into place) is on the
// disk; true on failure. A file system that cannot sync a folder is no failure.
bool FlushFileEntryToDisk(const std::string& osPath);

// Moves a file to the first name that no file has yet (in any letter case) of toOsPath,
// toOsPath + ".2", ... + "." + tries; suffix tells which ("" or ".2" ...). Nothing is ever
// replaced. True on failure, which is also when every name is taken.
bool RenameFileToFreeName(const std::string& fromOsPath, const std::string& toOsPath, int tries, std::string& suffix);

// The system's words for why the file call just made failed (read at once, before any other call).
std::string LastFileErrorText();

// Last modification of an existing regular file as seconds since 1970 (UTC); true on failure.
bool FileModifiedTime(const std::string& osPath, std::int64_t& seconds);

// The local calendar time of a moment, daylight saving included; true on failure.
bool LocalCalendarTime(std::int64_t seconds, std::tm& out);

// The path as the OS names it: exact parts kept, the others replaced by their case-insensitive
// match; parts from the first one that matches nothing on are returned as given.
std::string ResolvePath(const std::string& osPath);

// Whether an open file lies inside the folder once every link of both is followed; false when
// either cannot be resolved. Asked of the file actually opened, so a link swapped in between a
// check and the open cannot lead out.
bool IsOpenFileInsideFolder(std::FILE* file, const std::string& folderOsPath);

// Forgets every cached folder listing (for changes made behind the engine's back).
void ForgetFolderListings();

}  // namespace solvane::platform
