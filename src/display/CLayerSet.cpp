/*
 * Implements a layer tree node that keeps two pages of state, a fore page and a back page. Holders
 * and contents are indexed by m_foreIndex/m_backIndex, and child maps by
 * m_foreChildIndex/m_backChildIndex; equal indices mean both pages share one slot. PrepareBackPage
 * and SeparateChildMap copy the fore slot into the other one before a back-only change. Flip
 * promotes the back slots, recursing into back children first. Setters write to both holders or
 * contents, getters read the fore page, and a container's CPropertyHolder routes bounds, outline,
 * update and draw passes back into its owning node.
 */
#include "display/CLayerSet.h"

#include "base/MultibyteText.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <utility>

namespace solvane {

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::Clone(bool copyState) const
{
    // The new holder is bound to the same owner; with copyState only the CDisplayObject part is
    // assigned, so m_owner keeps the constructor's value.
    auto holder = std::make_shared<CPropertyHolder>(m_owner);
    if (copyState) {
        static_cast<CDisplayObject&>(*holder) = static_cast<const CDisplayObject&>(*this);
    }
    return holder;
}

void CLayerSet::CPropertyHolder::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    // A holder whose node was destroyed adds nothing to the box.
    if (!m_owner) {
        return;
    }
    CMatrix2D local = m;
    // When m is not yet a world matrix, this holder's own transform is applied first, so the
    // owner's children are measured in the holder's space.
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    m_owner->ExtendChildBounds(box, local);
}

void CLayerSet::CPropertyHolder::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    if (!m_owner) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    m_owner->AppendChildOutline(out, local);
}

// Change flags are ignored here; the owner's page pass handles its own children.
void CLayerSet::CPropertyHolder::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (m_owner) {
        m_owner->UpdatePage(world, alpha);
    }
}

void CLayerSet::CPropertyHolder::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (m_owner) {
        m_owner->DrawPage(world, alpha);
    }
}

void CLayerSet::CPropertyHolder::Detach(const CLayerSet* owner)
{
    // Only the owner can clear the pointer: the defaulted copy constructor shares holders with the
    // original, so destroying a copy must leave the original's holder pointing at the original.
    if (m_owner == owner) {
        m_owner = nullptr;
    }
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer)
    : m_renderer(std::move(renderer)), m_kind(LayerSetContainer), m_encoding(SystemEncoding)
{
    // A container's holder routes passes back to this node.
    m_holders[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> wrapped)
    : m_renderer(std::move(renderer)), m_kind(LayerSetWrapper), m_encoding(SystemEncoding)
{
    // A null wrapped object is replaced by a blank CDisplayObject, because Fore() dereferences
    // m_holders[m_foreIndex] unchecked.
    m_holders[0] = wrapped ? std::move(wrapped) : std::make_shared<CDisplayObject>();
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content)
    : m_renderer(std::move(renderer)), m_kind(LayerSetContent), m_encoding(SystemEncoding)
{
    // With no content given, the renderer is asked for a new layer; with neither, the node falls
    // back to a plain holder and m_contents[0] stays null.
    if (!content && m_renderer) {
        content = m_renderer->CreateLayer();
    }
    m_contents[0] = content;
    // The content layer is also the page's holder, so display properties and layer state live in
    // one object.
    m_holders[0] = content;
    if (!m_holders[0]) {
        m_holders[0] = std::make_shared<CDisplayObject>();
    }
}

// The copy shares every holder, content and child through shared pointers and keeps the same page
// indices.
CLayerSet::CLayerSet(const CLayerSet& other) = default;

CLayerSet::~CLayerSet()
{
    for (const auto& holder : m_holders) {
        if (auto* propertyHolder = dynamic_cast<CPropertyHolder*>(holder.get())) {
            propertyHolder->Detach(this);
        }
    }
}

// Clone(false) always yields an empty container with the same renderer, whatever this node's kind;
// SetLayer relies on this to build missing path nodes.
std::shared_ptr<IDisplayObject> CLayerSet::Clone(bool copyState) const
{
    if (copyState) {
        return std::shared_ptr<CLayerSet>(new CLayerSet(*this));
    }
    return std::make_shared<CLayerSet>(m_renderer);
}

template <typename Set>
void CLayerSet::SetBoth(Set set)
{
    set(*m_holders[m_foreIndex]);
    // The back holder is written only when the pages are separated; otherwise the fore write
    // already covers the shared slot.
    if (BackSeparated() && m_holders[m_backIndex]) {
        set(*m_holders[m_backIndex]);
    }
}

void CLayerSet::SetLeft(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetLeft(value); });
}
void CLayerSet::SetTop(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetTop(value); });
}
void CLayerSet::SetAlpha(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetAlpha(value); });
}
void CLayerSet::SetAnchorX(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetAnchorX(value); });
}
void CLayerSet::SetAnchorY(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetAnchorY(value); });
}
void CLayerSet::SetXScale(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetXScale(value); });
}
void CLayerSet::SetYScale(float value)
{
    SetBoth([&](IDisplayObject& o) { o.SetYScale(value); });
}
void CLayerSet::SetRotate(float degrees)
{
    SetBoth([&](IDisplayObject& o) { o.SetRotate(degrees); });
}
void CLayerSet::SetReverseX(bool value)
{
    SetBoth([&](IDisplayObject& o) { o.SetReverseX(value); });
}
void CLayerSet::SetReverseY(bool value)
{
    SetBoth([&](IDisplayObject& o) { o.SetReverseY(value); });
}
void CLayerSet::SetClip(const TRect<float>& clip)
{
    SetBoth([&](IDisplayObject& o) { o.SetClip(clip); });
}
void CLayerSet::SetLayerMode(std::int32_t mode)
{
    SetBoth([&](IDisplayObject& o) { o.SetLayerMode(mode); });
}
void CLayerSet::SetNegative(bool value)
{
    SetBoth([&](IDisplayObject& o) { o.SetNegative(value); });
}
void CLayerSet::SetGrayscale(bool value)
{
    SetBoth([&](IDisplayObject& o) { o.SetGrayscale(value); });
}
void CLayerSet::SetColorMultiply(std::uint32_t rgb)
{
    SetBoth([&](IDisplayObject& o) { o.SetColorMultiply(rgb); });
}
void CLayerSet::SetShader(const std::string& name)
{
    SetBoth([&](IDisplayObject& o) { o.SetShader(name); });
}
void CLayerSet::SetShaderConstants(const ShaderConstantList& constants)
{
    SetBoth([&](IDisplayObject& o) { o.SetShaderConstants(constants); });
}
void CLayerSet::SetVisible(bool value)
{
    SetBoth([&](IDisplayObject& o) { o.SetVisible(value); });
}
void CLayerSet::AddChangeFlags(std::uint32_t bits)
{
    SetBoth([&](IDisplayObject& o) { o.AddChangeFlags(bits); });
}

