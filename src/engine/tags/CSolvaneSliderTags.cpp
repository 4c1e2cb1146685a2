#include "engine/CSolvane.h"

#include "display/CStage.h"
#include "display/CUISlider.h"
#include "engine/CSolvaneVariables.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace solvane {

CSolvane::TagGroup CSolvane::SliderTags()
{
    static const TagBinding tags[] = {
        {"slider", &CSolvane::TagSlider},
        {"uidel", &CSolvane::TagUiDel},
    };
    return tags;
}

void CSolvane::TagSlider(CScriptBlock& block, bool)
{
    CStage& stage = *m_stage;
    auto slider = std::make_shared<CUISlider>(stage.GetRenderer(), stage.GetImageLoaders());

    CUISlider::ParameterMap parameters;
    parameters["x"] = static_cast<float>(std::atof(block.Get("x").c_str()));
    parameters["y"] = static_cast<float>(std::atof(block.Get("y").c_str()));
    if (block.Has("width")) {
        parameters["width"] = block.GetInt("width");
    }
    if (block.Has("height")) {
        parameters["height"] = block.GetInt("height");
    }
    parameters["background_path"] = block.Get("background_path");
    parameters["controller_path"] = block.Get("controller_path");
    const std::int32_t minimum = block.GetInt("var_min");
    parameters["var_min"] = minimum;
    parameters["var_max"] = block.GetInt("var_max");
    const std::string name = block.Get("var_name");
    parameters["var_now"] = m_variables->GetInt(name);
    // The slider holds the store and the name, not the value. It reports the value counted from
    // the minimum, and places its knob from the variable less the minimum: the variable gets the
    // minimum added back, so that a slider made again from it puts the knob where it was.
    parameters["onslide"] = CUISlider::SlideHandler([variables = m_variables, name, minimum](std::int64_t value) {
        const std::int64_t sum = minimum + value;
        variables->SetInt(
            name, static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                     std::numeric_limits<std::int32_t>::max())));
    });

    if (slider->SetParameters(parameters)) {
        ScriptError(LogLevel::Error, block, "パラメータが不足しているか、間違っています。");
        return;
    }
    stage.GetUIObjects()[block.Get("id")] = slider;
}

void CSolvane::TagUiDel(CScriptBlock& block, bool)
{
    m_stage->GetUIObjects().erase(block.Get("id"));
}

}  // namespace solvane
