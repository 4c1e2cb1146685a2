/*
 * Checks the script parser through its text form: each script is parsed, every block is rendered
 * as its tag text plus source line, and the blocks, errors and label table are compared with
 * expected values. The helpers optionally build an INI that names the positional arguments of line
 * tags, give it and the parser the same encoding, then call Begin and Parse in that order and copy
 * the three outputs out. Cases cover tags, plain text, inline commands, line tags, labels,
 * multibyte trail bytes, preprocessor directives, control flow compiled to jumps, unclosed
 * constructs and raw Lua text.
 */
#include "engine/CSolvaneParser.h"

#include "base/CIni.h"
#include "base/TextConversion.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// Everything one parse yields, copied out so the parser can go out of scope before the comparison.
struct Parsed {
    std::vector<std::string> blocks;  // each "[name key="value"]:line", 0x0B shown as '~'
    std::vector<std::string> errors;
    LabelTable labels;
};

// The vertical tab appears in internal names such as ~index and ~goto; turning it into '~' keeps
// the expected strings printable.
std::string Describe(const CScriptBlock& block)
{
    std::string text = block.ToString() + ":" + std::to_string(block.line);
    for (char& c : text)
        if (c == '\v')
            c = '~';
    return text;
}

// With tagIni null no configuration is passed, which is the case where line tags are reported as
// lacking their tag settings file; the encoding goes to both the INI and the parser.
Parsed ParseScript(const std::string& text, const char* tagIni = nullptr, Encoding encoding = Encoding::Utf8)
{
    std::shared_ptr<CIni> configuration;
    if (tagIni != nullptr) {
        configuration = std::make_shared<CIni>(encoding);
        configuration->Parse(tagIni);
    }
    CSolvaneParser parser(configuration);
    parser.SetEncoding(encoding);
    parser.Begin(text.c_str());
    parser.Parse();
    Parsed result;
    for (const auto& block : parser.GetBlocks())
        result.blocks.push_back(Describe(*block));
    result.errors = parser.GetErrors();
    result.labels = parser.GetLabels();
    return result;
}

using Blocks = std::vector<std::string>;

// Section names are tag names and the numbered keys name positional line-tag arguments in order,
// so "bg a.png,500" gives storage and time, and lua's first argument becomes x.
const char* const kTagIni = "[bg]\n0=storage\n1=time\n[lua]\n0=x\n";

struct Case {
    const char* script;
    Blocks blocks;
};

// Each case must match its blocks exactly and report no error; on failure the script and its first
// error are printed.
void ExpectCases(const std::vector<Case>& cases, const char* tagIni = nullptr, Encoding encoding = Encoding::Utf8)
{
    for (const auto& c : cases) {
        const Parsed parsed = ParseScript(c.script, tagIni, encoding);
        EXPECT_EQ(parsed.blocks, c.blocks) << c.script;
        EXPECT_TRUE(parsed.errors.empty()) << c.script << ": " << (parsed.errors.empty() ? "" : parsed.errors[0]);
    }
}

