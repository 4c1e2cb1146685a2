#pragma once

#include "display/CMatrix2D.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace solvane {

class CFileFactory;
class CImageLoaders;
class CLinkableTextLayer;
class CSolvaneLayer;
class CSurfaceManager;
class CVideo;
class CWindow;
class IDisplayObject;
class IGraphicsRenderer;
class ILayer;
class ISurface;

// The screen of one game window: it chooses and owns the renderer, fits the logical screen into
// the window (letterbox bars or side cut), owns the layer tree, the message layers, the UI
// objects, the transition layer with its rule mask, the cover layer, the movie player and the
// screenshot snapshot, and runs the update and draw passes every frame.
class CStage {
public:
    struct MessageLayer {
        std::shared_ptr<CLinkableTextLayer> layer;
        bool inTree = false;
    };
    using MessageLayerMap = std::map<std::string, MessageLayer>;
    using UIObjectMap = std::map<std::string, std::shared_ptr<IDisplayObject>>;
    using LayerTweenMap = std::map<std::string, std::set<std::int32_t>>;

    // Transition states.
    static constexpr std::int32_t kNoTransition = 0;
    static constexpr std::int32_t kFadeTransition = 1;
    static constexpr std::int32_t kRuleTransition = 2;

    // Without a window the stage draws with the software renderer, unless gpuWithoutWindow asks
    // for the GPU renderer on a window-less context (the software one stays when none can be made).
    explicit CStage(CWindow* window, bool gpuWithoutWindow = false);
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;
    // Stops the tweens still registered on message layers.
    ~CStage();

    // Nothing while a transition runs.
    void Update();
    // Draws the frame and presents it (nothing while a full-window movie plays, nor with power
    // saving when nothing changed).
    void Render();
    // Ends a transition and shows the back page.
    void Flip();
    // Removes the layer at the dotted path; removed receives its full name and its descendants'.
    void RemoveLayers(const std::string& id, std::vector<std::string>* removed);
    // Makes the named message layer current, creating it on first use; layered 1 places it in the
    // tree under its name, -1 takes it out, 0 leaves its place.
    void SelectMessageLayer(const std::string& name, std::int32_t layered);
    // The snapshot scaled to width x height without its letterbox bars; empty without a snapshot.
    std::shared_ptr<ISurface> GetScreenshot(std::int32_t width, std::int32_t height);
    // Fits the logical screen into the window.
    void UpdateViewport();

    const std::shared_ptr<IGraphicsRenderer>& GetRenderer() const { return m_renderer; }
    bool IsSoftwareRendering() const { return m_softwareRendering; }
    const std::shared_ptr<CFileFactory>& GetFileFactory() const { return m_fileFactory; }
    const std::shared_ptr<CImageLoaders>& GetImageLoaders() const { return m_imageLoaders; }
    const std::shared_ptr<CSurfaceManager>& GetSurfaceManager() const { return m_surfaceManager; }
    const std::shared_ptr<CSolvaneLayer>& GetRootLayer() const { return m_rootLayer; }
    // The engine's reset builds a new tree.
    void SetRootLayer(std::shared_ptr<CSolvaneLayer> root) { m_rootLayer = std::move(root); }
    const std::shared_ptr<CVideo>& GetVideo() const { return m_video; }

    std::int32_t GetTransitionState() const { return m_transitionState; }
    void SetTransitionState(std::int32_t state) { m_transitionState = state; }
    const std::shared_ptr<ILayer>& GetTransitionLayer() const { return m_transitionLayer; }
    const std::shared_ptr<ISurface>& GetRuleMask() const { return m_ruleMask; }
    void SetRuleMask(std::shared_ptr<ISurface> mask) { m_ruleMask = std::move(mask); }
    std::int32_t GetRuleStep() const { return m_ruleStep; }
    void SetRuleStep(std::int32_t step) { m_ruleStep = step; }
    std::int32_t GetRuleVague() const { return m_ruleVague; }
    void SetRuleVague(std::int32_t vague) { m_ruleVague = vague; }
    // The back page is drawn into the transition surface again in the next frame.
    void MarkBackPageDirty() { m_backPageDirty = true; }

