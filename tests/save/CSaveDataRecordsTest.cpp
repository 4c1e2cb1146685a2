/*
 * Tests how CSaveData records script blocks per layer in layerBlocks, a map from a block's id
 * attribute to that layer's list of blocks, oldest first. RecordBlockAppend merges a block's
 * attributes into the newest block of the same name for that id, or appends it. RecordBlock does
 * the same, but only blocks whose match-key attributes agree count as the same. Without append, a
 * block that matches nothing is dropped. EraseRecordedBlocks removes the newest matching block or
 * every one, and ClearRecords empties the map. Each test builds CSaveData with a null argument and
 * reads layerBlocks directly.
 */
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

// Builds a block with the given name and attributes, so each test line states one whole block.
CScriptBlock Block(const std::string& name, AttributeMap attributes)
{
    CScriptBlock block(name);
    block.attributes = std::move(attributes);
    return block;
}

TEST(CSaveDataRecords, AppendMergesIntoNewestBlockOfTheSameName)
{
    CSaveData records(nullptr);
    records.RecordBlockAppend(Block("lyc", {{"id", "a"}, {"file", "bg"}}));
    records.RecordBlockAppend(Block("lyprop", {{"id", "a"}, {"left", "10"}}));
    records.RecordBlockAppend(Block("lyprop", {{"id", "a"}, {"top", "20"}, {"left", "30"}}));
    records.RecordBlockAppend(Block("lyprop", {{"left", "99"}}));  // no id: not recorded

    // The second lyprop merged into the first: top 20 was added and left 10 became 30. The list is
    // therefore lyc, then one lyprop.
    const std::vector<CScriptBlock>& list = records.layerBlocks.at("a");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Get("file"), "bg");
    EXPECT_EQ(list[1].name, "lyprop");
    EXPECT_EQ(list[1].Get("left"), "30");
    EXPECT_EQ(list[1].Get("top"), "20");
    // The id-less block made no entry of its own, so "a" is the only layer.
    EXPECT_EQ(records.layerBlocks.size(), 1u);
}

TEST(CSaveDataRecords, MatchKeysKeepBlocksWithOtherValuesApart)
{
    CSaveData records(nullptr);
    const std::set<std::string> keys{"type"};
    records.RecordBlock(Block("lyevent", {{"id", "a"}, {"type", "1"}, {"x", "1"}}), keys, true);
    records.RecordBlock(Block("lyevent", {{"id", "a"}, {"type", "2"}, {"x", "2"}}), keys, true);
    records.RecordBlock(Block("lyevent", {{"id", "a"}, {"type", "1"}, {"x", "3"}}), keys, true);
    // Without the key in the new block nothing matches, and without append nothing is added.
    records.RecordBlock(Block("lyevent", {{"id", "a"}, {"x", "4"}}), keys, false);

    // The third block (type 1) merged into the first, so index 0 now has x 3, while type 2 stays a
    // block of its own. The fourth had no type, so it matched nothing, and with append false it
    // was dropped.
    const std::vector<CScriptBlock>& list = records.layerBlocks.at("a");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Get("x"), "3");
    EXPECT_EQ(list[1].Get("x"), "2");
}

TEST(CSaveDataRecords, EraseTakesNewestMatchOrEveryMatch)
{
    CSaveData records(nullptr);
    for (const char* param : {"left", "top", "left"}) {
        records.layerBlocks["a"].push_back(Block("lytween", {{"id", "a"}, {"param", param}}));
    }
    records.layerBlocks["a"].push_back(Block("lyprop", {{"id", "a"}}));

    // With false, only the newest match goes: of left, top, left the last left is removed, leaving
    // left, top, lyprop.
    records.EraseRecordedBlocks("a", "lytween", {{"param", "left"}}, false);
    ASSERT_EQ(records.layerBlocks["a"].size(), 3u);
    EXPECT_EQ(records.layerBlocks["a"][0].Get("param"), "left");
    EXPECT_EQ(records.layerBlocks["a"][1].Get("param"), "top");

    // Empty attributes match every lytween, and true removes them all, so only the lyprop is left.
    records.EraseRecordedBlocks("a", "lytween", {}, true);
    ASSERT_EQ(records.layerBlocks["a"].size(), 1u);
    EXPECT_EQ(records.layerBlocks["a"][0].name, "lyprop");

    records.ClearRecords();
    EXPECT_TRUE(records.layerBlocks.empty());
}

}  // namespace
}  // namespace solvane
