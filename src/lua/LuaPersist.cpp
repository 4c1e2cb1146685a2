/*
 * Turns a Lua value graph into a tagged byte string and rebuilds it, exposed to scripts as
 * pluto.persist(permanents, value) and pluto.unpersist(permanents, data). Writer makes three
 * passes. Collect lists every reachable Lua function. FindCells finds which upvalues the closures
 * share and joins closures that share any into groups. Write emits the stream, turning repeated
 * tables and functions into numbered references. Reader numbers values in the same order as
 * Writer. It rebuilds each closure group by assembling and running a binary chunk whose nested
 * functions are the dumped closures. On write, the permanents table maps values to names; on read,
 * it maps names back to values.
 */
#include "lua/LuaPersist.h"

#include "lua/LuaChunkLines.h"
#include "lua/LuaHalts.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace solvane {

namespace {

// The stream: "SPL1", then one value. Every value starts with its tag byte.
constexpr char kMagic[4] = {'S', 'P', 'L', '1'};

// Every tag is a single byte. Reader fails on any byte outside this list, and kEnd is only looked
// for where a table's entries may close.
enum Tag : unsigned char {
    kNil = 0,
    kFalse = 1,
    kTrue = 2,
    kNumber = 3,  // 8 bytes, the double's bits
    kString = 4,  // u32 length, bytes
    kTable = 5,  // (key, value)* kEnd, metatable value
    kReference = 6,  // u32 id of a table or function written before
    kPermanent = 7,  // the name, a string, number or boolean
    kFunctions = 8,  // a group of closures that share upvalues, see WriteGroup
    kEnd = 9,
};

// Deeper nesting than Lua's own C call limit is refused rather than overflowing the stack.
constexpr int kMaxDepth = 200;
// One group becomes one function whose registers hold the shared cells and the closures.
constexpr std::size_t kMaxGroupSlots = 249;
// Size of the binary chunk header of this Lua build.
constexpr std::size_t kChunkHeader = 12;

// Nil is left out because a name is used as a key into the permanents table when reading.
bool IsNameType(int type)
{
    return type == LUA_TSTRING || type == LUA_TNUMBER || type == LUA_TBOOLEAN;
}

// The ">u" request pops the pushed copy, so the stack is left as it was found.
int UpvalueCount(lua_State* L, int index)
{
    lua_Debug info{};
    lua_pushvalue(L, index);
    lua_getinfo(L, ">u", &info);
    return info.nups;
}

// Relative indices become absolute because Writer and Reader push scratch tables that would shift
// them; with top 5, -1 becomes 5. Positive indices and pseudo-indices pass through unchanged.
int Absolute(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// Writes one value in three passes over shared scratch tables. The four tables pushed by the
// constructor stay on the stack until the caller restores it, as PersistValue does.
class Writer {
public:
    Writer(lua_State* L, int permanents) : L(L), m_permanents(Absolute(L, permanents))
    {
        lua_newtable(L);
        m_references = lua_gettop(L);
        lua_newtable(L);
        m_seen = lua_gettop(L);
        lua_newtable(L);
        m_functionList = lua_gettop(L);
        lua_newtable(L);
        m_functionIndex = lua_gettop(L);
    }

    bool Run(int value, std::string& out, std::string& error)
    {
        value = Absolute(L, value);
        m_out.assign(kMagic, sizeof(kMagic));
        // The order matters: FindCells needs the complete function list from Collect, and Write
        // needs the groups from FindCells. The || stops at the first failure, and out then holds a
        // partial stream that must not be used.
        const bool failed = Collect(value, 0) || FindCells() || Write(value, 0);
        out = std::move(m_out);
        error = std::move(m_error);
        return failed;
    }

private:
    // Keeps only the first message and returns true, so a failing step can end with return
    // Fail(...) and its callers unwind on true.
    bool Fail(const char* message)
    {
        if (m_error.empty()) {
            m_error = message;
        }
        return true;
    }

    void Byte(unsigned char value) { m_out.push_back(static_cast<char>(value)); }
    // Lengths and ids are written in the host's byte order, as are number bits, so the stream
    // reads back correctly only on a machine with the same byte order.
    void U32(std::uint32_t value) { m_out.append(reinterpret_cast<const char*>(&value), sizeof(value)); }

    // The permanent name of the value, pushed; false (nothing pushed) when it has none.
    bool PushPermanentName(int value)
    {
        // Only reference types are looked up. Strings, numbers, booleans and nil are always
        // written as themselves, even when the permanents table has them as keys.
        const int type = lua_type(L, value);
        if (type != LUA_TTABLE && type != LUA_TFUNCTION && type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA &&
            type != LUA_TTHREAD) {
            return false;
        }
        lua_pushvalue(L, value);
        lua_rawget(L, m_permanents);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        return true;
    }

    // First pass: every Lua function the value reaches, in the order of a depth-first walk.
    bool Collect(int value, int depth)
    {
        const int type = lua_type(L, value);
        if (type != LUA_TTABLE && type != LUA_TFUNCTION) {
            return false;
        }
        if (depth > kMaxDepth) {
            return Fail("pluto: value nested too deeply");
        }
        // A permanent is not walked, so nothing inside it (fields, upvalues, metatable) becomes
        // part of the stream.
        if (PushPermanentName(value)) {
            lua_pop(L, 1);
            return false;
        }
        lua_pushvalue(L, value);
        lua_rawget(L, m_seen);
        const bool seen = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (seen) {
            return false;
        }
        lua_pushvalue(L, value);
        lua_pushboolean(L, 1);
        lua_rawset(L, m_seen);
        // Each level pushes at most a key, a value, an upvalue or a metatable before recursing, so
        // a few slots per level are enough.
        lua_checkstack(L, 8);
        if (type == LUA_TTABLE) {
            lua_pushnil(L);
            while (lua_next(L, value) != 0) {
                // After lua_next the key sits just below the value at the top. On failure both are
                // popped; otherwise only the value is popped, so the key stays for the next step.
                if (Collect(lua_gettop(L) - 1, depth + 1) || Collect(lua_gettop(L), depth + 1)) {
                    lua_pop(L, 2);
                    return true;
                }
                lua_pop(L, 1);
            }
            if (lua_getmetatable(L, value) != 0) {
                const bool failed = Collect(lua_gettop(L), depth + 1);
                lua_pop(L, 1);
                return failed;
            }
            return false;
        }
        // C functions get no ordinal and no upvalue walk. Write later refuses them unless they are
        // permanents.
        if (lua_iscfunction(L, value)) {
            return false;
        }
        // The ordinal is the function's position in m_upvalueCells. It is kept both ways: list
        // slot ordinal + 1 maps to the function, and the index table maps the function to its
        // ordinal. The first Lua function found gets ordinal 0 in list slot 1.
        const int ordinal = static_cast<int>(m_upvalueCells.size());
        lua_pushvalue(L, value);
        lua_rawseti(L, m_functionList, ordinal + 1);
        lua_pushvalue(L, value);
        lua_pushinteger(L, ordinal);
        lua_rawset(L, m_functionIndex);
        const int count = UpvalueCount(L, value);
        // Each upvalue gets a -1 placeholder until FindCells assigns its cell.
        m_upvalueCells.emplace_back(static_cast<std::size_t>(count), -1);
        for (int i = 1; i <= count; ++i) {
            lua_getupvalue(L, value, i);
            const bool failed = Collect(lua_gettop(L), depth + 1);
            lua_pop(L, 1);
            if (failed) {
                return true;
            }
        }
        return false;
    }

    // Which upvalues are one cell: setting one to a fresh table shows in every closure that
    // shares it. Closures joined by a cell form a group, written and rebuilt together.
    bool FindCells()
    {
        // The sentinel is a fresh table, so no upvalue can already be raw-equal to it.
        lua_newtable(L);
        const int sentinel = lua_gettop(L);
        std::vector<std::pair<int, int>> owners;  // per cell: a function ordinal and upvalue number
        for (std::size_t f = 0; f < m_upvalueCells.size(); ++f) {
            lua_rawgeti(L, m_functionList, static_cast<int>(f) + 1);
            const int function = lua_gettop(L);
            for (std::size_t u = 0; u < m_upvalueCells[f].size(); ++u) {
                const int number = static_cast<int>(u) + 1;
                lua_getupvalue(L, function, number);
                const int old = lua_gettop(L);
                // Probe: the current upvalue is set to the sentinel, then each known cell is read
                // through its owner. If an owner now shows the sentinel, both upvalues are the
                // same cell. For example, if f's upvalue 2 becomes the sentinel and cell 0, owned
                // by (g, 1), reads back as the sentinel, then f's upvalue 2 is cell 0.
                lua_pushvalue(L, sentinel);
                lua_setupvalue(L, function, number);
                int cell = -1;
                for (std::size_t c = 0; c < owners.size() && cell < 0; ++c) {
                    lua_rawgeti(L, m_functionList, owners[c].first + 1);
                    lua_getupvalue(L, -1, owners[c].second);
                    if (lua_rawequal(L, -1, sentinel)) {
                        cell = static_cast<int>(c);
                    }
                    lua_pop(L, 2);
                }
                // The old value is restored before the next probe. Otherwise the script's value
                // would be lost, and a later probe could match a cell that still holds the
                // sentinel.
                lua_pushvalue(L, old);
                lua_setupvalue(L, function, number);
                lua_pop(L, 1);
                // No owner matched, so this function and upvalue number become the owner of a new
                // cell, numbered by its position in owners.
                if (cell < 0) {
                    cell = static_cast<int>(owners.size());
                    owners.emplace_back(static_cast<int>(f), number);
                }
                m_upvalueCells[f][u] = cell;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        m_cellOwners = std::move(owners);

        // Groups: closures joined through shared cells.
        std::vector<int> parent(m_upvalueCells.size());
        std::iota(parent.begin(), parent.end(), 0);
        // Union-find with path halving: each step on the path points a node at its grandparent.
        auto root = [&](int x) {
            while (parent[static_cast<std::size_t>(x)] != x) {
                x = parent[static_cast<std::size_t>(x)] =
                    parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
            }
            return x;
        };
        // Each function is joined with the owner of every cell it uses. If f (ordinal 0) owns cell
        // 0 and h (ordinal 2) also uses cell 0, both end with the same root and so form one group.
        for (std::size_t f = 0; f < m_upvalueCells.size(); ++f) {
            for (int cell : m_upvalueCells[f]) {
                parent[static_cast<std::size_t>(root(static_cast<int>(f)))] =
                    root(m_cellOwners[static_cast<std::size_t>(cell)].first);
            }
        }
        // m_groupOf holds each ordinal's root. WriteGroup gathers all ordinals with the same root
        // as one group.
        m_groupOf.resize(m_upvalueCells.size());
        for (std::size_t f = 0; f < m_upvalueCells.size(); ++f) {
            m_groupOf[f] = root(static_cast<int>(f));
        }
        return false;
    }

    bool Write(int value, int depth)
    {
        if (depth > kMaxDepth) {
            return Fail("pluto: value nested too deeply");
        }
        // The result is not checked; Collect's depth limit keeps the recursion within what the
        // stack can normally hold.
        lua_checkstack(L, 8);
        const int type = lua_type(L, value);
        switch (type) {
        case LUA_TNIL: Byte(kNil); return false;
        case LUA_TBOOLEAN: Byte(lua_toboolean(L, value) ? kTrue : kFalse); return false;
        case LUA_TNUMBER: {
            Byte(kNumber);
            const double number = lua_tonumber(L, value);
            // lua_Number is written as a double's 8 bytes, matching kNumber.
            m_out.append(reinterpret_cast<const char*>(&number), sizeof(number));
            return false;
        }
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, value, &length);
            if (length > UINT32_MAX) {
                return Fail("pluto: string too long");
            }
            Byte(kString);
            U32(static_cast<std::uint32_t>(length));
            m_out.append(text, length);
            return false;
        }
        default: break;
        }
        // Permanents are checked before references, so a permanent is written by its name every
        // time it appears and never gets an id.
        if (PushPermanentName(value)) {
            const int name = lua_gettop(L);
            if (!IsNameType(lua_type(L, name))) {
                lua_pop(L, 1);
                return Fail("pluto: a permanent's name must be a string, number or boolean");
            }
            Byte(kPermanent);
            const bool failed = Write(name, depth + 1);
            lua_pop(L, 1);
            return failed;
        }
        // A table or function already written becomes kReference with its id. Cycles end because
        // Register runs before any contents are written.
        lua_pushvalue(L, value);
        lua_rawget(L, m_references);
        if (!lua_isnil(L, -1)) {
            Byte(kReference);
            U32(static_cast<std::uint32_t>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
            return false;
        }
        lua_pop(L, 1);
        switch (type) {
        case LUA_TTABLE: return WriteTable(value, depth);
        case LUA_TFUNCTION:
            if (lua_iscfunction(L, value)) {
                return Fail("pluto: attempt to persist a C function that is not a permanent");
            }
            // The whole group is written at the first meeting with any of its members; later
            // meetings with the others find their ids here.
            return WriteGroup(value, depth);
        case LUA_TTHREAD: return Fail("pluto: attempt to persist a thread that is not a permanent");
        default: return Fail("pluto: attempt to persist a userdata that is not a permanent");
        }
    }

    // Ids start at 0 and follow Register order. Reader stores each id at slot id + 1 of its table
    // in the same order, so both sides agree on the numbers.
    void Register(int value)
    {
        lua_pushvalue(L, value);
        lua_pushinteger(L, m_nextId++);
        lua_rawset(L, m_references);
    }

    bool WriteTable(int table, int depth)
    {
        Byte(kTable);
        // Registering before the entries lets a table that contains itself write a kReference to
        // its own id.
        Register(table);
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (Write(lua_gettop(L) - 1, depth + 1) || Write(lua_gettop(L), depth + 1)) {
                lua_pop(L, 2);
                return true;
            }
            lua_pop(L, 1);
        }
        Byte(kEnd);
        // A metatable value always follows kEnd, nil when there is none, so Reader always reads
        // exactly one more value.
        if (lua_getmetatable(L, table) == 0) {
            Byte(kNil);
            return false;
        }
        const bool failed = Write(lua_gettop(L), depth + 1);
        lua_pop(L, 1);
        return failed;
    }

    // kFunctions, u32 cell count, u32 closure count; per closure its dump (u32 length, bytes),
    // its upvalue count (u8) and the group's cell number of each upvalue (u32 each); then each
    // cell's value; then the number of the closure that is the value itself. The closures
    // count as written (references may name them) before the cells' values.
    bool WriteGroup(int function, int depth)
    {
        // Any non-permanent Lua function reaching this point was recorded by Collect, because
        // Write follows the same edges, so the lookup finds its ordinal.
        lua_pushvalue(L, function);
        lua_rawget(L, m_functionIndex);
        const int self = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        const int group = m_groupOf[static_cast<std::size_t>(self)];
        std::vector<int> members;
        // Members are taken in ordinal order. Cells are taken in order of first use, and a cell's
        // position in that list is its number inside the group. For f using cells 4 and 7 and g
        // using 7, the group numbers are 0 for cell 4 and 1 for cell 7.
        for (std::size_t f = 0; f < m_groupOf.size(); ++f) {
            if (m_groupOf[f] == group) {
                members.push_back(static_cast<int>(f));
            }
        }
        std::vector<int> cells;  // the group's cells, by global cell number
        for (int member : members) {
            for (int cell : m_upvalueCells[static_cast<std::size_t>(member)]) {
                if (std::find(cells.begin(), cells.end(), cell) == cells.end()) {
                    cells.push_back(cell);
                }
            }
        }
        // A lone closure is exempt because Reader can load it straight from its dump when its
        // upvalues are all distinct cells, without building a group function.
        if (members.size() > 1 && members.size() + cells.size() > kMaxGroupSlots) {
            return Fail("pluto: too many closures share upvalues");
        }
        Byte(kFunctions);
        U32(static_cast<std::uint32_t>(cells.size()));
        U32(static_cast<std::uint32_t>(members.size()));
        for (int member : members) {
            lua_rawgeti(L, m_functionList, member + 1);
            std::string dump;
            // The function pushed just before is dumped and then popped, so only its bytes stay in
            // the stream.
            DumpFunction(L, dump);
            lua_pop(L, 1);
            U32(static_cast<std::uint32_t>(dump.size()));
            m_out += dump;
            const std::vector<int>& upvalues = m_upvalueCells[static_cast<std::size_t>(member)];
            Byte(static_cast<unsigned char>(upvalues.size()));
            for (int cell : upvalues) {
                U32(static_cast<std::uint32_t>(std::find(cells.begin(), cells.end(), cell) - cells.begin()));
            }
        }
        // Members are registered after every dump and before any cell value, in member order.
        // ReadGroup registers at the same point, so a cell value that refers back to a member gets
        // the same id on both sides.
        for (int member : members) {
            lua_rawgeti(L, m_functionList, member + 1);
            Register(lua_gettop(L));
            lua_pop(L, 1);
        }
        // Each cell's value is read through the closure and upvalue number that first held it.
        for (int cell : cells) {
            const auto& [owner, number] = m_cellOwners[static_cast<std::size_t>(cell)];
            lua_rawgeti(L, m_functionList, owner + 1);
            lua_getupvalue(L, -1, number);
            const bool failed = Write(lua_gettop(L), depth + 1);
            lua_pop(L, 2);
            if (failed) {
                return true;
            }
        }
        // The value asked for is written last, as its position among the members, so Reader can
        // leave exactly that closure on the stack.
        U32(static_cast<std::uint32_t>(std::find(members.begin(), members.end(), self) - members.begin()));
        return false;
    }

    lua_State* L;
    int m_permanents;
    int m_references = 0;
    int m_seen = 0;
    int m_functionList = 0;
    int m_functionIndex = 0;
    int m_nextId = 0;
    // Indexed by function ordinal. Each entry has one global cell number per upvalue, in upvalue
    // order.
    std::vector<std::vector<int>> m_upvalueCells;  // per function ordinal: the cell of each upvalue
    // Indexed by global cell number: the first function ordinal and upvalue number seen holding
    // that cell.
    std::vector<std::pair<int, int>> m_cellOwners;
    // Indexed by function ordinal: the union-find root that identifies the function's group.
    std::vector<int> m_groupOf;
    std::string m_out;
    std::string m_error;
};

// Reads one value from a byte range, checking every length against what remains. On failure it
// leaves the stack as Run found it.
class Reader {
public:
    // The reference table pushed here stays below the value; UnpersistValue removes it afterwards.
    Reader(lua_State* L, int permanents, const char* data, std::size_t size, bool allowFunctions)
        : L(L), m_permanents(Absolute(L, permanents)), m_data(data), m_size(size), m_allowFunctions(allowFunctions)
    {
        lua_newtable(L);
        m_references = lua_gettop(L);
    }

    // Pushes the value; true on failure with nothing pushed.
    bool Run(std::string& error)
    {
        const int top = lua_gettop(L);
        // Data shorter than the magic or with different leading bytes is refused before any value
        // is read.
        if (m_size < sizeof(kMagic) || std::memcmp(m_data, kMagic, sizeof(kMagic)) != 0) {
            Fail("pluto: not persisted data");
        } else {
            m_position = sizeof(kMagic);
            // A value that reads cleanly but leaves bytes over still fails, so trailing data is
            // never silently ignored.
            if (!Read(0) && m_position != m_size) {
                Fail("pluto: data after the value");
            }
        }
        error = m_error;
        if (!m_error.empty()) {
            lua_settop(L, top);
            return true;
        }
        return false;
    }

private:
    bool Fail(const char* message)
    {
        if (m_error.empty()) {
            m_error = message;
        }
        return true;
    }

    bool Bytes(void* out, std::size_t count)
    {
        // m_position never passes m_size, so the subtraction cannot wrap, and an overlong count
        // fails instead of reading past the end.
        if (m_size - m_position < count) {
            return Fail("pluto: data ends too early");
        }
        std::memcpy(out, m_data + m_position, count);
        m_position += count;
        return false;
    }

    bool U32(std::uint32_t& value) { return Bytes(&value, sizeof(value)); }

    // start points into the caller's buffer without copying, so it stays valid only while that
    // buffer lives.
    bool Span(std::uint32_t length, const char*& start)
    {
        if (m_size - m_position < length) {
            return Fail("pluto: data ends too early");
        }
        start = m_data + m_position;
        m_position += length;
        return false;
    }

    // The value on top is stored at ++m_nextId, so the writer's id 0 lands at slot 1; the
    // kReference case adds 1 to match.
    void Register()
    {
        lua_pushvalue(L, -1);
        lua_rawseti(L, m_references, ++m_nextId);
    }

    // Pushes one value; true on failure (the caller restores the stack).
    bool Read(int depth)
    {
        if (depth > kMaxDepth) {
            return Fail("pluto: value nested too deeply");
        }
        if (!lua_checkstack(L, 8)) {
            return Fail("pluto: stack overflow");
        }
        unsigned char tag = 0;
        if (Bytes(&tag, 1)) {
            return true;
        }
        switch (tag) {
        case kNil: lua_pushnil(L); return false;
        case kFalse:
        case kTrue: lua_pushboolean(L, tag == kTrue); return false;
        case kNumber: {
            double number = 0;
            if (Bytes(&number, sizeof(number))) {
                return true;
            }
            lua_pushnumber(L, number);
            return false;
        }
        case kString: {
            std::uint32_t length = 0;
            const char* text = nullptr;
            if (U32(length) || Span(length, text)) {
                return true;
            }
            lua_pushlstring(L, text, length);
            return false;
        }
        case kTable: return ReadTable(depth);
        case kReference: {
            std::uint32_t id = 0;
            if (U32(id)) {
                return true;
            }
            // Only ids already registered may be named. An id equal to m_nextId would name a value
            // not yet read.
            if (id >= static_cast<std::uint32_t>(m_nextId)) {
                return Fail("pluto: reference to a value not yet read");
            }
            lua_rawgeti(L, m_references, static_cast<int>(id) + 1);
            return false;
        }
        case kPermanent: {
            if (Read(depth + 1)) {
                return true;
            }
            if (!IsNameType(lua_type(L, -1))) {
                return Fail("pluto: a permanent's name must be a string, number or boolean");
            }
            // The name is replaced by the value the permanents table holds for it, so the reading
            // side must map names to values.
            lua_rawget(L, m_permanents);
            if (lua_isnil(L, -1)) {
                return Fail("pluto: unknown permanent");
            }
            return false;
        }
        case kFunctions: return ReadGroup(depth);
        default: return Fail("pluto: unknown value tag");
        }
    }

    bool ReadTable(int depth)
    {
        lua_newtable(L);
        Register();
        const int table = lua_gettop(L);
        for (;;) {
            // Before each key, the next byte is peeked for kEnd. Only when it is not kEnd are a
            // key and a value read.
            if (m_position < m_size && static_cast<unsigned char>(m_data[m_position]) == kEnd) {
                ++m_position;
                break;
            }
            if (Read(depth + 1) || Read(depth + 1)) {
                return true;
            }
            const int keyType = lua_type(L, -2);
            // Nil and NaN keys are refused here because lua_rawset raises a Lua error for them,
            // and that error would unwind past this C++ frame.
            if (keyType == LUA_TNIL || (keyType == LUA_TNUMBER && lua_tonumber(L, -2) != lua_tonumber(L, -2))) {
                return Fail("pluto: table key is nil or NaN");
            }
            lua_rawset(L, table);
        }
        if (Read(depth + 1)) {
            return true;
        }
        // Only a table or nil is accepted. Anything else, such as a number, fails instead of being
        // handed to lua_setmetatable.
        if (lua_istable(L, -1)) {
            lua_setmetatable(L, table);
        } else if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
        } else {
            return Fail("pluto: a metatable must be a table");
        }
        return false;
    }

    // dump points into the input data, and cells holds the group's cell number for each upvalue of
    // the closure.
    struct Closure {
        const char* dump = nullptr;
        std::uint32_t size = 0;
        std::vector<std::uint32_t> cells;
    };

    // The header of this build's binary chunks.
    std::string LocalHeader()
    {
        std::string dump;
        // The header is taken from the dump of a trivial compiled chunk. If the compile or the
        // dump fails, the result is shorter than kChunkHeader, which BuildGroup treats as having
        // no binary chunks.
        if (luaL_loadstring(L, "return") == 0) {
            DumpFunction(L, dump);
        }
        lua_pop(L, 1);
        return dump.substr(0, kChunkHeader);
    }

    bool ReadGroup(int depth)
    {
        if (!m_allowFunctions) {
            return Fail("pluto: functions are not allowed here");
        }
        std::uint32_t cellCount = 0;
        std::uint32_t count = 0;
        if (U32(cellCount) || U32(count)) {
            return true;
        }
        // Each closure here has at most 255 upvalues (one size byte) and every cell must be used,
        // so more than 255 × count cells cannot be valid.
        if (count == 0 || count > kMaxGroupSlots || cellCount > 255 * count) {
            return Fail("pluto: bad function group");
        }
        std::vector<Closure> closures(count);
        std::vector<int> cellUses(cellCount, 0);
        std::size_t upvalueTotal = 0;
        for (Closure& closure : closures) {
            unsigned char upvalues = 0;
            if (U32(closure.size) || Span(closure.size, closure.dump) || Bytes(&upvalues, 1)) {
                return true;
            }
            closure.cells.resize(upvalues);
            for (std::uint32_t& cell : closure.cells) {
                if (U32(cell)) {
                    return true;
                }
                if (cell >= cellCount) {
                    return Fail("pluto: bad function group");
                }
                ++cellUses[cell];
            }
            upvalueTotal += upvalues;
        }
        // Every cell must have at least one user, so each cell value read later has a closure to
        // be stored into.
        if (std::find(cellUses.begin(), cellUses.end(), 0) != cellUses.end()) {
            return Fail("pluto: bad function group");
        }
        const int first = lua_gettop(L) + 1;
        // With one closure and as many upvalues as cells, every upvalue is its own cell, so the
        // dump loads alone and needs no shared registers.
        if (count == 1 && upvalueTotal == cellCount) {
            // One closure with cells of its own loads as it was dumped.
            if (luaL_loadbuffer(L, closures[0].dump, closures[0].size, "=pluto") != 0) {
                lua_pop(L, 1);
                return Fail("pluto: function does not load");
            }
        } else if (cellCount + count > kMaxGroupSlots) {
            return Fail("pluto: bad function group");
        } else if (BuildGroup(closures, cellCount)) {
            return true;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const int closure = first + static_cast<int>(i);
            // This check also covers the fast path, where a dump may declare a different number of
            // upvalues than the stream lists.
            if (!lua_isfunction(L, closure) || lua_iscfunction(L, closure) ||
                UpvalueCount(L, closure) != static_cast<int>(closures[i].cells.size())) {
                return Fail("pluto: function does not match its upvalues");
            }
            // Loaded chunks get the globals of the thread that loads them.
            lua_pushvalue(L, LUA_GLOBALSINDEX);
            lua_setfenv(L, closure);
            // The function keeps the chunk name it was written with: a debugger can halt in it.
            RecordFunction(L, closure);
            lua_pushvalue(L, closure);
            Register();
            lua_pop(L, 1);
        }
        // lua_setupvalue pops the value just read. Since every cell has a user, every value is
        // popped, and the closures stay at first to first + count − 1.
        for (std::uint32_t cell = 0; cell < cellCount; ++cell) {
            if (Read(depth + 1)) {
                return true;
            }
            bool set = false;
            for (std::uint32_t i = 0; i < count && !set; ++i) {
                for (std::size_t u = 0; u < closures[i].cells.size() && !set; ++u) {
                    if (closures[i].cells[u] == cell) {
                        lua_setupvalue(L, first + static_cast<int>(i), static_cast<int>(u) + 1);
                        set = true;
                    }
                }
            }
        }
        std::uint32_t self = 0;
        if (U32(self)) {
            return true;
        }
        if (self >= count) {
            return Fail("pluto: bad function group");
        }
        // The chosen closure is copied into the first slot, and everything above it is dropped.
        lua_pushvalue(L, first + static_cast<int>(self));
        lua_replace(L, first);
        lua_settop(L, first);
        return false;
    }

    // A function made for the group: its parameters are the shared cells, and it makes every
    // closure of the group over them (CLOSURE with MOVE words naming the cells), so that the
    // closures share the cells as they did when they were written. Pushes the closures.
    bool BuildGroup(const std::vector<Closure>& closures, std::uint32_t cellCount)
    {
        const std::string header = LocalHeader();
        // Closure dumps have their headers replaced by this build's own, so a missing header means
        // the group cannot be assembled.
        if (header.size() != kChunkHeader) {
            return Fail("pluto: no binary chunks in this build");
        }
        auto put = [](std::string& out, const void* bytes, std::size_t size) {
            out.append(static_cast<const char*>(bytes), size);
        };
        auto putInt = [&](std::string& out, int value) { put(out, &value, sizeof(value)); };
        auto putInstruction = [&](std::string& out, std::uint32_t op, std::uint32_t a, std::uint32_t b) {
            // Instructions use the Lua 5.1 layout: the opcode in the low 6 bits, A from bit 6, B
            // from bit 23, and a Bx operand from bit 14.
            const std::uint32_t word = op | (a << 6) | (b << 23);
            put(out, &word, sizeof(word));
        };
        constexpr std::uint32_t kOpMove = 0;
        constexpr std::uint32_t kOpReturn = 30;
        constexpr std::uint32_t kOpClosure = 36;

        const auto count = static_cast<std::uint32_t>(closures.size());
        std::string chunk = header;
        const std::size_t noSource = 0;
        // The function starts with an empty source name and line numbers 0 and 0. Its nested
        // functions keep the source names in their own dumps.
        put(chunk, &noSource, sizeof(noSource));
        putInt(chunk, 0);
        putInt(chunk, 0);
        // The frame bytes are 0 upvalues, cellCount parameters, no varargs, and a stack that holds
        // the cells and then the closures (at least 2).
        const unsigned char frame[4] = {0, static_cast<unsigned char>(cellCount), 0,
                                        static_cast<unsigned char>(std::max<std::uint32_t>(cellCount + count, 2))};
        put(chunk, frame, sizeof(frame));
        // The code has one CLOSURE per closure, one pseudo-instruction per upvalue of that
        // closure, and one RETURN. For f with cells {0, 1} and g with {1}: 1 + (1 + 2) + (1 + 1) =
        // 6 words.
        std::uint32_t codeSize = 1;
        for (const Closure& closure : closures) {
            codeSize += 1 + static_cast<std::uint32_t>(closure.cells.size());
        }
        putInt(chunk, static_cast<int>(codeSize));
        for (std::uint32_t i = 0; i < count; ++i) {
            // CLOSURE places nested function i in register cellCount + i.
            const std::uint32_t word = kOpClosure | ((cellCount + i) << 6) | (i << 14);
            put(chunk, &word, sizeof(word));
            for (std::uint32_t cell : closures[i].cells) {
                // MOVE with A = 0 after CLOSURE makes the upvalue the register of the cell
                // parameter named by B. Closures that name the same register share one upvalue,
                // which stays shared once the builder returns.
                putInstruction(chunk, kOpMove, 0, cell);
            }
        }
        // RETURN with B = count + 1 returns the count registers starting at cellCount, which are
        // the closures.
        putInstruction(chunk, kOpReturn, cellCount, count + 1);
        putInt(chunk, 0);  // constants
        putInt(chunk, static_cast<int>(count));
        // Each dump is embedded without its header as a nested function. A dump that is too short
        // or from a build with another header is refused.
        for (const Closure& closure : closures) {
            if (closure.size <= kChunkHeader || std::memcmp(closure.dump, header.data(), kChunkHeader) != 0) {
                return Fail("pluto: function from another Lua build");
            }
            chunk.append(closure.dump + kChunkHeader, closure.size - kChunkHeader);
        }
        putInt(chunk, 0);  // line information
        putInt(chunk, 0);  // local names
        putInt(chunk, 0);  // upvalue names
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=pluto") != 0) {
            lua_pop(L, 1);
            return Fail("pluto: function does not load");
        }
        // The cells start as nil arguments. ReadGroup stores their real values after the closures
        // are registered, because a cell value may refer to a closure.
        for (std::uint32_t i = 0; i < cellCount; ++i) {
            lua_pushnil(L);
        }
        if (lua_pcall(L, static_cast<int>(cellCount), static_cast<int>(count), 0) != 0) {
            lua_pop(L, 1);
            return Fail("pluto: function does not load");
        }
        return false;
    }

