#pragma once

#include <cstdint>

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

}  // namespace solvane
