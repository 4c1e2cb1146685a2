/*
 * Tests CSolvaneLayer::PixelOperation, which edits a layer's image according to a mode attribute,
 * and how layers give image uses back to a CSurfaceManager. SetUp writes two small PNGs into a
 * temporary folder and builds a manager that loads them through the stage image loaders. Layer
 * wraps a surface in an image layer, tied to a cache when one is given. The tests cover per-pixel
 * colour results, copying before editing an image the cache shares, the kept and loaded caches
 * after layers go, blending a file onto a layer, and edits that walk animation frames.
 * PixelOperation returns an empty string on success and a message on failure.
 */
#include "LayerTestSupport.h"
#include "base/CFileFactory.h"
#include "display/CAnimationLayer.h"
#include "display/CSolvaneLayer.h"
#include "media/image/StageImageLoaders.h"
#include "media/render/CSurfaceManager.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;
using testing::MakeSurface;
using testing::PixelAt;

class CSolvaneLayerEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer = std::make_shared<CGdiRenderer>();
        // 2 x 1 RGBA: opaque red, then clear.
        test::PngSpec dot;
        dot.width = 2;
        // PNG colour type 6 is RGBA at four bytes a pixel, so the eight row bytes hold the two
        // pixels.
        dot.colourType = 6;
        dot.rows = {255, 0, 0, 255, 0, 0, 255, 0};
        folder.Write("dot.png", test::EncodePng(dot));
        // 1 x 1 RGB gray 0x102030.
        test::PngSpec plain;
        // Colour type 2 is RGB, so the three bytes make the single gray pixel.
        plain.colourType = 2;
        plain.rows = {0x10, 0x20, 0x30};
        folder.Write("plain.png", test::EncodePng(plain));
        manager = std::make_shared<CSurfaceManager>(renderer, CreateStageImageLoaders(std::make_shared<CFileFactory>()),
                                                    1 << 20);
    }

    std::string Path(const char* name) const { return (folder.Path() / name).string(); }

    std::shared_ptr<CSolvaneLayer> Layer(std::shared_ptr<ISurface> surface,
                                         std::shared_ptr<CSurfaceManager> cache = nullptr)
    {
        // The renderer-made layer supplies the display object; the cache argument is what the
        // layer gives its image use back to.
        auto layer = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), std::move(cache));
        layer->SetSurface(std::move(surface));
        return layer;
    }

    FakeInput input;
    test::TempFolder folder;
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CSurfaceManager> manager;
};

TEST_F(CSolvaneLayerEditTest, ColourEditsOnEveryPixel)
{
    struct Case {
        AttributeMap attributes;
        std::vector<std::uint32_t> expected;
    };
    // Pixels 0xAARRGGBB: A80 R10 G20 B30; A40 R50 G100 B200; B250 alone; opaque white.
    const std::vector<std::uint32_t> start{0x80102030u, 0x403264C8u, 0x000000FAu, 0xFFFFFFFFu};
    // Negative gives 255 minus each colour byte and keeps alpha, so 0x10 becomes 0xEF. Add
    // saturates each channel at 0xFF, as 0xFA plus 0x10 shows. Multiply by 0x80 turns 0x10 into
    // 0x08. Rotate and an empty map leave every pixel as it was and still report success.
    const Case cases[] = {
        {{{"mode", "negative"}}, {0x80EFDFCFu, 0x40CD9B37u, 0x00FFFF05u, 0xFF000000u}},
        // y = B 0.114478 + G 0.586611 + R 0.298912, truncated: 29.05, 96.50, 28.62, 255.0003.
        {{{"mode", "gray"}}, {0x801D1D1Du, 0x40606060u, 0x001C1C1Cu, 0xFFFFFFFFu}},
        // R = (int)(y 240) >> 8, G = (int)(y 200) >> 8, B = (int)(y 145) >> 8.
        {{{"mode", "sepia"}}, {0x801B1610u, 0x405A4B36u, 0x001A1610u, 0xFFEFC790u}},
        // Six digits are an opaque colour: alpha 0xFF is added too.
        {{{"mode", "add"}, {"color", "101010"}}, {0xFF203040u, 0xFF4274D8u, 0xFF1010FFu, 0xFFFFFFFFu}},
        {{{"mode", "add"}, {"color", "0x101010"}}, {0xFF203040u, 0xFF4274D8u, 0xFF1010FFu, 0xFFFFFFFFu}},
        // Any other length is taken as written, alpha included.
        {{{"mode", "add"}, {"color", "0x20000010"}}, {0xA0102040u, 0x603264D8u, 0x200000FFu, 0xFFFFFFFFu}},
        // B * c >> 8: 255 * 255 >> 8 = 254; alpha stays.
        {{{"mode", "multiply"}, {"color", "FFFFFF"}}, {0x800F1F2Fu, 0x403163C7u, 0x000000F9u, 0xFFFEFEFEu}},
        {{{"mode", "multiply"}, {"color", "808080"}}, {0x80081018u, 0x40193264u, 0x0000007Du, 0xFF7F7F7Fu}},
        {{{"mode", "rotate"}}, start},
        {{}, start},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh surface, so no case sees the pixels of an earlier one.
        auto surface = MakeSurface(4, 1, Argb32, {start[0], start[1], start[2], start[3]});
        auto layer = Layer(surface);
        EXPECT_EQ(layer->PixelOperation(c.attributes), "");
        std::vector<std::uint32_t> pixels;
        for (int x = 0; x < 4; ++x) {
            pixels.push_back(PixelAt(*layer->GetSurface(), x, 0));
        }
        // Mode is read here only to label failures; the attributes pass to PixelOperation
        // unchanged.
        const auto mode = c.attributes.count("mode") ? c.attributes.at("mode") : std::string("none");
        EXPECT_EQ(pixels, c.expected) << mode << " " << (c.attributes.count("color") ? c.attributes.at("color") : "");
    }
}

