/*
 * Drives the layer tags (lyc, lyprop, lydel, animedel, lyrename, lyshader, lysave) through a
 * booted game and checks the resulting layer tree, pixels, logged errors and the per-id records
 * kept in the save data. Each test builds a LayerGame whose script ends in a click wait and runs
 * it. It then inspects layers found by dotted path in the back tree, and some tests go on to
 * dispatch tags directly or flip the stage to watch the front page change. Pictures are built in
 * memory by SolidPng and GrayPng and written beside the script. Describe turns an id's records
 * into tag texts, so whole records compare as strings.
 */
#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/render/ISurface.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;
using Records = std::map<std::string, std::vector<CScriptBlock>>;

// Expected log texts, compared whole against LogMessages; kNotFound is what lyprop, lyrename and
// lysave log in the tests below for an id that names no layer.
constexpr const char kNotFound[] = "指定されたレイヤーが見つかりません。";
constexpr const char kFileNotUsable[] = "指定されたファイルは見つからないか、非対応形式です。";
// Logged for an image file or mask over the limits; a colour layer over them logs its own message,
// which names its size, instead.
constexpr const char kImageTooLarge[] =
    "指定された画像は大きすぎます。幅と高さは16384画素まで、画素数は67108864までです。";

// An RGB PNG of one colour.
std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    test::PngSpec spec;
    spec.width = width;
    spec.height = height;
    // Colour type 2 is PNG truecolour, three samples per pixel, so a 4x2 image fills rows with 24
    // bytes, pixel after pixel in RGB order.
    spec.colourType = 2;
    for (int i = 0; i < width * height; ++i) {
        for (const std::uint8_t value : {r, g, b}) {
            spec.rows.push_back(value);
        }
    }
    return test::EncodePng(spec);
}

// An 8-bit gray PNG (a mask) of one value.
std::string GrayPng(int width, int height, std::uint8_t value)
{
    test::PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y) {
        // One byte per pixel: each row appends width copies of the same value.
        spec.rows.insert(spec.rows.end(), static_cast<std::size_t>(width), value);
    }
    return test::EncodePng(spec);
}

// A game that logs errors only; the script ends in a click wait, so the stage stays as the
// tags left it.
struct LayerGame : test::GameRunner {
    // The script is written as first.iet with a click wait appended, and each extra file is
    // written beside it under its map key, so tags can name it by that relative path.
    explicit LayerGame(const std::string& script, std::map<std::string, std::string> files = {})
        : GameRunner(Options::ErrorsOnly())
    {
        WriteFile("first.iet", script + "[@]\n");
        for (const auto& [name, bytes] : files) {
            WriteFile(name, bytes);
        }
    }
    // Boots and runs up to the closing click wait.
    void Run()
    {
        // Boot returns false on success here; after one Step the engine must be in state 1, the
        // state the closing click wait leaves it in, so the checks never see a half-run script.
        ASSERT_FALSE(Boot());
        Step();
        ASSERT_EQ(Engine().GetState(), 1);
    }
    std::shared_ptr<CSolvaneLayer> Find(const std::string& path)
    {
        // FindLayer resolves a dotted path such as a.b from the root; a miss, or a layer that is
        // not a CSolvaneLayer, yields null, which tests use to assert absence. The lookup follows
        // the back page: after lydel a shown layer is already gone here while the front still
        // holds it.
        return std::dynamic_pointer_cast<CSolvaneLayer>(Stage().GetRootLayer()->FindLayer(path));
    }
    // The save data's map from layer id to the tag blocks recorded for it; std::map keeps ids
    // sorted, which the tests rely on when they list them.
    Records& Recorded() { return Engine().GetSaveData()->layerBlocks; }
};

std::uint32_t Pixel(ISurface& surface, int x, int y)
{
    // The surface is locked before reading; a point outside it yields no value, so the sentinel
    // 0xDEADBEEF makes such a read fail any expected pixel.
    surface.Lock();
    return surface.GetPixel(TPoint<std::int32_t>(x, y)).value_or(0xDEADBEEFu);
}