    lua_State* L;
    int m_permanents;
    int m_references = 0;
    int m_nextId = 0;
    const char* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_allowFunctions;
    std::string m_error;
};

// Raises the error after every C++ object of the call is gone: a Lua error unwinds past them.
int RaiseError(lua_State* L, const char (&message)[256])
{
    // The message is passed through "%s", so any % characters in it are not read as format
    // directives.
    return luaL_error(L, "%s", message);
}

void CopyMessage(const std::string& error, char (&message)[256])
{
    // Longer messages are cut to 255 characters so the terminating zero always fits.
    const std::size_t length = std::min(error.size(), sizeof(message) - 1);
    std::memcpy(message, error.data(), length);
    message[length] = '\0';
}

int Persist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // Only the permanents table and the value are kept; a missing value reads as nil at index 2.
    lua_settop(L, 2);
    char message[256] = {};
    {
        std::string out;
        std::string error;
        if (PersistValue(L, 1, 2, out, error)) {
            CopyMessage(error, message);
        } else {
            lua_pushlstring(L, out.data(), out.size());
        }
    }
    // The inner block has ended, so both strings are destroyed before the error is raised.
    if (message[0] != '\0') {
        return RaiseError(L, message);
    }
    return 1;
}

int Unpersist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    std::size_t size = 0;
    const char* data = luaL_checklstring(L, 2, &size);
    char message[256] = {};
    {
        std::string error;
        // Scripts may unpersist functions. On success the value is left on top, and it is the
        // single result returned.
        if (UnpersistValue(L, 1, data, size, true, error)) {
            CopyMessage(error, message);
        }
    }
    if (message[0] != '\0') {
        return RaiseError(L, message);
    }
    return 1;
}

}  // namespace

