#pragma once

#include <memory>

namespace solvane {

class CFileFactory;
class CImageLoaders;

// The loader set the stage decodes with: PNG, JPEG and Photoshop (taking the white matte out),
// tried in that order, opening files through the factory.
std::shared_ptr<CImageLoaders> CreateStageImageLoaders(std::shared_ptr<CFileFactory> factory);

}  // namespace solvane
