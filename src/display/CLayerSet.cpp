#include "display/CLayerSet.h"

#include "app/MultibyteText.h"
#include "media/IGraphicsRenderer.h"
#include "media/ISurface.h"

#include <utility>

namespace solvane {

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::Clone(bool copyState) const
{
    auto holder = std::make_shared<CPropertyHolder>(owner_);
    if (copyState) {
        static_cast<CDisplayObject&>(*holder) = static_cast<const CDisplayObject&>(*this);
    }
    return holder;
}

void CLayerSet::CPropertyHolder::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    if (!owner_) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    owner_->ExtendChildBounds(box, local);
}

void CLayerSet::CPropertyHolder::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    if (!owner_) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    owner_->AppendChildOutline(out, local);
}

void CLayerSet::CPropertyHolder::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (owner_) {
        owner_->UpdatePage(world, alpha);
    }
}

void CLayerSet::CPropertyHolder::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (owner_) {
        owner_->DrawPage(world, alpha);
    }
}

void CLayerSet::CPropertyHolder::Detach(const CLayerSet* owner)
{
    if (owner_ == owner) {
        owner_ = nullptr;
    }
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer)
    : renderer_(std::move(renderer)), kind_(LayerSetContainer), encoding_(SystemEncoding)
{
    holders_[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> wrapped)
    : renderer_(std::move(renderer)), kind_(LayerSetWrapper), encoding_(SystemEncoding)
{
    holders_[0] = wrapped ? std::move(wrapped) : std::make_shared<CDisplayObject>();
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content)
    : renderer_(std::move(renderer)), kind_(LayerSetContent), encoding_(SystemEncoding)
{
    if (!content && renderer_) {
        content = renderer_->CreateLayer();
    }
    contents_[0] = content;
    holders_[0] = content;
    if (!holders_[0]) {
        holders_[0] = std::make_shared<CDisplayObject>();
    }
}

CLayerSet::CLayerSet(const CLayerSet& other) = default;

CLayerSet::~CLayerSet()
{
    for (const auto& holder : holders_) {
        if (auto* propertyHolder = dynamic_cast<CPropertyHolder*>(holder.get())) {
            propertyHolder->Detach(this);
        }
    }
}

std::shared_ptr<IDisplayObject> CLayerSet::Clone(bool copyState) const
{
    if (copyState) {
        return std::shared_ptr<CLayerSet>(new CLayerSet(*this));
    }
    return std::make_shared<CLayerSet>(renderer_);
}

template <typename Set>
void CLayerSet::SetBoth(Set set)
{
    set(*holders_[foreIndex_]);
    if (BackSeparated() && holders_[backIndex_]) {
        set(*holders_[backIndex_]);
    }
}

void CLayerSet::SetLeft(float value) { SetBoth([&](IDisplayObject& o) { o.SetLeft(value); }); }
void CLayerSet::SetTop(float value) { SetBoth([&](IDisplayObject& o) { o.SetTop(value); }); }
void CLayerSet::SetAlpha(float value) { SetBoth([&](IDisplayObject& o) { o.SetAlpha(value); }); }
void CLayerSet::SetAnchorX(float value) { SetBoth([&](IDisplayObject& o) { o.SetAnchorX(value); }); }
void CLayerSet::SetAnchorY(float value) { SetBoth([&](IDisplayObject& o) { o.SetAnchorY(value); }); }
void CLayerSet::SetXScale(float value) { SetBoth([&](IDisplayObject& o) { o.SetXScale(value); }); }
void CLayerSet::SetYScale(float value) { SetBoth([&](IDisplayObject& o) { o.SetYScale(value); }); }
void CLayerSet::SetRotate(float degrees) { SetBoth([&](IDisplayObject& o) { o.SetRotate(degrees); }); }
void CLayerSet::SetReverseX(bool value) { SetBoth([&](IDisplayObject& o) { o.SetReverseX(value); }); }
void CLayerSet::SetReverseY(bool value) { SetBoth([&](IDisplayObject& o) { o.SetReverseY(value); }); }
void CLayerSet::SetClip(const TRect<float>& clip) { SetBoth([&](IDisplayObject& o) { o.SetClip(clip); }); }
void CLayerSet::SetLayerMode(std::int32_t mode) { SetBoth([&](IDisplayObject& o) { o.SetLayerMode(mode); }); }
void CLayerSet::SetNegative(bool value) { SetBoth([&](IDisplayObject& o) { o.SetNegative(value); }); }
void CLayerSet::SetGrayscale(bool value) { SetBoth([&](IDisplayObject& o) { o.SetGrayscale(value); }); }
void CLayerSet::SetColorMultiply(std::uint32_t rgb) { SetBoth([&](IDisplayObject& o) { o.SetColorMultiply(rgb); }); }
void CLayerSet::SetShader(const std::string& name) { SetBoth([&](IDisplayObject& o) { o.SetShader(name); }); }
void CLayerSet::SetShaderConstants(const ShaderConstantList& constants)
{
    SetBoth([&](IDisplayObject& o) { o.SetShaderConstants(constants); });
}
void CLayerSet::SetVisible(bool value) { SetBoth([&](IDisplayObject& o) { o.SetVisible(value); }); }
void CLayerSet::AddChangeFlags(std::uint32_t bits) { SetBoth([&](IDisplayObject& o) { o.AddChangeFlags(bits); }); }

void CLayerSet::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[foreIndex_];
    holder->ExtendBounds(box, m, mIsWorld);
}

