/*
 * Exercises the var tag by running short scripts through VarGame, or by dispatching one hand-built
 * block, and then reading the variables back with Get, GetInt and Exists. BootIdle boots without a
 * script, so a test can dispatch blocks one at a time and change variables or quote characters
 * between them. ScopedTimeZone sets TZ for one date case and puts the previous value back
 * afterwards.
 */
#include "engine/VarTagTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace solvane {
namespace {

using test::VarGame;

// One script covers each way of filling a name: data alone, data together with system (b gets "7",
// not the OS name), an unknown system function, a tag with neither attribute (both leave the name
// unset), an expression after a dollar, and a dotted name.
TEST(CSolvaneVarTagTest, DataAssignsAndWinsOverSystem)
{
    VarGame game;
    ASSERT_TRUE(game.Run("[var name=a data=hello]\n"
                         "[var name=b data=7 system=os]\n"
                         "[var name=c system=no_such_function]\n"
                         "[var name=d]\n"
                         "[var name=e data=$1+2*3]\n"
                         "[var name=g.flag data=1]\n[exit]\n"));
    EXPECT_EQ(game.Get("a"), "hello");
    EXPECT_EQ(game.Get("b"), "7");
    EXPECT_FALSE(game.Exists("c"));
    EXPECT_FALSE(game.Exists("d"));
    // "1+2*3" gives 7 rather than 9, so multiplication binds tighter than addition.
    EXPECT_EQ(game.Get("e"), "7");
    EXPECT_EQ(game.Get("g.flag"), "1");
    // Unknown functions and missing attributes are no errors.
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{});
}

// The first loop adds i after raising it, so sum is 1 + 2 + ... + 10 = 55 and i stops at 10;
// inside an expression a bare name such as i reads that variable.
TEST(CSolvaneVarTagTest, LoopsCountWithVar)
{
    VarGame game;
    ASSERT_TRUE(game.Run("[var name=i data=0]\n[var name=sum data=0]\n"
                         "[loop estimate=$i<10]\n[var name=i data=$i+1]\n[var name=sum data=$sum+i]\n[/loop]\n"
                         "[var name=n data=5]\n[loop estimate=$n>0]\n[var name=n data=$n-2]\n[/loop]\n"
                         "[exit]\n"));
    EXPECT_EQ(game.Get("i"), "10");
    EXPECT_EQ(game.Get("sum"), "55");
    // n runs 5, 3, 1, -1: the condition is tested only before a pass, so the last pass takes n
    // below zero.
    EXPECT_EQ(game.Get("n"), "-1");
}

TEST(CSolvaneVarTagTest, ExpressionsReadOnceFollowTheBlockAndTheQuoteCharacters)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    // With no quote characters, 'a' is read as the name of an unset variable, which counts as 0,
    // so the first result is 0 + 1.
    game.Variables().SetQuoteChars({});
    CScriptBlock block("var", 1);
    block.attributes = {{"name", "r"}, {"data", "$'a'+n"}};
    game.Variables().SetInt("n", 1);
    game.Engine().DispatchTag(block, false);
    EXPECT_EQ(game.Get("r"), "1");  // without the apostrophe as a quote, 'a' names a variable (0)
    game.Variables().SetInt("n", 2);
    game.Engine().DispatchTag(block, false);
    EXPECT_EQ(game.Get("r"), "2");  // the same block reads the variable's new value
    // With the apostrophe a quote again, 'a' is text, and + with text joins it to n's value 2.
    game.Variables().AddQuoteChar();
    game.Engine().DispatchTag(block, false);
    EXPECT_EQ(game.Get("r"), "a2");
    block.attributes["data"] = "$$t";
    game.Variables().SetString("t", "n*3");
    game.Engine().DispatchTag(block, false);
    EXPECT_EQ(game.Get("r"), "6");  // the second dollar evaluates the first one's result
}

