/*
 * Finds a loader for a sound file, where every Open returns false on success and true on failure.
 * OpenFile first tries the name as given: loaders claiming its extension go first, then every
 * loader. It then tries the name with each loader's own extensions appended, asking only that
 * loader.
 */
#include "media/sound/CSoundLoaders.h"

#include <algorithm>

#include "base/CFile.h"
#include "base/CFileFactory.h"
#include "base/CFileName.h"

namespace solvane {

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> factory) : m_factory(std::move(factory))
{
}

void CSoundLoaders::GetExtensions(std::vector<std::string>&)
{
}

bool CSoundLoaders::Open(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file)
{
    // Stops at the first loader reporting success (false); if none does, out is cleared and
    // failure returned.
    for (const auto& loader : m_loaders) {
        if (!loader->Open(out, file)) {
            return false;
        }
    }
    out.reset();
    return true;
}

bool CSoundLoaders::AddLoader(std::shared_ptr<ISoundLoader> loader)
{
    if (!loader) {
        return true;
    }
    // Duplicates are found by pointer equality; the result is false whether the loader was added
    // or already listed.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end()) {
        m_loaders.push_back(std::move(loader));
    }
    return false;
}

bool CSoundLoaders::OpenFile(std::shared_ptr<ISound>& out, const std::string& name)
{
    out.reset();
    if (!m_factory) {
        return true;
    }
    std::shared_ptr<CFile> file = m_factory->CreateFile();
    if (!file) {
        return true;
    }
    if (!file->Open(name)) {
        // Loaders of the name's extension first, then every loader.
        const std::string extension = CFileName(name).GetExtension();
        for (const auto& loader : m_loaders) {
            std::vector<std::string> extensions;
            loader->GetExtensions(extensions);
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end() &&
                !loader->Open(out, file)) {
                return false;
            }
        }
        // A loader matched by extension is asked again here if it refused above.
        if (!Open(out, file)) {
            return false;
        }
    }
    for (const auto& loader : m_loaders) {
        std::vector<std::string> extensions;
        loader->GetExtensions(extensions);
        for (const auto& extension : extensions) {
            // One file object is reopened under each candidate name in turn.
            if (!file->Open(name + "." + extension) && !loader->Open(out, file)) {
                return false;
            }
        }
    }
    out.reset();
    return true;
}

}  // namespace solvane
