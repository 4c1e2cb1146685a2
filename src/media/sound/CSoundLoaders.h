#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/sound/ISoundLoader.h"

namespace solvane {

class CFileFactory;

// Opens a sound file by name with the first loader that accepts it.
class CSoundLoaders : public ISoundLoader {
public:
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> factory);

    // Leaves the list unchanged.
    void GetExtensions(std::vector<std::string>& extensions) override;
    // Asks every loader in order; the first success wins.
    bool Open(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) override;
    // True for a null loader; a loader already listed is not added twice.
    virtual bool AddLoader(std::shared_ptr<ISoundLoader> loader);
    // Opens name itself, else name with each loader's extensions appended; true on failure.
    virtual bool OpenFile(std::shared_ptr<ISound>& out, const std::string& name);

private:
    std::shared_ptr<CFileFactory> m_factory;
    std::vector<std::shared_ptr<ISoundLoader>> m_loaders;
};

}  // namespace solvane
