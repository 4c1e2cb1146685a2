/*
 * Tests the text functions of the var tag: length, find, substring, splitting and joining arrays,
 * encoding conversion, character references, URL and Base64 coding, HMAC-SHA1, and the size limit
 * on values. Most cases run through ExpectCalls, which puts a marker text into "r" before each
 * call. A call that is refused then shows up as the marker left in place, which is not the same as
 * a call that writes an empty string. Where a refusal must also be reported, the test boots a
 * fresh game per case, so the log holds that case's message alone.
 */
#include "VarTagTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using test::VarGame;
using Attributes = std::map<std::string, std::string>;

// One call of a function: its attributes (without "name") and the text it leaves in "r",
// or nullptr when it must leave "r" as it was.
struct Call {
    Attributes attributes;
    // When this is nullptr, "r" must still hold the marker after the call.
    const char* result;
};

// Runs every call on a fresh "r" holding "(before)" and checks the result.
void ExpectCalls(VarGame& game, const std::vector<Call>& calls)
{
    for (const Call& call : calls) {
        // Resetting before every call keeps one call's result from passing for the next one's.
        game.Variables().SetString("r", "(before)");
        Attributes attributes = call.attributes;
        attributes["name"] = "r";
        game.Var(attributes);
        // The label lists the case's own attributes, leaving out "name", so a failure shows which
        // call it was.
        std::string label;
        for (const auto& [key, value] : call.attributes) {
            label += " " + key + "=" + value;
        }
        EXPECT_EQ(game.Get("r"), call.result != nullptr ? call.result : "(before)") << label;
    }
}

TEST(CSolvaneVarTextTest, LengthFindAndSubstringInUtf8)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    // By default length counts bytes: the two kana take 3 bytes each in UTF-8, which gives 6. Mode
    // 1 counts characters, and an unknown mode such as 2 writes nothing. find gives the byte
    // offset of the first match, -1 when there is none, and 0 for an empty needle. substr may
    // start at the very end (position 6 of 6 bytes) with length 0.
    ExpectCalls(
        game,
        {
            {{{"system", "length"}, {"source", "あい"}}, "6"},
            {{{"system", "length"}, {"source", "あい"}, {"mode", "0"}}, "6"},
            {{{"system", "length"}, {"source", "あいx"}, {"mode", "1"}}, "3"},
            {{{"system", "length"}, {"source", "あい"}, {"mode", "2"}}, nullptr},
            {{{"system", "length"}}, "0"},
            {{{"system", "find"}, {"source", "abcabc"}, {"string", "ca"}}, "2"},
            {{{"system", "find"}, {"source", "abcabc"}, {"string", "zz"}}, "-1"},
            {{{"system", "find"}, {"source", "abc"}, {"string", ""}}, "0"},
            {{{"system", "substr"}, {"source", "abcdef"}, {"position", "1"}, {"length", "3"}}, "bcd"},
            {{{"system", "substr"}, {"source", "abcdef"}, {"position", "6"}, {"length", "0"}}, ""},
            {{{"system", "substr"}, {"source", "あいう"}, {"position", "1"}, {"length", "1"}, {"mode", "1"}}, "い"},
            // The range test counts bytes; the cut counts characters and stops at the end.
            {{{"system", "substr"}, {"source", "あいう"}, {"position", "2"}, {"length", "5"}, {"mode", "1"}}, "う"},
            {{{"system", "substr"}, {"source", "abc"}, {"position", "0"}, {"length", "1"}, {"mode", "9"}}, nullptr},
        });
    // Even the calls refused for an unknown mode leave no log line.
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{});
}

TEST(CSolvaneVarTextTest, SubstringRefusesNegativeAndTooLongRangesWithoutOverflow)
{
    const char* kNegative = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
    const char* kTooLong = "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
    struct Case {
        const char* position;
        const char* length;
        const char* message;
    };
    // Each pair is checked against the 4-byte source "abcd", and each must be refused with the
    // message for its case.
    const std::vector<Case> cases = {
        {"-1", "1", kNegative},
        {"0", "-1", kNegative},
        {"2", "3", kTooLong},  // 5 bytes from a 4-byte source
        // Sums that wrap round in 32 bits must still be refused.
        {"2147483647", "1", kTooLong},
        {"2147483647", "2147483647", kTooLong},
        {"1", "2147483647", kTooLong},
        // Beyond the int32 range the numbers saturate.
        {"99999999999", "0", kTooLong},
    };
    // A fresh game per case keeps every message alone in its own log.
    for (const Case& c : cases) {
        VarGame game;
        ASSERT_TRUE(game.BootIdle());
        game.Variables().SetString("r", "(before)");
        game.Var(
            {{"name", "r"}, {"system", "substr"}, {"source", "abcd"}, {"position", c.position}, {"length", c.length}});
        // The refused call must leave "r" unchanged.
        EXPECT_EQ(game.Get("r"), "(before)") << c.position << " " << c.length;
        EXPECT_THAT(game.Log(), ::testing::HasSubstr(c.message)) << c.position << " " << c.length;
    }
}

