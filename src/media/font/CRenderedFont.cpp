/*
 * Draws faces from pre-rendered ".rft" files through CRenderedFontFile windows and the image
 * loaders. Open settles on a file name and reads line metrics from an "rft3" header when one
 * exists. GetGlyph opens a new window per glyph and decodes its record into m_scratch, so no file
 * stays open between calls. A failed Open leaves the previous file and metrics in use.
 */
#include "media/font/CRenderedFont.h"

#include "base/CIni.h"
#include "media/font/CRenderedFontFile.h"
#include "media/render/CSurface.h"

#include <vector>

namespace solvane {

CRenderedFont::CRenderedFont(std::shared_ptr<IImageLoader> imageLoader, std::shared_ptr<CFileFactory> fileFactory)
    : m_imageLoader(std::move(imageLoader)), m_fileFactory(std::move(fileFactory)),
      m_scratch(std::make_shared<CSurface>())
{
}

bool CRenderedFont::Open(const std::string& faceText, std::int32_t, std::int32_t sizeValue, bool, bool, bool)
{
    const auto size = static_cast<std::uint8_t>(sizeValue & 0xFF);
    // Face "Gothic" at size 24 gives "Gothic_24.rft", and a sizeValue of 0x118 also gives 24.
    const std::string name = FaceNameBeforeNul(faceText) + "_" + std::to_string(size) + ".rft";
    if (!m_fileName.empty() && name == m_fileName) {
        return false;
    }
    auto window = std::make_shared<CRenderedFontFile>(m_fileFactory);
    if (!window->OpenGlyph(name, 0)) {
        // Code 0 of an "rft3" file is its header.
        const std::int32_t length = window->GetSize();
        if (length > CRenderedFontFile::kMaxHeaderBytes) {
            return true;
        }
        std::vector<char> text(static_cast<std::size_t>(length));
        if (length > 0 && window->Read(text.data(), length) != length) {
            return true;
        }
        const auto ini = CreateIni();
        ini->Parse(std::string_view(text.data(), text.size()));
        m_strikeoutSize = ini->GetFontInt("STRIKEOUT_SIZE");
        m_strikeoutPosition = ini->GetFontInt("STRIKEOUT_POSITION");
        m_underscoreSize = ini->GetFontInt("UNDERSCORE_SIZE");
        m_underscorePosition = ini->GetFontInt("UNDERSCORE_POSITION");
        m_color = ini->IsFontColor32();
    } else {
        // Files without a header are accepted once the record for 'A' opens; they carry no line
        // metrics, so all four are set to 0.
        if (window->OpenGlyph(name, 'A')) {
            return true;
        }
        m_strikeoutSize = 0;
        m_strikeoutPosition = 0;
        m_underscoreSize = 0;
        m_underscorePosition = 0;
        m_color = window->IsColor32();
    }
    m_fileName = name;
    m_size = size;
    return false;
}

bool CRenderedFont::GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth,
                             std::int32_t& cellHeight, std::int32_t& bitmapLeft, std::int32_t& bitmapTop,
                             std::int32_t& bitmapWidth, std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel,
                             std::int32_t& pitch)
{
    // An empty name means no Open has succeeded yet.
    if (m_fileName.empty()) {
        return true;
    }
    auto window = std::make_shared<CRenderedFontFile>(m_fileFactory);
    if (window->OpenGlyph(m_fileName, code)) {
        // A missing space record gets an empty cell half the size, rounded up, so size 15 gives
        // width 8. A missing full-width space gets a square cell.
        if (code == 0x20) {
            SetEmptyGlyph((m_size + 1) / 2, m_size, pixels, cellWidth, cellHeight, bitmapLeft, bitmapTop, bitmapWidth,
                          bitmapHeight, bytesPerPixel, pitch);
            return false;
        }
        if ((code == 0x8140 && m_encoding == Encoding::ShiftJis) || code == 0x3000) {
            SetEmptyGlyph(m_size, m_size, pixels, cellWidth, cellHeight, bitmapLeft, bitmapTop, bitmapWidth,
                          bitmapHeight, bytesPerPixel, pitch);
            return false;
        }
        return true;
    }
    if (!m_imageLoader || m_imageLoader->Load(m_scratch, window)) {
        return true;
    }
    // A record in another format than the header announces would be read past its rows.
    const std::int32_t expected = m_color ? Argb32 : Alpha8;
    const std::int32_t width = m_scratch->GetWidth();
    const std::int32_t height = m_scratch->GetHeight();
    // The pixels stay in m_scratch, so they are valid only until the next GetGlyph on this object.
    if (m_scratch->GetFormat() != expected || width <= 0 || height <= 0 || m_scratch->GetRow(0) == nullptr) {
        return true;
    }
    m_scratch->Lock();
    pixels = m_scratch->GetRow(0);
    cellWidth = width;
    bitmapWidth = width;
    cellHeight = height;
    bitmapHeight = height;
    bitmapLeft = 0;
    bitmapTop = 0;
    bytesPerPixel = m_color ? 4 : 1;
    pitch = m_scratch->GetPitch();
    return false;
}

}  // namespace solvane
