/*
 * Tests CRenderedFont, which reads pre-rendered glyphs from files named face_size.rft and decodes
 * each glyph record through an image loader, here RawLoader and its tiny raw format. RftFile
 * builds such files byte by byte: a four-byte magic, an index of 8-byte (offset, size) entries at
 * 4 + 8 x entry, then the records appended in order. The tests read back each version from "rft0"
 * to "rft3", place entries by code range, try name and size fallbacks, and feed damaged files that
 * must be refused. CRenderedFontFile is also tested directly as a window that keeps seeks and
 * reads inside one record.
 */
#include "media/font/CRenderedFont.h"

#include "support/RenderedGlyph.h"

#include "media/font/CRenderedFontFile.h"
#include "media/render/CSurface.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <map>

namespace solvane {
namespace {

// Writes the low 32 bits little-endian, so a negative value comes out in two's complement: -8
// becomes F8 FF FF FF.
std::string Le32(std::int64_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Records in these files are tiny raw images: "RAWG", width, height, surface format, pixels.
std::string RawImage(std::int32_t width, std::int32_t height, std::int32_t format, std::uint8_t fill)
{
    // Any format other than Alpha8 is counted as four bytes per pixel.
    const std::int32_t bytesPerPixel = format == Alpha8 ? 1 : 4;
    return "RAWG" + Le32(width) + Le32(height) + Le32(format) +
           std::string(static_cast<std::size_t>(width * height * bytesPerPixel), static_cast<char>(fill));
}

// Like the fonts, Load returns true on failure and false on success.
class RawLoader : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override { extensions = {"raw"}; }
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override
    {
        char head[16] = {};
        // Seek(0, 0) goes back to the start of whatever the file object exposes, which for a glyph
        // is its record.
        if (file->Seek(0, 0) != 0 || file->Read(head, 16) != 16 || std::string(head, 4) != "RAWG") {
            return true;
        }
        // Only the low two bytes of each four-byte little-endian field are read, which covers the
        // small sizes used here.
        auto at = [&](int i) {
            return static_cast<std::int32_t>(static_cast<std::uint8_t>(head[i]) | static_cast<std::uint8_t>(head[i + 1])
                                                                                      << 8);
        };
        if (surface->Create(at(4), at(8), at(12), 0)) {
            return true;
        }
        surface->Lock();
        // Rows are read unpadded, width x bytes per pixel each, and a short read fails the load.
        const std::int32_t rowBytes = surface->GetWidth() * surface->GetBytesPerPixel();
        for (std::int32_t y = 0; y < surface->GetHeight(); ++y) {
            if (file->Read(surface->GetRow(y), rowBytes) != rowBytes) {
                return true;
            }
        }
        return false;
    }
};

// An .rft file: the magic, an index of `entries` (offset, size) pairs, zero unless set, then
// the records. Entries are placed by their byte offset in the file, worked out by hand.
class RftFile {
public:
    // The index is zero-filled, so every entry that is never set reads as offset 0 and size 0.
    RftFile(std::string magic, std::size_t entries) : m_bytes(std::move(magic) + std::string(8 * entries, '\0')) {}

