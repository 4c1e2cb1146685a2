#pragma once

#include "display/ApplyDisplayProperties.h"
#include "display/CLayerSet.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace solvane {

class CSurfaceManager;
class IVideoLayer;

// The engine's layer node: a CLayerSet that knows the image cache its images come from, may
// carry a movie that it advances whenever it is drawn, remembers the tweens started on it, can be
// single-paged, passes event switches and drag suspension down the tree, collects layers by name
// and edits its pixels.
class CSolvaneLayer : public CLayerSet {
public:
    using LayerMap = std::unordered_map<std::string, std::shared_ptr<CSolvaneLayer>>;

    // A container (the root, and the nodes made on the way of a dotted path).
    CSolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager);
    // A wrapper of one display object (animations, text layers).
    CSolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> wrapped,
                  std::shared_ptr<CSurfaceManager> surfaceManager);
    CSolvaneLayer(bool singlePage, std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> wrapped,
                  std::shared_ptr<CSurfaceManager> surfaceManager);
    // A content node around a renderer-made image layer, optionally with a movie drawing into it.
    CSolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content,
                  std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<IVideoLayer> movie = nullptr);
    CSolvaneLayer& operator=(const CSolvaneLayer&) = delete;
    // Stops the tweens still registered and gives the image uses of the fore page back.
    ~CSolvaneLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    void Draw(const CMatrix2D& parent, float parentAlpha) override;
    void DrawBackPage(const CMatrix2D& world, float alpha) override;
    std::shared_ptr<IDisplayObject> PrepareBackPage() override;
    bool HasChanges(bool back) const override;
    void SetEventEnabled(std::int32_t kind, bool enabled) override;

    // With a name: the layer found at that path (keyed by the name alone) and, for a container,
    // its descendants under "name."; without: every descendant of this node under prefix.
    virtual void CollectLayers(const std::string& name, LayerMap& map, const std::string& prefix);
    virtual void CollectLayersByName(const std::string& name, LayerMap& map);
    virtual std::shared_ptr<IVideoLayer> GetVideo() const { return m_movie; }
    // Applies display attributes to the back page (at once on a single-paged layer).
    virtual void ApplyProperties(const AttributeMap& parameters);
    virtual void AddTweenId(std::int32_t id) { m_tweenIds.insert(id); }
    virtual void StopTweens();
    virtual void FinishTweens();
    virtual bool IsVideoPlaying() const;
    // On the root: true pauses every playing movie of the tree (both pages) and remembers them,
    // false lets the remembered ones play on.
    virtual void ForEachChild(bool pause);
    virtual void SuspendDragging(bool suspend);
    // The lyedit modes on one surface; the error text, empty on success.
    virtual std::string EditSurface(const std::shared_ptr<ISurface>& surface, const AttributeMap& attributes);
    // EditSurface on this layer's image, or on every frame of an animation, after detaching each
    // image from the cache so that an image shared by name is never changed.
    virtual std::string PixelOperation(const AttributeMap& attributes);

    const std::shared_ptr<CSurfaceManager>& GetSurfaceManager() const { return m_surfaceManager; }
    bool IsSinglePage() const { return m_singlePage; }
    const std::set<std::int32_t>& GetTweenIds() const { return m_tweenIds; }
    // The opacity a fade-in returns to (lyprop's alpha).
    float GetRestoreAlpha() const { return m_restoreAlpha; }
    void SetRestoreAlpha(float alpha) { m_restoreAlpha = alpha; }

protected:
    CSolvaneLayer(const CSolvaneLayer& other) = default;

private:
    // Takes the surface out of the image cache; answers the surface to edit, which is a private
    // copy set on the layer when others still use the cached one.
    std::shared_ptr<ISurface> DetachSurface(ILayer& owner, const std::shared_ptr<ISurface>& surface);
    void ReleaseImages();

    std::shared_ptr<CSurfaceManager> m_surfaceManager;
    std::shared_ptr<IVideoLayer> m_movie;
    bool m_singlePage = false;
    std::set<std::int32_t> m_tweenIds;
    float m_restoreAlpha = 1.0f;
    // The contents whose dragging SuspendDragging switched off, fore page first.
    std::weak_ptr<ILayer> m_dragSuspended[2];
    std::vector<std::weak_ptr<IVideoLayer>> m_pausedMovies;
};

}  // namespace solvane
