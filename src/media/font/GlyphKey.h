#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace solvane {

// What makes a drawn glyph unique: face, size, effects, colours (0xRRGGBB) and style x 65536 +
// character code.
struct GlyphKey {
    std::string faceName;
    std::int32_t size = 0;
    std::int32_t shadow = 0;
    std::int32_t outline = 0;
    std::int32_t textColor = 0;
    std::int32_t shadowColor = 0;
    std::int32_t outlineColor = 0;
    std::int32_t styleAndCode = 0;

    bool operator==(const GlyphKey& other) const = default;
};

// One 32-bit hash_combine step: the mixing step of MurmurHash3, as Boost combines 32-bit hashes.
inline std::uint32_t CombineGlyphHash(std::uint32_t h, std::uint32_t k)
{
    k *= 0xCC9E2D51u;
    k = (k << 15) | (k >> 17);
    k *= 0x1B873593u;
    h ^= k;
    h = (h << 13) | (h >> 19);
    return h * 5u + 0xE6546B64u;
}

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& key) const
    {
        std::uint32_t name = 0;
        for (const char c : key.faceName) {
            name = CombineGlyphHash(name,
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))));
        }
        std::uint32_t h = CombineGlyphHash(0, name);
        for (const std::int32_t v :
             {key.size, key.shadow, key.outline, key.textColor, key.shadowColor, key.outlineColor, key.styleAndCode}) {
            h = CombineGlyphHash(h, static_cast<std::uint32_t>(v));
        }
        return h;
    }
};

}  // namespace solvane