// The probe macro is called with who=me. Inside it, local=1 finds who but not x, which the main
// script set; without local, who is found as well. Back in the main script, local=1 finds nothing
// because no call is active, local=0 finds x, and who is gone after return.
TEST(CSolvaneVarTagTest, VarExistLooksInTheLocalScopeOnlyWhenAsked)
{
    VarGame game;
    game.WriteFile("macro.iet", "*probe\n[var name=inLocal system=var_exist target=who local=1]\n"
                                "[var name=mainFromLocal system=var_exist target=x local=1]\n"
                                "[var name=anyFromMacro system=var_exist target=who]\n[return]\n");
    ASSERT_TRUE(game.Run("[var name=x data=1]\n[probe who=me]\n"
                         "[var name=noCall system=var_exist target=x local=1]\n"
                         "[var name=localOff system=var_exist target=x local=0]\n"
                         "[var name=missing system=var_exist target=nothing]\n"
                         "[var name=afterReturn system=var_exist target=who]\n[exit]\n"));
    const std::map<std::string, std::string> expected = {
        {"inLocal", "1"},  {"mainFromLocal", "0"}, {"anyFromMacro", "1"}, {"noCall", "0"},
        {"localOff", "1"}, {"missing", "0"},       {"afterReturn", "0"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(game.Get(name), value) << name;
    }
}

// system=array sets list.size to 0 but leaves list.0 in place; delete with a name removes only
// that variable.
TEST(CSolvaneVarTagTest, DeleteAndArray)
{
    VarGame game;
    ASSERT_TRUE(game.Run("[var name=list system=array]\n[var name=one system=delete]\n[exit]\n",
                         {{"list.0", "kept"}, {"list.size", "4"}, {"one", "1"}, {"two", "2"}}));
    EXPECT_EQ(game.Get("list.size"), "0");
    EXPECT_EQ(game.Get("list.0"), "kept");
    EXPECT_FALSE(game.Exists("one"));
    EXPECT_EQ(game.Get("two"), "2");

    // delete without a name clears g., t. and unprefixed names, while the s. variable stays.
    VarGame all;
    ASSERT_TRUE(
        all.Run("[var system=delete]\n[exit]\n", {{"s.keep", "1"}, {"g.gone", "1"}, {"t.gone", "1"}, {"gone", "1"}}));
    EXPECT_EQ(all.Get("s.keep"), "1");
    EXPECT_FALSE(all.Exists("g.gone"));
    EXPECT_FALSE(all.Exists("t.gone"));
    EXPECT_FALSE(all.Exists("gone"));
}

TEST(CSolvaneVarTagTest, RandomStaysInItsRangeAndNeverDividesByZero)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::map<std::string, std::string> bounds;
        std::int64_t low, high;  // every draw lies here
        bool everyValue;  // 400 draws reach every value of the range
    };
    const std::vector<Case> cases = {
        {{{"min", "1"}, {"max", "6"}}, 1, 6, true},
        {{}, 0, 65535, false},
        {{{"min", "-3"}, {"max", "-1"}}, -3, -1, true},
        // max one below min: no values to choose from, min is the answer.
        {{{"min", "5"}, {"max", "4"}}, 5, 5, true},
        // max further below min: min + (N mod (max - min + 1)), the remainder of a positive N.
        {{{"min", "10"}, {"max", "7"}}, 10, 11, true},
        // One bound alone: the other is the draw's own bound (0 or 65535).
        {{{"max", "3"}}, 0, 3, true},
        {{{"min", "65533"}}, 65533, 65535, true},
        {{{"min", "70000"}}, 70000, 70000 + 65535, false},
        // The whole int32 range: max - min + 1 does not fit in 32 bits.
        {{{"min", std::to_string(kMin)}, {"max", "2147483647"}}, kMin, kMin + 65535, false},
    };
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    for (const Case& c : cases) {
        std::set<std::int64_t> seen;
        for (int i = 0; i < 400; ++i) {
            auto attributes = c.bounds;
            attributes["name"] = "r";
            attributes["system"] = "random";
            // Each draw dispatches a fresh attribute map holding the case's bounds plus name and
            // system, and overwrites r.
            game.Var(attributes);
            const std::int64_t value = game.Variables().GetInt("r");
            // ASSERT stops the test at the first draw outside the range; the bound count streamed
            // with it tells which case failed.
            ASSERT_GE(value, c.low) << c.bounds.size();
            ASSERT_LE(value, c.high) << c.bounds.size();
            seen.insert(value);
        }
        // A narrow range must show all of its values in 400 draws, e.g. 6 values for 1 to 6 and 2
        // for 10 to 11; for wide ranges, more than 300 distinct values show the draws are spread.
        if (c.everyValue) {
            EXPECT_EQ(static_cast<std::int64_t>(seen.size()), c.high - c.low + 1) << c.low;
        } else {
            EXPECT_GT(seen.size(), 300u) << c.low;
        }
    }
}

