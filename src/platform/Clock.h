#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace solvane::platform {

// Milliseconds of the monotonic clock, wrapping at 2^32 like the engine's timer.
std::uint32_t MonotonicMilliseconds();

// Seconds since 1970 (UTC) of the wall clock.
std::int64_t WallClockSeconds();

// Sleeps at least the given milliseconds (0 yields the processor).
void SleepMilliseconds(std::uint32_t milliseconds);

// Test hooks: replace the monotonic clock or the wall clock; an empty function restores the real one.
void SetMillisecondsSource(std::function<std::uint32_t()> source);
void SetWallClockSource(std::function<std::int64_t()> source);

}  // namespace solvane::platform
