// The per-frame passes of a layer node, its bounds, and the intermediate rendering of a subtree.
#include "display/CLayerSet.h"

#include "display/RectMaking.h"
#include "media/IGraphicsRenderer.h"
#include "media/ISurface.h"

#include <cmath>
#include <utility>

namespace solvane {
namespace {

constexpr std::uint32_t kRedrawFore = 1;
constexpr std::uint32_t kRedrawBack = 2;
// An intermediate image larger than this on a side is not made.
constexpr float kMaxIntermediateSide = 16384.0f;

// Sets a flag for the length of a scope and restores the old value.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace

void CLayerSet::Update(const CMatrix2D& parent, float parentAlpha)
{
    // Held here: an event handler in the pass may flip or prune the tree and drop the holder.
    const std::shared_ptr<IDisplayObject> holder = holders_[foreIndex_];
    FlagScope scope(drawingBack_, false);
    holder->Update(parent, parentAlpha);
}

void CLayerSet::Draw(const CMatrix2D& parent, float parentAlpha)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[foreIndex_];
    FlagScope scope(drawingBack_, false);
    holder->Draw(parent, parentAlpha);
}

void CLayerSet::UpdateBackPage(const CMatrix2D& world, float alpha)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[backIndex_];
    FlagScope scope(drawingBack_, true);
    holder->Update(world, alpha);
}

void CLayerSet::DrawBackPage(const CMatrix2D& world, float alpha)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[backIndex_];
    FlagScope scope(drawingBack_, true);
    holder->Draw(world, alpha);
}

void CLayerSet::ExtendBackBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[backIndex_];
    FlagScope scope(drawingBack_, true);
    holder->ExtendBounds(box, m, mIsWorld);
}

void CLayerSet::AppendBackOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[backIndex_];
    FlagScope scope(drawingBack_, true);
    holder->AppendOutline(out, m, mIsWorld);
}

void CLayerSet::ExtendChildBounds(TRect<float>& box, const CMatrix2D& m)
{
    for (const auto& child : ChildSnapshot(drawingBack_)) {
        if (drawingBack_) {
            child->ExtendBackBounds(box, m, false);
        } else {
            child->ExtendBounds(box, m, false);
        }
    }
}

void CLayerSet::AppendChildOutline(OutlineList& out, const CMatrix2D& m)
{
    for (const auto& child : ChildSnapshot(drawingBack_)) {
        if (drawingBack_) {
            child->AppendBackOutline(out, m, false);
        } else {
            child->AppendOutline(out, m, false);
        }
    }
}

void CLayerSet::UpdatePage(const CMatrix2D& world, float alpha)
{
    const bool back = drawingBack_;
    if (foreIntermediate_) {
        const std::uint32_t mark = back ? kRedrawBack : kRedrawFore;
        if (!(redrawMarks_ & mark) && HasChanges(back)) {
            redrawMarks_ |= mark;
        }
        const std::shared_ptr<ILayer> intermediate = back ? backIntermediate_ : foreIntermediate_;
        if (intermediate) {
            intermediate->Update(world, alpha);
        }
    }
    // Topmost first: image layers evaluate the pointer in this pass. The walk runs over a copy so
    // that handlers may flip the tree or remove layers.
    const auto children = ChildSnapshot(back);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (back) {
            (*it)->UpdateBackPage(world, alpha);
        } else {
            (*it)->Update(world, alpha);
        }
    }
}

void CLayerSet::DrawPage(const CMatrix2D& world, float alpha)
{
    const bool back = drawingBack_;
    if (!foreIntermediate_) {
        for (const auto& child : ChildSnapshot(back)) {
            if (back) {
                child->DrawBackPage(world, alpha);
            } else {
                child->Draw(world, alpha);
            }
        }
        return;
    }
    const std::shared_ptr<IDisplayObject> holder = holders_[back ? backIndex_ : foreIndex_];
    std::shared_ptr<ILayer> intermediate = back ? backIntermediate_ : foreIntermediate_;
    const std::uint32_t mark = back ? kRedrawBack : kRedrawFore;
    const bool again = (redrawMarks_ & mark) || (holder->GetChangeFlags() & ChangeAppearance) ||
                       (intermediate && intermediate->GetChangeFlags() != 0) || HasChanges(back);
    redrawMarks_ &= ~mark;
    if (!back && foreChildIndex_ == backChildIndex_) {
        redrawMarks_ &= ~kRedrawBack;
    }
    if (again && !RenderIntermediate(back, world, alpha)) {
        return;
    }
    intermediate = back ? backIntermediate_ : foreIntermediate_;
    if (!intermediate) {
        return;
    }
    intermediate->SetLayerMode(holder->GetLayerMode());
    intermediate->SetNegative(holder->GetNegative());
    intermediate->SetGrayscale(holder->GetGrayscale());
    intermediate->SetColorMultiply(holder->GetColorMultiply());
    intermediate->SetShader(holder->GetShader());
    intermediate->SetShaderConstants(holder->GetShaderConstants());
    intermediate->Draw(world, alpha);
}

