#pragma once

#include "display/CTextLayer.h"

#include <cstdint>
#include <map>
#include <string>

namespace solvane {

class CSerializer;

// A persistent set of font and text-area values: the default font of the engine, the font
// stacks of message layers and of backlog pages.
class CFontProperty : public CTextLayer::CProperty {
public:
    using ParameterMap = std::map<std::string, std::string>;

    CFontProperty() = default;
    CFontProperty(const CFontProperty&) = default;
    CFontProperty& operator=(const CFontProperty&) = default;
    ~CFontProperty() override = default;

    void Save(CSerializer& archive) const override;
    void Load(CSerializer& archive) override;

    // Sets each field whose key is present; the others stay.
    void SetFromParameters(const ParameterMap& parameters);
    // The whole set as "font,key,value,..." text that reads back through SetFromParameters.
    std::string ToString() const;

    CTextLayer::CFontValues values;
    // What the text tag does on overflow while this set is on top: 0 waits and pages, else drops.
    std::int32_t overflow = 0;
};

}  // namespace solvane
