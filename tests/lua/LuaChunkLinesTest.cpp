/*
 * Tests ReadChunkLines and FindLineStart against Lua 5.1 dumps, made either by DumpFunction from a
 * real loaded chunk or by hand from Proto values. Hand-made dumps are kHeader followed by
 * PutFunction, which writes a Proto and its nested ones recursively in lua_dump's field order.
 * Each read yields FunctionLines, newest function first, with line ranges and line starts. The
 * checks cover function order, where each line's first instruction lands, and refusal of malformed
 * input: bad header bytes, bad counts, truncation, too-deep nesting.
 */
#include "lua/LuaChunkLines.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace solvane {
namespace {

// Lua 5.1's opcodes, as lopcodes.h numbers them.
enum : std::uint32_t {
    Move = 0,
    LoadK = 1,
    GetUpval = 4,
    NewTable = 10,
    Jmp = 22,
    Eq = 23,
    Lt = 24,
    Le = 25,
    TestOp = 26,
    TestSet = 27,
    Call = 28,
    Return = 30,
    TForLoop = 33,
    SetList = 34,
    Closure = 36,
};

// Packs an iABC word: opcode in bits 0-5, A in 6-13, C in 14-22, B in 23-31; for example
// Abc(SetList, 0, 1, 0) is 34 | 1 << 23, a SETLIST with B 1 and C 0.
std::uint32_t Abc(std::uint32_t op, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0)
{
    return op | (a << 6) | (c << 14) | (b << 23);
}

// Bx fills bits 14-31; the CLOSURE cases use it as the index of the nested function.
std::uint32_t ABx(std::uint32_t op, std::uint32_t a, std::uint32_t bx)
{
    return op | (a << 6) | (bx << 14);
}

// A prototype to write as lua_dump of x86-64 Lua 5.1 does.
struct Proto {
    int firstLine = 0;
    int lastLine = 0;
    // Written once as the function's upvalue count byte and again as the number of upvalue names
    // at the end of its debug data.
    unsigned char upvalues = 0;
    std::vector<std::uint32_t> code;
    // Empty for a function without line information.
    std::vector<int> lines;
    // Written after the constants and before this function's line information, so nested functions
    // come out of the dump before their parent.
    std::vector<Proto> nested;
    // The constant list as written, count first; one of each kind by default.
    std::string constants;
};

// Signature, version 0x51, format 0, little-endian, int 4, size_t 8, instruction 4, number 8
// bytes, floating numbers; the refusal cases flip bytes 1 and 4 to 11 one at a time.
const std::string kHeader("\x1bLua\x51\0\1\4\x08\4\x08\0", 12);

// Writes in host byte order, which matches the header's little-endian flag only on little-endian
// hosts.
void PutInt(std::string& out, int value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The size counts the trailing NUL, so "name" goes out as size 5 then five bytes; an empty text is
// written as size 0 with no bytes after it.
void PutString(std::string& out, const std::string& text)
{
    const std::size_t size = text.empty() ? 0 : text.size() + 1;
    out.append(reinterpret_cast<const char*>(&size), sizeof(size));
    if (size > 0) {
        out.append(text.c_str(), size);
    }
}

// Count 4, then nil (type 0), true (type 1, value 1), the number 2.5 (type 3, eight bytes) and the
// string "name" (type 4).
std::string OneConstantOfEachKind()
{
    std::string out;
    PutInt(out, 4);
    out += '\0';
    out += '\1';
    out += '\1';
    out += '\3';
    const double number = 2.5;
    out.append(reinterpret_cast<const char*>(&number), sizeof(number));
    out += '\4';
    PutString(out, "name");
    return out;
}

// Field order: source, first and last line, upvalue count, zero parameters, vararg flag 2, stack
// size 2, code, constants, nested functions, line information, one local "x" live over
// instructions 0 to 1, and the upvalue names; only the top function carries a source.
void PutFunction(std::string& out, const Proto& proto, bool top)
{
    PutString(out, top ? "@t.lua" : "");
    PutInt(out, proto.firstLine);
    PutInt(out, proto.lastLine);
    out += static_cast<char>(proto.upvalues);
    out += '\0';
    out += '\2';
    out += '\2';
    PutInt(out, static_cast<int>(proto.code.size()));
    out.append(reinterpret_cast<const char*>(proto.code.data()), proto.code.size() * 4);
    out += proto.constants.empty() ? OneConstantOfEachKind() : proto.constants;
    PutInt(out, static_cast<int>(proto.nested.size()));
    for (const Proto& nested : proto.nested) {
        PutFunction(out, nested, false);
    }
    // The line count is written separately from the code count, which lets a test write more lines
    // than instructions.
    PutInt(out, static_cast<int>(proto.lines.size()));
    out.append(reinterpret_cast<const char*>(proto.lines.data()), proto.lines.size() * sizeof(int));
    PutInt(out, 1);
    PutString(out, "x");
    PutInt(out, 0);
    PutInt(out, 1);
    PutInt(out, proto.upvalues);
    for (int i = 0; i < proto.upvalues; ++i) {
        PutString(out, "u");
    }
}

std::string Dump(const Proto& main)
{
    std::string out = kHeader;
    PutFunction(out, main, true);
    return out;
}

// Returns false on success and true on refusal, with the reason left in error.
bool Read(const std::string& dump, std::vector<FunctionLines>& functions, std::string& error)
{
    return ReadChunkLines(dump.data(), dump.size(), functions, error);
}

// A chunk as lua_dump writes it: functions newest first, with their line ranges.
TEST(LuaChunkLinesTest, ADumpOfLoadedCodeListsItsFunctionsNewestFirst)
{
    lua_State* L = luaL_newstate();
    const char* const source = "local function a()\n"
                               "  local function b() return 1 end\n"
                               "end\n"
                               "local function c()\n"
                               "  return 2\n"
                               "end\n";
    ASSERT_EQ(luaL_loadstring(L, source), 0);
    std::string dump;
    // Returns false on success.
    ASSERT_FALSE(DumpFunction(L, dump));
    lua_close(L);
    std::vector<FunctionLines> functions;
    std::string error;
    ASSERT_FALSE(Read(dump, functions, error)) << error;
    ASSERT_EQ(functions.size(), 4u);
    // In newest-first order: c (4-6), b (2-2), a (1-3), then the main chunk at 0-0.
    const int ranges[4][2] = {{4, 6}, {2, 2}, {1, 3}, {0, 0}};
    for (std::size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(functions[i].firstLine, ranges[i][0]) << i;
        EXPECT_EQ(functions[i].lastLine, ranges[i][1]) << i;
    }
    // c: 1 [5] LOADK, 2 [5] RETURN, 3 [6] RETURN.
    const LineStart* start = FindLineStart(functions[0], 5);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->index, 0);
    start = FindLineStart(functions[0], 6);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->index, 2);
    EXPECT_EQ(FindLineStart(functions[0], 4), nullptr);
}

