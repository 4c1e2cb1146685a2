/*
 * Animates float properties of script layers and message layers with tweens started by lytween,
 * finishes them with lytweendel, and groups them between tweenset and /tweenset. Outside a group,
 * each tween is registered at once and its id is attached to its layer or, for a message layer, to
 * the stage's per-name tween set. Inside a group, tweens go into the open CTweenQueue and their
 * layer ids are remembered until /tweenset registers the whole queue as one tween and attaches
 * that id to each layer. Outside replay, the end state is saved as an lyprop block, while endless
 * or deleting tweens are saved as the lytween block itself.
 */
#include "engine/CSolvane.h"

#include "base/CTweenQueue.h"
#include "base/EaseCode.h"
#include "base/TTween.h"
#include "base/TweenTable.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "display/ScriptLayerId.h"
#include "save/CSaveData.h"

#include <cstdlib>
#include <iterator>

namespace solvane {

namespace {

using FloatSetter = void (IDisplayObject::*)(float);

// The property setter and the factor from tag units; false for a name that is no property.
bool PropertySetter(const std::string& param, FloatSetter& setter, float& divisor)
{
    struct Property {
        const char* name;
        FloatSetter setter;
        float divisor;
    };
    // Alpha is given as 0–255 and the scales in percent, so to=50 on xscale sets 0.5.
    static const Property properties[] = {
        {"left", &IDisplayObject::SetLeft, 1.0f},       {"top", &IDisplayObject::SetTop, 1.0f},
        {"alpha", &IDisplayObject::SetAlpha, 255.0f},   {"xscale", &IDisplayObject::SetXScale, 100.0f},
        {"yscale", &IDisplayObject::SetYScale, 100.0f}, {"rotate", &IDisplayObject::SetRotate, 1.0f},
    };
    for (const Property& property : properties) {
        if (param == property.name) {
            setter = property.setter;
            divisor = property.divisor;
            return true;
        }
    }
    return false;
}

}  // namespace

CSolvane::TagGroup CSolvane::TweenTags()
{
    static const TagBinding tags[] = {
        {"lytween", &CSolvane::TagLayerTween},
        {"lytweendel", &CSolvane::TagLayerTweenDelete},
        {"tweenset", &CSolvane::TagTweenSet},
        {"/tweenset", &CSolvane::TagTweenSetEnd},
    };
    return tags;
}

void CSolvane::ResetTweenState()
{
    m_openTweenGroup.reset();
    m_tweenGroupLayerIds.clear();
    m_tweenGroupSync = false;
}

void CSolvane::TagLayerTween(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const auto& root = m_stage->GetRootLayer();
    const ScriptLayerId named = ParseScriptLayerId(id);
    auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(root->FindLayer(id));
    // An id naming the root is matched only when no child layer has it.
    if (!layer && named.root) {
        layer = root;
    }
    std::shared_ptr<IDisplayObject> target = layer;
    std::string messageName;
    // Message layers are tried last and leave layer null, which later sends the tween id to the
    // stage's set instead of a layer.
    if (!target && named.messageLayer) {
        messageName = *named.messageLayer;
        const auto found = m_stage->GetMessageLayers().find(messageName);
        if (found != m_stage->GetMessageLayers().end()) {
            target = found->second.layer;
        }
    }
    if (!target) {
        ScriptError(LogLevel::Error, block, kLayerNotFound);
        return;
    }

    const std::string& param = block.Get("param");
    FloatSetter set = nullptr;
    float divisor = 1.0f;
    if (!PropertySetter(param, set, divisor)) {
        // An unknown param ends the tag with no error and no record.
        return;
    }
    const float from = static_cast<float>(std::atof(block.Get("from").c_str())) / divisor;
    const float to = static_cast<float>(std::atof(block.Get("to").c_str())) / divisor;
    // time wins over msec when both are given.
    const int duration = block.Has("time") ? block.GetInt("time") : block.GetInt("msec");
    const int delay = block.GetInt("delay");

    // The tween must not keep a removed layer alive; it writes nothing once the layer is gone.
    std::weak_ptr<IDisplayObject> weakTarget = target;
    auto setter = [weakTarget, set](float value) {
        if (const auto object = weakTarget.lock()) {
            ((*object).*set)(value);
        }
    };
    auto tween = std::make_unique<TTween<float>>(setter, from, to, duration, delay);
    const bool grouped = m_openTweenGroup != nullptr;
    if (!grouped) {
        // Outside a group the start value is applied now; a grouped tween does not touch the
        // property here.
        setter(from);
    }
    tween->ease = EaseCodeFromName(block.Get("ease"));

    int loop = 0;
    int yoyo = 0;
    // loop, repeat and yoyo exclude each other in that order: a block with both loop and yoyo gets
    // only the loop count.
    if (block.Has("loop")) {
        loop = block.GetInt("loop");
        tween->loopCount = loop;
    } else if (block.Has("repeat")) {
        loop = block.GetInt("repeat");
        tween->loopCount = loop;
    } else if (block.Has("yoyo")) {
        yoyo = block.GetInt("yoyo");
        tween->yoyoCount = yoyo;
    }
    if (block.Has("loopdelay")) {
        tween->loopDelay = block.GetInt("loopdelay");
    }

    const bool sync = block.IsSet("sync");
    const bool remove = block.IsSet("delete");
    // sync, delete and the event attributes exclude each other in that order, so only one finish
    // callback is set.
    if (sync) {
        tween->SetOnFinished([this] {
            // Only the wait this tween began: a wait that something else began stays.
            if (m_caret.state == State::TimedWait && !m_caret.AnyWaitFlag() && m_caret.deadline == 0) {
                m_caret.SetState(State::Run);
            }
        });
    } else if (remove) {
        // The end comes after any replay has finished, in the running game: the layer's records go
        // with it, or a later save would bring the removed layer back.
        tween->SetOnFinished([this, copy = block]() mutable { TagLayerDelete(copy, false); });
    } else if (block.Has("file") || block.Has("label") || block.Has("handler")) {
        tween->SetOnFinished([this, copy = block] { OnLayerEvent(LayerEventClick, true, copy); });
    }

    if (grouped) {
        m_openTweenGroup->Push(std::move(tween));
        m_tweenGroupLayerIds.insert(id);
        // A wait begun now would keep the script from ever reaching /tweenset, so the group
        // begins it once it runs.
        m_tweenGroupSync = m_tweenGroupSync || sync;
    } else {
        const int tweenId = RegisterTween(std::move(tween));
        // A script layer keeps the id itself; a message layer's id goes into the stage's set under
        // its name.
        if (layer) {
            layer->AddTweenId(tweenId);
        } else {
            m_stage->GetLayerTweens()[messageName].insert(tweenId);
        }
        // A sync tween outside a group puts the caret into the TimedWait with no deadline that its
        // finish callback ends.
        if (sync) {
            SetState(State::TimedWait);
        }
    }

    if (replay) {
        return;
    }
    // Endless tweens (-1) and deleting tweens are stored under the layer id as the tag itself.
    if (loop == -1 || yoyo == -1 || remove) {
        m_saveData->layerBlocks[id].push_back(block);
        return;
    }
    CScriptBlock property("lyprop", block.line);
    property.file = block.file;
    property.attributes["id"] = id;
    // Otherwise the end value is saved as an lyprop for that param: to, or from when there is no
    // loop and an odd yoyo count; yoyo=1 saves from, yoyo=2 saves to.
    property.attributes[param] = loop == 0 && yoyo % 2 != 0 ? block.Get("from") : block.Get("to");
    m_saveData->RecordBlockAppend(property);
}

void CSolvane::TagLayerTweenDelete(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const auto& root = m_stage->GetRootLayer();
    const ScriptLayerId named = ParseScriptLayerId(id);
    auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(root->FindLayer(id));
    if (!layer && named.root) {
        layer = root;
    }
    if (layer) {
        // A script layer finishes all of its own tweens.
        layer->FinishTweens();
    } else if (named.messageLayer) {
        const auto found = m_stage->GetLayerTweens().find(*named.messageLayer);
        if (found != m_stage->GetLayerTweens().end()) {
            // A copy: a finish callback may start tweens on the same message layer.
            const std::set<std::int32_t> ids = found->second;
            for (const std::int32_t tweenId : ids) {
                FinishTweenById(tweenId);
            }
        }
    }
    // Recorded lytween blocks for the id are dropped, so a later save does not bring the tweens
    // back.
    if (!replay && m_saveData->layerBlocks.count(id) != 0) {
        m_saveData->EraseRecordedBlocks(id, "lytween", AttributeMap(), true);
    }
}

void CSolvane::TagTweenSet(CScriptBlock&, bool)
{
    if (!m_openTweenGroup) {
        // A second tweenset while a group is open keeps adding to the same group.
        m_openTweenGroup = std::make_shared<CTweenQueue>();
    }
}

void CSolvane::TagTweenSetEnd(CScriptBlock&, bool)
{
    if (!m_openTweenGroup) {
        return;
    }
    // The queue's contents move into a new owned queue for the tween table, and the open shared
    // one is then dropped.
    auto group = std::make_unique<CTweenQueue>(std::move(*m_openTweenGroup));
    m_openTweenGroup.reset();
    const int tweenId = RegisterTween(std::move(group));
    const auto& root = m_stage->GetRootLayer();
    // Ids are resolved again here: a layer removed meanwhile gets no id, and a message layer must
    // still exist to receive it.
    for (const std::string& id : m_tweenGroupLayerIds) {
        const ScriptLayerId named = ParseScriptLayerId(id);
        if (const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(root->FindLayer(id))) {
            layer->AddTweenId(tweenId);
        } else if (named.root) {
            root->AddTweenId(tweenId);
        } else if (named.messageLayer && m_stage->GetMessageLayers().count(*named.messageLayer) != 0) {
            m_stage->GetLayerTweens()[*named.messageLayer].insert(tweenId);
        }
    }
    m_tweenGroupLayerIds.clear();
    // The group waits once for any sync member, now that the script has reached /tweenset.
    if (m_tweenGroupSync) {
        m_tweenGroupSync = false;
        SetState(State::TimedWait);
    }
}

}  // namespace solvane
