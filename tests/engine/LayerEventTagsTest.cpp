/*
 * Tests the tags that give layers event blocks, drags and pixel edits. EventGame runs a script of
 * such tags and then stops. Pointer input, or a tag dispatched directly, then runs the labelled
 * blocks, whose debugprint lines show in the log. Each test checks handlers, enabled flags, layer
 * positions and pixels, and the blocks that the save data records per layer id.
 */
#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/render/ISurface.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

// Labels that print their name and return, for event blocks that call them.
const std::string kLabels = "*hit\n[debugprint level=1 data=hit]\n[return]\n"
                            "*over\n[debugprint level=1 data=over]\n[return]\n"
                            "*out\n[debugprint level=1 data=out]\n[return]\n"
                            "*a\n[debugprint level=1 data=a]\n[return]\n"
                            "*b\n[debugprint level=1 data=b]\n[return]\n"
                            "*in\n[debugprint level=1 data=in]\n[return]\n"
                            "*drag\n[debugprint level=1 data=drag]\n[return]\n"
                            "*gone\n[debugprint level=1 data=gone]\n[return]\n";

// A game that logs errors and debugprint lines; its script stops after the tags, so that events
// call the labels.
struct EventGame : test::GameRunner {
    explicit EventGame(const std::string& tags, std::map<std::string, std::string> files = {})
        : GameRunner(Options::ErrorsOnly())
    {
        // The [stop] keeps the script from falling through into kLabels, so a label's debugprint
        // runs only when an event calls it.
        WriteFile("first.iet", tags + "[stop]\n" + kLabels);
        for (const auto& [name, bytes] : files) {
            WriteFile(name, bytes);
        }
    }
    // Boots, runs the tags and shows what they built.
    void Run()
    {
        ASSERT_FALSE(Boot());
        Step();
        ASSERT_EQ(Engine().GetState(), 3);
        // Without the flip the built layers are not on screen, and pointer tests would find
        // nothing under the cursor.
        Stage().Flip();
    }
    std::shared_ptr<CSolvaneLayer> Find(const std::string& path)
    {
        // A path that finds nothing, or a layer of another type, gives a null pointer.
        return std::dynamic_pointer_cast<CSolvaneLayer>(Stage().GetRootLayer()->FindLayer(path));
    }
    void Dispatch(const AttributeMap& attributes, const std::string& name)
    {
        CScriptBlock block(name);
        block.attributes = attributes;
        // The tag runs at once, outside the script, so its effects and log lines can be checked
        // straight after the call.
        Engine().DispatchTag(block, false);
    }
    std::map<std::string, std::vector<CScriptBlock>>& Recorded() { return Engine().GetSaveData()->layerBlocks; }
    // The messages of the log without their place and block.
    Lines Messages() const
    {
        Lines messages;
        for (const std::string& line : LogLines()) {
            const std::size_t tag = line.rfind("] ");
            const std::size_t place = line.find("): ");
            // The text after the last "] " wins; otherwise the text after "): ". A line ending
            // "...] over" thus gives "over", and a line with neither marker is kept whole.
            messages.push_back(tag != std::string::npos     ? line.substr(tag + 2)
                               : place != std::string::npos ? line.substr(place + 3)
                                                            : line);
        }
        return messages;
    }
};

Lines Describe(const std::map<std::string, std::vector<CScriptBlock>>& records, const std::string& id)
{
    Lines texts;
    // An id with no records gives an empty list.
    if (const auto found = records.find(id); found != records.end()) {
        for (const CScriptBlock& block : found->second) {
            texts.push_back(block.ToString());
        }
    }
    return texts;
}

std::uint32_t Pixel(ISurface& surface, int x, int y)
{
    surface.Lock();
    // A pixel the surface cannot return reads as 0xDEADBEEF, which no expectation matches.
    return surface.GetPixel(TPoint<std::int32_t>(x, y)).value_or(0xDEADBEEFu);
}

