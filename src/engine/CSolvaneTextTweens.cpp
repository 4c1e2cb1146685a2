/*
 * Builds the tween lists that the sce tags apply when text appears or leaves. TagSceTween resolves
 * a type name through FindTextTweenList to a list kept per current message layer (in, out, show,
 * hide) or on the backlog (four scroll lists), then either clears that list or appends one
 * CTweenInfo parsed from the block's attributes. TagSceIn and TagSceOut pass the show or hide
 * lists of the current message layer to that layer through ShowTextWithTweens, then record the
 * block.
 */
#include "engine/CSolvane.h"

#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

namespace solvane {

namespace {

// Ease names in the order of their codes from 1; "none" is 0, anything else one past the last.
constexpr std::string_view kEaseFamilies[] = {"quad", "cubic", "quart", "quint", "expo",
                                              "circ", "sine",  "back",  "elastic", "bounce"};
// Given to any ease name that matches no family; it is one past the last family code, which is 30
// (ten families of three kinds each).
constexpr std::int32_t kUnnamedEase = 31;

// Codes run family by family, three kinds each: easein_quad is 1, easeout_quad 2, easeinout_quad
// 3, easein_cubic 4, and so on up to easeinout_bounce at 30.
std::int32_t EaseFromName(const std::string& name)
{
    if (name == "none") {
        return 0;
    }
    constexpr std::string_view kKinds[] = {"easein_", "easeout_", "easeinout_"};
    std::int32_t code = 1;
    for (const std::string_view family : kEaseFamilies) {
        for (const std::string_view kind : kKinds) {
            // The length test stops the prefix and suffix from overlapping or leaving text between
            // them, so "easein_xquad" (12 bytes against 11) does not count as quad.
            if (name.size() == kind.size() + family.size() && name.starts_with(kind) && name.ends_with(family)) {
                return code;
            }
            ++code;
        }
    }
    return kUnnamedEase;
}

// Maps a param attribute name to its tween parameter code and to the number the diff value is
// divided by.
struct ParameterRow {
    std::string_view name;
    std::int32_t parameter;
    float divisor;
};

// Alpha diffs are given on a 0..255 scale and scales in percent, so a diff of 51 on alpha becomes
// 0.2 and a diff of 50 on xscale becomes 0.5.
constexpr ParameterRow kParameters[] = {
    {"left", 0, 1.0f}, {"top", 1, 1.0f}, {"alpha", 2, 255.0f}, {"xscale", 3, 100.0f}, {"yscale", 4, 100.0f},
    {"rotate", 5, 1.0f},
};
constexpr std::string_view kEntirePrefix = "entire";

}  // namespace

// The four per-layer lists are found or created under the current message layer's name by the
// map's operator[], so those types never give null; the backlog lists are shared by every layer,
// and an unknown type gives null.
CTextLayer::TweenList* CSolvane::FindTextTweenList(const std::string& type)
{
    if (type == "in") {
        return &m_inTweens[m_currentMessageLayerName];
    }
    if (type == "out") {
        return &m_outTweens[m_currentMessageLayerName];
    }
    if (type == "show") {
        return &m_showTweens[m_currentMessageLayerName];
    }
    if (type == "hide") {
        return &m_hideTweens[m_currentMessageLayerName];
    }
    CBackLog& backLog = *m_backLog;
    if (type == "backlog_down_in") {
        return &backLog.downIn;
    }
    if (type == "backlog_down_out") {
        return &backLog.downOut;
    }
    if (type == "backlog_up_in") {
        return &backLog.upIn;
    }
    if (type == "backlog_up_out") {
        return &backLog.upOut;
    }
    return nullptr;
}

// Only the modes init and add do anything: init empties the resolved list, add appends one tween
// to it.
void CSolvane::TagSceTween(CScriptBlock& block, bool)
{
    const std::string& mode = block.Get("mode");
    if (mode != "init" && mode != "add") {
        return;
    }
    const std::string& type = block.Get("type");
    CTextLayer::TweenList* list = FindTextTweenList(type);
    if (list == nullptr) {
        return;
    }
    if (mode == "init") {
        list->clear();
        return;
    }
    CTextLayer::CTweenInfo info;
    // Parameter 6, entire off and divisor 1 stay in force when the param attribute matches no row
    // of kParameters.
    info.param = 6;
    info.entire = false;
    float divisor = 1.0f;
    std::string_view param = block.Get("param");
    // A leading "entire" is cut off before the lookup, so "entirealpha" uses the alpha row with
    // entire set.
    const bool entire = param.starts_with(kEntirePrefix);
    if (entire) {
        param.remove_prefix(kEntirePrefix.size());
    }
    for (const ParameterRow& row : kParameters) {
        if (row.name == param) {
            info.param = row.parameter;
            info.entire = entire;
            divisor = row.divisor;
        }
    }
    info.ease = EaseFromName(block.Get("ease"));
    info.diff = static_cast<float>(std::atof(block.Get("diff").c_str())) / divisor;
    info.delay = static_cast<std::int32_t>(std::atoi(block.Get("delay").c_str()));
    // time is used when the block carries it, otherwise msec.
    const char* duration = block.attributes.count("time") != 0 ? "time" : "msec";
    info.time = static_cast<std::int32_t>(std::atoi(block.Get(duration).c_str()));
    const auto random = block.attributes.find("randomdelay");
    // randomdelay is on whenever the attribute is present with any value other than "0".
    info.randomdelay = random != block.attributes.end() && random->second != "0";
    info.yoyo = 0;
    // Only the four entering types are inward; out, hide and the two backlog out lists are
    // outward.
    info.outward = !(type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in");
    list->push_back(info);
}

// Invalidates the current message layer and starts its tweens from the given per-layer map, with
// an empty list when the layer has none; the block is recorded even when no message layer is
// current.
void CSolvane::ShowTextWithTweens(const std::map<std::string, CTextLayer::TweenList>& tweens, CScriptBlock& block,
                                  bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->Invalidate();
        const auto found = tweens.find(m_currentMessageLayerName);
        layer->ShowWithTweens(found != tweens.end() ? found->second : CTextLayer::TweenList(), false);
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagSceIn(CScriptBlock& block, bool replay) { ShowTextWithTweens(m_showTweens, block, replay); }

void CSolvane::TagSceOut(CScriptBlock& block, bool replay) { ShowTextWithTweens(m_hideTweens, block, replay); }

}  // namespace solvane
