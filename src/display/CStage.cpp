/*
 * Builds and drives the stage. The constructor picks a GPU or software renderer, reads the logical
 * size and options, then creates the file factory, image loaders, surface manager, root layer,
 * transition layer with its rule mask, side bars and video player, each later piece taking earlier
 * ones. UpdateViewport fits the logical screen into the renderer's size and gives the mouse input
 * the same scale and offset. Update and Render walk the root, the UI objects and the message
 * layers kept outside the tree. While a transition runs, Render also draws the back page into the
 * transition surface, and Flip ends the transition.
 */
#include "display/CStage.h"

#include "base/CDynamicVariables.h"
#include "base/CSolvanePackFileFactory.h"
#include "base/TweenTable.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "media/font/CFontRenderer.h"
#include "media/font/CFreeTypeFont.h"
#include "media/font/CRenderedFont.h"
#include "media/font/CSystemFont.h"
#include "media/image/CImageLoaders.h"
#include "media/image/StageImageLoaders.h"
#include "media/kernels/PixelKernels.h"
#include "media/movie/CVideo.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CGpuRenderer.h"
#include "media/render/CSurface.h"
#include "media/render/CSurfaceManager.h"
#include "window/CInputBase.h"
#include "window/CWindow.h"

#include <algorithm>
#include <cmath>

