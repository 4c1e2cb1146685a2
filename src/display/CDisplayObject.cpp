/*
 * Base display node whose setters record kinds of change as bits in m_changeFlags. Update and Draw
 * both run Traverse, which takes in moves of the parent matrix, rebuilds the world matrix when
 * geometry changed, and hands the combined alpha to OnUpdate or OnDraw. Traverse marks what the
 * pass dealt with in m_handledFlags, and ClearHandledChanges removes only those bits, so a change
 * not yet handled, such as appearance on an object too faint to draw, survives to the next pass.
 * ExtendBounds and AppendOutline map the object's width-by-height rectangle through its transform.
 */
#include "display/CDisplayObject.h"

#include <cmath>

namespace solvane {
namespace {

// Keeps the angle in (-360, 360) as the integer reduction of its truncated value does.
float ReduceDegrees(float degrees)
{
    if (std::isnan(degrees)) {
        return degrees;
    }
    if (std::fabs(degrees) < 2147483520.0f) {
        // 725.5 truncates to 725, 725 / 360 is 2, and 725.5 - 720 gives 5.5; -725.5 gives -5.5,
        // since integer division keeps the sign.
        const std::int32_t n = static_cast<std::int32_t>(degrees);
        return degrees - static_cast<float>((n / 360) * 360);
    }
    // Beyond the 32-bit range the same reduction, without the integer step.
    return std::fmod(degrees, 360.0f);
}

bool SameEdges(const TRect<float>& a, const TRect<float>& b)
{
    return a.GetLeft() == b.GetLeft() && a.GetTop() == b.GetTop() && a.GetRight() == b.GetRight() &&
           a.GetBottom() == b.GetBottom();
}

}  // namespace

std::shared_ptr<IDisplayObject> CDisplayObject::Clone(bool copyState) const
{
    // With copyState false the new object is default-constructed.
    return copyState ? std::make_shared<CDisplayObject>(*this) : std::make_shared<CDisplayObject>();
}

void CDisplayObject::Update(const CMatrix2D& parent, float parentAlpha)
{
    Traverse(parent, parentAlpha, false);
}

void CDisplayObject::Draw(const CMatrix2D& parent, float parentAlpha)
{
    Traverse(parent, parentAlpha, true);
}

std::uint32_t CDisplayObject::GetChangeFlags() const
{
    // An appearance change of a fully transparent object asks for no redraw.
    if (m_alpha == 0.0f && m_changeFlags == ChangeAppearance) {
        return 0;
    }
    return m_changeFlags;
}

void CDisplayObject::SetFloat(float& field, float value, std::uint32_t bits)
{
    // Flags are set only when the value actually changes, so writing the same value again asks for
    // nothing.
    if (field != value) {
        field = value;
        m_changeFlags |= bits;
    }
}

void CDisplayObject::SetBool(bool& field, bool value, std::uint32_t bits)
{
    if (field != value) {
        field = value;
        m_changeFlags |= bits;
    }
}

void CDisplayObject::SetLeft(float value)
{
    SetFloat(m_left, value, ChangeGeometry);
}
void CDisplayObject::SetTop(float value)
{
    SetFloat(m_top, value, ChangeGeometry);
}
void CDisplayObject::SetAlpha(float value)
{
    SetFloat(m_alpha, value, ChangeAlpha);
}
void CDisplayObject::SetAnchorX(float value)
{
    SetFloat(m_anchorX, value, ChangeGeometry);
}
void CDisplayObject::SetAnchorY(float value)
{
    SetFloat(m_anchorY, value, ChangeGeometry);
}
void CDisplayObject::SetXScale(float value)
{
    // Scaling, rotating and mirroring mark both geometry and appearance, whereas a plain move
    // marks geometry alone.
    SetFloat(m_xScale, value, ChangeGeometry | ChangeAppearance);
}
void CDisplayObject::SetYScale(float value)
{
    SetFloat(m_yScale, value, ChangeGeometry | ChangeAppearance);
}

void CDisplayObject::SetRotate(float degrees)
{
    SetFloat(m_rotate, ReduceDegrees(degrees), ChangeGeometry | ChangeAppearance);
}

void CDisplayObject::SetReverseX(bool value)
{
    SetBool(m_reverseX, value, ChangeGeometry | ChangeAppearance);
}
void CDisplayObject::SetReverseY(bool value)
{
    SetBool(m_reverseY, value, ChangeGeometry | ChangeAppearance);
}

void CDisplayObject::SetClip(const TRect<float>& clip)
{
    if (!SameEdges(m_clip, clip)) {
        m_clip = clip;
        m_changeFlags |= ChangeAppearance;
    }
}

void CDisplayObject::SetLayerMode(std::int32_t mode)
{
    if (m_layerMode != mode) {
        m_layerMode = mode;
        m_changeFlags |= ChangeLayerMode;
        // Mode 3 additionally raises ChangeColorKey.
        if (mode == 3) {
            m_changeFlags |= ChangeColorKey;
        }
    }
}

void CDisplayObject::SetNegative(bool value)
{
    SetBool(m_negative, value, ChangeAppearance);
}
void CDisplayObject::SetGrayscale(bool value)
{
    SetBool(m_grayscale, value, ChangeAppearance);
}

void CDisplayObject::SetColorMultiply(std::uint32_t rgb)
{
    if (m_colorMultiply != rgb) {
        m_colorMultiply = rgb;
        m_changeFlags |= ChangeAppearance;
    }
}

void CDisplayObject::SetShader(const std::string& name)
{
    if (m_shader != name) {
        m_shader = name;
        m_changeFlags |= ChangeAppearance;
    }
}

void CDisplayObject::SetShaderConstants(const ShaderConstantList& constants)
{
    if (m_shaderConstants != constants) {
        m_shaderConstants = constants;
        m_changeFlags |= ChangeAppearance;
    }
}

void CDisplayObject::SetVisible(bool value)
{
    SetBool(m_visible, value, ChangeVisibility);
}

void CDisplayObject::ApplyLocalTransform(CMatrix2D& m) const
{
    // Moves to the position, then rotates, scales and mirrors around the anchor point, then moves
    // back, so the anchor is the pivot.
    m.Translate(m_left, m_top);
    m.Translate(m_anchorX, m_anchorY);
    m.Rotate(m_rotate);
    m.Scale(m_xScale, m_yScale);
    if (m_reverseX) {
        m.Scale(-1.0f, 1.0f);
    }
    if (m_reverseY) {
        m.Scale(1.0f, -1.0f);
    }
    m.Translate(-m_anchorX, -m_anchorY);
}

void CDisplayObject::RebuildWorldMatrix()
{
    m_worldMatrix = m_parentMatrix;
    ApplyLocalTransform(m_worldMatrix);
    // Marks geometry handled so the clear after this pass removes that bit.
    m_handledFlags |= ChangeGeometry;
}

void CDisplayObject::Traverse(const CMatrix2D& parent, float parentAlpha, bool draw)
{
    // A scale of 0 or below skips the whole object, including the parent matrix check, and marks
    // nothing handled, so its changes stay pending.
    if (m_xScale <= 0.0f || m_yScale <= 0.0f) {
        return;
    }
    std::uint32_t flags = m_changeFlags;
    bool moved = false;
    bool linearChanged = false;
    for (int i = 0; i < 6; ++i) {
        // Entries 2 and 5 changing alone count as a plain move and mark geometry; a change in any
        // other entry adds appearance. Differences below kSnapThreshold are ignored.
        if (std::fabs(parent.Entry(i) - m_parentMatrix.Entry(i)) >= CMatrix2D::kSnapThreshold) {
            moved = true;
            if (i != 2 && i != 5) {
                linearChanged = true;
            }
        }
    }
    if (moved) {
        m_parentMatrix = parent;
        flags |= linearChanged ? (ChangeGeometry | ChangeAppearance) : ChangeGeometry;
    }
    if (flags & ChangeGeometry) {
        RebuildWorldMatrix();
    }
    // Visibility counts as handled even for a hidden object, which then returns before OnUpdate or
    // OnDraw.
    m_handledFlags |= ChangeVisibility;
    if (!m_visible) {
        return;
    }
    const float alpha = m_alpha * parentAlpha;
    if (!draw) {
        OnUpdate(m_worldMatrix, alpha, flags);
        return;
    }
    // Below kSnapThreshold nothing is drawn and appearance stays pending, though alpha and layer
    // mode are marked handled.
    if (alpha >= CMatrix2D::kSnapThreshold) {
        OnDraw(m_worldMatrix, alpha, flags);
        m_handledFlags |= ChangeAppearance;
    }
    m_handledFlags |= ChangeAlpha | ChangeLayerMode;
}

void CDisplayObject::ClearHandledChanges()
{
    // Bits set during the pass but not handled stay set for the next pass.
    m_changeFlags &= ~m_handledFlags;
    m_handledFlags = 0;
}

void CDisplayObject::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    const float w = GetWidth();
    const float h = GetHeight();
    // An object with zero width or height adds nothing.
    if (w == 0.0f || h == 0.0f) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    // Corners span w - 1 by h - 1, so a 100 by 50 object maps (0, 0) to (99, 49); the box only
    // ever grows from what the caller passes in.
    const float corners[4][2] = {{0.0f, 0.0f}, {w - 1.0f, 0.0f}, {w - 1.0f, h - 1.0f}, {0.0f, h - 1.0f}};
    for (const auto& corner : corners) {
        float x = 0.0f;
        float y = 0.0f;
        local.Transform(corner[0], corner[1], x, y);
        if (x < box.GetLeft()) {
            box.SetLeft(x);
        }
        if (x > box.GetRight()) {
            box.SetRight(x);
        }
        if (y < box.GetTop()) {
            box.SetTop(y);
        }
        if (y > box.GetBottom()) {
            box.SetBottom(y);
        }
    }
}

void CDisplayObject::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    const float w = GetWidth();
    const float h = GetHeight();
    if (w == 0.0f || h == 0.0f) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    TRect<float> rect;
    // The outline rectangle starts at the origin and is w by h in size.
    rect.SetWidth(w);
    rect.SetHeight(h);
    out.push_back(RectOutline(local, rect));
}

}  // namespace solvane
