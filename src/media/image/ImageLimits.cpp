#include "media/image/ImageLimits.h"

namespace solvane {
namespace {

// Per thread: the surface manager's loader thread and the main thread load at the same time.
thread_local bool t_sizeRefused = false;

}  // namespace

bool ImageSizeRefused(std::uint64_t width, std::uint64_t height)
{
    if (ImageSizeAllowed(width, height)) {
        return false;
    }
    if (width >= 1 && height >= 1) {
        t_sizeRefused = true;
    }
    return true;
}

void ClearImageSizeNote()
{
    t_sizeRefused = false;
}

bool ImageSizeWasRefused()
{
    return t_sizeRefused;
}

}  // namespace solvane
