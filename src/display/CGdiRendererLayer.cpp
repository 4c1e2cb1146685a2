#include "media/render/CGdiRenderer.h"

#include "display/CLayer.h"

namespace solvane {

// The software renderer's layers are the image layers of the display subsystem, which draw
// themselves with the pixel kernels.
std::shared_ptr<ILayer> CGdiRenderer::CreateLayer()
{
    return std::make_shared<CLayer>(shared_from_this());
}

}  // namespace solvane
