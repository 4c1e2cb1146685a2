/*
 * Keeps the alias table for names beginning with ':' and opens files through it; SetMagicPath and
 * ResolveMagicPath both take PackMutex, so the table is read and changed under one lock.
 */
#include "base/CSolvanePackFile.h"

namespace solvane {

std::map<std::string, std::string> MagicPathTable;

void SetMagicPath(const std::string& alias, const std::string& prefix)
{
    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    if (prefix.empty()) {
        MagicPathTable.erase(alias);
    } else {
        MagicPathTable[alias] = prefix;
    }
}

CSolvanePackFile::CSolvanePackFile() = default;

CSolvanePackFile::~CSolvanePackFile() = default;

std::shared_ptr<CFile> CSolvanePackFile::Clone(bool copyState) const
{
    auto clone = std::make_shared<CSolvanePackFile>();
    if (copyState) {
        CopyStateTo(*clone);
        CopyPackStateTo(*clone);
    }
    return clone;
}

// An empty or unknown alias fails without falling back to CPackFile, and closes any stream left
// from an earlier Open.
bool CSolvanePackFile::Open(const std::string& name)
{
    std::string path;
    if (ResolveMagicPath(name, path)) {
        if (GetStream() != nullptr) {
            Close();
        }
        return true;
    }
    return CPackFile::Open(path);
}

bool ResolveMagicPath(const std::string& name, std::string& path)
{
    if (name.empty() || name[0] != ':') {
        path = name;
        return false;
    }
    // The alias runs to the first separator (ASCII, so no trail byte can be taken for one).
    const std::size_t end = name.find_first_of("/\\", 1);
    // Example: ":gfx/ui/a.png" has its separator at 4, so the alias is "gfx" (length 3); ":gfx"
    // alone takes the rest of the name.
    const std::string alias = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (alias.empty()) {
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    const auto found = MagicPathTable.find(alias);
    if (found == MagicPathTable.end()) {
        return true;
    }
    // The rest keeps its separator, so with gfx mapped to "data" the result is "data/ui/a.png",
    // and ":gfx" alone gives "data".
    path = found->second + (end == std::string::npos ? std::string() : name.substr(end));
    return false;
}

}  // namespace solvane
