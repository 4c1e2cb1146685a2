#pragma once

#include "base/TextConversion.h"
#include "display/CTextLayer.h"
#include "media/font/CFont.h"
#include "media/font/CFontRenderer.h"
#include "media/render/CGdiRenderer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane::testing {

// A font whose every glyph is a solid cell: ASCII half as wide as the pixel size, everything
// else as wide as the size, as tall as the size. Code 0x7F has no glyph.
class FixedFont : public CFont {
public:
    bool Open(const std::string& face, std::int32_t, std::int32_t size, bool, bool, bool) override
    {
        if (face != kFace) {
            return true;
        }
        m_size = static_cast<std::uint8_t>(size);
        m_pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0xFF);
        return false;
    }
    bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& left, std::int32_t& top, std::int32_t& width, std::int32_t& height,
                  std::int32_t& bytesPerPixel, std::int32_t& pitch) override
    {
        if (code == 0x7F) {
            return true;
        }
        const std::int32_t size = m_size;
        cellWidth = code < 0x80 ? size / 2 : size;
        cellHeight = size;
        left = 0;
        top = 0;
        width = cellWidth;
        height = size;
        pixels = m_pixels.data();
        bytesPerPixel = 1;
        pitch = size;
        return false;
    }

    static constexpr const char* kFace = "fixed";

private:
    std::vector<std::uint8_t> m_pixels;
};

// Remembers the text of every block it makes, so tests can read the lines back.
template <typename Base>
class RecordingLayer : public Base {
public:
    using Base::Base;

    std::unique_ptr<CTextLayer::COneBlock> CreateBlock(std::string_view text, std::string_view ruby) override
    {
        auto block = Base::CreateBlock(text, ruby);
        texts[block.get()] = std::string(text);
        return block;
    }

    // Lines joined by '|', blocks by sep; an indent spacer shows as '_'. Text in UTF-8.
    std::string Dump(const char* sep = "") const
    {
        std::string out;
        for (std::size_t i = 0; i < this->GetLines().size(); ++i) {
            if (i > 0) {
                out += '|';
            }
            const auto& blocks = this->GetLines()[i]->blocks;
            for (std::size_t j = 0; j < blocks.size(); ++j) {
                if (j > 0) {
                    out += sep;
                }
                const auto found = texts.find(blocks[j].get());
                const std::string text = found == texts.end() ? "?" : found->second;
                out += text.empty() ? std::string("_") : ToUtf8(text);
            }
        }
        return out;
    }

    std::string ToUtf8(const std::string& text) const
    {
        return this->GetEncoding() == Encoding::ShiftJis ? ShiftJisToUtf8(text) : text;
    }
    // Test text is written in UTF-8.
    std::string FromUtf8(const std::string& text) const
    {
        return this->GetEncoding() == Encoding::ShiftJis ? Utf8ToShiftJis(text) : text;
    }

    std::map<const void*, std::string> texts;
};

inline std::shared_ptr<CFontRenderer> MakeFixedFontRenderer(const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    return std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<FixedFont>()},
                                           renderer);
}

// Size 10 body, size 5 ruby: lines 15 high, full-width characters 10 wide, ASCII 5.
template <typename Layer>
std::shared_ptr<RecordingLayer<Layer>> MakeFixedLayer(Encoding encoding, float width, float height)
{
    auto renderer = std::make_shared<CGdiRenderer>();
    auto layer = std::make_shared<RecordingLayer<Layer>>(MakeFixedFontRenderer(renderer), renderer);
    layer->SetEncoding(encoding);
    auto& v = layer->GetValues();
    v.face = v.rubyface = FixedFont::kFace;
    v.size = 10;
    v.rubysize = 5;
    v.width = width;
    v.height = height;
    return layer;
}

}  // namespace solvane::testing
