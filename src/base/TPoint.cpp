/*
 * Emits the int32 and float TPoint instantiations that the header declares extern.
 */
#include "base/TPoint.h"

namespace solvane {

template class TPoint<std::int32_t>;
template class TPoint<float>;

}  // namespace solvane