std::uint32_t Rgb(ISurface& frame, int x, int y)
{
    // Drops the top byte so only the colour channels are compared, e.g. 0xFFFF0000 becomes
    // 0xFF0000.
    return Pixel(frame, x, y) & 0xFFFFFFu;
}

// The recorded blocks of an id as "name attribute=value ..." texts.
Lines Describe(const Records& records, const std::string& id)
{
    Lines texts;
    const auto found = records.find(id);
    // An id without records yields an empty list rather than an error, so absence compares equal
    // to Lines{}.
    if (found == records.end()) {
        return texts;
    }
    for (const CScriptBlock& block : found->second) {
        texts.push_back(block.ToString());
    }
    return texts;
}

TEST(LayerTagsTest, ImageLayerIsBuiltOnTheBackPageAndShowsAfterTheFlip)
{
    // A 4x2 red image at (2, 3); a second one at (20, 10) twice as wide, which grows around its
    // centre: the centre x 20 + 2 stays, so it lies between x 18 and 26 (edges are filtered).
    LayerGame game("[lyc id=bg file=red.png]\n[lyprop id=bg left=2 top=3]\n"
                   "[lyc id=wide file=red.png]\n[lyprop id=wide left=20 top=10 xscale=200]\n",
                   {{"red.png", SolidPng(4, 2, 255, 0, 0)}});
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    const auto layer = game.Find("bg");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetKind(), LayerSetContent);
    // The anchor sits at the image centre: half of width 4 and half of height 2.
    EXPECT_FLOAT_EQ(layer->GetBackProperties()->GetAnchorX(), 2.0f);
    EXPECT_FLOAT_EQ(layer->GetBackProperties()->GetAnchorY(), 1.0f);

    // Nothing shows before the flip.
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 2, 3), 0u);
    // Flip brings the back page to the front; the Step then draws a frame so the capture shows it.
    game.Stage().Flip();
    game.Step();
    const auto frame = game.CaptureFrame();
    struct Case {
        int x, y;
        bool red;
    };
    // Each point lies well inside or just outside a rectangle: the first image covers x 2..5 and y
    // 3..4; the scaled one covers x 18..25, and its edge column 18 is not checked because
    // filtering may blend it.
    for (const Case& c : {Case{2, 3, true}, Case{5, 4, true}, Case{1, 3, false}, Case{6, 3, false}, Case{2, 5, false},
                          Case{19, 10, true}, Case{25, 11, true}, Case{17, 10, false}, Case{26, 10, false}}) {
        const std::uint32_t rgb = Rgb(*frame, c.x, c.y);
        // A point counts as red when the red channel is at least 0xF0 and green and blue are zero;
        // the next check requires every other point to read 0, so no partly coloured pixel passes
        // either way.
        EXPECT_EQ((rgb >> 16) >= 0xF0 && (rgb & 0xFFFF) == 0, c.red) << c.x << "," << c.y << " " << rgb;
        EXPECT_TRUE(rgb == 0 || c.red) << c.x << "," << c.y;
    }

    // On a shown layer lyprop changes the back page only, until the next flip.
    CScriptBlock move("lyprop");
    // DispatchTag is called with false here; passed true, a tag changes the tree but records
    // nothing, as the last test shows.
    move.attributes = {{"id", "bg"}, {"left", "9"}};
    game.Engine().DispatchTag(move, false);
    // GetLeft reads the front value, still 2 until Flip carries the back page's 9 across.
    EXPECT_FLOAT_EQ(layer->GetLeft(), 2.0f);
    EXPECT_FLOAT_EQ(layer->GetBackProperties()->GetLeft(), 9.0f);
    game.Stage().Flip();
    EXPECT_FLOAT_EQ(layer->GetLeft(), 9.0f);
}

