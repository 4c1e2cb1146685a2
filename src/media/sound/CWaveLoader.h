/*
 * Declares the loader that lists WAVE extensions and opens CWave sources over files.
 */
#pragma once

#include "media/sound/ISoundLoader.h"

namespace solvane {

class CWaveLoader : public ISoundLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    bool Open(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) override;
};

}  // namespace solvane
