#pragma once

#include "base/CFile.h"

#include <memory>

namespace solvane {

// Makes the file objects through which loaders open their files; this one makes plain disk
// files, the pack-aware factory makes files that also look inside pack archives.
class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    // A new, unopened file object of the factory's kind.
    virtual std::shared_ptr<CFile> CreateFile();
};

}  // namespace solvane
