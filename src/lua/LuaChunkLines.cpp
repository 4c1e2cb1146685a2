/*
 * Reads a bytecode dump that this machine's Lua 5.1 lua_dump writes and records, for each function
 * prototype, its line range and the instruction where each of its lines begins. DumpReader moves
 * one cursor through the header and then through the prototypes, recursing into nested ones and
 * checking the bounds of every read; the first failure keeps its message and returns true up the
 * chain. Once a prototype is fully read, FindStarts maps its lines to instructions, and
 * StatementStart moves each one back to the start of its statement. ReadChunkLines then reverses
 * the list so the newest prototype comes first, and FindLineStart answers single lines by binary
 * search.
 */
#include "lua/LuaChunkLines.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace solvane {

namespace {

// Lua 5.1's opcodes that decide where a statement starts.
enum Opcode : std::uint32_t {
    OpMove = 0,
    OpGetUpval = 4,
    OpJmp = 22,
    OpEq = 23,
    OpLt = 24,
    OpLe = 25,
    OpTest = 26,
    OpTestSet = 27,
    OpTForLoop = 33,
    OpSetList = 34,
    OpClosure = 36,
};

// The constant types a 5.1 dump writes.
constexpr unsigned char kConstantNil = 0;
constexpr unsigned char kConstantBoolean = 1;
constexpr unsigned char kConstantNumber = 3;
constexpr unsigned char kConstantString = 4;

// The parser refuses deeper nesting long before this (it counts C levels up to 200).
constexpr int kMaxDepth = 200;

std::uint32_t OpcodeOf(std::uint32_t instruction)
{
    // The opcode is the low 6 bits of each instruction word.
    return instruction & 0x3Fu;
}

// The B and C fields sit above the 14 bits of opcode and A; Bx spans both.
std::uint32_t FieldC(std::uint32_t instruction)
{
    // C is the lower 9 of those bits; B lies above it.
    return (instruction >> 14) & 0x1FFu;
}

std::uint32_t FieldBx(std::uint32_t instruction)
{
    return instruction >> 14;
}

int AppendDump(lua_State*, const void* bytes, std::size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

bool HostIsLittleEndian()
{
    // The first byte in memory of the value 1 is 1 only on a little-endian host.
    const std::uint32_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

class DumpReader {
public:
    DumpReader(const char* data, std::size_t size, std::vector<FunctionLines>& functions)
        : m_at(reinterpret_cast<const unsigned char*>(data)), m_end(m_at + size), m_functions(functions)
    {
    }

    bool Read(std::string& error)
    {
        int nups = 0;
        // The main function's upvalue count is read but not needed.
        if (ReadHeader() || ReadFunction(0, nups)) {
            error = m_error;
            return true;
        }
        // Leftover bytes mean the input is more than one dump, so the read fails.
        if (m_at != m_end) {
            error = "bytes after the main function";
            return true;
        }
        return false;
    }

private:
    bool Fail(const char* what)
    {
        // Only the first failure is kept, because the outer calls that return after it would
        // otherwise overwrite the real cause.
        if (m_error.empty()) {
            m_error = what;
        }
        return true;
    }

    std::size_t Left() const { return static_cast<std::size_t>(m_end - m_at); }

    bool Skip(std::size_t bytes)
    {
        // Comparing against the bytes left, never by moving the pointer, keeps a huge length from
        // going past m_end.
        if (bytes > Left()) {
            return Fail("truncated");
        }
        m_at += bytes;
        return false;
    }

    bool Byte(unsigned char& value)
    {
        if (Left() < 1) {
            return Fail("truncated");
        }
        value = *m_at++;
        return false;
    }

    bool Int(int& value)
    {
        if (Left() < sizeof(int)) {
            return Fail("truncated");
        }
        std::memcpy(&value, m_at, sizeof(int));
        m_at += sizeof(int);
        return false;
    }

    // A count of elements that each take at least the given bytes.
    bool Count(int& value, std::size_t smallest)
    {
        if (Int(value)) {
            return true;
        }
        // Rejects counts that could not fit in the bytes left before anything is allocated. With
        // 100 bytes left and smallest 4, the most allowed is 25.
        if (value < 0 || static_cast<std::size_t>(value) > Left() / smallest) {
            return Fail("count out of range");
        }
        return false;
    }

    bool String()
    {
        if (Left() < sizeof(std::size_t)) {
            return Fail("truncated");
        }
        std::size_t length = 0;
        // The length is written as a native size_t, followed by that many bytes.
        std::memcpy(&length, m_at, sizeof(length));
        m_at += sizeof(length);
        return Skip(length);
    }

    bool ReadHeader()
    {
        const unsigned char expected[] = {
            0x1B,
            'L',
            'u',
            'a',
            0x51,
            0,
            static_cast<unsigned char>(HostIsLittleEndian() ? 1 : 0),
            sizeof(int),
            sizeof(std::size_t),
            4,
            sizeof(lua_Number),
            0,
        };
        // This header must match byte for byte the one this host's lua_dump would write, including
        // its sizes and byte order.
        if (Left() < sizeof(expected)) {
            return Fail("truncated header");
        }
        // The checks run from coarse to fine, so the error names the first kind of mismatch.
        if (std::memcmp(m_at, expected, 4) != 0) {
            return Fail("not a Lua dump");
        }
        if (m_at[4] != expected[4] || m_at[5] != expected[5]) {
            return Fail("not a Lua 5.1 dump");
        }
        if (std::memcmp(m_at, expected, sizeof(expected)) != 0) {
            return Fail("dump made for another machine");
        }
        m_at += sizeof(expected);
        return false;
    }

    bool ReadConstants()
    {
        int count = 0;
        // Every constant takes at least its type byte, so 1 is the smallest size.
        if (Count(count, 1)) {
            return true;
        }
        for (int i = 0; i < count; ++i) {
            unsigned char type = 0;
            if (Byte(type)) {
                return true;
            }
            switch (type) {
            case kConstantNil: break;
            case kConstantBoolean:
                if (Skip(1)) {
                    return true;
                }
                break;
            case kConstantNumber:
                if (Skip(sizeof(lua_Number))) {
                    return true;
                }
                break;
            case kConstantString:
                if (String()) {
                    return true;
                }
                break;
            default: return Fail("unknown constant type");
            }
        }
        return false;
    }

    // Reads one prototype and its nested ones; nups is its upvalue count.
    bool ReadFunction(int depth, int& nups)
    {
        if (depth > kMaxDepth) {
            return Fail("functions nested too deeply");
        }
        // The loader makes a prototype before its nested ones: keep its place in that order.
        const std::size_t slot = m_functions.size();
        m_functions.emplace_back();
        int firstLine = 0;
        int lastLine = 0;
        unsigned char upvalues = 0;
        // The skipped 3 bytes follow the upvalue count; only the line range and upvalue count are
        // kept.
        if (String() || Int(firstLine) || Int(lastLine) || Byte(upvalues) || Skip(3)) {
            return true;
        }
        // This hands the count back to the parent, which uses it to recognise the words that
        // follow its CLOSURE.
        nups = upvalues;
        int codeSize = 0;
        if (Count(codeSize, 4)) {
            return true;
        }
        std::vector<std::uint32_t> code(static_cast<std::size_t>(codeSize));
        if (codeSize > 0) {
            // Count already ensured that codeSize * 4 bytes remain.
            std::memcpy(code.data(), m_at, code.size() * 4);
            m_at += code.size() * 4;
        }
        if (ReadConstants()) {
            return true;
        }
        int nestedCount = 0;
        if (Count(nestedCount, 1)) {
            return true;
        }
        std::vector<int> nestedUpvalues(static_cast<std::size_t>(nestedCount));
        for (int& nested : nestedUpvalues) {
            // Each nested prototype is read in order and fills its entry of nestedUpvalues, which
            // is indexed the way a CLOSURE's Bx field is.
            if (ReadFunction(depth + 1, nested)) {
                return true;
            }
        }
        int lineCount = 0;
        if (Count(lineCount, sizeof(int))) {
            return true;
        }
        // Line information is either absent or gives one line per instruction.
        if (lineCount != 0 && lineCount != codeSize) {
            return Fail("line information does not match the code");
        }
        std::vector<int> lines(static_cast<std::size_t>(lineCount));
        if (lineCount > 0) {
            std::memcpy(lines.data(), m_at, lines.size() * sizeof(int));
            m_at += lines.size() * sizeof(int);
        }
        int localCount = 0;
        if (Count(localCount, sizeof(std::size_t) + 2 * sizeof(int))) {
            return true;
        }
        for (int i = 0; i < localCount; ++i) {
            if (String() || Skip(2 * sizeof(int))) {
                return true;
            }
        }
        int upvalueNames = 0;
        if (Count(upvalueNames, sizeof(std::size_t))) {
            return true;
        }
        for (int i = 0; i < upvalueNames; ++i) {
            if (String()) {
                return true;
            }
        }
        // The reference is taken only now, because nested reads call emplace_back and can
        // reallocate m_functions.
        FunctionLines& function = m_functions[slot];
        function.firstLine = firstLine;
        function.lastLine = lastLine;
        FindStarts(code, lines, nestedUpvalues, function.starts);
        return false;
    }

    // The first instruction of each line that a scan from the start meets before any later line.
    static void FindStarts(const std::vector<std::uint32_t>& code, const std::vector<int>& lines,
                           const std::vector<int>& nestedUpvalues, std::vector<LineStart>& starts)
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == 0 || lines[i] > starts.back().line) {
                const int index = StatementStart(code, nestedUpvalues, static_cast<int>(i));
                // indexLine can differ from lines[i] when StatementStart moved back onto an
                // instruction of an earlier line.
                starts.push_back({lines[i], index, lines[static_cast<std::size_t>(index)]});
            }
        }
    }

