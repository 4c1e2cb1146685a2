/*
 * Binds the seton and delon tags that install and remove script handlers for events. kEvents maps
 * each event name to where its handler lives: a layer's event slot, the push key maps, a video or
 * sound finish callback, the window button handlers, or the engine's event block array. Both tags
 * find their entry by cutting the five-letter prefix off the tag name, then dispatch on the
 * holder. Handlers are stored as copies of the tag's block, and only layer handlers are also
 * recorded in the save data's layer blocks.
 */
#include "engine/CSolvane.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/movie/IVideoLayer.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace solvane {

namespace {

// Where the handler of an event is kept.
enum class Holder { Layer, Push, Video, Sound, WindowButton, Engine };

// One event: its tag suffix, its holder, and an index whose meaning depends on the holder.
struct EventKind {
    const char* name;
    Holder holder;
    // The layer event kind or the engine event.
    std::int32_t index;
};

// The engine event's index into m_eventBlocks.
constexpr std::int32_t Engine(EngineEvent event)
{
    return static_cast<std::int32_t>(event);
}

// Layer indices 0 to 5 are the kinds passed to SetEventHandler; for the push, video, sound and
// window button holders the index is 0 and not read.
constexpr EventKind kEvents[] = {
    {"click", Holder::Layer, 0},
    {"rollover", Holder::Layer, 1},
    {"rollout", Holder::Layer, 2},
    {"dragin", Holder::Layer, 3},
    {"drag", Holder::Layer, 4},
    {"dragout", Holder::Layer, 5},
    {"push", Holder::Push, 0},
    {"automodein", Holder::Engine, Engine(EngineEvent::AutoModeIn)},
    {"automodeout", Holder::Engine, Engine(EngineEvent::AutoModeOut)},
    {"commandskipin", Holder::Engine, Engine(EngineEvent::CommandSkipIn)},
    {"commandskipout", Holder::Engine, Engine(EngineEvent::CommandSkipOut)},
    {"controlskipin", Holder::Engine, Engine(EngineEvent::ControlSkipIn)},
    {"controlskipout", Holder::Engine, Engine(EngineEvent::ControlSkipOut)},
    {"hidein", Holder::Engine, Engine(EngineEvent::HideIn)},
    {"hideout", Holder::Engine, Engine(EngineEvent::HideOut)},
    {"backlogin", Holder::Engine, Engine(EngineEvent::BacklogIn)},
    {"backlogout", Holder::Engine, Engine(EngineEvent::BacklogOut)},
    {"windowbutton", Holder::WindowButton, 0},
    {"dirchg", Holder::Engine, Engine(EngineEvent::DirectionChange)},
    {"videofinish", Holder::Video, 0},
    {"soundfinish", Holder::Sound, 0},
};

constexpr std::size_t kPrefixLength = 5;  // "seton" and "delon"

// The first five characters are dropped whatever they are, so "setonclick" and "delonclick" both
// give "click"; a name of five characters or fewer matches nothing.
const EventKind* FindEvent(const std::string& tagName)
{
    const std::string name = tagName.size() > kPrefixLength ? tagName.substr(kPrefixLength) : std::string();
    for (const EventKind& event : kEvents) {
        if (name == event.name) {
            return &event;
        }
    }
    return nullptr;
}

}  // namespace

// Built once, on first call: 21 events give 42 bindings, all routed to the two handlers below.
CSolvane::TagGroup CSolvane::EventTags()
{
    // A seton and a delon tag for each event, in pairs.
    static const std::vector<TagBinding> tags = [] {
        std::vector<TagBinding> bindings;
        for (const EventKind& event : kEvents) {
            bindings.push_back({std::string("seton") + event.name, &CSolvane::TagSetOnEvent});
            bindings.push_back({std::string("delon") + event.name, &CSolvane::TagDelOnEvent});
        }
        return bindings;
    }();
    return tags;
}

bool CSolvane::SetLayerEventHandler(std::int32_t kind, CScriptBlock& block, bool install)
{
    // False when no layer has the id, so the caller records nothing.
    const auto layer = m_stage->GetRootLayer()->FindLayer(block.Get("id"));
    if (!layer) {
        return false;
    }
    if (!install) {
        // An empty handler replaces the one in place.
        layer->SetEventHandler(kind, LayerEventHandler());
        return true;
    }
    // Only a click or a rollover can take the frame's one event of its kind.
    const bool penetrating = kind > 1 || block.IsSet("penetration");
    // The block is copied into the handler, so later changes to the tag's block do not reach it.
    layer->SetEventHandler(kind, [this, kind, penetrating, event = block] { OnLayerEvent(kind, penetrating, event); });
    return true;
}

