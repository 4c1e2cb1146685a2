/*
 * Combines several image loaders behind the IImageLoader interface and adds name-based lookup
 * through a file factory. Results follow the loaders' convention: false means a surface was
 * decoded, true that nothing decoded it.
 */
#include "media/image/CImageLoaders.h"
#include "media/image/ImageLimits.h"

#include <algorithm>

#include "base/CFileFactory.h"
#include "base/CFileName.h"

namespace solvane {

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> factory) : m_factory(std::move(factory))
{
}

void CImageLoaders::GetExtensions(std::vector<std::string>&)
{
}

bool CImageLoaders::Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    // Loaders are tried in the order they were added; the first false result ends the search.
    for (const auto& loader : m_loaders) {
        if (!loader->Load(surface, file)) {
            return false;
        }
    }
    return true;
}

bool CImageLoaders::AddLoader(const std::shared_ptr<IImageLoader>& loader)
{
    if (!loader) {
        return true;
    }
    // Duplicates are found by pointer, and adding a listed loader again still reports success.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end()) {
        m_loaders.push_back(loader);
    }
    return false;
}

bool CImageLoaders::LoadFile(const std::shared_ptr<ISurface>& surface, const std::string& name)
{
    ClearImageSizeNote();
    if (!m_factory) {
        return true;
    }
    const std::shared_ptr<CFile> file = m_factory->CreateFile();
    if (!file) {
        return true;
    }
    std::vector<std::string> extensions;
    // Open returns false on success; the same file object is handed to every loader in turn.
    if (!file->Open(name)) {
        // Loaders that claim the extension first, then every loader whatever the extension.
        const std::string extension = CFileName(name).GetExtension();
        if (!extension.empty()) {
            for (const auto& loader : m_loaders) {
                // The extension match is exact and case-sensitive.
                loader->GetExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end() &&
                    !loader->Load(surface, file)) {
                    return false;
                }
            }
        }
        if (!Load(surface, file)) {
            return false;
        }
    }
    // The name with each loader's extensions appended.
    for (const auto& loader : m_loaders) {
        // Runs when the plain name did not open or no loader decoded it: each loader's extensions
        // are appended in turn, so "title" is also tried as "title.jpg".
        loader->GetExtensions(extensions);
        for (const std::string& extension : extensions) {
            if (!file->Open(name + "." + extension) && !loader->Load(surface, file)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace solvane
