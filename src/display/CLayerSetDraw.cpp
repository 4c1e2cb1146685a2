// The per-frame passes of a layer node, its bounds, and the intermediate rendering of a subtree.
#include "display/CLayerSet.h"

#include "display/RectMaking.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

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
    FlagScope(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

}  // namespace

void CLayerSet::Update(const CMatrix2D& parent, float parentAlpha)
{
    // Held here: an event handler in the pass may flip or prune the tree and drop the holder.
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_foreIndex];
    // The scope restores the previous page flag on return, so a nested node's passes do not leave
    // the outer node on the wrong page.
    FlagScope scope(m_drawingBack, false);
    holder->Update(parent, parentAlpha);
}

void CLayerSet::Draw(const CMatrix2D& parent, float parentAlpha)
{
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_foreIndex];
    FlagScope scope(m_drawingBack, false);
    holder->Draw(parent, parentAlpha);
}

void CLayerSet::UpdateBackPage(const CMatrix2D& world, float alpha)
{
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_backIndex];
    // The back-page passes run the back holder with the flag set, which makes the child walks
    // below pick back pages.
    FlagScope scope(m_drawingBack, true);
    holder->Update(world, alpha);
}

void CLayerSet::DrawBackPage(const CMatrix2D& world, float alpha)
{
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_backIndex];
    FlagScope scope(m_drawingBack, true);
    holder->Draw(world, alpha);
}

void CLayerSet::ExtendBackBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_backIndex];
    FlagScope scope(m_drawingBack, true);
    holder->ExtendBounds(box, m, mIsWorld);
}

void CLayerSet::AppendBackOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_backIndex];
    FlagScope scope(m_drawingBack, true);
    holder->AppendOutline(out, m, mIsWorld);
}

void CLayerSet::ExtendChildBounds(TRect<float>& box, const CMatrix2D& m)
{
    // Bounds and outlines follow whichever page the current pass is on. The children get a false
    // world flag because m is this node's matrix.
    for (const auto& child : ChildSnapshot(m_drawingBack)) {
        if (m_drawingBack) {
            child->ExtendBackBounds(box, m, false);
        } else {
            child->ExtendBounds(box, m, false);
        }
    }
}

void CLayerSet::AppendChildOutline(OutlineList& out, const CMatrix2D& m)
{
    for (const auto& child : ChildSnapshot(m_drawingBack)) {
        if (m_drawingBack) {
            child->AppendBackOutline(out, m, false);
        } else {
            child->AppendOutline(out, m, false);
        }
    }
}