TEST_F(CSolvaneLayerEditTest, SharedImageIsEditedAsAPrivateCopy)
{
    const std::string name = Path("plain.png");
    // The same path returns the same cached surface object to both layers.
    auto first = Layer(manager->GetSurface(name), manager);
    auto second = Layer(manager->GetSurface(name), manager);
    const auto cached = second->GetSurface();
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(first->GetSurface(), cached);

    EXPECT_EQ(first->PixelOperation({{"mode", "negative"}}), "");
    // With a second user still holding the image, the first layer's edit goes to a new surface and
    // the cached one keeps 0x102030.
    EXPECT_NE(first->GetSurface(), cached);
    EXPECT_EQ(PixelAt(*first->GetSurface(), 0, 0) & 0xFFFFFFu, 0xEFDFCFu);
    EXPECT_EQ(PixelAt(*cached, 0, 0) & 0xFFFFFFu, 0x102030u) << "the other layer's image is untouched";
    ASSERT_NE(manager->GetName(cached.get()), nullptr) << "the other layer still uses it";

    // The last user edits in place, and the image leaves the cache.
    EXPECT_EQ(second->PixelOperation({{"mode", "negative"}}), "");
    // Now the only user, the second layer edits the cached image itself, and the image leaves both
    // cache lists.
    EXPECT_EQ(second->GetSurface(), cached);
    EXPECT_EQ(PixelAt(*cached, 0, 0) & 0xFFFFFFu, 0xEFDFCFu);
    EXPECT_EQ(manager->GetName(cached.get()), nullptr);
    EXPECT_TRUE(manager->GetKeptCache().empty());
    EXPECT_TRUE(manager->GetLoadedCache().empty());
}

TEST_F(CSolvaneLayerEditTest, LayersGiveTheirImageUsesBack)
{
    const std::string dot = Path("dot.png");
    const std::string plain = Path("plain.png");
    auto image = Layer(manager->GetSurface(dot), manager);
    image.reset();
    // Dropping the only layer moves the image's name into the kept cache.
    EXPECT_EQ(manager->GetKeptCache().count(dot), 1u) << "the last use ended: the image is kept";

    auto frame = renderer->CreateLayer();
    frame->SetSurface(manager->GetSurface(plain));
    auto animation = std::make_shared<CAnimationLayer>();
    // The surface sits in a frame of an animation wrapped by the CSolvaneLayer, so giving uses
    // back has to reach into the animation's frames.
    animation->SetSingleFrame(frame);
    auto anime =
        std::make_shared<CSolvaneLayer>(renderer, std::static_pointer_cast<IDisplayObject>(animation), manager);
    anime.reset();
    EXPECT_EQ(manager->GetKeptCache().count(plain), 1u) << "animation frames give their images back";

    // A container's intermediate mask comes from the cache and is given back when replaced.
    auto container = std::make_shared<CSolvaneLayer>(renderer, manager);
    ApplyLayerOnlyProperties(*container, {{"intermediate_render_mask", dot}}, manager);
    ASSERT_NE(container->GetMask(), nullptr);
    EXPECT_EQ(manager->GetLoadedCache().count(dot), 1u);
    // Pointing the mask at a file that does not load clears the mask and gives the dot image back,
    // taking it out of the loaded cache.
    ApplyLayerOnlyProperties(*container, {{"intermediate_render_mask", Path("none.png")}}, manager);
    EXPECT_EQ(container->GetMask(), nullptr) << "an image that does not load clears the mask";
    EXPECT_EQ(manager->GetLoadedCache().count(dot), 0u);
}

