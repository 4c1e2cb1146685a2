#pragma once

#include "display/IDisplayObject.h"

namespace solvane {

// The common implementation of a display object: properties, change bits, world matrix and the
// two per-frame passes, which hand the concrete class its world matrix, effective opacity and the
// pass's change bits through OnUpdate and OnDraw.
class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;
    CDisplayObject(const CDisplayObject&) = default;
    CDisplayObject& operator=(const CDisplayObject&) = default;
    ~CDisplayObject() override = default;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;

    void Update(const CMatrix2D& parent, float parentAlpha) override;
    void Draw(const CMatrix2D& parent, float parentAlpha) override;

    float GetLeft() const override { return left_; }
    float GetTop() const override { return top_; }
    float GetRight() const override { return 0.0f; }
    float GetBottom() const override { return 0.0f; }
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return 0.0f; }
    float GetAlpha() const override { return alpha_; }
    float GetAnchorX() const override { return anchorX_; }
    float GetAnchorY() const override { return anchorY_; }
    float GetXScale() const override { return xScale_; }
    float GetYScale() const override { return yScale_; }
    float GetRotate() const override { return rotate_; }
    bool GetReverseX() const override { return reverseX_; }
    bool GetReverseY() const override { return reverseY_; }
    const TRect<float>& GetClip() const override { return clip_; }
    std::int32_t GetLayerMode() const override { return layerMode_; }
    bool GetNegative() const override { return negative_; }
    bool GetGrayscale() const override { return grayscale_; }
    std::uint32_t GetColorMultiply() const override { return colorMultiply_; }
    std::string GetShader() const override { return shader_; }
    ShaderConstantList GetShaderConstants() const override { return shaderConstants_; }
    bool GetVisible() const override { return visible_; }
    std::uint32_t GetChangeFlags() const override;

    void SetLeft(float value) override;
    void SetTop(float value) override;
    void SetAlpha(float value) override;
    void SetAnchorX(float value) override;
    void SetAnchorY(float value) override;
    void SetXScale(float value) override;
    void SetYScale(float value) override;
    void SetRotate(float degrees) override;
    void SetReverseX(bool value) override;
    void SetReverseY(bool value) override;
    void SetClip(const TRect<float>& clip) override;
    void SetLayerMode(std::int32_t mode) override;
    void SetNegative(bool value) override;
    void SetGrayscale(bool value) override;
    void SetColorMultiply(std::uint32_t rgb) override;
    void SetShader(const std::string& name) override;
    void SetShaderConstants(const ShaderConstantList& constants) override;
    void SetVisible(bool value) override;
    void AddChangeFlags(std::uint32_t bits) override { changeFlags_ |= bits; }

    void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
    void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
    void ClearHandledChanges() override;

    // Post-multiplies m by the local transform: position, anchor, rotation, scale, mirroring.
    virtual void ApplyLocalTransform(CMatrix2D& m) const;
    virtual void Traverse(const CMatrix2D& parent, float parentAlpha, bool draw);
    virtual void RebuildWorldMatrix();
    virtual void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) {}
    virtual void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) {}

    const CMatrix2D& GetWorldMatrix() const { return worldMatrix_; }
    const CMatrix2D& GetParentMatrix() const { return parentMatrix_; }
    std::uint32_t GetHandledFlags() const { return handledFlags_; }

protected:
    void AddHandledFlags(std::uint32_t bits) { handledFlags_ |= bits; }
    // The pending bits as they are, without the rule for a transparent object.
    std::uint32_t GetPendingFlags() const { return changeFlags_; }
    CMatrix2D& WorldMatrix() { return worldMatrix_; }

private:
    void SetFloat(float& field, float value, std::uint32_t bits);
    void SetBool(bool& field, bool value, std::uint32_t bits);

    float left_ = 0.0f;
    float top_ = 0.0f;
    float alpha_ = 1.0f;
    float anchorX_ = 0.0f;
    float anchorY_ = 0.0f;
    float xScale_ = 1.0f;
    float yScale_ = 1.0f;
    float rotate_ = 0.0f;
    bool reverseX_ = false;
    bool reverseY_ = false;
    TRect<float> clip_;
    std::int32_t layerMode_ = 0;
    bool negative_ = false;
    bool grayscale_ = false;
    std::uint32_t colorMultiply_ = 0xFFFFFF;
    std::string shader_;
    ShaderConstantList shaderConstants_;
    bool visible_ = true;
    std::uint32_t changeFlags_ = ChangeGeometry | ChangeAppearance;
    std::uint32_t handledFlags_ = 0;
    CMatrix2D worldMatrix_;
    CMatrix2D parentMatrix_;
};

}  // namespace solvane
