/*
 * Tests the var tag's system queries that read engine state: message layer sizes, saved message
 * and backlog tags, layer properties and sound state. Each test boots a VarGame idle and sets that
 * state directly on engine objects such as the stage, save data, backlog and sound managers. It
 * then runs game.Var with a "name" and "system" attribute and reads back the variables written
 * under that name. Arrays come back as name.size plus name.0, name.1 and so on, records as
 * name.key, and a query with nothing to report writes nothing.
 */
#include "VarTagTestSupport.h"

#include "support/SoundFixtures.h"

#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using test::VarGame;
using Expected = std::map<std::string, std::string>;

// Compares every expected variable with its current text in the game; the label goes in front of
// each failure so one helper can serve several stages of a test.
void ExpectVariables(VarGame& game, const Expected& expected, const std::string& label = "")
{
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(game.Get(name), value) << label << " " << name;
    }
}

TEST(CSolvaneVarQueriesTest, MessageLayerMeasuresComeFromTheCurrentLayer)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    // Runs all three queries again each time it is called, so the variables show the layer as it
    // stands at that moment.
    const auto measure = [&game] {
        game.Var({{"name", "w"}, {"system", "get_message_layer_width"}});
        game.Var({{"name", "h"}, {"system", "get_message_layer_height"}});
        game.Var({{"name", "lw"}, {"system", "get_message_layer_line_width"}});
    };
    measure();
    // A layer with no text yet reports zero for the width, the height and the last line width.
    ExpectVariables(game, {{"w", "0"}, {"h", "0"}, {"lw", "0"}}, "empty");

    // Two lines, the first the longer: the widest line, the bottom of the second line and the
    // width of the last line, each cut to an integer.
    CTextLayer& layer = *game.Stage().GetCurrentMessageLayer();
    layer.AddString("abcdef");
    layer.NewLine(false);
    layer.AddString("ab");
    measure();
    // These guards keep the checks below meaningful: "w" must be the widest line and not just the
    // last one, which only shows when the two widths differ.
    ASSERT_GT(layer.GetLastLineWidth(), 0.0f);
    ASSERT_GT(layer.GetTextWidth(), layer.GetLastLineWidth());
    // The query cuts toward zero, so a width of 41.7 is expected as "41".
    EXPECT_EQ(game.Get("w"), std::to_string(static_cast<int>(std::trunc(layer.GetTextWidth()))));
    EXPECT_EQ(game.Get("h"), std::to_string(static_cast<int>(std::trunc(layer.GetCurrentLineBottom()))));
    EXPECT_EQ(game.Get("lw"), std::to_string(static_cast<int>(std::trunc(layer.GetLastLineWidth()))));
}

