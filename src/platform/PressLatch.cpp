/*
 * Holds one process-wide 256-bit set of pressed virtual keys behind a mutex: LatchPress sets bits
 * from any thread, and TakeLatchedPresses ORs them into the caller's array, then clears them.
 */
#include "platform/PressLatch.h"

#include <bitset>
#include <mutex>

namespace solvane::platform {
namespace {

std::mutex& LatchMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::bitset<256>& Latched()
{
    static std::bitset<256> latched;
    return latched;
}

}  // namespace

void LatchPress(int virtualKey)
{
    // Code 0 and codes past the set are ignored.
    if (virtualKey <= 0 || virtualKey >= 256) {
        return;
    }
    const std::lock_guard lock(LatchMutex());
    Latched().set(static_cast<std::size_t>(virtualKey));
}

void TakeLatchedPresses(std::array<bool, 256>& down)
{
    const std::lock_guard lock(LatchMutex());
    std::bitset<256>& latched = Latched();
    for (std::size_t key = 0; key < down.size(); ++key) {
        down[key] = down[key] || latched.test(key);
    }
    latched.reset();
}

}  // namespace solvane::platform
