/*
 * Each call returns a new CSolvanePackFile as the factory's file object.
 */
#include "app/CSolvanePackFileFactory.h"

#include "app/CSolvanePackFile.h"

namespace solvane {

std::shared_ptr<CFile> CSolvanePackFileFactory::CreateFile()
{
    return std::make_shared<CSolvanePackFile>();
}

}  // namespace solvane