    MessageLayerMap& GetMessageLayers() { return m_messageLayers; }
    const std::shared_ptr<CLinkableTextLayer>& GetCurrentMessageLayer() const { return m_currentMessageLayer; }
    UIObjectMap& GetUIObjects() { return m_uiObjects; }
    LayerTweenMap& GetLayerTweens() { return m_layerTweens; }
    const std::shared_ptr<ILayer>& GetCoverLayer() const { return m_coverLayer; }
    void SetCoverLayer(std::shared_ptr<ILayer> layer) { m_coverLayer = std::move(layer); }

    std::int32_t GetPowerSaving() const { return m_powerSaving; }
    void SetPowerSaving(std::int32_t mode) { m_powerSaving = mode; }

    const std::shared_ptr<ISurface>& GetSnapshot() const { return m_snapshot; }
    float GetSnapshotMarginX() const { return m_snapshotMarginX; }
    float GetSnapshotMarginY() const { return m_snapshotMarginY; }
    void SetSnapshotMargins(float x, float y)
    {
        m_snapshotMarginX = x;
        m_snapshotMarginY = y;
    }

    std::int32_t GetLogicalWidth() const { return m_logicalWidth; }
    std::int32_t GetLogicalHeight() const { return m_logicalHeight; }
    bool GetSideCut() const { return m_sideCut; }
    float GetViewScale() const { return m_viewScale; }
    float GetViewOffsetX() const { return m_viewOffsetX; }
    float GetViewOffsetY() const { return m_viewOffsetY; }
    const CMatrix2D& GetStageMatrix() const { return m_stageMatrix; }
    const std::shared_ptr<ILayer>& GetSideLayer(int index) const { return m_sideLayers[index != 0 ? 1 : 0]; }
    const std::shared_ptr<ISurface>& GetSideSurface() const { return m_sideSurface; }

    // The command line's "fsr" or the configuration's FORCE_SOFTWARE_RENDER: no GPU renderer is tried.
    static bool IsSoftwareRenderingForced();

private:
    void ChooseRenderer(CWindow* window, bool gpuWithoutWindow);
    bool HasPendingChanges() const;
    std::uint32_t OverlaySerial() const;
    // A frame of the full-window movie, letterboxed in the window.
    void RenderVideo();
    std::shared_ptr<CSolvaneLayer> WrapMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer) const;

    std::shared_ptr<CFileFactory> m_fileFactory;
    std::shared_ptr<CImageLoaders> m_imageLoaders;
    std::shared_ptr<CSurfaceManager> m_surfaceManager;
    std::shared_ptr<CSolvaneLayer> m_rootLayer;
    std::shared_ptr<ILayer> m_transitionLayer;
    std::shared_ptr<ISurface> m_ruleMask;
    std::int32_t m_transitionState = kNoTransition;
    std::int32_t m_ruleStep = 0;
    std::int32_t m_ruleVague = 32;
    bool m_backPageDirty = true;
    float m_viewScale = 1.0f;
    float m_viewOffsetX = 0.0f;
    float m_viewOffsetY = 0.0f;
    MessageLayerMap m_messageLayers;
    LayerTweenMap m_layerTweens;
    std::shared_ptr<CLinkableTextLayer> m_currentMessageLayer;
    UIObjectMap m_uiObjects;
    std::shared_ptr<ILayer> m_coverLayer;
    std::int32_t m_powerSaving = 0;
    std::uint32_t m_shownOverlaySerial = 0;
    std::shared_ptr<CVideo> m_video;
    std::shared_ptr<ILayer> m_videoLayer;  // shows the full-window movie's picture
    CWindow* m_window = nullptr;
    bool m_softwareRendering = false;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::int32_t m_logicalWidth = 0;
    std::int32_t m_logicalHeight = 0;
    bool m_sideCut = false;
    std::shared_ptr<ILayer> m_sideLayers[2];
    std::shared_ptr<ISurface> m_sideSurface;
    std::shared_ptr<ISurface> m_sidePicture;
    std::int32_t m_forcedClears = 2;
    CMatrix2D m_stageMatrix;
    CMatrix2D m_windowMatrix;
    std::shared_ptr<ISurface> m_snapshot;
    float m_snapshotMarginX = 0.0f;
    float m_snapshotMarginY = 0.0f;
};

}  // namespace solvane
