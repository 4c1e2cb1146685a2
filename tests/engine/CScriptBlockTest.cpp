/*
 * Checks CScriptBlock's two text forms, its equality, its archive round trip through CSerializer,
 * and that the expression cache built by CacheOf changes none of these. Archive and Restore write
 * and read one object under the same id, so tests can round-trip a block.
 */
#include "base/CScriptBlock.h"

#include "base/CSerializer.h"
#include "engine/CSolvaneVariables.h"
#include "engine/ScriptBlockCache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace solvane {
namespace {

TEST(CScriptBlockTest, TextFormsInKeyOrder)
{
    const CScriptBlock bare("r");
    EXPECT_EQ(bare.ToString(), "[r]");
    EXPECT_EQ(bare.GetAttributeText(), "r");

    CScriptBlock block("x", "k", "a,b", 3);
    block.attributes["b"] = "say \"hi\\\"";
    // Attributes print in key order, b before k, with quotes and backslashes in values left as
    // they are. The comma text joins name, keys and values with commas and escapes commas inside
    // values, so a,b becomes a\,b.
    EXPECT_EQ(block.ToString(), "[x b=\"say \"hi\\\"\" k=\"a,b\"]");
    EXPECT_EQ(block.GetAttributeText(), "x,b,say \"hi\\\",k,a\\,b");
}

TEST(CScriptBlockTest, EqualityIgnoresTheFileButNotTheLine)
{
    CScriptBlock a("x", "k", "v", 5);
    CScriptBlock b = a;
    b.file = std::string("other.iet");
    EXPECT_TRUE(a == b);
    b.line = 6;
    // The line takes part in equality, and attribute maps must match both ways round.
    EXPECT_FALSE(a == b);
    b = a;
    b.attributes.emplace("k2", "v");
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);
}

std::shared_ptr<CMemory> Archive(const ISerializable& object)
{
    CSerializer writer;
    writer.WriteObject(object, 1);
    return writer.Finalize();
}

void Restore(const std::shared_ptr<CMemory>& bytes, ISerializable& object)
{
    CSerializer reader;
    reader.Open(bytes);
    reader.ReadObject(object, 1);
}

TEST(CScriptBlockTest, ArchiveKeepsNameAttributesAndLineButNotTheFile)
{
    CScriptBlock saved("bg", "storage", "a.png", -12);
    saved.attributes["time"] = "500";
    saved.file = "first.iet";
    CScriptBlock loaded("old", "gone", "1", 1);
    loaded.file = "kept.iet";
    // Reading overwrites the target's name, attributes and line but leaves its file as it was.
    Restore(Archive(saved), loaded);
    EXPECT_EQ(loaded.ToString(), R"([bg storage="a.png" time="500"])");
    EXPECT_EQ(loaded.line, -12);
    EXPECT_EQ(loaded.file, "kept.iet");
}

TEST(CScriptBlockTest, OlderTextRecordBecomesAPrintBlock)
{
    struct OlderTextBlock : ISerializable {
        void Save(CSerializer& archive) const override
        {
            // Three fields go under ids 1, 2 and 3: the 7 comes back as the line and the string as
            // a print block's data attribute.
            archive.Write32(std::int32_t{0}, 1);
            archive.Write32(std::int32_t{7}, 2);
            archive.WriteString("Hello", 3);
        }
        void Load(CSerializer&) override {}
    };
    CScriptBlock loaded;
    Restore(Archive(OlderTextBlock{}), loaded);
    EXPECT_EQ(loaded.ToString(), R"([print data="Hello"])");
    EXPECT_EQ(loaded.line, 7);
}

TEST(CScriptBlockTest, TheDispatchCacheIsNoPartOfTheBlock)
{
    CSolvaneVariables variables;
    CScriptBlock cached("var", "data", "$x+1", 4);
    cached.attributes["name"] = "x";
    const CScriptBlock plain = cached;
    const CScriptBlockCache& cache = CacheOf(cached, variables);
    // Only the value beginning with '$' becomes an expression.
    ASSERT_EQ(cache.expressions.size(), 1u);
    EXPECT_EQ(cache.expressions[0].key, "data");
    EXPECT_TRUE(cached == plain);
    EXPECT_TRUE(plain == cached);
    EXPECT_EQ(cached.ToString(), plain.ToString());
    const auto a = Archive(cached);
    const auto b = Archive(plain);
    // The archives of the cached block and the plain block are the same byte for byte.
    ASSERT_EQ(a->GetSize(), b->GetSize());
    EXPECT_EQ(std::memcmp(a->GetData(), b->GetData(), static_cast<std::size_t>(a->GetSize())), 0);

    // Copies share the cache until their '$' attributes differ from it.
    const CScriptBlock copy = cached;
    EXPECT_EQ(&CacheOf(copy, variables), &cache);
    CScriptBlock changed = cached;
    changed.attributes["data"] = "$x+2";
    EXPECT_NE(&CacheOf(changed, variables), &cache);
    EXPECT_EQ(&CacheOf(cached, variables), &cache);
}

}  // namespace
}  // namespace solvane
