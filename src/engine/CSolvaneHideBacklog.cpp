/*
 * Hide mode, backlog mode, the backlog's view of the engine, glyph save data and the click-wait
 * glyph. Entering either mode sets the engine state, fades out a configured set of layers over
 * kFadeMilliseconds, disables the message layer's links and hides the glyph. Leaving fades those
 * layers back in and enables the links again. Backlog mode also renders the newest backlog page
 * into the backlog message layer, pages through it with the scroll roles, and releases the shown
 * pages on leaving. m_shownGlyphLayer tracks the click-wait glyph: showing does nothing while it
 * is set, hiding clears it, and a homing glyph moves from the root layer into m_glyphHolderLayer
 * while it is shown.
 */
#include "engine/CSolvane.h"

#include "base/CSerializer.h"
#include "base/TTween.h"
#include "base/TweenTable.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/IBackLogEngine.h"
#include "media/render/IGraphicsRenderer.h"
#include "window/CKeyConfig.h"
#include "window/CMessageBox.h"
#include "window/CWindow.h"

#include <algorithm>

namespace solvane {

namespace {

constexpr int kFadeMilliseconds = 1000;

// Alpha tweens hold the layer weakly: a layer removed meanwhile is not kept alive by its fade.
std::unique_ptr<ITween> MakeAlphaTween(const std::shared_ptr<CSolvaneLayer>& layer, float from, float to)
{
    // The lambda keeps only a weak pointer; once the layer is gone, each step of the tween does
    // nothing.
    std::weak_ptr<CSolvaneLayer> weak = layer;
    return std::make_unique<TTween<float>>(
        [weak](float alpha) {
            if (const auto held = weak.lock()) {
                held->SetAlpha(alpha);
            }
        },
        from, to, kFadeMilliseconds, 0);
}

// What the backlog asks of the engine: the stage's message layer and screen, and its voices.
class BackLogHost : public IBackLogEngine {
public:
    BackLogHost(CSolvane& engine, CStage& stage) : m_engine(engine), m_stage(stage) {}

    std::shared_ptr<CLinkableTextLayer> GetCurrentMessageLayer() const override
    {
        return m_stage.GetCurrentMessageLayer();
    }

    VisibleScreen GetVisibleScreen() const override
    {
        VisibleScreen screen;
        // Example: a view offset X of -40 gives cropX 40; an offset of 0 or more crops nothing,
        // because max clamps it to 0.
        screen.width = static_cast<float>(m_stage.GetRenderer()->GetWidth());
        screen.height = static_cast<float>(m_stage.GetRenderer()->GetHeight());
        // Side cut shows the screen from a negative offset: that much is cut off each side.
        screen.cropX = std::max(0.0f, -m_stage.GetViewOffsetX());
        screen.cropY = std::max(0.0f, -m_stage.GetViewOffsetY());
        return screen;
    }

    void ReplayVoice(const CScriptBlock& voice) override { m_engine.ReplayVoice(voice); }

private:
    CSolvane& m_engine;
    CStage& m_stage;
};

}  // namespace

void CSolvane::MakeBackLog()
{
    // The host is made first and stays owned by the engine, while the backlog gets only its raw
    // pointer, so m_backLogHost must outlive the backlog's use of it.
    m_backLogHost = std::make_unique<BackLogHost>(*this, *m_stage);
    m_backLog = std::make_shared<CBackLog>(m_backLogHost.get());
}

void CSolvane::CGlyphInfo::Save(CSerializer& archive) const
{
    // Each field has a fixed id from 1 to 9, and Load reads the same ids with the same types, so
    // any change must be made in both.
    archive.WriteByte(homing, 1);
    archive.WriteByte(clickWaitSet, 2);
    archive.WriteByte(pageWaitSet, 3);
    archive.WriteString(clickWaitPath, 4);
    archive.WriteString(pageWaitPath, 5);
    archive.Write32(clickWaitX, 6);
    archive.Write32(clickWaitY, 7);
    archive.Write32(pageWaitX, 8);
    archive.Write32(pageWaitY, 9);
}

void CSolvane::CGlyphInfo::Load(CSerializer& archive)
{
    archive.ReadByte(homing, 1);
    archive.ReadByte(clickWaitSet, 2);
    archive.ReadByte(pageWaitSet, 3);
    archive.ReadString(clickWaitPath, 4);
    archive.ReadString(pageWaitPath, 5);
    archive.Read32(clickWaitX, 6);
    archive.Read32(clickWaitY, 7);
    archive.Read32(pageWaitX, 8);
    archive.Read32(pageWaitY, 9);
}

void CSolvane::FadeOutLayer(const std::string& path)
{
    const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(path));
    if (!layer) {
        return;
    }
    // Earlier tweens are finished first so an old fade does not keep setting alpha against the new
    // one. A path that is missing or is not a CSolvaneLayer is ignored.
    layer->FinishTweens();
    // Fades from the current alpha to 0 but leaves the layer visible; the layer keeps the tween
    // id.
    layer->AddTweenId(RegisterTween(MakeAlphaTween(layer, layer->GetAlpha(), 0.0f)));
}

