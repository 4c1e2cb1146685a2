/*
 * Checks CBackLog, which keeps pages of past message text and shows them again. Each AddPage
 * stores three things in parallel lists: a page record with the text outline box and annotation,
 * the font stack at the page's start, and the script blocks that produced the page. The tests
 * check that the three lists stay the same length through trimming and loading. RenderPage replays
 * stored blocks into a text layer. Update lays pages out one under another and gives layers only
 * to pages on screen, while ScrollPage moves one bound layer from page to page. FakeEngine
 * supplies the message layer and visible screen and records voice replays.
 */
#include "display/CBackLog.h"

#include "TextLayerTestSupport.h"
#include "base/CSerializer.h"
#include "base/ISerializerExtension.h"
#include "display/CLinkableTextLayer.h"
#include "display/IBackLogEngine.h"

#include <gtest/gtest.h>

#include <any>

namespace solvane {
namespace {

using Layer = testing::RecordingLayer<CLinkableTextLayer>;
using Blocks = CBackLog::BlockList;

CScriptBlock Block(const std::string& name, AttributeMap attributes = {})
{
    CScriptBlock block(name);
    block.attributes = std::move(attributes);
    return block;
}
CScriptBlock Print(const std::string& text)
{
    return Block("print", {{"data", text}});
}

// Both faces use the fixed test font, so the states differ only in size.
CFontProperty FontOfSize(std::int32_t size)
{
    CFontProperty property;
    property.values.face = property.values.rubyface = testing::FixedFont::kFace;
    property.values.size = size;
    return property;
}

class FakeEngine : public IBackLogEngine {
public:
    std::shared_ptr<CLinkableTextLayer> GetCurrentMessageLayer() const override { return messageLayer; }
    VisibleScreen GetVisibleScreen() const override { return screen; }
    // Only the voice block's file attribute is recorded, since that is what the checks compare.
    void ReplayVoice(const CScriptBlock& voice) override { replayed.push_back(voice.Get("file")); }

    std::shared_ptr<Layer> messageLayer = testing::MakeFixedLayer<CLinkableTextLayer>(Encoding::Utf8, 200, 100);
    VisibleScreen screen{200.0f, 100.0f, 0.0f, 0.0f};
    std::vector<std::string> replayed;
};

// The fixed font: full-width characters 10 x 10, the body row 5 below the top of a 15-high line.
class BackLogTest : public ::testing::Test {
protected:
    // The backlog keeps a pointer to the fixture's engine, so it must not outlive the fixture.
    std::shared_ptr<CBackLog> Make() { return std::make_shared<CBackLog>(&engine); }

    // A page of one line "あ": its box is 10 x 15 (the ruby row is reserved).
    void AddOneLinePage(CBackLog& backlog, const std::string& annotation = "")
    {
        // The page is built on a copy, which leaves the engine's message layer empty for later
        // pages.
        Layer page = Layer(*engine.messageLayer);
        page.AddString("あ");
        backlog.AddPage(page, {}, {Print("あ")}, false, annotation);
    }