TEST(LayerTagsTest, FillLayersTakeTheirFormatFromTheLengthOfTheColour)
{
    struct Case {
        const char* color;
        std::int32_t format;
        std::uint32_t pixel;
    };
    // Six hex digits, with or without a 0x or 0X prefix, give Xrgb32 with an opaque alpha; eight
    // give Argb32 with the alpha as written; FF00 has four digits and still gives Argb32, read as
    // the number 0x0000FF00 with alpha 0.
    for (const Case& c : {Case{"FF0000", Xrgb32, 0xFFFF0000u}, Case{"0x00FF00", Xrgb32, 0xFF00FF00u},
                          Case{"0X0000FF", Xrgb32, 0xFF0000FFu}, Case{"80FF0000", Argb32, 0x80FF0000u},
                          Case{"0x80FF0000", Argb32, 0x80FF0000u}, Case{"FF00", Argb32, 0x0000FF00u}}) {
        SCOPED_TRACE(c.color);
        LayerGame game(std::string("[lyc id=a.b width=3 height=2 color=") + c.color + "]\n");
        game.Run();
        EXPECT_TRUE(game.LogMessages().empty());
        // Missing parents become containers.
        ASSERT_TRUE(game.Find("a"));
        EXPECT_EQ(game.Find("a")->GetKind(), LayerSetContainer);
        const auto layer = game.Find("a.b");
        ASSERT_TRUE(layer);
        const auto surface = layer->GetSurface();
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->GetFormat(), c.format);
        EXPECT_EQ(surface->GetWidth(), 3);
        EXPECT_EQ(surface->GetHeight(), 2);
        // The bottom-right pixel of the 3x2 surface, so the fill is seen to reach the far corner.
        EXPECT_EQ(Pixel(*surface, 2, 1), c.pixel);
        // The recorded text lists attributes in name order, whatever their order in the script,
        // and keeps the colour exactly as written, prefix included.
        EXPECT_EQ(Describe(game.Recorded(), "a.b"),
                  Lines{std::string("[lyc color=\"") + c.color + "\" height=\"2\" id=\"a.b\" width=\"3\"]"});
    }
}

