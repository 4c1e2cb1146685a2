/*
 * Tests LoadScenarioFile using an in-memory file layer and a recording Lua stub. The cases cover
 * name resolution, plain-text parsing, the binary compiled form built by Compile, damaged binary
 * input, inline Lua and line-form tags. Each test fills MemoryFileFactory::files, loads into a
 * fresh LoadedScript through a mutable name, and compares blocks through Describe. The loader
 * returns true on failure, so success is asserted with ASSERT_FALSE. Files added after a load are
 * seen by later loads, because every MemoryFile reads the factory's map by reference.
 */
#include "engine/ScriptLoader.h"

#include "base/CFileFactory.h"
#include "base/CMemory.h"
#include "base/TextConversion.h"
#include "engine/CompiledScenario.h"
#include "lua/IScriptLua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace solvane {
namespace {

using Files = std::map<std::string, std::string>;

// Files served from memory by name.
class MemoryFile : public CFile {
public:
    // Holds a reference, so the owning factory must outlive every file it creates.
    explicit MemoryFile(const Files& files) : m_files(files) {}
    bool Open(const std::string& path) override
    {
        const auto it = m_files.find(path);
        // Lookup is exact and case-sensitive. A missing name leaves m_data null, so Read returns 0
        // and GetSize returns -1.
        m_data = it == m_files.end() ? nullptr : &it->second;
        m_position = 0;
        // Returns true on failure, the same convention the loader uses.
        return m_data == nullptr;
    }
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        if (!m_data)
            return 0;
        // Clamps the count to the bytes left. For example, a 10-byte file at position 8 asked for
        // 4 bytes gives 2, and reading at the end gives 0.
        const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), m_data->size() - m_position);
        std::memcpy(buffer, m_data->data() + m_position, count);
        m_position += count;
        return static_cast<std::int32_t>(count);
    }
    std::int32_t GetSize() override { return m_data ? static_cast<std::int32_t>(m_data->size()) : -1; }
    std::int32_t Close() override
    {
        m_data = nullptr;
        return 0;
    }

private:
    const Files& m_files;
    const std::string* m_data = nullptr;
    std::size_t m_position = 0;
};

class MemoryFileFactory : public CFileFactory {
public:
    // Each call makes a new file over the same map, so files never share a read position.
    std::shared_ptr<CFile> CreateFile() override { return std::make_shared<MemoryFile>(files); }
    Files files;
};

// Fails every script that mentions "error".
class RecordingLua : public IScriptLua {
public:
    bool DoString(const std::string& source) override
    {
        scripts.push_back(source);
        // Records every script, then reports failure for any source containing "error". This makes
        // the loader log GetLastText.
        return source.find("error") != std::string::npos;
    }
    std::string GetLastText() const override { return "boom"; }
    std::vector<std::string> scripts;
};

// The compiled form of blocks and labels, each label record before the block it names.
std::string Compile(const BlockList& blocks, const std::multimap<std::int32_t, std::string>& labels)
{
    // The five-byte magic includes a zero byte, so the length-taking constructor is needed to keep
    // it.
    std::string out("KRB\x7F\x00", 5);
    const auto putInt = [&](std::int32_t v) {
        // Writes little-endian, so 258 becomes the bytes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF));
    };
    const auto putText = [&](const std::string& text) {
        putInt(static_cast<std::int32_t>(text.size()));
        out += text;
        // A length prefix, then the bytes, then an uncounted zero: "k" becomes 01 00 00 00 6B 00.
        out.push_back('\0');
    };
    putInt(static_cast<std::int32_t>(blocks.size() + labels.size()));
    // Runs one step past the last block so that labels indexed at blocks.size(), such as "last" at
    // 5, are still written before the break.
    for (std::size_t i = 0; i <= blocks.size(); ++i) {
        for (auto [it, end] = labels.equal_range(static_cast<std::int32_t>(i)); it != end; ++it) {
            // Type 1 marks a label record. Type 0 below marks a block with its name, line,
            // attribute count and key/value pairs.
            putInt(1);
            putText(it->second);
        }
        if (i == blocks.size())
            break;
        putInt(0);
        putText(blocks[i]->name);
        putInt(blocks[i]->line);
        putInt(static_cast<std::int32_t>(blocks[i]->attributes.size()));
        for (const auto& [key, value] : blocks[i]->attributes) {
            putText(key);
            putText(value);
        }
    }
    return out;
}

std::vector<std::string> Describe(const BlockList& blocks)
{
    std::vector<std::string> out;
    for (const auto& block : blocks)
        out.push_back(block->ToString() + ":" + std::to_string(block->line));
    return out;
}

const char* const kScript = "*start\n"
                            "[bg storage=a.png]\n"
                            "\\Hello@\n"
                            "[if exp=\"f.x==1\"]\n"
                            "[lua]x = 1[/lua]\n"
                            "[/if]\n"
                            "*last\n";

TEST(ScriptLoaderTest, NameIsTriedAsIsThenWithExtension)
{
    MemoryFileFactory factory;
    // "a" exists both bare and with the extension, so the bare name wins. "b" exists only with the
    // extension.
    factory.files = {{"a", "[bare]"}, {"a.iet", "[full]"}, {"b.iet", "[b]"}};
    LoadedScript loaded;
    std::string name = "a";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, loaded));
    EXPECT_EQ(name, "a");
    EXPECT_EQ(Describe(loaded.blocks), (std::vector<std::string>{"[bare]:1"}));

    name = "b";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, loaded));
    EXPECT_EQ(name, "b.iet");

    name = "B";
    LoadedScript missing;
    // "B" matches neither "b" nor "b.iet", so the name is left as given and both outputs stay
    // empty.
    EXPECT_TRUE(LoadScenarioFile(factory, name, nullptr, missing));
    EXPECT_EQ(name, "B");
    EXPECT_TRUE(missing.blocks.empty());
    EXPECT_TRUE(missing.messages.empty());
}

