// The var tag's queries of what is shown and heard: message layers, the backlog, layers and
// sounds.
#include "engine/CSolvane.h"

#include "base/CIni.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"

#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <vector>

namespace solvane {

namespace {

// Toward zero; values no integer can hold saturate and NaN reads as 0.
std::int32_t Truncate(float value)
{
    // NaN fails every comparison below, so it is caught first.
    if (std::isnan(value)) {
        return 0;
    }
    // 2^31 is exact as a float and a cast at or past it has no defined result, so 3e9 gives
    // 2147483647 and -3e9 gives -2147483648.
    constexpr float kLimit = 2147483648.0f;  // 2^31
    if (value >= kLimit) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// The fonts (with allfont) and then the blocks of one page as an array of texts.
void WritePageTags(CSolvaneVariables& variables, const std::string& name, const std::deque<CFontProperty>* fonts,
                   const std::vector<CScriptBlock>& blocks)
{
    // Fonts come first, so with three fonts the first block lands at index 3 and .size counts
    // fonts and blocks together.
    std::int32_t count = 0;
    if (fonts != nullptr) {
        for (const CFontProperty& font : *fonts) {
            variables.SetString(name + "." + std::to_string(count++), font.ToString());
        }
    }
    for (const CScriptBlock& block : blocks) {
        variables.SetString(name + "." + std::to_string(count++), block.GetAttributeText());
    }
    variables.SetInt(name + ".size", count);
}

// The display properties of a layer's back page under prefix followed by ".left" and so on.
void WriteLayerProperties(CSolvaneVariables& variables, const std::string& prefix, const CLayerSet& layer)
{
    // A layer without back properties writes nothing, leaving any earlier values under prefix as
    // they were.
    const std::shared_ptr<IDisplayObject> properties = layer.GetBackProperties();
    if (!properties) {
        return;
    }
    const IDisplayObject& p = *properties;
    variables.SetInt(prefix + ".left", Truncate(p.GetLeft()));
    variables.SetInt(prefix + ".top", Truncate(p.GetTop()));
    variables.SetInt(prefix + ".width", Truncate(p.GetWidth()));
    variables.SetInt(prefix + ".height", Truncate(p.GetHeight()));
    // Alpha is written on a 0..255 scale and the scales in percent: alpha 0.5 gives 127.5,
    // truncated to 127, and xscale 1.5 gives 150.
    variables.SetInt(prefix + ".alpha", Truncate(p.GetAlpha() * 255.0f));
    variables.SetInt(prefix + ".xscale", Truncate(p.GetXScale() * 100.0f));
    variables.SetInt(prefix + ".yscale", Truncate(p.GetYScale() * 100.0f));
    variables.SetInt(prefix + ".rotate", Truncate(p.GetRotate()));
    variables.SetInt(prefix + ".layermode", p.GetLayerMode());
    variables.SetInt(prefix + ".negative", p.GetNegative() ? 1 : 0);
    variables.SetInt(prefix + ".grayscale", p.GetGrayscale() ? 1 : 0);
    variables.SetInt(prefix + ".colormultiply", static_cast<std::int32_t>(p.GetColorMultiply()));
    variables.SetString(prefix + ".shader", p.GetShader());
    variables.SetInt(prefix + ".visible", p.GetVisible() ? 1 : 0);
}

void WriteSoundState(CSolvaneVariables& variables, const std::string& prefix, const CSoundManager& manager,
                     std::int32_t id)
{
    // playing takes the manager's state value as it is.
    variables.SetInt(prefix + ".playing", manager.GetState(id));
    variables.SetInt(prefix + ".gain", manager.GetVolume(id));
    variables.SetInt(prefix + ".pan", manager.GetPan(id));
}

}  // namespace

// With no current message layer this and the two functions below write 0.
void CSolvane::VarMessageLayerWidth(const CScriptBlock&, const std::string& name)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    m_variables->SetInt(name, layer ? Truncate(layer->GetTextWidth()) : 0);
}

void CSolvane::VarMessageLayerHeight(const CScriptBlock&, const std::string& name)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    // The height is the bottom of the current line.
    m_variables->SetInt(name, layer ? Truncate(layer->GetCurrentLineBottom()) : 0);
}

void CSolvane::VarMessageLayerLineWidth(const CScriptBlock&, const std::string& name)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    m_variables->SetInt(name, layer ? Truncate(layer->GetLastLineWidth()) : 0);
}