    // Moves an instruction index back to where its statement starts.
    static int StatementStart(const std::vector<std::uint32_t>& code, const std::vector<int>& nestedUpvalues, int index)
    {
        // Instruction 0 has no predecessor to look back at.
        if (index == 0) {
            return index;
        }
        const std::uint32_t word = code[static_cast<std::size_t>(index)];
        const std::uint32_t op = OpcodeOf(word);
        const std::uint32_t previous = OpcodeOf(code[static_cast<std::size_t>(index) - 1]);
        if (op == OpJmp) {
            // The test that the jump belongs to.
            const bool test = previous == OpEq || previous == OpLt || previous == OpLe || previous == OpTest ||
                              previous == OpTestSet || previous == OpTForLoop;
            return test ? index - 1 : index;
        }
        // When C is 0, the next code word is a raw count rather than an instruction, so a line
        // that starts there belongs to the SETLIST.
        if (previous == OpSetList && FieldC(word) == 0) {
            // The list count that follows a SETLIST whose C is 0.
            return index - 1;
        }
        if (op != OpMove && op != OpGetUpval) {
            return index;
        }
        // Words naming the upvalues of a CLOSURE just before.
        for (int at = index - 1; at >= 0; --at) {
            const std::uint32_t scanned = code[static_cast<std::size_t>(at)];
            const std::uint32_t scannedOp = OpcodeOf(scanned);
            // Only MOVE and GETUPVAL words can name a closure's upvalues, so the scan steps back
            // over a run of them.
            if (scannedOp == OpMove || scannedOp == OpGetUpval) {
                continue;
            }
            if (scannedOp == OpClosure) {
                const std::uint32_t nested = FieldBx(scanned);
                // The word belongs to the CLOSURE only if it lies within that prototype's upvalue
                // count. For example, with a CLOSURE at 10 of a prototype with 2 upvalues, index
                // 12 gives 12 - 10 = 2, which is within 2, so the result is 10.
                if (nested < nestedUpvalues.size() && index - at <= nestedUpvalues[nested]) {
                    return at;
                }
            }
            break;
        }
        return index;
    }