TEST(LayerTagsTest, FailedCreationKeepsTheOldLayerAndRecordsNothing)
{
    // Each case first creates bg as a 2x2 red fill and then tries to replace it; a failed
    // replacement must leave that layer and its single record as they were.
    const std::string first = "[lyc id=bg width=2 height=2 color=FF0000]\n";
    struct Case {
        std::string tag;
        Lines errors;
    };
    // Beyond the files, 23000 and 2147483647 exceed the side limit of 16384, while 16384x16384
    // keeps within it but its 268435456 pixels exceed 67108864.
    const std::vector<Case> cases = {
        {"[lyc id=bg file=missing.png width=2 height=2]", {kFileNotUsable}},
        {"[lyc id=bg file=missing.png]", {kFileNotUsable}},
        // A mask must be an 8-bit image.
        {"[lyc id=bg file=blue.png mask=blue.png]", {kFileNotUsable}},
        {"[lyc id=bg file=blue.png mask=nomask.png]", {kFileNotUsable}},
        // Pictures larger than an image may be name their size as the cause, whatever their format.
        {"[lyc id=bg file=wide.png]", {kImageTooLarge}},
        {"[lyc id=bg file=tall.jpg]", {kImageTooLarge}},
        {"[lyc id=bg file=blue.png mask=wide.png]", {kImageTooLarge}},
        // The cause belongs to its own load only.
        {"[lyc id=x file=wide.png]\n[lyc id=bg file=junk.png]", {kImageTooLarge, kFileNotUsable}},
        {"[lyc id=x file=wide.png]\n[lyc id=bg file=blue.png mask=blue.png]", {kImageTooLarge, kFileNotUsable}},
        // A colour layer obeys the limits of images, before anything is allocated.
        {"[lyc id=bg width=23000 height=23000 color=FF0000]",
         {"レイヤーの大きさ 23000×23000 は扱える画像の大きさを超えています。"}},
        {"[lyc id=bg width=16384 height=16384 color=FF0000]",
         {"レイヤーの大きさ 16384×16384 は扱える画像の大きさを超えています。"}},
        {"[lyc id=bg width=2147483647 height=2147483647 color=FF0000]",
         {"レイヤーの大きさ 2147483647×2147483647 は扱える画像の大きさを超えています。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // wide.png is 16385x1 and tall.jpg 1x16385, one pixel past the side limit each; junk.png
        // is text and no picture at all.
        LayerGame game(first + c.tag + "\n",
                       {{"blue.png", SolidPng(2, 2, 0, 0, 255)},
                        {"wide.png", SolidPng(16385, 1, 0, 0, 255)},
                        {"tall.jpg", test::EncodeJpeg(1, 16385, 1, std::vector<std::uint8_t>(16385))},
                        {"junk.png", "not a picture"}});
        game.Run();
        EXPECT_EQ(game.LogMessages(), c.errors);
        const auto layer = game.Find("bg");
        ASSERT_TRUE(layer);
        // 0xFFFF0000 is the opaque red of the first fill, proving its surface was kept.
        EXPECT_EQ(Pixel(*layer->GetSurface(), 0, 0), 0xFFFF0000u);
        EXPECT_EQ(Describe(game.Recorded(), "bg"), Lines{"[lyc color=\"FF0000\" height=\"2\" id=\"bg\" width=\"2\"]"});
    }
}

TEST(LayerTagsTest, MaskOfTheImageSizeIsTakenAndAnotherSizeIsIgnored)
{
    // half.png matches the 2x2 image while small.png is 1x1; the mismatched mask is dropped
    // without any log entry.
    LayerGame game(
        "[lyc id=fit file=blue.png mask=half.png]\n[lyc id=odd file=blue.png mask=small.png]\n",
        {{"blue.png", SolidPng(2, 2, 0, 0, 255)}, {"half.png", GrayPng(2, 2, 128)}, {"small.png", GrayPng(1, 1, 128)}});
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    ASSERT_TRUE(game.Find("fit") && game.Find("odd"));
    ASSERT_TRUE(game.Find("fit")->GetMask());
    // The mask keeps the gray value as written: 128 at (1, 1).
    EXPECT_EQ(Pixel(*game.Find("fit")->GetMask(), 1, 1), 128u);
    EXPECT_FALSE(game.Find("odd")->GetMask());
}

TEST(LayerTagsTest, CreatingOverAnIdReplacesTheSubtreeAndItsRecords)
{
    LayerGame game("[lyc id=base.a width=2 height=2 color=FF0000]\n[lyc id=base.b.c width=2 height=2 color=FF0000]\n"
                   "[lyprop id=base left=4]\n[lyprop id=base.a top=1]\n"
                   // An image layer takes no children: nothing is placed, the block is recorded.
                   "[lyc id=base.a.x width=1 height=1 color=00FF00]\n"
                   "[lyc id=base width=1 height=1 color=0000FF]\n");
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    const auto base = game.Find("base");
    ASSERT_TRUE(base);
    // The last lyc replaced the container base with a 1x1 fill, so its former children base.a and
    // base.b.c are gone.
    EXPECT_EQ(base->GetKind(), LayerSetContent);
    EXPECT_FALSE(game.Find("base.a"));
    std::vector<std::string> ids;
    for (const auto& [id, list] : game.Recorded()) {
        ids.push_back(id);
    }
    // Only the new lyc stays under base: the earlier lyprop on base and the records of base.a and
    // base.b.c are dropped, while the record of base.a.x, which never reached the tree, is kept.
    EXPECT_EQ(ids, (std::vector<std::string>{"base", "base.a.x"}));
    EXPECT_EQ(Describe(game.Recorded(), "base"), Lines{"[lyc color=\"0000FF\" height=\"1\" id=\"base\" width=\"1\"]"});
}

TEST(LayerTagsTest, DeleteRemovesTheSubtreeAndItsRecordsAndIgnoresMissingIds)
{
    LayerGame game("[lyc id=a.b width=2 height=2 color=FF0000]\n[lyc id=a.c.d width=2 height=2 color=FF0000]\n"
                   "[lyc id=keep width=2 height=2 color=FF0000]\n[lyc id=anim width=2 height=2 color=FF0000]\n"
                   "[lyprop id=a left=1]\n[lydel id=a]\n[animedel id=anim]\n[lydel id=nothing.here]\n");
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    // lydel a takes a.b and a.c.d with it, animedel removes anim as lydel would, and lydel on an
    // unknown id logs nothing.
    EXPECT_FALSE(game.Find("a"));
    EXPECT_FALSE(game.Find("anim"));
    ASSERT_TRUE(game.Find("keep"));
    std::vector<std::string> ids;
    for (const auto& [id, list] : game.Recorded()) {
        ids.push_back(id);
    }
    // The lyprop record of a went with its subtree, so keep is the only id left.
    EXPECT_EQ(ids, std::vector<std::string>{"keep"});

    // Removal reaches the back page: a shown layer stays on screen until the flip.
    CStage& stage = game.Stage();
    // After this flip keep is shown, so the next lydel reaches the back page only.
    stage.Flip();
    game.Engine().DispatchTag(CScriptBlock("lydel", "id", "keep", 0), false);
    EXPECT_FALSE(game.Find("keep"));
    // GetForeChildren is the front page's map of children by name; keep leaves it only at the
    // second flip.
    EXPECT_EQ(stage.GetRootLayer()->GetForeChildren().count("keep"), 1u);
    stage.Flip();
    EXPECT_EQ(stage.GetRootLayer()->GetForeChildren().count("keep"), 0u);
}

TEST(LayerTagsTest, RenameMovesTheSubtreeWithItsRecords)
{
    LayerGame game("[lyc id=a.c width=2 height=2 color=FF0000]\n[lyprop id=a left=3]\n"
                   "[lyc id=b.old width=2 height=2 color=00FF00]\n[lyrename id=a to=b]\n"
                   "[lyrename id=nothing to=x]\n");
    game.Run();
    // Only the rename of the unknown id logs kNotFound.
    EXPECT_EQ(game.LogMessages(), Lines{kNotFound});
    EXPECT_FALSE(game.Find("a"));
    ASSERT_TRUE(game.Find("b.c"));
    // What stood at the new path is gone, with its records.
    EXPECT_FALSE(game.Find("b.old"));
    std::vector<std::string> ids;
    for (const auto& [id, list] : game.Recorded()) {
        ids.push_back(id);
    }
    // Records move with the subtree and their id attributes are rewritten to the new path, so
    // lyprop id=a now reads id=b.
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "b.c"}));
    EXPECT_EQ(Describe(game.Recorded(), "b"), Lines{"[lyprop id=\"b\" left=\"3\"]"});
    EXPECT_EQ(Describe(game.Recorded(), "b.c"), Lines{"[lyc color=\"FF0000\" height=\"2\" id=\"b.c\" width=\"2\"]"});
}

