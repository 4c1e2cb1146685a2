/*
 * Builds the image loader set the stage uses. It is one CImageLoaders over the given file factory,
 * with a PNG, a JPEG and a PSD loader added in that order.
 */
#include "media/StageImageLoaders.h"

#include "app/CFileFactory.h"
#include "media/CImageLoaders.h"
#include "media/CJpg.h"
#include "media/CPng.h"
#include "media/CPsdLoader.h"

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
