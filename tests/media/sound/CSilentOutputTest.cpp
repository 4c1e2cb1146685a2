#include "media/sound/CSilentOutput.h"

#include "media/sound/CMixer.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace solvane {
namespace {

// The silent output moves a voice as far as the clock says a device would have played it.
TEST(CSilentOutputTest, MixesTheFramesTheClockHasPassedAndNoMoreThanASecondAtOnce)
{
    std::uint32_t now = 0xFFFFFF00u;  // the clock wraps during the test
    platform::SetMillisecondsSource([&now] { return now; });
    auto mixer = std::make_shared<CMixer>(48000);
    // Ten seconds of 16-bit mono at the mixer's rate: two bytes a frame, 48 frames a millisecond.
    const auto voice = mixer->CreateVoice(CMixer::Format{48000, 16, 1}, 48000 * 2 * 10);
    ASSERT_NE(voice, nullptr);
    voice->Play(false);
    CSilentOutput output(mixer);

    struct Step {
        std::uint32_t advance;  // ms the clock moves before the update
        std::uint32_t position;  // the voice's cursor in bytes afterwards
    };
    const Step steps[] = {
        {0, 0},  // the first update starts the clock
        {10, 10 * 48 * 2},
        {0, 10 * 48 * 2},
        {300, 310 * 48 * 2},  // across the wrap of the clock
        {5000, 1310 * 48 * 2},  // a held process: one second is caught up
    };
    for (const Step& step : steps) {
        now += step.advance;
        output.Update();
        EXPECT_EQ(voice->GetPosition(), step.position) << "after " << step.advance << " ms";
    }
    // A sound played once ends when the clock has run past it: at 10 s, not before.
    for (int second = 2; second <= 10; ++second) {
        EXPECT_TRUE(voice->IsPlaying()) << second;
        now += 1000;
        output.Update();
    }
    EXPECT_FALSE(voice->IsPlaying());
    platform::SetMillisecondsSource(nullptr);
}

}  // namespace
}  // namespace solvane