TEST(LayerTagsTest, RenameIntoItsOwnSubtreeKeepsEveryRecord)
{
    // a.x moves to a.x.x while a moves to a.x: neither list may overwrite the other.
    LayerGame game("[lyc id=a.x width=1 height=1 color=FF0000]\n[lyprop id=a top=2]\n[lyrename id=a to=a.x]\n");
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    ASSERT_TRUE(game.Find("a.x.x"));
    // Renaming a to a.x maps a to a.x and a.x to a.x.x: the lyprop of a ends under a.x and the lyc
    // of a.x under a.x.x, with nothing left under a.
    EXPECT_EQ(Describe(game.Recorded(), "a.x"), Lines{"[lyprop id=\"a.x\" top=\"2\"]"});
    EXPECT_EQ(Describe(game.Recorded(), "a.x.x"),
              Lines{"[lyc color=\"FF0000\" height=\"1\" id=\"a.x.x\" width=\"1\"]"});
    EXPECT_EQ(game.Recorded().count("a"), 0u);
}

TEST(LayerTagsTest, RenamingAPlacedMessageLayerMovesItsPageRecords)
{
    LayerGame game("");
    game.Run();
    CStage& stage = game.Stage();
    // Makes msg a message layer placed in the tree, so lyrename has a message layer to move.
    stage.SelectMessageLayer("msg", 1);
    const auto text = stage.GetMessageLayers().at("msg").layer;
    CSaveData& save = *game.Engine().GetSaveData();
    // Each per-page map of the save data gets an entry under msg, and talk gets a stale text rule,
    // to check that every map is moved and that the target's own entry does not survive.
    save.pageBlocks["msg"] = {CScriptBlock("print", "data", "hello", 1)};
    save.pageFontStacks["msg"].emplace_back();
    save.pageProhibit["msg"] = CScriptBlock("prohibit");
    save.pageStartTextRule["msg"] = CScriptBlock("indent");
    save.pageTextRule["talk"] = CScriptBlock("stale");
    // Layer tweens are kept by layer name, so the set {7} has to follow the rename too.
    stage.GetLayerTweens()["msg"] = {7};

    CScriptBlock rename("lyrename");
    rename.attributes = {{"id", "msg"}, {"to", "talk"}};
    game.Engine().DispatchTag(rename, false);

    EXPECT_EQ(stage.GetMessageLayers().count("msg"), 0u);
    ASSERT_EQ(stage.GetMessageLayers().count("talk"), 1u);
    // The same text layer object is kept, only filed under the new name.
    EXPECT_EQ(stage.GetMessageLayers().at("talk").layer, text);
    EXPECT_TRUE(stage.GetMessageLayers().at("talk").inTree);
    EXPECT_TRUE(game.Find("talk"));
    EXPECT_FALSE(game.Find("msg"));
    EXPECT_EQ(stage.GetLayerTweens().count("msg"), 0u);
    EXPECT_EQ(stage.GetLayerTweens()["talk"], std::set<std::int32_t>{7});
    EXPECT_EQ(save.pageBlocks.count("msg"), 0u);
    ASSERT_EQ(save.pageBlocks["talk"].size(), 1u);
    EXPECT_EQ(save.pageBlocks["talk"][0].Get("data"), "hello");
    EXPECT_EQ(save.pageFontStacks.count("msg"), 0u);
    EXPECT_EQ(save.pageFontStacks["talk"].size(), 1u);
    EXPECT_EQ(save.pageProhibit.count("msg"), 0u);
    EXPECT_EQ(save.pageProhibit["talk"].name, "prohibit");
    EXPECT_EQ(save.pageStartTextRule["talk"].name, "indent");
    // The old name had no rule of this kind, so the new name has none either.
    EXPECT_EQ(save.pageTextRule.count("talk"), 0u);
}