TEST(CSolvaneVarQueriesTest, MessageAndBacklogTagsListFontsThenBlocks)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    CFontProperty font;
    font.SetFromParameters({{"size", "31"}});
    CScriptBlock text("print", "data", "Hello, world", 3);
    CScriptBlock wait("@", 4);
    CScriptBlock other("print", "data", "old page", 1);

    CSaveData& save = *game.Engine().GetSaveData();
    // "msg" has one font on its stack and two blocks; "blank" exists with no blocks, so it yields
    // an empty array (size 0), while an unknown id such as "nobody" writes nothing at all.
    save.pageBlocks["msg"] = {text, wait};
    save.pageFontStacks["msg"] = {font};
    save.pageBlocks["blank"] = {};

    CBackLog& backlog = *game.Engine().GetBackLog();
    // Page 0 has an empty font stack, so even with allfont=1 it lists only its block; page 1 lists
    // its font first.
    backlog.pageBlocks = {{other}, {text, wait}};
    backlog.fontStacks = {{}, {font}};

    const std::string fontText = font.ToString();
    struct Case {
        std::map<std::string, std::string> attributes;
        std::vector<std::string> items;  // empty with written false: nothing written
        bool written;
    };
    const std::vector<Case> cases = {
        {{{"system", "get_message_tags"}, {"id", "msg"}}, {"print,data,Hello\\, world", "@"}, true},
        {{{"system", "get_message_tags"}, {"id", "msg"}, {"allfont", "1"}},
         {fontText, "print,data,Hello\\, world", "@"},
         true},
        {{{"system", "get_message_tags"}, {"id", "msg"}, {"allfont", "0"}}, {"print,data,Hello\\, world", "@"}, true},
        {{{"system", "get_message_tags"}, {"id", "blank"}, {"allfont", "1"}}, {}, true},
        {{{"system", "get_message_tags"}, {"id", "nobody"}}, {}, false},
        {{{"system", "get_backlog_tags"}, {"page", "0"}, {"allfont", "1"}}, {"print,data,old page"}, true},
        {{{"system", "get_backlog_tags"}, {"page", "1"}, {"allfont", "1"}},
         {fontText, "print,data,Hello\\, world", "@"},
         true},
        {{{"system", "get_backlog_tags"}, {"page", "1"}}, {"print,data,Hello\\, world", "@"}, true},
        {{{"system", "get_backlog_tags"}, {"page", "2"}}, {}, false},
        {{{"system", "get_backlog_tags"}, {"page", "-1"}}, {}, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, so a case that expects nothing cannot see an old
        // tags.size.
        game.Variables().EraseNonSystem("tags");
        auto attributes = c.attributes;
        attributes["name"] = "tags";
        game.Var(attributes);
        const std::string label = c.attributes.at("system") + " " + c.attributes.rbegin()->second;
        if (!c.written) {
            EXPECT_FALSE(game.Exists("tags.size")) << label;
            continue;
        }
        // ASSERT rather than EXPECT: a wrong count stops the case before the loop reads elements
        // that may not exist.
        ASSERT_EQ(game.Get("tags.size"), std::to_string(c.items.size())) << label;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(game.Get("tags." + std::to_string(i)), c.items[i]) << label << " " << i;
        }
    }
    game.Var({{"name", "pages"}, {"system", "get_backlog_size"}});
    // Two pages, as assigned to the backlog above.
    EXPECT_EQ(game.Get("pages"), "2");
}

TEST(CSolvaneVarQueriesTest, LayerInfoReadsTheBackPageByPathOrForEveryLayer)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    CStage& stage = *game.Engine().GetStage();
    const auto root = stage.GetRootLayer();
    const auto makeLayer = [&stage] {
        // Each layer gets the stage's own renderer and surface manager.
        return std::make_shared<CSolvaneLayer>(stage.GetRenderer(), stage.GetSurfaceManager());
    };
    auto bg = makeLayer();
    root->SetLayer("bg", bg);
    // A dotted path puts "face" under "bg"; when every layer is listed it comes straight after its
    // parent.
    root->SetLayer("bg.face", makeLayer());
    root->SetLayer("ui", makeLayer());
    // The numbers in bgValues follow from these: "-3.7" is cut toward zero to -3, not floored to
    // -4, "10.9" becomes 10, and "ff8000" is hex, 255*65536 + 128*256 = 16744448.
    bg->ApplyProperties({{"left", "-3.7"},
                         {"top", "10.9"},
                         {"alpha", "255"},
                         {"xscale", "50"},
                         {"yscale", "250"},
                         {"rotate", "30"},
                         {"layermode", "multiply"},
                         {"negative", "1"},
                         {"grayscale", "1"},
                         {"colormultiply", "ff8000"},
                         {"shader", "sepia"},
                         {"visible", "0"}});
    // A zero alpha sets "ui" apart from the plain "face" layer in the listings below.
    root->FindLayer("ui")->SetAlpha(0.0f);

    const Expected bgValues = {
        {"left", "-3"},      {"top", "10"},     {"width", "0"},     {"height", "0"},
        {"alpha", "255"},    {"xscale", "50"},  {"yscale", "250"},  {"rotate", "30"},
        {"layermode", "2"},  {"negative", "1"}, {"grayscale", "1"}, {"colormultiply", "16744448"},
        {"shader", "sepia"}, {"visible", "0"},
    };
    // A layer with nothing applied reports these defaults, with colormultiply 16777215 (0xFFFFFF)
    // and an empty shader.
    const Expected plainValues = {
        {"left", "0"},      {"top", "0"},      {"width", "0"},     {"height", "0"},
        {"alpha", "255"},   {"xscale", "100"}, {"yscale", "100"},  {"rotate", "0"},
        {"layermode", "0"}, {"negative", "0"}, {"grayscale", "0"}, {"colormultiply", "16777215"},
        {"shader", ""},     {"visible", "1"},
    };
    const auto expectLayer = [&game](const std::string& prefix, const Expected& values) {
        for (const auto& [key, value] : values) {
            EXPECT_EQ(game.Get(prefix + "." + key), value) << prefix << "." << key;
        }
    };

    game.Var({{"name", "one"}, {"system", "get_layer_info"}, {"id", "bg"}});
    expectLayer("one", bgValues);
    game.Var({{"name", "face"}, {"system", "get_layer_info"}, {"id", "bg.face"}});
    expectLayer("face", plainValues);
    game.Var({{"name", "none"}, {"system", "get_layer_info"}, {"id", "bg.missing"}});
    // A path that names no layer writes no fields.
    EXPECT_FALSE(game.Exists("none.left"));

    Expected uiValues = plainValues;
    uiValues["alpha"] = "0";
    // Without an id every layer is listed as an array of records, each with its path in ".id".
    game.Var({{"name", "all"}, {"system", "get_layer_info"}});
    EXPECT_EQ(game.Get("all.size"), "3");
    const std::vector<std::pair<std::string, const Expected*>> inOrder = {
        {"bg", &bgValues}, {"bg.face", &plainValues}, {"ui", &uiValues}};
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        const std::string prefix = "all." + std::to_string(i);
        EXPECT_EQ(game.Get(prefix + ".id"), inOrder[i].first);
        expectLayer(prefix, *inOrder[i].second);
    }

    // style=map keys each record by its path instead of its index, so no numbered entries are
    // written.
    game.Var({{"name", "map"}, {"system", "get_layer_info"}, {"style", "map"}});
    EXPECT_EQ(game.Get("map.size"), "3");
    for (const auto& [path, values] : inOrder) {
        EXPECT_EQ(game.Get("map." + path + ".id"), path);
        expectLayer("map." + path, *values);
    }
    EXPECT_FALSE(game.Exists("map.0.id"));
}