TEST(CSolvaneVarTextTest, ShiftJisEngineCountsAndSplitsByItsCharacters)
{
    // 表 is 0x95 0x5C in Shift_JIS: its trail byte is a backslash, the default escape.
    const std::string a = "\x82\xA0", i = "\x82\xA2", hyou = "\x95\x5C";
    VarGame game(Encoding::ShiftJis);
    ASSERT_TRUE(game.BootIdle());
    // Mode 0 counts the 4 bytes of two double-byte characters and mode 1 counts 2 characters; a
    // substring in mode 1 cuts whole characters.
    ExpectCalls(game, {
                          {{{"system", "length"}, {"source", a + i}}, "4"},
                          {{{"system", "length"}, {"source", a + i}, {"mode", "1"}}, "2"},
                          {{{"system", "substr"}, {"source", a + i}, {"position", "1"}, {"length", "1"}, {"mode", "1"}},
                           "\x82\xA2"},
                      });
    // The 0x5C trail byte inside 表 must not be taken as an escape of the comma, so the text still
    // splits into two pieces.
    game.Var({{"name", "parts"}, {"system", "explode"}, {"source", hyou + ",x"}});
    EXPECT_EQ(game.Get("parts.size"), "2");
    EXPECT_EQ(game.Get("parts.0"), hyou);
    EXPECT_EQ(game.Get("parts.1"), "x");
}

TEST(CSolvaneVarTextTest, ExplodeAndImplodeWorkOnArrays)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    struct Split {
        Attributes attributes;
        std::vector<std::string> pieces;
    };
    // A trailing delimiter gives a trailing empty piece, and an empty source gives one empty
    // piece. A backslash escapes the delimiter and is dropped. "::" splits only on the pair,
    // leaving "y:z" whole. With escape "#" the backslash is an ordinary character, and an empty
    // delimiter does not split at all.
    const std::vector<Split> splits = {
        {{{"source", "a,b,,c,"}}, {"a", "b", "", "c", ""}},
        {{{"source", ""}}, {""}},
        {{{"source", "a\\,b,c"}}, {"a,b", "c"}},
        {{{"source", "x::y:z"}, {"delimiter", "::"}}, {"x", "y:z"}},
        {{{"source", "a#,b,c\\d"}, {"escape", "#"}}, {"a,b", "c\\d"}},
        {{{"source", "a,b"}, {"delimiter", ""}}, {"a,b"}},
    };
    for (const Split& split : splits) {
        Attributes attributes = split.attributes;
        attributes["name"] = "parts";
        attributes["system"] = "explode";
        game.Var(attributes);
        // ASSERT on the size keeps the element loop from reading pieces that were never written.
        ASSERT_EQ(game.Get("parts.size"), std::to_string(split.pieces.size())) << split.attributes.at("source");
        for (std::size_t k = 0; k < split.pieces.size(); ++k) {
            EXPECT_EQ(game.Get("parts." + std::to_string(k)), split.pieces[k]) << split.attributes.at("source") << k;
        }
    }

    CSolvaneVariables& variables = game.Variables();
    // The array mixes integer and string elements; implode reads list.0 to list.size-1 as text and
    // joins them with "," unless a delimiter is given.
    variables.SetInt("list.size", 3);
    variables.SetString("list.0", "a");
    variables.SetInt("list.1", 2);
    variables.SetString("list.2", "c");
    variables.SetInt("empty.size", 0);
    // With a negative size implode joins nothing, so "negative.0" is never read and the result is
    // empty.
    variables.SetInt("negative.size", -2);
    variables.SetString("negative.0", "never");
    // An array that does not exist also gives "", while a call with no source at all, for implode
    // or explode, leaves "r" untouched.
    ExpectCalls(game, {
                          {{{"system", "implode"}, {"source", "list"}}, "a,2,c"},
                          {{{"system", "implode"}, {"source", "list"}, {"delimiter", " - "}}, "a - 2 - c"},
                          {{{"system", "implode"}, {"source", "list"}, {"delimiter", ""}}, "a2c"},
                          {{{"system", "implode"}, {"source", "empty"}}, ""},
                          {{{"system", "implode"}, {"source", "negative"}}, ""},
                          {{{"system", "implode"}, {"source", "nothing"}}, ""},
                          {{{"system", "implode"}}, nullptr},
                          {{{"system", "explode"}}, nullptr},
                      });

    // An array survives the round trip through a script.
    VarGame script;
    // The script splits on "|", raises p.size from 3 to 4 and then sets p.3, so implode finds four
    // elements.
    ASSERT_TRUE(script.Run("[var name=p system=explode source=one|two|three delimiter=|]\n"
                           "[var name=p.size data=$p.size+1]\n[var name=p.3 data=four]\n"
                           "[var name=joined system=implode source=p delimiter=/]\n[exit]\n"));
    EXPECT_EQ(script.Get("joined"), "one/two/three/four");
}