TEST(LayerTagsTest, PropertiesReachTheBackPageAndMergeIntoOneRecord)
{
    LayerGame game(
        "[lyc id=bg width=4 height=4 color=FF0000]\n"
        "[lyprop id=bg left=5 top=6 alpha=51 xscale=50 yscale=200 rotate=90 reversex=1 "
        "clip=\"1,2,3,2\" layermode=add colormultiply=ff8040 visible=0 negative=1 grayscale=1]\n"
        "[lyprop id=bg left=7 layermode=bogus clickablethreshold=10 draggable=1 dragarea=\"10,20,109,219\"]\n");
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    const auto layer = game.Find("bg");
    ASSERT_TRUE(layer);
    const auto back = layer->GetBackProperties();
    // The second lyprop's left 7 overrides the first's 5, while top 6 from the first stays.
    EXPECT_FLOAT_EQ(back->GetLeft(), 7.0f);
    EXPECT_FLOAT_EQ(back->GetTop(), 6.0f);
    // alpha runs from 0 to 255, so 51 gives 51/255 = 0.2; scales are percentages, 50 giving 0.5
    // and 200 giving 2.
    EXPECT_FLOAT_EQ(back->GetAlpha(), 0.2f);
    EXPECT_FLOAT_EQ(layer->GetRestoreAlpha(), 0.2f);
    EXPECT_FLOAT_EQ(back->GetXScale(), 0.5f);
    EXPECT_FLOAT_EQ(back->GetYScale(), 2.0f);
    EXPECT_FLOAT_EQ(back->GetRotate(), 90.0f);
    EXPECT_TRUE(back->GetReverseX());
    EXPECT_FALSE(back->GetReverseY());
    // clip 1,2,3,2 reads back as left 1, right 3 and bottom 3, i.e. 1+3-1 and 2+2-1, which fits
    // left, top, width and height with inclusive far edges.
    EXPECT_FLOAT_EQ(back->GetClip().GetLeft(), 1.0f);
    EXPECT_FLOAT_EQ(back->GetClip().GetRight(), 3.0f);
    EXPECT_FLOAT_EQ(back->GetClip().GetBottom(), 3.0f);
    // layermode=add gives 1, and the later unknown value bogus leaves it as it was without
    // logging.
    EXPECT_EQ(back->GetLayerMode(), 1);
    EXPECT_EQ(back->GetColorMultiply(), 0xFF8040u);
    EXPECT_FALSE(back->GetVisible());
    EXPECT_TRUE(back->GetNegative());
    EXPECT_TRUE(back->GetGrayscale());
    EXPECT_EQ(layer->GetClickableThreshold(), 10u);
    EXPECT_TRUE(layer->GetDraggable());
    // dragarea 10,20,109,219 gives width 100 and height 200, i.e. 109-10+1 and 219-20+1.
    const TRect<float> area = layer->GetDragArea();
    EXPECT_FLOAT_EQ(area.GetLeft(), 10.0f);
    EXPECT_FLOAT_EQ(area.GetTop(), 20.0f);
    EXPECT_FLOAT_EQ(area.GetWidth(), 100.0f);
    EXPECT_FLOAT_EQ(area.GetHeight(), 200.0f);

    const Lines records = Describe(game.Recorded(), "bg");
    // Both lyprops merge into one record after the lyc: later values replace earlier ones, left=7
    // over left=5, and raw values such as bogus are kept as written.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], "[lyprop alpha=\"51\" clickablethreshold=\"10\" clip=\"1,2,3,2\" colormultiply=\"ff8040\" "
                          "dragarea=\"10,20,109,219\" draggable=\"1\" grayscale=\"1\" id=\"bg\" layermode=\"bogus\" "
                          "left=\"7\" negative=\"1\" reversex=\"1\" rotate=\"90\" top=\"6\" visible=\"0\" "
                          "xscale=\"50\" yscale=\"200\"]");
}

