/*
 * Unit tests for the variable store. CVariant is a value that is either text or a 32-bit integer
 * and can read text as a number. CVariables holds named values where a dotted prefix forms a
 * group. CSolvaneVariables adds what scripts rely on: a change flag for "g." names, local scopes
 * read before the main store, erasure by group, an expression evaluator and saving and loading
 * through CSerializer. Each test builds its own store, so no state carries over between tests.
 */
#include "engine/CSolvaneVariables.h"

#include "base/CSerializer.h"

#include <gtest/gtest.h>

#include <climits>

namespace solvane {
namespace {

// ToInt reads the text as an unsigned 32-bit number and takes the bits as signed: "4294967295"
// gives -1 and "2147483648" gives INT_MIN. IsNumeric is a separate and stricter check, so "12abc"
// reads as 12 yet is not numeric.
TEST(CVariantTest, TextReadsAsUnsigned32BitsTakenSigned)
{
    const struct {
        const char* text;
        std::int32_t number;
        bool numeric;
    } cases[] = {
        {"0x1F", 31, true},
        {"0XfF", 255, true},
        {"abc", 0, false},
        {"", 0, false},
        {"12abc", 12, false},
        {"-5", -5, true},
        {"4294967295", -1, true},
        {"4294967296", -1, true},  // beyond 32 bits: all bits set
        {"-4294967295", 1, true},  // strtoul negates the unsigned value
        {"  7", 7, false},  // reads as a number, yet a leading blank is no digit
        {"+8", 8, false},
        {"-", 0, true},
        {"0x", 0, true},
        {"0xg", 0, false},
        {"2147483648", INT_MIN, true},
    };
    for (const auto& c : cases) {
        CVariant v{std::string(c.text)};
        EXPECT_EQ(v.ToInt(), c.number) << c.text;
        EXPECT_EQ(v.IsNumeric(), c.numeric) << c.text;
        // Reading the number never changes the value: it stays text and gives back its exact
        // original string.
        EXPECT_TRUE(v.IsString());
        EXPECT_EQ(v.ToString(), c.text);
    }
}

TEST(CVariantTest, IntegerGivesDecimalTextAndKindFollowsLastSet)
{
    // An integer value prints in decimal and is not of the text kind until SetString replaces it.
    CVariant v{std::int32_t{-42}};
    EXPECT_EQ(v.ToString(), "-42");
    EXPECT_FALSE(v.IsString());
    EXPECT_TRUE(v.EqualsInt(-42));
    v.SetString("x");
    // EqualsInt needs a numeric value, so "x" does not equal 0 even though it reads as 0.
    EXPECT_FALSE(v.EqualsInt(0));  // reads 0, but is not numeric
    v.SetInt(INT_MIN);
    EXPECT_EQ(v.ToString(), "-2147483648");
}

TEST(CVariablesTest, EraseTakesTheNameOrElseItsWholeGroup)
{
    CVariables vars;
    for (const char* name : {"a.b", "a.c", "ab", "a.y.z"})
        vars.SetInt(name, 1);
    // "a" itself does not exist, so the whole "a." group goes at every depth, while "ab" stays
    // because the group includes the dot.
    vars.Erase("a");
    EXPECT_EQ(vars.Find("a.b"), nullptr);
    EXPECT_EQ(vars.Find("a.c"), nullptr);
    EXPECT_EQ(vars.Find("a.y.z"), nullptr);
    EXPECT_NE(vars.Find("ab"), nullptr);

    vars.SetInt("a", 1);
    vars.SetInt("a.x", 1);
    // Once "a" exists only that one variable is erased, and "a.x" remains.
    vars.Erase("a");  // the variable itself only
    EXPECT_NE(vars.Find("a.x"), nullptr);
    // An empty name takes everything.
    vars.Erase("");
    EXPECT_EQ(vars.Find("a.x"), nullptr);
    EXPECT_EQ(vars.Find("ab"), nullptr);
}

TEST(CSolvaneVariablesTest, EqualValueWritesNothingAndKeepsTheKind)
{
    CSolvaneVariables vars;
    vars.SetString("n", "5");
    // Setting 5 over the text "5" counts as the same value, so nothing is written and the value
    // stays text; 6 is a change and makes it an integer.
    vars.SetInt("n", 5);
    EXPECT_TRUE(vars.Find("n")->IsString());
    vars.SetInt("n", 6);
    EXPECT_FALSE(vars.Find("n")->IsString());

    vars.SetInt("g.x", 3);
    EXPECT_TRUE(vars.GetGlobalsChanged());
    vars.SetGlobalsChanged(false);
    // An equal value written to a "g." name leaves the change flag off, just as a name starting
    // with "G." never sets it.
    vars.SetString("g.x", "3");
    EXPECT_FALSE(vars.GetGlobalsChanged());
    vars.SetString("G.x", "4");  // prefixes are case-sensitive
    EXPECT_FALSE(vars.GetGlobalsChanged());
    vars.SetString("g.x", "4");
    EXPECT_TRUE(vars.GetGlobalsChanged());
}

// Reads look in the innermost local scope first, then in the main store. Writes through vars go to
// the main store and stay hidden while a local scope defines the same name.
TEST(CSolvaneVariablesTest, LocalScopeIsReadFirstButNeverWritten)
{
    CSolvaneVariables vars;
    vars.SetString("x", "main");
    vars.SetString("y", "outer");
    vars.PushLocalScope()->SetString("y", "first");
    CSolvaneVariables* inner = vars.PushLocalScope();
    inner->SetString("x", "local");
    EXPECT_EQ(vars.GetString("x"), "local");
    // The inner scope has no "y", so the read falls through to the main store and skips the first
    // scope's "first".
    EXPECT_EQ(vars.GetString("y"), "outer");  // outer scopes are never consulted
    vars.SetString("x", "written");
    EXPECT_EQ(vars.GetString("x"), "local");
    EXPECT_EQ(vars.Evaluate("x"), "local");
    vars.PopLocalScope();
    // After the pop the first scope is innermost again: it has no "x", so "written" shows, and its
    // own "y" wins.
    EXPECT_EQ(vars.GetString("x"), "written");
    EXPECT_EQ(vars.GetString("y"), "first");
}

TEST(CSolvaneVariablesTest, EraseOperationsKeepTheirGroups)
{
    CSolvaneVariables vars;
    for (const char* name : {"s.a", "g.a", "t.a", "a"})
        vars.SetInt(name, 1);
    // Game variables are the plain names and the "t." group; "s." and "g." survive.
    vars.EraseGameVariables();
    EXPECT_NE(vars.Find("s.a"), nullptr);
    EXPECT_NE(vars.Find("g.a"), nullptr);
    EXPECT_EQ(vars.Find("t.a"), nullptr);
    EXPECT_EQ(vars.Find("a"), nullptr);
    // EraseNonSystem with an empty group takes everything but "s.".
    vars.EraseNonSystem("");
    EXPECT_NE(vars.Find("s.a"), nullptr);
    EXPECT_EQ(vars.Find("g.a"), nullptr);
}

class ExpressionTest : public ::testing::Test {
protected:
    // Turns on quoted literals, so 'text' in an expression is a string and not part of a name.
    ExpressionTest() { vars.AddQuoteChar(); }
    CSolvaneVariables vars;
};

TEST_F(ExpressionTest, OperatorsPrecedenceAndLiterals)
{
    vars.SetInt("ten", 10);
    vars.SetInt("i", 3);
    vars.SetString("list3", "third");
    vars.SetInt("a1.b", 77);
    vars.SetString("s.flag", "1");
    vars.SetInt("a", 4);
    vars.SetInt("b", 2);
    vars.SetInt("min", INT_MIN);
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"8/2/2", "2"},
        {"7%3", "1"},
        {"-7/2", "-3"},
        {"-7%3", "-1"},
        {"10-2-3", "5"},
        {"2*3+4*5", "26"},
        {"1<2", "1"},
        {"2<1", "0"},
        {"2>1", "1"},
        {"2<=2", "1"},
        {"3>=4", "0"},
        {"1+1==2", "1"},
        {"1!=1", "0"},
        {"1<2==1", "1"},
        {"0&&1", "0"},
        {"2&&3", "1"},
        {"0||0", "0"},
        {"0||7", "1"},
        {"1||0&&0", "1"},  // && before ||
        {"1==1&&2==2", "1"},
        {"a+1 > b*2 && s.flag == 1", "1"},
        {"1+'a'", "1a"},
        {"'1'+2", "3"},
        {"'a'+'b'", "ab"},
        {"'abc'=='abc'", "1"},
        {"'abc'!='abd'", "1"},
        {"ten=='10'", "1"},
        {"ten=='010'", "0"},
        {"ten==010", "1"},
        {"'it\\'s'", "it's"},
        {"-5", "-5"},
        {"+5", "5"},
        {"2--3", "5"},
        {"2-+3", "-1"},
        {"-x", ""},
        {"-(1)", ""},
        {"0x1F+1", "32"},
        {"0XFF", "255"},
        {"0x", "0"},
        {"99999999999", "2147483647"},
        {"0xFFFFFFFF", "2147483647"},
        {"-99999999999", "-2147483647"},
        {"list(i)", "third"},
        {"a(1).b", "77"},
        {" ( 1 + 2 ) ", "3"},
        {"\t1\r\n+\n2", "3"},
        {"1)+2", "1"},
        {"((2))", "2"},
        {"2147483647+1", "-2147483648"},
        {"65536*65536", "0"},
        {"min/-1", "-2147483648"},
        {"min%-1", "0"},
        {"1/0", ""},
        {"5%0", ""},
        {"min/0", ""},
        {"", ""},
        {"()", ""},
        {"()+1", ""},
        {"1 2", ""},
        {"a b", ""},
        {"'a''b'", ""},
        {"1(2)", ""},
        {"a (1)", ""},
        {"*5", ""},
        {"1+", ""},
        {"1*/2", ""},
        {"'abc", ""},
        {"1+'abc", ""},
        {"na'me", ""},
        {"(1", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vars.Evaluate(c.expression), c.result) << c.expression;
}

TEST_F(ExpressionTest, OperatorLikeTextInsideNames)
{
    vars.SetInt("a=b", 5);
    vars.SetInt("x+=1", 6);
    vars.SetInt("!x", 7);
    // A name may hold operator characters, and reading it gives its value; in "a=b+1" the "a=b" is
    // read as a name, and 1 is added to it.
    EXPECT_EQ(vars.Evaluate("a=b"), "5");
    EXPECT_EQ(vars.Evaluate("x+=1"), "6");
    EXPECT_EQ(vars.Evaluate("!x"), "7");
    EXPECT_EQ(vars.Evaluate("a=b+1"), "6");
}

TEST_F(ExpressionTest, MissingNamesAreCreatedAsZero)
{
    // An unknown name is created as integer 0; this does not set the change flag, but creating a
    // "g." name does.
    EXPECT_EQ(vars.Evaluate("fresh"), "0");
    ASSERT_NE(vars.Find("fresh"), nullptr);
    EXPECT_FALSE(vars.Find("fresh")->IsString());
    EXPECT_FALSE(vars.GetGlobalsChanged());
    EXPECT_EQ(vars.Evaluate("g.new+1"), "1");
    EXPECT_TRUE(vars.GetGlobalsChanged());
    // Names read before a failure are created all the same.
    EXPECT_EQ(vars.Evaluate("before 1"), "");
    EXPECT_NE(vars.Find("before"), nullptr);
}

TEST_F(ExpressionTest, WithoutQuoteCharactersAnApostropheIsPartOfAName)
{
    CSolvaneVariables plain;
    // This store never had quote characters enabled.
    plain.SetInt("it's", 9);
    EXPECT_EQ(plain.Evaluate("it's"), "9");
}

TEST_F(ExpressionTest, StringLiteralsStepOverWholeCharacters)
{
    // Shift_JIS "ソ" (0x83 0x5C) ends in the backslash byte; it must not escape the quote.
    vars.SetEncoding(Encoding::ShiftJis);
    EXPECT_EQ(vars.Evaluate("'\x83\x5C'+'x'"), "\x83\x5Cx");
    vars.SetEncoding(Encoding::Utf8);
    EXPECT_EQ(vars.Evaluate("'\xE3\x81\x82'+1"), "\xE3\x81\x82"
                                                 "1");
}

TEST_F(ExpressionTest, DeepNestingFailsInsteadOfCrashing)
{
    // 100000 open brackets must make the call return "" instead of crashing, and so must 100000
    // spliced "a(" pairs; ten levels still evaluate normally.
    std::string deep(100000, '(');
    deep += "1";
    EXPECT_EQ(vars.Evaluate(deep), "");
    std::string spliced;
    for (int i = 0; i < 100000; ++i)
        spliced += "a(";
    EXPECT_EQ(vars.Evaluate(spliced), "");
    EXPECT_EQ(vars.Evaluate("((((((((((1))))))))))"), "1");
}

}  // namespace
}  // namespace solvane

