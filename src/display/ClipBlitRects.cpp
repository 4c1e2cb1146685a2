/*
 * Works out the overlap of a source rectangle and a destination rectangle for a blit. Either one
 * may first be narrowed by a clip given relative to its own origin. The overlap comes back as
 * offsets into the unclipped source and destination, plus a size. Any empty or out-of-range result
 * gives the zero-initialised area with nonEmpty false.
 */
#include "display/ClipBlitRects.h"

#include <algorithm>

namespace solvane {
namespace {

// Shrinks r by clip; false when the clip lies wholly outside r's size.
bool ApplyClip(TRect<std::int32_t>& r, const TRect<std::int32_t>& clip)
{
    // The clip is tested against r's size, not its position; one lying wholly beyond it leaves
    // nothing.
    if (clip.GetLeft() >= r.GetWidth() || clip.GetTop() >= r.GetHeight() || clip.GetRight() < 0 ||
        clip.GetBottom() < 0) {
        return false;
    }
    // Only a positive clip origin moves the edge; zero or negative origins leave it in place.
    if (clip.GetLeft() >= 1) {
        r.SetLeft(r.GetLeft() + clip.GetLeft());
    }
    if (clip.GetTop() >= 1) {
        r.SetTop(r.GetTop() + clip.GetTop());
    }
    if (clip.GetWidth() < r.GetWidth()) {
        r.SetWidth(clip.GetWidth());
    }
    if (clip.GetHeight() < r.GetHeight()) {
        r.SetHeight(clip.GetHeight());
    }
    return true;
}

}  // namespace

CBlitArea ClipBlitRects(const TRect<std::int32_t>& a, const TRect<std::int32_t>& b, const TRect<std::int32_t>* aClip,
                        const TRect<std::int32_t>* bClip)
{
    CBlitArea area{};
    TRect<std::int32_t> clippedA = a;
    TRect<std::int32_t> clippedB = b;
    // A clip that misses its rectangle ends the whole blit.
    if (bClip && !ApplyClip(clippedB, *bClip)) {
        return area;
    }
    if (aClip && !ApplyClip(clippedA, *aClip)) {
        return area;
    }
    // Edges are widened to 64 bits so the subtraction below cannot overflow; right and bottom are
    // inclusive, so a right of 14 and a left of 10 make a width of 5.
    const std::int64_t left = std::max<std::int64_t>(clippedA.GetLeft(), clippedB.GetLeft());
    const std::int64_t top = std::max<std::int64_t>(clippedA.GetTop(), clippedB.GetTop());
    const std::int64_t right = std::min<std::int64_t>(clippedA.GetRight(), clippedB.GetRight());
    const std::int64_t bottom = std::min<std::int64_t>(clippedA.GetBottom(), clippedB.GetBottom());
    const std::int64_t width = right - left + 1;
    const std::int64_t height = bottom - top + 1;
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
        return area;
    }
    // Offsets are taken from the original a and b: a starting at left 10 and overlapping b
    // starting at left 0 gives sourceX 0 and destinationX 10.
    area.sourceX = static_cast<std::int32_t>(left - a.GetLeft());
    area.sourceY = static_cast<std::int32_t>(top - a.GetTop());
    area.destinationX = static_cast<std::int32_t>(left - b.GetLeft());
    area.destinationY = static_cast<std::int32_t>(top - b.GetTop());
    area.width = static_cast<std::int32_t>(width);
    area.height = static_cast<std::int32_t>(height);
    area.nonEmpty = true;
    return area;
}

}  // namespace solvane