// An unknown id writes nothing, not even .size; allfont adds fonts only when a font stack is
// stored under the same id.
void CSolvane::VarMessageTags(const CScriptBlock& block, const std::string& name)
{
    const std::string& id = block.Get("id");
    const auto blocks = m_saveData->pageBlocks.find(id);
    if (blocks == m_saveData->pageBlocks.end()) {
        return;
    }
    const std::deque<CFontProperty>* fonts = nullptr;
    if (block.IsSet("allfont")) {
        if (const auto stack = m_saveData->pageFontStacks.find(id); stack != m_saveData->pageFontStacks.end()) {
            fonts = &stack->second;
        }
    }
    WritePageTags(*m_variables, name, fonts, blocks->second);
}

void CSolvane::VarBacklogSize(const CScriptBlock&, const std::string& name)
{
    m_variables->SetInt(name, m_backLog ? static_cast<std::int32_t>(m_backLog->pageBlocks.size()) : 0);
}

void CSolvane::VarBacklogTags(const CScriptBlock& block, const std::string& name)
{
    // Compared unsigned, so a negative page is out of range as well.
    const auto page = static_cast<std::uint32_t>(ReadIntLikeAtoi(block.Get("page")));
    if (!m_backLog || page >= m_backLog->pageBlocks.size()) {
        return;
    }
    const std::deque<CFontProperty>* fonts = nullptr;
    // The font stack list can be shorter than the page list; a page without a stack gets no fonts.
    if (block.IsSet("allfont") && page < m_backLog->fontStacks.size()) {
        fonts = &m_backLog->fontStacks[page];
    }
    WritePageTags(*m_variables, name, fonts, m_backLog->pageBlocks[page]);
}

// With an id, only that layer's properties are written, under name itself; an unknown id writes
// nothing.
void CSolvane::VarLayerInfo(const CScriptBlock& block, const std::string& name)
{
    const std::shared_ptr<CSolvaneLayer>& root = m_stage->GetRootLayer();
    if (!root) {
        return;
    }
    if (const auto id = block.attributes.find("id"); id != block.attributes.end()) {
        if (const std::shared_ptr<CLayerSet> layer = root->FindLayer(id->second)) {
            WriteLayerProperties(*m_variables, name, *layer);
        }
        return;
    }
    CSolvaneLayer::LayerMap collected;
    root->CollectLayersByName(std::string(), collected);
    // Copied into an ordered map so indices follow path order, "bg" before "chara/a".
    const std::map<std::string, std::shared_ptr<CSolvaneLayer>> byPath(collected.begin(), collected.end());
    m_variables->SetInt(name + ".size", static_cast<std::int32_t>(byPath.size()));
    // With style=map each layer's entries are keyed by its path instead of a running index; .size
    // is written either way.
    const bool byName = block.Get("style") == "map";
    std::int32_t index = 0;
    for (const auto& [path, layer] : byPath) {
        const std::string prefix = name + "." + (byName ? path : std::to_string(index++));
        m_variables->SetString(prefix + ".id", path);
        // A null layer still gets its .id.
        if (layer) {
            WriteLayerProperties(*m_variables, prefix, *layer);
        }
    }
}

// With an id, one effect sound's state goes under name; an id with no sound writes only playing=0.
void CSolvane::VarSoundInfo(const CScriptBlock& block, const std::string& name)
{
    if (const auto id = block.attributes.find("id"); id != block.attributes.end()) {
        const auto sound = m_effectSoundIds.find(id->second);
        if (sound == m_effectSoundIds.end()) {
            m_variables->SetInt(name + ".playing", 0);
            return;
        }
        WriteSoundState(*m_variables, name, *m_effectManager, sound->second);
        return;
    }
    // Without an id the music sound's state goes under name, and each effect sound follows at
    // name.0, name.1 and so on in the map's order.
    WriteSoundState(*m_variables, name, *m_musicManager, m_musicSoundId);
    m_variables->SetInt(name + ".size", static_cast<std::int32_t>(m_effectSoundIds.size()));
    std::int32_t index = 0;
    for (const auto& [effect, sound] : m_effectSoundIds) {
        const std::string prefix = name + "." + std::to_string(index++);
        m_variables->SetString(prefix + ".id", effect);
        WriteSoundState(*m_variables, prefix, *m_effectManager, sound);
    }
}

}  // namespace solvane
