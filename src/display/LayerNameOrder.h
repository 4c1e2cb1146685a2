#pragma once

#include <string>

namespace solvane {

// The order of child names: names made only of decimal digits (the first may be '-') compare as
// the integers they read as, so '2' comes before '10' and '01' is the same key as '1'; other pairs
// compare bytewise as unsigned bytes.
struct LayerNameOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

}  // namespace solvane
