#include "media/CGdiRenderer.h"

namespace solvane {

// The software renderer's layers are the image layers of the display subsystem, which draw
// themselves with the pixel kernels; until that layer class is here there is none to make.
std::shared_ptr<ILayer> CGdiRenderer::CreateLayer()
{
    return {};
}

}  // namespace solvane
