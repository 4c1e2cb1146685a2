#include "display/CLayer.h"

#include "app/CInputBase.h"
#include "media/IGraphicsRenderer.h"
#include "media/ISurface.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace solvane {
namespace {

constexpr std::int32_t kLeftButton = 1;

bool ValidKind(std::int32_t kind)
{
    return kind >= 0 && kind < kLayerEventKindCount;
}

bool IsNoPoint(const TPoint<float>& p)
{
    return p.GetX() == -1.0f && p.GetY() == -1.0f;
}

}  // namespace

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer)
    : renderer_(std::move(renderer)), input_(CurrentInput)
{
}

CLayer::~CLayer() = default;

std::shared_ptr<IDisplayObject> CLayer::Clone(bool copyState) const
{
    return copyState ? std::make_shared<CLayer>(*this) : std::make_shared<CLayer>(renderer_);
}

float CLayer::GetWidth() const
{
    if (!surface_) {
        return 0.0f;
    }
    const float clipWidth = GetClip().GetWidth();
    return clipWidth != 0.0f ? clipWidth : static_cast<float>(surface_->GetWidth());
}

float CLayer::GetHeight() const
{
    if (!surface_) {
        return 0.0f;
    }
    const float clipHeight = GetClip().GetHeight();
    return clipHeight != 0.0f ? clipHeight : static_cast<float>(surface_->GetHeight());
}

void CLayer::SetVisible(bool value)
{
    // Becoming visible under the pointer must not fire a rollover as if the pointer had moved.
    if (handlers_[LayerEventRollout] && !GetVisible() && value) {
        pointerOver_ = IsPointerOver();
    }
    CDisplayObject::SetVisible(value);
}

void CLayer::GetMaskTransition(std::int32_t& vague, std::int32_t& step) const
{
    vague = maskVague_;
    step = maskStep_;
}

LayerEventHandler CLayer::GetEventHandler(std::int32_t kind) const
{
    return ValidKind(kind) ? handlers_[static_cast<std::size_t>(kind)] : LayerEventHandler();
}

bool CLayer::GetEventEnabled(std::int32_t kind) const
{
    return ValidKind(kind) && enabled_[static_cast<std::size_t>(kind)];
}

void CLayer::SetSurface(std::shared_ptr<ISurface> surface)
{
    AddChangeFlags(GetLayerMode() == 3 ? (ChangeAppearance | ChangeColorKey) : ChangeAppearance);
    surface_ = std::move(surface);
    mask_.reset();
    preparedSurface_.reset();
    preparedSpans_.clear();
}

void CLayer::SetMask(std::shared_ptr<ISurface> mask)
{
    if (!mask) {
        mask_.reset();
        AddChangeFlags(ChangeAppearance);
        return;
    }
    if (!surface_) {
        return;
    }
    const std::int32_t format = surface_->GetFormat();
    if ((format != 1 && format != 2) || mask->GetFormat() != 0 || mask->GetWidth() != surface_->GetWidth() ||
        mask->GetHeight() != surface_->GetHeight()) {
        return;
    }
    mask_ = std::move(mask);
    AddChangeFlags(ChangeAppearance);
}

void CLayer::StoreMask(std::shared_ptr<ISurface> mask)
{
    mask_ = std::move(mask);
    AddChangeFlags(ChangeAppearance);
}

void CLayer::SetColorKey(std::uint32_t rgb)
{
    if (colorKey_ != rgb) {
        colorKey_ = rgb;
        AddChangeFlags(ChangeColorKey);
    }
}

void CLayer::SetMaskTransition(std::int32_t vague, std::int32_t step)
{
    if (maskVague_ != vague || maskStep_ != step) {
        maskVague_ = vague;
        maskStep_ = step;
        AddChangeFlags(ChangeAppearance);
    }
}

void CLayer::SetEventHandler(std::int32_t kind, LayerEventHandler handler)
{
    if (!ValidKind(kind)) {
        return;
    }
    if (kind == LayerEventRollout && GetVisible() && !draggable_ &&
        std::none_of(handlers_.begin(), handlers_.end(), [](const LayerEventHandler& h) { return bool(h); })) {
        pointerOver_ = IsPointerOver();
    }
    handlers_[static_cast<std::size_t>(kind)] = std::move(handler);
}

void CLayer::SetRolloutHandler(LayerEventHandler handler)
{
    SetEventHandler(LayerEventRollout, std::move(handler));
}