TEST(LayerTagsTest, RootAndMessageLayersAreNamedBySigns)
{
    LayerGame game("[lyprop id=! left=3]\n[lyprop id=~ alpha=128]\n[lyprop id=~nosuch alpha=1]\n"
                   "[lyprop id=nosuch left=1]\n[lyc id=box width=2 height=2 color=FF0000]\n"
                   "[lyprop id=box.x left=1]\n");
    game.Run();
    // ~nosuch, nosuch and box.x each log kNotFound.
    EXPECT_EQ(game.LogMessages(), (Lines{kNotFound, kNotFound, kNotFound}));
    CStage& stage = game.Stage();
    // ! names the root: its back page moves while its front stays at 0 until a flip.
    EXPECT_FLOAT_EQ(stage.GetRootLayer()->GetBackProperties()->GetLeft(), 3.0f);
    EXPECT_FLOAT_EQ(stage.GetRootLayer()->GetLeft(), 0.0f);
    // A message layer changes at once.
    EXPECT_FLOAT_EQ(stage.GetMessageLayers().at("").layer->GetAlpha(), 128.0f / 255.0f);
    EXPECT_EQ(Describe(game.Recorded(), "!"), Lines{"[lyprop id=\"!\" left=\"3\"]"});
    EXPECT_EQ(Describe(game.Recorded(), "~"), Lines{"[lyprop alpha=\"128\" id=\"~\"]"});
    // Tags that failed leave no record.
    EXPECT_EQ(game.Recorded().count("~nosuch"), 0u);
    EXPECT_EQ(game.Recorded().count("nosuch"), 0u);
}

