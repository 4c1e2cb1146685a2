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
    if (alpha_ == 0.0f && changeFlags_ == ChangeAppearance) {
        return 0;
    }
    return changeFlags_;
}

void CDisplayObject::SetFloat(float& field, float value, std::uint32_t bits)
{
    if (field != value) {
        field = value;
        changeFlags_ |= bits;
    }
}

void CDisplayObject::SetBool(bool& field, bool value, std::uint32_t bits)
{
    if (field != value) {
        field = value;
        changeFlags_ |= bits;
    }
}

void CDisplayObject::SetLeft(float value) { SetFloat(left_, value, ChangeGeometry); }
void CDisplayObject::SetTop(float value) { SetFloat(top_, value, ChangeGeometry); }
void CDisplayObject::SetAlpha(float value) { SetFloat(alpha_, value, ChangeAlpha); }
void CDisplayObject::SetAnchorX(float value) { SetFloat(anchorX_, value, ChangeGeometry); }
void CDisplayObject::SetAnchorY(float value) { SetFloat(anchorY_, value, ChangeGeometry); }
void CDisplayObject::SetXScale(float value) { SetFloat(xScale_, value, ChangeGeometry | ChangeAppearance); }
void CDisplayObject::SetYScale(float value) { SetFloat(yScale_, value, ChangeGeometry | ChangeAppearance); }

void CDisplayObject::SetRotate(float degrees)
{
    SetFloat(rotate_, ReduceDegrees(degrees), ChangeGeometry | ChangeAppearance);
}

void CDisplayObject::SetReverseX(bool value) { SetBool(reverseX_, value, ChangeGeometry | ChangeAppearance); }
void CDisplayObject::SetReverseY(bool value) { SetBool(reverseY_, value, ChangeGeometry | ChangeAppearance); }

void CDisplayObject::SetClip(const TRect<float>& clip)
{
    if (!SameEdges(clip_, clip)) {
        clip_ = clip;
        changeFlags_ |= ChangeAppearance;
    }
}

void CDisplayObject::SetLayerMode(std::int32_t mode)
{
    if (layerMode_ != mode) {
        layerMode_ = mode;
        changeFlags_ |= ChangeLayerMode;
        if (mode == 3) {
            changeFlags_ |= ChangeColorKey;
        }
    }
}

void CDisplayObject::SetNegative(bool value) { SetBool(negative_, value, ChangeAppearance); }
void CDisplayObject::SetGrayscale(bool value) { SetBool(grayscale_, value, ChangeAppearance); }

void CDisplayObject::SetColorMultiply(std::uint32_t rgb)
{
    if (colorMultiply_ != rgb) {
        colorMultiply_ = rgb;
        changeFlags_ |= ChangeAppearance;
    }
}

void CDisplayObject::SetShader(const std::string& name)
{
    if (shader_ != name) {
        shader_ = name;
        changeFlags_ |= ChangeAppearance;
    }
}

void CDisplayObject::SetShaderConstants(const ShaderConstantList& constants)
{
    if (shaderConstants_ != constants) {
        shaderConstants_ = constants;
        changeFlags_ |= ChangeAppearance;
    }
}

void CDisplayObject::SetVisible(bool value) { SetBool(visible_, value, ChangeVisibility); }

void CDisplayObject::ApplyLocalTransform(CMatrix2D& m) const
{
    m.Translate(left_, top_);
    m.Translate(anchorX_, anchorY_);
    m.Rotate(rotate_);
    m.Scale(xScale_, yScale_);
    if (reverseX_) {
        m.Scale(-1.0f, 1.0f);
    }
    if (reverseY_) {
        m.Scale(1.0f, -1.0f);
    }
    m.Translate(-anchorX_, -anchorY_);
}

void CDisplayObject::RebuildWorldMatrix()
{
    worldMatrix_ = parentMatrix_;
    ApplyLocalTransform(worldMatrix_);
    handledFlags_ |= ChangeGeometry;
}

void CDisplayObject::Traverse(const CMatrix2D& parent, float parentAlpha, bool draw)
{
    if (xScale_ <= 0.0f || yScale_ <= 0.0f) {
        return;
    }
    std::uint32_t flags = changeFlags_;
    bool moved = false;
    bool linearChanged = false;
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(parent.Entry(i) - parentMatrix_.Entry(i)) >= CMatrix2D::kSnapThreshold) {
            moved = true;
            if (i != 2 && i != 5) {
                linearChanged = true;
            }
        }
    }
    if (moved) {
        parentMatrix_ = parent;
        flags |= linearChanged ? (ChangeGeometry | ChangeAppearance) : ChangeGeometry;
    }
    if (flags & ChangeGeometry) {
        RebuildWorldMatrix();
    }
    handledFlags_ |= ChangeVisibility;
    if (!visible_) {
        return;
    }
    const float alpha = alpha_ * parentAlpha;
    if (!draw) {
        OnUpdate(worldMatrix_, alpha, flags);
        return;
    }
    if (alpha >= CMatrix2D::kSnapThreshold) {
        OnDraw(worldMatrix_, alpha, flags);
        handledFlags_ |= ChangeAppearance;
    }
    handledFlags_ |= ChangeAlpha | ChangeLayerMode;
}

void CDisplayObject::ClearHandledChanges()
{
    changeFlags_ &= ~handledFlags_;
    handledFlags_ = 0;
}

void CDisplayObject::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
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
    rect.SetWidth(w);
    rect.SetHeight(h);
    out.push_back(RectOutline(local, rect));
}

}  // namespace solvane
