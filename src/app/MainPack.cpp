/*
 * Finds the main pack archive for an executable: a sibling .pfs file, root.pfs in the same folder,
 * or an archive appended to the executable itself.
 */
#include "app/MainPack.h"

#include "base/CFile.h"
#include "base/CFileName.h"
#include "base/CPackFile.h"

namespace solvane {

std::int32_t FindAppendedPackStart(CFile& file)
{
    const std::int64_t start = FindPackArchiveStart(file);
    // A start of 0 means the archive begins the file, which does not count as appended; only
    // positive offsets are returned.
    return start > 0 ? static_cast<std::int32_t>(start) : -1;
}

std::string ProbeMainPack(const std::string& executablePath)
{
    const CFileName name(executablePath);
    const std::string folder = name.GetFolderWithSeparator();
    const std::string candidates[] = {name.GetPathWithoutExtension() + ".pfs", folder + "root.pfs"};
    const std::shared_ptr<CFile> file = CreateDiskFile();
    for (const std::string& candidate : candidates) {
        // CFile::Open answers false on success. The first candidate that opens is the one
        // returned, after being closed again.
        if (!file->Open(candidate)) {
            file->Close();
            return candidate;
        }
    }
    if (!file->Open(executablePath)) {
        const bool appended = FindAppendedPackStart(*file) >= 0;
        file->Close();
        if (appended) {
            return executablePath;
        }
    }
    // When nothing is found, the root.pfs path is returned anyway.
    return candidates[1];
}

}  // namespace solvane