void CSolvane::FadeInLayer(const std::string& path)
{
    const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(path));
    if (!layer) {
        return;
    }
    layer->FinishTweens();
    // The layer starts visible at alpha 0 and then fades to its restore alpha.
    layer->SetAlpha(0.0f);
    layer->SetVisible(true);
    layer->AddTweenId(RegisterTween(MakeAlphaTween(layer, 0.0f, layer->GetRestoreAlpha())));
}

void CSolvane::ShowModeText(const std::map<std::string, CTextLayer::TweenList>& tweens, bool links)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    if (!layer) {
        return;
    }
    if (links) {
        layer->EnableLinks();
    } else {
        layer->DisableLinks();
    }
    layer->Invalidate();
    // Tweens are looked up by the current message layer's name, and an empty list is used when
    // there are none.
    const auto found = tweens.find(m_currentMessageLayerName);
    layer->ShowWithTweens(found != tweens.end() ? found->second : CTextLayer::TweenList(), false);
}

void CSolvane::EnterHideMode()
{
    SetState(State::Hide);
    m_stage->GetRootLayer()->ForEachChild(true);
    for (const std::string& path : m_hideLayerSet) {
        FadeOutLayer(path);
    }
    ShowModeText(m_hideTweens, false);
    HideClickWaitGlyph();
}

void CSolvane::LeaveHideMode()
{
    m_stage->GetRootLayer()->ForEachChild(false);
    for (const std::string& path : m_hideLayerSet) {
        FadeInLayer(path);
    }
    ShowModeText(m_showTweens, true);
}

void CSolvane::EnterBacklogMode()
{
    const auto& layers = m_stage->GetMessageLayers();
    const auto found = layers.find(m_backlogLayerName);
    CBackLog& backLog = *m_backLog;
    // Without the backlog message layer or any page, the mode is not entered and the state stays
    // unchanged.
    if (found == layers.end() || backLog.pages.empty()) {
        return;
    }
    // The newest page is shown in the backlog's message layer, which pages while the mode runs.
    const auto last = static_cast<std::int32_t>(backLog.pages.size()) - 1;
    backLog.boundLayer = found->second.layer;
    backLog.firstShownPage = last;
    const auto index = static_cast<std::size_t>(last);
    backLog.RenderPage(backLog.fontStacks[index], backLog.pageBlocks[index], false, backLog.boundLayer);
    backLog.boundLayer->ShowWithTweens(CTextLayer::TweenList(), false);

    SetState(State::Backlog);
    m_stage->GetRootLayer()->ForEachChild(true);
    for (const std::string& path : m_backlogHideLayerSet) {
        FadeOutLayer(path);
    }
    ShowModeText(m_hideTweens, false);
    HideClickWaitGlyph();
    // The current message layer's backlog icon fades in only when it is marked shown and has a
    // path; LeaveBacklogMode fades it out under the same test.
    const auto icon = m_backlogLayers.find(m_currentMessageLayerName);
    if (icon != m_backlogLayers.end() && icon->second.shown && !icon->second.path.empty()) {
        FadeInLayer(icon->second.path);
    }
}

// Backlog mode entered for a page scrolls it with the arrow and wheel roles; past the newest page
// the mode ends as its own key ends it.
bool CSolvane::BacklogScrolledOut()
{
    // Both roles are queried on every call, before ScrollPage decides whether the mode ends.
    const bool next = IsRoleDecided(KeyRole::BacklogForward);
    const bool previous = IsRoleDecided(KeyRole::BacklogBack);
    return m_backLog->ScrollPage(previous, next);
}

void CSolvane::LeaveBacklogMode()
{
    m_stage->GetRootLayer()->ForEachChild(false);
    for (const std::string& path : m_backlogHideLayerSet) {
        FadeInLayer(path);
    }
    ShowModeText(m_showTweens, true);
    const auto icon = m_backlogLayers.find(m_currentMessageLayerName);
    if (icon != m_backlogLayers.end() && icon->second.shown && !icon->second.path.empty()) {
        FadeOutLayer(icon->second.path);
    }
    // Shown pages are released last, after the ordinary layers and the links are restored.
    m_backLog->ReleaseDisplayedPages();
}

