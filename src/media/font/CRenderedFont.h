#pragma once

#include "base/CFileFactory.h"
#include "media/font/CFont.h"
#include "media/image/IImageLoader.h"
#include "media/render/ISurface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace solvane {

// Faces shipped as pre-rendered glyph images: one ".rft" file per face and pixel size, named
// face + "_" + size + ".rft". Each glyph is decoded from its record by the image loaders.
class CRenderedFont : public CFont {
public:
    CRenderedFont(std::shared_ptr<IImageLoader> imageLoader, std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFont() override = default;

    // charset, bold, italic and mono are ignored: the images are drawn as they are.
    bool Open(const std::string& face, std::int32_t charset, std::int32_t size, bool bold, bool italic,
              bool mono) override;
    bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& bitmapLeft, std::int32_t& bitmapTop, std::int32_t& bitmapWidth,
                  std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel, std::int32_t& pitch) override;

    const std::string& GetFileName() const { return m_fileName; }
    bool IsColor32() const { return m_color; }

private:
    std::shared_ptr<IImageLoader> m_imageLoader;
    std::shared_ptr<CFileFactory> m_fileFactory;
    std::string m_fileName;
    bool m_color = false;
    std::shared_ptr<ISurface> m_scratch;  // receives each decoded glyph image
};

}  // namespace solvane
