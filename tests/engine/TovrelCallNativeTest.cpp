#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace solvane {
namespace {

// A script's "tovrel.dll" is the game folder's tovrel.so. The engine's windows here are no X11
// windows, so the window exports find none.
TEST(TovrelCallNativeTest, ScriptsReachThePlugInThroughItsWindowsName)
{
    test::TempFolder folder;
    test::GameRunner runner(folder.Path(), test::GameRunner::Options::ErrorsOnly());
    runner.WriteFile("first.iet", "[callnative module=tovrel.dll method=GetDllVersion result=version]\n"
                                  "[callnative module=tovrel.dll method=SetWindowSize param=1280X720 result=size]\n"
                                  "[callnative module=tovrel.dll method=GetWindowPosition result=place]\n"
                                  "[callnative module=tovrel.dll method=GetExecName result=name]\n[exit]\n");
    std::filesystem::copy_file(TOVREL_LIBRARY, folder.Path() / "tovrel.so");
    ASSERT_FALSE(runner.Boot());
    EXPECT_TRUE(runner.RunToExit(1));
    EXPECT_EQ(runner.Variable("version"), "Ver.21.5.2903");
    EXPECT_EQ(runner.Variable("size"), "error");
    EXPECT_EQ(runner.Variable("place"), "error");
    EXPECT_EQ(runner.Variable("name"), "solvane_engine_tests");
    EXPECT_TRUE(runner.LogLines().empty());
}

}  // namespace
}  // namespace solvane
