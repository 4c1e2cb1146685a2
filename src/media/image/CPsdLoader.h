#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/image/IImageLoader.h"

namespace solvane {

class IGraphicsRenderer;

// One layer of a Photoshop file as the file gives it: display makes a layer of it.
struct PsdLayer {
    std::string name;
    std::int32_t left = 0;
    std::int32_t top = 0;
    // A LayerMode: normal, screen or multiply.
    std::int32_t mode = 0;
    float alpha = 1.0f;
    // The layer's pixels; not created for a layer without any.
    std::shared_ptr<ISurface> surface;
};

// Photoshop files: 8-bit RGB with three or four channels, raw or PackBits. Load decodes the
// merged image; LoadLayers decodes every layer into a surface of the renderer. Keeps no state
// between calls, so one object may serve several threads.
class CPsdLoader : public IImageLoader {
public:
    // Photoshop stores the merged image of a transparent document over white; with unmatte the
    // white is taken out of partly transparent pixels again.
    explicit CPsdLoader(bool unmatte = false) : m_unmatte(unmatte) {}

    void GetExtensions(std::vector<std::string>& extensions) override;
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;

    // The layers in file order with their names; width and height receive the document's size.
    // On failure the vector is left empty.
    virtual bool LoadLayers(std::vector<PsdLayer>& layers, std::int32_t& width, std::int32_t& height,
                            const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer);

private:
    bool m_unmatte;
};

}  // namespace solvane