namespace solvane {
namespace {

// The GPU renderer, initialised; null when it cannot draw here (the stage then draws with the
// software renderer). Without a window it draws off screen in the logical size, only on request.
std::shared_ptr<IGraphicsRenderer> MakeGpuRenderer(CWindow* window, bool gpuWithoutWindow)
{
    // Without a window handle, the GPU renderer is made only when gpuWithoutWindow asks for it.
    platform::Window* handle = window != nullptr ? window->GetHandle() : nullptr;
    if (handle == nullptr && !gpuWithoutWindow) {
        return nullptr;
    }
    auto renderer = std::make_shared<CGpuRenderer>();
    if (handle != nullptr) {
        // A nonzero result from Initialize or InitializeOffscreen is read as failure and yields
        // null.
        return renderer->Initialize(handle) ? nullptr : renderer;
    }
    CDynamicVariables& values = CDynamicVariables::Instance();
    return renderer->InitializeOffscreen(values.GetInt("ini.Width"), values.GetInt("ini.Height")) ? nullptr : renderer;
}

}  // namespace

CStage::CStage(CWindow* window, bool gpuWithoutWindow) : m_window(window)
{
    // The renderer is chosen first, because a logical size of zero falls back to the renderer's
    // own size.
    ChooseRenderer(window, gpuWithoutWindow);

    CDynamicVariables& values = CDynamicVariables::Instance();
    m_logicalWidth = values.GetInt("ini.Width");
    m_logicalHeight = values.GetInt("ini.Height");
    m_sideCut = values.GetBool("ini.SideCut");
    // Example: with ini.Width at 0 and a renderer 1280 pixels wide, the logical width becomes
    // 1280.
    if (m_logicalWidth == 0) {
        m_logicalWidth = m_renderer->GetWidth();
    }
    if (m_logicalHeight == 0) {
        m_logicalHeight = m_renderer->GetHeight();
    }
    if (window == nullptr && m_logicalWidth > 0 && m_logicalHeight > 0) {
        // Off screen the software back buffer has the logical size, so frames can be captured.
        if (const auto software = std::dynamic_pointer_cast<CGdiRenderer>(m_renderer)) {
            software->CSurface::Create(m_logicalWidth, m_logicalHeight, Xrgb32, 0);
        }
    }

    // Order matters here: the loaders take the file factory, the surface manager takes the
    // renderer and loaders, and the root layer takes the manager.
    m_fileFactory = std::make_shared<CSolvanePackFileFactory>();
    m_imageLoaders = CreateStageImageLoaders(m_fileFactory);
    m_surfaceManager =
        std::make_shared<CSurfaceManager>(m_renderer, m_imageLoaders, values.GetInt("ini.SurfaceCacheSize"));
    m_rootLayer = std::make_shared<CSolvaneLayer>(m_renderer, m_surfaceManager);

    m_transitionLayer = m_renderer->CreateLayer();
    // The rule mask has the logical size from the start, so that a rule image of another size can
    // be tiled into it.
    m_ruleMask = m_renderer->CreateSurface();
    m_ruleMask->Create(m_logicalWidth, m_logicalHeight, Alpha8, 0);
    auto transitionSurface = m_renderer->CreateSurface();
    m_transitionLayer->SetSurface(transitionSurface);
    transitionSurface->Create(m_logicalWidth, m_logicalHeight, Xrgb32, 1);

    m_sideSurface = m_renderer->CreateSurface();
    // Both bars share one surface, which UpdateViewport resizes, fills and tiles.
    for (auto& side : m_sideLayers) {
        side = m_renderer->CreateLayer();
        side->SetSurface(m_sideSurface);
    }
    const std::string sidePicture = values.GetString("ini.SidePicture");
    if (!sidePicture.empty()) {
        auto picture = std::make_shared<CSurface>();
        // A zero result from LoadFile counts as success. On failure no side picture is kept, and
        // the bars stay plain black.
        if (!m_imageLoaders->LoadFile(picture, sidePicture)) {
            m_sidePicture = std::move(picture);
        }
    }

    m_snapshot = std::make_shared<CSurface>();
    // UpdateViewport needs the side surface and bar layers created above.
    UpdateViewport();
    m_video = std::make_shared<CVideo>(window, m_renderer);
    // Creates the message layer with the empty name as the current one, kept outside the tree
    // because layered is 0.
    SelectMessageLayer(std::string(), 0);
    m_powerSaving = values.GetInt("ini.PowerSaving");
}

CStage::~CStage()
{
    // Only tweens registered under the name of an existing message layer are stopped.
    for (const auto& [name, entry] : m_messageLayers) {
        const auto tweens = m_layerTweens.find(name);
        if (tweens == m_layerTweens.end()) {
            continue;
        }
        for (const std::int32_t id : tweens->second) {
            if (ITween* tween = FindTweenById(id)) {
                tween->Stop();
            }
        }
    }
}

bool CStage::IsSoftwareRenderingForced()
{
    CDynamicVariables& values = CDynamicVariables::Instance();
    CDynamicVariables::Map options;
    // The options map starts empty, and the result of TryGetMap is not checked.
    values.TryGetMap("ApplicationArguments", options);
    return options.count("fsr") != 0 || values.GetBool("ini.ForceSoftwareRender");
}

void CStage::ChooseRenderer(CWindow* window, bool gpuWithoutWindow)
{
    if (!IsSoftwareRenderingForced()) {
        m_renderer = MakeGpuRenderer(window, gpuWithoutWindow);
    }
    // The software renderer is also the fallback when the GPU renderer could not be made.
    if (!m_renderer) {
        m_renderer = std::make_shared<CGdiRenderer>();
        // Whatever the result: without a client area the renderer draws into nothing.
        m_renderer->Initialize(window ? window->GetHandle() : nullptr);
        m_softwareRendering = true;
    }
}

void CStage::UpdateViewport()
{
    const std::int32_t width = m_renderer->GetWidth();
    const std::int32_t height = m_renderer->GetHeight();
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float logicalW = static_cast<float>(m_logicalWidth);
    const float logicalH = static_cast<float>(m_logicalHeight);
    // Example: a 1600×900 renderer with a logical 800×600 screen gives sx = 2 and sy = 1.5.
    const float sx = logicalW > 0.0f ? w / logicalW : 1.0f;
    const float sy = logicalH > 0.0f ? h / logicalH : 1.0f;
    m_stageMatrix = CMatrix2D();
    m_viewScale = 1.0f;
    m_viewOffsetX = 0.0f;
    m_viewOffsetY = 0.0f;
    CInputBase* input = CurrentInput;

    // Without a client area or a logical size there is nothing to fit.
    const bool degenerate = width < 1 || height < 1 || m_logicalWidth < 1 || m_logicalHeight < 1;
    // When the size is degenerate or the fit is exact, the identity matrix stays, the bars are
    // hidden, and the mouse is left unscaled.
    if (degenerate || (sx == 1.0f && sy == 1.0f)) {
        for (const auto& side : m_sideLayers) {
            side->SetVisible(false);
        }
        if (input) {
            input->SetMouseScale(1.0f);
            input->SetMouseOffset(0.0f, 0.0f);
        }
        return;
    }

    // Without side cut the whole screen shows between bars; with it the screen fills the window.
    const bool vertical = m_sideCut ? sx > sy : sy > sx;
    const bool horizontal = m_sideCut ? sy > sx : sx > sy;
    const bool bars = !m_sideCut && sx != sy;
    // These defaults cover sx == sy: a uniform scale with no offset.
    float scale = sy;
    float inputScale = logicalH / h;
    if (vertical) {
        m_viewOffsetY = (h - logicalH * sx) * 0.5f;
        m_stageMatrix.Translate(0.0f, m_viewOffsetY);
        if (bars) {
            // The bar thickness is the offset rounded to the nearest pixel; for example, 150.4
            // gives 150.
            m_sideSurface->Create(width, static_cast<std::int32_t>(std::floor(m_viewOffsetY + 0.5f)), Xrgb32, 0);
            m_sideSurface->Lock();
            m_sideSurface->Fill(static_cast<std::int32_t>(0xFF000000u));
            m_sideLayers[0]->SetLeft(0.0f);
            m_sideLayers[0]->SetTop(0.0f);
            m_sideLayers[1]->SetLeft(0.0f);
            m_sideLayers[1]->SetTop(h - static_cast<float>(m_sideSurface->GetHeight()));
        }
        inputScale = logicalW / w;
        scale = sx;
    } else if (horizontal) {
        m_viewOffsetX = (w - logicalW * sy) * 0.5f;
        m_stageMatrix.Translate(m_viewOffsetX, 0.0f);
        if (bars) {
            m_sideSurface->Create(static_cast<std::int32_t>(std::floor(m_viewOffsetX + 0.5f)), height, Xrgb32, 0);
            m_sideSurface->Lock();
            m_sideSurface->Fill(static_cast<std::int32_t>(0xFF000000u));
            m_sideLayers[0]->SetLeft(0.0f);
            m_sideLayers[0]->SetTop(0.0f);
            m_sideLayers[1]->SetLeft(w - static_cast<float>(m_sideSurface->GetWidth()));
            m_sideLayers[1]->SetTop(0.0f);
        }
        inputScale = logicalH / h;
        scale = sy;
    }
    if (input) {
        input->SetMouseScale(inputScale);
    }
    m_viewScale = scale;
    // Scale comes after Translate, and composing post-multiplies. A point is therefore scaled
    // first and then shifted, so the offset is in renderer pixels.
    m_stageMatrix.Scale(scale, scale);

    for (const auto& side : m_sideLayers) {
        side->SetVisible(bars);
        // The bar pixels were made again.
        side->AddChangeFlags(ChangeAppearance);
    }
    if (bars && m_sidePicture) {
        // The side picture is tiled over the black fill only when bars are shown.
        TileSurface(*m_sideSurface, *m_sidePicture);
    }
    if (input) {
        input->SetMouseOffset(m_viewOffsetX, m_viewOffsetY);
    }
}

void CStage::Update()
{
    // Nothing is updated while a transition runs.
    if (m_transitionState != kNoTransition) {
        return;
    }
    // Held for the pass: a handler may replace the root or remove objects.
    const auto root = m_rootLayer;
    root->Update(m_stageMatrix, 1.0f);
    root->ClearHandledChanges();
    const UIObjectMap uiObjects = m_uiObjects;
    for (const auto& [name, object] : uiObjects) {
        object->Update(m_stageMatrix, 1.0f);
        object->ClearHandledChanges();
    }
    const MessageLayerMap messageLayers = m_messageLayers;
    for (const auto& [name, entry] : messageLayers) {
        if (!entry.inTree) {
            entry.layer->Update(m_stageMatrix, 1.0f);
            entry.layer->ClearHandledChanges();
        }
    }
}

bool CStage::HasPendingChanges() const
{
    const auto back = m_rootLayer->GetBackProperties();
    // A pending transition counts as a change, so frames keep coming until Flip ends it.
    if ((back && back->GetChangeFlags() != 0) || m_rootLayer->HasChanges(true) || m_transitionState != kNoTransition) {
        return true;
    }
    for (const auto& [name, object] : m_uiObjects) {
        if (object->GetChangeFlags() != 0) {
            return true;
        }
    }
    for (const auto& [name, entry] : m_messageLayers) {
        if (!entry.inTree && entry.layer->GetChangeFlags() != 0) {
            return true;
        }
    }
    // A control over the screen (the text field) that changed or went is shown by a new frame.
    return OverlaySerial() != m_shownOverlaySerial;
}

std::uint32_t CStage::OverlaySerial() const
{
    const platform::Window* handle = m_window != nullptr ? m_window->GetHandle() : nullptr;
    // Without a window or handle the serial is 0, so the overlay never forces a frame.
    return handle != nullptr ? handle->GetOverlaySerial() : 0;
}

void CStage::Render()
{
    if (m_video->IsPlaying()) {
        RenderVideo();
        return;
    }
    // In power-saving mode 1, frames without changes are skipped. Flip sets mode 2, which draws
    // one frame whatever the changes and then returns to 1.
    if (m_powerSaving == 1 && !HasPendingChanges()) {
        return;
    }
    if (m_powerSaving == 2) {
        m_powerSaving = 1;
    }
    // A true result from BeginFrame triggers a refit to the renderer's current size.
    if (m_renderer->BeginFrame()) {
        UpdateViewport();
    }
    const auto root = m_rootLayer;
    // After a movie, the first two frames are cleared. A root with no fore children is also
    // cleared, since nothing would cover the old pixels.
    if (m_forcedClears > 0) {
        m_renderer->Clear();
        --m_forcedClears;
    } else if (root->GetForeChildren().empty()) {
        m_renderer->Clear();
    }
    root->Draw(m_stageMatrix, 1.0f);

    if (m_transitionState != kNoTransition) {
        const auto back = root->GetBackProperties();
        // Flip sets m_backPageDirty, so the first frame after it redraws the back page even when
        // no change flag is set.
        if (m_backPageDirty || (back && back->GetChangeFlags() != 0) || root->HasChanges(true)) {
            m_backPageDirty = false;
            m_renderer->SetRenderTarget(m_transitionLayer->GetSurface());
            m_renderer->SetClearPending(1);
            root->DrawBackPage(m_windowMatrix, 1.0f);
            m_renderer->SetRenderTarget(nullptr);
            // The transition surface holds new pixels.
            m_transitionLayer->AddChangeFlags(ChangeAppearance);
        }
    }
    // Handled changes are cleared only after both pages are drawn, so the back-page test above
    // still sees them.
    root->ClearHandledChanges();

    if (m_transitionState == kRuleTransition) {
        m_transitionLayer->SetMask(m_ruleMask);
        // A rule transition masks the transition layer with the rule mask, using m_ruleVague and
        // m_ruleStep.
        m_transitionLayer->SetMaskTransition(m_ruleVague, m_ruleStep);
    }
    if (m_transitionState == kFadeTransition || m_transitionState == kRuleTransition) {
        m_transitionLayer->Draw(m_stageMatrix, 1.0f);
        m_transitionLayer->ClearHandledChanges();
    }
    const UIObjectMap uiObjects = m_uiObjects;
    for (const auto& [name, object] : uiObjects) {
        object->Draw(m_stageMatrix, 1.0f);
        object->ClearHandledChanges();
    }
    const MessageLayerMap messageLayers = m_messageLayers;
    for (const auto& [name, entry] : messageLayers) {
        if (!entry.inTree) {
            entry.layer->Draw(m_stageMatrix, 1.0f);
            entry.layer->ClearHandledChanges();
        }
    }
    if (const auto cover = m_coverLayer) {
        cover->Draw(m_stageMatrix, 1.0f);
    }
    for (const auto& side : m_sideLayers) {
        // The bars are drawn with m_windowMatrix, because UpdateViewport placed them in renderer
        // pixels.
        side->Draw(m_windowMatrix, 1.0f);
        side->ClearHandledChanges();
    }
    m_renderer->EndFrame();
    // The serial shown is remembered, so HasPendingChanges stays false until the overlay changes
    // again.
    m_shownOverlaySerial = OverlaySerial();
}

void CStage::RenderVideo()
{
    m_video->Update();
    if (m_renderer->BeginFrame()) {
        UpdateViewport();
    }
    m_renderer->Clear();
    const std::shared_ptr<ISurface> frame = m_video->GetFrame();
    if (frame && frame->GetWidth() > 0 && frame->GetHeight() > 0) {
        if (!m_videoLayer) {
            m_videoLayer = m_renderer->CreateLayer();
        }
        m_videoLayer->SetSurface(frame);
        // Example: a frame 640 pixels wide placed from left 0 to right 1280 gives sx = 2, and the
        // placement's left and top become the translation.
        const CVideo::Placement place =
            CVideo::FitVideo(frame->GetWidth(), frame->GetHeight(), m_renderer->GetWidth(), m_renderer->GetHeight());
        const float sx = static_cast<float>(place.right - place.left) / static_cast<float>(frame->GetWidth());
        const float sy = static_cast<float>(place.bottom - place.top) / static_cast<float>(frame->GetHeight());
        m_videoLayer->Draw(CMatrix2D(sx, 0.0f, static_cast<float>(place.left), 0.0f, sy, static_cast<float>(place.top)),
                           1.0f);
        m_videoLayer->ClearHandledChanges();
    } else if (m_videoLayer) {
        // Without a usable frame, the video layer lets go of the old one.
        m_videoLayer->SetSurface(nullptr);
    }
    m_renderer->EndFrame();
    // The stage's first frames after the movie clear what the movie left in the bars.
    m_forcedClears = 2;
}

void CStage::Flip()
{
    if (m_transitionState == kRuleTransition) {
        // The mask and the mask transition are reset, with −1 for the vague value, so later frames
        // draw the layer unmasked.
        m_transitionLayer->SetMask(nullptr);
        m_transitionLayer->SetMaskTransition(-1, 0);
    }
    m_transitionState = kNoTransition;
    m_backPageDirty = true;
    m_rootLayer->Flip();
    if (m_powerSaving != 0) {
        // Any nonzero power-saving mode becomes 2, so the flipped page is drawn at least once.
        m_powerSaving = 2;
    }
}

void CStage::RemoveLayers(const std::string& id, std::vector<std::string>* removed)
{
    // The names are collected before the removal, while the layers are still in the tree.
    if (removed) {
        CSolvaneLayer::LayerMap layers;
        m_rootLayer->CollectLayersByName(id, layers);
        for (const auto& [name, layer] : layers) {
            removed->push_back(name);
        }
    }
    m_rootLayer->SetLayer(id, nullptr);
}

std::shared_ptr<CSolvaneLayer> CStage::WrapMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer) const
{
    return std::make_shared<CSolvaneLayer>(true, m_renderer, std::static_pointer_cast<IDisplayObject>(layer),
                                           m_surfaceManager);
}