// The first instruction of a line moves back to the start of its statement.
TEST(LuaChunkLinesTest, ALineStartsWhereItsStatementStarts)
{
    const struct {
        const char* what;
        std::vector<std::uint32_t> code;
        std::vector<int> lines;
        unsigned char nestedUpvalues;
        int index;
        int indexLine;
    } cases[] = {
        {"a jump after EQ", {Abc(LoadK), Abc(Eq), Abc(Jmp)}, {1, 1, 2}, 0, 1, 1},
        {"a jump after LT", {Abc(LoadK), Abc(Lt), Abc(Jmp)}, {1, 1, 2}, 0, 1, 1},
        {"a jump after LE", {Abc(LoadK), Abc(Le), Abc(Jmp)}, {1, 1, 2}, 0, 1, 1},
        {"a jump after TEST", {Abc(LoadK), Abc(TestOp), Abc(Jmp)}, {1, 1, 2}, 0, 1, 1},
        {"a jump after TESTSET", {Abc(LoadK), Abc(TestSet), Abc(Jmp)}, {1, 1, 2}, 0, 1, 1},
        {"a jump after TFORLOOP", {Abc(LoadK), Abc(TForLoop), Abc(Jmp)}, {1, 1, 2}, 0, 1, 1},
        {"a jump after a call", {Abc(LoadK), Abc(Call), Abc(Jmp)}, {1, 1, 2}, 0, 2, 2},
        {"a count word after SETLIST", {Abc(NewTable), Abc(SetList, 0, 1, 0), 12345u << 23}, {1, 1, 2}, 0, 1, 1},
        {"an instruction with C after SETLIST",
         {Abc(NewTable), Abc(SetList, 0, 1, 0), Abc(LoadK, 0, 0, 1)},
         {1, 1, 2},
         0,
         2,
         2},
        {"upvalue words of a CLOSURE",
         {Abc(LoadK), ABx(Closure, 0, 0), Abc(Move), Abc(GetUpval)},
         {1, 1, 2, 2},
         2,
         1,
         1},
        {"a MOVE past the CLOSURE's upvalues",
         {ABx(Closure, 0, 0), Abc(Move), Abc(Move), Abc(Move)},
         {1, 1, 1, 2},
         2,
         3,
         2},
        {"a MOVE after a CLOSURE without upvalues", {Abc(LoadK), ABx(Closure, 0, 0), Abc(Move)}, {1, 1, 2}, 0, 2, 2},
        {"a CLOSURE of a function that is not there", {Abc(LoadK), ABx(Closure, 0, 7), Abc(Move)}, {1, 1, 2}, 2, 2, 2},
        {"a MOVE after other code", {Abc(LoadK), Abc(Move)}, {1, 2}, 0, 1, 2},
        {"the first instruction", {Abc(Jmp), Abc(Return)}, {2, 2}, 0, 0, 2},
    };
    // Every main gets one nested function so that CLOSURE with Bx 0 has a target; being newest,
    // that nested function is functions[0] and main is functions[1].
    for (const auto& item : cases) {
        Proto main;
        main.code = item.code;
        main.lines = item.lines;
        Proto nested;
        nested.firstLine = 1;
        nested.lastLine = 1;
        nested.upvalues = item.nestedUpvalues;
        nested.code = {Abc(Return)};
        nested.lines = {1};
        main.nested.push_back(nested);
        std::vector<FunctionLines> functions;
        std::string error;
        ASSERT_FALSE(Read(Dump(main), functions, error)) << item.what << ": " << error;
        ASSERT_EQ(functions.size(), 2u);
        const LineStart* start = FindLineStart(functions[1], 2);
        ASSERT_NE(start, nullptr) << item.what;
        EXPECT_EQ(start->index, item.index) << item.what;
        EXPECT_EQ(start->indexLine, item.indexLine) << item.what;
    }
}