bool PersistValue(lua_State* L, int permanentsIndex, int valueIndex, std::string& out, std::string& error)
{
    // Restoring top removes the Writer's scratch tables and anything left by a failed pass, so the
    // caller's stack is unchanged.
    const int top = lua_gettop(L);
    permanentsIndex = Absolute(L, permanentsIndex);
    valueIndex = Absolute(L, valueIndex);
    bool failed = false;
    {
        Writer writer(L, permanentsIndex);
        failed = writer.Run(valueIndex, out, error);
    }
    lua_settop(L, top);
    return failed;
}

bool UnpersistValue(lua_State* L, int permanentsIndex, const char* data, std::size_t size, bool allowFunctions,
                    std::string& error)
{
    const int top = lua_gettop(L);
    permanentsIndex = Absolute(L, permanentsIndex);
    Reader reader(L, permanentsIndex, data, size, allowFunctions);
    if (reader.Run(error)) {
        lua_settop(L, top);
        return true;
    }
    // The value over the reader's reference table.
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    return false;
}

void OpenPersistence(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {
        {"persist", Persist},
        {"unpersist", Unpersist},
        {nullptr, nullptr},
    };
    // luaL_register leaves the pluto table on the stack; it is popped so the caller's stack is
    // unchanged.
    luaL_register(L, "pluto", kFunctions);
    lua_pop(L, 1);
}

}  // namespace solvane
