#pragma once

#include <memory>
#include <string>
#include <vector>

namespace solvane {

class CFile;
class ISurface;

// Knows a set of file extensions and decodes an open file into a surface.
class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Empties the vector, then appends the extensions without the dot.
    virtual void GetExtensions(std::vector<std::string>& extensions) = 0;
    // Decodes the whole file whatever its position; true on failure.
    virtual bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;
};

}  // namespace solvane