TEST(CSolvaneParserTest, TagsTextAndInlineCommands)
{
    // Bare words in a tag become numbered attributes, a repeated attribute keeps its last value,
    // and a block takes the line where its tag closes. A tag with no name on its own line yields
    // nothing. Text after a tag, even a tab or a comment, adds a print block. A leading backslash
    // marks a text line, '@' splits off a wait and "\@" keeps it literal. An indented line is
    // text, while an unindented plain line is read as a tag.
    ExpectCases({
        {"[bg storage = \"a b.png\" time=500 left]\n", {R"([bg 0="left" storage="a b.png" time="500"]:1)"}},
        {"[x k=v w z]", {R"([x 0="w" 1="z" k="v"]:1)"}},
        {"[x a=1 a=2]", {R"([x a="2"]:1)"}},
        {"[x\n a=1\n]\n", {R"([x a="1"]:3)"}},
        {"[x v=\"a\\\"]b;c // d\n\"]", {"[x v=\"a\"]b;c // d\n\"]:2"}},
        {"[x\tv=1]", {R"([x v="1"]:1)"}},
        {"[x /* note */ v=1]", {R"([x v="1"]:1)"}},
        {"[]", {}},
        {"[ ]", {}},
        {"[\n a=1]", {}},
        {"[\n a=1 b]", {}},
        {"[\n a=1\n][x]", {"[x]:3"}},
        {"[x]\t", {"[x]:1", R"([print data=""]:1)"}},
        {"[x];end", {"[x]:1", R"([print data=""]:1)"}},
        {"\\ab@cd\\@e\n", {R"([print data="ab"]:1)", "[@]:1", R"([print data="cd@e"]:1)"}},
        {"\\text;comment\n", {R"([print data="text"]:1)"}},
        {"\\a\\;b//c\n", {R"([print data="a;b"]:1)"}},
        {"\\a /* x\ny */ b\n", {R"([print data="a  b"]:2)"}},
        {"\\a\\\nb\n", {"[print data=\"a\nb\"]:2"}},
        {"  text\n", {R"([print data="text"]:1)"}},
        {"  \\ text\n", {R"([print data=" text"]:1)"}},
        {"   \n", {}},
        {"[x] tail\n", {"[x]:1", R"([print data="tail"]:1)"}},
        {"Hello\n", {"[Hello]:1"}},
        {"Hello;comment\n", {"[Hello]:1"}},
        {"/* a\nb */[x]", {"[x]:2"}},
        {"[x]/* unclosed [y]", {"[x]:1", R"([print data=""]:1)"}},
    });
}

TEST(CSolvaneParserTest, LineTagsTakeTheirAttributeNamesFromTagIni)
{
    // Arguments split on commas and take the INI's names in order; after the first comma the text
    // is kept as is, spaces and ';' included. "\," keeps a comma and a trailing \r is dropped.
    // Trailing spaces give an empty storage; a bare name gives no attributes.
    ExpectCases(
        {
            {"bg a.png,500\n", {R"([bg storage="a.png" time="500"]:1)"}},
            {"bg a.png, 500;x\n", {R"([bg storage="a.png" time=" 500;x"]:1)"}},
            {"bg a\\,b.png\r\n", {R"([bg storage="a,b.png"]:1)"}},
            {"\n\nbg a.png", {R"([bg storage="a.png"]:3)"}},
            {"bg  \n", {R"([bg storage=""]:1)"}},
            {"bg\n", {"[bg]:1"}},
        },
        kTagIni);
}

TEST(CSolvaneParserTest, LineTagErrorsCarryTheirLine)
{
    const std::string missingIni =
        "(3): スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
    const std::string missingKey =
        "(2): スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
        "不足しているため、無視されます。";
    Parsed parsed = ParseScript("[a]\n\nHello world\n[b]\n");
    EXPECT_EQ(parsed.blocks, (Blocks{"[a]:1", "[b]:4"}));
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{missingIni}));

    // "bg a,b,c" has more arguments than the INI names, and fg has no section; both lines are
    // dropped with the same message, differing only in the line prefix.
    parsed = ParseScript("bg a\nbg a,b,c\nfg x\n", kTagIni);
    EXPECT_EQ(parsed.blocks, (Blocks{R"([bg storage="a"]:1)"}));
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{missingKey, "(3)" + missingKey.substr(3)}));

    // Messages are given in the script's encoding.
    parsed = ParseScript("Hello world\n", nullptr, Encoding::ShiftJis);
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{"(1): " + Utf8ToShiftJis(missingIni.substr(5))}));
}

TEST(CSolvaneParserTest, LabelsMapToTheNextBlock)
{
    // A label names the index of the block after it: trailing spaces are trimmed and '|' is kept.
    // A repeated label takes its later position, and a label after the last block maps to the
    // block count, 2.
    const Parsed parsed = ParseScript("*start  \n[a]\n*mid|x\n[b]\n*start\n*end");
    EXPECT_EQ(parsed.blocks, (Blocks{"[a]:2", "[b]:4"}));
    EXPECT_EQ(parsed.labels, (LabelTable{{"start", 2}, {"mid|x", 1}, {"end", 2}}));
}