// Sets the time zone for one test.
class ScopedTimeZone {
public:
    // Saves the current TZ only if one is set, then sets the zone and calls tzset so local-time
    // conversions see it at once.
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* saved = std::getenv("TZ")) {
            m_saved = saved;
            m_had = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        // Restores the saved TZ, or removes the variable when none was set, and calls tzset again
        // so later tests see the old zone.
        if (m_had) {
            ::setenv("TZ", m_saved.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Copying is deleted so that only one object restores TZ.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string m_saved;
    bool m_had = false;
};

// Each case boots a fresh game under its zone, splits a time into six fields under d and reads the
// clock into now. The instant 1700000000 gives 22:13 on the 14th in UTC0 and 7:13 on the 15th in
// JST-9, nine hours ahead.
TEST(CSolvaneVarTagTest, DateSplitsLocalTimeAndUnixTimeReadsTheClock)
{
    struct Case {
        const char* zone;
        const char* attributes;
        std::vector<std::string> fields;  // year, month, day, hour, minute, second
    };
    // The runner's wall clock stands at 12345 s = 3:25:45 on 1 January 1970, UTC.
    const std::vector<Case> cases = {
        {"UTC0", "", {"1970", "1", "1", "3", "25", "45"}},
        {"UTC0", " unixtime=1700000000", {"2023", "11", "14", "22", "13", "20"}},
        {"JST-9", " unixtime=1700000000", {"2023", "11", "15", "7", "13", "20"}},
        // Past 2038: 4102444800 is 1 January 2100.
        {"UTC0", " unixtime=4102444800", {"2100", "1", "1", "0", "0", "0"}},
    };
    const char* suffixes[] = {".year", ".month", ".day", ".hour", ".minute", ".second"};
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        VarGame game;
        ASSERT_TRUE(game.Run(std::string("[var name=d system=date") + c.attributes +
                             "]\n[var name=now system=unixtime]\n[exit]\n"));
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(game.Get(std::string("d") + suffixes[i]), c.fields[static_cast<std::size_t>(i)])
                << c.zone << c.attributes << suffixes[i];
        }
        EXPECT_EQ(game.Get("now"), "12345");
    }
}

TEST(CSolvaneVarTagTest, SystemAndWindowQueries)
{
    VarGame game;
    ASSERT_TRUE(game.Run("[var name=os system=os]\n[var name=w system=screen_width]\n"
                         "[var name=h system=screen_height]\n[var name=full system=fullscreen]\n"
                         "[var name=min system=minimize]\n[exit]\n"));
    EXPECT_EQ(game.Get("os"), "windows");
    // The runner's logical screen is 32 x 24; it has no window to be full screen or minimised.
    EXPECT_EQ(game.Get("w"), "32");
    EXPECT_EQ(game.Get("h"), "24");
    EXPECT_EQ(game.Get("full"), "0");
    EXPECT_EQ(game.Get("min"), "0");
}

}  // namespace
}  // namespace solvane
