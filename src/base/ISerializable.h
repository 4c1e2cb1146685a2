#pragma once

namespace solvane {

class CSerializer;

// Every persistent object: Save writes its members under the class's tags; Load reads them
// back and leaves a member whose tag is missing unchanged.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void Save(CSerializer& archive) const = 0;
    virtual void Load(CSerializer& archive) = 0;
};

}  // namespace solvane