TEST(CSolvaneVarQueriesTest, SoundInfoReportsEffectsAndMusic)
{
    VarGame game;
    // The wave file must exist before boot so the effect manager can load it.
    game.WriteFile("se.wav", test::Wave16(1, 8000, std::vector<std::int16_t>(16000, 0)));
    ASSERT_TRUE(game.BootIdle());
    CSoundManager& effects = *game.Engine().GetEffectSoundManager();
    // Made after the looping one has started: a new sound clears away the stopped ones.
    const int looping = effects.Create("se.wav", 0);
    ASSERT_NE(looping, 0);
    ASSERT_FALSE(effects.Play(looping, 0, true));
    // Both handles must be nonzero, since the music is reported under id 0.
    const int idle = effects.Create("se.wav", 0);
    ASSERT_NE(idle, 0);
    effects.SetVolume(looping, 0, 500, 0);
    effects.SetPan(looping, -300, 0);
    auto& ids = game.Engine().GetEffectSoundIds();
    // Script names map to handles here; get_sound_info with an id looks the name up in this table.
    ids["rain"] = looping;
    ids["bell"] = idle;

    game.Var({{"name", "rain"}, {"system", "get_sound_info"}, {"id", "rain"}});
    ExpectVariables(game, {{"rain.playing", "2"}, {"rain.gain", "500"}, {"rain.pan", "-300"}});
    // For an unknown name only "playing" is written, as 0; gain and pan are left out.
    game.Var({{"name", "gone"}, {"system", "get_sound_info"}, {"id", "thunder"}});
    EXPECT_EQ(game.Get("gone.playing"), "0");
    EXPECT_FALSE(game.Exists("gone.gain"));

    // No music plays: its id 0 has no sound (volume -1).
    game.Var({{"name", "all"}, {"system", "get_sound_info"}});
    // Without an id the top-level fields describe the music, and the effects follow as an array in
    // name order: "bell" comes before "rain" even though "rain" was registered first.
    ExpectVariables(game, {
                              {"all.playing", "0"},
                              {"all.gain", "-1"},
                              {"all.pan", "0"},
                              {"all.size", "2"},
                              {"all.0.id", "bell"},
                              {"all.0.playing", "0"},
                              {"all.0.gain", "1000"},
                              {"all.0.pan", "0"},
                              {"all.1.id", "rain"},
                              {"all.1.playing", "2"},
                              {"all.1.gain", "500"},
                              {"all.1.pan", "-300"},
                          });
}

}  // namespace
}  // namespace solvane
