#pragma once

#include <cstdint>

namespace solvane {

// Everything shown on screen. Implementations inherit this as a virtual base.
// Only the members the media loaders use so far; the display subsystem completes it.
class IDisplayObject {
public:
    virtual ~IDisplayObject() = default;

    virtual float GetLeft() const = 0;
    virtual float GetTop() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;

    virtual void SetLeft(float value) = 0;
    virtual void SetTop(float value) = 0;
    virtual void SetAlpha(float value) = 0;
    virtual void SetLayerMode(std::int32_t mode) = 0;
};

}  // namespace solvane
