#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/image/IImageLoader.h"

namespace solvane {

class CFileFactory;

// Turns a file name into a decoded surface by trying an ordered list of loaders: first those
// that claim the name's extension, then all of them, then the name with each loader's
// extensions appended.
class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> factory);

    // Has no extensions of its own: leaves the vector untouched.
    void GetExtensions(std::vector<std::string>& extensions) override;
    // The first loader in list order that decodes the file; true when none does.
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;

    // True for a null loader; a loader already in the list is not added twice.
    virtual bool AddLoader(const std::shared_ptr<IImageLoader>& loader);
    virtual bool LoadFile(const std::shared_ptr<ISurface>& surface, const std::string& name);

private:
    std::shared_ptr<CFileFactory> m_factory;
    std::vector<std::shared_ptr<IImageLoader>> m_loaders;
};

}  // namespace solvane