TEST(CSolvaneVarTextTest, CharacterCodesConvert)
{
    const std::string utf8 = "あいうえお";
    const std::string sjis = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8";
    const std::string euc = "\xA4\xA2\xA4\xA4\xA4\xA6\xA4\xA8\xA4\xAA";
    const std::string jis = "\x1B$B$\"$$$&$($*\x1B(B";
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    // Each call must return exactly the byte literal given for the target encoding; any code named
    // by to_utf8 or to_sjis is fixed and needs no "to".
    ExpectCalls(
        game, {
                  {{{"system", "convert_encoding"}, {"source", utf8}, {"from", "utf8"}, {"to", "sjis"}}, sjis.c_str()},
                  {{{"system", "convert_encoding"}, {"source", utf8}, {"from", "utf8"}, {"to", "euc"}}, euc.c_str()},
                  {{{"system", "convert_encoding"}, {"source", utf8}, {"from", "utf8"}, {"to", "jis"}}, jis.c_str()},
                  // Without a known "from" the code is detected.
                  {{{"system", "convert_encoding"}, {"source", sjis}, {"to", "utf8"}}, utf8.c_str()},
                  {{{"system", "convert_encoding"}, {"source", euc}, {"from", "auto"}, {"to", "utf8"}}, utf8.c_str()},
                  {{{"system", "convert_encoding"}, {"source", jis}, {"to", "utf8"}}, utf8.c_str()},
                  {{{"system", "to_utf8"}, {"source", sjis + "A"}}, (utf8 + "A").c_str()},
                  {{{"system", "to_sjis"}, {"source", utf8 + "A"}}, (sjis + "A").c_str()},
              });
    // None of the successful conversions writes to the log.
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{});

    struct Refused {
        Attributes attributes;
        const char* message;
    };
    // Each refusal needs its own message: no "to", no "source", or a "to" that is not one of the
    // known codes.
    const std::vector<Refused> refused = {
        {{{"source", "x"}}, "変換先文字コード(to)の指定がありません。"},
        {{{"to", "utf8"}}, "変換元(source)の指定がありません。"},
        {{{"source", "x"}, {"to", "utf16"}}, "変換先文字コード(to)の指定が不正です。"},
    };
    for (const Refused& r : refused) {
        VarGame fresh;
        ASSERT_TRUE(fresh.BootIdle());
        Attributes attributes = r.attributes;
        attributes["name"] = "r";
        attributes["system"] = "convert_encoding";
        fresh.Var(attributes);
        // "r" was never set in the fresh game, so it must still not exist after a refused call.
        EXPECT_FALSE(fresh.Exists("r")) << r.message;
        EXPECT_THAT(fresh.Log(), ::testing::HasSubstr(r.message));
    }
}

