#include "engine/CSolvane.h"

#include "display/CStage.h"
#include "display/CUISlider.h"
#include "engine/CSolvaneVariables.h"

#include <cstdlib>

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
    parameters["var_min"] = block.GetInt("var_min");
    parameters["var_max"] = block.GetInt("var_max");
    const std::string name = block.Get("var_name");
    parameters["var_now"] = m_variables->GetInt(name);
    // The slider holds the store and the name, not the value.
    parameters["onslide"] = CUISlider::SlideHandler(
        [variables = m_variables, name](std::int32_t value) { variables->SetInt(name, value); });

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