TEST(LayerEventTagsTest, PointerEventsOfALayerRunTheirBlocks)
{
    // The 8 x 8 layer at (10, 10) covers 10 to 17 on each axis, so (12, 12) is over it and (20,
    // 20) is beside it.
    EventGame game("[lyc id=btn width=8 height=8 color=FF0000]\n[lyprop id=btn left=10 top=10]\n"
                   "[lyevent id=btn type=click mode=init label=hit call=1]\n"
                   "[lyevent id=btn type=rollover mode=init label=over call=1]\n"
                   "[lyevent id=btn type=rollout mode=init label=out call=1]\n");
    game.Run();
    game.Step();
    EXPECT_TRUE(game.Messages().empty());

    game.MoveCursor(12, 12);
    game.Step();
    EXPECT_EQ(game.Messages(), Lines{"over"});
    game.ClickAt(game.Frame() + 1);
    // The click is set for the next frame, and two steps make sure that frame has been handled.
    game.Step(2);
    EXPECT_EQ(game.Messages(), (Lines{"over", "hit"}));
    game.MoveCursor(20, 20);
    game.Step();
    EXPECT_EQ(game.Messages(), (Lines{"over", "hit", "out"}));
    // A click beside the layer runs nothing.
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    EXPECT_EQ(game.Messages(), (Lines{"over", "hit", "out"}));
    EXPECT_EQ(game.Engine().GetState(), 3);
}

TEST(LayerEventTagsTest, OnlyTheFirstClickOfAFrameRunsUnlessALayerLetsItThrough)
{
    struct Case {
        const char* penetration;
        std::size_t runs;
    };
    // Both layers sit at the origin and overlap under (3, 3). Without penetration, or with
    // penetration=0, one block runs. With penetration=1 on b, the click also reaches the other
    // layer. The test does not check which layer comes first.
    for (const Case& c : {Case{"", 1}, Case{" penetration=0", 1}, Case{" penetration=1", 2}}) {
        SCOPED_TRACE(c.penetration);
        EventGame game(
            std::string("[lyc id=a width=8 height=8 color=FF0000]\n[lyc id=b width=8 height=8 color=00FF00]\n"
                        "[lyevent id=a type=click mode=init label=a call=1]\n"
                        "[lyevent id=b type=click mode=init label=b call=1") +
            c.penetration + "]\n");
        game.Run();
        game.MoveCursor(3, 3);
        game.ClickAt(game.Frame() + 2);
        game.Step(3);
        const Lines messages = game.Messages();
        EXPECT_EQ(messages.size(), c.runs);
        for (const std::string& message : messages) {
            EXPECT_TRUE(message == "a" || message == "b") << message;
        }
    }
}