TEST(ScriptLoaderTest, CompiledFileReadsBackIntoTheSameBlocks)
{
    MemoryFileFactory factory;
    factory.files["s.iet"] = kScript;
    LoadedScript parsed;
    std::string name = "s.iet";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, parsed));
    ASSERT_EQ(parsed.blocks.size(), 5u);
    // Each label maps to the index of the block that follows it, and "last" points one past the
    // five blocks.
    EXPECT_EQ(parsed.labels, (LabelTable{{"start", 0}, {"last", 5}}));

    // "mid" exists only in the compiled input. This shows that label records are read into the
    // table directly rather than rebuilt from the blocks.
    factory.files["c.iet"] = Compile(parsed.blocks, {{0, "start"}, {5, "last"}, {2, "mid"}});
    LoadedScript compiled;
    name = "c.iet";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, compiled));
    EXPECT_EQ(Describe(compiled.blocks), Describe(parsed.blocks));
    for (std::size_t i = 0; i < parsed.blocks.size(); ++i)
        EXPECT_TRUE(*compiled.blocks[i] == *parsed.blocks[i]) << i;
    EXPECT_EQ(compiled.labels, (LabelTable{{"start", 0}, {"mid", 2}, {"last", 5}}));
}

TEST(ScriptLoaderTest, CompiledMagicNeedsTheZeroByte)
{
    MemoryFileFactory factory;
    factory.files["k"] = std::string("KRBx\x01", 5);
    LoadedScript loaded;
    std::string name = "k";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, loaded));
    EXPECT_EQ(Describe(loaded.blocks), (std::vector<std::string>{"[KRBx\x01]:1"}));
}

TEST(ScriptLoaderTest, DamagedCompiledFileYieldsWhatCouldBeRead)
{
    BlockList blocks;
    blocks.push_back(std::make_unique<CScriptBlock>("first", "k", "v", 3));
    blocks.push_back(std::make_unique<CScriptBlock>("second", 4));
    const std::string whole = Compile(blocks, {});
    // Every truncation length from empty to whole must still load without failure and yield at
    // most the two blocks written.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        MemoryFileFactory factory;
        factory.files["d"] = whole.substr(0, cut);
        LoadedScript loaded;
        std::string name = "d";
        ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, loaded));
        EXPECT_LE(loaded.blocks.size(), 2u);
        if (cut == whole.size()) {
            EXPECT_EQ(Describe(loaded.blocks), (std::vector<std::string>{"[first k=\"v\"]:3", "[second]:4"}));
        }
    }
    // A huge record count over a few bytes reads only what is there.
    std::string counted = whole;
    // Offset 5 is the record count right after the magic, set here to 0x7FFFFFFF.
    counted.replace(5, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    MemoryFileFactory factory;
    factory.files["h"] = counted;
    LoadedScript loaded;
    std::string name = "h";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, loaded));
    EXPECT_EQ(loaded.blocks.size(), 2u);
}

TEST(ScriptLoaderTest, LuaBlocksRunOnceAndFailuresAreLogged)
{
    MemoryFileFactory factory;
    factory.files["l.iet"] = "[lua]ok()[/lua]\n[x]\n[lua]\nerror()\n[/lua]\n[/if]\n";
    RecordingLua lua;
    LoadedScript loaded;
    std::string name = "l";
    ASSERT_FALSE(LoadScenarioFile(factory, name, &lua, loaded));
    // Each body runs once, exactly as written between its tags, newlines included.
    EXPECT_EQ(lua.scripts, (std::vector<std::string>{"ok()", "\nerror()\n"}));
    // Lua blocks remain with an empty script attribute, at the line of their closing tag.
    EXPECT_EQ(Describe(loaded.blocks),
              (std::vector<std::string>{"[lua script=\"\"]:1", "[x]:2", "[lua script=\"\"]:5"}));
    // Messages carry the resolved name and line. The Lua message appends GetLastText, and the
    // unmatched /if message is in Shift_JIS.
    EXPECT_EQ(loaded.messages,
              (std::vector<std::string>{"l.iet(5): [Lua] boom",
                                        "l.iet(6): " + Utf8ToShiftJis("/if に対応する if が見つかりません。")}));
}

TEST(ScriptLoaderTest, LineTagsUseTagIniFromTheFileLayer)
{
    MemoryFileFactory factory;
    factory.files["t.iet"] = "bg a.png\n";
    LoadedScript without;
    std::string name = "t.iet";
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, without));
    // Without tag.ini, the line form produces no block and one message.
    EXPECT_TRUE(without.blocks.empty());
    EXPECT_EQ(without.messages.size(), 1u);

    // Maps bg's positional argument 0 to storage, so "bg a.png" becomes storage="a.png".
    factory.files["tag.ini"] = "[bg]\n0=storage\n";
    LoadedScript with;
    ASSERT_FALSE(LoadScenarioFile(factory, name, nullptr, with));
    EXPECT_EQ(Describe(with.blocks), (std::vector<std::string>{"[bg storage=\"a.png\"]:1"}));
    EXPECT_TRUE(with.messages.empty());
}

}  // namespace
}  // namespace solvane
