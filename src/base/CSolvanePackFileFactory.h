#pragma once

#include "base/CFileFactory.h"

namespace solvane {

// Makes pack-aware files, for loaders that read game data.
class CSolvanePackFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> CreateFile() override;
};

}  // namespace solvane