    const unsigned char* m_at;
    const unsigned char* m_end;
    std::vector<FunctionLines>& m_functions;
    std::string m_error;
};

}  // namespace

bool ReadChunkLines(const char* data, std::size_t size, std::vector<FunctionLines>& functions, std::string& error)
{
    // The outputs are cleared first so that no earlier contents remain on either path.
    functions.clear();
    error.clear();
    DumpReader reader(data, size, functions);
    if (reader.Read(error)) {
        // On failure the caller gets an empty list, not a partial one.
        functions.clear();
        return true;
    }
    // Newest first.
    std::reverse(functions.begin(), functions.end());
    return false;
}

bool DumpFunction(lua_State* L, std::string& dump)
{
    // lua_dump returns nonzero only when the writer fails, and AppendDump never does.
    return lua_dump(L, AppendDump, &dump) != 0;
}

const LineStart* FindLineStart(const FunctionLines& function, int line)
{
    // The binary search relies on starts being strictly ascending by line, which FindStarts
    // guarantees.
    const auto found = std::lower_bound(function.starts.begin(), function.starts.end(), line,
                                        [](const LineStart& start, int wanted) { return start.line < wanted; });
    // Only an exact line match counts; a line with no start gives null.
    return found != function.starts.end() && found->line == line ? &*found : nullptr;
}

}  // namespace solvane
