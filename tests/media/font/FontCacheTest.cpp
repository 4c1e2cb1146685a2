/*
 * Tests SaveFontCache and LoadFontCache, which write the process-wide GlyphTable to a folder as
 * numbered PNG pages with an index.dat archive, and read it back through CPng and a CGdiRenderer.
 * The fixture swaps GlyphTable out for each test and builds ARGB pages with patterned pixels, so
 * loaded cells can be compared pixel for pixel. IndexCount parses index.dat: a count, then for
 * each entry a name, seven 32-bit key fields, a page number and four float edges. NoGlyphFont
 * counts its GetGlyph calls, which shows whether CFontRenderer took a glyph from the cache or drew
 * it again.
 */
#include "media/font/FontCache.h"

#include "display/RectMaking.h"

#include "base/CSerializer.h"
#include "media/font/CFontRenderer.h"
#include "media/image/CPng.h"
#include "media/render/CGdiRenderer.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace solvane {
namespace {

TRect<float> Rect(float left, float top, float width, float height)
{
    return MakeRect<float>(left, top, width, height);
}

// The fields follow the same order as the seven values after the name in each index entry, with
// the code last.
GlyphKey Key(std::int32_t code, std::int32_t color = 0xFFFFFF)
{
    return {"cache face", 24, 0, 1, color, 0, 0x123456, code};
}

// A font that draws nothing: glyphs can only come from the cache.
class NoGlyphFont : public CFont {
public:
    int glyphCalls = 0;
    bool Open(const std::string&, std::int32_t, std::int32_t size, bool, bool, bool) override
    {
        // Like the real fonts, it keeps only the low eight bits of the size.
        m_size = static_cast<std::uint8_t>(size);
        return false;
    }
    bool GetGlyph(std::uint32_t, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& left, std::int32_t& top, std::int32_t& width, std::int32_t& height,
                  std::int32_t& bytesPerPixel, std::int32_t& pitch) override
    {
        // Reports success with a 4 x 4 cell and no pixels, so a redraw is visible only through the
        // call count.
        ++glyphCalls;
        pixels = nullptr;
        cellWidth = cellHeight = 4;
        left = top = width = height = bytesPerPixel = pitch = 0;
        return false;
    }
};

// Each test sees a glyph table of its own; the process's table comes back afterwards.
class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A moved-from map is left in a valid but unspecified state, so it is cleared to give each
        // test an empty table.
        m_saved = std::move(GlyphTable);
        GlyphTable.clear();
    }
    void TearDown() override { GlyphTable = std::move(m_saved); }

    // Each byte is seed + x + 3y, truncated to eight bits, so pages and positions can be told
    // apart by their pixels; an Argb32 row is 4 x size bytes.
    std::shared_ptr<ISurface> Page(std::int32_t size, std::uint8_t seed) const
    {
        auto page = factory->CreateSurface();
        page->Create(size, size, Argb32, 0);
        page->Lock();
        for (std::int32_t y = 0; y < size; ++y) {
            for (std::int32_t x = 0; x < 4 * size; ++x) {
                page->GetRow(y)[x] = static_cast<std::uint8_t>(seed + x + 3 * y);
            }
        }
        return page;
    }
    // The trailing slash lets the page and index names be appended directly.
    std::string Prefix() const { return (folder.Path() / "_font_cache").string() + "/"; }
    void Load() const { LoadFontCache(CreateDiskFile(), factory, std::make_shared<CPng>(), Prefix()); }

    test::TempFolder folder;
    std::shared_ptr<CGdiRenderer> factory = std::make_shared<CGdiRenderer>();

private:
    GlyphTableMap m_saved;
};

// The index is read through CSerializer with its IndexAtEnd layout; the count starts at 99 so that
// a failed read shows up in the result. With pages null, only the count is read.
std::uint32_t IndexCount(const std::filesystem::path& file, std::vector<std::int32_t>* pages)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto memory = std::make_shared<CMemory>(static_cast<std::int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), memory->GetData());
    CSerializer archive;
    EXPECT_FALSE(archive.Open(ArchiveLayout::IndexAtEnd, memory));
    std::uint32_t count = 99;
    archive.Read32(count);
    for (std::uint32_t i = 0; pages != nullptr && i < count; ++i) {
        std::string name;
        std::int32_t value = 0;
        float corner = 0;
        archive.ReadString(name);
        for (int field = 0; field < 7; ++field) {
            archive.Read32(value);
        }
        archive.Read32(value);
        pages->push_back(value);
        for (int edge = 0; edge < 4; ++edge) {
            archive.Read32(corner);
        }
    }
    return count;
}

