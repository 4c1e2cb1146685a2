#pragma once

#include "base/CPackFile.h"

#include <map>
#include <memory>
#include <string>

namespace solvane {

// The pack-aware file the engine reads game data through: a name ":alias/rest" is read below the
// path prefix that scripts set for the alias, any other name as CPackFile finds it.
class CSolvanePackFile : public CPackFile {
public:
    CSolvanePackFile();
    ~CSolvanePackFile() override;

    std::shared_ptr<CFile> Clone(bool copyState) const override;
    bool Open(const std::string& name) override;
};

// Alias -> path prefix for names that begin with ':'. Guarded by PackMutex: change it through
// SetMagicPath.
extern std::map<std::string, std::string> MagicPathTable;

// Maps the alias to the prefix, replacing an earlier one; an empty prefix removes the alias.
void SetMagicPath(const std::string& alias, const std::string& prefix);

// The path that a name stands for: a name ":alias/rest" the alias's prefix followed by "/rest",
// any other name itself. True when the name has an empty or unknown alias.
bool ResolveMagicPath(const std::string& name, std::string& path);

}  // namespace solvane
