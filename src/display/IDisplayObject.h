#pragma once

#include "base/TRect.h"
#include "display/CMatrix2D.h"
#include "display/OutlinePolygon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// Bits of pending display changes.
enum ChangeFlags : std::uint32_t {
    ChangeGeometry = 0x01,  // the world matrix must be rebuilt
    ChangeAlpha = 0x02,
    ChangeAppearance = 0x04,  // pixels or effects changed
    ChangeLayerMode = 0x08,
    ChangeColorKey = 0x10,
    ChangeVisibility = 0x20,
};

// One named float array handed to a custom effect.
struct ShaderConstant {
    std::string name;
    std::vector<float> values;

    bool operator==(const ShaderConstant& other) const = default;
};
using ShaderConstantList = std::vector<ShaderConstant>;

// Everything shown on screen. Implementations inherit this as a virtual base.
class IDisplayObject {
public:
    virtual ~IDisplayObject() = default;

    // A new object of the same class; with copyState a copy of every field, else a default one.
    virtual std::shared_ptr<IDisplayObject> Clone(bool copyState) const = 0;

    // The per-frame passes, with the owner's world matrix and effective opacity.
    virtual void Update(const CMatrix2D& parent, float parentAlpha) = 0;
    virtual void Draw(const CMatrix2D& parent, float parentAlpha) = 0;

    virtual float GetLeft() const = 0;
    virtual float GetTop() const = 0;
    virtual float GetRight() const = 0;
    virtual float GetBottom() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetAlpha() const = 0;
    virtual float GetAnchorX() const = 0;
    virtual float GetAnchorY() const = 0;
    virtual float GetXScale() const = 0;
    virtual float GetYScale() const = 0;
    virtual float GetRotate() const = 0;
    virtual bool GetReverseX() const = 0;
    virtual bool GetReverseY() const = 0;
    virtual const TRect<float>& GetClip() const = 0;
    virtual std::int32_t GetLayerMode() const = 0;
    virtual bool GetNegative() const = 0;
    virtual bool GetGrayscale() const = 0;
    virtual std::uint32_t GetColorMultiply() const = 0;
    virtual std::string GetShader() const = 0;
    virtual ShaderConstantList GetShaderConstants() const = 0;
    virtual bool GetVisible() const = 0;
    virtual std::uint32_t GetChangeFlags() const = 0;

    virtual void SetLeft(float value) = 0;
    virtual void SetTop(float value) = 0;
    virtual void SetAlpha(float value) = 0;
    virtual void SetAnchorX(float value) = 0;
    virtual void SetAnchorY(float value) = 0;
    virtual void SetXScale(float value) = 0;
    virtual void SetYScale(float value) = 0;
    virtual void SetRotate(float degrees) = 0;
    virtual void SetReverseX(bool value) = 0;
    virtual void SetReverseY(bool value) = 0;
    virtual void SetClip(const TRect<float>& clip) = 0;
    virtual void SetLayerMode(std::int32_t mode) = 0;
    virtual void SetNegative(bool value) = 0;
    virtual void SetGrayscale(bool value) = 0;
    virtual void SetColorMultiply(std::uint32_t rgb) = 0;
    virtual void SetShader(const std::string& name) = 0;
    virtual void SetShaderConstants(const ShaderConstantList& constants) = 0;
    virtual void SetVisible(bool value) = 0;
    virtual void AddChangeFlags(std::uint32_t bits) = 0;

    // Grows box by the object's corners under m (m already includes the local transform when
    // mIsWorld); never resets the box.
    virtual void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) = 0;
    virtual void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) = 0;

    // Removes the change bits that the passes since the last call handled.
    virtual void ClearHandledChanges() = 0;
};

}  // namespace solvane
