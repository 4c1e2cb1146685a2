#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/image/CPsdLoader.h"

namespace solvane {

class IGraphicsRenderer;
class ILayer;

// The layers of a Photoshop file as layers of the renderer, in file order with their names; true
// when the renderer makes no layer, and then the list is left empty.
bool MakePsdLayers(const std::vector<PsdLayer>& records, IGraphicsRenderer& renderer,
                   std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>& layers);

}  // namespace solvane
