#pragma once

#include <memory>
#include <string>
#include <vector>

namespace solvane {

class CFile;
class ISurface;

// Decodes an open file into a surface; each loader knows a set of file extensions.
class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Empties the list, then appends the loader's extensions without the dot.
    virtual void GetExtensions(std::vector<std::string>& extensions) = 0;
    // True on failure; the surface may have been re-created all the same.
    virtual bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;
};

}  // namespace solvane