TEST_F(FontCacheTest, SavesOnePageAndAnIndexEntryPerGlyph)
{
    const auto page = Page(32, 1);
    for (int code = 0; code < 3; ++code) {
        // Three cells lie side by side on one page, 5 pixels apart.
        GlyphTable[Key('a' + code)] = CFontRenderer::CClippedSurface(page, Rect(5.0f * code, 0, 4, 6));
    }
    SaveFontCache(Prefix(), Encoding::Utf8);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "_font_cache" / "0.png"));
    // Every glyph shares one source page, so only 0.png is written.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "_font_cache" / "1.png"));
    std::vector<std::int32_t> pages;
    EXPECT_EQ(IndexCount(folder.Path() / "_font_cache" / "index.dat", &pages), 3u);
    EXPECT_EQ(pages, (std::vector<std::int32_t>{0, 0, 0}));
}

TEST_F(FontCacheTest, EmptyTableWritesAnEmptyIndexOnly)
{
    // With nothing cached, no page is written, but an index with a count of 0 still is.
    SaveFontCache(Prefix(), Encoding::Utf8);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "_font_cache" / "0.png"));
    EXPECT_EQ(IndexCount(folder.Path() / "_font_cache" / "index.dat", nullptr), 0u);
}

TEST_F(FontCacheTest, LoadedGlyphsShowWithoutRendering)
{
    const auto page = Page(64, 7);
    GlyphTable[Key('x')] = CFontRenderer::CClippedSurface(page, Rect(10, 20, 20, 30));
    GlyphTable[Key('y')] = CFontRenderer::CClippedSurface(page, Rect(0, 0, 4, 4));
    SaveFontCache(Prefix(), Encoding::Utf8);
    GlyphTable.clear();

    // The atlas byte count is taken before loading, to show that loading adds nothing to it.
    const std::int32_t pageBytes = GlyphPageBytes;
    Load();
    EXPECT_EQ(GlyphPageBytes, pageBytes);  // loaded pages are no atlas pages
    ASSERT_EQ(GlyphTable.size(), 2u);
    const auto cell = GlyphTable.at(Key('x'));
    ASSERT_TRUE(cell.GetSurface());
    // Saved as left 10, top 20, right 29, bottom 49.
    EXPECT_EQ(cell.GetRect().GetLeft(), 10);
    EXPECT_EQ(cell.GetRect().GetTop(), 20);
    EXPECT_EQ(cell.GetRect().GetWidth(), 20);
    EXPECT_EQ(cell.GetRect().GetHeight(), 30);
    EXPECT_EQ(cell.GetRect().GetBottom(), 49);
    // The loaded page has the saved pixels at a point inside the cell.
    EXPECT_EQ(cell.GetSurface()->GetPixel({12, 34}), page->GetPixel({12, 34}));

    auto font = std::make_shared<NoGlyphFont>();
    // The face name, size and outline set here, together with the colours passed to GetGlyph, make
    // the same key as Key('x'), so the lookup hits the loaded entry.
    CFontRenderer renderer({font}, factory);
    ASSERT_FALSE(renderer.SetFont("cache face", 24, false, false));
    renderer.SetOutline(1);
    const auto shown = renderer.GetGlyph('x', 0xFFFFFF, 0, 0x123456);
    EXPECT_EQ(shown.GetSurface(), cell.GetSurface());
    EXPECT_EQ(font->glyphCalls, 0);

    // Loading again replaces the entries of equal keys.
    Load();
    EXPECT_EQ(GlyphTable.size(), 2u);
    // The reload puts a new surface in place of the old one.
    EXPECT_NE(GlyphTable.at(Key('x')).GetSurface(), cell.GetSurface());
}

