/*
 * Lists, resolves and renders installed fonts for the engine: fontconfig picks the face file for a
 * family, and FreeType opens it at a cell height and rasterizes glyphs with GDI-like metrics. One
 * process-wide FontConfiguration, guarded by configurationMutex, holds the fontconfig
 * configuration loaded with the shipped alias table and a name map read straight from that table's
 * text. LoadFontAliases may build it first with an explicit path. Otherwise the first call that
 * needs it builds it from DefaultFontAliasPath. Each SystemFontFace owns its own FreeType library
 * and face through Impl, so faces share no FreeType state.
 */
#include "platform/SystemFonts.h"

#include "platform/Process.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace solvane::platform {
namespace {

struct FontConfiguration {
    FcConfig* config = nullptr;
    std::map<std::string, std::string> aliases;  // Windows face name -> installed family
};

std::mutex configurationMutex;
// Allocated by BuildConfiguration and never freed or replaced. Every function that reads or builds
// it holds configurationMutex.
FontConfiguration* configuration = nullptr;  // built once, kept for the whole run

// The alias names and their first preferred family, read from the alias table's text.
std::map<std::string, std::string> ReadAliasNames(const std::string& osPath)
{
    std::map<std::string, std::string> aliases;
    std::ifstream in(osPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    // Finds the text of the first <family> element that opens before limit and closes at or before
    // it, storing the closing tag's position in end. Answers empty, with end unchanged, when none
    // fits.
    auto familyAfter = [&xml](std::size_t from, std::size_t limit, std::size_t& end) -> std::string {
        const std::size_t open = xml.find("<family>", from);
        if (open == std::string::npos || open >= limit) {
            return {};
        }
        const std::size_t start = open + std::strlen("<family>");
        const std::size_t close = xml.find("</family>", start);
        if (close == std::string::npos || close > limit) {
            return {};
        }
        end = close;
        return xml.substr(start, close - start);
    };
    // Plain string searches stand in for an XML parser. For
    // <alias><family>A</family><prefer><family>B</family><family>C</family></prefer></alias> the
    // map gets A -> B. An alias without a closing tag is bounded by the end of the text.
    for (std::size_t at = xml.find("<alias"); at != std::string::npos; at = xml.find("<alias", at + 1)) {
        const std::size_t limit = std::min(xml.find("</alias>", at), xml.size());
        std::size_t end = at;
        const std::string name = familyAfter(at, limit, end);
        const std::size_t prefer = xml.find("<prefer>", end);
        std::size_t ignored = 0;
        const std::string target = prefer < limit ? familyAfter(prefer, limit, ignored) : std::string();
        if (!name.empty() && !target.empty()) {
            // emplace keeps the first target when the same name appears in two aliases.
            aliases.emplace(name, target);
        }
    }
    return aliases;
}

// Builds the configuration once; the caller holds the mutex.
bool BuildConfiguration(const std::string& aliasPath)
{
    // Only meant to run while nothing is built. A repeat call changes nothing and answers false.
    if (configuration != nullptr) {
        return false;
    }
    configuration = new FontConfiguration();
    configuration->config = FcInitLoadConfig();
    bool failed = configuration->config == nullptr;
    // An empty path, or one fontconfig cannot parse, marks failure. The configuration is still
    // kept and lists the installed fonts. The name map is read only when parsing succeeded.
    if (!failed &&
        (aliasPath.empty() ||
         !FcConfigParseAndLoad(configuration->config, reinterpret_cast<const FcChar8*>(aliasPath.c_str()), FcTrue))) {
        failed = true;
    } else if (!failed) {
        configuration->aliases = ReadAliasNames(aliasPath);
    }
    if (configuration->config != nullptr) {
        // Runs even when the alias table failed, so matching still sees the installed fonts.
        FcConfigBuildFonts(configuration->config);
        // Every fontconfig user of the process sees the aliases.
        FcConfigSetCurrent(configuration->config);
    }
    return failed;
}

// The caller must hold configurationMutex. The result of the build is ignored, so callers test
// config for null instead.
FontConfiguration& Configuration()
{
    if (configuration == nullptr) {
        BuildConfiguration(DefaultFontAliasPath());
    }
    return *configuration;
}

std::string PatternString(FcPattern* pattern, const char* object, int index)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(value);
}

bool HasFamily(FcPattern* pattern, const std::string& family)
{
    // Walks the pattern's family values by index until one is missing, so a face with several
    // family names matches on any of them.
    for (int i = 0;; ++i) {
        const std::string name = PatternString(pattern, FC_FAMILY, i);
        if (name.empty()) {
            return false;
        }
        if (name == family) {
            return true;
        }
    }
}

// Besides the face file and index, this holds the weight and slant actually found. Create compares
// them with the request to decide on synthetic bold or italic.
struct Match {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

// The installed face for the family, or an empty file when the family is unknown.
Match MatchFamily(const std::string& family, bool bold, bool italic)
{
    std::lock_guard lock(configurationMutex);
    FontConfiguration& fonts = Configuration();
    Match match;
    if (fonts.config == nullptr || family.empty()) {
        return match;
    }
    const auto alias = fonts.aliases.find(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The configuration's substitutions, which include the loaded alias rules, are applied, then
    // fontconfig's defaults, before matching.
    FcConfigSubstitute(fonts.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(fonts.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) {
        return match;
    }
    // fontconfig always answers with some face; only the family itself or its alias target counts.
    const std::string wanted = alias != fonts.aliases.end() ? alias->second : family;
    if (HasFamily(found, wanted)) {
        match.file = PatternString(found, FC_FILE, 0);
        // A missing integer leaves the default set in Match, so a face without weight data reads
        // as regular.
        FcPatternGetInteger(found, FC_INDEX, 0, &match.index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &match.weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &match.slant);
    }
    FcPatternDestroy(found);
    return match;
}

std::int32_t Scaled(double units, double scale)
{
    // Converts font units to whole pixels; for example, 1800 units at scale 0.01 give 18.
    return static_cast<std::int32_t>(std::lround(units * scale));
}

}  // namespace

std::string DefaultFontAliasPath()
{
    namespace fs = std::filesystem;
    const fs::path relative = fs::path("data") / "fonts" / "solvane-aliases.conf";
    std::error_code error;
    // The copy beside the executable wins over the source tree. The error_code keeps a missing
    // path from throwing. An empty answer makes BuildConfiguration report failure.
    const std::string executable = ExecutablePath();
    if (!executable.empty()) {
        const fs::path beside = fs::path(executable).parent_path() / relative;
        if (fs::is_regular_file(beside, error)) {
            return beside.string();
        }
    }
#ifdef SOLVANE_SOURCE_DIR
    const fs::path source = fs::path(SOLVANE_SOURCE_DIR) / relative;
    if (fs::is_regular_file(source, error)) {
        return source.string();
    }
#endif
    return {};
}

bool LoadFontAliases(const std::string& osPath)
{
    std::lock_guard lock(configurationMutex);
    // Once anything has built the configuration, the table is not reloaded and the answer is true.
    if (configuration != nullptr) {
        return true;
    }
    return BuildConfiguration(osPath);
}

bool EnsureFontConfiguration()
{
    std::lock_guard lock(configurationMutex);
    // Builds on demand. Answers true only when fontconfig gave no configuration at all, whether or
    // not the alias table loaded.
    return Configuration().config == nullptr;
}

std::map<std::string, std::string> FontAliases()
{
    std::lock_guard lock(configurationMutex);
    // Returns a copy, so callers read it without holding the lock.
    return Configuration().aliases;
}

std::string ResolveFontFile(const std::string& family)
{
    // Matches the regular upright face. The answer is empty when the match is neither the family
    // nor its alias target.
    return MatchFamily(family, false, false).file;
}

struct SystemFontFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool emboldened = false;
    bool slanted = false;
    SystemFontMetrics metrics;

    ~Impl()
    {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

SystemFontFace::SystemFontFace(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
}
SystemFontFace::~SystemFontFace() = default;

std::unique_ptr<SystemFontFace> SystemFontFace::Create(const std::string& family, std::int32_t height, bool bold,
                                                       bool italic)
{
    if (height <= 0) {
        return nullptr;
    }
    const Match match = MatchFamily(family, bold, italic);
    if (match.file.empty()) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        // Cleared so that ~Impl releases nothing on this path; the same holds for the face below.
        impl->library = nullptr;
        return nullptr;
    }
    if (FT_New_Face(impl->library, match.file.c_str(), match.index, &impl->face) != 0) {
        impl->face = nullptr;
        return nullptr;
    }
    FT_Face face = impl->face;
    // Bitmap-only faces and faces without an em size cannot be scaled to an arbitrary cell height.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        return nullptr;
    }
    // Synthetic bold is used only when the matched face is lighter than demibold, and synthetic
    // slant only when it is upright. For example, bold asked of a family with only a regular face
    // emboldens each glyph.
    impl->emboldened = bold && match.weight < FC_WEIGHT_DEMIBOLD;
    impl->slanted = italic && match.slant == FC_SLANT_ROMAN;

    // A positive height asks for the cell (the Windows ascent + descent), as GDI reads it.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    double cellUnits = 0;
    double ascentUnits = 0;
    // An OS/2 version of 0xFFFF is treated as no table. Then FreeType's ascender and negative
    // descender give the cell.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        cellUnits = static_cast<double>(os2->usWinAscent) + os2->usWinDescent;
    } else {
        ascentUnits = face->ascender;
        cellUnits = static_cast<double>(face->ascender) - face->descender;
    }
    if (cellUnits <= 0) {
        return nullptr;
    }
    // The cell height is mapped to the em through the 26.6 char size at 72 dpi, where points equal
    // pixels. Height 20 with usWinAscent 1800 and usWinDescent 200 gives scale 0.01. A 2048-unit
    // em then becomes lround(2048 * 0.01 * 64) = 1311, about 20.5 pixels. At least 64, one pixel,
    // is asked.
    const double scale = height / cellUnits;
    const auto em = static_cast<FT_F26Dot6>(std::lround(face->units_per_EM * scale * 64.0));
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(em, 64), 72, 72) != 0) {
        return nullptr;
    }
    SystemFontMetrics& m = impl->metrics;
    m.height = height;
    // Capping at the height keeps descent from going negative; in the example above ascent is 18
    // and descent 2.
    m.ascent = std::min(height, Scaled(ascentUnits, scale));
    m.descent = height - m.ascent;
    // Without OS/2 data, half the widest advance stands in for the average width.
    const double average =
        os2 != nullptr && os2->version != 0xFFFF ? os2->xAvgCharWidth : face->max_advance_width / 2.0;
    m.averageCharWidth = Scaled(average, scale);
    const double strikeSize =
        os2 != nullptr && os2->version != 0xFFFF ? os2->yStrikeoutSize : face->underline_thickness;
    const double strikePosition =
        os2 != nullptr && os2->version != 0xFFFF ? os2->yStrikeoutPosition : face->ascender * 0.3;
    // Thicknesses are kept at one pixel or more.
    m.strikeoutSize = std::max(1, Scaled(strikeSize, scale));
    m.strikeoutPosition = Scaled(strikePosition, scale);
    m.underscoreSize =
        std::max(1, Scaled(post != nullptr ? post->underlineThickness : face->underline_thickness, scale));
    m.underscorePosition = Scaled(post != nullptr ? post->underlinePosition : face->underline_position, scale);
    return std::unique_ptr<SystemFontFace>(new SystemFontFace(std::move(impl)));
}

