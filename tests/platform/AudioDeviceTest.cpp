#include "platform/AudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace solvane::platform {
namespace {

// Runs on SDL's dummy audio driver: the device pulls frames from the render function.
TEST(AudioDeviceTest, PullsFramesFromTheRenderFunction)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);  // never a real sound card
    std::atomic<int> frames{0};
    auto device = AudioDevice::Open(48000, [&frames](float* out, int count) {
        for (int i = 0; i < count * 2; ++i) {
            out[i] = 0.0f;
        }
        frames += count;
    });
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Rate(), 48000);
    for (int i = 0; i < 500 && frames.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(frames.load(), 0);
    device.reset();
    const int after = frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(frames.load(), after);
}

}  // namespace
}  // namespace solvane::platform
