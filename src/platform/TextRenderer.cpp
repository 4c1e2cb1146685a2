/*
 * Measures and draws UTF-8 lines with FreeType faces found through fontconfig. Create opens the
 * requested family and a Japanese sans-serif face at one cell height and keeps whichever load.
 * Each decoded character goes to the first face whose character map holds it. Draw blends each
 * glyph's 8-bit coverage into the B,G,R,A buffer, with the line's ascent taken from the first
 * face.
 */
#include "platform/TextRenderer.h"

#include "platform/SystemFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

namespace solvane::platform {
namespace {

// Decodes without rejecting anything. A stray continuation byte, a lead of 0xF8 or above, or a
// sequence cut short each give one '?'. The byte that cut a sequence is not consumed and is read
// again as the next lead. Example: C3 A9 starts at 0x03 and ends as (0x03 << 6) | 0x29 = U+00E9.
std::vector<char32_t> DecodeUtf8(const std::string& text)
{
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            code = lead & 0x07u;
        } else if (lead >= 0xE0) {
            extra = lead < 0xF0 ? 2 : 0;
            code = lead < 0xF0 ? (lead & 0x0Fu) : U'?';
        } else if (lead >= 0xC0) {
            extra = 1;
            code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            code = U'?';
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) {
                code = U'?';
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
        out.push_back(code);
    }
    return out;
}

// The family as the process's font configuration resolves it, the alias table the project ships
// included ("Tahoma" is one of its faces); else the nearest installed face.
std::string FindFontFile(const std::string& family)
{
    // A hit from ResolveFontFile is used as it is; when it misses and EnsureFontConfiguration
    // answers true, the empty path goes back and Create skips the face.
    std::string path = ResolveFontFile(family);
    if (!path.empty() || EnsureFontConfiguration()) {
        return path;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (pattern != nullptr) {
        // The configuration above is the current one: null names it.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        if (match != nullptr) {
            FcChar8* file = nullptr;
            // The string belongs to match, so it is copied into path before match is destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
                path = reinterpret_cast<const char*>(file);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return path;
}

// The requested face first; characters it lacks come from the next face that has them.
class FreeTypeTextRenderer final : public TextRenderer {
public:
    // Owns the library and every face; faces must not be empty, since Ascent and FaceFor use the
    // first.
    FreeTypeTextRenderer(FT_Library library, std::vector<FT_Face> faces) : m_library(library), m_faces(std::move(faces))
    {
    }
    ~FreeTypeTextRenderer() override
    {
        for (FT_Face face : m_faces) {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(m_library);
    }

    int MeasureWidth(const std::string& utf8) override
    {
        // Advances are 26.6 fixed point and are rounded up once at the end: three 448-unit glyphs
        // give (1344 + 63) / 64 = 21 pixels. A glyph that fails to load adds nothing.
        long advance = 0;
        for (char32_t code : DecodeUtf8(utf8)) {
            FT_Face face = FaceFor(code);
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0) {
                advance += face->glyph->advance.x;
            }
        }
        return static_cast<int>((advance + 63) / 64);
    }

    int Ascent() const override { return static_cast<int>((m_faces.front()->size->metrics.ascender + 63) / 64); }

    void Draw(const std::string& utf8, std::uint8_t* pixels, int width, int height, int pitch, int x, int y,
              std::uint32_t colour) override
    {
        // The pen stays in 26.6 units so that fractional advances add up; each glyph's left edge
        // truncates it to whole pixels.
        long penX = static_cast<long>(x) * 64;
        const int baseline = y + Ascent();
        const int r = static_cast<int>((colour >> 16) & 0xFF);
        const int g = static_cast<int>((colour >> 8) & 0xFF);
        const int b = static_cast<int>(colour & 0xFF);
        for (char32_t code : DecodeUtf8(utf8)) {
            FT_Face face = FaceFor(code);
            if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
                // A glyph that fails to render is skipped, and the pen does not move.
                continue;
            }
            const FT_GlyphSlot glyph = face->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int left = static_cast<int>(penX / 64) + glyph->bitmap_left;
            const int top = baseline - glyph->bitmap_top;
            for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
                const int py = top + row;
                if (py < 0 || py >= height) {
                    continue;
                }
                for (int column = 0; column < static_cast<int>(bitmap.width); ++column) {
                    const int px = left + column;
                    if (px < 0 || px >= width) {
                        continue;
                    }
                    // Coverage from 0 to 255 blends the colour over the pixel: white at 128 over
                    // black gives 255 * 128 / 255 = 128 per channel, and the pixel ends opaque.
                    const int coverage = bitmap.buffer[row * bitmap.pitch + column];
                    std::uint8_t* p = pixels + py * pitch + px * 4;
                    p[0] = static_cast<std::uint8_t>((b * coverage + p[0] * (255 - coverage)) / 255);
                    p[1] = static_cast<std::uint8_t>((g * coverage + p[1] * (255 - coverage)) / 255);
                    p[2] = static_cast<std::uint8_t>((r * coverage + p[2] * (255 - coverage)) / 255);
                    p[3] = 255;
                }
            }
            penX += glyph->advance.x;
        }
    }

private:
    // Picks the first face, in Create's order, whose map holds the code; when none does, the first
    // face draws its glyph 0.
    FT_Face FaceFor(char32_t code) const
    {
        for (FT_Face face : m_faces) {
            if (FT_Get_Char_Index(face, code) != 0) {
                return face;
            }
        }
        return m_faces.front();
    }

    FT_Library m_library;
    std::vector<FT_Face> m_faces;
};

}  // namespace

std::unique_ptr<TextRenderer> TextRenderer::Create(const std::string& family, int cellHeight)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return nullptr;
    }
    // Japanese text in a face without it falls back to a Japanese face.
    std::vector<FT_Face> faces;
    // The requested family comes first, so it wins every character it has. A face that cannot be
    // found, opened or sized is left out, so the Japanese face may end up first.
    for (const std::string& name : {family, std::string("sans-serif:lang=ja")}) {
        const std::string file = FindFontFile(name);
        FT_Face face = nullptr;
        if (file.empty() || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
            continue;
        }
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        // A cell request sizes ascender plus descender to cellHeight in 26.6 units; values below 1
        // count as 1.
        request.height = static_cast<FT_Long>(std::max(cellHeight, 1)) * 64;
        if (FT_Request_Size(face, &request) != 0) {
            FT_Done_Face(face);
            continue;
        }
        faces.push_back(face);
    }
    // With no face loaded, the library is released here, since no renderer will own it.
    if (faces.empty()) {
        FT_Done_FreeType(library);
        return nullptr;
    }
    return std::make_unique<FreeTypeTextRenderer>(library, std::move(faces));
}

}  // namespace solvane::platform