TEST(CSolvaneParserTest, MultibyteTrailBytesAreNeverDelimiters)
{
    // Shift_JIS: 0x83 0x5C ends in '\' and 0x83 0x5B in '['; both stay whole inside text.
    const std::string sjis = "\x83\x5C\x83\x5Bz\n";
    ExpectCases({{sjis.c_str(), {"[print data=\"\x83\x5C\x83\x5Bz\"]:1"}},
                 {"[x v=\x83\x5C]", {"[x v=\"\x83\x5C\"]:1"}},
                 {"\\\x83\x40;c\n", {"[print data=\"\x83\x40\"]:1"}},
                 // The line-end table is keyed by the whole last character: "\x81\x42" is the full stop.
                 {"[&scpsupport mode=add char=\x81\x42 command=@]\n\x82\xA0\x81\x42\n\x82\xA0\x42\n",
                  {"[print data=\"\x82\xA0\x81\x42\"]:2", "[@]:2", "[print data=\"\x82\xA0\x42\"]:3"}}},
                nullptr, Encoding::ShiftJis);
    // Read as UTF-8 the same bytes differ: 0x83 stands alone and the '\' escapes the next byte,
    // so the second 0x83 is followed by a '[' that never closes.
    const Parsed utf8 = ParseScript(sjis);
    EXPECT_EQ(utf8.blocks, (Blocks{"[print data=\"\x83\x83\"]:1"}));
    EXPECT_EQ(utf8.errors, (std::vector<std::string>{"(1): [ に対応する ] が見つかりません。"}));
    // In UTF-8, whole characters split on '@' as single-byte text does.
    ExpectCases({{"あい@う\n", {R"([print data="あい"]:1)", "[@]:1", R"([print data="う"]:1)"}},
                 {"[x v=\"「あ」\"]", {R"([x v="「あ」"]:1)"}}});
}

TEST(CSolvaneParserTest, PreprocessorChangesTheRestOfTheFile)
{
    // With prefix=#, only lines starting with '#' are line tags, so Hello stays text. allow=0
    // turns plain lines into print text. &scpsupport add registers a block run at line ends: a
    // char entry wins for lines ending in that char, one without char covers other lines, even
    // blank ones. A bare &scpsupport and mode=init both drop them. &autoinsert adds its text
    // before a line, after it, or on blank and comment-only lines; no command removes it, and an
    // unknown target inserts nothing.
    ExpectCases(
        {
            {"[&linetag allow=1 prefix=#]\n#bg a.png\nHello\n*lab\n[x]",
             {R"([bg storage="a.png"]:2)", R"([print data="Hello"]:3)", "[x]:5"}},
            {"[&linetag allow=0]\nHello\n", {R"([print data="Hello"]:2)"}},
            {"[&linetag allow=0]\n[&linetag allow=1]\nHello\n", {"[Hello]:3"}},
            {"[&scpsupport mode=add char=。 command=@]\nあ。\nい\n",
             {R"([print data="あ。"]:2)", "[@]:2", R"([print data="い"]:3)"}},
            {"[&scpsupport mode=add char=。 command=@x]\n[&scpsupport mode=addsp char=。 command=r]\nあ。\n",
             {R"([print data="あ。"]:3)", "[@]:3", "[r]:3"}},
            {"[&scpsupport mode=add command=p][&scpsupport mode=add char=a command=q]\n\\xa\n\\xb\n",
             {R"([print data="xa"]:2)", "[q]:2", R"([print data="xb"]:3)", "[p]:3"}},
            {"[&scpsupport mode=add command=p]\n[&scpsupport]\n\\x\n", {R"([print data="x"]:3)"}},
            {"[&scpsupport mode=add command=p]\n   \n[x]\n", {"[p]:2", "[x]:3"}},
            {"[&scpsupport mode=add command=p]\n[&scpsupport mode=init]\n\\x\n", {R"([print data="x"]:3)"}},
            {"[&autoinsert target=linehead command=\"[lh]\"]\n\\text\n[x]\n",
             {"[lh]:2", R"([print data="text"]:2)", "[x]:3"}},
            {"[&autoinsert target=lineend command=\"[le]\"]\n\\a\n[x]\n\\b",
             {R"([print data="a"]:2)", "[le]:2", "[x]:3", R"([print data="b"]:4)"}},
            {"[&autoinsert target=blankline command=\"[bl]\"]\n\n\t\n;c\n  \n[&autoinsert target=blankline]\n\n",
             {"[bl]:2", "[bl]:3", "[bl]:4"}},
            {"[&autoinsert target=elsewhere command=\"[x]\"]\n\n", {}},
            // An insertion that replaces itself while it is parsed, and inserts no further text.
            {"[&autoinsert target=lineend command=\"[&autoinsert target=lineend][y]\\\\z\"]\n\\a\n\\b\n",
             {R"([print data="a"]:2)", "[y]:2", R"([print data="z"]:2)", R"([print data="b"]:3)"}},
        },
        kTagIni);

    // None of the three lines yields a block; each reports its own error with its line.
    Parsed parsed = ParseScript("[&scpsupport mode=bad]\n[&scpsupport char=x]\n[&nothing a=1]\n");
    EXPECT_TRUE(parsed.blocks.empty());
    EXPECT_EQ(parsed.errors,
              (std::vector<std::string>{"(1): &scpsupport modeパラメータが不正です。",
                                        "(2): &scpsupport modeパラメータが不正です。",
                                        "(3): 未知のプリプロセッサ &nothing が見つかりました。無視されます。"}));
}

