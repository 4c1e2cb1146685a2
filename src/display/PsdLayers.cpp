/*
 * Turns decoded Photoshop layer records into renderer layers one by one, copying surface,
 * position, blend mode and opacity, and keeps each layer beside its record name.
 */
#include "display/PsdLayers.h"

#include "display/ILayer.h"
#include "media/render/IGraphicsRenderer.h"

namespace solvane {

bool MakePsdLayers(const std::vector<PsdLayer>& records, IGraphicsRenderer& renderer,
                   std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>& layers)
{
    layers.clear();
    for (const PsdLayer& record : records) {
        std::shared_ptr<ILayer> layer = renderer.CreateLayer();
        // One refused layer discards every layer built so far, so callers see the full list or
        // none.
        if (!layer) {
            layers.clear();
            return true;
        }
        layer->SetSurface(record.surface);
        layer->SetTop(static_cast<float>(record.top));
        layer->SetLeft(static_cast<float>(record.left));
        layer->SetLayerMode(record.mode);
        layer->SetAlpha(record.alpha);
        layers.emplace_back(record.name, std::move(layer));
    }
    return false;
}

}  // namespace solvane