// Lines behind a later line cannot be asked for; a function without line information has none.
TEST(LuaChunkLinesTest, OnlyLinesMetBeforeALaterLineStart)
{
    Proto main;
    main.code = {Abc(LoadK), Abc(LoadK), Abc(LoadK), Abc(LoadK), Abc(Return)};
    main.lines = {3, 5, 4, 5, 9};
    Proto stripped;
    stripped.firstLine = 2;
    stripped.lastLine = 3;
    stripped.code = {Abc(Return)};
    // stripped has no line information, so as functions[0] it has no starts.
    main.nested.push_back(stripped);
    std::vector<FunctionLines> functions;
    std::string error;
    ASSERT_FALSE(Read(Dump(main), functions, error)) << error;
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_TRUE(functions[0].starts.empty());
    std::vector<int> lines;
    for (const LineStart& start : functions[1].starts) {
        lines.push_back(start.line);
    }
    EXPECT_EQ(lines, (std::vector<int>{3, 5, 9}));
    EXPECT_EQ(FindLineStart(functions[1], 4), nullptr);
}

// Takes the dump by value, so each case changes its own copy.
std::string WithByte(std::string dump, std::size_t at, char value)
{
    dump[at] = value;
    return dump;
}

// Raw bytes after the header: a main function whose code count is the given one.
std::string WithCodeCount(int count)
{
    std::string out = kHeader;
    PutString(out, "");
    PutInt(out, 0);
    PutInt(out, 0);
    // Zero for the upvalue count, parameters, vararg flag and stack size.
    out.append(4, '\0');
    PutInt(out, count);
    // Only 64 bytes follow, far fewer than 0x7FFFFFFF four-byte instructions, so the count has to
    // be checked against the remaining size before any code is read.
    out.append(64, '\0');
    return out;
}

