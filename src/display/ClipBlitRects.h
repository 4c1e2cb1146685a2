#pragma once

#include "base/TRect.h"
#include "media/render/CBlitArea.h"

#include <cstdint>

namespace solvane {

// The part of a (a source's place in destination coordinates) that lies in b (the destination's
// bounds), as offsets into both. The optional clips shrink a copy of a or b first.
CBlitArea ClipBlitRects(const TRect<std::int32_t>& a, const TRect<std::int32_t>& b, const TRect<std::int32_t>* aClip,
                        const TRect<std::int32_t>* bClip);

}  // namespace solvane
