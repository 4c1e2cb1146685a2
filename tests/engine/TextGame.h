#pragma once

#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include "base/TextConversion.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <filesystem>
#include <string>
#include <vector>

namespace solvane::test {

inline const std::string kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// A one-script game logging errors and warnings on a 160x120 screen. Its current message layer
// draws IPA Gothic 24 (full-width characters 24 pixels wide, ASCII 12, lines 32 high with their
// ruby row of 8) into a text area 120 wide at (10, 20): five full-width characters to a line.
struct TextGame : GameRunner {
    float areaHeight;

    // A Shift_JIS game gets its script, written here in UTF-8, converted.
    explicit TextGame(const std::string& script, float height = 64.0f, Encoding encoding = Encoding::Utf8)
        : GameRunner(MakeOptions(encoding)), areaHeight(height)
    {
        WriteFile("first.iet", encoding == Encoding::ShiftJis ? Utf8ToShiftJis(script) : script);
    }

    static GameRunner::Options MakeOptions(Encoding encoding)
    {
        GameRunner::Options options;
        options.encoding = encoding;
        options.debugLevel = 2;
        options.screenWidth = 160;
        options.screenHeight = 120;
        return options;
    }

    static bool FontMissing() { return !std::filesystem::exists(kIpaGothic); }

    // Boots and shapes the layer before the first block runs; true on failure.
    bool Boot()
    {
        if (GameRunner::Boot()) {
            return true;
        }
        auto& values = Layer().GetValues();
        values.face = values.rubyface = kIpaGothic;
        values.left = 10.0f;
        values.top = 20.0f;
        values.width = 120.0f;
        values.height = areaHeight;
        return false;
    }

    CLinkableTextLayer& Layer() { return *Stage().GetCurrentMessageLayer(); }
    CSaveData& Records() { return *Engine().GetSaveData(); }

    // Characters on each line of the page, without the empty line a break leaves at the end.
    std::vector<int> LineCounts()
    {
        std::vector<int> counts;
        for (const auto& line : Layer().GetLines()) {
            counts.push_back(line->charCount);
        }
        while (!counts.empty() && counts.back() == 0) {
            counts.pop_back();
        }
        return counts;
    }

    // The blocks in tag form.
    static std::vector<std::string> Tags(const std::vector<CScriptBlock>& blocks)
    {
        std::vector<std::string> tags;
        for (const CScriptBlock& block : blocks) {
            tags.push_back(block.ToString());
        }
        return tags;
    }
    std::vector<std::string> PageRecord() { return Tags(Records().pageBlocks[""]); }

    void Click()
    {
        ClickAt(Frame() + 1);
        Step(2);
    }
};

}  // namespace solvane::test
