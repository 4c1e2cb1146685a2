/*
 * Builds the stage's image loader set over the file factory it is given. It registers a PNG, a
 * JPEG and a Photoshop loader, in that order, and returns the shared set.
 */
#include "media/image/StageImageLoaders.h"

#include "base/CFileFactory.h"
#include "media/image/CImageLoaders.h"
#include "media/image/CJpg.h"
#include "media/image/CPng.h"
#include "media/image/CPsdLoader.h"

namespace solvane {

std::shared_ptr<CImageLoaders> CreateStageImageLoaders(std::shared_ptr<CFileFactory> factory)
{
    auto loaders = std::make_shared<CImageLoaders>(std::move(factory));
    loaders->AddLoader(std::make_shared<CPng>());
    loaders->AddLoader(std::make_shared<CJpg>());
    loaders->AddLoader(std::make_shared<CPsdLoader>(true));
    return loaders;
}

}  // namespace solvane
