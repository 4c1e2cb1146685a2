#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/sound/ISound.h"

namespace solvane {

// Makes a sound source of one kind over an open file.
class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Appends the file extensions of the loader's kind.
    virtual void GetExtensions(std::vector<std::string>& extensions) = 0;
    // A new source over the file in out; true on failure, with out reset.
    virtual bool Open(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) = 0;
};

}  // namespace solvane