const SystemFontMetrics& SystemFontFace::GetMetrics() const
{
    return m_impl->metrics;
}

std::int32_t SystemFontFace::GetGlyphOutline(std::uint32_t code, SystemGlyphFormat format, SystemGlyphMetrics& metrics,
                                             std::uint32_t capacity, std::uint8_t* buffer)
{
    FT_Face face = m_impl->face;
    const bool mono = format == SystemGlyphFormat::Bitmap;
    FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // about 11 degrees, as synthetic italics lean
    // Set on every call because a transform stays on the face; a face without synthetic slant gets
    // it cleared.
    FT_Set_Transform(face, m_impl->slanted ? &shear : nullptr, nullptr);
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Embedded bitmaps are skipped, so each glyph comes from its outline and takes the emboldening
    // and shear.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, flags) != 0) {
        return kGlyphError;
    }
    FT_GlyphSlot slot = face->glyph;
    if (m_impl->emboldened) {
        FT_GlyphSlot_Embolden(slot);
    }
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
        return kGlyphError;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    metrics.blackBoxX = bitmap.width;
    metrics.blackBoxY = bitmap.rows;
    metrics.originX = slot->bitmap_left;
    metrics.originY = slot->bitmap_top;
    // Rounds the 26.6 advance to pixels: 672 (10.5 px) gives (672 + 32) >> 6 = 11.
    metrics.cellIncX = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
    // The metrics are already filled in here, so an empty glyph still reports its advance.
    if (bitmap.width == 0 || bitmap.rows == 0) {
        return 0;
    }
    // Rows are padded to 4 bytes. Mono width 10 needs 2 bytes, and (10 + 31) >> 3 = 5 masked gives
    // 4. Mono width 33 gives 8. Gray width 10 gives 12.
    const std::uint32_t pitch = mono ? ((bitmap.width + 31) >> 3) & ~3u : (bitmap.width + 3) & ~3u;
    // Computed in 64 bits so a huge glyph cannot wrap below capacity.
    const std::uint64_t bytes = static_cast<std::uint64_t>(pitch) * bitmap.rows;
    if (buffer == nullptr || bytes > capacity) {
        return kGlyphError;
    }
    // Zeroing first leaves the padding blank, since each row copies only its pixel bytes.
    std::memset(buffer, 0, static_cast<std::size_t>(bytes));
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // FreeType's own pitch can differ from the padded one, so rows are copied one at a time.
        const std::uint8_t* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::uint8_t* target = buffer + static_cast<std::size_t>(row) * pitch;
        if (mono) {
            std::memcpy(target, source, std::min<std::size_t>((bitmap.width + 7) / 8, pitch));
        } else {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // Scales 0..255 coverage to 0..64 with rounding: 255 gives 64, and 128 gives 32.
                target[column] = static_cast<std::uint8_t>((source[column] * 64u + 127u) / 255u);
            }
        }
    }
    return static_cast<std::int32_t>(bytes);
}

}  // namespace solvane::platform
