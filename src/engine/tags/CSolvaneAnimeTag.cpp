/*
 * Runs the anime tag, which builds an animation layer from single-image frames. Mode init creates
 * the layer with its first frame, add appends a frame lasting time, and end appends with no new
 * image; each frame is an image layer centred on its anchor. While m_debugSkipTarget is nonzero no
 * images are loaded, init only puts an empty layer in place, and add and end change nothing on
 * stage. Blocks that reach the end are kept in the save data's layer list so a load can replay
 * them.
 */
#include "engine/CSolvane.h"

#include "display/ApplyDisplayProperties.h"
#include "display/CAnimationLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "save/CSaveData.h"

#include <cstdlib>

namespace solvane {

namespace {

}  // namespace

CSolvane::TagGroup CSolvane::AnimeTags()
{
    static const TagBinding tags[] = {
        {"anime", &CSolvane::TagAnime},
    };
    return tags;
}

void CSolvane::TagAnime(CScriptBlock& block, bool replay)
{
    const std::string& mode = block.Get("mode");
    const std::string& id = block.Get("id");
    const bool init = mode == "init";
    const bool add = mode == "add";
    const auto& renderer = m_stage->GetRenderer();
    const auto& surfaces = m_stage->GetSurfaceManager();
    const auto& root = m_stage->GetRootLayer();

    // Other modes return here with neither an error nor a record.
    if (m_debugSkipTarget != 0) {
        if (init) {
            TagLayerDelete(block, replay);
            root->SetLayer(id, std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), surfaces));
        } else if (!add && mode != "end") {
            return;
        }
    } else {
        // The frame: an image layer turning and scaling around its centre.
        std::shared_ptr<ILayer> frame;
        std::shared_ptr<ISurface> image;
        std::shared_ptr<ISurface> mask;
        // Every surface got here must be released on any path where no frame keeps it.
        if (init || add) {
            image = surfaces->GetSurface(block.Get("file"));
            if (!image) {
                ScriptError(LogLevel::Error, block, "%s", ImageNotUsableText());
                return;
            }
            if (block.Has("mask")) {
                mask = surfaces->GetSurface(block.Get("mask"));
                if (!mask) {
                    ScriptError(LogLevel::Error, block, "%s", ImageNotUsableText());
                    surfaces->Release(image.get());
                    return;
                }
            }
            frame = renderer->CreateLayer();
            frame->SetSurface(image);
            if (mask) {
                frame->SetMask(mask);
                if (frame->GetMask() != mask) {
                    // A mask the frame did not take is not held by it.
                    surfaces->Release(mask.get());
                    mask.reset();
                }
            }
            // Anchoring at the image centre makes turning and scaling pivot there: 640 by 480
            // gives 320, 240.
            frame->SetAnchorX(static_cast<float>(image->GetWidth()) * 0.5f);
            frame->SetAnchorY(static_cast<float>(image->GetHeight()) * 0.5f);
            ApplyDisplayProperties(*frame, block.attributes);
        }
        // For end no surfaces were taken, so this does nothing.
        const auto releaseFrame = [&] {
            if (image) {
                surfaces->Release(image.get());
            }
            if (mask) {
                surfaces->Release(mask.get());
            }
        };

        if (init) {
            auto animation = std::make_shared<CAnimationLayer>();
            animation->SetSingleFrame(frame);
            if (block.Has("loop")) {
                animation->SetLoop(std::atoi(block.Get("loop").c_str()));
            }
            // The old layer of this id goes before the new one is set.
            TagLayerDelete(block, replay);
            root->SetLayer(id, std::make_shared<CSolvaneLayer>(
                                   renderer, std::static_pointer_cast<IDisplayObject>(animation), surfaces));
        } else {
            if (!add && mode != "end") {
                ScriptError(LogLevel::Error, block, "modeパラメータが不正です。");
                return;
            }
            const auto layer = root->FindLayer(id);
            // Only a layer whose back properties are a CAnimationLayer accepts frames.
            const auto animation =
                layer ? std::dynamic_pointer_cast<CAnimationLayer>(layer->GetBackProperties()) : nullptr;
            if (!animation) {
                ScriptError(LogLevel::Error, block, "指定されたアニメーションが見つかりません。");
                releaseFrame();
                return;
            }
            // A missing time reads as 0.
            const auto time = static_cast<std::uint32_t>(std::atoi(block.Get("time").c_str()));
            if (time == 0) {
                // The first frame stays; this one is taken by nobody.
                releaseFrame();
            }
            animation->AddFrame(frame, time);
        }
    }

    // A replayed block is already in the list.
    if (replay) {
        return;
    }
    std::vector<CScriptBlock>& list = m_saveData->layerBlocks[id];
    // Init starts the list afresh, so a load replays the layer from its creation; add and end
    // append in order. Blocks that failed returned earlier and are not recorded.
    if (init) {
        list.assign(1, block);
    } else {
        list.push_back(block);
    }
}

}  // namespace solvane