void CLayerSet::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    const std::shared_ptr<IDisplayObject> holder = holders_[foreIndex_];
    holder->AppendOutline(out, m, mIsWorld);
}

void CLayerSet::ClearHandledChanges()
{
    holders_[foreIndex_]->ClearHandledChanges();
    if (BackSeparated() && holders_[backIndex_]) {
        holders_[backIndex_]->ClearHandledChanges();
    }
    if (kind_ != LayerSetContainer) {
        return;
    }
    for (const auto& child : ChildSnapshot(false)) {
        child->ClearHandledChanges();
    }
    if (foreChildIndex_ != backChildIndex_) {
        for (const auto& child : ChildSnapshot(true)) {
            child->ClearHandledChanges();
        }
    }
    if (foreIntermediate_) {
        foreIntermediate_->ClearHandledChanges();
    }
    if (backIntermediate_ && backIntermediate_ != foreIntermediate_) {
        backIntermediate_->ClearHandledChanges();
    }
}

template <typename Set>
void CLayerSet::SetContents(Set set)
{
    if (kind_ != LayerSetContent) {
        return;
    }
    if (contents_[foreIndex_]) {
        set(*contents_[foreIndex_]);
    }
    if (BackSeparated() && contents_[backIndex_]) {
        set(*contents_[backIndex_]);
    }
}

std::shared_ptr<ISurface> CLayerSet::GetSurface() const
{
    if (kind_ == LayerSetContent) {
        return ForeContent() ? ForeContent()->GetSurface() : nullptr;
    }
    if (kind_ == LayerSetContainer && foreIntermediate_) {
        return foreIntermediate_->GetSurface();
    }
    return nullptr;
}

std::shared_ptr<ISurface> CLayerSet::GetMask() const
{
    if (kind_ == LayerSetContent) {
        return ForeContent() ? ForeContent()->GetMask() : nullptr;
    }
    return kind_ == LayerSetContainer ? intermediateMask_ : nullptr;
}

std::uint32_t CLayerSet::GetColorKey() const
{
    return kind_ == LayerSetContent && ForeContent() ? ForeContent()->GetColorKey() : 0;
}

void CLayerSet::GetMaskTransition(std::int32_t& vague, std::int32_t& step) const
{
    if (kind_ == LayerSetContent && ForeContent()) {
        ForeContent()->GetMaskTransition(vague, step);
    }
}

std::uint32_t CLayerSet::GetClickableThreshold() const
{
    return kind_ == LayerSetContent && ForeContent() ? ForeContent()->GetClickableThreshold() : 0;
}

bool CLayerSet::GetDraggable() const
{
    return kind_ == LayerSetContent && ForeContent() && ForeContent()->GetDraggable();
}

TRect<float> CLayerSet::GetDragArea() const
{
    return kind_ == LayerSetContent && ForeContent() ? ForeContent()->GetDragArea() : TRect<float>();
}

LayerEventHandler CLayerSet::GetEventHandler(std::int32_t kind) const
{
    return kind_ == LayerSetContent && ForeContent() ? ForeContent()->GetEventHandler(kind) : LayerEventHandler();
}

bool CLayerSet::GetEventEnabled(std::int32_t kind) const
{
    return kind_ == LayerSetContent && ForeContent() && ForeContent()->GetEventEnabled(kind);
}

void CLayerSet::SetSurface(std::shared_ptr<ISurface> surface)
{
    SetContents([&](ILayer& l) { l.SetSurface(surface); });
}

void CLayerSet::SetMask(std::shared_ptr<ISurface> mask)
{
    if (kind_ == LayerSetContainer) {
        intermediateMask_ = std::move(mask);
        AddChangeFlags(ChangeAppearance);
        return;
    }
    SetContents([&](ILayer& l) { l.SetMask(mask); });
}

