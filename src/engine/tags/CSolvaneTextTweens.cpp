/*
 * Builds per-layer and backlog text tween lists from script tags and shows text with them.
 * scetween with mode init empties the chosen list and with mode add appends one tween; any other
 * mode is ignored. scein and sceout show the current message layer with its show or hide list. The
 * in and out lists are read when pending text is shown and when a page break clears the layer.
 */
#include "engine/CSolvane.h"

#include "base/EaseCode.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

namespace solvane {

namespace {

// Text tweens read "none" as the linear curve and any name that is no curve as one past the
// last curve (which runs linear too).
constexpr std::int32_t kUnnamedEase = EaseInOutBounce + 1;

std::int32_t EaseFromName(const std::string& name)
{
    if (name == "none") {
        return EaseLinear;
    }
    const int code = EaseCodeFromName(name);
    // A name that EaseCodeFromName maps to the linear code is taken as unknown, so only "none"
    // yields EaseLinear.
    return code != EaseLinear ? code : kUnnamedEase;
}

// Maps a tag parameter name to the tween's parameter index and the factor that converts tag units.
struct ParameterRow {
    std::string_view name;
    std::int32_t parameter;
    float divisor;
};

// alpha is divided by 255 and the scales by 100, so diff=128 on alpha becomes about 0.502 and
// diff=50 on xscale becomes 0.5.
constexpr ParameterRow kParameters[] = {
    {"left", 0, 1.0f},     {"top", 1, 1.0f},      {"alpha", 2, 255.0f},
    {"xscale", 3, 100.0f}, {"yscale", 4, 100.0f}, {"rotate", 5, 1.0f},
};
constexpr std::string_view kEntirePrefix = "entire";

}  // namespace

CSolvane::TagGroup CSolvane::TextTweenTags()
{
    static const TagBinding tags[] = {
        {"scein", &CSolvane::TagSceIn},
        {"sceout", &CSolvane::TagSceOut},
        {"scetween", &CSolvane::TagSceTween},
    };
    return tags;
}

// Per-layer lists are created on first use by operator[]; the backlog lists are one set for all
// layers; an unknown type gives nullptr.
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
    // Parameter 6, with divisor 1 and entire false, is kept when the name matches no row.
    info.param = 6;
    info.entire = false;
    float divisor = 1.0f;
    std::string_view param = block.Get("param");
    // "entirealpha" is read as alpha with entire set; the flag is only kept when the rest names a
    // row.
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
    // time wins over msec when both are given.
    const char* duration = block.Has("time") ? "time" : "msec";
    info.time = static_cast<std::int32_t>(std::atoi(block.Get(duration).c_str()));
    const auto random = block.attributes.find("randomdelay");
    info.randomdelay = random != block.attributes.end() && random->second != "0";
    info.yoyo = 0;
    // Only the in, show, backlog_down_in and backlog_up_in types hold inward tweens; every other
    // type is outward.
    info.outward = !(type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in");
    list->push_back(info);
}

void CSolvane::ShowTextWithTweens(const std::map<std::string, CTextLayer::TweenList>& tweens, CScriptBlock& block,
                                  bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->Invalidate();
        const auto found = tweens.find(m_currentMessageLayerName);
        // A layer with no list entry is shown with an empty list.
        layer->ShowWithTweens(found != tweens.end() ? found->second : CTextLayer::TweenList(), false);
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagSceIn(CScriptBlock& block, bool replay)
{
    ShowTextWithTweens(m_showTweens, block, replay);
}

void CSolvane::TagSceOut(CScriptBlock& block, bool replay)
{
    ShowTextWithTweens(m_hideTweens, block, replay);
}

}  // namespace solvane