void CLayerSet::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    // A local reference keeps the holder alive for the whole call, even if the pass replaces
    // m_holders.
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_foreIndex];
    holder->ExtendBounds(box, m, mIsWorld);
}

void CLayerSet::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = m_holders[m_foreIndex];
    holder->AppendOutline(out, m, mIsWorld);
}

void CLayerSet::ClearHandledChanges()
{
    m_holders[m_foreIndex]->ClearHandledChanges();
    if (BackSeparated() && m_holders[m_backIndex]) {
        m_holders[m_backIndex]->ClearHandledChanges();
    }
    // Only containers have children or intermediate layers to clear.
    if (m_kind != LayerSetContainer) {
        return;
    }
    for (const auto& child : ChildSnapshot(false)) {
        child->ClearHandledChanges();
    }
    // The back child map is visited only when it is a separate map, so shared children are not
    // cleared twice.
    if (m_foreChildIndex != m_backChildIndex) {
        for (const auto& child : ChildSnapshot(true)) {
            child->ClearHandledChanges();
        }
    }
    if (m_foreIntermediate) {
        m_foreIntermediate->ClearHandledChanges();
    }
    // The back intermediate is skipped when it is the same object as the fore one.
    if (m_backIntermediate && m_backIntermediate != m_foreIntermediate) {
        m_backIntermediate->ClearHandledChanges();
    }
}

template <typename Set>
void CLayerSet::SetContents(Set set)
{
    // Wrapper and container nodes have no content, so every content setter does nothing for them.
    if (m_kind != LayerSetContent) {
        return;
    }
    if (m_contents[m_foreIndex]) {
        set(*m_contents[m_foreIndex]);
    }
    if (BackSeparated() && m_contents[m_backIndex]) {
        set(*m_contents[m_backIndex]);
    }
}

std::shared_ptr<ISurface> CLayerSet::GetSurface() const
{
    if (m_kind == LayerSetContent) {
        return ForeContent() ? ForeContent()->GetSurface() : nullptr;
    }
    // A container has a surface only once an intermediate layer exists.
    if (m_kind == LayerSetContainer && m_foreIntermediate) {
        return m_foreIntermediate->GetSurface();
    }
    return nullptr;
}

std::shared_ptr<ISurface> CLayerSet::GetMask() const
{
    if (m_kind == LayerSetContent) {
        return ForeContent() ? ForeContent()->GetMask() : nullptr;
    }
    // A container's mask is stored on the node itself rather than on any content.
    return m_kind == LayerSetContainer ? m_intermediateMask : nullptr;
}

std::uint32_t CLayerSet::GetColorKey() const
{
    return m_kind == LayerSetContent && ForeContent() ? ForeContent()->GetColorKey() : 0;
}