void CSolvane::DebugReload(bool withMessage)
{
    // All loaded scripts and labels are dropped and the generation counter moves on. Then each
    // file on the call stack is loaded again, followed by the current file. Caret indices stay as
    // they were, so edits can shift them.
    m_scriptBlocks.clear();
    ++m_scriptGeneration;
    m_scriptLabels.clear();
    for (const CCaret& caret : m_callStack) {
        std::string file = caret.file;
        LoadScript(file);
    }
    std::string file = m_caret.file;
    LoadScript(file);
    // Without a window (headless runs) there is nobody to tell.
    if (withMessage && m_window != nullptr) {
        CMessageBox::Show("デバッグ",
                          "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                          "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                          "異常な動作になることがあります。",
                          m_window);
    }
}

void CSolvane::ShowClickWaitGlyph()
{
    // A glyph that is already shown, with its path stored, is not shown twice.
    if (!m_shownGlyphLayer.empty()) {
        return;
    }
    const CGlyphInfo& info = m_glyphInfos[m_currentMessageLayerName];
    const BlockList* blocks = m_caret.file.empty() ? nullptr : FindScript(m_caret.file);
    // The page-wait glyph is chosen when the block at the caret is rp; an empty file or an
    // out-of-range index selects the click-wait glyph.
    const bool page = blocks != nullptr && m_caret.index >= 0 &&
                      static_cast<std::size_t>(m_caret.index) < blocks->size() &&
                      (*blocks)[static_cast<std::size_t>(m_caret.index)]->name == "rp";
    const bool set = page ? info.pageWaitSet : info.clickWaitSet;
    const std::string& path = page ? info.pageWaitPath : info.clickWaitPath;
    if (!set || path.empty()) {
        return;
    }
    // The path is stored before the layer is looked up, so even a missing layer counts as shown
    // until HideClickWaitGlyph runs.
    m_shownGlyphLayer = path;
    const auto& root = m_stage->GetRootLayer();
    const auto layer = root->FindLayer(path);
    if (!layer) {
        return;
    }
    // A non-homing glyph just becomes visible where it already is.
    if (!info.homing) {
        layer->SetVisible(true);
        return;
    }
    // A homing glyph is placed at the stored coordinates, taken out of the root layer, and held
    // under an empty name in m_glyphHolderLayer, which the text layer then carries.
    layer->SetLeft(static_cast<float>(page ? info.pageWaitX : info.clickWaitX));
    layer->SetTop(static_cast<float>(page ? info.pageWaitY : info.clickWaitY));
    layer->SetVisible(true);
    root->SetLayer(path, nullptr);
    m_glyphHolderLayer->SetLayer(std::string(), layer);
    m_glyphHolderLayer->Flip();
    if (const auto& text = m_stage->GetCurrentMessageLayer()) {
        text->AttachGlyph(m_glyphHolderLayer);
    }
}

void CSolvane::HideClickWaitGlyph()
{
    if (m_shownGlyphLayer.empty()) {
        return;
    }
    // Clearing after the move makes the stored path empty whatever the move left, so the glyph
    // counts as hidden even without a stage.
    const std::string path = std::move(m_shownGlyphLayer);
    m_shownGlyphLayer.clear();
    if (!m_stage) {
        return;
    }
    const auto& root = m_stage->GetRootLayer();
    const auto found = m_glyphInfos.find(m_currentMessageLayerName);
    // Homing is decided by the glyph info of the current message layer; a non-homing glyph is just
    // hidden in place.
    if (found == m_glyphInfos.end() || !found->second.homing) {
        if (const auto layer = root->FindLayer(path)) {
            layer->SetVisible(false);
        }
        return;
    }
    // The homing glyph is taken back from the holder and the holder is detached from the text
    // layer. The glyph then returns to the root, hidden, under its path.
    const auto layer = m_glyphHolderLayer->FindLayer(std::string());
    m_glyphHolderLayer->SetLayer(std::string(), nullptr);
    m_glyphHolderLayer->Flip();
    if (const auto& text = m_stage->GetCurrentMessageLayer()) {
        text->AttachGlyph(nullptr);
    }
    if (layer) {
        layer->SetVisible(false);
        root->SetLayer(path, layer);
    }
}

}  // namespace solvane
