/*
 * Checks ParseCommandLine, which turns one command-line string into a map from option name to
 * value, and JoinArguments, which builds such a string from argv so that it parses back to the
 * same options.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

using Options = std::map<std::string, std::string>;

TEST(CommandLineTest, OptionsPositionsAndQuotes)
{
    struct Case {
        const char* line;
        Options expected;
    };
    // An option starts with / or -, and the next word is its value. Words without an option become
    // positions "0", "1" and so on. Quotes group words, a repeated option keeps its last value,
    // and a quote left open runs to the end.
    const Case cases[] = {
        {"/a 1 2 3", {{"a", "1"}, {"0", "2"}, {"1", "3"}}},
        {"/w \"my game\"", {{"w", "my game"}}},
        {"-w 'my game' next", {{"w", "my game"}, {"0", "next"}}},
        {"/x -y 5", {{"x", ""}, {"y", "5"}}},
        {"/x", {{"x", ""}}},
        {"/x   ", {{"x", ""}}},
        {"- x", {{"", "x"}}},
        {"/p 12345", {{"p", "12345"}}},
        {"/c:1234", {{"c:1234", ""}}},
        {"/n \"unclosed value", {{"n", "unclosed value"}}},
        {"/q \"a\"b", {{"q", "a"}, {"0", "b"}}},
        {"/t a\tb", {{"t", "a\tb"}}},
        {"/k 1 /k 2", {{"k", "2"}}},
        {"/\"q\" v", {{"\"q\"", "v"}}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCommandLine(c.line), c.expected) << c.line;
    }
}

TEST(CommandLineTest, JoinedArgumentsParseBackWhole)
{
    const std::vector<const char*> argv = {"solvane", "-w", "my game", "/fsr", "say \"hi\"", ""};
    const Options expected = {{"w", "my game"}, {"fsr", "say \"hi\""}};
    // argv[0] appears in neither result. The count size-1 leaves out the trailing empty argument,
    // and with it included it comes back as position "0" with an empty value.
    EXPECT_EQ(ParseCommandLine(JoinArguments(static_cast<int>(argv.size()) - 1, argv.data())), expected);
    const Options withEmpty = {{"w", "my game"}, {"fsr", "say \"hi\""}, {"0", ""}};
    EXPECT_EQ(ParseCommandLine(JoinArguments(static_cast<int>(argv.size()), argv.data())), withEmpty);
}

}  // namespace
}  // namespace solvane
