#include "app/MainPack.h"

#include "app/CFile.h"
#include "app/CFileName.h"

namespace solvane {

std::int32_t FindAppendedPackStart(CFile& file)
{
    const std::int32_t size = file.GetSize();
    if (size < 4 + 3 || file.Seek(size - 4, 0) != 0) {
        return -1;
    }
    unsigned char trailer[4] = {};
    if (file.Read(trailer, 4) != 4) {
        return -1;
    }
    const std::int64_t start = static_cast<std::int64_t>(trailer[0]) | (static_cast<std::int64_t>(trailer[1]) << 8) |
                               (static_cast<std::int64_t>(trailer[2]) << 16) |
                               (static_cast<std::int64_t>(trailer[3]) << 24);
    if (start <= 0 || start > size - 4 - 3 || file.Seek(static_cast<std::int32_t>(start), 0) != 0) {
        return -1;
    }
    char head[3] = {};
    if (file.Read(head, 3) != 3 || head[0] != 'p' || head[1] != 'f' || head[2] < '0' || head[2] > '9') {
        return -1;
    }
    return static_cast<std::int32_t>(start);
}

std::string ProbeMainPack(const std::string& executablePath)
{
    const CFileName name(executablePath);
    const std::string folder = name.GetFolderWithSeparator();
    const std::string candidates[] = {name.GetPathWithoutExtension() + ".pfs", folder + "root.pfs"};
    const std::shared_ptr<CFile> file = CreateDiskFile();
    for (const std::string& candidate : candidates) {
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
    return candidates[1];
}

}  // namespace solvane
