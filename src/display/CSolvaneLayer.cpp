/*
 * Implements the engine layer node on top of CLayerSet. The four constructors build a container, a
 * wrapper, a single-paged wrapper, or a content node with an optional movie. Every draw path first
 * advances that movie and then hands drawing to CLayerSet. The tree walks (event switches, drag
 * suspension, layer collection, movie pausing) branch on GetKind: they recurse into a container's
 * children and act on the fore and back contents of a content node. Tween ids registered through
 * AddTweenId are stopped or finished in one pass and then forgotten. Destruction stops them too
 * and hands the fore page's image uses back to the surface manager.
 */
#include "display/CSolvaneLayer.h"

#include "base/TweenTable.h"
#include "display/CAnimationLayer.h"
#include "media/movie/IVideoLayer.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/ISurface.h"

#include <vector>

namespace solvane {

CSolvaneLayer::CSolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer)), m_surfaceManager(std::move(surfaceManager))
{
}

CSolvaneLayer::CSolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> wrapped,
                             std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer), std::move(wrapped)), m_surfaceManager(std::move(surfaceManager))
{
}

CSolvaneLayer::CSolvaneLayer(bool singlePage, std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<IDisplayObject> wrapped, std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer), std::move(wrapped)), m_surfaceManager(std::move(surfaceManager)),
      m_singlePage(singlePage)
{
}

CSolvaneLayer::CSolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content,
                             std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<IVideoLayer> movie)
    : CLayerSet(std::move(renderer), std::move(content)), m_surfaceManager(std::move(surfaceManager)),
      m_movie(std::move(movie))
{
}

CSolvaneLayer::~CSolvaneLayer()
{
    StopTweens();
    ReleaseImages();
}

// Without a surface manager there is nothing to hand back, so the method does nothing; otherwise
// it releases the images of the fore holder only.
void CSolvaneLayer::ReleaseImages()
{
    if (!m_surfaceManager) {
        return;
    }
    const auto release = [this](const ILayer& layer) {
        if (const auto surface = layer.GetSurface()) {
            m_surfaceManager->Release(surface.get());
        }
        if (const auto mask = layer.GetMask()) {
            m_surfaceManager->Release(mask.get());
        }
    };
    // Frames of an animation hold images of their own, whatever kind of node wraps them.
    if (auto* animation = dynamic_cast<CAnimationLayer*>(ForeHolder().get())) {
        for (const auto& [time, frame] : animation->GetFrames()) {
            if (const auto* layer = dynamic_cast<const ILayer*>(frame.get())) {
                release(*layer);
            }
        }
        return;
    }
    // A container releases just its own mask here; its child nodes are not walked.
    if (GetKind() == LayerSetContainer) {
        if (const auto mask = CLayerSet::GetMask()) {
            m_surfaceManager->Release(mask.get());
        }
    } else if (GetKind() == LayerSetContent && ForeContent()) {
        release(*ForeContent());
    }
}

// With copyState, the protected copy constructor copies this class's members, so the copy shares
// the movie and manager pointers and gets its own tween-id set. Without it, the result is a fresh
// container built by the first constructor, which drops the single-page flag and any movie.
std::shared_ptr<IDisplayObject> CSolvaneLayer::Clone(bool copyState) const
{
    if (copyState) {
        return std::shared_ptr<CSolvaneLayer>(new CSolvaneLayer(*this));
    }
    return std::make_shared<CSolvaneLayer>(Renderer(), m_surfaceManager);
}

void CSolvaneLayer::Draw(const CMatrix2D& parent, float parentAlpha)
{
    // A movie changes pixels on every frame, so the node is marked as changed in appearance before
    // CLayerSet draws it.
    if (m_movie) {
        m_movie->Update();
        AddChangeFlags(ChangeAppearance);
    }
    CLayerSet::Draw(parent, parentAlpha);
}

void CSolvaneLayer::DrawBackPage(const CMatrix2D& world, float alpha)
{
    if (m_movie) {
        m_movie->Update();
        AddChangeFlags(ChangeAppearance);
    }
    CLayerSet::DrawBackPage(world, alpha);
}

std::shared_ptr<IDisplayObject> CSolvaneLayer::PrepareBackPage()
{
    // A single-paged layer never separates its pages, so the back holder is the fore one.
    return m_singlePage ? GetBackProperties() : CLayerSet::PrepareBackPage();
}

bool CSolvaneLayer::HasChanges(bool back) const
{
    // A node with a movie always reports changes, because each draw advances that movie.
    return m_movie != nullptr || CLayerSet::HasChanges(back);
}

void CSolvaneLayer::SetEventEnabled(std::int32_t kind, bool enabled)
{
    // A content node forwards the switch to its fore and back contents, and only once when both
    // pages hold the same content. Kinds other than content and container ignore the switch.
    if (GetKind() == LayerSetContent) {
        if (ForeContent()) {
            ForeContent()->SetEventEnabled(kind, enabled);
        }
        if (BackContent() && BackContent() != ForeContent()) {
            BackContent()->SetEventEnabled(kind, enabled);
        }
        return;
    }
    if (GetKind() != LayerSetContainer) {
        return;
    }
    // Over copies: a child may be replaced while the switch runs.
    std::vector<std::shared_ptr<CLayerSet>> children;
    for (const auto& [name, child] : GetForeChildren()) {
        children.push_back(child);
    }
    // Comparing addresses finds the case where both pages share one child map, so each child is
    // visited once.
    if (&GetBackChildren() != &GetForeChildren()) {
        for (const auto& [name, child] : GetBackChildren()) {
            children.push_back(child);
        }
    }
    for (const auto& child : children) {
        if (child) {
            child->SetEventEnabled(kind, enabled);
        }
    }
}

