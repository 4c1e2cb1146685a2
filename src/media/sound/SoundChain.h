#pragma once

#include <memory>
#include <string>

#include "base/CFile.h"
#include "media/sound/ISound.h"

namespace solvane {

// A sound whose name without extension ends in "_a" continues into the file named with "_b." in
// its place: "bgm01_a.ogg" into "bgm01_b.ogg". Empty for a name that is not a first part.
std::string ChainedPartName(const std::string& path);

// Opens the second part of the sound read from file as a source of kind T; null when the name is
// no first part or the second part is missing or unreadable.
template <typename T>
std::shared_ptr<ISound> OpenChainedPart(CFile& file)
{
    const std::string name = ChainedPartName(file.GetPath());
    if (name.empty()) {
        return nullptr;
    }
    std::shared_ptr<CFile> other = file.Clone(false);
    if (!other || other->Open(name)) {
        return nullptr;
    }
    auto part = std::make_shared<T>();
    if (part->Open(other)) {
        return nullptr;
    }
    return part;
}

}  // namespace solvane