TEST(LayerEventTagsTest, EventRecordsFollowInitResetDisableAndEnable)
{
    // The second init on box.a replaces the first, so only label b is recorded. The reset removes
    // the rollover handler along with its record. The uppercase mode, the press type and the
    // unknown id leave no handler and no record. Disabling box records one block for each layer in
    // its subtree, including the container box.c. The repeated disable adds nothing.
    EventGame game("[lyc id=box.a width=2 height=2 color=FF0000]\n[lyc id=box.c.d width=2 height=2 color=FF0000]\n"
                   "[lyevent id=box.a type=click mode=init label=a]\n"
                   "[lyevent id=box.a type=click mode=init label=b]\n"
                   "[lyevent id=box.a type=rollover mode=init label=over]\n"
                   "[lyevent id=box.a type=rollover mode=reset]\n"
                   // A container keeps no handler, but the block is recorded.
                   "[lyevent id=box type=click mode=init label=hit]\n"
                   // Nothing at all for these.
                   "[lyevent id=box.a type=click mode=INIT label=out]\n"
                   "[lyevent id=box.a type=press mode=init label=out]\n"
                   "[lyevent id=nothing type=click mode=init label=out]\n"
                   "[lyevent id=box type=click mode=disable]\n[lyevent id=box type=click mode=disable]\n");
    game.Run();
    EXPECT_TRUE(game.Messages().empty());
    const auto a = game.Find("box.a");
    const auto d = game.Find("box.c.d");
    ASSERT_TRUE(a && d);
    EXPECT_TRUE(a->GetEventHandler(LayerEventClick));
    EXPECT_FALSE(a->GetEventHandler(LayerEventRollover));
    EXPECT_FALSE(game.Find("box")->GetEventHandler(LayerEventClick));
    EXPECT_FALSE(a->GetEventEnabled(LayerEventClick));
    EXPECT_FALSE(d->GetEventEnabled(LayerEventClick));
    EXPECT_TRUE(a->GetEventEnabled(LayerEventRollover));

    const auto& records = game.Recorded();
    EXPECT_EQ(Describe(records, "box.a"), (Lines{"[lyc color=\"FF0000\" height=\"2\" id=\"box.a\" width=\"2\"]",
                                                 "[lyevent id=\"box.a\" label=\"b\" mode=\"init\" type=\"click\"]",
                                                 "[lyevent id=\"box.a\" mode=\"disable\" type=\"click\"]"}));
    EXPECT_EQ(Describe(records, "box"), (Lines{"[lyevent id=\"box\" label=\"hit\" mode=\"init\" type=\"click\"]",
                                               "[lyevent id=\"box\" mode=\"disable\" type=\"click\"]"}));
    EXPECT_EQ(Describe(records, "box.c"), Lines{"[lyevent id=\"box.c\" mode=\"disable\" type=\"click\"]"});
    EXPECT_EQ(Describe(records, "box.c.d").back(), "[lyevent id=\"box.c.d\" mode=\"disable\" type=\"click\"]");

    // Enabling again removes every disable record of the subtree.
    game.Dispatch({{"id", "box"}, {"type", "click"}, {"mode", "enable"}}, "lyevent");
    EXPECT_TRUE(a->GetEventEnabled(LayerEventClick));
    EXPECT_TRUE(d->GetEventEnabled(LayerEventClick));
    // What is left for box.a is its lyc and its init; box.c.d keeps only its lyc.
    EXPECT_EQ(Describe(records, "box.a").size(), 2u);
    EXPECT_EQ(Describe(records, "box"), Lines{"[lyevent id=\"box\" label=\"hit\" mode=\"init\" type=\"click\"]"});
    EXPECT_TRUE(Describe(records, "box.c").empty());
    EXPECT_EQ(Describe(records, "box.c.d").size(), 1u);
}

TEST(LayerEventTagsTest, DragFollowsThePointerFromWhereItStarted)
{
    // The drag area 0,0,20,14 bounds where the card can be moved.
    EventGame game("[lyc id=card width=4 height=4 color=FF0000]\n"
                   "[lyprop id=card left=10 top=10 draggable=1 dragarea=\"0,0,20,14\"]\n"
                   "[lyevent id=card type=dragin mode=init label=in call=1]\n"
                   "[lyevent id=card type=drag mode=init label=drag call=1]\n"
                   "[lyevent id=card type=dragout mode=init label=gone call=1]\n");
    game.Run();
    // The button goes down beside the card, so only the tag starts the drag.
    game.MoveCursor(5, 5);
    game.HoldKey(InputKey::LeftButton, true);
    game.Step();
    game.Dispatch({{"id", "card"}}, "lydrag");
    // The unknown id logs the not-found error, which comes before the block lines in the log.
    game.Dispatch({{"id", "nothing"}}, "lydrag");
    game.Step();
    // The drag runs from this frame on, each of its calls over the one before.
    ASSERT_EQ(game.Messages(), (Lines{"指定されたレイヤーが見つかりません。", "drag", "in"}));
    EXPECT_FLOAT_EQ(game.Find("card")->GetLeft(), 10.0f);

    // Moved by (3, 6) with the button held; the area stops the top at 14.
    game.MoveCursor(8, 11);
    game.Step();
    const auto card = game.Find("card");
    // Left is 10 + 3 = 13, while the top would be 10 + 6 = 16 and is held to 14.
    EXPECT_FLOAT_EQ(card->GetLeft(), 13.0f);
    EXPECT_FLOAT_EQ(card->GetTop(), 14.0f);
    EXPECT_EQ(game.Messages().back(), "drag");
    // Letting go of the button ends the drag and runs the dragout block.
    game.HoldKey(InputKey::LeftButton, false);
    game.Step(2);
    EXPECT_EQ(game.Messages().back(), "gone");
    // Five is the count of the lyc, lyprop and three lyevent tags, so neither the lydrag nor the
    // moves add a record.
    EXPECT_EQ(Describe(game.Recorded(), "card").size(), 5u);
}

