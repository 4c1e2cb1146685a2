#pragma once

#include "display/CLayer.h"

#include <memory>

namespace solvane {

class CGpuRenderer;

// The image layer of the GPU renderer: its draw sends one textured quad through the renderer's
// built-in effect (the pass chosen by blend mode, mask, negative, gray and colour multiply) or
// through the custom effect the layer names.
class CGpuLayer : public CLayer {
public:
    explicit CGpuLayer(std::shared_ptr<CGpuRenderer> renderer);
    CGpuLayer(const CGpuLayer&) = default;
    CGpuLayer& operator=(const CGpuLayer&) = delete;
    ~CGpuLayer() override = default;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // Takes an Alpha8 or Argb32 mask of the image's size; the image must have colour.
    void SetMask(std::shared_ptr<ISurface> mask) override;
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

    // The built-in effect's pass for this layer's settings; backTexture when it composes with a
    // copy of a target that has alpha.
    std::int32_t ChoosePass(bool backTexture) const;

private:
    std::shared_ptr<CGpuRenderer> m_gpu;
};

}  // namespace solvane
