/*
 * Implements the image layer. It holds the surface, an optional mask, a colour key and a mask
 * transition, and reports each change through the change bits. RebuildWorldMatrix keeps an inverse
 * world matrix, so IsPointerOver can map the pointer into image pixels and test their alpha
 * against the clickable threshold. OnUpdate uses that test to fire click, rollover and rollout
 * handlers and to move a draggable layer with the pointer, calling the drag-in, drag and drag-out
 * handlers. A handler runs only when it is both set and enabled.
 */
#include "display/CLayer.h"

#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "window/CInputBase.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace solvane {
namespace {

constexpr std::int32_t kLeftButton = 1;

// Out-of-range kinds make the getters return an empty handler or false, and make the setters do
// nothing.
bool ValidKind(std::int32_t kind)
{
    return kind >= 0 && kind < kLayerEventKindCount;
}

// (-1, -1) marks that no drag is in progress; OnUpdate moves the layer only while the drag start
// differs from it.
bool IsNoPoint(const TPoint<float>& p)
{
    return p.GetX() == -1.0f && p.GetY() == -1.0f;
}

}  // namespace

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer) : m_renderer(std::move(renderer)), m_input(CurrentInput)
{
}

CLayer::~CLayer() = default;

std::shared_ptr<IDisplayObject> CLayer::Clone(bool copyState) const
{
    return copyState ? std::make_shared<CLayer>(*this) : std::make_shared<CLayer>(m_renderer);
}

float CLayer::GetWidth() const
{
    if (!m_surface) {
        return 0.0f;
    }
    const float clipWidth = GetClip().GetWidth();
    // A nonzero clip size wins even when it is larger than the image; a layer without an image is
    // 0 wide.
    return clipWidth != 0.0f ? clipWidth : static_cast<float>(m_surface->GetWidth());
}

float CLayer::GetHeight() const
{
    if (!m_surface) {
        return 0.0f;
    }
    const float clipHeight = GetClip().GetHeight();
    return clipHeight != 0.0f ? clipHeight : static_cast<float>(m_surface->GetHeight());
}

void CLayer::SetVisible(bool value)
{
    // Becoming visible under the pointer must not fire a rollover as if the pointer had moved.
    if (m_handlers[LayerEventRollout] && !GetVisible() && value) {
        m_pointerOver = IsPointerOver();
    }
    CDisplayObject::SetVisible(value);
}

void CLayer::GetMaskTransition(std::int32_t& vague, std::int32_t& step) const
{
    vague = m_maskVague;
    step = m_maskStep;
}

LayerEventHandler CLayer::GetEventHandler(std::int32_t kind) const
{
    return ValidKind(kind) ? m_handlers[static_cast<std::size_t>(kind)] : LayerEventHandler();
}

bool CLayer::GetEventEnabled(std::int32_t kind) const
{
    return ValidKind(kind) && m_enabled[static_cast<std::size_t>(kind)];
}

void CLayer::SetSurface(std::shared_ptr<ISurface> surface)
{
    // A new image drops the mask and the data prepared from the old image, so SetMask must be
    // called after SetSurface, since the mask is checked against the image's size.
    AddChangeFlags(GetLayerMode() == 3 ? (ChangeAppearance | ChangeColorKey) : ChangeAppearance);
    m_surface = std::move(surface);
    m_mask.reset();
    m_preparedSurface.reset();
    m_preparedSpans.clear();
}

void CLayer::SetMask(std::shared_ptr<ISurface> mask)
{
    if (!mask) {
        m_mask.reset();
        AddChangeFlags(ChangeAppearance);
        return;
    }
    if (!m_surface) {
        return;
    }
    const std::int32_t format = m_surface->GetFormat();
    // Only a mask of format 0, exactly the size of an image of format 1 or 2, is taken; any other
    // is ignored and the current mask stays.
    if ((format != 1 && format != 2) || mask->GetFormat() != 0 || mask->GetWidth() != m_surface->GetWidth() ||
        mask->GetHeight() != m_surface->GetHeight()) {
        return;
    }
    m_mask = std::move(mask);
    AddChangeFlags(ChangeAppearance);
}

void CLayer::StoreMask(std::shared_ptr<ISurface> mask)
{
    // No checks are made here; a subclass's SetMask calls this after its own checks.
    m_mask = std::move(mask);
    AddChangeFlags(ChangeAppearance);
}

void CLayer::SetColorKey(std::uint32_t rgb)
{
    // Setting the same key again raises no change bit.
    if (m_colorKey != rgb) {
        m_colorKey = rgb;
        AddChangeFlags(ChangeColorKey);
    }
}

void CLayer::SetMaskTransition(std::int32_t vague, std::int32_t step)
{
    if (m_maskVague != vague || m_maskStep != step) {
        m_maskVague = vague;
        m_maskStep = step;
        AddChangeFlags(ChangeAppearance);
    }
}

void CLayer::SetEventHandler(std::int32_t kind, LayerEventHandler handler)
{
    if (!ValidKind(kind)) {
        return;
    }
    // When rollout is the first handler set on a visible, non-draggable layer, the pointer state
    // is synced so a layer already under the pointer does not fire rollover on its next update.
    if (kind == LayerEventRollout && GetVisible() && !m_draggable &&
        std::none_of(m_handlers.begin(), m_handlers.end(), [](const LayerEventHandler& h) { return bool(h); })) {
        m_pointerOver = IsPointerOver();
    }
    m_handlers[static_cast<std::size_t>(kind)] = std::move(handler);
}

void CLayer::SetRolloutHandler(LayerEventHandler handler)
{
    SetEventHandler(LayerEventRollout, std::move(handler));
}

