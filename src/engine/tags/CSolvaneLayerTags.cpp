/*
 * Binds the tags that create, delete, rename and change the properties of stage layers. Each
 * handler changes the layer tree under the stage's root. Outside replay it also keeps
 * m_saveData->layerBlocks in step: lyc starts a layer's record list with its own block, deletion
 * drops the records of every removed path, rename moves them, and lyprop appends through
 * RecordBlockAppend. Renaming also moves the message layer's entry, its tweens and its page
 * records to the new name. During replay only the tree changes.
 */
#include "engine/CSolvane.h"

#include "display/ApplyDisplayProperties.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "display/ScriptLayerId.h"
#include "media/image/ImageLimits.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "save/CSaveData.h"

#include <algorithm>
#include <vector>

namespace solvane {
namespace {

// The format takes the width and the height as integers.
const char kColourLayerTooLarge[] = "レイヤーの大きさ %d×%d は扱える画像の大きさを超えています。";

// Empty sizes stay as they were (an empty layer); a size an image could not have is refused.
bool ColourLayerSizeAllowed(std::int32_t width, std::int32_t height)
{
    // Example: a width of 0 is allowed and leaves the layer empty. Only sizes where both values
    // are positive reach ImageSizeAllowed, as 64-bit values.
    return width <= 0 || height <= 0 ||
           ImageSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

// The plain-colour surface of lyc: six digits, with or without "0x", are an opaque colour; any
// other text is a colour with alpha as written.
std::shared_ptr<ISurface> MakeColourSurface(IGraphicsRenderer& renderer, const CScriptBlock& block)
{
    const std::string& color = block.Get("color");
    // Example: "FF0000" and "0xFF0000" are opaque and become 0xFFFF0000, while "80FF0000" keeps
    // its alpha of 0x80.
    const bool prefixed = color.size() == 8 && color[0] == '0' && (color[1] == 'x' || color[1] == 'X');
    const bool opaque = color.size() == 6 || prefixed;
    std::uint32_t value = AttributeHex(color);
    if (opaque) {
        value |= 0xFF000000u;
    }
    auto surface = renderer.CreateSurface();
    // Opaque colours use Xrgb32, and all others use Argb32.
    surface->Create(AttributeInt(block.Get("width")), AttributeInt(block.Get("height")), opaque ? Xrgb32 : Argb32, 0);
    surface->Lock();
    surface->Fill(static_cast<std::int32_t>(value));
    surface->PadEdges();
    return surface;
}

template <typename Map>
void MoveEntry(Map& map, const std::string& from, const std::string& to)
{
    const auto found = map.find(from);
    if (found == map.end()) {
        return;
    }
    // The value is moved out before the erase. map[to] overwrites any entry already under the new
    // key.
    auto value = std::move(found->second);
    map.erase(found);
    map[to] = std::move(value);
}

}  // namespace

CSolvane::TagGroup CSolvane::LayerTags()
{
    static const TagBinding tags[] = {
        {"lyc", &CSolvane::TagLayerCreate},
        {"lydel", &CSolvane::TagLayerDelete},
        {"lyrename", &CSolvane::TagLayerRename},
        {"lyprop", &CSolvane::TagLayerProperty},
        // An animation's layer goes as any other layer does.
        {"animedel", &CSolvane::TagLayerDelete},
    };
    return tags;
}

void CSolvane::TagLayerCreate(CScriptBlock& block, bool replay)
{
    CStage& stage = *m_stage;
    const std::shared_ptr<IGraphicsRenderer>& renderer = stage.GetRenderer();
    const std::shared_ptr<CSurfaceManager>& surfaces = stage.GetSurfaceManager();
    const std::string& id = block.Get("id");
    std::shared_ptr<ILayer> content;
    if (m_debugSkipTarget != 0) {
        // A debug skip reads no images: an empty layer holds the place and the records.
        TagLayerDelete(block, replay);
        content = renderer->CreateLayer();
    } else {
        std::shared_ptr<ISurface> surface = surfaces->GetSurface(block.Get("file"));
        if (!surface) {
            // A colour layer is built only when "file" gives no surface and width, height and
            // color are all present.
            if (!block.Has("width") || !block.Has("height") || !block.Has("color")) {
                ScriptError(LogLevel::Error, block, "%s", ImageNotUsableText());
                return;
            }
            const std::int32_t width = AttributeInt(block.Get("width"));
            const std::int32_t height = AttributeInt(block.Get("height"));
            // A colour layer is held like an image: the same limits apply.
            if (!ColourLayerSizeAllowed(width, height)) {
                ScriptError(LogLevel::Error, block, kColourLayerTooLarge, width, height);
                return;
            }
            surface = MakeColourSurface(*renderer, block);
        }
        std::shared_ptr<ISurface> mask;
        if (block.Has("mask")) {
            mask = surfaces->GetSurface(block.Get("mask"));
            // The mask must be Alpha8. On refusal the surfaces taken from the manager are
            // released: the mask if one was found, and always the main surface.
            if (!mask || mask->GetFormat() != Alpha8) {
                ScriptError(LogLevel::Error, block, "%s", mask ? kFileNotUsable : ImageNotUsableText());
                if (mask) {
                    surfaces->Release(mask.get());
                }
                surfaces->Release(surface.get());
                return;
            }
        }
        content = renderer->CreateLayer();
        content->SetSurface(surface);
        if (mask) {
            content->SetMask(mask);
            // A mask of another size is not taken; its use ends here.
            if (content->GetMask() != mask) {
                surfaces->Release(mask.get());
            }
        }
        // The anchor is the centre, e.g. a 200×100 layer gets (100, 50).
        content->SetAnchorX(content->GetWidth() * 0.5f);
        content->SetAnchorY(content->GetHeight() * 0.5f);
        // The old layer is deleted only after the new content is ready, so a refusal above leaves
        // it in place.
        TagLayerDelete(block, replay);
    }
    stage.GetRootLayer()->SetLayer(id, std::make_shared<CSolvaneLayer>(renderer, content, surfaces));
    if (!replay) {
        // The list is replaced with this lyc block alone.
        m_saveData->layerBlocks[id] = std::vector<CScriptBlock>{block};
    }
}

void CSolvane::TagLayerDelete(CScriptBlock& block, bool replay)
{
    std::vector<std::string> removed;
    // Records are dropped for every id that RemoveLayers reports removed.
    m_stage->RemoveLayers(block.Get("id"), &removed);
    if (replay) {
        return;
    }
    for (const std::string& id : removed) {
        m_saveData->layerBlocks.erase(id);
    }
}

void CSolvane::TagLayerRename(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const std::string& to = block.Get("to");
    const std::shared_ptr<CSolvaneLayer>& root = m_stage->GetRootLayer();
    const std::shared_ptr<CLayerSet> layer = root->FindLayer(id);
    if (!layer) {
        ScriptError(LogLevel::Error, block, kLayerNotFound);
        return;
    }
    std::vector<std::string> removed;
    // The shared pointer in "layer" keeps the subtree alive between removal and SetLayer.
    m_stage->RemoveLayers(id, &removed);
    // What stood at the new path leaves the tree now; its records must not bring it back on load.
    std::vector<std::string> replaced;
    m_stage->RemoveLayers(to, &replaced);
    root->SetLayer(to, layer);
    if (replay) {
        return;
    }
    for (const std::string& old : replaced) {
        m_saveData->layerBlocks.erase(old);
    }
    std::sort(removed.begin(), removed.end());
    std::map<std::string, std::string> moved;
    for (const std::string& old : removed) {
        // The new id is the new path plus whatever followed the old id, e.g. renaming "a" to "b"
        // turns "a.x" into "b.x" and "a" into "b".
        moved[old] = to + old.substr(std::min(id.size(), old.size()));
    }
    MoveLayerRecords(moved);
    for (const auto& [old, now] : moved) {
        RenameMessageLayer(old, now);
    }
}

void CSolvane::MoveLayerRecords(const std::map<std::string, std::string>& moved)
{
    auto& records = m_saveData->layerBlocks;
    // The lists are staged in "taken", so a list already moved to a new id cannot be found again
    // and moved a second time in the same pass.
    std::map<std::string, std::vector<CScriptBlock>> taken;
    for (const auto& [old, now] : moved) {
        const auto found = records.find(old);
        if (found == records.end()) {
            continue;
        }
        for (CScriptBlock& recorded : found->second) {
            recorded.attributes["id"] = now;
        }
        taken[now] = std::move(found->second);
        records.erase(found);
    }
    for (auto& [now, list] : taken) {
        records[now] = std::move(list);
    }
}

void CSolvane::RenameMessageLayer(const std::string& from, const std::string& to)
{
    if (from == to) {
        return;
    }
    CStage::MessageLayerMap& layers = m_stage->GetMessageLayers();
    const auto found = layers.find(from);
    // Only entries that hold a message layer move.
    if (found == layers.end() || !found->second.layer) {
        return;
    }
    // The entry is copied before the erase, because the erase invalidates "found".
    const CStage::MessageLayer entry = found->second;
    layers.erase(found);
    layers[to] = entry;
    MoveEntry(m_stage->GetLayerTweens(), from, to);
    CSaveData& save = *m_saveData;
    MoveEntry(save.pageBlocks, from, to);
    MoveEntry(save.pageFontStacks, from, to);
    for (auto* records : {&save.pageStartProhibit, &save.pageProhibit, &save.pageStartTextRule, &save.pageTextRule}) {
        // The new name takes the old name's rule; without one it has none either.
        const auto rule = records->find(from);
        if (rule == records->end()) {
            // Any stale rule left under the new name is removed.
            records->erase(to);
            continue;
        }
        CScriptBlock copy = rule->second;
        records->erase(rule);
        (*records)[to] = std::move(copy);
    }
}

void CSolvane::TagLayerProperty(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const ScriptLayerId named = ParseScriptLayerId(id);
    std::shared_ptr<CSolvaneLayer> layer =
        std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(id));
    // An id that names the root but is not found as a layer falls back to the root layer.
    if (!layer && named.root) {
        layer = m_stage->GetRootLayer();
    }
    if (layer) {
        layer->ApplyProperties(block.attributes);
        ApplyLayerOnlyProperties(*layer, block.attributes, m_stage->GetSurfaceManager());
        if (block.Has("alpha")) {
            // alpha is given from 0 to 255, so 128 becomes about 0.502.
            layer->SetRestoreAlpha(AttributeFloat(block.Get("alpha")) / 255.0f);
        }
    } else if (named.messageLayer) {
        const auto& layers = m_stage->GetMessageLayers();
        const auto found = layers.find(*named.messageLayer);
        if (found == layers.end() || !found->second.layer) {
            ScriptError(LogLevel::Error, block, kLayerNotFound);
            return;
        }
        // A message layer that is not in the tree gets only its display properties.
        ApplyDisplayProperties(*found->second.layer, block.attributes);
    } else {
        ScriptError(LogLevel::Error, block, kLayerNotFound);
        return;
    }
    if (!replay) {
        // The block is recorded only after it was applied.
        m_saveData->RecordBlockAppend(block);
    }
}

}  // namespace solvane