void CLayerSet::GetMaskTransition(std::int32_t& vague, std::int32_t& step) const
{
    // Otherwise vague and step keep whatever values the caller passed in.
    if (m_kind == LayerSetContent && ForeContent()) {
        ForeContent()->GetMaskTransition(vague, step);
    }
}

std::uint32_t CLayerSet::GetClickableThreshold() const
{
    return m_kind == LayerSetContent && ForeContent() ? ForeContent()->GetClickableThreshold() : 0;
}

bool CLayerSet::GetDraggable() const
{
    return m_kind == LayerSetContent && ForeContent() && ForeContent()->GetDraggable();
}

TRect<float> CLayerSet::GetDragArea() const
{
    return m_kind == LayerSetContent && ForeContent() ? ForeContent()->GetDragArea() : TRect<float>();
}

LayerEventHandler CLayerSet::GetEventHandler(std::int32_t kind) const
{
    return m_kind == LayerSetContent && ForeContent() ? ForeContent()->GetEventHandler(kind) : LayerEventHandler();
}

bool CLayerSet::GetEventEnabled(std::int32_t kind) const
{
    return m_kind == LayerSetContent && ForeContent() && ForeContent()->GetEventEnabled(kind);
}

void CLayerSet::SetSurface(std::shared_ptr<ISurface> surface)
{
    SetContents([&](ILayer& l) { l.SetSurface(surface); });
}

void CLayerSet::SetMask(std::shared_ptr<ISurface> mask)
{
    if (m_kind == LayerSetContainer) {
        // The mask is kept on the node, and ChangeAppearance is raised on both holders so the
        // change gets redrawn.
        m_intermediateMask = std::move(mask);
        AddChangeFlags(ChangeAppearance);
        return;
    }
    SetContents([&](ILayer& l) { l.SetMask(mask); });
}

void CLayerSet::SetColorKey(std::uint32_t rgb)
{
    SetContents([&](ILayer& l) { l.SetColorKey(rgb); });
}
void CLayerSet::SetMaskTransition(std::int32_t vague, std::int32_t step)
{
    SetContents([&](ILayer& l) { l.SetMaskTransition(vague, step); });
}
void CLayerSet::SetClickableThreshold(std::uint32_t threshold)
{
    SetContents([&](ILayer& l) { l.SetClickableThreshold(threshold); });
}
void CLayerSet::SetDraggable(bool draggable)
{
    SetContents([&](ILayer& l) { l.SetDraggable(draggable); });
}
void CLayerSet::SetDragArea(const TRect<float>& area)
{
    SetContents([&](ILayer& l) { l.SetDragArea(area); });
}
void CLayerSet::SetEventHandler(std::int32_t kind, LayerEventHandler handler)
{
    SetContents([&](ILayer& l) { l.SetEventHandler(kind, handler); });
}
void CLayerSet::SetEventEnabled(std::int32_t kind, bool enabled)
{
    SetContents([&](ILayer& l) { l.SetEventEnabled(kind, enabled); });
}
void CLayerSet::BeginDrag()
{
    // Both pages follow the pointer, but the dragin handler is the layer's one event: only the
    // fore content announces it.
    bool fore = true;
    SetContents([&fore](ILayer& l) {
        if (fore) {
            fore = false;
            l.BeginDrag();
            return;
        }
        // The back content's own dragin setting is saved and restored, so its state after the call
        // matches its state before.
        const bool enabled = l.GetEventEnabled(LayerEventDragIn);
        l.SetEventEnabled(LayerEventDragIn, false);
        l.BeginDrag();
        l.SetEventEnabled(LayerEventDragIn, enabled);
    });
}

std::shared_ptr<IDisplayObject> CLayerSet::PrepareBackPage()
{
    // For example, with both indices 0, the back index becomes 1 and slot 1 is filled from slot 0;
    // later calls just return slot 1 until Flip joins the pages again.
    if (m_foreIndex == m_backIndex) {
        m_backIndex = m_foreIndex == 0 ? 1 : 0;
        if (m_kind == LayerSetContent && m_contents[m_foreIndex]) {
            // A content node clones its layer with state, and the clone also serves as the back
            // holder.
            m_contents[m_backIndex] = std::dynamic_pointer_cast<ILayer>(m_contents[m_foreIndex]->Clone(true));
            m_holders[m_backIndex] = m_contents[m_backIndex];
        }
        // Other kinds, or a content whose clone is not an ILayer, get a state copy of the fore
        // holder instead; a container's copied holder keeps the same owner.
        if (!m_holders[m_backIndex] || m_kind != LayerSetContent) {
            m_holders[m_backIndex] = m_holders[m_foreIndex]->Clone(true);
        }
    }
    return m_holders[m_backIndex];
}

