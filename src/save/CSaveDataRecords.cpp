/*
 * Keeps the records a slot save rebuilds the screen and sounds from, and the tag names replay
 * accepts for each container. RecordBlock and EraseRecordedBlocks both search a layer's list from
 * its newest end, so the latest matching block is the one merged into or removed. ClearRecords
 * empties every container at once.
 */
#include "save/CSaveData.h"

namespace solvane {

namespace {

// A missing key counts as no match.
bool HasValue(const CScriptBlock& block, const std::string& key, const std::string& value)
{
    const auto found = block.attributes.find(key);
    return found != block.attributes.end() && found->second == value;
}

}  // namespace

// The sets are function statics built on first call; any group other than Page or Layer gets the
// sound set.
const std::set<std::string>& CSaveData::ReplayedTags(ReplayGroup group)
{
    // The names that the tags record into each container (the text and sound tags into the page
    // records, the layer tags and the layer events into the layer records, the looping music and
    // effects into the sound records); "scein" and "sceout" of a page are read by the replay.
    static const std::set<std::string> page = {
        "print", "rt",       "ruby",     "/ruby",  "link",      "/link", "font",
        "/font", "fontinit", "prohibit", "indent", "wordparts", "voice", "/voice",
    };
    static const std::set<std::string> layer = {
        "lyc",           "lyprop",       "lytween",     "anime",        "lyevent",      "lyedit",     "setonclick",
        "setonrollover", "setonrollout", "setondragin", "setondrag",    "setondragout", "delonclick", "delonrollover",
        "delonrollout",  "delondragin",  "delondrag",   "delondragout", "video",
    };
    static const std::set<std::string> sound = {"splay", "sfadein", "sxfade", "seplay", "sefadein", "voice"};
    switch (group) {
    case ReplayGroup::Page: return page;
    case ReplayGroup::Layer: return layer;
    default: return sound;
    }
}

// Example: with keys {"index"}, a recorded lyprop holding index=1 does not match a new one holding
// index=2, so the new block is appended when append is set. With empty keys, the newest block of
// the same name matches.
void CSaveData::RecordBlock(const CScriptBlock& block, const std::set<std::string>& keys, bool append)
{
    const auto id = block.attributes.find("id");
    if (id == block.attributes.end()) {
        return;
    }
    // operator[] creates an empty list for an unknown id, even when nothing ends up appended.
    std::vector<CScriptBlock>& list = layerBlocks[id->second];
    for (auto recorded = list.rbegin(); recorded != list.rend(); ++recorded) {
        if (recorded->name != block.name) {
            continue;
        }
        bool matches = true;
        for (const std::string& key : keys) {
            const auto wanted = block.attributes.find(key);
            if (wanted == block.attributes.end() || !HasValue(*recorded, key, wanted->second)) {
                matches = false;
                break;
            }
        }
        if (matches) {
            // Merging only adds or overwrites attributes; ones the new block lacks keep their
            // recorded values.
            for (const auto& [key, value] : block.attributes) {
                recorded->attributes[key] = value;
            }
            return;
        }
    }
    if (append) {
        list.push_back(block);
    }
}

void CSaveData::EraseRecordedBlocks(const std::string& id, const std::string& name, const AttributeMap& values,
                                    bool all)
{
    // Like RecordBlock, this creates an empty list for an unknown id.
    std::vector<CScriptBlock>& list = layerBlocks[id];
    for (;;) {
        auto match = list.rend();
        for (auto recorded = list.rbegin(); recorded != list.rend(); ++recorded) {
            bool matches = recorded->name == name;
            // With no values given, any block of the name matches.
            for (auto value = values.begin(); matches && value != values.end(); ++value) {
                matches = HasValue(*recorded, value->first, value->second);
            }
            if (matches) {
                match = recorded;
                break;
            }
        }
        if (match == list.rend()) {
            return;
        }
        // std::next(match).base() is the forward iterator to the same element; erase invalidates
        // iterators, so each pass searches again from the newest end.
        list.erase(std::next(match).base());
        if (!all) {
            return;
        }
    }
}

void CSaveData::ClearRecords()
{
    pageBlocks.clear();
    pageFontStacks.clear();
    pageStartProhibit.clear();
    pageProhibit.clear();
    pageStartTextRule.clear();
    pageTextRule.clear();
    layerBlocks.clear();
    loopingSounds.clear();
    bgmLooping = false;
    bgmBlock = CScriptBlock();
}

}  // namespace solvane
