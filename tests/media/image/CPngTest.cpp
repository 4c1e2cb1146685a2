/*
 * Tests the PNG loader, saver and text-chunk reader. Images are built by a fixture encoder from a
 * PngSpec, written to numbered temporary files and decoded into surfaces whose bytes are compared
 * row by row. Each case therefore checks both the surface format chosen for a colour type and the
 * byte layout within it. Saves go to an in-memory PngWriteBuffer and are read back through the
 * same loader. Load, Save and ReadComments answer false on success.
 */
#include "media/image/CPng.h"

#include <cstring>

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "media/render/CSurface.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::EncodePng;
using test::PngSpec;

PngSpec Spec(int width, int height, int colourType, int depth, std::vector<std::uint8_t> rows,
             std::vector<std::uint8_t> palette = {}, std::vector<std::uint8_t> transparency = {},
             bool interlaced = false)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = colourType;
    spec.depth = depth;
    spec.interlaced = interlaced;
    spec.rows = std::move(rows);
    spec.palette = std::move(palette);
    spec.transparency = std::move(transparency);
    return spec;
}

class CPngTest : public ::testing::Test {
protected:
    std::shared_ptr<CFile> Open(const std::string& bytes)
    {
        auto file = CreateDiskFile();
        EXPECT_FALSE(file->Open(m_folder.Write("image" + std::to_string(m_count++) + ".png", bytes).string()));
        return file;
    }

    // Decodes and answers the surface's bytes, row after row; empty on failure.
    std::vector<int> Decode(const std::string& bytes, std::int32_t expectedFormat)
    {
        auto surface = std::make_shared<CSurface>();
        if (CPng().Load(surface, Open(bytes))) {
            ADD_FAILURE() << "load failed";
            return {};
        }
        EXPECT_EQ(surface->GetFormat(), expectedFormat);
        std::vector<int> out;
        for (int y = 0; y < surface->GetHeight(); ++y) {
            const std::uint8_t* row = surface->GetRow(y);
            // Every byte of the pitch is copied, so the expected lists below spell out whole rows.
            out.insert(out.end(), row, row + surface->GetPitch());
        }
        return out;
    }

    test::TempFolder m_folder;
    int m_count = 0;
};

TEST_F(CPngTest, ColourTypesLandInTheirSurfaceFormats)
{
    struct Case {
        const char* name;
        PngSpec spec;
        std::int32_t format;
        std::vector<int> bytes;
    };
    // Colour surfaces store blue, green, red, then alpha or 255: rgb 10,20,30 becomes
    // 30,20,10,255. In the palette cases the indices 1,0 pick entries (4,5,6) then (1,2,3), and
    // the one-entry transparency chunk gives index 0 an alpha of 9, which lands on the second
    // pixel.
    const std::vector<Case> cases = {
        {"gray 8", Spec(2, 1, 0, 8, {7, 200}), Alpha8, {7, 200}},
        // 1-bit gray scales up: 1 becomes 255.
        {"gray 1", Spec(3, 1, 0, 1, {0xA0}), Alpha8, {255, 0, 255}},
        {"gray 16", Spec(1, 1, 0, 16, {0x34, 0x12}), Alpha8, {0x12}},
        {"rgb", Spec(2, 1, 2, 8, {10, 20, 30, 40, 50, 60}), Xrgb32, {30, 20, 10, 255, 60, 50, 40, 255}},
        {"rgba 16",
         Spec(1, 1, 6, 16, {0x00, 0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44}),
         Argb32,
         {0x33, 0x22, 0x11, 0x44}},
        {"gray alpha", Spec(1, 1, 4, 8, {90, 128}), Argb32, {90, 90, 90, 128}},
        {"palette", Spec(2, 1, 3, 8, {1, 0}, {1, 2, 3, 4, 5, 6}), Xrgb32, {6, 5, 4, 255, 3, 2, 1, 255}},
        // Entries beyond the transparency chunk are opaque.
        {"palette with transparency",
         Spec(2, 1, 3, 8, {1, 0}, {1, 2, 3, 4, 5, 6}, {9}),
         Argb32,
         {6, 5, 4, 255, 3, 2, 1, 9}},
        {"interlaced", Spec(3, 2, 0, 8, {1, 2, 3, 4, 5, 6}, {}, {}, true), Alpha8, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(EncodePng(c.spec), c.format), c.bytes);
    }
}

TEST_F(CPngTest, BadFilesFailAndAHeaderCheckNeedsNoSurface)
{
    const std::string good = EncodePng(Spec(2, 2, 0, 8, {1, 2, 3, 4}));
    // A null surface with a good file answers false, so Load can check a header without decoding
    // into anything.
    EXPECT_FALSE(CPng().Load(nullptr, Open(good)));
    auto surface = std::make_shared<CSurface>();
    // A text chunk claiming 1.7 GB in a file of a hundred bytes is refused before anything is allocated.
    const std::string hugeChunk =
        good.substr(0, 33) + std::string("\x67\x00\x00\x07tEXtTitle\0x", 15) + good.substr(33);
    // The other cases are too short for a signature, a foreign signature, a file cut in half, and
    // a file whose bytes after offset 40 are overwritten.
    for (const std::string& bad :
         {std::string("short"), std::string("GIF89a") + std::string(20, '\0'), good.substr(0, good.size() / 2),
          good.substr(0, 40) + std::string(30, 'x'), hugeChunk}) {
        EXPECT_TRUE(CPng().Load(surface, Open(bad)));
    }
}