bool CLayerSet::RenderIntermediate(bool back, const CMatrix2D& world, float alpha)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[back ? backIndex_ : foreIndex_];
    const TRect<float>& clip = holder->GetClip();
    const bool clipHasSize = clip.GetWidth() > 0.0f && clip.GetHeight() > 0.0f;
    float originX = 0.0f;
    float originY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    if (intermediateMask_) {
        width = static_cast<float>(intermediateMask_->GetWidth());
        height = static_cast<float>(intermediateMask_->GetHeight());
    } else if (clipHasSize) {
        originX = clip.GetLeft();
        originY = clip.GetTop();
        width = std::ceil(clip.GetWidth());
        height = std::ceil(clip.GetHeight());
    } else {
        TRect<float> box;
        ExtendChildBounds(box, CMatrix2D());
        originX = box.GetLeft();
        originY = box.GetTop();
        width = std::ceil(box.GetWidth());
        height = std::ceil(box.GetHeight());
    }
    if (!(width >= 1.0f && height >= 1.0f && width <= kMaxIntermediateSide && height <= kMaxIntermediateSide) ||
        !renderer_) {
        return false;
    }
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);

    if (back && backIntermediate_ == foreIntermediate_) {
        backIntermediate_ = renderer_->CreateLayer();
    }
    const std::shared_ptr<ILayer> intermediate = back ? backIntermediate_ : foreIntermediate_;
    if (!intermediate) {
        return false;
    }
    std::shared_ptr<ISurface> surface = intermediate->GetSurface();
    bool recreate = false;
    if (!surface) {
        surface = renderer_->CreateSurface();
        recreate = true;
    } else if (intermediateMask_) {
        recreate = surface->GetWidth() != w || surface->GetHeight() != h;
    } else {
        recreate = surface->GetWidth() < w || surface->GetHeight() < h;
    }
    if (recreate) {
        if (!surface || (surface->Create(w, h, intermediateFormat_, 1) && surface->Create(w, h, intermediateFormat_, 0))) {
            return false;
        }
        intermediate->SetSurface(surface);
    }

    // The renderer hands out its target as a plain pointer. The target is owned by whoever set it
    // (the stage or an enclosing node), which outlives this render, so it is restored through a
    // non-owning pointer; the back buffer is restored as null.
    ISurface* oldTarget = renderer_->GetRenderTarget();
    renderer_->SetRenderTarget(nullptr);
    const bool oldWasBackBuffer = renderer_->GetRenderTarget() == oldTarget;
    const std::int32_t oldClearPending = renderer_->GetClearPending();
    renderer_->SetRenderTarget(surface);
    renderer_->SetClearPending(1);
    CMatrix2D toSurface;
    toSurface.Translate(-originX, -originY);
    for (const auto& child : ChildSnapshot(back)) {
        if (back) {
            child->DrawBackPage(toSurface, 1.0f);
        } else {
            child->Draw(toSurface, 1.0f);
        }
    }
    surface->Lock();
    // Nothing drew into the fresh target: it must show nothing rather than stale memory.
    if (renderer_->GetClearPending() == 1) {
        surface->Clear();
    }
    surface->PadEdges();
    renderer_->SetRenderTarget(oldWasBackBuffer ? nullptr
                                                : std::shared_ptr<ISurface>(std::shared_ptr<ISurface>(), oldTarget));
    renderer_->SetClearPending(oldClearPending);

    if (clipHasSize) {
        intermediate->SetLeft(0.0f);
        intermediate->SetTop(0.0f);
        intermediate->SetClip(intermediateMask_ ? clip : MakeRect(0.0f, 0.0f, clip.GetWidth(), clip.GetHeight()));
    } else {
        intermediate->SetLeft(originX);
        intermediate->SetTop(originY);
        intermediate->SetClip(TRect<float>());
    }
    intermediate->SetMask(intermediateMask_);
    return true;
}

void CLayerSet::SetIntermediateRender(bool on)
{
    if (kind_ != LayerSetContainer) {
        return;
    }
    if (on && !foreIntermediate_) {
        if (!renderer_) {
            return;
        }
        foreIntermediate_ = renderer_->CreateLayer();
        backIntermediate_ = foreIntermediate_;
        AddChangeFlags(ChangeAppearance);
    } else if (!on && foreIntermediate_) {
        foreIntermediate_.reset();
        backIntermediate_.reset();
        AddChangeFlags(ChangeAppearance);
    }
}

void CLayerSet::SetIntermediateRenderMode(std::int32_t format)
{
    if (format == intermediateFormat_) {
        return;
    }
    intermediateFormat_ = format;
    if (foreIntermediate_) {
        foreIntermediate_->SetSurface(nullptr);
        if (backIntermediate_ && backIntermediate_ != foreIntermediate_) {
            backIntermediate_->SetSurface(nullptr);
        }
        AddChangeFlags(ChangeAppearance);
    }
}

}  // namespace solvane
