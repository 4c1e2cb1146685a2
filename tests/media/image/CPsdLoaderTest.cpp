/*
 * Tests the PSD loader on three fronts. Merged 8-bit RGB images, raw or packed (compression 1),
 * decode into Xrgb32 or Argb32 surfaces, with optional matte removal. Unsupported or malformed
 * files are refused, mostly before any surface is created, and the layer reader produces records
 * that display code turns into positioned layers. Files come from a fixture encoder driven by
 * PsdSpec and PsdLayerSpec, written to numbered temporary files, and loading answers false on
 * success.
 */
#include "media/image/CPsdLoader.h"

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "base/CFileFactory.h"
#include "display/ILayer.h"
#include "display/PsdLayers.h"
#include "media/image/CImageLoaders.h"
#include "media/image/StageImageLoaders.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"
#include "support/PsdFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::EncodePsd;
using test::PsdLayerSpec;
using test::PsdSpec;
using Pixels = std::vector<std::uint32_t>;

// Counts Create calls, so a test can see that hostile sizes never reach an allocation.
class CountingSurface : public CSurface {
public:
    bool Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags) override
    {
        // Counts before delegating, so a Create that fails is still counted.
        ++creates;
        return CSurface::Create(width, height, format, flags);
    }
    int creates = 0;
};

Pixels Read(ISurface& surface)
{
    Pixels pixels;
    for (std::int32_t y = 0; y < surface.GetHeight(); ++y) {
        for (std::int32_t x = 0; x < surface.GetWidth(); ++x) {
            // A pixel that cannot be read shows as 0xDEADBEEF rather than being skipped, so a size
            // mismatch stays visible.
            pixels.push_back(surface.GetPixel({x, y}).value_or(0xDEADBEEF));
        }
    }
    return pixels;
}

// Five pixels that show the matte arithmetic: ((C - 255) * 256) / A + 255, clamped.
PsdSpec MattePixels(int compression)
{
    PsdSpec spec;
    spec.width = 5;
    spec.channels = 4;
    spec.compression = compression;
    // Planes are red, green, blue, alpha. Pixel 0 (128, 200, 255, alpha 128): red ((128 - 255) *
    // 256) / 128 + 255 = 1, green 145 = 0x91, blue stays 255, giving 0x800191FF. Pixel 4 with
    // alpha 1 goes below 0 and clamps to 0; alpha 255 keeps the colour; alpha 0 leaves it as
    // stored.
    spec.planes = {{128, 200, 77, 9, 0}, {200, 200, 78, 8, 254}, {255, 200, 79, 7, 255}, {128, 100, 0, 255, 1}};
    return spec;
}

class CPsdLoaderTest : public ::testing::Test {
protected:
    std::shared_ptr<CFile> Open(const std::string& bytes)
    {
        auto file = CreateDiskFile();
        EXPECT_FALSE(file->Open(m_folder.Write("image" + std::to_string(m_count++) + ".psd", bytes).string()));
        return file;
    }
    test::TempFolder m_folder;
    int m_count = 0;
};

