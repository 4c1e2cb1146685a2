/*
 * Binds the font, ruby and link tags that act on the current message layer. Each message layer
 * name has its own stack of font properties in m_fontStacks: fontinit resets the stack to the
 * default, font pushes a new entry or replaces the top one, and /font pops and applies the new top
 * to the layer. Ruby collects base text between ruby and /ruby and places it with PlaceText,
 * carrying the span over to the next page when the line overflows. Most handlers end with
 * RecordTextBlock so the tag is kept with the page for loads and the backlog.
 */
#include "engine/CSolvane.h"

#include "display/CFontProperty.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <cstdlib>
#include <vector>

namespace solvane {

CSolvane::TagGroup CSolvane::FontTags()
{
    static const TagBinding tags[] = {
        {"fontdefault", &CSolvane::TagFontDefault},
        {"fontinit", &CSolvane::TagFontInit},
        {"font", &CSolvane::TagFont},
        {"/font", &CSolvane::TagFontEnd},
        {"ruby", &CSolvane::TagRuby},
        {"/ruby", &CSolvane::TagRubyEnd},
        {"link", &CSolvane::TagLink},
        {"/link", &CSolvane::TagLinkEnd},
        {"linkreset", &CSolvane::TagLinkEnable},
        {"linkenable", &CSolvane::TagLinkEnable},
        {"linkdisable", &CSolvane::TagLinkDisable},
    };
    return tags;
}

void CSolvane::ResetFontState()
{
    // m_fontStacks and m_rubyCollecting are left as they are.
    m_messageLayerStack.clear();
    m_rubyText.clear();
    m_rubyCarried = false;
}

void CSolvane::TagFontDefault(CScriptBlock& block, bool)
{
    // Only the default changes here. Layers take it when fontinit runs.
    m_defaultFontProperty.SetFromParameters(block.attributes);
}

void CSolvane::TagFontInit(CScriptBlock& block, bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        // The layer's values are overwritten, and the stack restarts with the default as its
        // single bottom entry, which /font never pops.
        layer->GetValues().Assign(m_defaultFontProperty.values);
    }
    std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
    stack.clear();
    stack.push_back(m_defaultFontProperty);
    RecordTextBlock(block, replay);
}

void CSolvane::TagFont(CScriptBlock& block, bool replay)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    // The layer's values carry no overflow value: a new set starts from 0.
    CFontProperty property;
    if (layer) {
        property.values = layer->GetValues();
    }
    // The parameters are applied on top of the layer's current values, so any key the tag leaves
    // out keeps its current value.
    property.SetFromParameters(block.attributes);
    if (layer) {
        layer->GetValues().Assign(property.values);
    }
    std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
    // stack="0" replaces the top entry instead of pushing a new one. Example: with [default] on
    // the stack, font size=30 stack=0 leaves one entry, and a later /font is refused.
    if (stack.empty() || block.Get("stack") != "0") {
        stack.push_back(property);
    } else {
        stack.back() = property;
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagFontEnd(CScriptBlock& block, bool replay)
{
    std::deque<CFontProperty>& stack = m_fontStacks[m_currentMessageLayerName];
    // The bottom entry is kept. A /font with nothing above it is logged and not recorded.
    if (stack.size() <= 1) {
        ScriptError(LogLevel::Trace, block, "対になるfontタグが見つかりません。");
        return;
    }
    stack.pop_back();
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->GetValues().Assign(stack.back().values);
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagRuby(CScriptBlock& block, bool replay)
{
    if (m_rubyCollecting) {
        // The first span keeps collecting, and the nested tag is still recorded below.
        ScriptError(LogLevel::Error, block, "rubyタグは二重にできません。");
    } else {
        m_rubyCollecting = true;
        m_rubyCarried = false;
        m_rubyBaseText.clear();
        m_rubyText = block.Get("text");
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagRubyEnd(CScriptBlock& block, bool replay)
{
    if (!m_rubyCollecting) {
        ScriptError(LogLevel::Error, block, "対になるrubyタグが見つかりません。");
        return;
    }
    std::size_t stop = 0;
    const std::int32_t result = PlaceText(block, m_rubyBaseText, &m_rubyText, stop);
    // -1 means the base text cannot fit any line, so the span is dropped. -2 means the text
    // overflowed and is handed to QueueOverflow.
    if (result == -1) {
        ScriptError(LogLevel::Warning, block, kBlockTooLongForLine, m_rubyBaseText.c_str());
        m_rubyCollecting = false;
        m_rubyCarried = false;
        return;
    }
    // The span stays open while its copy waits for the next page.
    if (result == -2 && QueueOverflow(block, m_rubyBaseText, block)) {
        m_rubyCarried = true;
        return;
    }
    m_rubyCollecting = false;
    if (m_rubyCarried) {
        // The page break took the span's beginning into the old page: this page records it
        // again, or a load and the backlog would show the page without the span.
        m_rubyCarried = false;
        // A ruby tag and a print of the base text are built and recorded ahead of the /ruby block
        // itself.
        CScriptBlock opening = block;
        opening.name = "ruby";
        opening.attributes = {{"text", m_rubyText}};
        RecordTextBlock(opening, replay);
        CScriptBlock base = block;
        base.name = "print";
        base.attributes = {{"data", m_rubyBaseText}};
        RecordTextBlock(base, replay);
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagLink(CScriptBlock& block, bool replay)
{
    if (!block.Has("file")) {
        // A link with no "file" takes the file it was written in, so the recorded block and the
        // event both carry it.
        block.attributes["file"] = m_caret.file;
    }
    const std::string& type = block.Get("type");
    const auto& layer = m_stage->GetCurrentMessageLayer();
    // For any other type no link is begun on the layer, but the block is still recorded.
    if (layer && (type.empty() || type == "0" || type == "1")) {
        // The layer belongs to the engine's stage, so the engine outlives the handler.
        CLinkableTextLayer::LinkHandler handler = [this, event = block] { RunEvent(event); };
        if (type == "1") {
            std::vector<std::uint32_t> colors;
            for (const char* key : {"color", "shadowcolor", "outlinecolor"}) {
                // The colours are read as hex in the order color, shadowcolor, outlinecolor, e.g.
                // "ff0000" gives 0xFF0000. Text that is not hex gives 0.
                colors.push_back(static_cast<std::uint32_t>(std::strtoul(block.Get(key).c_str(), nullptr, 16)));
            }
            layer->BeginColorLink(std::move(handler), std::move(colors));
        } else {
            layer->BeginLink(std::move(handler));
        }
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagLinkEnd(CScriptBlock& block, bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->EndLink();
    }
    RecordTextBlock(block, replay);
}

// Serves both linkreset and linkenable. Enabling and disabling are not recorded.
void CSolvane::TagLinkEnable(CScriptBlock&, bool)
{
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
