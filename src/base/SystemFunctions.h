#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace solvane {

// The executable's full path in the engine's form ('\' between folders, UTF-8).
std::string GetExecutablePath();

// The folder standing in for a shell special folder (CSIDL number), in the engine's form.
// Empty for a number without a folder here: callers treat that as an error, never as the root.
std::string GetSpecialFolderPath(std::int32_t csidl);

// The running system's major and minor version; true on failure.
bool GetWindowsVersion(std::uint32_t& major, std::uint32_t& minor);

// Adds the installed font families that pass the enabled filters (UTF-8); the set is not cleared.
void EnumerateFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly);

// Opens a path (engine encoding): an executable starts with the arguments (never through a
// shell), a document, folder or address ("scheme:...") goes to the desktop's handler. With wait,
// blocks until a started program ends; with exitCode, stores its exit code (259 while it runs).
// True on failure, also for a path that does not exist.
bool RunProgram(const std::string& path, const std::string& arguments, bool wait, std::uint32_t* exitCode);

// Hands a document, folder or address (engine encoding) to the desktop's handler, as a shell's
// "open" does; nothing is started as a program. True on failure, also for a missing file.
bool OpenWithShell(const std::string& target);

// Splits a Windows-style argument string (UTF-8): blanks separate, double quotes group, and
// backslashes escape a quote only when they precede one.
std::vector<std::string> SplitProgramArguments(std::string_view arguments);

// The millisecond clock (wraps at 2^32).
std::uint32_t GetMilliseconds();

// Seconds since 1970-01-01 00:00 UTC; -1 when the system has no time. Kept 64-bit inside the
// engine; the script functions that show it narrow it to int32.
std::int64_t GetUnixTime();

// Local calendar fields of a time (year in full, month 1 to 12); true when the time cannot be
// converted, leaving the fields unchanged.
bool SplitLocalTime(std::int64_t time, std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                    std::int32_t& minute, std::int32_t& second);

}  // namespace solvane
