#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace solvane {

// The level of a log line: a line is written while debug output is on and its level is at most
// the debug level, so lower levels are the more important.
namespace LogLevel {
enum : std::int32_t {
    Always = 0,  // whenever debug output is on
    Error = 1,
    Warning = 2,
    Trace = 3,
};
}  // namespace LogLevel

// Log lines are indented by two blanks per call-stack entry, up to this many, so that a deep call
// stack cannot push the message itself thousands of columns out of sight.
constexpr std::size_t kMaxLogIndent = 40;

inline std::string LogIndent(std::size_t callDepth)
{
    return std::string(std::min(callDepth, kMaxLogIndent / 2) * 2, ' ');
}

}  // namespace solvane
