/*
 * Handles script tags that set line-breaking rules, indentation pairs, word parts and click-wait
 * glyph placement for the current message layer. The text rule tags cut their attribute strings
 * into whole characters of the engine's encoding and hand them to the current message layer when
 * there is one. Outside replay they record the block both in the page's block list and in a
 * per-layer pending entry of the save data, which a page break later moves to the page-start
 * record. The glyph tag only updates the per-layer glyph info and hides the named glyph layers.
 */
#include "engine/CSolvane.h"

#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "save/CSaveData.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace solvane {

namespace {

// The text cut into whole characters of the engine's encoding.
std::vector<std::string> SplitCharacters(std::string_view text, Encoding encoding)
{
    std::vector<std::string> characters;
    // Each step advances by the length of the character starting at pos, so multi-byte characters
    // stay whole; an empty text gives an empty vector.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = CharacterLengthAt(text, pos, encoding);
        characters.emplace_back(text.substr(pos, length));
        pos += length;
    }
    return characters;
}

std::unordered_set<std::string> CharacterSet(std::string_view text, Encoding encoding)
{
    const std::vector<std::string> characters = SplitCharacters(text, encoding);
    // Duplicates collapse: "aba" gives the two-entry set {"a", "b"}.
    return {characters.begin(), characters.end()};
}

}  // namespace

CSolvane::TagGroup CSolvane::TextRuleTags()
{
    // The array is static, so it outlives each call that returns it.
    static const TagBinding tags[] = {
        {"prohibit", &CSolvane::TagProhibit},
        {"indent", &CSolvane::TagIndent},
        {"wordparts", &CSolvane::TagWordParts},
        {"glyph", &CSolvane::TagGlyph},
    };
    return tags;
}

void CSolvane::TagProhibit(CScriptBlock& block, bool replay)
{
    // Without a current message layer the rule is not applied, yet it is still recorded below.
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->SetProhibitChars(CharacterSet(block.Get("head"), m_encoding),
                                CharacterSet(block.Get("foot"), m_encoding));
    }
    if (!replay) {
        RecordTextBlock(block, replay);
        m_saveData->pageProhibit[m_currentMessageLayerName] = block;
    }
}

void CSolvane::TagIndent(CScriptBlock& block, bool replay)
{
    const std::vector<std::string> characters = SplitCharacters(block.Get("pair"), m_encoding);
    std::unordered_map<std::string, std::string> pairs;
    // Characters are taken two at a time as opener then closer: "()[]" maps ( to ) and [ to ]. An
    // odd last character has no partner and is dropped, and a repeated opener keeps its last
    // closer.
    for (std::size_t i = 0; i + 1 < characters.size(); i += 2) {
        pairs[characters[i]] = characters[i + 1];
    }
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        const auto nest = block.attributes.find("nest");
        // nest is on only when present and not the literal "0"; a missing attribute turns it off.
        layer->SetIndentRule(pairs, block.GetInt("range"), nest != block.attributes.end() && nest->second != "0");
    }
    if (!replay) {
        RecordTextBlock(block, replay);
        m_saveData->pageTextRule[m_currentMessageLayerName] = block;
    }
}

void CSolvane::TagWordParts(CScriptBlock& block, bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->SetWordParts(CharacterSet(block.Get("parts"), m_encoding));
    }
    if (!replay) {
        RecordTextBlock(block, replay);
        // One entry for both rules: the later of indent and wordparts is the one kept.
        m_saveData->pageTextRule[m_currentMessageLayerName] = block;
    }
}

void CSolvane::TagGlyph(CScriptBlock& block, bool)
{
    // operator[] creates a default entry the first time a layer name is seen.
    CGlyphInfo& info = m_glyphInfos[m_currentMessageLayerName];
    const auto hide = [this](const std::string& path) {
        if (const auto layer = m_stage->GetRootLayer()->FindLayer(path)) {
            layer->SetVisible(false);
        }
    };
    // A glyph tag without layer clears the click-wait setting, while left and top keep their
    // earlier values when absent.
    info.clickWaitSet = block.Has("layer");
    if (info.clickWaitSet) {
        info.clickWaitPath = block.Get("layer");
        hide(info.clickWaitPath);
    }
    if (block.Has("left")) {
        info.clickWaitX = block.GetInt("left");
    }
    if (block.Has("top")) {
        info.clickWaitY = block.GetInt("top");
    }
    if (block.Has("rplayer")) {
        info.pageWaitSet = true;
        info.pageWaitPath = block.Get("rplayer");
        if (block.Has("rpleft")) {
            info.pageWaitX = block.GetInt("rpleft");
        }
        if (block.Has("rptop")) {
            info.pageWaitY = block.GetInt("rptop");
        }
        hide(info.pageWaitPath);
    } else {
        // Without rplayer the page wait mirrors the click wait, position included, so one glyph
        // serves both.
        info.pageWaitSet = info.clickWaitSet;
        info.pageWaitPath = info.clickWaitPath;
        info.pageWaitX = info.clickWaitX;
        info.pageWaitY = info.clickWaitY;
    }
    if (block.Has("homing")) {
        // Any homing value other than "0" turns homing on; an absent attribute keeps the previous
        // setting.
        info.homing = block.Get("homing") != "0";
    }
}

}  // namespace solvane