TEST_F(FontCacheTest, GlyphsOfAMissingPageAreDrawnAgain)
{
    // Two distinct source pages become 0.png and 1.png.
    GlyphTable[Key('p')] = CFontRenderer::CClippedSurface(Page(16, 1), Rect(0, 0, 4, 4));
    GlyphTable[Key('q')] = CFontRenderer::CClippedSurface(Page(16, 2), Rect(0, 0, 4, 4));
    SaveFontCache(Prefix(), Encoding::Utf8);
    ASSERT_TRUE(std::filesystem::exists(folder.Path() / "_font_cache" / "1.png"));
    std::filesystem::remove(folder.Path() / "_font_cache" / "0.png");
    GlyphTable.clear();

    Load();  // the first page is missing, so no page loads
    EXPECT_TRUE(GlyphTable.empty());
    auto font = std::make_shared<NoGlyphFont>();
    CFontRenderer renderer({font}, factory);
    ASSERT_FALSE(renderer.SetFont("cache face", 24, false, false));
    renderer.SetOutline(1);
    EXPECT_TRUE(renderer.GetGlyph('p', 0xFFFFFF, 0, 0x123456).GetSurface());
    // Exactly one call to the font: the missing glyph was drawn again, once.
    EXPECT_EQ(font->glyphCalls, 1);

    // An entry that holds no page, however it got there, is drawn again too.
    GlyphTable[Key('r')] = CFontRenderer::CClippedSurface();
    EXPECT_TRUE(renderer.GetGlyph('r', 0xFFFFFF, 0, 0x123456).GetSurface());
    EXPECT_EQ(font->glyphCalls, 2);
}

TEST_F(FontCacheTest, EntriesOffTheirPageOrCutShortAreLeftOut)
{
    const auto page = Page(16, 3);
    GlyphTable[Key('s')] = CFontRenderer::CClippedSurface(page, Rect(0, 0, 4, 4));
    SaveFontCache(Prefix(), Encoding::Utf8);
    GlyphTable.clear();

    struct Case {
        const char* what;
        std::int32_t page;
        float left, top, right, bottom;
    };
    // The bad first entry has its right edge at 16 on a 16-pixel page, whose edges run 0 to 15
    // inclusive, or a negative left edge, left and top past right and bottom, a page that does not
    // exist, or a fractional edge.
    for (const Case& c :
         {Case{"right edge", 0, 10, 0, 16, 3}, Case{"negative", 0, -1, 0, 3, 3}, Case{"inverted", 0, 5, 5, 4, 4},
          Case{"no such page", 1, 0, 0, 3, 3}, Case{"fraction", 0, 0.5f, 0, 3, 3}}) {
        SCOPED_TRACE(c.what);
        CSerializer index;
        // Two entries: a bad one for 't' and a valid one-pixel cell for 'u', which shows that a
        // bad entry is dropped without losing the others.
        index.Write32(std::uint32_t{2});
        for (int entry = 0; entry < 2; ++entry) {
            index.WriteString("cache face");
            for (const std::int32_t v :
                 {24, 0, 1, 0xFFFFFF, 0, 0x123456, entry == 0 ? std::int32_t{'t'} : std::int32_t{'u'}}) {
                index.Write32(v);
            }
            index.Write32(entry == 0 ? c.page : 0);
            for (const float v : {c.left, c.top, c.right, c.bottom}) {
                index.Write32(entry == 0 ? v : 1.0f);
            }
        }
        // Finalize returns the archive's bytes, which are written to disk as the index file.
        const auto bytes = index.Finalize();
        folder.Write("_font_cache/index.dat", std::string(reinterpret_cast<const char*>(bytes->GetData()),
                                                          static_cast<std::size_t>(bytes->GetSize())));
        GlyphTable.clear();
        Load();
        EXPECT_EQ(GlyphTable.count(Key('t')), 0u);
        EXPECT_EQ(GlyphTable.count(Key('u')), 1u);
    }

    // A count far beyond the bytes, and an index cut inside an entry.
    CSerializer index;
    // The count claims far more entries than follow, and the only entry stops after its name and
    // one field.
    index.Write32(std::uint32_t{0xFFFFFFF0});
    index.WriteString("cache face");
    index.Write32(24);
    const auto bytes = index.Finalize();
    folder.Write("_font_cache/index.dat", std::string(reinterpret_cast<const char*>(bytes->GetData()),
                                                      static_cast<std::size_t>(bytes->GetSize())));
    GlyphTable.clear();
    Load();
    // Nothing is loaded, not even the part of an entry that was present.
    EXPECT_TRUE(GlyphTable.empty());
}

}  // namespace
}  // namespace solvane
