/*
 * Derives a second part's name by replacing a trailing "_a" of the extension-less path with "_b".
 * Any other name gives an empty string.
 */
#include "media/sound/SoundChain.h"

#include "base/CFileName.h"

namespace solvane {

std::string ChainedPartName(const std::string& path)
{
    const CFileName name(path);
    const std::string stem = name.GetPathWithoutExtension();
    if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0) {
        return {};
    }
    return stem.substr(0, stem.size() - 2) + "_b." + name.GetExtension();
}

}  // namespace solvane