    // The entry points at the current end of the bytes, so records must be added in the order they
    // should appear in the file.
    RftFile& Record(std::size_t entryOffset, const std::string& record)
    {
        return Entry(entryOffset, static_cast<std::int64_t>(m_bytes.size()), static_cast<std::int64_t>(record.size()))
            .Append(record);
    }
    // The offset and size are written without any checks, which lets tests forge entries that
    // point outside the file.
    RftFile& Entry(std::size_t entryOffset, std::int64_t offset, std::int64_t size)
    {
        // Overwrites the 8 bytes at entryOffset, which must lie inside the index built by the
        // constructor.
        m_bytes.replace(entryOffset, 8, Le32(offset) + Le32(size));
        return *this;
    }
    RftFile& Append(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// kA3 is kA + 8 because entry 0 of an "rft3" index holds the header, which moves every glyph entry
// one place on.
constexpr std::size_t kA = 260;  // 'A': 4 + 8 x (0x41 - 0x21)
constexpr std::size_t kA3 = 268;  // 'A' behind the header entry of "rft3"
constexpr std::size_t kHeader = 4;  // code 0 of "rft3"

using test::Glyph;
using test::Render;

class CRenderedFontTest : public ::testing::Test {
protected:
    // Fonts open by a bare face name, and the font itself appends "_size.rft".
    std::string Face(const std::string& name) const { return (folder.Path() / name).string(); }
    void Write(const std::string& file, const RftFile& rft) const { folder.Write(file, rft.Bytes()); }
    std::unique_ptr<CRenderedFont> MakeFont() const
    {
        return std::make_unique<CRenderedFont>(std::make_shared<RawLoader>(), std::make_shared<CFileFactory>());
    }

    test::TempFolder folder;
};

TEST_F(CRenderedFontTest, EachVersionIsReadBack)
{
    // The "rft3" header is INI-style text whose keys set the charset, colour and line metrics.
    const std::string sjisHeader = "[FONT]\nCHARSET=SJIS\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=11\n"
                                   "UNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=22\n";
    const std::string utf8Header = "[FONT]\nCHARSET=UTF-8\nCOLOR_32=1\nUNDERSCORE_SIZE=3\n";
    struct Case {
        const char* face;
        RftFile file;
        bool color;
        std::int32_t underscoreSize;
    };
    const Case cases[] = {
        {"v0", RftFile("rft0", 13179).Record(kA, RawImage(3, 5, Alpha8, 7)), false, 0},
        {"v1", RftFile("rft1", 13180).Record(kA, RawImage(3, 5, Alpha8, 7)), false, 0},
        {"v2", RftFile("rft2", 13180).Record(kA, RawImage(3, 5, Argb32, 7)), true, 0},
        {"v3sjis", RftFile("rft3", 13181).Record(kHeader, sjisHeader).Record(kA3, RawImage(3, 5, Alpha8, 7)), false, 1},
        {"v3utf8", RftFile("rft3", 63455).Record(kHeader, utf8Header).Record(kA3, RawImage(3, 5, Argb32, 7)), true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        // The "_24" in the name matches the size 24 passed to Open.
        Write(std::string(c.face) + "_24.rft", c.file);
        auto font = MakeFont();
        ASSERT_FALSE(font->Open(Face(c.face), 128, 24, false, false, false));
        EXPECT_EQ(font->GetSize(), 24);
        // Colour comes from the "rft2" version or from COLOR_32=1 in an "rft3" header.
        EXPECT_EQ(font->IsColor32(), c.color);
        // Only an "rft3" header sets the underscore size, so the older versions report 0.
        EXPECT_EQ(font->GetUnderscoreSize(), c.underscoreSize);
        const Glyph a = Render(*font, 'A');
        ASSERT_FALSE(a.failed);
        // The cell follows the 3 x 5 image, not the 24-pixel size of the font.
        EXPECT_EQ(a.cellWidth, 3);
        EXPECT_EQ(a.cellHeight, 5);
        EXPECT_EQ(a.width, 3);
        EXPECT_EQ(a.height, 5);
        EXPECT_EQ(a.left + a.top, 0);
        EXPECT_EQ(a.bytesPerPixel, c.color ? 4 : 1);
        // The pitch is width times bytes per pixel: 3 x 4 = 12 in colour and 3 x 1 in gray.
        EXPECT_EQ(a.pitch, c.color ? 12 : 3);
        EXPECT_EQ(a.pixels[0], 7);
        EXPECT_TRUE(Render(*font, 'B').failed);  // an empty entry: no image
        // The space gets half the size as its width: 24 / 2 = 12.
        EXPECT_EQ(Render(*font, 0x20).cellWidth, 12);  // nor for the space, which has a width all the same
    }
    // The "rft3" Shift_JIS header's strike-out and underline values are read back unchanged.
    auto font = MakeFont();
    ASSERT_FALSE(font->Open(Face("v3sjis"), 128, 24, false, false, false));
    EXPECT_EQ(font->GetStrikeoutSize(), 2);
    EXPECT_EQ(font->GetStrikeoutPosition(), 11);
    EXPECT_EQ(font->GetUnderscorePosition(), 22);
}

TEST_F(CRenderedFontTest, IndexEntriesLieWhereTheRangesPutThem)
{
    // "rft1": 0x8140 is entry 94 + 63 = 157, 0x8141 at 4 + 8 x 158 = 1268.
    Write("one_20.rft", RftFile("rft1", 13180)
                            .Record(kA, RawImage(1, 1, Alpha8, 1))
                            .Record(1260, RawImage(2, 1, Alpha8, 2))
                            .Record(1268, RawImage(3, 1, Alpha8, 3)));
    // "rft0" starts that range one code later: 0x8141 is entry 157 and 0x8140 has none.
    Write("zero_20.rft",
          RftFile("rft0", 13179).Record(kA, RawImage(1, 1, Alpha8, 1)).Record(1260, RawImage(3, 1, Alpha8, 3)));
    // UTF-8 "rft3": U+3042 at 4 + 8 x (1 + 94 + 0x3042 - 0x80) = 98,572.
    Write("uni_20.rft",
          RftFile("rft3", 63455).Record(kHeader, "[FONT]\nCHARSET=UTF-8\n").Record(98572, RawImage(4, 1, Alpha8, 4)));

    auto one = MakeFont();
    ASSERT_FALSE(one->Open(Face("one"), 128, 20, false, false, false));
    // In "rft1", 0x8140 takes the entry at 4 + 8 x 157 = 1260 and 0x8141 the next.
    EXPECT_EQ(Render(*one, 0x8140).width, 2);
    EXPECT_EQ(Render(*one, 0x8141).width, 3);

    auto zero = MakeFont();
    ASSERT_FALSE(zero->Open(Face("zero"), 128, 20, false, false, false));
    EXPECT_EQ(Render(*zero, 0x8141).width, 3);
    const Glyph space = Render(*zero, 0x8140);  // no entry: the full-width space
    ASSERT_FALSE(space.failed);
    EXPECT_EQ(space.cellWidth, 20);
    EXPECT_EQ(space.pixels, nullptr);

    auto uni = MakeFont();
    ASSERT_FALSE(uni->Open(Face("uni"), 128, 20, false, false, false));
    EXPECT_EQ(Render(*uni, 0x3042).width, 4);
    EXPECT_TRUE(Render(*uni, 0xD800).failed);  // between the ranges
}

TEST_F(CRenderedFontTest, NamesAndFallbacks)
{
    // There is no plain title_24.rft, so size 24 opens only with ".rft" appended once more, and
    // GetFileName still reports the name without the extra suffix.
    Write("title_24.rft.rft", RftFile("rft1", 33).Record(kA, RawImage(1, 1, Alpha8, 1)));
    // 33 entries end just after 'A', at entry 32, so any code past 0x41 has no entry.
    Write("title_25.rft", RftFile("rft1", 33).Record(kA, RawImage(1, 1, Alpha8, 1)));
    Write("bare_24.rft", RftFile("rft0", 40));  // no record for 'A'
    Write("odd_24.rft", RftFile("rftX", 40).Record(kA, RawImage(1, 1, Alpha8, 1)));

    auto font = MakeFont();
    ASSERT_FALSE(font->Open(Face("title"), 128, 24, false, false, false));
    EXPECT_EQ(font->GetFileName(), Face("title") + "_24.rft");
    // 25 + 256 keeps its low byte, 25, and so opens title_25.rft.
    ASSERT_FALSE(font->Open(Face("title"), 128, 25 + 256, false, false, false));
    EXPECT_EQ(font->GetSize(), 25);
    // A space without entry is half the size, rounded up.
    const Glyph space = Render(*font, 0x20);
    ASSERT_FALSE(space.failed);
    EXPECT_EQ(space.cellWidth, 13);
    EXPECT_EQ(space.cellHeight, 25);
    // With no image, the space reports zero bytes per pixel.
    EXPECT_EQ(space.bytesPerPixel, 0);
    EXPECT_TRUE(Render(*font, 0x8141).failed);  // past the end of this short index

    // Each failed open leaves the previously opened file in place.
    for (const char* face : {"bare", "odd", "missing"}) {
        EXPECT_TRUE(font->Open(Face(face), 128, 24, false, false, false)) << face;
        EXPECT_EQ(font->GetFileName(), Face("title") + "_25.rft");
    }
    // Without an open file nothing renders, not even a space.
    EXPECT_TRUE(Render(*MakeFont(), 0x20).failed);
}

TEST_F(CRenderedFontTest, DamagedAndHostileFilesAreRefused)
{
    // A valid file, kept so that cut-off copies can be made from it.
    const std::string file = RftFile("rft1", 33).Record(kA, RawImage(2, 2, Alpha8, 9)).Bytes();
    const auto fileSize = static_cast<std::int64_t>(file.size());
    struct Case {
        const char* face;
        std::string bytes;
    };
    // The cases are: an offset at the end of the file, a size far beyond the file, a negative
    // size, an offset plus size past the 32-bit range, an index cut inside the 'A' entry, a
    // partial magic, an empty file, and an image whose format contradicts the version.
    const Case broken[] = {
        {"outside", RftFile("rft1", 33).Entry(kA, fileSize, 16).Bytes()},
        {"huge", RftFile("rft1", 33).Entry(kA, 300, 0x7FFFFFF0).Append(std::string(64, 'x')).Bytes()},
        {"negative", RftFile("rft1", 33).Entry(kA, 300, -8).Append(std::string(64, 'x')).Bytes()},
        {"wrapped", RftFile("rft1", 33).Entry(kA, 0x7FFFFFF0, 0x7FFFFFF0).Bytes()},
        {"truncated", file.substr(0, kA + 4)},
        {"magic", file.substr(0, 3)},
        {"empty", ""},
        {"wrongformat", RftFile("rft1", 33).Record(kA, RawImage(2, 2, Argb32, 9)).Bytes()},
        {"colourgray", RftFile("rft2", 33).Record(kA, RawImage(2, 2, Alpha8, 9)).Bytes()},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.face);
        folder.Write(std::string(c.face) + "_24.rft", c.bytes);
        auto font = MakeFont();
        // Open may refuse the file outright, but if it accepts it, 'A' must not render.
        if (!font->Open(Face(c.face), 128, 24, false, false, false)) {
            EXPECT_TRUE(Render(*font, 'A').failed);
        }
    }
    // Headers that claim more than the file holds, or more than any header needs.
    const Case headers[] = {
        {"h_long", RftFile("rft3", 40).Entry(kHeader, 400, 0x7FFFFF00).Bytes()},
        {"h_past", RftFile("rft3", 40).Entry(kHeader, 0x7FFFFF00, 8).Bytes()},
        {"h_negative", RftFile("rft3", 40).Entry(kHeader, 300, -1).Bytes()},
        {"h_short", std::string("rft3") + Le32(12)},
    };
    for (const Case& c : headers) {
        SCOPED_TRACE(c.face);
        folder.Write(std::string(c.face) + "_24.rft", c.bytes);
        // Every bad header makes Open fail.
        EXPECT_TRUE(MakeFont()->Open(Face(c.face), 128, 24, false, false, false));
    }
}

TEST_F(CRenderedFontTest, RecordWindowStaysInsideItsRecord)
{
    // The ten record bytes are followed by "tail", which lies outside the record.
    Write("win_24.rft", RftFile("rft1", 33).Record(kA, "0123456789").Append("tail"));
    CRenderedFontFile window(std::make_shared<CFileFactory>());
    // Open of the whole file fails with true; the window comes from OpenGlyph instead.
    EXPECT_TRUE(window.Open(Face("win_24.rft")));
    ASSERT_FALSE(window.OpenGlyph(Face("win_24"), 'A'));  // found with ".rft" appended
    EXPECT_EQ(window.GetVersion(), 1);
    EXPECT_FALSE(window.IsColor32());
    // The size and position are those of the record, not of the file.
    EXPECT_EQ(window.GetSize(), 10);
    EXPECT_EQ(window.Tell(), 0);

    char buffer[32] = {};
    EXPECT_EQ(window.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The origins follow the fseek convention: 0 from the start, 1 from the current position, 2
    // from the end.
    EXPECT_EQ(window.Seek(-2, 1), 0);
    EXPECT_EQ(window.Tell(), 2);
    // Seek returns 0 even when it refuses, so only Tell shows whether anything moved.
    EXPECT_EQ(window.Seek(100, 1), 0);  // refused: nothing moves
    EXPECT_EQ(window.Tell(), 2);
    // From position 2, the read stops at the record's end: 10 - 2 = 8 bytes.
    EXPECT_EQ(window.Read(buffer, 32), 8);  // never into the bytes after the record
    EXPECT_EQ(std::string(buffer, 8), "23456789");
    // Three back from the end: 10 - 3 = 7.
    EXPECT_EQ(window.Seek(-3, 2), 0);
    EXPECT_EQ(window.Tell(), 7);
    // A seek outside the record still returns 0, but leaves Tell at -1 and makes reads return
    // nothing.
    EXPECT_EQ(window.Seek(20, 0), 0);  // outside the record: nothing can be read there
    EXPECT_EQ(window.Tell(), -1);
    EXPECT_EQ(window.Read(buffer, 4), 0);
    EXPECT_EQ(window.Close(), -1);

    // Seeking to 1 brings the window back inside the record before cloning.
    EXPECT_EQ(window.Seek(1, 0), 0);
    // Clone(true) carries over the record bounds and the position, while Clone(false) yields a
    // window of size 0.
    const auto copy = std::dynamic_pointer_cast<CRenderedFontFile>(window.Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetSize(), 10);
    EXPECT_EQ(copy->Tell(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<CRenderedFontFile>(window.Clone(false))->GetSize(), 0);
}

}  // namespace
}  // namespace solvane
