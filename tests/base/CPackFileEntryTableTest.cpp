#include "base/CPackFile.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Table = CPackFile::CEntryTable;
using Duplicates = Table::Duplicates;

// The reference: an ordered map of names to entries, and the names in the order first added.
struct Reference {
    std::map<std::string, std::int32_t> offsets;
    std::vector<std::string> order;

    void Put(const std::string& name, std::int32_t offset, bool replace)
    {
        const auto [at, added] = offsets.emplace(name, offset);
        if (added) {
            order.push_back(name);
        } else if (replace) {
            at->second = offset;
        }
    }
};

// Names that share long prefixes, differ only in letter case, hold a NUL or are empty.
std::vector<std::string> NamePool()
{
    std::vector<std::string> names = {"", std::string("a\0b", 3), std::string("a\0c", 3)};
    for (int i = 0; i < 3000; ++i) {
        const std::string digits = std::to_string(i);
        names.push_back("image\\bg\\bg" + digits + ".png");
        if (i % 7 == 0) {
            names.push_back("IMAGE\\BG\\BG" + digits + ".PNG");
        }
    }
    return names;
}

void ExpectSame(const Table& table, const Reference& reference, const std::vector<std::string>& pool)
{
    ASSERT_EQ(table.size(), reference.order.size());
    std::size_t i = 0;
    for (const auto& [name, info] : table) {
        ASSERT_EQ(name, reference.order[i]) << "position " << i;
        EXPECT_EQ(info.offset, reference.offsets.at(name)) << name;
        ++i;
    }
    for (const std::string& name : pool) {
        const auto found = table.find(name);
        const auto expected = reference.offsets.find(name);
        if (expected == reference.offsets.end()) {
            EXPECT_EQ(found, table.end()) << name;
            EXPECT_EQ(table.count(name), 0u) << name;
        } else {
            ASSERT_NE(found, table.end()) << name;
            EXPECT_EQ(found->first, name);
            EXPECT_EQ(found->second.offset, expected->second) << name;
        }
    }
}

TEST(CPackFileEntryTableTest, FindsWhatAnOrderedMapFindsAndKeepsTheOrderOfFirstAdding)
{
    const std::vector<std::string> pool = NamePool();
    std::mt19937 random(24);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);

    // One name at a time: replacing keeps the entry's place, adding a present name changes nothing.
    Table table;
    EXPECT_EQ(table.find("anything"), table.end());
    Reference reference;
    for (std::int32_t op = 0; op < 6000; ++op) {
        const std::string& name = pool[pick(random)];
        const bool replace = op % 3 != 0;
        if (replace) {
            table.insert_or_assign(name, CPackFile::CFileInfo("a.pfs", op, 1));
        } else {
            EXPECT_EQ(table.emplace(name, CPackFile::CFileInfo("a.pfs", op, 1)), reference.offsets.count(name) == 0);
        }
        reference.Put(name, op, replace);
    }
    ExpectSame(table, reference, pool);

    // A whole index at once, as if added in turn: the first or the last of a name stays, in the
    // place of its first listing, and the table's earlier contents are gone.
    for (const Duplicates keep : {Duplicates::KeepFirst, Duplicates::KeepLast}) {
        SCOPED_TRACE(keep == Duplicates::KeepFirst ? "keep first" : "keep last");
        std::vector<Table::value_type> listed;
        Reference assigned;
        for (std::int32_t i = 0; i < 5000; ++i) {
            const std::string& name = pool[pick(random)];
            listed.emplace_back(name, CPackFile::CFileInfo("b.pfs", i, 2));
            assigned.Put(name, i, keep == Duplicates::KeepLast);
        }
        table.Assign(std::move(listed), keep);
        ExpectSame(table, assigned, pool);
        // Adding after a whole index was placed grows the same table.
        for (std::int32_t i = 0; i < 2000; ++i) {
            const std::string& name = pool[pick(random)];
            table.insert_or_assign(name, CPackFile::CFileInfo("c.pfs", 10000 + i, 3));
            assigned.Put(name, 10000 + i, true);
        }
        ExpectSame(table, assigned, pool);
    }

    table.Assign({}, Duplicates::KeepFirst);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(""), table.end());
}

}  // namespace
}  // namespace solvane
