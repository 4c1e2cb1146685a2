/*
 * Runs screen transitions and screenshots for script tags. A transition tag drops any running
 * transition tween, prepares the stage's transition layer or rule mask, and registers one tween
 * whose finish clears the tracked id and calls OnTransitionFinished. It then puts the caret in a
 * wait state. m_transitionTweenId is the shared link that lets a later transition or
 * FinishTransition stop or complete the running tween. takess captures the rendered frame into the
 * stage snapshot, and savess takes a screenshot of the requested size from the stage, encodes it
 * as PNG and writes it to the save folder.
 */
#include "engine/CSolvane.h"

#include "base/CFileName.h"
#include "base/TTween.h"
#include "base/TweenTable.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "media/image/CImageLoaders.h"
#include "media/image/CPng.h"
#include "media/image/ImageLimits.h"
#include "media/kernels/PixelKernels.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "platform/Clock.h"
#include "save/SaveFile.h"

#include <cstdlib>

namespace solvane {

CSolvane::TagGroup CSolvane::TransitionTags()
{
    static const TagBinding tags[] = {
        {"flip", &CSolvane::TagFlip},
        {"trans", &CSolvane::TagTrans},
        {"takess", &CSolvane::TagTakeScreenshot},
        {"savess", &CSolvane::TagSaveScreenshot},
    };
    return tags;
}

void CSolvane::TagFlip(CScriptBlock&, bool)
{
    // A debug skip does not flip the stage.
    if (m_debugSkipTarget == 0) {
        m_stage->Flip();
    }
}

void CSolvane::DropRunningTransition()
{
    const int running = m_transitionTweenId;
    // The id is cleared first, so a finish callback running later sees a different id and leaves
    // the field alone.
    m_transitionTweenId = 0;
    ITween* tween = running != 0 ? FindTweenById(running) : nullptr;
    if (tween == nullptr) {
        return;
    }
    tween->Stop();
    // The caret counts as waiting on the transition in the Transition state, or in a TimedWait
    // with no wait flag and no deadline; only then is the earlier state restored.
    const bool transitionWait = m_caret.state == State::Transition ||
                                (m_caret.state == State::TimedWait && !m_caret.AnyWaitFlag() && m_caret.deadline == 0);
    if (transitionWait) {
        m_caret.state = m_caret.previousState;
    }
}

void CSolvane::StartTransitionTween(std::unique_ptr<ITween> tween)
{
    ITween* registered = tween.get();
    const int id = RegisterTween(std::move(tween));
    m_transitionTweenId = id;
    // The id check keeps the finish of an older tween from clearing the id of a newer one.
    const auto finished = [this, id] {
        if (m_transitionTweenId == id) {
            m_transitionTweenId = 0;
        }
        OnTransitionFinished();
    };
    // Only float and int tweens take the callback; any other tween type runs with no finish
    // handler.
    if (auto* fade = dynamic_cast<TTween<float>*>(registered)) {
        fade->SetOnFinished(finished);
    } else if (auto* rule = dynamic_cast<TTween<int>*>(registered)) {
        rule->SetOnFinished(finished);
    }
}

void CSolvane::FinishTransition()
{
    const int id = m_transitionTweenId;
    // A tween that is still registered is run to its end first.
    if (id != 0 && FindTweenById(id) != nullptr) {
        FinishTweenById(id);
        if (m_transitionTweenId != id) {
            // The tween's end flipped the stage and restored the state.
            return;
        }
    }
    // With no tween left, or one whose end did not clear the id, the stage is flipped and the
    // state restored here.
    m_transitionTweenId = 0;
    m_stage->Flip();
    RestoreState();
}

void CSolvane::TagTrans(CScriptBlock& block, bool)
{
    if (m_debugSkipTarget != 0) {
        return;
    }
    const std::string& type = block.Get("type");
    const int time = std::atoi(block.Get("time").c_str());
    // type 0 cuts over at once: the stage flips and the caret enters a TimedWait whose deadline is
    // the current time.
    if (type == "0") {
        DropRunningTransition();
        m_stage->Flip();
        SetState(State::TimedWait);
        m_caret.deadline = platform::MonotonicMilliseconds();
        return;
    }
    if (type == "1") {
        DropRunningTransition();
        m_stage->SetTransitionState(CStage::kFadeTransition);
        const std::weak_ptr<ILayer> weakLayer = m_stage->GetTransitionLayer();
        auto fade = std::make_unique<TTween<float>>(
            [weakLayer](float alpha) {
                if (const auto layer = weakLayer.lock()) {
                    layer->SetAlpha(alpha);
                }
            },
            0.0f, 1.0f, time, 0);
        StartTransitionTween(std::move(fade));
        // Alpha runs from 0 to 1 over time ms with no delay; setting 0 here makes the transition
        // layer start fully transparent.
        m_stage->GetTransitionLayer()->SetAlpha(0.0f);
    } else if (type == "2") {
        const auto rule = m_stage->GetRenderer()->CreateSurface();
        // A true return from LoadFile is treated as failure.
        if (m_stage->GetImageLoaders()->LoadFile(rule, block.Get("rule"))) {
            ScriptError(LogLevel::Error, block, "%s",
                        ImageSizeWasRefused() ? kImageTooLarge
                                              : "エクスターナルトランジション用のルール画像が読み込めません。");
            return;
        }
        if (rule->GetFormat() != Alpha8) {
            ScriptError(LogLevel::Error, block,
                        "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。");
            return;
        }
        DropRunningTransition();
        // A rule image of the stage's logical size becomes the mask directly; any other size is
        // tiled into the existing mask.
        if (rule->GetWidth() == m_stage->GetLogicalWidth() && rule->GetHeight() == m_stage->GetLogicalHeight()) {
            m_stage->SetRuleMask(rule);
        } else {
            TileSurface(*m_stage->GetRuleMask(), *rule);
        }
        const int vague = std::atoi(block.Get("vague").c_str());
        m_stage->SetTransitionState(CStage::kRuleTransition);
        m_stage->SetRuleVague(vague);
        // The step runs from -vague to vague+255: with vague 64 it starts at -64 and ends at 319,
        // covering the whole 0–255 mask range widened by vague on both sides.
        m_stage->SetRuleStep(-vague);
        // A fade cut off by this transition may have left the layer part transparent.
        m_stage->GetTransitionLayer()->SetAlpha(1.0f);
        const std::weak_ptr<CStage> weakStage = m_stage;
        auto reveal = std::make_unique<TTween<int>>(
            [weakStage](int step) {
                if (const auto owner = weakStage.lock()) {
                    owner->SetRuleStep(step);
                }
            },
            -vague, vague + 255, time, 0);
        StartTransitionTween(std::move(reveal));
    } else {
        return;
    }
    const auto input = block.attributes.find("input");
    EngineState wait = State::Transition;
    // input=0 always gives TimedWait, and input=2 does so only when not skipping; any other value,
    // or no input, waits in the Transition state.
    if (input != block.attributes.end() && (input->second == "0" || (input->second == "2" && !IsSkipping()))) {
        wait = State::TimedWait;
    }
    SetState(wait);
}

void CSolvane::TagTakeScreenshot(CScriptBlock&, bool)
{
    m_stage->GetRenderer()->Capture(m_stage->GetSnapshot());
    // The view offsets are stored with the capture as its margins.
    m_stage->SetSnapshotMargins(m_stage->GetViewOffsetX(), m_stage->GetViewOffsetY());
}

void CSolvane::TagSaveScreenshot(CScriptBlock& block, bool)
{
    // Absent sizes default to the stage's logical size; atoi turns a non-number into 0, which the
    // check below refuses.
    const int width = block.Has("width") ? std::atoi(block.Get("width").c_str()) : m_stage->GetLogicalWidth();
    const int height = block.Has("height") ? std::atoi(block.Get("height").c_str()) : m_stage->GetLogicalHeight();
    // Sizes beyond what an image may have would only exhaust memory.
    if (width < 1 || height < 1 ||
        !ImageSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        ScriptError(LogLevel::Error, block, "不正なパラメータです。");
        return;
    }
    const auto screenshot = m_stage->GetScreenshot(width, height);
    if (!screenshot) {
        ScriptError(LogLevel::Error, block, "takessタグを実行せずにsavessタグが実行されました。");
        return;
    }
    PngWriteBuffer png;
    // The buffer starts at 102400 bytes; only png.size bytes are written.
    png.data.resize(102400);
    const std::string& file = block.Get("file");
    std::string written = file;
    // A name whose file part has no dot gets .png: "shot01" becomes "shot01.png", while
    // "shot01.bmp" stays as it is.
    if (CFileName(file, '\\', m_encoding).GetFileName().find('.') == std::string::npos) {
        written += ".png";
    }
    // A true return from either call counts as failure; the || skips the write when encoding
    // fails.
    const bool failed = CPng().Save(screenshot, png, -1) ||
                        WriteSaveFolderFile(written, png.data.data(), static_cast<std::size_t>(png.size), m_encoding);
    if (failed) {
        ScriptError(LogLevel::Error, block, kOutputFileNotCreated);
    }
    // A cached image of the old file is read again: under the name as written and under the
    // name of the file really written.
    const auto& surfaces = m_stage->GetSurfaceManager();
    surfaces->DropKeptByName(file);
    if (written != file) {
        surfaces->DropKeptByName(written);
    }
}

}  // namespace solvane