void CLayerSet::SplitPath(const std::string& path, std::string& first, std::string& rest, bool& hasRest) const
{
    // The search uses the node's encoding; FindCharacter also fills first with the leading part.
    const std::size_t pos = FindCharacter(path, '.', &first, m_encoding);
    // There is a rest only when the returned position lies inside the path and holds '.'; any
    // other position means a single segment.
    hasRest = pos < path.size() && path[pos] == '.';
    rest = hasRest ? path.substr(pos + 1) : std::string();
}

std::shared_ptr<CLayerSet> CLayerSet::FindLayer(const std::string& path) const
{
    std::string first;
    std::string rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    // Lookups go through the back children, so layers set since the last flip are found.
    const LayerChildMap& children = GetBackChildren();
    const auto it = children.find(first);
    if (it == children.end()) {
        return nullptr;
    }
    if (!hasRest) {
        return it->second;
    }
    // A path that continues through a wrapper, content or null child finds nothing.
    if (!it->second || it->second->GetKind() != LayerSetContainer) {
        return nullptr;
    }
    return it->second->FindLayer(rest);
}

void CLayerSet::SeparateChildMap()
{
    if (m_foreChildIndex == m_backChildIndex) {
        m_backChildIndex = m_foreChildIndex == 0 ? 1 : 0;
        // Only the map is copied: both pages still share the same child nodes.
        m_children[m_backChildIndex] = m_children[m_foreChildIndex];
    }
}

void CLayerSet::SetLayer(const std::string& path, std::shared_ptr<CLayerSet> layer)
{
    std::string first;
    std::string rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    if (!hasRest) {
        // The map is separated even when erasing a name that is absent.
        SeparateChildMap();
        LayerChildMap& back = m_children[m_backChildIndex];
        if (!layer) {
            back.erase(first);
        } else {
            back.insert_or_assign(first, std::move(layer));
        }
        return;
    }
    auto it = m_children[m_backChildIndex].find(first);
    if (it == m_children[m_backChildIndex].end()) {
        // Removing through a missing intermediate node does nothing, and no empty nodes are
        // created for it.
        if (!layer) {
            return;
        }
        SeparateChildMap();
        // Missing intermediate nodes are created as empty containers, as Clone(false) returns for
        // every kind.
        auto node = std::dynamic_pointer_cast<CLayerSet>(Clone(false));
        if (!node) {
            return;
        }
        it = m_children[m_backChildIndex].emplace(first, std::move(node)).first;
    }
    const std::shared_ptr<CLayerSet> child = it->second;
    // A path through a non-container child stops silently.
    if (!child || child->GetKind() != LayerSetContainer) {
        return;
    }
    child->SetLayer(rest, std::move(layer));
}

bool CLayerSet::HasChanges(bool back) const
{
    // Only containers have children whose changes can count.
    if (m_kind != LayerSetContainer) {
        return false;
    }
    for (const auto& [name, child] : back ? GetBackChildren() : GetForeChildren()) {
        if (!child) {
            continue;
        }
        if (back) {
            // For the back page a child is judged by its back holder's flags and, recursively, by
            // its back children.
            const auto properties = child->GetBackProperties();
            if ((properties && properties->GetChangeFlags() != 0) || child->HasChanges(true)) {
                return true;
            }
        } else if (child->GetChangeFlags() != 0 || child->HasChanges(false)) {
            return true;
        }
    }
    return false;
}

void CLayerSet::Flip()
{
    // Back children flip first, so each subtree is promoted before its parent drops its old fore
    // map.
    for (const auto& child : ChildSnapshot(true)) {
        child->Flip();
    }
    if (m_foreIndex != m_backIndex) {
        // The old fore holder is released only when it was a separate slot; a shared slot stays in
        // use.
        m_holders[m_foreIndex].reset();
    }
    if (m_foreChildIndex != m_backChildIndex) {
        m_children[m_foreChildIndex].clear();
    }
    // After this the indices are equal again, so the pages share every slot until the next
    // PrepareBackPage or SeparateChildMap.
    m_foreIndex = m_backIndex;
    m_foreChildIndex = m_backChildIndex;
    m_foreIntermediate = m_backIntermediate;
    if (m_redrawMarks != 0) {
        m_redrawMarks = 1;
    }
}

std::vector<std::shared_ptr<CLayerSet>> CLayerSet::ChildSnapshot(bool back) const
{
    // Null children are left out, and the copied list stays valid even if a child's pass changes
    // this node's maps.
    const LayerChildMap& map = back ? GetBackChildren() : GetForeChildren();
    std::vector<std::shared_ptr<CLayerSet>> children;
    children.reserve(map.size());
    for (const auto& [name, child] : map) {
        if (child) {
            children.push_back(child);
        }
    }
    return children;
}

}  // namespace solvane