void CLayerSet::SetColorKey(std::uint32_t rgb) { SetContents([&](ILayer& l) { l.SetColorKey(rgb); }); }
void CLayerSet::SetMaskTransition(std::int32_t vague, std::int32_t step)
{
    SetContents([&](ILayer& l) { l.SetMaskTransition(vague, step); });
}
void CLayerSet::SetClickableThreshold(std::uint32_t threshold)
{
    SetContents([&](ILayer& l) { l.SetClickableThreshold(threshold); });
}
void CLayerSet::SetDraggable(bool draggable) { SetContents([&](ILayer& l) { l.SetDraggable(draggable); }); }
void CLayerSet::SetDragArea(const TRect<float>& area) { SetContents([&](ILayer& l) { l.SetDragArea(area); }); }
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
        const bool enabled = l.GetEventEnabled(LayerEventDragIn);
        l.SetEventEnabled(LayerEventDragIn, false);
        l.BeginDrag();
        l.SetEventEnabled(LayerEventDragIn, enabled);
    });
}

std::shared_ptr<IDisplayObject> CLayerSet::PrepareBackPage()
{
    if (foreIndex_ == backIndex_) {
        backIndex_ = foreIndex_ == 0 ? 1 : 0;
        if (kind_ == LayerSetContent && contents_[foreIndex_]) {
            contents_[backIndex_] = std::dynamic_pointer_cast<ILayer>(contents_[foreIndex_]->Clone(true));
            holders_[backIndex_] = contents_[backIndex_];
        }
        if (!holders_[backIndex_] || kind_ != LayerSetContent) {
            holders_[backIndex_] = holders_[foreIndex_]->Clone(true);
        }
    }
    return holders_[backIndex_];
}

void CLayerSet::SplitPath(const std::string& path, std::string& first, std::string& rest, bool& hasRest) const
{
    const std::size_t pos = FindCharacter(path, '.', &first, encoding_);
    hasRest = pos < path.size() && path[pos] == '.';
    rest = hasRest ? path.substr(pos + 1) : std::string();
}

std::shared_ptr<CLayerSet> CLayerSet::FindLayer(const std::string& path) const
{
    std::string first;
    std::string rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    const LayerChildMap& children = GetBackChildren();
    const auto it = children.find(first);
    if (it == children.end()) {
        return nullptr;
    }
    if (!hasRest) {
        return it->second;
    }
    if (!it->second || it->second->GetKind() != LayerSetContainer) {
        return nullptr;
    }
    return it->second->FindLayer(rest);
}

void CLayerSet::SeparateChildMap()
{
    if (foreChildIndex_ == backChildIndex_) {
        backChildIndex_ = foreChildIndex_ == 0 ? 1 : 0;
        children_[backChildIndex_] = children_[foreChildIndex_];
    }
}

void CLayerSet::SetLayer(const std::string& path, std::shared_ptr<CLayerSet> layer)
{
    std::string first;
    std::string rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    if (!hasRest) {
        SeparateChildMap();
        LayerChildMap& back = children_[backChildIndex_];
        if (!layer) {
            back.erase(first);
        } else {
            back.insert_or_assign(first, std::move(layer));
        }
        return;
    }
    auto it = children_[backChildIndex_].find(first);
    if (it == children_[backChildIndex_].end()) {
        if (!layer) {
            return;
        }
        SeparateChildMap();
        auto node = std::dynamic_pointer_cast<CLayerSet>(Clone(false));
        if (!node) {
            return;
        }
        it = children_[backChildIndex_].emplace(first, std::move(node)).first;
    }
    const std::shared_ptr<CLayerSet> child = it->second;
    if (!child || child->GetKind() != LayerSetContainer) {
        return;
    }
    child->SetLayer(rest, std::move(layer));
}

bool CLayerSet::HasChanges(bool back) const
{
    if (kind_ != LayerSetContainer) {
        return false;
    }
    for (const auto& [name, child] : back ? GetBackChildren() : GetForeChildren()) {
        if (!child) {
            continue;
        }
        if (back) {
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
    for (const auto& child : ChildSnapshot(true)) {
        child->Flip();
    }
    if (foreIndex_ != backIndex_) {
        holders_[foreIndex_].reset();
    }
    if (foreChildIndex_ != backChildIndex_) {
        children_[foreChildIndex_].clear();
    }
    foreIndex_ = backIndex_;
    foreChildIndex_ = backChildIndex_;
    foreIntermediate_ = backIntermediate_;
    if (redrawMarks_ != 0) {
        redrawMarks_ = 1;
    }
}

std::vector<std::shared_ptr<CLayerSet>> CLayerSet::ChildSnapshot(bool back) const
{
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
