#include "display/LayerNameOrder.h"

#include <cstdint>
#include <limits>

namespace solvane {
namespace {

bool IsNumericName(const std::string& name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-')) {
            return false;
        }
    }
    return true;
}

// The value the C library's atoi gives such a name, without its overflow: long runs of digits
// saturate instead.
std::int64_t NumericValue(const std::string& name)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < name.size() && name[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t value = 0;
    for (; i < name.size(); ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            value = std::numeric_limits<std::int32_t>::max() + std::int64_t{1};
            break;
        }
    }
    return negative ? -value : value;
}

}  // namespace

bool LayerNameOrder::operator()(const std::string& a, const std::string& b) const
{
    if (IsNumericName(a) && IsNumericName(b)) {
        return NumericValue(a) < NumericValue(b);
    }
    // std::string compares its chars as unsigned bytes, a proper prefix first.
    return a.compare(b) < 0;
}

}  // namespace solvane