void CLayerSet::UpdatePage(const CMatrix2D& world, float alpha)
{
    const bool back = m_drawingBack;
    // m_foreIntermediate and m_backIntermediate are set and cleared together, so the fore layer
    // alone tells whether intermediate rendering is on.
    if (m_foreIntermediate) {
        const std::uint32_t mark = back ? kRedrawBack : kRedrawFore;
        // Records that this page's children changed. DrawPage reads and clears the mark to decide
        // whether to render again.
        if (!(m_redrawMarks & mark) && HasChanges(back)) {
            m_redrawMarks |= mark;
        }
        const std::shared_ptr<ILayer> intermediate = back ? m_backIntermediate : m_foreIntermediate;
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
    const bool back = m_drawingBack;
    if (!m_foreIntermediate) {
        for (const auto& child : ChildSnapshot(back)) {
            if (back) {
                child->DrawBackPage(world, alpha);
            } else {
                child->Draw(world, alpha);
            }
        }
        return;
    }
    const std::shared_ptr<IDisplayObject> holder = m_holders[back ? m_backIndex : m_foreIndex];
    std::shared_ptr<ILayer> intermediate = back ? m_backIntermediate : m_foreIntermediate;
    const std::uint32_t mark = back ? kRedrawBack : kRedrawFore;
    // The image is rendered again if it was marked in the update pass, if the holder's appearance
    // or the image layer changed, or if the children changed.
    const bool again = (m_redrawMarks & mark) || (holder->GetChangeFlags() & ChangeAppearance) ||
                       (intermediate && intermediate->GetChangeFlags() != 0) || HasChanges(back);
    m_redrawMarks &= ~mark;
    if (!back && m_foreChildIndex == m_backChildIndex) {
        // When both pages show the same child, the back page's pending mark is dropped along with
        // the fore one.
        m_redrawMarks &= ~kRedrawBack;
    }
    // If the render fails, for example because of an empty or oversized area, nothing is drawn for
    // this page this frame.
    if (again && !RenderIntermediate(back, world, alpha)) {
        return;
    }
    // Read again because RenderIntermediate may have split off a new back layer.
    intermediate = back ? m_backIntermediate : m_foreIntermediate;
    if (!intermediate) {
        return;
    }
    // The holder's look is applied to the single image, not to each child.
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
    const std::shared_ptr<IDisplayObject> holder = m_holders[back ? m_backIndex : m_foreIndex];
    const TRect<float>& clip = holder->GetClip();
    // A clip counts only if both sides are positive; otherwise the children's bounds set the area.
    const bool clipHasSize = clip.GetWidth() > 0.0f && clip.GetHeight() > 0.0f;
    float originX = 0.0f;
    float originY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    if (m_intermediateMask) {
        width = static_cast<float>(m_intermediateMask->GetWidth());
        height = static_cast<float>(m_intermediateMask->GetHeight());
    } else if (clipHasSize) {
        originX = clip.GetLeft();
        originY = clip.GetTop();
        // Sides are rounded up to whole pixels: a 10.2 by 5 clip needs an 11 by 5 surface.
        width = std::ceil(clip.GetWidth());
        height = std::ceil(clip.GetHeight());
    } else {
        TRect<float> box;
        // Bounds are taken in this node's own space with an identity matrix. No children gives an
        // empty box, which the size check below rejects.
        ExtendChildBounds(box, CMatrix2D());
        originX = box.GetLeft();
        originY = box.GetTop();
        width = std::ceil(box.GetWidth());
        height = std::ceil(box.GetHeight());
    }
    // NaN sizes fail these comparisons and are rejected as well.
    if (!(width >= 1.0f && height >= 1.0f && width <= kMaxIntermediateSide && height <= kMaxIntermediateSide) ||
        !m_renderer) {
        return false;
    }
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);

    // The back layer starts out as the fore one. The first back render gives it a layer of its
    // own, so the two pages do not overwrite each other's image.
    if (back && m_backIntermediate == m_foreIntermediate) {
        m_backIntermediate = m_renderer->CreateLayer();
    }
    const std::shared_ptr<ILayer> intermediate = back ? m_backIntermediate : m_foreIntermediate;
    if (!intermediate) {
        return false;
    }
    std::shared_ptr<ISurface> surface = intermediate->GetSurface();
    bool recreate = false;
    if (!surface) {
        surface = m_renderer->CreateSurface();
        recreate = true;
    } else if (m_intermediateMask) {
        // With a mask, the surface must match the mask exactly. Without one, a larger surface is
        // reused, so a 200 by 100 surface still serves 150 by 80 content.
        recreate = surface->GetWidth() != w || surface->GetHeight() != h;
    } else {
        recreate = surface->GetWidth() < w || surface->GetHeight() < h;
    }
    if (recreate) {
        if (!surface ||
            (surface->Create(w, h, m_intermediateFormat, 1) && surface->Create(w, h, m_intermediateFormat, 0))) {
            return false;
        }
        intermediate->SetSurface(surface);
    }

    // The renderer hands out its target as a plain pointer. The target is owned by whoever set it
    // (the stage or an enclosing node), which outlives this render, so it is restored through a
    // non-owning pointer; the back buffer is restored as null.
    ISurface* oldTarget = m_renderer->GetRenderTarget();
    m_renderer->SetRenderTarget(nullptr);
    // A null target reads back as the back buffer, so an unchanged reading means the old target
    // was the back buffer.
    const bool oldWasBackBuffer = m_renderer->GetRenderTarget() == oldTarget;
    const std::int32_t oldClearPending = m_renderer->GetClearPending();
    m_renderer->SetRenderTarget(surface);
    m_renderer->SetClearPending(1);
    CMatrix2D toSurface;
    // Moves the top-left of the area to the surface origin: with bounds starting at (-5, 3),
    // children are drawn shifted by (5, -3).
    toSurface.Translate(-originX, -originY);
    for (const auto& child : ChildSnapshot(back)) {
        if (back) {
            // Children are drawn at full alpha; the node's alpha is applied once, when the image
            // is drawn in DrawPage.
            child->DrawBackPage(toSurface, 1.0f);
        } else {
            child->Draw(toSurface, 1.0f);
        }
    }
    surface->Lock();
    // Nothing drew into the fresh target: it must show nothing rather than stale memory.
    if (m_renderer->GetClearPending() == 1) {
        surface->Clear();
    }
    surface->PadEdges();
    m_renderer->SetRenderTarget(oldWasBackBuffer ? nullptr
                                                 : std::shared_ptr<ISurface>(std::shared_ptr<ISurface>(), oldTarget));
    m_renderer->SetClearPending(oldClearPending);

    if (clipHasSize) {
        // A clipped image sits at the node's origin and is clipped to the clip's size, or to the
        // full clip when a mask is set. An unclipped image is placed at the bounds' origin with no
        // clip.
        intermediate->SetLeft(0.0f);
        intermediate->SetTop(0.0f);
        intermediate->SetClip(m_intermediateMask ? clip : MakeRect(0.0f, 0.0f, clip.GetWidth(), clip.GetHeight()));
    } else {
        intermediate->SetLeft(originX);
        intermediate->SetTop(originY);
        intermediate->SetClip(TRect<float>());
    }
    intermediate->SetMask(m_intermediateMask);
    return true;
}

void CLayerSet::SetIntermediateRender(bool on)
{
    // Only container nodes can render through an intermediate image.
    if (m_kind != LayerSetContainer) {
        return;
    }
    if (on && !m_foreIntermediate) {
        if (!m_renderer) {
            return;
        }
        m_foreIntermediate = m_renderer->CreateLayer();
        m_backIntermediate = m_foreIntermediate;
        // Flags an appearance change so the next DrawPage renders the image.
        AddChangeFlags(ChangeAppearance);
    } else if (!on && m_foreIntermediate) {
        m_foreIntermediate.reset();
        m_backIntermediate.reset();
        AddChangeFlags(ChangeAppearance);
    }
}

void CLayerSet::SetIntermediateRenderMode(std::int32_t format)
{
    if (format == m_intermediateFormat) {
        return;
    }
    m_intermediateFormat = format;
    if (m_foreIntermediate) {
        // Dropping the surfaces makes the next render create new ones in the new format.
        m_foreIntermediate->SetSurface(nullptr);
        if (m_backIntermediate && m_backIntermediate != m_foreIntermediate) {
            m_backIntermediate->SetSurface(nullptr);
        }
        AddChangeFlags(ChangeAppearance);
    }
}

}  // namespace solvane
