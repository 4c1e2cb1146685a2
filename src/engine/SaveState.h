#pragma once

#include "base/CScriptBlock.h"
#include "display/CBackLog.h"
#include "display/CFontProperty.h"
#include "display/CTextLayer.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneKeyConfig.h"
#include "engine/CSolvaneVariables.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace solvane {

// A slot save's game state as read from its archive, before any of it reaches the engine: a
// member is empty when its tag was not in the archive (the reset value then stays).
struct SaveState {
    using IconMap = std::map<std::string, CSolvane::CIconInfo>;
    using GlyphMap = std::map<std::string, CSolvane::CGlyphInfo>;
    using BlockMap = std::map<std::int32_t, CScriptBlock>;
    using NamedBlocks = std::map<std::string, CScriptBlock>;
    using BlockLists = std::map<std::string, std::vector<CScriptBlock>>;
    using FontStacks = std::map<std::string, std::deque<CFontProperty>>;
    using TweenLists = std::map<std::string, CTextLayer::TweenList>;

    // The engine events whose blocks tags 40 to 49 hold, in that order.
    static constexpr std::size_t kModeEventCount = 10;

    std::optional<bool> autoModeAllowed;
    std::optional<bool> autoMode;
    std::optional<IconMap> autoModeIndicators;
    std::optional<bool> skipAllowed;
    std::optional<bool> commandSkip;
    std::optional<bool> controlSkip;
    std::optional<std::vector<std::string>> macroFiles;
    std::optional<bool> readTracking;
    std::optional<CSolvane::CCaret> caret;
    std::optional<std::deque<CSolvane::CCaret>> callStack;
    std::optional<bool> rightClickAllowed;
    std::optional<std::string> rightClickScript;
    std::optional<bool> inRightClick;
    std::optional<std::int32_t> rightClickDepth;
    std::optional<std::int32_t> autoSaveMode;
    std::optional<std::int32_t> debugMode;
    std::optional<std::int32_t> debugLevel;
    std::optional<bool> autoModeStopsOnClick;
    std::optional<bool> autoModeStopsOnStop;
    std::optional<std::vector<std::string>> autoModeSyncList;
    std::optional<bool> unreadSkipAllowed;
    std::optional<std::string> avoidImage;
    std::optional<std::int32_t> avoidButtonMode;
    std::optional<std::string> currentMessageLayerName;
    std::optional<std::deque<std::string>> messageLayerStack;
    std::optional<CFontProperty> fontProperty;
    std::optional<TweenLists> inTweens;
    std::optional<TweenLists> outTweens;
    std::optional<TweenLists> showTweens;
    std::optional<TweenLists> hideTweens;
    std::optional<bool> hideAllowed;
    std::optional<std::set<std::string>> hideLayerSet;
    std::optional<std::string> backlogLayerName;
    std::optional<bool> writeBacklog;
    std::optional<bool> backlogIncludeFont;
    std::optional<bool> backlogAllowed;
    std::optional<std::set<std::string>> backlogHideLayerSet;
    std::optional<IconMap> backlogLayers;
    std::optional<GlyphMap> glyphInfos;
    std::optional<std::int32_t> cursorHideDelay;
    std::optional<BlockMap> pushHandlers;
    std::optional<BlockMap> repeatPushHandlers;
    std::array<std::optional<CScriptBlock>, kModeEventCount> modeEvents;
    std::optional<BlockMap> windowButtonHandlers;
    std::optional<CScriptBlock> windowButtonEvent;
    std::optional<CScriptBlock> directionEvent;
    std::array<std::optional<std::string>, static_cast<std::size_t>(LuaHandler::Count)> luaHandlerNames;
    std::optional<BlockLists> pageBlocks;
    std::optional<FontStacks> pageFontStacks;
    std::optional<NamedBlocks> pageStartProhibit;
    std::optional<NamedBlocks> pageProhibit;
    std::optional<NamedBlocks> pageStartTextRule;
    std::optional<NamedBlocks> pageTextRule;
    std::optional<BlockLists> layerBlocks;
    std::optional<NamedBlocks> loopingSounds;
    std::optional<bool> bgmLooping;
    std::optional<CScriptBlock> bgmBlock;
    std::shared_ptr<CSolvane::CSolvaneKeyConfig> keyConfig;
    std::unique_ptr<CSolvaneVariables> variables;
    std::vector<std::string> layeredMessageLayers;
    std::shared_ptr<CBackLog> backLog;
};

// True when a tagged slot archive has no caret: there is nothing to resume at (an empty archive
// would restart the game at the boot script). Every other missing entry keeps its reset value.
bool LacksCaret(CSerializer& archive);

}  // namespace solvane
