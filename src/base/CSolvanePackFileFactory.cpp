/*
 * Factory that hands out CSolvanePackFile objects wherever a CFile is requested.
 */
#include "base/CSolvanePackFileFactory.h"

#include "base/CSolvanePackFile.h"

namespace solvane {

std::shared_ptr<CFile> CSolvanePackFileFactory::CreateFile()
{
    return std::make_shared<CSolvanePackFile>();
}

}  // namespace solvane