    FakeEngine engine;
};

// 102 pages with annotations 0 to 101 are added and the first is dropped, leaving 1 to 101; the
// font stacks and block lists are trimmed along with the page records.
TEST_F(BackLogTest, KeepsAtMost101PagesDroppingTheOldest)
{
    const auto backlog = Make();
    for (int i = 0; i < 102; ++i) {
        AddOneLinePage(*backlog, std::to_string(i));
    }
    ASSERT_EQ(backlog->pages.size(), 101u);
    EXPECT_EQ(backlog->fontStacks.size(), 101u);
    ASSERT_EQ(backlog->pageBlocks.size(), 101u);
    EXPECT_EQ(backlog->pages.front().annotation, "1");
    EXPECT_EQ(backlog->pageBlocks.front()[0].Get("annotation"), "1");
    EXPECT_EQ(backlog->pages.back().annotation, "101");
}

TEST_F(BackLogTest, PageBoxIsTheTextOutlineMovedToTheOrigin)
{
    const auto backlog = Make();
    auto& layer = *engine.messageLayer;
    // The layer sits at 30, 40, but the stored box still starts at 0, 0.
    layer.GetValues().left = 30;
    layer.GetValues().top = 40;
    layer.AddString("あい");
    layer.NewLine(false);
    layer.AddString("う");
    backlog->AddPage(layer, {}, {Print("あい"), Block("rt"), Print("う")}, false, "");
    ASSERT_EQ(backlog->pages.size(), 1u);
    // Two characters wide; every block reserves its ruby row, so two lines of 15 rows.
    const std::array<float, 4> expected{0, 0, 19, 29};
    // The box is inclusive: 2 × 10 - 1 = 19 across and 2 × 15 - 1 = 29 down.
    EXPECT_EQ(backlog->pages[0].box, expected);
}

TEST_F(BackLogTest, StoredBlocksAndFontStackFollowTheIncludeFontSetting)
{
    const CBackLog::FontStack start{FontOfSize(11), FontOfSize(12), FontOfSize(13), FontOfSize(14)};
    const Blocks blocks{Block("fontinit"), Block("/font"), Print("a"), Block("font", {{"size", "20"}}),
                        Block("/font"),    Block("/font"), Print("b")};
    struct Case {
        bool includeFont;
        std::vector<std::string> names;
        std::vector<std::int32_t> stackSizes;
    };
    // Without includeFont only the print blocks are kept and the stored font stack is empty.
    const Case cases[] = {
        {false, {"print", "print"}, {}},
        // Two closes of fonts opened on earlier pages: the top three start states, in order.
        {true, {"fontinit", "/font", "print", "font", "/font", "/font", "print"}, {12, 13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.includeFont);
        const auto backlog = Make();
        backlog->AddPage(*engine.messageLayer, start, blocks, c.includeFont, "");
        std::vector<std::string> names;
        for (const CScriptBlock& block : backlog->pageBlocks.at(0)) {
            names.push_back(block.name);
        }
        EXPECT_EQ(names, c.names);
        std::vector<std::int32_t> sizes;
        for (const CFontProperty& state : backlog->fontStacks.at(0)) {
            sizes.push_back(state.values.size);
        }
        EXPECT_EQ(sizes, c.stackSizes);
    }
}

TEST_F(BackLogTest, PagesWithoutPrintAreNotAddedAndAnnotationsMarkOnlyTheCopy)
{
    const auto backlog = Make();
    // A page without a print block is not stored at all, even with includeFont.
    backlog->AddPage(*engine.messageLayer, {}, {Block("font"), Block("/font")}, true, "x");
    EXPECT_TRUE(backlog->pages.empty());
    EXPECT_TRUE(backlog->pageBlocks.empty());

    const Blocks blocks{Print("a"), Block("rt"), Print("b")};
    // The annotation goes only onto the stored copies of the print blocks; the rt block and the
    // caller's own blocks get none.
    backlog->AddPage(*engine.messageLayer, {}, blocks, false, "note");
    EXPECT_EQ(backlog->pages.at(0).annotation, "note");
    EXPECT_EQ(backlog->pageBlocks.at(0)[0].Get("annotation"), "note");
    EXPECT_EQ(backlog->pageBlocks.at(0)[1].Get("annotation"), "");
    EXPECT_EQ(backlog->pageBlocks.at(0)[2].Get("annotation"), "note");
    EXPECT_EQ(blocks[0].Get("annotation"), "");
}

TEST_F(BackLogTest, RenderPageReplaysTextFontsRubyAndVoices)
{
    const auto backlog = Make();
    auto target = std::make_shared<Layer>(*engine.messageLayer);
    const CBackLog::FontStack stack{FontOfSize(10)};
    const Blocks blocks{
        Print("a"),
        Block("ruby", {{"text", "ル"}}),
        Print("漢"),
        Block("ruby", {{"text", "x"}}),  // nested: ignored
        Print("字"),
        Block("/ruby"),
        Block("/ruby"),  // outside ruby: ignored
        Block("rt"),
        Block("rt", {{"omitblankline", "1"}}),  // the line is empty: no second break
        Block("font", {{"size", "20"}, {"exclude_backlog", "1"}}),
        Print("b"),
        Block("font", {{"size", "12"}}),
        Print("c"),
        Block("/font"),
        Block("/font"),
        Block("/font"),  // never pops the page's start state
        Block("voice", {{"file", "v01"}}),
        Print("声"),
        Block("/voice"),
        Block("lyc"),  // not text: skipped
    };
    backlog->RenderPage(stack, blocks, false, target);
    EXPECT_EQ(target->Dump(","), "a,漢字|b,c,声");
    EXPECT_FALSE(target->IsLaidOut());
    // After the closing tags, the layer is back at the start state's size of 10.
    EXPECT_EQ(target->GetValues().size, 10);

    // The voice block turns the text up to its closing tag into a single link.
    ASSERT_EQ(target->GetLinks().size(), 1u);
    // The links are disabled before the handler runs, so the hover layer seen below must have been
    // restored by the handler.
    target->DisableLinks();
    target->GetLinks()[0]->handler();
    EXPECT_EQ(engine.replayed, std::vector<std::string>{"v01"});
    ASSERT_EQ(target->GetLinks()[0]->chars.size(), 1u);
    EXPECT_TRUE(target->GetLinks()[0]->chars[0]->hoverLayer);  // the links are enabled again
}

TEST_F(BackLogTest, ScrollLayoutStartsEveryPageAtTheTopOfItsOwnLayer)
{
    const auto backlog = Make();
    auto target = std::make_shared<Layer>(*engine.messageLayer);
    CFontProperty start = FontOfSize(10);
    start.values.top = 50;
    // In scroll layout the page's layer starts at top 0, whatever top the start state or the
    // page's font tags give; otherwise the start state's top of 50 is kept.
    backlog->RenderPage({start}, {Print("a"), Block("font", {{"top", "70"}}), Print("b")}, true, target);
    EXPECT_EQ(target->GetValues().top, 0.0f);
    backlog->RenderPage({start}, {Print("a")}, false, target);
    EXPECT_EQ(target->GetValues().top, 50.0f);
}

// Thirty pages 15 high (0..14), the first 5 from the top, 3 below the last: page i spans
// 5 + 15i .. 19 + 15i and the content is 5 + 30 * 15 + 3 = 458 high. The screen shows 100 rows
// (120 less 10 cut off above and below), so scrollMax = 100 - 458 = -358.
class BackLogScrollTest : public BackLogTest {
protected:
    void SetUp() override
    {
        engine.screen = {200.0f, 120.0f, 0.0f, 10.0f};
        backlog = Make();
        backlog->marginTop = 5;
        backlog->marginMiddle = 0;
        backlog->marginBottom = 3;
        for (int i = 0; i < 30; ++i) {
            AddOneLinePage(*backlog);
        }
    }

    // Clearing the handled changes after each update lets the next frame react only to what
    // changed since then.
    void Frame()
    {
        backlog->Update(CMatrix2D(), 1.0f);
        backlog->ClearHandledChanges();
    }

    // Checks the shown range, and that exactly the pages inside it own a layer.
    void ExpectShown(std::int32_t first, std::int32_t last)
    {
        EXPECT_EQ(backlog->firstShownPage, first);
        EXPECT_EQ(backlog->lastShownPage, last);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(backlog->pages.size()); ++i) {
            EXPECT_EQ(backlog->pages[static_cast<std::size_t>(i)].layer != nullptr, i >= first && i <= last) << i;
        }
    }

    std::shared_ptr<CBackLog> backlog;
};

TEST_F(BackLogScrollTest, FirstLayoutShowsTheNewestPagesAtTheBottom)
{
    Frame();
    EXPECT_FLOAT_EQ(backlog->scrollMax, -358.0f);
    EXPECT_FLOAT_EQ(backlog->GetTop(), -358.0f);
    // The new top reaches this frame's matrix.
    EXPECT_FLOAT_EQ(backlog->GetWorldMatrix().Ty(), -358.0f);
    // Screen rows 10..109 are rows 368..467 of the backlog: pages 24 (365..379) to 29; page 23
    // ends at 364.
    ExpectShown(24, 29);
    // Page 24 starts at 5 + 24 × 15 = 365, and its layer is placed there.
    EXPECT_FLOAT_EQ(backlog->pages[24].offset, 365.0f);
    EXPECT_FLOAT_EQ(backlog->pages[24].layer->GetTop(), 365.0f);
    // The placed box is the page box moved down by the offset: 0..9 across and 365..379 down.
    const std::array<float, 4> placed{0, 365, 9, 379};
    EXPECT_EQ(backlog->pages[24].placedBox, placed);
}

TEST_F(BackLogScrollTest, ScrollingKeepsLayersOnlyForPagesOnScreen)
{
    Frame();
    // Rows 12..111 (top -2): pages 0 to 7 (110..124); none of 24..29 touches them.
    backlog->SetTop(-2);
    Frame();
    ExpectShown(0, 7);

    // Rows 180..279 (top -170): pages 11 (170..184) to 18 (275..289); page 10 ends at 169.
    backlog->SetTop(-170);
    Frame();
    ExpectShown(11, 18);

    // Releasing drops every page layer, clears the shown range and resets the scroll range.
    backlog->ReleaseDisplayedPages();
    ExpectShown(-1, -1);
    EXPECT_EQ(backlog->scrollMax, 0.0f);
}

TEST_F(BackLogScrollTest, TopStaysWithinTheScrollRange)
{
    Frame();
    // The top is clamped to scrollMax..0: 10 becomes 0 and -500 becomes -358, while values inside
    // the range are kept whatever the previous top was.
    const struct {
        float from;
        float value;
        float expected;
    } cases[] = {
        {-358, 10, 0}, {-100, -500, -358}, {-358, -20, -20}, {0, -20, -20}, {-20, 0, 0},
    };
    for (const auto& c : cases) {
        backlog->SetTop(c.from);
        backlog->SetTop(c.value);
        EXPECT_FLOAT_EQ(backlog->GetTop(), c.expected) << c.from << " " << c.value;
    }
}

TEST_F(BackLogTest, ShortContentDoesNotScroll)
{
    engine.messageLayer->AddString("残");  // on screen when the backlog is made: not in its pages
    const auto backlog = Make();
    AddOneLinePage(*backlog);
    AddOneLinePage(*backlog);
    backlog->Update(CMatrix2D(), 1.0f);
    // Content 0 + 15 + 15 = 30 high on a 100-row screen.
    EXPECT_FLOAT_EQ(backlog->scrollMax, 70.0f);
    EXPECT_EQ(backlog->GetTop(), 0.0f);
    backlog->SetTop(-10);
    EXPECT_EQ(backlog->GetTop(), 0.0f);
    EXPECT_EQ(backlog->firstShownPage, 0);
    EXPECT_EQ(backlog->lastShownPage, 1);
    // The text already on the message layer belongs to no page, so page 0 holds only its own
    // character.
    EXPECT_EQ(backlog->pages[0].layer->GetCharCount(), 1);
}

TEST_F(BackLogTest, PageDisplayMovesBetweenPagesAndStopsAtTheEnds)
{
    const auto backlog = Make();
    for (const char* text : {"あ", "い", "う"}) {
        backlog->AddPage(*engine.messageLayer, {}, {Print(text)}, false, "");
    }
    EXPECT_TRUE(backlog->ScrollPage(true, false));  // nothing bound

    auto bound = std::make_shared<Layer>(*engine.messageLayer);
    backlog->boundLayer = bound;
    // The layer is bound and page 2, the newest, is shown by hand, as ScrollPage expects a shown
    // page.
    backlog->firstShownPage = 2;
    backlog->RenderPage(backlog->fontStacks[2], backlog->pageBlocks[2], false, bound);
    bound->ShowWithTweens({}, true);

    // Asking for the next page while on the newest one leaves page 2 showing.
    EXPECT_TRUE(backlog->ScrollPage(false, true));
    EXPECT_EQ(backlog->firstShownPage, 2);
    EXPECT_EQ(bound->Dump(), "う");
    EXPECT_FALSE(backlog->ScrollPage(false, false));

    const struct {
        bool previous;
        bool next;
        std::int32_t page;
        const char* text;
    } steps[] = {
        {true, false, 1, "い"},
        {true, true, 0, "あ"},
        {true, false, 0, "あ"},
        {false, true, 1, "い"},
    };
    // When both directions are asked for, previous wins (page 1 goes to 0), and previous on page 0
    // stays there.
    for (const auto& step : steps) {
        EXPECT_FALSE(backlog->ScrollPage(step.previous, step.next));
        EXPECT_EQ(backlog->firstShownPage, step.page);
        EXPECT_EQ(bound->Dump(), step.text);
    }

    // Releasing unbinds the layer, resets the shown page and empties the layer.
    backlog->ReleaseDisplayedPages();
    EXPECT_FALSE(backlog->boundLayer);
    EXPECT_EQ(backlog->firstShownPage, -1);
    EXPECT_EQ(bound->GetCharCount(), 0);
}

// Stands in for the save state's tween writer: one record per tween, the parameter under tag 1
// and the time under tag 2.
class TweenExtension : public ISerializerExtension {
public:
    bool Save(CSerializer& archive, const std::any& value) override
    {
        // The pointer form of any_cast gives null for any other type, so values other than tween
        // records are left untouched and false is returned.
        const auto* info = std::any_cast<CTextLayer::CTweenInfo>(&value);
        if (info != nullptr) {
            archive.Write32(info->param, 1);
            archive.Write32(info->time, 2);
        }
        return info != nullptr;
    }
    bool Load(CSerializer& archive, std::any& value) override
    {
        auto* info = std::any_cast<CTextLayer::CTweenInfo>(&value);
        if (info != nullptr) {
            archive.Read32(info->param, 1);
            archive.Read32(info->time, 2);
        }
        return info != nullptr;
    }
};

// Runs the writer on a new serializer and returns the finalized bytes, ready for Open.
std::shared_ptr<CMemory> Written(const std::function<void(CSerializer&)>& write)
{
    CSerializer out;
    write(out);
    return out.Finalize();
}

TEST_F(BackLogTest, ArchiveFormReadsBackWhatWasSaved)
{
    // The extension list is global, so the extension is popped right after Load to keep it from
    // other tests.
    SerializerExtensions().push_back(std::make_shared<TweenExtension>());
    const auto saved = Make();
    saved->AddPage(*engine.messageLayer, {}, {Print("a")}, false, "one");
    saved->AddPage(*engine.messageLayer, {FontOfSize(11), FontOfSize(12)}, {Print("b"), Block("/font")}, true, "");
    // The fractional box value shows the box is stored exactly; offset and margin are set to show
    // they are not saved.
    saved->pages[0].box = {0, 0, 19.5f, 24};
    saved->pages[0].offset = 7;
    CTextLayer::CTweenInfo tween;
    tween.param = 2;
    tween.time = 300;
    saved->upOut = {tween, tween};
    saved->downIn = {tween};
    saved->marginTop = 9;

    const auto loaded = Make();
    loaded->downOut = {tween};  // emptied: the tag is there, with no entries
    CSerializer in;
    // Open returns false on success.
    EXPECT_FALSE(in.Open(Written([&](CSerializer& out) { saved->Save(out); })));
    loaded->Load(in);
    SerializerExtensions().pop_back();

    ASSERT_EQ(loaded->pages.size(), 2u);
    EXPECT_EQ(loaded->pages[0].box, saved->pages[0].box);
    EXPECT_EQ(loaded->pages[0].annotation, "one");
    EXPECT_EQ(loaded->pages[0].offset, 0.0f);  // not saved
    EXPECT_EQ(loaded->marginTop, 0.0f);
    ASSERT_EQ(loaded->fontStacks.size(), 2u);
    EXPECT_TRUE(loaded->fontStacks[0].empty());
    ASSERT_EQ(loaded->fontStacks[1].size(), 2u);
    EXPECT_EQ(loaded->fontStacks[1][0].values.size, 11);
    EXPECT_EQ(loaded->fontStacks[1][1].values.size, 12);
    // The blocks come back as saved, including the annotation added to the first page's print
    // block.
    EXPECT_EQ(loaded->pageBlocks, saved->pageBlocks);
    ASSERT_EQ(loaded->upOut.size(), 2u);
    EXPECT_EQ(loaded->upOut[1].param, 2);
    EXPECT_EQ(loaded->upOut[1].time, 300);
    EXPECT_EQ(loaded->upOut[1].ease, 31);  // the start value of an entry
    EXPECT_EQ(loaded->downIn.size(), 1u);
    EXPECT_TRUE(loaded->downOut.empty());
    EXPECT_TRUE(loaded->upIn.empty());
}

TEST_F(BackLogTest, ArchiveWithMissingOrShortMembersKeepsThePageQueuesInStep)
{
    const auto backlog = Make();
    AddOneLinePage(*backlog, "kept");
    CSerializer empty;
    // An archive with no members leaves the existing pages as they were.
    empty.Open(Written([](CSerializer&) {}));
    backlog->Load(empty);
    ASSERT_EQ(backlog->pages.size(), 1u);
    EXPECT_EQ(backlog->pages[0].annotation, "kept");
    EXPECT_EQ(backlog->pageBlocks.size(), 1u);

    // Two pages, but font stacks and blocks for one only (and a count that lies).
    CSerializer in;
    // Tag 7 holds the page count. Tag 1 holds the number of font stacks, followed by each stack's
    // size. Tag 2 holds the number of block lists, followed by each list's length and its blocks.
    in.Open(Written([](CSerializer& out) {
        out.Write32(2u, 7);
        out.WriteObject(CBackLog::CPage());
        out.WriteObject(CBackLog::CPage());
        out.Write32(1u, 1);
        out.Write32(0u);
        out.Write32(1000000u, 2);
        out.Write32(1u);
        out.WriteObject(Print("x"));
    }));
    // Loading pads the font stacks and block lists to the page count and reads only the one block
    // list the data holds, so the three lists stay the same length.
    backlog->Load(in);
    EXPECT_EQ(backlog->pages.size(), 2u);
    EXPECT_EQ(backlog->fontStacks.size(), 2u);
    ASSERT_EQ(backlog->pageBlocks.size(), 2u);
    EXPECT_EQ(backlog->pageBlocks[0], Blocks{Print("x")});
}

}  // namespace
}  // namespace solvane