void CStage::SelectMessageLayer(const std::string& name, std::int32_t layered)
{
    const auto found = m_messageLayers.find(name);
    if (found != m_messageLayers.end()) {
        MessageLayer& entry = found->second;
        // layered > 0 puts the layer into the tree, layered < 0 takes it out, and 0 keeps its
        // placement and only selects it.
        if (layered != 0) {
            if (entry.inTree) {
                // The fore page keeps the old wrapper until the next flip; the entry goes on with a copy.
                m_rootLayer->SetLayer(name, nullptr);
                // If the clone is not a CLinkableTextLayer, the entry keeps the old layer.
                auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(entry.layer->Clone(true));
                if (copy) {
                    entry.layer = std::move(copy);
                }
            }
            entry.inTree = layered > 0;
            if (layered > 0) {
                m_rootLayer->SetLayer(name, WrapMessageLayer(entry.layer));
            }
        }
        m_currentMessageLayer = entry.layer;
        return;
    }
    // A new layer gets its own font renderer over the FreeType, rendered and system fonts, passed
    // in that order.
    std::vector<std::shared_ptr<CFont>> fonts{
        std::make_shared<CFreeTypeFont>(m_fileFactory),
        std::make_shared<CRenderedFont>(m_imageLoaders, m_fileFactory),
        std::make_shared<CSystemFont>(),
    };
    auto fontRenderer = std::make_shared<CFontRenderer>(std::move(fonts), m_renderer);
    auto layer = std::make_shared<CLinkableTextLayer>(std::move(fontRenderer), m_renderer);
    if (layered > 0) {
        m_rootLayer->SetLayer(name, WrapMessageLayer(layer));
    }
    // The map entry records whether the layer was wrapped into the tree.
    m_messageLayers[name] = MessageLayer{layer, layered > 0};
    m_currentMessageLayer = std::move(layer);
}

