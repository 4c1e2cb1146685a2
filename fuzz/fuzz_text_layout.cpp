// Lays out arbitrary bytes as message text in each encoding, with word parts, indents and ruby,
// in a small text area, then draws it and clears it.
#include "display/CLinkableTextLayer.h"
#include "media/font/CFont.h"
#include "media/font/CFontRenderer.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace solvane;

// Every glyph a solid cell, its width taken from the code.
class BoxFont : public CFont {
public:
    bool Open(const std::string&, std::int32_t, std::int32_t size, bool, bool, bool) override
    {
        // Keeps only the low byte of the size, and fills one 64 by 64 cell of 0xFF that every
        // glyph points at; false is what callers here treat as success.
        m_size = static_cast<std::uint8_t>(size);
        m_pixels.assign(64 * 64, 0xFF);
        return false;
    }
    bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& left, std::int32_t& top, std::int32_t& width, std::int32_t& height,
                  std::int32_t& bytesPerPixel, std::int32_t& pitch) override
    {
        // Codes that are multiples of 17, such as 0x22, fail, so the layout also meets glyphs it
        // cannot get.
        if (code % 17 == 0) {
            return true;
        }
        // Widths run from 0 to 12, so 'A' (65) gets a zero-width glyph and 'B' (66) a width of 1.
        cellWidth = width = static_cast<std::int32_t>(code % 13);
        cellHeight = height = 8;
        left = top = 0;
        pixels = m_pixels.data();
        bytesPerPixel = 1;
        // With widths at most 12 and height 8, a pitch of 64 keeps every read inside the 64 by 64
        // buffer.
        pitch = 64;
        return false;
    }

private:
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    // The renderer and its 64 by 64 target live across inputs; the target is set again for each
    // one.
    static auto renderer = std::make_shared<CGdiRenderer>();
    static auto target = [] {
        auto surface = std::make_shared<CSurface>();
        surface->Create(64, 64, 1, 0);
        return surface;
    }();
    renderer->SetRenderTarget(target);
    auto fonts =
        std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<BoxFont>()}, renderer);
    CLinkableTextLayer layer(fonts, renderer);
    layer.SetEncoding(static_cast<Encoding>(data[0] % 3));
    auto& v = layer.GetValues();
    // The area can be as small as zero by zero.
    v.width = static_cast<float>(data[1] % 64);
    v.height = static_cast<float>(data[2] % 64);
    v.size = 8;
    // data[3] holds the options: bit 0 ruby, bit 1 hanging, bits 2–4 alignment 0–4, bit 5 word
    // parts, bits 6–7 the indent rule.
    v.rubysize = data[3] % 2 ? 4 : 0;
    v.hung = data[3] & 2;
    v.align = (data[3] >> 2) % 5;
    if (data[3] & 0x20) {
        layer.SetWordParts({"a", "b", "\x82\xa0"});
    }
    layer.SetIndentRule({{"(", ")"}, {"[", "]"}}, (data[3] & 0x40) ? 2 : 0, data[3] & 0x80);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    // Pieces split at NUL: odd pieces are ruby words over the previous piece.
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == '\0') {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i % 3 == 1) {
            layer.BeginLink([] {});
        }
        if (i % 2 == 1) {
            // i is at least 1 here, so the previous piece exists; both parts are cut to eight
            // bytes.
            layer.AddWord(pieces[i - 1].substr(0, 8), pieces[i].substr(0, 8));
            continue;
        }
        const char* rest = pieces[i].c_str();
        for (int pages = 0; pages < 4 && *rest; ++pages) {
            const char* next = nullptr;
            // On -2 the layer is cleared and layout resumes at next, for at most four pages.
            if (layer.AddText(rest, &next) != -2) {
                break;
            }
            layer.Clear();
            rest = next;
        }
    }
    layer.EnableLinks();
    // The clone is taken before any update and updated separately from the layer.
    auto clone = layer.Clone(true);
    layer.Update(CMatrix2D(), 1.0f);
    layer.Draw(CMatrix2D(), 1.0f);
    clone->Update(CMatrix2D(), 1.0f);
    layer.Clear();
    return 0;
}
