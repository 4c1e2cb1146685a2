// The layer tags of pointer events, dragging and pixel edits: lyevent, lydrag and lyedit.
#include "engine/CSolvane.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "save/CSaveData.h"

#include <algorithm>
#include <vector>

namespace solvane {
namespace {

// A type's position in this array is its event kind, which is compared with LayerEventClick and
// LayerEventRollover, so the order must match those values.
constexpr const char* kEventTypes[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};

// The event kind of a type name; -1 for any other text.
std::int32_t EventKind(const std::string& type)
{
    const auto found = std::find_if(std::begin(kEventTypes), std::end(kEventTypes),
                                    [&type](const char* name) { return type == name; });
    // Example: "drag" gives 4. The match is exact and case-sensitive, so "Click" gives -1.
    return found == std::end(kEventTypes) ? -1 : static_cast<std::int32_t>(found - std::begin(kEventTypes));
}

// The ids of the layers below a layer, as full ids under the given one, in path order.
std::vector<std::string> LayersBelow(CLayerSet& layer, const std::string& id)
{
    std::vector<std::string> ids;
    // Only a CSolvaneLayer has sublayers to walk. Any other layer gives an empty list.
    auto* node = dynamic_cast<CSolvaneLayer*>(&layer);
    if (!node) {
        return ids;
    }
    CSolvaneLayer::LayerMap below;
    node->CollectLayersByName(std::string(), below);
    for (const auto& [name, child] : below) {
        // Names are collected relative to this layer and then prefixed with its id, e.g. id "a"
        // and child "b" give "a.b".
        ids.push_back(id + "." + name);
    }
    // Sorting makes the order independent of the map the names came from.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

CSolvane::TagGroup CSolvane::LayerEventTags()
{
    static const TagBinding tags[] = {
        {"lyevent", &CSolvane::TagLayerEvent},
        {"lydrag", &CSolvane::TagLayerDrag},
        {"lyedit", &CSolvane::TagLayerEdit},
    };
    return tags;
}

void CSolvane::EraseLayerEventRecords(const std::string& id, const AttributeMap& values)
{
    // Only ids that already have recorded blocks are touched.
    if (m_saveData->layerBlocks.count(id) != 0) {
        m_saveData->EraseRecordedBlocks(id, "lyevent", values, true);
    }
}

void CSolvane::TagLayerEvent(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const std::shared_ptr<CLayerSet> layer = m_stage->GetRootLayer()->FindLayer(id);
    if (!layer) {
        return;
    }
    const std::string& type = block.Get("type");
    const std::int32_t kind = EventKind(type);
    if (kind < 0) {
        return;
    }
    const std::string& mode = block.Get("mode");
    // Content layers also have the event kind switched on for init and reset.
    const bool content = layer->GetKind() == LayerSetContent;
    if (mode == "init" || mode == "reset") {
        LayerEventHandler handler;
        // reset leaves the handler empty, which clears this kind's handler.
        if (mode == "init") {
            // Only click and rollover can be held back for a layer that took the event first.
            const bool penetrating = (kind != LayerEventClick && kind != LayerEventRollover) ||
                                     (block.Has("penetration") && block.Get("penetration") != "0");
            handler = [this, kind, penetrating, event = block] { OnLayerEvent(kind, penetrating, event); };
        }
        layer->SetEventHandler(kind, std::move(handler));
        if (content) {
            layer->SetEventEnabled(kind, true);
        }
        if (!replay) {
            // Earlier lyevent records of this type are erased. init then records the new block so
            // a load replays it, while reset leaves no record.
            EraseLayerEventRecords(id, {{"type", type}});
            if (mode == "init") {
                m_saveData->layerBlocks[id].push_back(block);
            }
        }
    } else if (mode == "enable") {
        layer->SetEventEnabled(kind, true);
        if (!replay) {
            // Enabling removes the matching disable records from the layer and from every
            // sublayer, so a load does not disable them again.
            const AttributeMap disabled = {{"mode", "disable"}, {"type", type}};
            EraseLayerEventRecords(id, disabled);
            for (const std::string& below : LayersBelow(*layer, id)) {
                EraseLayerEventRecords(below, disabled);
            }
        }
    } else if (mode == "disable") {
        layer->SetEventEnabled(kind, false);
        if (!replay) {
            // The disable is recorded under the keys mode and type, and then again for each
            // sublayer under the sublayer's own id.
            const std::set<std::string> keys = {"mode", "type"};
            m_saveData->RecordBlock(block, keys, true);
            for (const std::string& below : LayersBelow(*layer, id)) {
                CScriptBlock copy = block;
                copy.attributes["id"] = below;
                m_saveData->RecordBlock(copy, keys, true);
            }
        }
    }
}

void CSolvane::TagLayerDrag(CScriptBlock& block, bool)
{
    const std::shared_ptr<CLayerSet> layer = m_stage->GetRootLayer()->FindLayer(block.Get("id"));
    if (!layer) {
        ScriptError(LogLevel::Error, block, kLayerNotFound);
        return;
    }
    // Dragging is started but not recorded.
    layer->BeginDrag();
}

void CSolvane::TagLayerEdit(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const auto layer = std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(id));
    if (!layer) {
        ScriptError(LogLevel::Error, block, kLayerNotFound);
        return;
    }
    // An empty text from PixelOperation means success.
    const std::string error = layer->PixelOperation(block.attributes);
    if (!error.empty()) {
        ScriptError(LogLevel::Error, block, "%s", ToEngineEncoding(error).c_str());
        // Under a debug skip the layers are empty; the edit is kept for the layer built later.
        if (m_debugSkipTarget == 0) {
            return;
        }
    }
    if (!replay) {
        // Successful edits, and failed ones under a debug skip, are appended to the layer's
        // records for replay.
        m_saveData->layerBlocks[id].push_back(block);
    }
}

}  // namespace solvane
