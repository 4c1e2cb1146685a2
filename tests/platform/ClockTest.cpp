/*
 * Tests that the millisecond and wall clock sources can be replaced and then restored, and tests
 * the process path and current-folder calls.
 */
#include "platform/Clock.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

namespace solvane::platform {
namespace {

TEST(ClockTest, ReplacedSourceIsReadAndRestored)
{
    SetMillisecondsSource([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(MonotonicMilliseconds(), 0xFFFFFFF0u);
    // An empty function puts the real source back.
    SetMillisecondsSource({});
    const std::uint32_t before = MonotonicMilliseconds();
    SleepMilliseconds(5);
    // Unsigned subtraction keeps the elapsed time right even if the counter wraps between the two
    // readings.
    EXPECT_GE(static_cast<std::uint32_t>(MonotonicMilliseconds() - before), 5u);
}

TEST(ClockTest, WallClockCanBeReplaced)
{
    SetWallClockSource([] { return std::int64_t{1234567890}; });
    EXPECT_EQ(WallClockSeconds(), 1234567890);
    SetWallClockSource({});
    EXPECT_GT(WallClockSeconds(), 1600000000);
}

TEST(ProcessTest, ExecutablePathAndCurrentFolder)
{
    EXPECT_NE(ExecutablePath().find("solvane_platform_tests"), std::string::npos);
    const std::string start = CurrentFolder();
    ASSERT_FALSE(start.empty());
    // SetCurrentFolder returns false on success and true for a folder that does not exist.
    EXPECT_FALSE(SetCurrentFolder("/"));
    EXPECT_EQ(CurrentFolder(), "/");
    EXPECT_TRUE(SetCurrentFolder("/no/such/folder/anywhere"));
    // Restores the starting folder so that later tests run where they began.
    EXPECT_FALSE(SetCurrentFolder(start));
}

}  // namespace
}  // namespace solvane::platform