void CLayer::SetEventEnabled(std::int32_t kind, bool enabled)
{
    if (ValidKind(kind)) {
        m_enabled[static_cast<std::size_t>(kind)] = enabled;
    }
}

bool CLayer::HasActiveHandler(std::int32_t kind) const
{
    return m_handlers[static_cast<std::size_t>(kind)] && m_enabled[static_cast<std::size_t>(kind)];
}

void CLayer::CallHandler(std::int32_t kind)
{
    if (!HasActiveHandler(kind)) {
        return;
    }
    // A copy: the handler may replace itself or drop this layer's handlers while it runs.
    const LayerEventHandler handler = m_handlers[static_cast<std::size_t>(kind)];
    handler();
}

void CLayer::BeginDrag()
{
    if (!m_draggable) {
        return;
    }
    CallHandler(LayerEventDragIn);
    // The drag moves the layer by the pointer's offset from this point, applied to this position;
    // with no input, the start stays at the no-point mark.
    m_dragStartPoint = m_input ? m_input->GetMousePoint() : TPoint<float>(-1.0f, -1.0f);
    m_dragStartPosition = TPoint<float>(GetLeft(), GetTop());
}

bool CLayer::IsPointerOver() const
{
    if (!m_input || !m_surface) {
        return false;
    }
    const TPoint<std::int32_t> pointer = m_input->GetMousePointInt();
    float lx = 0.0f;
    float ly = 0.0f;
    // Maps the centre of the pointer's pixel through the inverse world matrix into layer space.
    m_inverseWorldMatrix.Transform(static_cast<float>(pointer.GetX()) + 0.5f, static_cast<float>(pointer.GetY()) + 0.5f,
                                   lx, ly);
    if (!(lx >= 0.0f && ly >= 0.0f && lx < GetWidth() && ly < GetHeight())) {
        return false;
    }
    // Adding the clip origin turns layer space into image pixels: lx 12.7 with a clip left of 40
    // gives column 52.
    const float fx = lx + GetClip().GetLeft();
    const float fy = ly + GetClip().GetTop();
    if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(m_surface->GetWidth()) &&
          fy < static_cast<float>(m_surface->GetHeight()))) {
        return false;
    }
    const auto sx = static_cast<std::int32_t>(fx);
    const auto sy = static_cast<std::int32_t>(fy);
    if (sx < 0 || sy < 0) {
        return false;
    }
    // A threshold of 0 makes every in-bounds pixel a hit without reading it. Otherwise the alpha
    // byte must reach the threshold: with 128, a pixel 0x80xxxxxx hits, and a pixel that cannot be
    // read misses.
    if (m_clickableThreshold == 0) {
        return true;
    }
    m_surface->Lock();
    const std::optional<std::uint32_t> pixel = m_surface->GetPixel(TPoint<std::int32_t>(sx, sy));
    return pixel && (*pixel >> 24) >= m_clickableThreshold;
}

void CLayer::RebuildWorldMatrix()
{
    CDisplayObject::RebuildWorldMatrix();
    // The inverse is refreshed with every rebuild, so hit tests follow the layer's current
    // placement.
    m_inverseWorldMatrix = GetWorldMatrix().Inverse();
    m_matrixChanged = true;
}

void CLayer::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    // With no dragging and no active pointer handler, the pointer is not tested and m_pointerOver
    // keeps its last value.
    if (!m_draggable && !HasActiveHandler(LayerEventClick) && !HasActiveHandler(LayerEventRollover) &&
        !HasActiveHandler(LayerEventRollout)) {
        return;
    }
    const bool over = IsPointerOver();
    if (HasActiveHandler(LayerEventClick) && over && !m_draggable && m_input && m_input->IsDecide(kLeftButton)) {
        CallHandler(LayerEventClick);
    }
    // Rollover and rollout fire on the frame the hit result differs from the previous frame's.
    if (over && !m_pointerOver) {
        CallHandler(LayerEventRollover);
    }
    if (!over && m_pointerOver) {
        CallHandler(LayerEventRollout);
    }
    if (m_draggable && m_input) {
        if (!IsNoPoint(m_dragStartPoint)) {
            const TPoint<float> p = m_input->GetMousePoint();
            // For example, a start pointer of (100, 50), a start position of (10, 10) and the
            // pointer now at (130, 45) put the layer at (40, 5).
            float x = m_dragStartPosition.GetX() + (p.GetX() - m_dragStartPoint.GetX());
            float y = m_dragStartPosition.GetY() + (p.GetY() - m_dragStartPoint.GetY());
            // An all-zero drag area means no limit; otherwise it bounds the layer's left and top,
            // so an area from left 0 to right 200 keeps x in 0–200.
            if (m_dragArea.GetLeft() != 0.0f || m_dragArea.GetTop() != 0.0f || m_dragArea.GetRight() != 0.0f ||
                m_dragArea.GetBottom() != 0.0f) {
                x = std::min(m_dragArea.GetRight(), std::max(m_dragArea.GetLeft(), x));
                y = std::min(m_dragArea.GetBottom(), std::max(m_dragArea.GetTop(), y));
            }
            // This frame already shows the new place.
            WorldMatrix().Translate(x - GetLeft(), y - GetTop());
            SetLeft(x);
            SetTop(y);
            if (m_input->IsDown(kLeftButton)) {
                CallHandler(LayerEventDrag);
            } else {
                // Releasing the button ends the drag: DragOut fires and the start returns to the
                // no-point mark.
                CallHandler(LayerEventDragOut);
                m_dragStartPoint = TPoint<float>(-1.0f, -1.0f);
            }
        } else if (over && m_input->IsDownEdge(kLeftButton)) {
            BeginDrag();
        }
    }
    // The stored result is the previous-frame value that the next update's rollover and rollout
    // edges compare against.
    m_pointerOver = over;
}

}  // namespace solvane
