/*
 * Script tags that change a message layer's font, ruby text, links and backlog settings,
 * registered by name in RegisterFontTags. Each message layer name keys its own font stack in
 * m_fontStacks, and the top entry of that stack mirrors the values held by the stage's current
 * message layer. Most tags that change the page also append their block to the save data's page
 * blocks, except when they run as a replay, so replaying the recorded blocks rebuilds the page
 * without recording it twice. The ruby tags share m_rubyCollecting, m_rubyBaseText and m_rubyText:
 * ruby opens a span, and /ruby places m_rubyBaseText with m_rubyText.
 */
#include "engine/CSolvane.h"

#include "display/CFontProperty.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace solvane {

void CSolvane::RegisterFontTags()
{
    BindTag("fontdefault", &CSolvane::TagFontDefault);
    BindTag("fontinit", &CSolvane::TagFontInit);
    BindTag("font", &CSolvane::TagFont);
    BindTag("/font", &CSolvane::TagFontEnd);
    BindTag("ruby", &CSolvane::TagRuby);
    BindTag("/ruby", &CSolvane::TagRubyEnd);
    BindTag("link", &CSolvane::TagLink);
    BindTag("/link", &CSolvane::TagLinkEnd);
    // linkreset and linkenable run the same handler, so a reset only enables the links again.
    BindTag("linkreset", &CSolvane::TagLinkEnable);
    BindTag("linkenable", &CSolvane::TagLinkEnable);
    BindTag("linkdisable", &CSolvane::TagLinkDisable);
    BindTag("chgmsg", &CSolvane::TagChgMsg);
    BindTag("/chgmsg", &CSolvane::TagChgMsgEnd);
    BindTag("backloglayer", &CSolvane::TagBacklogLayer);
    BindTag("writebacklog", &CSolvane::TagWriteBacklog);
}

void CSolvane::ResetFontState()
{
    // Only the per-layer message stack and the ruby span are cleared; m_fontStacks keeps its
    // contents, and both backlog flags go back to true.
    m_messageLayerStack.clear();
    m_rubyCollecting = false;
    m_rubyBaseText.clear();
    m_rubyText.clear();
    m_writeBacklog = true;
    m_backlogIncludeFont = true;
}

void CSolvane::RecordPageBlock(const CScriptBlock& block, bool replay)
{
    // Replayed blocks come from this list, so recording them again would duplicate the page's
    // blocks.
    if (!replay) {
        m_saveData->pageBlocks[m_currentMessageLayerName].push_back(block);
    }
}

void CSolvane::TagFontDefault(CScriptBlock& block, bool)
{
    // Only the stored default changes; the layer and the stack take it at the next fontinit. The
    // block is not recorded.
    m_defaultFontProperty.SetFromParameters(block.attributes);
}

void CSolvane::TagFontInit(CScriptBlock& block, bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->GetValues().Assign(m_defaultFontProperty.values);
    }
    // fontinit leaves exactly one default entry, and /font never pops below it.
    std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
    stack.clear();
    stack.push_back(m_defaultFontProperty);
    RecordPageBlock(block, replay);
}

void CSolvane::TagFont(CScriptBlock& block, bool replay)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    // The layer's values carry no overflow value: a new set starts from 0.
    CFontProperty property;
    // Without a current layer, the new property starts from default values plus the tag's
    // attributes.
    if (layer) {
        property.values = layer->GetValues();
    }
    property.SetFromParameters(block.attributes);
    if (layer) {
        layer->GetValues().Assign(property.values);
    }
    std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
    // stack="0" replaces the top entry instead of pushing. For example, [default] followed by font
    // stack=0 gives [new], and a /font after that finds one entry and reports an error. An empty
    // stack always gets a push.
    if (stack.empty() || block.Get("stack") != "0") {
        stack.push_back(property);
    } else {
        stack.back() = property;
    }
    RecordPageBlock(block, replay);
}

void CSolvane::TagFontEnd(CScriptBlock& block, bool replay)
{
    std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
    // Because the bottom entry is kept, an unpaired /font reports an error, leaves the stack and
    // the layer unchanged, and is not recorded.
    if (stack.size() <= 1) {
        ScriptError(3, block, "対になるfontタグが見つかりません。");
        return;
    }
    stack.pop_back();
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        // The layer goes back to the values of the entry now on top.
        layer->GetValues().Assign(stack.back().values);
    }
    RecordPageBlock(block, replay);
}