TEST_F(CPngTest, SavedOpaqueSurfaceIsAnRgbPngThatLoadsBack)
{
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(surface->Create(2, 2, Xrgb32, 0));
    const std::uint8_t pixels[16] = {1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 0, 10, 11, 12, 77};
    std::memcpy(surface->GetRow(0), pixels, 16);
    PngWriteBuffer buffer;
    buffer.data.resize(16);  // smaller than the file: the buffer has to grow
    ASSERT_FALSE(CPng().Save(surface, buffer, -1));
    // The file is buffer.size bytes long; the size of buffer.data is not used as the length.
    const std::string file(reinterpret_cast<const char*>(buffer.data.data()), static_cast<std::size_t>(buffer.size));
    // Byte 25 is the IHDR colour type: 8 signature bytes, then 4 each of length, type, width and
    // height, then 1 bit depth byte come before it.
    EXPECT_EQ(file[25], 2) << "colour type RGB";
    EXPECT_EQ(file.find("tEXt"), std::string::npos);
    // The fourth byte of each pixel (0, 9, 0, 77) is not saved, so it loads back as 255.
    EXPECT_EQ(Decode(file, Xrgb32), (std::vector<int>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

TEST_F(CPngTest, SaveKeepsAlphaAndGray)
{
    for (const std::int32_t format : {Argb32, Alpha8}) {
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(surface->Create(3, 1, format, 0));
        for (int i = 0; i < surface->GetPitch(); ++i) {
            // Distinct values 1, 21, 41, ... make a lost or moved byte show up; for Argb32 this
            // covers the alpha bytes too.
            surface->GetRow(0)[i] = static_cast<std::uint8_t>(i * 20 + 1);
        }
        PngWriteBuffer buffer;
        ASSERT_FALSE(CPng().Save(surface, buffer, 9));
        std::vector<int> expected(surface->GetRow(0), surface->GetRow(0) + surface->GetPitch());
        EXPECT_EQ(Decode(std::string(reinterpret_cast<const char*>(buffer.data.data()), buffer.size), format),
                  expected);
    }
    PngWriteBuffer buffer;
    // A surface that was never created has nothing to save and fails.
    EXPECT_TRUE(CPng().Save(std::make_shared<CSurface>(), buffer, -1));
}

TEST_F(CPngTest, CommentsRoundTripThroughTextChunks)
{
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(surface->Create(1, 1, Alpha8, 0));
    surface->Fill(5);
    PngWriteBuffer buffer;
    // An empty value is included to show it survives the round trip.
    const std::map<std::string, std::string> comments = {{"Title", "snapshot"}, {"page", "3"}, {"empty", ""}};
    ASSERT_FALSE(CPng().SaveWithComments(surface, buffer, -1, comments));
    std::map<std::string, std::string> read;
    ASSERT_FALSE(
        CPng().ReadComments(Open(std::string(reinterpret_cast<const char*>(buffer.data.data()), buffer.size)), read));
    EXPECT_EQ(read, comments);
}

TEST_F(CPngTest, ReadCommentsRules)
{
    using test::PngChunk;
    const std::string signature = "\x89PNG\r\n\x1a\n";
    const std::string header = PngChunk("IHDR", std::string(13, '\0'));
    struct Case {
        const char* name;
        std::string bytes;
        bool fails;
        std::map<std::string, std::string> comments;
    };
    // In order: a later tEXt with the same key replaces the earlier one, zTXt is not read, and a
    // value ends at its first NUL; text with no NUL becomes a key with an empty value; a missing
    // IEND fails but keeps the comments read so far; an overlong chunk or a wrong signature fails
    // with nothing read.
    const std::vector<Case> cases = {
        {"second text wins",
         signature + header + PngChunk("tEXt", std::string("k\0one", 5)) + PngChunk("zTXt", "zz") +
             PngChunk("tEXt", std::string("k\0two\0tail", 10)) + PngChunk("IEND", ""),
         false,
         {{"k", "two"}}},
        {"text without a separator", signature + PngChunk("tEXt", "key") + PngChunk("IEND", ""), false, {{"key", ""}}},
        {"no end", signature + header + PngChunk("tEXt", std::string("a\0b", 3)), true, {{"a", "b"}}},
        {"chunk longer than the file", signature + header + std::string("\x7f\xff\xff\xfftEXt", 8) + "abc", true, {}},
        {"wrong signature", "\x89PNX\r\n\x1a\n" + PngChunk("IEND", ""), true, {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> read;
        EXPECT_EQ(CPng().ReadComments(Open(c.bytes), read), c.fails) << c.name;
        EXPECT_EQ(read, c.comments) << c.name;
    }
}

}  // namespace
}  // namespace solvane