TEST(LayerTagsTest, IntermediateRenderingIsSwitchedOnContainers)
{
    LayerGame game("[lyc id=group.a width=2 height=2 color=FF0000]\n[lyprop id=group intermediate_render=1]\n");
    game.Run();
    const auto group = game.Find("group");
    ASSERT_TRUE(group);
    // The flag is read from the container's back page, and dispatching 0 turns it off again.
    EXPECT_TRUE(group->GetBackIntermediate());
    CScriptBlock off("lyprop");
    off.attributes = {{"id", "group"}, {"intermediate_render", "0"}};
    game.Engine().DispatchTag(off, false);
    EXPECT_FALSE(group->GetBackIntermediate());
}

TEST(LayerTagsTest, ShaderFilesAreReadAndMissingOnesReported)
{
    LayerGame game("[lyshader id=wave file=wave.fx]\n[lyshader id=none file=none.fx]\n",
                   {{"wave.fx", "void main() {}\n"}});
    game.Run();
    // The software renderer compiles nothing and reports no error.
    EXPECT_EQ(game.LogMessages(), Lines{"指定されたファイルが見つかりません。"});
}

TEST(LayerTagsTest, SavedLayerImageReadsBackAsTheSamePixels)
{
    LayerGame game("[lyc id=bg width=3 height=2 color=80FF8000]\n[lysave id=bg file=shots/out]\n"
                   "[lysave id=bg file=pic.dat]\n[lyc id=back file=save/shots/out.png]\n");
    game.Run();
    EXPECT_TRUE(game.LogMessages().empty());
    const std::filesystem::path save = game.Folder() / "save";
    // A file name with no dot gets .png appended, and the missing subfolder under save is created.
    EXPECT_TRUE(std::filesystem::exists(save / "shots" / "out.png"));
    // A name with a dot keeps its name and still holds PNG data.
    std::ifstream dat(save / "pic.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto back = game.Find("back");
    ASSERT_TRUE(back);
    const auto surface = back->GetSurface();
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->GetWidth(), 3);
    EXPECT_EQ(surface->GetHeight(), 2);
    // Reloading the saved file gives back the half alpha of 80FF8000, so the saved PNG holds alpha
    // as well.
    EXPECT_EQ(Pixel(*surface, 2, 1), 0x80FF8000u);
    // lysave records nothing.
    EXPECT_EQ(Describe(game.Recorded(), "bg").size(), 1u);
}

TEST(LayerTagsTest, LayerImageThatCannotBeWrittenIsReported)
{
    LayerGame game("[lyc id=bg width=2 height=2 color=FF0000]\n[lyc id=group.a width=2 height=2 color=FF0000]\n"
                   "[lysave id=bg file=blocked.png]\n[lysave id=bg file=../outside]\n"
                   "[lysave id=nosuch file=x]\n[lysave id=group file=x]\n");
    // A folder where the file should go: the file cannot be created.
    std::filesystem::create_directories(game.Folder() / "save" / "blocked.png");
    game.Run();
    // Four failures in tag order: the folder named blocked.png, the path leading out of save, the
    // unknown id, and the container group, which has no surface.
    EXPECT_EQ(game.LogMessages(), (Lines{"書き込み先ファイルが作成できません。", "書き込み先ファイルが作成できません。",
                                         kNotFound, "このレイヤーにはサーフェイスがありません。"}));
    // ../outside must not be written above the save folder.
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "outside.png"));
}

TEST(LayerTagsTest, ReplayedTagsChangeTheTreeButNotTheRecords)
{
    LayerGame game("");
    game.Run();
    CSolvane& engine = game.Engine();
    CScriptBlock create("lyc");
    create.attributes = {{"id", "bg"}, {"width", "2"}, {"height", "2"}, {"color", "FF0000"}};
    // True marks the tag as replayed: it acts on the tree but adds nothing to layerBlocks.
    engine.DispatchTag(create, true);
    CScriptBlock move("lyprop");
    move.attributes = {{"id", "bg"}, {"left", "4"}};
    engine.DispatchTag(move, true);
    ASSERT_TRUE(game.Find("bg"));
    EXPECT_FLOAT_EQ(game.Find("bg")->GetBackProperties()->GetLeft(), 4.0f);
    EXPECT_TRUE(game.Recorded().empty());
}

}  // namespace
}  // namespace solvane