// Worked example: for the name "a" found as a container with child "b", the map gets "a" and
// "a.b". Without a name, only back-page children are walked. A child that is not a CSolvaneLayer
// is skipped together with all its descendants. An existing key is overwritten.
void CSolvaneLayer::CollectLayers(const std::string& name, LayerMap& map, const std::string& prefix)
{
    if (!name.empty()) {
        const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(FindLayer(name));
        if (!layer) {
            return;
        }
        map[name] = layer;
        if (layer->GetKind() == LayerSetContainer) {
            layer->CollectLayers(std::string(), map, prefix + name + ".");
        }
        return;
    }
    for (const auto& [childName, child] : GetBackChildren()) {
        const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(child);
        if (!layer) {
            continue;
        }
        const std::string full = prefix + childName;
        map[full] = layer;
        if (layer->GetKind() == LayerSetContainer) {
            layer->CollectLayers(std::string(), map, full + ".");
        }
    }
}

void CSolvaneLayer::CollectLayersByName(const std::string& name, LayerMap& map)
{
    CollectLayers(name, map, std::string());
}

void CSolvaneLayer::ApplyProperties(const AttributeMap& parameters)
{
    const auto holder = PrepareBackPage();
    if (holder) {
        ApplyDisplayProperties(*holder, parameters);
    }
}

void CSolvaneLayer::StopTweens()
{
    // Emptied first, so that ids a stopped tween's owner registers meanwhile are kept.
    const std::set<std::int32_t> ids = std::move(m_tweenIds);
    // A moved-from set is valid but unspecified, so clear is needed to make it surely empty.
    m_tweenIds.clear();
    for (const std::int32_t id : ids) {
        // An id whose tween no longer exists yields null and is skipped.
        if (ITween* tween = FindTweenById(id)) {
            tween->Stop();
        }
    }
}

// Works like StopTweens but calls Finish; the ids are forgotten before the walk in the same way.
void CSolvaneLayer::FinishTweens()
{
    const std::set<std::int32_t> ids = std::move(m_tweenIds);
    m_tweenIds.clear();
    for (const std::int32_t id : ids) {
        if (ITween* tween = FindTweenById(id)) {
            tween->Finish();
        }
    }
}

bool CSolvaneLayer::IsVideoPlaying() const
{
    return m_movie && m_movie->IsPlaying();
}

namespace {

// Depth-first walk. It adds this node's movie as a weak pointer when it is playing, then enters
// only those children of a container that are CSolvaneLayers, on both pages.
void CollectPlayingMovies(const CSolvaneLayer& node, std::vector<std::weak_ptr<IVideoLayer>>& movies)
{
    if (node.IsVideoPlaying()) {
        movies.push_back(node.GetVideo());
    }
    if (node.GetKind() != LayerSetContainer) {
        return;
    }
    const auto walk = [&movies](const LayerChildMap& children) {
        for (const auto& entry : children) {
            if (const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(entry.second)) {
                CollectPlayingMovies(*layer, movies);
            }
        }
    };
    walk(node.GetForeChildren());
    if (&node.GetBackChildren() != &node.GetForeChildren()) {
        walk(node.GetBackChildren());
    }
}

}  // namespace

void CSolvaneLayer::ForEachChild(bool pause)
{
    // Each pause call appends to m_pausedMovies without clearing it. A movie destroyed before
    // resume fails to lock and is skipped.
    if (pause) {
        std::vector<std::weak_ptr<IVideoLayer>> playing;
        CollectPlayingMovies(*this, playing);
        for (const auto& weak : playing) {
            if (const auto movie = weak.lock()) {
                movie->SetPaused(true);
                m_pausedMovies.push_back(movie);
            }
        }
        return;
    }
    // Resume unpauses only the remembered movies that are still alive, then forgets the whole
    // list.
    for (const auto& weak : m_pausedMovies) {
        if (const auto movie = weak.lock()) {
            movie->SetPaused(false);
        }
    }
    m_pausedMovies.clear();
}

void CSolvaneLayer::SuspendDragging(bool suspend)
{
    if (GetKind() == LayerSetContainer) {
        // The children are gathered first, as in SetEventEnabled, so the recursion does not run
        // over the live back-child map.
        std::vector<std::shared_ptr<CSolvaneLayer>> children;
        for (const auto& [name, child] : GetBackChildren()) {
            if (auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(child)) {
                children.push_back(std::move(layer));
            }
        }
        for (const auto& child : children) {
            child->SuspendDragging(suspend);
        }
        return;
    }
    if (GetKind() != LayerSetContent) {
        return;
    }
    // Slot 0 is the fore content and slot 1 the back. If both pages share one content, suspending
    // sets it not draggable through slot 0. Slot 1 then sees it as not draggable and remembers
    // nothing. Resuming through slot 0 makes it draggable again.
    const std::shared_ptr<ILayer> pages[2] = {ForeContent(), BackContent()};
    for (int i = 0; i < 2; ++i) {
        if (suspend) {
            if (pages[i] && pages[i]->GetDraggable()) {
                m_dragSuspended[i] = pages[i];
                pages[i]->SetDraggable(false);
            }
        } else if (const auto layer = m_dragSuspended[i].lock()) {
            m_dragSuspended[i].reset();
            layer->SetDraggable(true);
        }
    }
}

}  // namespace solvane