namespace solvane {
namespace {

// After the load the plain names and local scopes come from the save. "g." and "s." keep the
// loading store's values, and "t." names and names absent from the save are gone.
TEST(CSolvaneVariablesArchiveTest, SlotLoadRestoresSlotVariablesAndScopes)
{
    CSolvaneVariables saved;
    saved.AddQuoteChar();
    saved.SetInt("count", 12);
    saved.SetString("name", "a,b");
    saved.SetInt("g.seen", 1);
    saved.SetInt("s.volume", 2);
    saved.SetInt("t.scratch", 3);
    saved.PushLocalScope()->SetString("x", "outer");
    saved.PushLocalScope()->SetString("x", "inner");

    CSerializer writer;
    writer.WriteObject(saved, 1);
    const auto bytes = writer.Finalize();

    CSolvaneVariables loaded;
    loaded.SetInt("g.seen", 5);
    loaded.SetInt("s.volume", 6);
    loaded.SetInt("t.scratch", 7);
    loaded.SetInt("stale", 8);
    loaded.SetGlobalsChanged(false);
    loaded.PushLocalScope();
    CSerializer reader;
    reader.Open(bytes);
    reader.ReadObject(loaded, 1);

    std::map<std::string, std::string> all;
    loaded.GetAllAsStrings(all);
    EXPECT_EQ(all, (std::map<std::string, std::string>{
                       {"count", "12"}, {"name", "a,b"}, {"g.seen", "5"}, {"s.volume", "6"}}));
    // Loading does not set the change flag, since the "g." values were left alone.
    EXPECT_FALSE(loaded.GetGlobalsChanged());
    // The two saved scopes replace the single empty scope pushed before the load.
    ASSERT_EQ(loaded.GetLocalScopeCount(), 2u);
    EXPECT_EQ(loaded.GetString("x"), "inner");
    loaded.PopLocalScope();
    EXPECT_EQ(loaded.GetString("x"), "outer");
    // Integers come back as text that still computes, and the apostrophe quotes again.
    EXPECT_TRUE(loaded.Find("count")->IsString());
    EXPECT_EQ(loaded.Evaluate("count+1+'!'"), "13!");
}

TEST(CSolvaneVariablesArchiveTest, GroupsSaveAndLoadByPrefix)
{
    CSolvaneVariables saved;
    saved.SetInt("g.a", 1);
    saved.SetString("g.b", "two");
    saved.SetInt("s.c", 3);
    saved.SetInt("ga", 4);
    CSerializer writer;
    // Only names that begin with "g." are written; "ga" is left out because the prefix includes
    // the dot.
    saved.SaveWithPrefix(writer, 5, "g.");
    const auto bytes = writer.Finalize();

    CSolvaneVariables loaded;
    loaded.SetInt("g.a", 9);
    CSerializer reader;
    reader.Open(bytes);
    // The loaded "g.a" replaces the 9 set before the load.
    loaded.LoadWithPrefix(reader, 5);
    std::map<std::string, std::string> all;
    loaded.GetAllAsStrings(all);
    EXPECT_EQ(all, (std::map<std::string, std::string>{{"g.a", "1"}, {"g.b", "two"}}));
}

}  // namespace
}  // namespace solvane
