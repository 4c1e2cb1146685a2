/*
 * Tests Windows-style system functions served on a POSIX host. These split a command line by
 * Windows quoting rules and run a program directly with no shell. They map CSIDL folder numbers to
 * XDG folders, filter installed font families and split times in the local zone. They also read
 * the platform clock and report the system version and executable path in backslash form.
 * RunProgram, SplitLocalTime and GetWindowsVersion return false on success and true on failure.
 * ScopedEnv sets environment variables for a test, and TempFolder supplies a private home
 * directory for the folder test.
 */
#include "base/SystemFunctions.h"
#include "platform/Clock.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

namespace solvane {
namespace {

using test::ScopedEnv;

TEST(SystemFunctionsTest, SplitsArgumentsLikeWindows)
{
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    };
    // Whitespace separates arguments only outside quotes, and an empty quoted pair still yields
    // one empty argument.
    const Case cases[] = {
        {"", {}},
        {"  a b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},  // backslashes before no quote stay
        {"a\\\"b", {"a\"b"}},  // an odd run escapes the quote
        {"a\\\\\"b c\"", {"a\\b c"}},  // an even run halves and the quote groups
        {"\"a\"\"b\"", {"a\"b"}},  // "" inside quotes is a quote
        {"x;rm -rf $HOME", {"x;rm", "-rf", "$HOME"}},  // no shell reads them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitProgramArguments(c.text), c.arguments);
    }
}

TEST(SystemFunctionsTest, RunsAProgramWithArgumentsAndNoShell)
{
    struct Case {
        const char* arguments;
        std::uint32_t exitCode;
    };
    const Case cases[] = {
        {"\"a b\" = \"a b\"", 0},
        {"a = b", 1},
        {"\"a;b\" = \"a;b\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::uint32_t code = 99;
        // With the wait flag set, the exit status lands in code; /usr/bin/test exits 0 when both
        // strings are equal and 1 otherwise. Quoted arguments reach it intact, and a ';' is passed
        // as text.
        EXPECT_FALSE(RunProgram("/usr/bin/test", c.arguments, true, &code));
        EXPECT_EQ(code, c.exitCode);
    }
    std::uint32_t code = 99;
    EXPECT_TRUE(RunProgram("/no/such/program", "", true, &code));
    // A program that cannot be started returns true and leaves code untouched.
    EXPECT_EQ(code, 99u);
    EXPECT_FALSE(RunProgram("/bin/sleep", "1", false, &code));
    EXPECT_EQ(code, 259u);  // still running
}

TEST(SystemFunctionsTest, SpecialFoldersComeFromXdgAndUnknownNumbersAreEmpty)
{
    test::TempFolder home;
    const std::string h = home.Path().string();
    // The home contains a user-dirs file with one entry that uses $HOME and one absolute entry, so
    // both forms are checked.
    home.Write(".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"/desk\"\n");
    ScopedEnv homeEnv("HOME", h);
    ScopedEnv config("XDG_CONFIG_HOME", h + "/.config");
    ScopedEnv data("XDG_DATA_HOME", h + "/data");
    ScopedEnv cache("XDG_CACHE_HOME", "relative/ignored");
    // Converts a POSIX path to the engine's backslash form so expected values can be built from
    // the temp folder path.
    auto engine = [](std::string path) {
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return path;
    };
    struct Case {
        std::int32_t csidl;
        std::string path;
    };
    // Paths come back with backslashes and $HOME is expanded. Folders absent from user-dirs fall
    // back to a default under home, and the relative XDG_CACHE_HOME is passed over in favour of
    // home/.cache. Numbers with no mapping, including negative and very large ones, give an empty
    // string.
    const Case cases[] = {
        {0x05, engine(h + "/Docs")},
        {0x00, "\\desk"},
        {0x0D, engine(h + "/Music")},
        {0x1A, engine(h + "/data")},
        {0x1C, engine(h + "/data")},
        {0x20, engine(h + "/.cache")},
        {0x28, engine(h)},
        {0x24, ""},  // the Windows folder has no counterpart
        {0x25, ""},
        {0x7FFF, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csidl);
        EXPECT_EQ(GetSpecialFolderPath(c.csidl), c.path);
    }
}

TEST(SystemFunctionsTest, FontFamiliesPassTheFilters)
{
    struct Case {
        bool trueType, fixed, japanese;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {false, false, false, {"DejaVu Sans", "DejaVu Sans Mono", "IPAGothic", "IPAゴシック", "IPAPGothic"}, {}},
        {true, false, false, {"DejaVu Sans", "IPAMincho"}, {}},
        {false, true, false, {"DejaVu Sans Mono", "IPAGothic"}, {"DejaVu Sans", "IPAPGothic"}},
        {false, false, true, {"IPAGothic", "IPAPMincho"}, {"DejaVu Sans", "DejaVu Sans Mono"}},
        {true, true, true, {"IPAGothic", "IPAMincho"}, {"IPAPGothic", "DejaVu Sans Mono"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.trueType << c.fixed << c.japanese);
        // The pre-seeded entry shows that found families are added to the set rather than
        // replacing it. The present lists assume these font families are installed on the test
        // host.
        std::set<std::string> names{"kept"};
        EnumerateFontFamilies(names, c.trueType, c.fixed, c.japanese);
        EXPECT_TRUE(names.count("kept"));
        for (const auto& name : c.present) {
            EXPECT_TRUE(names.count(name)) << name;
        }
        for (const auto& name : c.absent) {
            EXPECT_FALSE(names.count(name)) << name;
        }
    }
}

TEST(SystemFunctionsTest, SplitsTimesInTheLocalZone)
{
    struct Case {
        const char* zone;
        std::int64_t time;
        std::int32_t year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {"UTC0", 0, 1970, 1, 1, 0, 0, 0},          {"UTC0", -1, 1969, 12, 31, 23, 59, 59},
        {"UTC0", 951782400, 2000, 2, 29, 0, 0, 0}, {"UTC0", 2147483648LL, 2038, 1, 19, 3, 14, 8},  // one past int32
        {"JST-9", 0, 1970, 1, 1, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The zone string follows POSIX TZ syntax, in which JST-9 lies nine hours ahead of UTC.
        // tzset makes the C library reread it.
        ScopedEnv zone("TZ", c.zone);
        ::tzset();
        std::int32_t f[6] = {};
        // The date fields come back one-based, from year through second.
        EXPECT_FALSE(SplitLocalTime(c.time, f[0], f[1], f[2], f[3], f[4], f[5]));
        EXPECT_EQ(std::vector<std::int32_t>(f, f + 6),
                  (std::vector<std::int32_t>{c.year, c.month, c.day, c.hour, c.minute, c.second}));
    }
    // The fields are preset to 7 so the check can see that a failed split writes nothing.
    std::int32_t f[6] = {7, 7, 7, 7, 7, 7};
    // A time too large to split returns true, and the outputs are left as they were.
    EXPECT_TRUE(SplitLocalTime(std::numeric_limits<std::int64_t>::max(), f[0], f[1], f[2], f[3], f[4], f[5]));
    EXPECT_EQ(f[0], 7);
    ::tzset();
}

TEST(SystemFunctionsTest, ClockAndTimeComeFromThePlatformClock)
{
    // The millisecond value sits just below the 32-bit wrap and the wall time just past the int32
    // range, so any narrowing would show.
    platform::SetMillisecondsSource([] { return 0xFFFFFFFEu; });
    platform::SetWallClockSource([] { return std::int64_t{2147483653}; });
    EXPECT_EQ(GetMilliseconds(), 0xFFFFFFFEu);
    EXPECT_EQ(GetUnixTime(), 2147483653);  // not cut to 32 bits
    // Passing empty functions clears the injected sources so later tests do not read the fixed
    // values.
    platform::SetMillisecondsSource({});
    platform::SetWallClockSource({});
}

TEST(SystemFunctionsTest, ReportsTheSystemVersionAndExecutable)
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    EXPECT_FALSE(GetWindowsVersion(major, minor));
    EXPECT_GT(major, 0u);
    const std::string path = GetExecutablePath();
    // The path is in backslash form with no '/', and it names this test executable.
    EXPECT_EQ(path.find('/'), std::string::npos);
    EXPECT_NE(path.find("\\solvane_base_tests"), std::string::npos);
}

}  // namespace
}  // namespace solvane