TEST(CSolvaneVarTextTest, CharacterReferencesUrlsAndBase64)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    const auto ref = [](const char* source) {
        return Attributes{{"system", "character_reference_to_utf8"}, {"source", source}};
    };
    // References may be decimal or hex with "x" or "X", and the value is taken modulo 65536. No
    // ";" is needed: the single character after the digits is dropped, whatever it is. Named
    // entities and a bare "&" stay as they are.
    ExpectCalls(game, {
                          {ref("a&#12354;b"), "a\xE3\x81\x82"
                                              "b"},
                          {ref("&#x41;&#X4a;"), "AJ"},
                          {ref("&#65601;"), "A"},  // 65601 mod 65536 = 65
                          {ref("&#99999999999999999999;"), "\xEF\xBF\xBF"},  // the number modulo 65536 is 0xFFFF
                          {ref("x&#66"), "xB"},  // digits at the end end the walk
                          {ref("&#65b!"), "A!"},  // the one character after the digits is dropped
                          {ref("&#;z"), "z"},  // no digits: code unit 0 adds nothing
                          {ref("&amp; & #38; &"), "&amp; & #38; &"},
                          {ref("&#"), ""},
                          {{{"system", "url_encode"}, {"source", "a b/あ~-._"}}, "a%20b%2F%E3%81%82~-._"},
                          {{{"system", "url_decode"}, {"source", "a+b%41%e3%81%82%4"}}, "a bAあ%4"},
                          {{{"system", "base64_encode"}, {"source", "abc"}}, "YWJj"},
                          {{{"system", "base64_encode"}, {"source", "ab"}}, "YWI="},
                          {{{"system", "base64_encode"}, {"source", "a"}}, "YQ=="},
                          {{{"system", "base64_encode"}, {"source", ""}}, ""},
                      });
}

TEST(CSolvaneVarTextTest, HmacSha1OfKeysFromTwentyBytesOn)
{
    // Test cases 3 and 6 of RFC 2202, Base64-encoded; a key below 20 bytes gives the empty text.
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    // The key and message are passed as given, raw bytes included, and the result is written as
    // Base64 text.
    const auto hmac = [](const std::string& key, const std::string& message) {
        return Attributes{{"system", "hmac_sha1_base64"}, {"key", key}, {"message", message}};
    };
    const std::string key20(20, '\xAA');
    const std::string key80(80, '\xAA');
    const std::string data50(50, '\xDD');
    const std::string text6 = "Test Using Larger Than Block-Size Key - Hash Key First";
    ExpectCalls(game, {
                          {hmac(key20, data50), "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
                          {hmac(key80, text6), "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
                          {hmac(std::string(19, '\xAA'), data50), ""},
                          {hmac("Jefe", "what do ya want for nothing?"), ""},
                      });
}

// Doubling a text in a loop used to grow it until the allocation failed and the program aborted.
// A value stops at the limit: the tag that would pass it fails with a script error naming its
// line, what it would set keeps its value, and the script goes on.
TEST(CSolvaneVarTextTest, AValueThatWouldGrowPastTheLimitFailsItsTagAndTheGameGoesOn)
{
    // With kLimit = L, "s" doubles from L/2 to exactly L and is kept. "t" would become L+2 and is
    // refused. $$u evaluates the expression held in "u", which is t+t, so it is refused too. The
    // implode would join two (L/2+1)-byte pieces and a comma. Base64 of L/4*3+3 bytes takes
    // 4*(L/4+1) = L+4 bytes when L is a multiple of 4.
    constexpr std::size_t kLimit = CSolvaneVariables::kMaxValueBytes;
    const std::string half(kLimit / 2, 'x');
    const std::string over(kLimit / 2 + 1, 'x');
    VarGame game;
    ASSERT_TRUE(game.Run("[var name=s data=$s+s]\n"
                         "[var name=t data=$t+t]\n"
                         "[var name=u data=$$u]\n"
                         "[var name=j system=implode source=a]\n"
                         "[var name=b system=base64_encode source=$q]\n"
                         "[var name=after data=ran]\n[exit]\n",
                         {{"s", half},
                          {"t", over},
                          {"u", "t+t"},
                          {"a.size", "2"},
                          {"a.0", over},
                          {"a.1", over},
                          {"j", "kept"},
                          {"q", std::string(kLimit / 4 * 3 + 3, 'q')},
                          {"b", "kept"}}));
    // Exactly the limit is allowed.
    EXPECT_EQ(game.Variables().GetString("s").size(), kLimit);
    // The refused doubling leaves "t" at its starting size.
    EXPECT_EQ(game.Variables().GetString("t").size(), over.size());
    EXPECT_EQ(game.Get("u"), "t+t");
    EXPECT_EQ(game.Get("j"), "kept");
    EXPECT_EQ(game.Get("b"), "kept");
    EXPECT_EQ(game.Get("after"), "ran");
    const std::vector<std::string> lines = game.LogLines();
    // Exactly four errors, one for each refused tag; the first tag and the last one run cleanly.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("first.iet(" + std::to_string(i + 2) + "): ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("値が長すぎます。(上限 64 MiB)"), std::string::npos) << lines[i];
    }
}

}  // namespace
}  // namespace solvane
