#pragma once

#include <memory>

#include "display/IDisplayObject.h"

namespace solvane {

class ISurface;

// Everything in the layer tree that can carry an image and react to the pointer.
// Only the members the media loaders use so far; the display subsystem completes it.
class ILayer : public virtual IDisplayObject {
public:
    ~ILayer() override = default;

    virtual std::shared_ptr<ISurface> GetSurface() const = 0;
    virtual void SetSurface(std::shared_ptr<ISurface> surface) = 0;
};

}  // namespace solvane