Proto Nest(int depth)
{
    Proto proto;
    proto.code = {Abc(Return)};
    proto.lines = {1};
    proto.lastLine = depth > 0 ? 1 : 0;
    if (depth < 400) {
        // at moves to the innermost function just pushed; each vector gains only one element, so
        // the pointer is never left dangling by a reallocation.
        Proto* at = &proto;
        for (int i = 0; i < depth; ++i) {
            Proto nested;
            nested.firstLine = 1;
            nested.lastLine = 1;
            nested.code = {Abc(Return)};
            nested.lines = {1};
            at->nested.push_back(nested);
            at = &at->nested.back();
        }
    }
    return proto;
}

// Anything but a dump of this machine's Lua 5.1 is refused with a reason, never read past.
TEST(LuaChunkLinesTest, UnexpectedBytesAreRefused)
{
    Proto main;
    main.code = {Abc(Return)};
    main.lines = {1};
    const std::string good = Dump(main);
    Proto mismatched = main;
    mismatched.lines = {1, 1};
    Proto oddConstant = main;
    // Count 1, then type byte 9, which is none of the four kinds the default constants use.
    oddConstant.constants = std::string("\1\0\0\0\x09", 5);
    const struct {
        const char* what;
        std::string dump;
        const char* error;
    } cases[] = {
        {"no signature", WithByte(good, 1, 'X'), "not a Lua dump"},
        {"version 5.2", WithByte(good, 4, 0x52), "not a Lua 5.1 dump"},
        {"another format", WithByte(good, 5, 1), "not a Lua 5.1 dump"},
        {"big-endian", WithByte(good, 6, 0), "another machine"},
        {"8-byte int", WithByte(good, 7, 8), "another machine"},
        {"4-byte size_t", WithByte(good, 8, 4), "another machine"},
        {"8-byte instructions", WithByte(good, 9, 8), "another machine"},
        {"4-byte numbers", WithByte(good, 10, 4), "another machine"},
        {"integer numbers", WithByte(good, 11, 1), "another machine"},
        {"a byte after the main function", good + '\0', "bytes after the main function"},
        {"a code count past the end", WithCodeCount(0x7FFFFFFF), "count out of range"},
        {"a negative code count", WithCodeCount(-1), "count out of range"},
        {"more lines than instructions", Dump(mismatched), "line information does not match the code"},
        {"an unknown constant type", Dump(oddConstant), "unknown constant type"},
        {"functions nested too deeply", Dump(Nest(202)), "functions nested too deeply"},
    };
    for (const auto& item : cases) {
        std::vector<FunctionLines> functions;
        std::string error;
        // A refusal must leave functions empty, even when earlier functions were already read.
        EXPECT_TRUE(Read(item.dump, functions, error)) << item.what;
        EXPECT_NE(error.find(item.error), std::string::npos) << item.what << ": " << error;
        EXPECT_TRUE(functions.empty()) << item.what;
    }
    // Every cut of a good dump is refused.
    for (std::size_t size = 0; size < good.size(); ++size) {
        std::vector<FunctionLines> functions;
        std::string error;
        EXPECT_TRUE(ReadChunkLines(good.data(), size, functions, error)) << size;
    }
    // Nesting as deep as the parser allows is read.
    std::vector<FunctionLines> functions;
    std::string error;
    // 150 levels plus the main function give 151 entries; Nest(202) above is refused.
    EXPECT_FALSE(Read(Dump(Nest(150)), functions, error)) << error;
    EXPECT_EQ(functions.size(), 151u);
}

}  // namespace
}  // namespace solvane