void CLayer::SetEventEnabled(std::int32_t kind, bool enabled)
{
    if (ValidKind(kind)) {
        enabled_[static_cast<std::size_t>(kind)] = enabled;
    }
}

bool CLayer::HasActiveHandler(std::int32_t kind) const
{
    return handlers_[static_cast<std::size_t>(kind)] && enabled_[static_cast<std::size_t>(kind)];
}

void CLayer::CallHandler(std::int32_t kind)
{
    if (!HasActiveHandler(kind)) {
        return;
    }
    // A copy: the handler may replace itself or drop this layer's handlers while it runs.
    const LayerEventHandler handler = handlers_[static_cast<std::size_t>(kind)];
    handler();
}

void CLayer::BeginDrag()
{
    if (!draggable_) {
        return;
    }
    CallHandler(LayerEventDragIn);
    dragStartPoint_ = input_ ? input_->GetMousePoint() : TPoint<float>(-1.0f, -1.0f);
    dragStartPosition_ = TPoint<float>(GetLeft(), GetTop());
}

bool CLayer::IsPointerOver() const
{
    if (!input_ || !surface_) {
        return false;
    }
    const TPoint<std::int32_t> pointer = input_->GetMousePointInt();
    float lx = 0.0f;
    float ly = 0.0f;
    inverseWorldMatrix_.Transform(static_cast<float>(pointer.GetX()) + 0.5f,
                                  static_cast<float>(pointer.GetY()) + 0.5f, lx, ly);
    if (!(lx >= 0.0f && ly >= 0.0f && lx < GetWidth() && ly < GetHeight())) {
        return false;
    }
    const float fx = lx + GetClip().GetLeft();
    const float fy = ly + GetClip().GetTop();
    if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(surface_->GetWidth()) &&
          fy < static_cast<float>(surface_->GetHeight()))) {
        return false;
    }
    const auto sx = static_cast<std::int32_t>(fx);
    const auto sy = static_cast<std::int32_t>(fy);
    if (sx < 0 || sy < 0) {
        return false;
    }
    if (clickableThreshold_ == 0) {
        return true;
    }
    surface_->Lock();
    const std::optional<std::uint32_t> pixel = surface_->GetPixel(TPoint<std::int32_t>(sx, sy));
    return pixel && (*pixel >> 24) >= clickableThreshold_;
}

void CLayer::RebuildWorldMatrix()
{
    CDisplayObject::RebuildWorldMatrix();
    inverseWorldMatrix_ = GetWorldMatrix().Inverse();
    matrixChanged_ = true;
}

void CLayer::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    if (!draggable_ && !HasActiveHandler(LayerEventClick) && !HasActiveHandler(LayerEventRollover) &&
        !HasActiveHandler(LayerEventRollout)) {
        return;
    }
    const bool over = IsPointerOver();
    if (HasActiveHandler(LayerEventClick) && over && !draggable_ && input_ && input_->IsDecide(kLeftButton)) {
        CallHandler(LayerEventClick);
    }
    if (over && !pointerOver_) {
        CallHandler(LayerEventRollover);
    }
    if (!over && pointerOver_) {
        CallHandler(LayerEventRollout);
    }
    if (draggable_ && input_) {
        if (!IsNoPoint(dragStartPoint_)) {
            const TPoint<float> p = input_->GetMousePoint();
            float x = dragStartPosition_.GetX() + (p.GetX() - dragStartPoint_.GetX());
            float y = dragStartPosition_.GetY() + (p.GetY() - dragStartPoint_.GetY());
            if (dragArea_.GetLeft() != 0.0f || dragArea_.GetTop() != 0.0f || dragArea_.GetRight() != 0.0f ||
                dragArea_.GetBottom() != 0.0f) {
                x = std::min(dragArea_.GetRight(), std::max(dragArea_.GetLeft(), x));
                y = std::min(dragArea_.GetBottom(), std::max(dragArea_.GetTop(), y));
            }
            // This frame already shows the new place.
            WorldMatrix().Translate(x - GetLeft(), y - GetTop());
            SetLeft(x);
            SetTop(y);
            if (input_->IsDown(kLeftButton)) {
                CallHandler(LayerEventDrag);
            } else {
                CallHandler(LayerEventDragOut);
                dragStartPoint_ = TPoint<float>(-1.0f, -1.0f);
            }
        } else if (over && input_->IsDownEdge(kLeftButton)) {
            BeginDrag();
        }
    }
    pointerOver_ = over;
}

}  // namespace solvane
