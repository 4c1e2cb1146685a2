#pragma once

#include "base/TRect.h"
#include "display/IDisplayObject.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace solvane {

class ISurface;

// The six pointer events of a layer. Any other value addresses nothing.
enum LayerEventKind : std::int32_t {
    LayerEventClick = 0,
    LayerEventRollover = 1,
    LayerEventRollout = 2,
    LayerEventDragIn = 3,
    LayerEventDrag = 4,
    LayerEventDragOut = 5,
};
constexpr int kLayerEventKindCount = 6;

// A layer event handler; the engine binds its layer-event callback into it. May be empty.
using LayerEventHandler = std::function<void()>;

// Everything in the layer tree that can carry an image and react to the pointer.
class ILayer : public virtual IDisplayObject {
public:
    ~ILayer() override = default;

    virtual std::shared_ptr<ISurface> GetSurface() const = 0;
    virtual std::shared_ptr<ISurface> GetMask() const = 0;
    virtual std::uint32_t GetColorKey() const = 0;
    virtual void GetMaskTransition(std::int32_t& vague, std::int32_t& step) const = 0;
    virtual std::uint32_t GetClickableThreshold() const = 0;
    virtual bool GetDraggable() const = 0;
    virtual TRect<float> GetDragArea() const = 0;
    virtual LayerEventHandler GetEventHandler(std::int32_t kind) const = 0;
    virtual bool GetEventEnabled(std::int32_t kind) const = 0;
    virtual void SetSurface(std::shared_ptr<ISurface> surface) = 0;
    virtual void SetMask(std::shared_ptr<ISurface> mask) = 0;
    virtual void SetColorKey(std::uint32_t rgb) = 0;
    virtual void SetMaskTransition(std::int32_t vague, std::int32_t step) = 0;
    virtual void SetClickableThreshold(std::uint32_t threshold) = 0;
    virtual void SetDraggable(bool draggable) = 0;
    virtual void SetDragArea(const TRect<float>& area) = 0;
    virtual void SetEventHandler(std::int32_t kind, LayerEventHandler handler) = 0;
    virtual void SetEventEnabled(std::int32_t kind, bool enabled) = 0;
    virtual void BeginDrag() = 0;
};

}  // namespace solvane
