/*
 * Script tags that choose the message layer text goes to and that drive the backlog's display.
 * chgmsg pushes the current layer's name (unless stack="0") and switches; /chgmsg pops that name
 * and switches back, so the pairs nest. Both go through SwitchMessageLayer. It hides the click
 * glyph first, selects the layer on the stage, and gives a name met for the first time a one-entry
 * font stack, copied into the save data. backloglayer binds the backlog under the root layer or
 * unbinds it, can empty it when no page is shown, and writes counts and offsets into script
 * variables.
 */
#include "engine/CSolvane.h"

#include "display/CBackLog.h"
#include "display/CFontProperty.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <cstdlib>

namespace solvane {

namespace {

// Flags of the backlog settings: on only for a value that is neither empty nor "0".
bool IsOn(const std::string& value)
{
    // Example: "1" and "yes" are on, while "" and "0" are off.
    return !value.empty() && value != "0";
}

}  // namespace

CSolvane::TagGroup CSolvane::MessageLayerTags()
{
    // Built once, on the first call.
    static const TagBinding tags[] = {
        {"chgmsg", &CSolvane::TagChgMsg},
        {"/chgmsg", &CSolvane::TagChgMsgEnd},
        {"backloglayer", &CSolvane::TagBacklogLayer},
        {"writebacklog", &CSolvane::TagWriteBacklog},
    };
    return tags;
}

void CSolvane::SwitchMessageLayer(const CScriptBlock& block, const std::string& name, std::int32_t layered)
{
    // A homing glyph hangs on the old layer and goes back by the old layer's settings.
    HideClickWaitGlyph();
    m_currentMessageLayerName = name;
    m_stage->SelectMessageLayer(name, layered);
    // Only a name seen for the first time gets a fresh stack; a layer met again keeps its font
    // stack and current font.
    if (m_fontStacks.find(name) == m_fontStacks.end()) {
        if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
            // The new layer starts with the default font values.
            layer->GetValues().Assign(m_defaultFontProperty.values);
        }
        std::deque<CFontProperty>& stack = m_fontStacks[name];
        stack.push_back(m_defaultFontProperty);
        // The save data gets its own copy of the one-entry stack, so a save taken now brings it
        // back.
        m_saveData->pageFontStacks[name] = stack;
    }
    // Scripts can read which layer is current from this variable.
    m_variables->SetString("s.current_message_layer", name);
    ScriptError(LogLevel::Trace, block, "メッセージレイヤーが %s に変更されました。", name.c_str());
}

void CSolvane::TagChgMsg(CScriptBlock& block, bool)
{
    const auto& attributes = block.attributes;
    // Only stack="0" skips the push; a later /chgmsg then returns to an older layer, or finds
    // nothing to pop.
    if (block.Get("stack") != "0") {
        m_messageLayerStack.push_back(m_currentMessageLayerName);
    }
    const auto id = attributes.find("id");
    // Without an id, the name is the decimal of the generator's low 16 bits, a number from 0 to
    // 65535.
    const std::string name = id != attributes.end() ? id->second : std::to_string(m_random() & 0xFFFFu);
    std::int32_t layered = 0;
    const auto place = attributes.find("layered");
    if (place != attributes.end()) {
        // Three states reach SelectMessageLayer: 0 when the attribute is absent, -1 for "0", 1 for
        // any other value.
        layered = place->second == "0" ? -1 : 1;
    }
    if (layered < 0) {
        // A load does not put the layer back into the tree.
        m_saveData->layerBlocks.erase(name);
    }
    SwitchMessageLayer(block, name, layered);
}

void CSolvane::TagChgMsgEnd(CScriptBlock& block, bool)
{
    // An unmatched /chgmsg is only logged at trace level, and the layer stays as it is.
    if (m_messageLayerStack.empty()) {
        ScriptError(LogLevel::Trace, block, "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。",
                    m_currentMessageLayerName.c_str());
        return;
    }
    // Moved out before pop_back, which would leave the reference to back() dangling.
    const std::string name = std::move(m_messageLayerStack.back());
    m_messageLayerStack.pop_back();
    SwitchMessageLayer(block, name, 0);
}

