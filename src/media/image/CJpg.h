#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/image/IImageLoader.h"

namespace solvane {

// JPEG through libjpeg: colour images to Xrgb32, gray ones to Alpha8, and a colour image with a
// second gray JPEG as its alpha to Argb32. The alpha scratch buffer makes an object unfit for two
// threads at once.
class CJpg : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;

    // The alpha image, when given, must be a gray JPEG of the colour image's size; true on failure.
    virtual bool DecodeWithAlpha(const std::shared_ptr<ISurface>& surface, const std::uint8_t* data, std::int32_t size,
                                 const std::uint8_t* alphaData, std::int32_t alphaSize);

private:
    std::vector<std::uint8_t> m_alpha;  // decoded alpha image; only grows
};

}  // namespace solvane
