#pragma once

#include <any>
#include <memory>
#include <vector>

namespace solvane {

class CSerializer;

// Writer and reader of type-erased values in the tagged archive.
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    // True when the extension recognised the value's type and wrote it.
    virtual bool Save(CSerializer& archive, const std::any& value) = 0;
    // True when the extension recognised the value's type and read into it.
    virtual bool Load(CSerializer& archive, std::any& value) = 0;
};

// The process-wide ordered list of extensions (empty until the save data adds to it).
std::vector<std::shared_ptr<ISerializerExtension>>& SerializerExtensions();

// Offer a value to the extensions in list order, stopping at the first that takes it.
// True when one of them took it.
bool SaveWithExtensions(CSerializer& archive, const std::any& value);
bool LoadWithExtensions(CSerializer& archive, std::any& value);

}  // namespace solvane
