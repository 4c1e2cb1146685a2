/*
 * Keeps the extension list as a function-local static, created on first use, and offers each value
 * to it in list order. Null entries are skipped, and the first extension that returns true ends
 * the search.
 */
#include "base/ISerializerExtension.h"

namespace solvane {

std::vector<std::shared_ptr<ISerializerExtension>>& SerializerExtensions()
{
    static std::vector<std::shared_ptr<ISerializerExtension>> extensions;
    return extensions;
}

bool SaveWithExtensions(CSerializer& archive, const std::any& value)
{
    for (const auto& extension : SerializerExtensions()) {
        if (extension && extension->Save(archive, value)) {
            return true;
        }
    }
    return false;
}

bool LoadWithExtensions(CSerializer& archive, std::any& value)
{
    for (const auto& extension : SerializerExtensions()) {
        if (extension && extension->Load(archive, value)) {
            return true;
        }
    }
    return false;
}

}  // namespace solvane
