/*
 * Gives the engine a monotonic clock, a wall clock and a sleep, where tests can replace either
 * clock through a source function. Both sources share one mutex. Each reading checks its source
 * under that lock and falls back to the system clock when the source is empty.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <mutex>
#include <time.h>

namespace solvane::platform {
namespace {

std::mutex g_sourceMutex;
std::function<std::uint32_t()> g_millisecondsSource;
std::function<std::int64_t()> g_wallClockSource;

}  // namespace

std::uint32_t MonotonicMilliseconds()
{
    {
        // The source is called with the lock held, so a source must not call either setter, or the
        // thread deadlocks.
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        if (g_millisecondsSource) {
            return g_millisecondsSource();
        }
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Keeping the low 32 bits makes the count wrap to 0 after 4294967296 ms. The difference of two
    // readings taken by unsigned subtraction stays right across the wrap.
    return static_cast<std::uint32_t>(ms);
}

std::int64_t WallClockSeconds()
{
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        if (g_wallClockSource) {
            return g_wallClockSource();
        }
    }
    return static_cast<std::int64_t>(::time(nullptr));
}

void SleepMilliseconds(std::uint32_t milliseconds)
{
    timespec request{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    timespec remaining{};
    // A signal that cuts the sleep short leaves the unslept time in remaining. The loop sleeps
    // that rest, so the whole request is always slept.
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

void SetMillisecondsSource(std::function<std::uint32_t()> source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_millisecondsSource = std::move(source);
}

void SetWallClockSource(std::function<std::int64_t()> source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_wallClockSource = std::move(source);
}

}  // namespace solvane::platform
