/*
 * Wraps platform calls in the program's string conventions. Paths arrive in the system encoding
 * and pass through ToOsPath or FromOsPath, and text handed to the desktop or to a started program
 * is converted to UTF-8. GetSpecialFolderPath and SplitLocalTime read a true answer from the
 * platform as failure. RunProgram and OpenWithShell send addresses such as "http:" straight to the
 * desktop handler, resolve other paths, and act on what ClassifyPath reports.
 * SplitProgramArguments breaks one command line into the list that StartProgram takes.
 */
#include "base/SystemFunctions.h"

#include "base/Encoding.h"
#include "base/FileFunctions.h"
#include "base/TextConversion.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/FontFamilies.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/SpecialFolders.h"
#include "platform/SystemInfo.h"

#include <ctime>
#include <limits>

namespace solvane {
namespace {

std::string ToUtf8(std::string_view text, Encoding encoding)
{
    const std::string_view before = TextBeforeNul(text);
    switch (encoding) {
    // Shift_JIS and EUC-JP are converted; every other encoding is copied unchanged.
    case Encoding::ShiftJis: return ShiftJisToUtf8(before);
    case Encoding::EucJp: return ConvertCharacterCode(before, CharacterCode::EucJp, CharacterCode::Utf8);
    default: return std::string(before);
    }
}

// "http:", "mailto:" and the like; a single letter before the colon is a drive, not a scheme.
bool IsAddress(std::string_view path)
{
    const std::size_t colon = path.find(':');
    if (colon == std::string_view::npos || colon < 2) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = path[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The first character must be a letter, and later ones may also be digits, '+', '-' or
        // '.', so "1ab:x" is not an address.
        if (!letter && !(i > 0 && other)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string GetExecutablePath()
{
    return FromOsPath(platform::ExecutablePath());
}

std::string GetSpecialFolderPath(std::int32_t csidl)
{
    std::string osPath;
    // A true answer from the platform is failure and gives an empty path.
    if (platform::SpecialFolderPath(csidl, osPath)) {
        return "";
    }
    return FromOsPath(osPath);
}

bool GetWindowsVersion(std::uint32_t& major, std::uint32_t& minor)
{
    return platform::OsVersion(major, minor);
}

void EnumerateFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly)
{
    platform::ListFontFamilies(names, trueTypeOnly, fixedPitchOnly, shiftJisOnly);
}

std::vector<std::string> SplitProgramArguments(std::string_view arguments)
{
    std::vector<std::string> result;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < arguments.size()) {
        const char c = arguments[i];
        // Blanks and tabs end an argument only outside quotes, and runs of them produce nothing.
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                result.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        // Set before a quote is handled, so "" alone still yields one empty argument.
        inArgument = true;
        if (c == '\\') {
            std::size_t slashes = 0;
            while (i < arguments.size() && arguments[i] == '\\') {
                ++slashes;
                ++i;
            }
            // Backslashes count only before a quote. 2n of them give n backslashes and the quote
            // toggles quoting; 2n+1 give n and a literal quote, so a\\\"b (three, then a quote)
            // gives a\"b. Elsewhere they are copied as written.
            if (i < arguments.size() && arguments[i] == '"') {
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(slashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < arguments.size() && arguments[i + 1] == '"') {
                current += '"';  // "" inside quotes is one literal quote
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument) {
        result.push_back(std::move(current));
    }
    return result;
}

bool RunProgram(const std::string& path, const std::string& arguments, bool wait, std::uint32_t* exitCode)
{
    if (IsAddress(path)) {
        // Addresses skip the path steps and go to the desktop handler in UTF-8.
        return platform::OpenWithDesktop(ToUtf8(path, SystemEncoding));
    }
    const std::string osPath = platform::ResolvePath(ToOsPath(path, SystemEncoding));
    switch (platform::ClassifyPath(osPath)) {
    case platform::PathKind::Executable:
        return platform::StartProgram(osPath, SplitProgramArguments(ToUtf8(arguments, SystemEncoding)), wait, exitCode);
    case platform::PathKind::Other:
        // The handler may hand the document to a program already running: nothing to wait for.
        return platform::OpenWithDesktop(osPath);
    case platform::PathKind::Missing:
    // A missing path starts nothing and still answers true.
    default: return true;
    }
}

bool OpenWithShell(const std::string& target)
{
    if (target.empty()) {
        return true;
    }
    if (IsAddress(target)) {
        return platform::OpenWithDesktop(ToUtf8(target, SystemEncoding));
    }
    const std::string osPath = platform::ResolvePath(ToOsPath(target, SystemEncoding));
    // As in RunProgram, a missing target answers true without opening anything.
    if (platform::ClassifyPath(osPath) == platform::PathKind::Missing) {
        return true;
    }
    return platform::OpenWithDesktop(osPath);
}

std::uint32_t GetMilliseconds()
{
    return platform::MonotonicMilliseconds();
}

std::int64_t GetUnixTime()
{
    return platform::WallClockSeconds();
}

bool SplitLocalTime(std::int64_t time, std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                    std::int32_t& minute, std::int32_t& second)
{
    std::tm fields{};
    // A true answer is failure and is passed on as true; false is returned only after every field
    // is set.
    if (platform::LocalCalendarTime(time, fields)) {
        return true;
    }
    // tm_year counts from 1900, and this check keeps tm_year + 1900 inside int32; tm_mon runs 0 to
    // 11, hence the +1.
    if (fields.tm_year > std::numeric_limits<std::int32_t>::max() - 1900) {
        return true;
    }
    year = fields.tm_year + 1900;
    month = fields.tm_mon + 1;
    day = fields.tm_mday;
    hour = fields.tm_hour;
    minute = fields.tm_min;
    second = fields.tm_sec;
    return false;
}

}  // namespace solvane
