#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Installed fonts as the engine's system-font kind expects them of Windows: family names listed
// and resolved by fontconfig, glyphs rendered by FreeType with GDI-like metrics. The Windows faces
// that games name resolve through the alias table the project ships (a fontconfig file), and
// their names are listed among the installed families.
namespace solvane::platform {

// Where the alias table lies: beside the executable in data/fonts/, else in the source tree.
std::string DefaultFontAliasPath();

// Builds the font configuration with the alias table at osPath; true when fontconfig could not
// load it (the installed fonts are still listed). Called at start-up; the first use of the
// functions below builds it with the default path when nothing did before.
bool LoadFontAliases(const std::string& osPath);

// Makes the configuration with the alias table the process's fontconfig configuration (built
// with the default path unless LoadFontAliases ran first); true when fontconfig is unusable.
bool EnsureFontConfiguration();

// The alias table: Windows face name -> the installed family it stands for.
std::map<std::string, std::string> FontAliases();

// The path of the font file that a family resolves to; empty when the family is not installed.
std::string ResolveFontFile(const std::string& family);

// Outline text metrics in pixels; the positions are above the baseline (negative below it).
struct SystemFontMetrics {
    std::int32_t height = 0;  // ascent + descent
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t averageCharWidth = 0;
    std::int32_t strikeoutSize = 0;
    std::int32_t strikeoutPosition = 0;
    std::int32_t underscoreSize = 0;
    std::int32_t underscorePosition = 0;
};

struct SystemGlyphMetrics {
    std::uint32_t blackBoxX = 0;
    std::uint32_t blackBoxY = 0;
    std::int32_t originX = 0;  // left of the bitmap from the pen position
    std::int32_t originY = 0;  // top of the bitmap above the baseline
    std::int32_t cellIncX = 0;
};

enum class SystemGlyphFormat {
    Bitmap,  // one bit per pixel, rows padded to 4 bytes
    Gray8,  // one byte per pixel with 65 levels (0 to 64), rows padded to 4 bytes
};

constexpr std::int32_t kGlyphError = -1;

// One installed face at a cell height, weight and slant.
class SystemFontFace {
public:
    // height is the character cell height in pixels (ascent + descent); null when the family
    // is not installed (no other face is substituted) or the file cannot be read.
    static std::unique_ptr<SystemFontFace> Create(const std::string& family, std::int32_t height, bool bold,
                                                  bool italic);
    ~SystemFontFace();
    SystemFontFace(const SystemFontFace&) = delete;
    SystemFontFace& operator=(const SystemFontFace&) = delete;

    const SystemFontMetrics& GetMetrics() const;
    // Renders the UTF-16 unit into buffer. Answers the bytes of the bitmap, 0 for a glyph
    // without outline (a space), or kGlyphError when it fails or does not fit in capacity.
    std::int32_t GetGlyphOutline(std::uint32_t code, SystemGlyphFormat format, SystemGlyphMetrics& metrics,
                                 std::uint32_t capacity, std::uint8_t* buffer);

private:
    struct Impl;
    explicit SystemFontFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace solvane::platform
