/*
 * Emits the int32 and float TRect instantiations that the header declares extern.
 */
#include "base/TRect.h"

namespace solvane {

template class TRect<std::int32_t>;
template class TRect<float>;

}  // namespace solvane
