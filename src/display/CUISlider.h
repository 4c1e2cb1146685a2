#pragma once

#include "display/CDisplayObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace solvane {

class CImageLoaders;
class IGraphicsRenderer;
class ILayer;

// A slider drawn above the layer tree: a track image and a knob image that the player drags with
// the left button along one axis. The knob's place stands for a value between a minimum and a
// maximum; every move reports the new value, counted from the minimum, to a handler. The range
// of two int32 bounds may exceed int32, so it and the reported value are 64-bit.
class CUISlider : public CDisplayObject {
public:
    using SlideHandler = std::function<void(std::int64_t)>;
    using Parameter = std::variant<float, std::int32_t, std::string, SlideHandler>;
    using ParameterMap = std::map<std::string, Parameter>;

    static constexpr std::int32_t kHorizontal = 0;
    static constexpr std::int32_t kVertical = 1;

    CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders);
    CUISlider(const CUISlider&) = default;
    CUISlider& operator=(const CUISlider&) = delete;
    ~CUISlider() override = default;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;

    // "width" (horizontal) or "height" (vertical) must be present, and every one of "x", "y"
    // (float), "background_path", "controller_path" (text), "var_min", "var_max", "var_now" (int)
    // and "onslide"; both images must load. True on failure.
    virtual bool SetParameters(const ParameterMap& parameters);

    void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

    std::int32_t GetOrientation() const { return m_orientation; }
    float GetTrackLength() const { return m_trackLength; }
    const std::shared_ptr<ILayer>& GetBackgroundLayer() const { return m_backgroundLayer; }
    const std::shared_ptr<ILayer>& GetControllerLayer() const { return m_controllerLayer; }
    bool IsDragging() const { return m_dragging; }

private:
    // Loads the image into a new surface of the layer; true on failure.
    bool LoadImage(ILayer& layer, const std::string& name);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_imageLoaders;
    std::int32_t m_orientation = kHorizontal;
    std::shared_ptr<ILayer> m_backgroundLayer;
    std::shared_ptr<ILayer> m_controllerLayer;
    float m_trackLength = 0.0f;
    std::int32_t m_minValue = 0;
    std::int64_t m_range = 0;
    SlideHandler m_onSlide;
    bool m_dragging = false;
    float m_lastPointer = 0.0f;
};

}  // namespace solvane