std::shared_ptr<ISurface> CStage::GetScreenshot(std::int32_t width, std::int32_t height)
{
    // Null is returned when there is no snapshot, when Create fails, or when the margins leave no
    // source area.
    if (!m_snapshot || m_snapshot->GetWidth() <= 0 || m_snapshot->GetHeight() <= 0) {
        return nullptr;
    }
    auto screenshot = std::make_shared<CSurface>();
    if (screenshot->Create(width, height, Xrgb32, 0)) {
        return nullptr;
    }
    // Negative margins (side cut) would reach outside the snapshot.
    const float marginX = std::max(0.0f, m_snapshotMarginX);
    const float marginY = std::max(0.0f, m_snapshotMarginY);
    const float sourceW = static_cast<float>(m_snapshot->GetWidth()) - 2.0f * marginX;
    const float sourceH = static_cast<float>(m_snapshot->GetHeight()) - 2.0f * marginY;
    if (sourceW <= 0.0f || sourceH <= 0.0f) {
        return nullptr;
    }
    // At the capture's own size the pixels are copied: the scaler steps by 65535/65536 of a pixel,
    // so even at scale 1 it would mix every pixel with its upper left neighbours. Margins come
    // from a float division and may miss a whole pixel by a rounding step.
    const float left = std::round(marginX);
    const float top = std::round(marginY);
    // Example: a 1000×600 snapshot with marginX 99.996 rounds to 100, and a requested 800×600 is
    // then copied directly.
    if (std::abs(marginX - left) < 0.01f && std::abs(marginY - top) < 0.01f &&
        width == m_snapshot->GetWidth() - 2 * static_cast<std::int32_t>(left) &&
        height == m_snapshot->GetHeight() - 2 * static_cast<std::int32_t>(top)) {
        CBlitArea area;
        area.sourceX = static_cast<std::int32_t>(left);
        area.sourceY = static_cast<std::int32_t>(top);
        area.width = width;
        area.height = height;
        area.nonEmpty = true;
        BlitCopy(*screenshot, *m_snapshot, area);
        return screenshot;
    }
    // Any other size or fractional margin is scaled from the source area between the margins.
    ScaleSurface(*screenshot, *m_snapshot, width, height, marginX, marginY, sourceW, sourceH, 0.0f, 0.0f);
    return screenshot;
}

}  // namespace solvane
