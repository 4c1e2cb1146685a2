/*
 * Tags that set the play modes (auto mode, skip, read tracking, hide and backlog), mostly by
 * storing flags and lists that other engine code reads. A boolean attribute counts as on for any
 * value but "0". The auto mode indicator and the backlog icon are kept per message layer, keyed by
 * the current layer's name when the tag runs. Lists such as syncse, window and hide are comma
 * lists split in the engine's encoding.
 */
#include "engine/CSolvane.h"

#include "base/MultibyteText.h"
#include "display/CBackLog.h"
#include "display/CStage.h"
#include "window/CMultiTouch.h"

#include <string>
#include <vector>

namespace solvane {

namespace {

// A boolean attribute: false only for "0".
bool IsOn(const CScriptBlock& block, const char* key)
{
    // Unlike the message-layer helper, an empty value counts as on here.
    return block.Get(key) != "0";
}

// The pieces of a comma list; empty pieces name nothing and are left out.
std::vector<std::string> SplitList(const std::string& text, Encoding encoding)
{
    std::vector<std::string> pieces;
    SplitText(text, pieces, ",", encoding);
    // Any empty piece, as the middle one of "a,,b", is erased.
    std::erase(pieces, std::string());
    return pieces;
}

}  // namespace

CSolvane::TagGroup CSolvane::ModeTags()
{
    static const TagBinding tags[] = {
        {"automode", &CSolvane::TagAutoMode},       {"skip", &CSolvane::TagSkip},
        {"alreadyread", &CSolvane::TagAlreadyRead}, {"hide", &CSolvane::TagHide},
        {"backlog", &CSolvane::TagBacklog},
    };
    return tags;
}

// Attributes apply in this order, so "allow" "0" hides the indicator that "layer" just stored.
void CSolvane::TagAutoMode(CScriptBlock& block, bool)
{
    // Keyed by the current layer; operator[] makes an entry the first time.
    CIconInfo& indicator = m_autoModeIndicators[m_currentMessageLayerName];
    if (block.Has("layer")) {
        indicator.shown = true;
        indicator.path = block.Get("layer");
    } else {
        // Without a layer attribute the indicator for this layer is hidden, so every automode tag
        // must repeat layer to keep it shown.
        indicator.shown = false;
    }
    if (block.Has("stopbyclick")) {
        m_autoModeStopsOnClick = IsOn(block, "stopbyclick");
    }
    if (block.Has("stopbystop")) {
        m_autoModeStopsOnStop = IsOn(block, "stopbystop");
    }
    if (block.Has("syncse")) {
        m_autoModeSyncList = SplitList(block.Get("syncse"), m_encoding);
    }
    const bool allow = IsOn(block, "allow");
    if (!allow) {
        // Forbidding auto mode also stops one that is running, and turns off touch hold.
        SetAutoMode(false, false);
        if (m_touch) {
            m_touch->SetUseTouchHold(false);
        }
    }
    // Stored after SetAutoMode, so that call still sees the earlier setting.
    m_autoModeAllowed = allow;
}

void CSolvane::TagSkip(CScriptBlock& block, bool)
{
    // Every skip tag sets the allowance again; only unread is kept when absent.
    AllowSkip(IsOn(block, "allow"));
    if (block.Has("unread")) {
        m_unreadSkipAllowed = IsOn(block, "unread");
    }
}

void CSolvane::TagAlreadyRead(CScriptBlock& block, bool)
{
    m_readTracking = IsOn(block, "mode");
}

void CSolvane::TagHide(CScriptBlock& block, bool)
{
    m_hideAllowed = IsOn(block, "allow");
    if (block.Has("window")) {
        // The set is replaced, not merged.
        m_hideLayerSet.clear();
        for (std::string& path : SplitList(block.Get("window"), m_encoding)) {
            m_hideLayerSet.insert(std::move(path));
        }
    }
}

void CSolvane::TagBacklog(CScriptBlock& block, bool)
{
    m_backlogAllowed = IsOn(block, "allow");
    if (block.Has("includefont")) {
        m_backlogIncludeFont = IsOn(block, "includefont");
    }
    if (block.Has("messagelayer")) {
        m_backlogLayerName = block.Get("messagelayer");
        // Made now so backlog mode finds it, without taking the current layer's place.
        if (m_stage->GetMessageLayers().count(m_backlogLayerName) == 0) {
            m_stage->SelectMessageLayer(m_backlogLayerName, 0);
            m_stage->SelectMessageLayer(m_currentMessageLayerName, 0);
        }
    }
    // Kept per current layer, like the auto mode indicator.
    CIconInfo& icon = m_backlogLayers[m_currentMessageLayerName];
    if (block.Has("layer")) {
        icon.shown = true;
        icon.path = block.Get("layer");
    } else {
        icon.shown = false;
    }
    if (block.Has("hide")) {
        m_backlogHideLayerSet.clear();
        for (std::string& path : SplitList(block.Get("hide"), m_encoding)) {
            m_backlogHideLayerSet.insert(std::move(path));
        }
    }
    // Only a clear attribute with a value other than "0" empties the backlog.
    if (block.Has("clear") && IsOn(block, "clear")) {
        // Pages on show hold indices into the lists about to be emptied.
        m_backLog->ReleaseDisplayedPages();
        m_backLog->pages.clear();
        m_backLog->fontStacks.clear();
        m_backLog->pageBlocks.clear();
    }
}

}  // namespace solvane