TEST(LayerEventTagsTest, DragOfALayerWithASeparateBackPageAnnouncesItselfOnce)
{
    EventGame game("[lyc id=card width=4 height=4 color=FF0000]\n"
                   "[lyprop id=card left=10 top=10 draggable=1]\n"
                   "[lyevent id=card type=dragin mode=init label=in call=1]\n");
    game.Run();
    // A change since the flip gives the card a back page of its own; both pages are dragged.
    game.Dispatch({{"id", "card"}, {"top", "12"}}, "lyprop");
    game.MoveCursor(5, 5);
    game.HoldKey(InputKey::LeftButton, true);
    game.Step();
    game.Dispatch({{"id", "card"}}, "lydrag");
    game.Step(2);
    // Although both pages move, the dragin block runs just once.
    EXPECT_EQ(game.Messages(), (Lines{"in"}));
}

TEST(LayerEventTagsTest, PixelEditsChangeAPrivateCopyAndAreRecordedInOrder)
{
    test::PngSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.colourType = 2;
    // A 2 x 1 RGB image with both pixels 33 66 99.
    spec.rows = {0x33, 0x66, 0x99, 0x33, 0x66, 0x99};
    // The group edit logs an error because the container has no surface, and the edit of nothing
    // logs the not-found error; both are in that order.
    EventGame game("[lyc id=one file=tile.png]\n[lyc id=two file=tile.png]\n"
                   "[lyedit id=one mode=negative]\n[lyedit id=one mode=negative]\n[lyedit id=one mode=negative]\n"
                   "[lyc id=group.x file=tile.png]\n[lyedit id=group mode=negative]\n[lyedit id=nothing mode=gray]\n",
                   {{"tile.png", test::EncodePng(spec)}});
    game.Run();
    EXPECT_EQ(game.Messages(),
              (Lines{"このレイヤーにはサーフェイスがありません。", "指定されたレイヤーが見つかりません。"}));
    // Three inversions leave the inverted colour; the other layer of the same image keeps it.
    EXPECT_EQ(Pixel(*game.Find("one")->GetSurface(), 1, 0), 0xFFCC9966u);
    EXPECT_EQ(Pixel(*game.Find("two")->GetSurface(), 1, 0), 0xFF336699u);
    const Lines records = Describe(game.Recorded(), "one");
    // One lyc plus the three lyedit blocks, kept in the order they ran.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3], "[lyedit id=\"one\" mode=\"negative\"]");
    // Edits that failed leave no record under their id.
    EXPECT_EQ(game.Recorded().count("group"), 0u);
    EXPECT_EQ(game.Recorded().count("nothing"), 0u);
}

TEST(LayerEventTagsTest, DebugSkipBuildsEmptyLayersAndKeepsTheirBlocks)
{
    EventGame game("");
    game.Run();
    CSolvane& engine = game.Engine();
    // While the skip target is set, the missing file builds a layer with no surface and logs
    // nothing. The edit logs only its no-surface error. Both blocks are still recorded for bg.
    engine.SetDebugSkipTarget(50);
    game.Dispatch({{"id", "bg"}, {"file", "missing.png"}}, "lyc");
    game.Dispatch({{"id", "bg"}, {"mode", "negative"}}, "lyedit");
    engine.SetDebugSkipTarget(0);
    const auto layer = game.Find("bg");
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->GetSurface());
    EXPECT_EQ(game.Messages(), Lines{"このレイヤーにはサーフェイスがありません。"});
    EXPECT_EQ(Describe(game.Recorded(), "bg"),
              (Lines{"[lyc file=\"missing.png\" id=\"bg\"]", "[lyedit id=\"bg\" mode=\"negative\"]"}));
}

}  // namespace
}  // namespace solvane