void CSolvane::TagBacklogLayer(CScriptBlock& block, bool)
{
    const auto& attributes = block.attributes;
    const auto has = [&](const char* key) { return attributes.count(key) != 0; };
    CBackLog& backLog = *m_backLog;
    // Read before bind, so a tag that sets both binds under the new name.
    if (has("id")) {
        m_backlogLayerName = block.Get("id");
    }
    if (has("write")) {
        m_writeBacklog = IsOn(block.Get("write"));
    }
    if (has("includefont")) {
        m_backlogIncludeFont = IsOn(block.Get("includefont"));
    }
    if (has("bind")) {
        const auto& root = m_stage->GetRootLayer();
        if (IsOn(block.Get("bind"))) {
            // Binding with no pages does nothing.
            if (!backLog.pages.empty()) {
                // -1 marks that no page is shown; the clear test below depends on it, so bind and
                // clear in one tag also empties the pages.
                backLog.firstShownPage = backLog.lastShownPage = -1;
                backLog.scrollMax = 0.0f;
                // Its own SetTop keeps the scroll range; the new display starts from the top.
                backLog.CDisplayObject::SetTop(0.0f);
                backLog.boundLayer.reset();
                root->SetLayer(m_backlogLayerName,
                               std::make_shared<CSolvaneLayer>(true, m_stage->GetRenderer(), m_backLog,
                                                               m_stage->GetSurfaceManager()));
            }
        } else {
            // Unbinding removes whatever sits under the current backlog name.
            root->SetLayer(m_backlogLayerName, nullptr);
            backLog.ReleaseDisplayedPages();
        }
    }
    // Shown pages index these lists, so clear takes effect only while none is shown.
    if (has("clear") && backLog.firstShownPage == -1) {
        backLog.pages.clear();
        backLog.fontStacks.clear();
        backLog.pageBlocks.clear();
    }
    // The attribute's value names the variable; get_page_size="f.n" stores the page count in f.n.
    const auto query = [&](const char* key, std::int32_t value) {
        if (has(key)) {
            m_variables->SetInt(block.Get(key), value);
        }
    };
    // Counted after any clear, so clear with get_page_size gives 0.
    const auto count = static_cast<std::int32_t>(backLog.pages.size());
    query("get_page_size", count);
    query("get_displayed_page_min", backLog.firstShownPage);
    query("get_displayed_page_max", backLog.lastShownPage);
    query("get_scroll_max", static_cast<std::int32_t>(backLog.scrollMax));
    if (has("page")) {
        const std::int32_t page = std::atoi(block.Get("page").c_str());
        // A page out of range is ignored without a word; a non-number reads as page 0.
        if (page >= 0 && page < count) {
            const CBackLog::CPage& entry = backLog.pages[static_cast<std::size_t>(page)];
            if (has("get_page_annotation")) {
                m_variables->SetString(block.Get("get_page_annotation"), entry.annotation);
            }
            query("get_page_offset", static_cast<std::int32_t>(entry.offset));
        }
    }
    // A value that is not a number sets the margin to 0.
    const auto margin = [&](const char* key, float& value) {
        if (has(key)) {
            value = static_cast<float>(std::atof(block.Get(key).c_str()));
        }
    };
    margin("set_margin_top", backLog.marginTop);
    margin("set_margin_middle", backLog.marginMiddle);
    margin("set_margin_bottom", backLog.marginBottom);
}

void CSolvane::TagWriteBacklog(CScriptBlock& block, bool)
{
    const auto mode = block.attributes.find("mode");
    // A missing mode turns writing off, but an empty value turns it on, unlike IsOn above.
    m_writeBacklog = mode != block.attributes.end() && mode->second != "0";
}

}  // namespace solvane