TEST_F(CPsdLoaderTest, MergedImagesDecode)
{
    PsdSpec opaque;
    opaque.width = 2;
    opaque.planes = {{10, 20}, {30, 40}, {50, 60}};
    PsdSpec clearAlpha;
    clearAlpha.width = 2;
    clearAlpha.channels = 4;
    clearAlpha.planes = {{1, 2}, {3, 4}, {5, 6}, {0, 0}};
    PsdSpec longRun;  // header 0x80 repeats the next byte 129 times
    longRun.width = 129;
    longRun.compression = 1;
    longRun.packedRows = {"\x80\x11", "\x80\x22", "\x80\x33"};
    // Pixels read as 0xAARRGGBB; asStored is the raw planes with no matte removal.
    const Pixels matted = {0x800191FF, 0x64737373, 0x004D4E4F, 0xFF090807, 0x010000FF};
    const Pixels asStored = {0x8080C8FF, 0x64C8C8C8, 0x004D4E4F, 0xFF090807, 0x0100FEFF};

    // Three-channel files give Xrgb32 with 0xFF in the top byte; a four-channel file whose alpha
    // is 0 everywhere is Argb32 but read back fully opaque.
    struct Case {
        const char* what;
        PsdSpec spec;
        bool unmatte;
        std::int32_t format;
        Pixels pixels;
    } cases[] = {
        {"three channels are opaque", opaque, true, Xrgb32, {0xFF0A1E32, 0xFF14283C}},
        {"three channels packed",
         [&] {
             auto s = opaque;
             s.compression = 1;
             return s;
         }(),
         false,
         Xrgb32,
         {0xFF0A1E32, 0xFF14283C}},
        {"alpha zero everywhere means opaque", clearAlpha, true, Argb32, {0xFF010305, 0xFF020406}},
        {"unmatte raw", MattePixels(0), true, Argb32, matted},
        {"unmatte packed", MattePixels(1), true, Argb32, matted},
        {"no unmatte", MattePixels(1), false, Argb32, asStored},
        {"long run", longRun, false, Xrgb32, Pixels(129, 0xFF112233)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor flag turns matte removal on or off.
        CPsdLoader loader(c.unmatte);
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(loader.Load(surface, Open(EncodePsd(c.spec))));
        EXPECT_EQ(surface->GetFormat(), c.format);
        EXPECT_EQ(Read(*surface), c.pixels);
    }
}

TEST_F(CPsdLoaderTest, UnsupportedAndHostileFilesFailBeforeAllocating)
{
    PsdSpec good;
    good.width = 3;
    good.height = 2;
    good.compression = 1;
    good.planes = {{1, 1, 1, 2, 3, 4}, {5, 5, 5, 6, 7, 8}, {9, 9, 9, 1, 2, 3}};
    auto with = [&](auto change) {
        PsdSpec spec = good;
        change(spec);
        return EncodePsd(spec);
    };
    auto packed = [&](std::vector<std::string> rows) {
        return with([&](PsdSpec& s) {
            s.height = 1;
            s.packedRows = std::move(rows);
        });
    };
    std::string badSignature = EncodePsd(good);
    // Corrupts the fourth signature byte.
    badSignature[3] = 'X';
    // Header 2 is a literal of 2 + 1 = 3 bytes, so abc fills the 3-pixel row.
    const std::string rgb = "\x02"
                            "abc";  // a whole, valid row of three bytes

    // The bad row is the third channel's row after two good ones: header 2 claims 3 bytes with 2
    // present; header 3 gives 4 bytes for 3 pixels; 0xFD repeats its byte 1 + 3 = 4 times; two
    // 1-byte literals leave the row a pixel short.
    struct Case {
        const char* what;
        std::string bytes;
        bool allocates;  // whether the header alone passes the checks made before Create
    } cases[] = {
        {"wrong signature", badSignature, false},
        {"16-bit", with([](PsdSpec& s) { s.depth = 16; }), false},
        {"CMYK", with([](PsdSpec& s) { s.mode = 4; }), false},
        {"five channels", with([](PsdSpec& s) {
             s.channels = 5;
             s.planes.push_back({1, 1, 1, 1, 1, 1});
         }),
         false},
        {"compression 2", with([](PsdSpec& s) { s.compression = 2; }), false},
        {"too large", with([](PsdSpec& s) {
             s.width = 16384;
             s.height = 16384;
             s.planes.clear();
         }),
         false},
        {"large with no data", with([](PsdSpec& s) {
             s.width = 8000;
             s.height = 8000;
             s.planes.clear();
         }),
         false},
        {"large raw with no data", with([](PsdSpec& s) {
             s.width = 8000;
             s.height = 8000;
             s.compression = 0;
             s.planes.clear();
         }),
         false},
        {"row counts past the data", EncodePsd(good).substr(0, EncodePsd(good).size() - 1), false},
        {"literal past the row's bytes",
         packed({rgb, rgb,
                 "\x02"
                 "ab"}),
         true},
        {"literal past the width",
         packed({rgb, rgb,
                 "\x03"
                 "abcd"}),
         true},
        {"run past the width",
         packed({rgb, rgb,
                 "\xFD"
                 "a"}),
         true},
        {"short row",
         packed({rgb, rgb,
                 std::string("\x00"
                             "a"
                             "\x00"
                             "b",
                             4)}),
         true},
        {"row too short for the width",
         packed({rgb, rgb,
                 "\x00"
                 "a"}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto surface = std::make_shared<CountingSurface>();
        // Every case fails; creates shows whether the failure came before or after the surface was
        // allocated.
        EXPECT_TRUE(CPsdLoader(true).Load(surface, Open(c.bytes)));
        EXPECT_EQ(surface->creates, c.allocates ? 1 : 0);
    }

    // Every truncation of a good file fails cleanly; the whole file loads.
    const std::string whole = EncodePsd(good);
    // Each prefix from 0 bytes to one byte short must fail rather than read past the data.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(CPsdLoader(true).Load(std::make_shared<CSurface>(), Open(whole.substr(0, size))));
    }
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(CPsdLoader(true).Load(surface, Open(whole)));
    // Pixel 0 takes 1, 5 and 9 from the three planes: 0xFF010509.
    EXPECT_EQ(Read(*surface), (Pixels{0xFF010509, 0xFF010509, 0xFF010509, 0xFF020601, 0xFF030702, 0xFF040803}));
}

TEST_F(CPsdLoaderTest, LayersKeepPositionOpacityModeAndPixels)
{
    // back spans columns 0 to 2 and rows 0 to 1, so it is 2 pixels wide and 1 tall, with no
    // transparency channel.
    PsdLayerSpec back;
    back.bottom = 1;
    back.right = 2;
    back.channelIds = {0, 1, 2};
    back.planes = {{1, 2}, {3, 4}, {5, 6}};
    back.name = "back";
    PsdLayerSpec glow;  // name of 4 bytes: length byte and name padded from 5 to 8
    glow.top = 1;
    glow.left = 2;
    glow.bottom = 3;
    glow.right = 3;
    // Channel -1 is the layer's transparency, so glow's second pixel gets alpha 64, read back as
    // 0x40.
    glow.channelIds = {-1, 0, 1, 2};
    glow.planes = {{255, 64}, {10, 20}, {30, 40}, {50, 60}};
    glow.compression = 1;
    glow.blendKey = "scrn";
    // 51 of 255 is the 0.2 alpha expected below.
    glow.opacity = 51;
    glow.name = "glow";
    glow.blendingRanges = std::string(8, '\x7F');
    glow.extraBlocks = {"abcd", "xy"};
    PsdLayerSpec empty;
    empty.channelIds = {0, 1, 2};
    // A zero-size layer with empty planes still yields a layer, one with no pixels.
    empty.planes = {{}, {}, {}};
    empty.blendKey = "mul ";
    // The name is cut at its NUL, so the layer is called mult.
    empty.name = std::string("mult\0junk", 9);
    PsdSpec spec;
    spec.width = 4;
    spec.height = 3;
    spec.planes = std::vector<std::vector<std::uint8_t>>(3, std::vector<std::uint8_t>(12, 0));
    spec.layers = {back, glow, empty};

    std::vector<PsdLayer> records;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const auto renderer = std::make_shared<CGdiRenderer>();
    // LoadLayers fills records and the 4 by 3 document size; the same renderer is handed to
    // MakePsdLayers below.
    ASSERT_FALSE(CPsdLoader().LoadLayers(records, width, height, Open(EncodePsd(spec)), renderer));
    // Display makes the layers of the file's records.
    std::vector<std::pair<std::string, std::shared_ptr<ILayer>>> layers;
    ASSERT_FALSE(MakePsdLayers(records, *renderer, layers));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    ASSERT_EQ(layers.size(), 3u);

    // Positions come from each layer's left and top; blend keys scrn and mul map to modes 4 and 2;
    // a layer without a transparency channel is Xrgb32.
    struct Expected {
        const char* name;
        float left, top, alpha;
        std::int32_t mode, format;
        Pixels pixels;
    } expected[] = {
        {"back", 0, 0, 1.0f, 0, Xrgb32, {0xFF010305, 0xFF020406}},
        {"glow", 2, 1, 0.2f, 4, Argb32, {0xFF0A1E32, 0x4014283C}},
        {"mult", 0, 0, 1.0f, 2, Xrgb32, {}},
    };
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ILayer& layer = *layers[i].second;
        EXPECT_EQ(layers[i].first, expected[i].name);
        EXPECT_EQ(layer.GetLeft(), expected[i].left);
        EXPECT_EQ(layer.GetTop(), expected[i].top);
        EXPECT_FLOAT_EQ(layer.GetAlpha(), expected[i].alpha);
        EXPECT_EQ(layer.GetLayerMode(), expected[i].mode);
        EXPECT_EQ(Read(*layer.GetSurface()), expected[i].pixels);
        // The empty layer's format is not checked, since it has no pixels.
        if (!expected[i].pixels.empty()) {
            EXPECT_EQ(layer.GetSurface()->GetFormat(), expected[i].format);
        }
    }

    // A user-supplied mask (channel -2) fails the whole call and leaves no layers.
    spec.layers[1].channelIds[0] = -2;
    EXPECT_TRUE(CPsdLoader().LoadLayers(records, width, height, Open(EncodePsd(spec)), renderer));
    // records held three entries from the first call, so an empty vector here shows the failing
    // call clears them.
    EXPECT_TRUE(records.empty());
}

TEST_F(CPsdLoaderTest, StageLoaderSetFindsPhotoshopFilesAndTakesOutTheMatte)
{
    m_folder.Write("pic.psd", EncodePsd(MattePixels(1)));
    const auto loaders = CreateStageImageLoaders(std::make_shared<CFileFactory>());
    // The stage loader set finds pic.psd from the bare name too, with matte removal on, so the
    // first pixel matches the unmatted 0x800191FF.
    for (const char* name : {"pic", "pic.psd"}) {
        SCOPED_TRACE(name);
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(loaders->LoadFile(surface, (m_folder.Path() / name).string()));
        EXPECT_EQ(Read(*surface)[0], 0x800191FFu);
    }
}

}  // namespace
}  // namespace solvane
