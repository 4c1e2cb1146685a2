#include "media/render/CGpuRenderer.h"

#include "display/CGpuLayer.h"

namespace solvane {

// The GPU renderer's layers belong to the display subsystem, like the image layers they extend.
std::shared_ptr<ILayer> CGpuRenderer::CreateLayer()
{
    return std::make_shared<CGpuLayer>(shared_from_this());
}

}  // namespace solvane