TEST_F(CSolvaneLayerEditTest, BlendDrawsAnImageAtAPlace)
{
    struct Case {
        const char* left;
        const char* top;
        std::uint32_t at21, at31, at00;
    };
    // Each case blends dot.png, red then clear, at (left, top) onto a 4 x 2 black image, then
    // samples (2, 1), (3, 1) and (0, 0). At left 3 only the red pixel lands, at (3, 1). At left 2
    // red lands at (2, 1) and the clear pixel at (3, 1). At -1, red falls off the left edge. At 10
    // and at the int extremes nothing lands on the sampled pixels.
    const Case cases[] = {
        // Red with alpha 255 over black: 0 + floor(255 * 255 / 256) = 254; the clear pixel leaves black.
        {"3", "1", 0x000000u, 0xFE0000u, 0x000000u},
        {"2", "1", 0xFE0000u, 0x000000u, 0x000000u},
        {"-1", "0", 0x000000u, 0x000000u, 0x000000u},
        {"10", "0", 0x000000u, 0x000000u, 0x000000u},
        {"2147483647", "-2147483648", 0x000000u, 0x000000u, 0x000000u},
    };
    for (const Case& c : cases) {
        auto layer = Layer(MakeFilled(4, 2, Xrgb32, 0xFF000000u), manager);
        EXPECT_EQ(
            layer->PixelOperation({{"mode", "blend"}, {"file", Path("dot.png")}, {"left", c.left}, {"top", c.top}}),
            "");
        EXPECT_EQ(PixelAt(*layer->GetSurface(), 2, 1) & 0xFFFFFFu, c.at21) << c.left;
        EXPECT_EQ(PixelAt(*layer->GetSurface(), 3, 1) & 0xFFFFFFu, c.at31) << c.left;
        EXPECT_EQ(PixelAt(*layer->GetSurface(), 0, 0) & 0xFFFFFFu, c.at00) << c.left;
    }
    auto layer = Layer(MakeFilled(4, 2, Xrgb32, 0xFF000000u), manager);
    // A file that is missing or cannot be read gives back the matching message instead of an empty
    // string.
    EXPECT_EQ(layer->PixelOperation({{"mode", "blend"}, {"file", Path("none.png")}}),
              "指定されたファイルは見つからないか、非対応形式です。");
}

TEST_F(CSolvaneLayerEditTest, AnimationFramesAreEditedInOrderUntilOneFails)
{
    auto a = renderer->CreateLayer();
    auto b = renderer->CreateLayer();
    a->SetSurface(MakeFilled(1, 1, Xrgb32, 0xFF000000u));
    b->SetSurface(MakeFilled(1, 1, Xrgb32, 0xFF000000u));
    auto animation = std::make_shared<CAnimationLayer>();
    animation->SetSingleFrame(a);
    animation->AddFrame(b, 100);
    auto node = std::make_shared<CSolvaneLayer>(renderer, std::static_pointer_cast<IDisplayObject>(animation), nullptr);
    // Negative on the node reaches each frame's surface, turning both black frames white.
    EXPECT_EQ(node->PixelOperation({{"mode", "negative"}}), "");
    EXPECT_EQ(PixelAt(*a->GetSurface(), 0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(PixelAt(*b->GetSurface(), 0, 0) & 0xFFFFFFu, 0xFFFFFFu);

    // A marker (no layer) ends the walk with success; a frame without an image is an error.
    animation->AddFrame(nullptr, 200);
    animation->AddFrame(renderer->CreateLayer(), 300);
    // The second negative turns a and b black again; the walk stops at the marker before it meets
    // the frame with no image, so it still succeeds.
    EXPECT_EQ(node->PixelOperation({{"mode", "negative"}}), "");
    EXPECT_EQ(PixelAt(*a->GetSurface(), 0, 0) & 0xFFFFFFu, 0u);
    // Although added last, this imageless frame, timed at 150, comes before the marker at 200 in
    // the walk, so the operation fails with the message about a frame that has no surface.
    animation->AddFrame(renderer->CreateLayer(), 150);
    EXPECT_EQ(node->PixelOperation({{"mode", "negative"}}),
              "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。");
    EXPECT_EQ(PixelAt(*a->GetSurface(), 0, 0) & 0xFFFFFFu, 0xFFFFFFu) << "frames before the failure stay edited";

    // A layer with no surface returns the no-surface message.
    EXPECT_EQ(Layer(nullptr)->PixelOperation({{"mode", "gray"}}), "このレイヤーにはサーフェイスがありません。");
}

}  // namespace
}  // namespace solvane