TEST(CSolvaneParserTest, ControlFlowCompilesToJumps)
{
    ExpectCases({
        {"[if exp=a]\n[x]\n[elseif exp=b]\n[y]\n[else]\n[z]\n[/if]\n[w]\n",
         {R"([if ~index="3" exp="a"]:1)", "[x]:2", R"([~goto ~index="7"]:0)", R"([elseif ~index="6" exp="b"]:3)",
          "[y]:4", R"([~goto ~index="7"]:0)", "[z]:6", "[w]:8"}},
        {"[if exp=a]\n[x]\n[/if foo=1]", {R"([if ~index="2" exp="a"]:1)", "[x]:2"}},
        {"[loop exp=c]\n[x]\n[/loop]\n[y]\n",
         {R"([loop ~index="3" exp="c"]:1)", "[x]:2", R"([~goto ~index="0"]:0)", "[y]:4"}},
        {"[loop]\n[if]\n[loop]\n[/loop]\n[else]\n[/if]\n[/loop]",
         {R"([loop ~index="6"]:1)", R"([if ~index="5"]:2)", R"([loop ~index="4"]:3)", R"([~goto ~index="2"]:0)",
          R"([~goto ~index="5"]:0)", R"([~goto ~index="0"]:0)"}},
        {"if\nelse\n[/if]\n", {R"([if ~index="2"]:1)", R"([~goto ~index="2"]:0)"}},
    });
}

TEST(CSolvaneParserTest, UnpairedControlTagsAreReported)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"[x]\n[elseif]", "(2): elseif に対応する if が見つかりません。"},
        {"[else]", "(1): else に対応する if が見つかりません。"},
        {"[if]\n[else]\n[else]\n[/if]", "(3): else の次に else がきています。"},
        {"[if]\n[else]\n[elseif]\n[/if]", "(3): else の次に elseif がきています。"},
        {"[/if]", "(1): /if に対応する if が見つかりません。"},
        {"\n[/loop]", "(2): /loop に対応する loop が見つかりません。"},
    };
    // Each malformed structure yields exactly one error, and the stray tag itself leaves no block
    // behind.
    for (const auto& c : cases) {
        const Parsed parsed = ParseScript(c.script);
        EXPECT_EQ(parsed.errors, (std::vector<std::string>{c.error})) << c.script;
        for (const auto& block : parsed.blocks)
            EXPECT_TRUE(block.starts_with("[if") || block.starts_with("[x") || block.starts_with("[~goto"))
                << c.script << ": " << block;
    }
    // The second else is dropped, yet the if still closes: its ~index and the goto both point to
    // 2, the block count.
    EXPECT_EQ(ParseScript("[if]\n[else]\n[else]\n[/if]").blocks,
              (Blocks{R"([if ~index="2"]:1)", R"([~goto ~index="2"]:0)"}));
}

