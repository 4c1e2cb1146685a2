/*
 * Checks how CSolvaneVariables::FormatFileTime writes a save file's modification time into a
 * variable through a pattern. The fixture stamps one file with a known local time and points
 * "SaveDataPath" at its temporary folder. The tests then read the result back, or check that bad
 * names fail and leave the variable unset.
 */
#include "engine/CSolvaneVariables.h"

#include "base/CDynamicVariables.h"
#include "base/FileFunctions.h"
#include "platform/Process.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace solvane {
namespace {

class FormatFileTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written at 09:05:07 local time on 3 February 2024.
        const auto path = saves.Write("save01.dat", "x");
        std::tm local{};
        local.tm_year = 2024 - 1900;
        local.tm_mon = 1;
        local.tm_mday = 3;
        local.tm_hour = 9;
        local.tm_min = 5;
        local.tm_sec = 7;
        local.tm_isdst = -1;
        // With tm_isdst at -1, mktime itself decides whether daylight saving applies, so the stamp
        // stays 09:05:07 local in any zone; access and modification times get the same value.
        const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        CDynamicVariables::Instance().SetString("SaveDataPath", FromOsPath(saves.Path().string()));
    }
    // Destroying the singleton drops "SaveDataPath", so each test starts without it.
    void TearDown() override { CDynamicVariables::DestroyInstance(); }

    std::string Format(const std::string& pattern)
    {
        // A true return means failure, as the second test relies on, so a failed call shows up as
        // "(failed)" rather than an old value.
        if (variables.FormatFileTime("t.time", "save01.dat", pattern)) {
            return "(failed)";
        }
        return variables.GetString("t.time");
    }

    test::TempFolder saves;
    CSolvaneVariables variables;
};

TEST_F(FormatFileTimeTest, PatternsTakeTheLongFormBeforeTheShort)
{
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"", "2024/02/03 09:05:07"},
        {"yy", "24"},
        {"yyy", "24y"},
        {"M/d h:m:s", "2/3 9:5:7"},
        {"MM M", "02 M"},  // with the long form present the short one is left alone
        {"dd day", "03 day"},
        {"Sunday d", "Sun3ay 3"},  // without dd every d is the day, also inside a word
        {"hh:mm", "09:05"},
    };
    // The empty pattern gives the full date and time. "yyy" shows that "yy" is taken first and the
    // leftover y stays literal. In "Sunday d" the d of the word becomes 3 as well.
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.pattern), c.text) << '"' << c.pattern << '"';
    }
}

TEST_F(FormatFileTimeTest, MissingFileOrNameOutsideTheSaveFolderFails)
{
    const std::string folder = platform::CurrentFolder();
    EXPECT_TRUE(variables.FormatFileTime("t.time", "missing.dat", ""));
    EXPECT_TRUE(variables.FormatFileTime("t.time", "..\\save01.dat", ""));
    EXPECT_TRUE(variables.FormatFileTime("t.time", "/etc/passwd", ""));
    EXPECT_EQ(variables.Find("t.time"), nullptr);
    // The lookups must not leave the process in another working folder.
    EXPECT_EQ(platform::CurrentFolder(), folder);
}

}  // namespace
}  // namespace solvane
