#pragma once

#include "base/TPoint.h"
#include "base/TRect.h"
#include "display/CDisplayObject.h"
#include "display/ILayer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace solvane {

class CInputBase;
class IGraphicsRenderer;

// The image layer: a surface with an optional mask, colour key and mask transition, a hit test,
// the six pointer events and dragging. On the software renderer it draws itself with the pixel
// kernels (CLayerDraw.cpp).
class CLayer : public virtual ILayer, public CDisplayObject {
public:
    explicit CLayer(std::shared_ptr<IGraphicsRenderer> renderer);
    CLayer(const CLayer&) = default;
    CLayer& operator=(const CLayer&) = delete;
    ~CLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    float GetWidth() const override;
    float GetHeight() const override;
    float GetRight() const override { return GetLeft() + GetWidth() - 1.0f; }
    float GetBottom() const override { return GetTop() + GetHeight() - 1.0f; }
    void SetVisible(bool value) override;

    std::shared_ptr<ISurface> GetSurface() const override { return m_surface; }
    std::shared_ptr<ISurface> GetMask() const override { return m_mask; }
    std::uint32_t GetColorKey() const override { return m_colorKey; }
    void GetMaskTransition(std::int32_t& vague, std::int32_t& step) const override;
    std::uint32_t GetClickableThreshold() const override { return m_clickableThreshold; }
    bool GetDraggable() const override { return m_draggable; }
    TRect<float> GetDragArea() const override { return m_dragArea; }
    LayerEventHandler GetEventHandler(std::int32_t kind) const override;
    bool GetEventEnabled(std::int32_t kind) const override;
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void SetMask(std::shared_ptr<ISurface> mask) override;
    void SetColorKey(std::uint32_t rgb) override;
    void SetMaskTransition(std::int32_t vague, std::int32_t step) override;
    void SetClickableThreshold(std::uint32_t threshold) override { m_clickableThreshold = threshold; }
    void SetDraggable(bool draggable) override { m_draggable = draggable; }
    void SetDragArea(const TRect<float>& area) override { m_dragArea = area; }
    void SetEventHandler(std::int32_t kind, LayerEventHandler handler) override;
    void SetEventEnabled(std::int32_t kind, bool enabled) override;
    void BeginDrag() override;

    virtual std::shared_ptr<ISurface> GetPreparedSurface() const { return m_preparedSurface; }
    virtual void SetRolloutHandler(LayerEventHandler handler);
    virtual bool IsPointerOver() const;
    virtual void PrepareSurface(const CMatrix2D& world, std::uint32_t changeFlags, bool bilinear);
    virtual void BuildTransitionMask();

    void RebuildWorldMatrix() override;
    void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

    // Read by the drawing code and its tests.
    const TRect<std::int32_t>& GetDestinationRect() const { return m_destinationRect; }
    const CMatrix2D& GetInverseWorldMatrix() const { return m_inverseWorldMatrix; }
    bool GetRebuildPending() const { return m_rebuildPending; }
    bool GetPointerOverState() const { return m_pointerOver; }

protected:
    const std::shared_ptr<IGraphicsRenderer>& Renderer() const { return m_renderer; }
    // Takes the mask without the software draw's checks, for layers that accept more formats.
    void StoreMask(std::shared_ptr<ISurface> mask);

private:
    bool HasActiveHandler(std::int32_t kind) const;
    void CallHandler(std::int32_t kind);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    CInputBase* m_input;
    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<ISurface> m_mask;
    std::shared_ptr<ISurface> m_transitionMask;
    std::uint32_t m_colorKey = 0;
    std::int32_t m_maskVague = -1;
    std::int32_t m_maskStep = 0;
    std::uint32_t m_clickableThreshold = 0;
    bool m_draggable = false;
    TRect<float> m_dragArea;
    std::array<LayerEventHandler, kLayerEventKindCount> m_handlers;
    std::array<bool, kLayerEventKindCount> m_enabled = {true, true, true, true, true, true};
    bool m_pointerOver = false;
    TPoint<float> m_dragStartPoint{-1.0f, -1.0f};
    TPoint<float> m_dragStartPosition{0.0f, 0.0f};
    CMatrix2D m_inverseWorldMatrix;
    TRect<std::int32_t> m_destinationRect;
    std::shared_ptr<ISurface> m_preparedSurface;
    // What the prepared surface was last built from; an equal build is skipped.
    struct PreparedInputs {
        const ISurface* surface = nullptr;
        const ISurface* mask = nullptr;
        CMatrix2D world;
        std::array<float, 4> clip{};
        std::array<std::int32_t, 4> cut{};
        bool bilinear = false;
        bool operator==(const PreparedInputs&) const = default;
    };
    PreparedInputs m_preparedInputs;
    // Per prepared row, the columns [first, last) inside an opaque image's resampled copy; empty
    // when the prepared surface is drawn by its alpha.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_preparedSpans;
    bool m_matrixChanged = false;
    bool m_rebuildPending = false;
};

}  // namespace solvane