TEST(CSolvaneParserTest, UnclosedStructuresGoOnWithTheNextBlock)
{
    // Left open they would jump to block 0 and restart the file.
    Parsed parsed = ParseScript("[x]\n[if exp=1]\n[y]\n[loop]\n[z]\n");
    // An unclosed if or loop jumps to its own next index (2 and 4), so its body runs as if closed
    // at the end of the file.
    EXPECT_EQ(parsed.blocks,
              (Blocks{"[x]:1", R"([if ~index="2" exp="1"]:2)", "[y]:3", R"([loop ~index="4"]:4)", "[z]:5"}));
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{"(2): if に対応する /if が見つかりません。",
                                                       "(4): loop に対応する /loop が見つかりません。"}));

    // The else branch runs to the end of the file, but the if still jumps to the elseif at 3, the
    // elseif to the else body at 6, and only the missing /if is reported.
    parsed = ParseScript("[if]\n[a]\n[elseif]\n[b]\n[else]\n[c]");
    EXPECT_EQ(parsed.blocks, (Blocks{R"([if ~index="3"]:1)", "[a]:2", R"([~goto ~index="3"]:0)",
                                     R"([elseif ~index="6"]:3)", "[b]:4", R"([~goto ~index="6"]:0)", "[c]:6"}));
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{"(1): if に対応する /if が見つかりません。"}));
}

// A bracket or a quote left open swallows the rest of the file as before, but says where it opened.
TEST(CSolvaneParserTest, UnclosedTagsAndQuotesAreReportedWhereTheyOpen)
{
    struct Unclosed {
        std::string script;
        Blocks blocks;
        std::string error;
    };
    const std::vector<Unclosed> cases = {
        {"[a]\n[b x=1\n", {"[a]:1"}, "(2): [ に対応する ] が見つかりません。"},
        {"[a]\n\n[b x=\"1]\n[c]\n", {"[a]:1"}, "(3): \" に対応する \" が見つかりません。"},
        {"あ\n[b", {"[print data=\"あ\"]:1"}, "(2): [ に対応する ] が見つかりません。"},
        {std::string(100000, '['), {}, "(1): [ に対応する ] が見つかりません。"},
    };
    for (const Unclosed& c : cases) {
        const Parsed parsed = ParseScript(c.script);
        // Only the first 40 characters are printed, which keeps the long case readable.
        EXPECT_EQ(parsed.blocks, c.blocks) << c.script.substr(0, 40);
        EXPECT_EQ(parsed.errors, std::vector<std::string>{c.error}) << c.script.substr(0, 40);
    }
}

TEST(CSolvaneParserTest, LuaTextIsTakenRaw)
{
    // Between [lua] and [/lua] text is taken verbatim, brackets, ';', '@' and backslashes
    // included, and the block takes the line of [/lua]. An existing script attribute is replaced,
    // and the line-tag form gets its x argument from the INI.
    ExpectCases(
        {
            {"[lua]\nprint('[x]') -- ;@ \\\n[/lua]\n[y]\n", {"[lua script=\"\nprint('[x]') -- ;@ \\\n\"]:3", "[y]:4"}},
            {"[lua script=old]x=1[/lua]", {R"([lua script="x=1"]:1)"}},
            {"lua\nx=1\n[/lua]", {"[lua script=\"x=1\n\"]:3"}},
            {"lua a\nx=1\n[/lua]", {"[lua script=\"x=1\n\" x=\"a\"]:3"}},
        },
        kTagIni, Encoding::ShiftJis);
    // Without its "[/lua]" the block is kept without a script, and the opening line reported.
    Parsed parsed = ParseScript("[lua script=old]abc\n[x]", kTagIni, Encoding::ShiftJis);
    EXPECT_EQ(parsed.blocks, (Blocks{"[lua]:2"}));
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{Utf8ToShiftJis("(1): lua に対応する /lua が見つかりません。")}));
    // In Shift_JIS 0x83 '[' is one character, so no "[/lua]" begins inside it.
    EXPECT_EQ(ParseScript("[lua]\x83[/lua]", nullptr, Encoding::ShiftJis).blocks, (Blocks{"[lua]:1"}));
}

}  // namespace
}  // namespace solvane
