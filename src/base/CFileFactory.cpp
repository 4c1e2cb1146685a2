/*
 * Hands out plain disk files made by CreateDiskFile.
 */
#include "base/CFileFactory.h"

namespace solvane {

std::shared_ptr<CFile> CFileFactory::CreateFile()
{
    return CreateDiskFile();
}

}  // namespace solvane