void CSolvane::TagRuby(CScriptBlock& block, bool replay)
{
    // A nested ruby is reported but still recorded, and the open span keeps its first ruby text.
    if (m_rubyCollecting) {
        ScriptError(1, block, "rubyタグは二重にできません。");
    } else {
        m_rubyCollecting = true;
        m_rubyBaseText.clear();
        m_rubyText = block.Get("text");
    }
    RecordPageBlock(block, replay);
}

void CSolvane::TagRubyEnd(CScriptBlock& block, bool replay)
{
    // Without an open span, nothing is placed or recorded.
    if (!m_rubyCollecting) {
        ScriptError(1, block, "対になるrubyタグが見つかりません。");
        return;
    }
    const auto& layer = m_stage->GetCurrentMessageLayer();
    std::int32_t result = 0;
    if (layer) {
        // A base text taller than the whole empty page is placed there once, clipped, so that
        // page breaks cannot follow each other for ever; the script is told.
        layer->SetOversizeReporter([this, &block](std::string_view unit) {
            ScriptError(2, block, "メッセージレイヤーがあふれました。(%s)", std::string(unit).c_str());
        });
        result = layer->AddWord(m_rubyBaseText, m_rubyText);
        layer->SetOversizeReporter(nullptr);
    }
    // -1 means the base text does not fit on one line; the span closes without being placed or
    // recorded.
    if (result == -1) {
        ScriptError(2, block, "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)",
                    m_rubyBaseText.c_str());
        m_rubyCollecting = false;
        return;
    }
    // -2 means the page overflowed and sets s.overflowed to 1. If the top font entry has a
    // non-zero overflow value, the span closes and is recorded as if it had been placed.
    if (result == -2) {
        ScriptError(2, block, "メッセージレイヤーがあふれました。(%s)", m_rubyBaseText.c_str());
        m_variables->SetInt("s.overflowed", 1);
        const std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
        if (stack.empty() || stack.back().overflow == 0) {
            // The span stays open: the queued copy places it on the next page.
            m_caret.pending.emplace_back("@");
            m_caret.pending.emplace_back("rp");
            m_caret.pending.push_back(block);
            return;
        }
    }
    m_rubyCollecting = false;
    RecordPageBlock(block, replay);
}

void CSolvane::TagLink(CScriptBlock& block, bool replay)
{
    // A missing file attribute is filled in before recording, so both the recorded block and the
    // handler's copy name the caret's file.
    if (block.attributes.count("file") == 0) {
        block.attributes["file"] = m_caret.file;
    }
    const std::string& type = block.Get("type");
    const auto& layer = m_stage->GetCurrentMessageLayer();
    // An empty type or "0" starts a plain link and "1" a colored one; any other type starts no
    // link, but the block is still recorded.
    if (layer && (type.empty() || type == "0" || type == "1")) {
        // The layer belongs to the engine's stage, so the engine outlives the handler.
        CLinkableTextLayer::LinkHandler handler = [this, event = block] { RunEvent(event); };
        if (type == "1") {
            std::vector<std::uint32_t> colors;
            // Each color is parsed as hexadecimal, in this order; a missing or unparsable value
            // becomes 0, and "ff0000" gives 0xFF0000.
            for (const char* key : {"color", "shadowcolor", "outlinecolor"}) {
                colors.push_back(static_cast<std::uint32_t>(std::strtoul(block.Get(key).c_str(), nullptr, 16)));
            }
            layer->BeginColorLink(std::move(handler), std::move(colors));
        } else {
            layer->BeginLink(std::move(handler));
        }
    }
    RecordPageBlock(block, replay);
}

void CSolvane::TagLinkEnd(CScriptBlock& block, bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->EndLink();
    }
    RecordPageBlock(block, replay);
}

void CSolvane::TagLinkEnable(CScriptBlock&, bool)
{
    // Enabling and disabling links act on the layer only and are never recorded.
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->EnableLinks();
    }
}

void CSolvane::TagLinkDisable(CScriptBlock&, bool)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->DisableLinks();
    }
}

}  // namespace solvane