std::function<void()> CSolvane::MakeFinishHandler(const CScriptBlock& block)
{
    // A finish fires like a penetrating click carrying the stored block.
    return [this, event = block] { OnLayerEvent(LayerEventClick, true, event); };
}

void CSolvane::TagSetOnEvent(CScriptBlock& block, bool replay)
{
    const EventKind* event = FindEvent(block.name);
    if (event == nullptr) {
        return;
    }
    // The handler jumps within the file that set it, wherever the caret is when it fires.
    if (!block.Has("file") && block.Has("label")) {
        // Done before the block is copied anywhere, so every stored copy carries the file.
        block.attributes["file"] = m_caret.file;
    }
    switch (event->holder) {
    case Holder::Layer:
        if (SetLayerEventHandler(event->index, block, true) && !replay) {
            m_saveData->layerBlocks[block.Get("id")].push_back(block);
        }
        break;
    case Holder::Push:
        (block.IsSet("keyrepeat") ? m_repeatPushHandlers : m_pushHandlers)[block.GetInt("key")] = block;
        break;
    case Holder::Video: {
        const auto layer =
            std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(block.Get("id")));
        // Only a CSolvaneLayer playing a video takes the handler; otherwise the tag does nothing.
        if (layer && layer->GetVideo()) {
            layer->GetVideo()->SetFinishCallback(MakeFinishHandler(block));
        }
        break;
    }
    case Holder::Sound:
        // Without an id the handler goes on the music sound; an unknown effect id is ignored.
        if (!block.Has("id")) {
            m_musicManager->SetFinishCallback(m_musicSoundId, MakeFinishHandler(block));
        } else if (const auto sound = m_effectSoundIds.find(block.Get("id")); sound != m_effectSoundIds.end()) {
            m_effectManager->SetFinishCallback(sound->second, MakeFinishHandler(block));
        }
        break;
    case Holder::WindowButton:
        // A button number selects a per-button handler; otherwise the shared window button event
        // is set.
        if (block.Has("button")) {
            m_windowButtonHandlers[block.GetInt("button")] = block;
        } else {
            m_eventBlocks[static_cast<std::size_t>(EngineEvent::WindowButton)] = block;
        }
        break;
    // A later seton replaces the earlier block.
    case Holder::Engine: m_eventBlocks[static_cast<std::size_t>(event->index)] = block; break;
    }
}

void CSolvane::TagDelOnEvent(CScriptBlock& block, bool replay)
{
    const EventKind* event = FindEvent(block.name);
    if (event == nullptr) {
        return;
    }
    switch (event->holder) {
    case Holder::Layer:
        // Recorded after the seton, so a load rebuilds the layer without the handler.
        if (SetLayerEventHandler(event->index, block, false) && !replay) {
            m_saveData->layerBlocks[block.Get("id")].push_back(block);
        }
        break;
    case Holder::Push: {
        const std::int32_t key = block.GetInt("key");
        // Both maps are cleared for the key, whatever keyrepeat said at the seton.
        m_pushHandlers.erase(key);
        m_repeatPushHandlers.erase(key);
        break;
    }
    case Holder::Video: {
        const auto layer =
            std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(block.Get("id")));
        if (layer && layer->GetVideo()) {
            // An empty function replaces the finish callback.
            layer->GetVideo()->SetFinishCallback(std::function<void()>());
        }
        break;
    }
    case Holder::Sound:
        if (!block.Has("id")) {
            m_musicManager->ClearFinishCallback(m_musicSoundId);
        } else if (const auto sound = m_effectSoundIds.find(block.Get("id")); sound != m_effectSoundIds.end()) {
            m_effectManager->ClearFinishCallback(sound->second);
        }
        break;
    case Holder::WindowButton:
        if (block.Has("button")) {
            m_windowButtonHandlers.erase(block.GetInt("button"));
        } else {
            m_eventBlocks[static_cast<std::size_t>(EngineEvent::WindowButton)] = CScriptBlock();
        }
        break;
    case Holder::Engine: m_eventBlocks[static_cast<std::size_t>(event->index)] = CScriptBlock(); break;
    }
}

}  // namespace solvane
