/*
 * Holds the properties every display object shares, with getters and setters, and records each
 * edit as change bits that start as ChangeGeometry | ChangeAppearance, so a new object is fully
 * processed on its first pass. A subclass plugs in through OnUpdate and OnDraw. It may override
 * RebuildWorldMatrix to derive more data from the world matrix, marks the bits it consumed with
 * AddHandledFlags, and supplies its own size getters, since those report zero here.
 */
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

    float GetLeft() const override { return m_left; }
    float GetTop() const override { return m_top; }
    // Zero here because the base has no content; CLayer, for one, answers GetWidth and GetHeight
    // from its clip or image.
    float GetRight() const override { return 0.0f; }
    float GetBottom() const override { return 0.0f; }
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return 0.0f; }
    float GetAlpha() const override { return m_alpha; }
    float GetAnchorX() const override { return m_anchorX; }
    float GetAnchorY() const override { return m_anchorY; }
    float GetXScale() const override { return m_xScale; }
    float GetYScale() const override { return m_yScale; }
    float GetRotate() const override { return m_rotate; }
    bool GetReverseX() const override { return m_reverseX; }
    bool GetReverseY() const override { return m_reverseY; }
    const TRect<float>& GetClip() const override { return m_clip; }
    std::int32_t GetLayerMode() const override { return m_layerMode; }
    bool GetNegative() const override { return m_negative; }
    bool GetGrayscale() const override { return m_grayscale; }
    std::uint32_t GetColorMultiply() const override { return m_colorMultiply; }
    std::string GetShader() const override { return m_shader; }
    ShaderConstantList GetShaderConstants() const override { return m_shaderConstants; }
    bool GetVisible() const override { return m_visible; }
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
    // The bits are OR-ed in, so adding a bit that is already pending changes nothing.
    void AddChangeFlags(std::uint32_t bits) override { m_changeFlags |= bits; }

    void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
    void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
    void ClearHandledChanges() override;

    // Post-multiplies m by the local transform: position, anchor, rotation, scale, mirroring.
    virtual void ApplyLocalTransform(CMatrix2D& m) const;
    virtual void Traverse(const CMatrix2D& parent, float parentAlpha, bool draw);
    // An override must call this first, as CLayer does before inverting the result; skipping it
    // leaves the world matrix stale.
    virtual void RebuildWorldMatrix();
    virtual void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) {}
    virtual void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) {}

    const CMatrix2D& GetWorldMatrix() const { return m_worldMatrix; }
    const CMatrix2D& GetParentMatrix() const { return m_parentMatrix; }
    std::uint32_t GetHandledFlags() const { return m_handledFlags; }

protected:
    // CGpuLayer records ChangeColorKey here only on draws that apply the colour key.
    void AddHandledFlags(std::uint32_t bits) { m_handledFlags |= bits; }
    // The pending bits as they are, without the rule for a transparent object.
    std::uint32_t GetPendingFlags() const { return m_changeFlags; }
    // Writable access lets a subclass adjust the matrix inside a pass without a rebuild; CLayer
    // shifts it by a drag's offset so that frame already shows the new place.
    CMatrix2D& WorldMatrix() { return m_worldMatrix; }

private:
    void SetFloat(float& field, float value, std::uint32_t bits);
    void SetBool(bool& field, bool value, std::uint32_t bits);

    float m_left = 0.0f;
    float m_top = 0.0f;
    float m_alpha = 1.0f;
    float m_anchorX = 0.0f;
    float m_anchorY = 0.0f;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_rotate = 0.0f;
    bool m_reverseX = false;
    bool m_reverseY = false;
    // An empty clip means the whole image: CLayer takes a zero clip width or height as the
    // image's, and CGpuLayer uses the clip only when both sizes are positive.
    TRect<float> m_clip;
    // CFontProperty names 0 normal, 1 add, 2 multiply and 4 screen; with mode 3,
    // CLayer::SetSurface also raises ChangeColorKey.
    std::int32_t m_layerMode = 0;
    bool m_negative = false;
    bool m_grayscale = false;
    // Only the low 24 bits count: CGpuLayer treats 0xFFFFFF there as no multiply and gives each
    // channel to the GPU as byte / 255.
    std::uint32_t m_colorMultiply = 0xFFFFFF;
    std::string m_shader;
    ShaderConstantList m_shaderConstants;
    bool m_visible = true;
    std::uint32_t m_changeFlags = ChangeGeometry | ChangeAppearance;
    std::uint32_t m_handledFlags = 0;
    CMatrix2D m_worldMatrix;
    CMatrix2D m_parentMatrix;
};

}  // namespace solvane
