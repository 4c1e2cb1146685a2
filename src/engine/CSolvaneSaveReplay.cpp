/*
 * Restores a saved slot onto the running engine. RestoreSlotState reads the archive into a
 * SaveState through ReadSlotState and applies it only when nothing was damaged. ApplySlotState
 * boots the engine, moves in each field the save held, loads the saved scripts and finds each
 * caret again in them. It then stops the engine and replays the recorded tags in a fixed order:
 * message pages, layers, and then sounds. Replay lets through only the tag names that CSaveData
 * allows for each kind of record. The engine's state is then put back as it was saved.
 */
#include "engine/CSolvane.h"

#include "base/CSerializer.h"
#include "base/LogLevel.h"
#include "display/CBackLog.h"
#include "display/CLayerSet.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/SaveState.h"
#include "save/CSaveData.h"

#include <cstdlib>
#include <utility>

namespace solvane {

namespace {

constexpr const char* kRepaired = "ロードデータを自己修復しました file:%s index:%d->%lu";
constexpr const char* kRepairFailed = "ロードデータの自己修復に失敗しました file:%s index:%d";
constexpr const char* kNotReplayed = "セーブデータの %s タグは再現できないため飛ばしました。";
// Saves of this version and older wrote a colour multiplication of 0 for "none".
constexpr std::uint32_t kLastBlackMultiplyVersion = 1002;

// Moves a loaded field into the engine only when the save held it. An empty optional leaves the
// target as Boot set it, so a save without that tag keeps the booted value.
template <typename T>
void Take(std::optional<T>& from, T& to)
{
    if (from) {
        to = std::move(*from);
    }
}

// A caret whose saved block stands elsewhere in an edited script moves to it: the block's line
// and attributes find it again when tags were added or removed on earlier lines.
void RepairCaret(CSolvane& engine, CSolvane::CCaret& caret)
{
    // Without a positive line the saved block cannot mark a place, so the index stays as it is and
    // nothing is logged.
    if (caret.block.line <= 0) {
        return;
    }
    const BlockList* blocks = engine.FindScript(caret.file);
    // A script that is not loaded counts as empty. Any index is then out of range, and the caret
    // goes to the failure log below with its index unchanged.
    const std::size_t count = blocks != nullptr ? blocks->size() : 0;
    const std::int32_t index = caret.index;
    if (index >= 0 && static_cast<std::size_t>(index) < count) {
        const auto& at = (*blocks)[static_cast<std::size_t>(index)];
        // This is the usual case: the script is unchanged at this spot, so the index is kept.
        if (at && at->Equals(caret.block)) {
            return;
        }
        // The first equal block wins. For example, a caret saved at index 10 whose block now sits
        // at 12, after two tags were added above it, logs "10->12" and moves to 12. The search
        // runs only when the saved index was in range.
        for (std::size_t j = 0; j < count; ++j) {
            if ((*blocks)[j] && (*blocks)[j]->Equals(caret.block)) {
                engine.Log(LogLevel::Error, kRepaired, caret.file.c_str(), index, static_cast<unsigned long>(j));
                caret.index = static_cast<std::int32_t>(j);
                return;
            }
        }
    }
    // This is reached when the index is out of range or when no block in the script equals the
    // saved one. The caret keeps its old index.
    engine.Log(LogLevel::Error, kRepairFailed, caret.file.c_str(), index);
}

// Runs one recorded tag again during a load. The group chooses which set of allowed tag names from
// CSaveData the block is checked against.
void Replay(CSolvane& engine, const CScriptBlock& block, CSaveData::ReplayGroup group)
{
    // An empty name marks an empty record, such as a default-constructed block, and is skipped
    // without a warning.
    if (block.name.empty()) {
        return;
    }
    // A save file is outside input: only what a tag records is run again, never a tag that
    // jumps, calls, writes files or runs code.
    if (CSaveData::ReplayedTags(group).count(block.name) == 0) {
        engine.Log(LogLevel::Warning, kNotReplayed, block.name.c_str());
        return;
    }
    engine.DispatchTag(block, true);
}

}  // namespace

// Returns true when the archive is damaged or lacks a caret, and in that case leaves the engine
// untouched. Only a state that was read without damage reaches ApplySlotState.
bool CSolvane::RestoreSlotState(CSerializer& archive, std::uint32_t version, CSaveData& records)
{
    SaveState state;
    if (LacksCaret(archive) || ReadSlotState(archive, state)) {
        return true;
    }
    ApplySlotState(state, version, records);
    return false;
}

// Runs the same checks as RestoreSlotState on a state that is thrown away, without touching the
// engine.
bool CSolvane::IsSlotStateDamaged(CSerializer& archive)
{
    SaveState state;
    return LacksCaret(archive) || ReadSlotState(archive, state);
}

void CSolvane::ApplySlotState(SaveState& s, std::uint32_t version, CSaveData& records)
{
    CSolvane& e = *this;
    // Boot(true) runs before anything is taken, so the saved fields below overwrite what it sets
    // and not the other way round.
    e.Boot(true);

    Take(s.autoModeAllowed, e.m_autoModeAllowed);
    Take(s.autoMode, e.m_autoMode);
    Take(s.autoModeIndicators, e.m_autoModeIndicators);
    Take(s.skipAllowed, e.m_skipAllowed);
    Take(s.commandSkip, e.m_commandSkip);
    Take(s.controlSkip, e.m_controlSkip);
    Take(s.macroFiles, e.m_macroFiles);
    Take(s.readTracking, e.m_readTracking);
    Take(s.caret, e.m_caret);
    Take(s.callStack, e.m_callStack);
    Take(s.rightClickAllowed, e.m_rightClickAllowed);
    Take(s.rightClickScript, e.m_rightClickScript);
    Take(s.inRightClick, e.m_inRightClick);
    Take(s.rightClickDepth, e.m_rightClickDepth);
    Take(s.autoSaveMode, e.m_autoSaveMode);
    Take(s.debugMode, e.m_debugMode);
    Take(s.debugLevel, e.m_debugLevel);
    Take(s.autoModeStopsOnClick, e.m_autoModeStopsOnClick);
    Take(s.autoModeStopsOnStop, e.m_autoModeStopsOnStop);
    Take(s.autoModeSyncList, e.m_autoModeSyncList);
    Take(s.unreadSkipAllowed, e.m_unreadSkipAllowed);
    Take(s.avoidImage, e.m_avoidImage);
    Take(s.avoidButtonMode, e.m_avoidButtonMode);
    Take(s.currentMessageLayerName, e.m_currentMessageLayerName);
    Take(s.messageLayerStack, e.m_messageLayerStack);
    Take(s.fontProperty, e.m_defaultFontProperty);
    Take(s.inTweens, e.m_inTweens);
    Take(s.outTweens, e.m_outTweens);
    Take(s.showTweens, e.m_showTweens);
    Take(s.hideTweens, e.m_hideTweens);
    Take(s.hideAllowed, e.m_hideAllowed);
    Take(s.hideLayerSet, e.m_hideLayerSet);
    Take(s.backlogLayerName, e.m_backlogLayerName);
    Take(s.writeBacklog, e.m_writeBacklog);
    Take(s.backlogIncludeFont, e.m_backlogIncludeFont);
    Take(s.backlogAllowed, e.m_backlogAllowed);
    Take(s.backlogHideLayerSet, e.m_backlogHideLayerSet);
    Take(s.backlogLayers, e.m_backlogLayers);
    Take(s.glyphInfos, e.m_glyphInfos);
    // The archive holds this as a signed 32-bit value; the writer casts the other way, so the
    // number survives the round trip.
    if (s.cursorHideDelay) {
        e.m_cursorHideDelay = static_cast<std::uint32_t>(*s.cursorHideDelay);
    }
    Take(s.pushHandlers, e.m_pushHandlers);
    Take(s.repeatPushHandlers, e.m_repeatPushHandlers);
    // These must stay in the same order as the writer's table, because modeEvents[i] was read from
    // tag 40+i. Swapping two entries would attach a saved handler to the wrong event.
    static constexpr EngineEvent kModeEvents[SaveState::kModeEventCount] = {
        EngineEvent::AutoModeIn,     EngineEvent::AutoModeOut,   EngineEvent::CommandSkipIn,
        EngineEvent::CommandSkipOut, EngineEvent::ControlSkipIn, EngineEvent::ControlSkipOut,
        EngineEvent::HideIn,         EngineEvent::HideOut,       EngineEvent::BacklogIn,
        EngineEvent::BacklogOut,
    };
    for (std::size_t i = 0; i < SaveState::kModeEventCount; ++i) {
        Take(s.modeEvents[i], e.GetEngineEventBlock(kModeEvents[i]));
    }
    Take(s.windowButtonHandlers, e.m_windowButtonHandlers);
    Take(s.windowButtonEvent, e.GetEngineEventBlock(EngineEvent::WindowButton));
    Take(s.directionEvent, e.GetEngineEventBlock(EngineEvent::DirectionChange));
    for (std::size_t i = 0; i < s.luaHandlerNames.size(); ++i) {
        Take(s.luaHandlerNames[i], e.m_luaHandlerNames[i]);
    }
    Take(s.pageBlocks, records.pageBlocks);
    Take(s.pageFontStacks, records.pageFontStacks);
    Take(s.pageStartProhibit, records.pageStartProhibit);
    Take(s.pageProhibit, records.pageProhibit);
    Take(s.pageStartTextRule, records.pageStartTextRule);
    Take(s.pageTextRule, records.pageTextRule);
    Take(s.layerBlocks, records.layerBlocks);
    Take(s.loopingSounds, records.loopingSounds);
    Take(s.bgmLooping, records.bgmLooping);
    Take(s.bgmBlock, records.bgmBlock);
    // A bgm that was not looping is not replayed, so its block is reset to an empty record.
    if (!records.bgmLooping) {
        records.bgmBlock = CScriptBlock();
    }
    if (s.keyConfig) {
        e.m_keyConfig = std::move(s.keyConfig);
    }
    if (s.variables) {
        e.m_variables->TakeGameState(*s.variables);
    }
    // The backlog is replaced as a whole shared object, never merged with the current one.
    if (s.backLog) {
        e.m_backLog = std::move(s.backLog);
    } else {
        // A save without the backlog loads with an empty one, not the one on screen.
        e.m_backLog = std::make_shared<CBackLog>(e.m_backLogHost.get());
    }

    // The scripts of the saved positions, then the positions found again in them.
    for (CSolvane::CCaret& caret : e.m_callStack) {
        // Scripts are loaded before any caret is repaired, because RepairCaret finds blocks
        // through FindScript and sees a script that is not yet loaded as empty.
        e.LoadScript(caret.file);
    }
    e.LoadScript(e.m_caret.file);
    for (CSolvane::CCaret& caret : e.m_callStack) {
        RepairCaret(e, caret);
    }
    RepairCaret(e, e.m_caret);

    // Stopped for the load: the replayed tags cannot move the engine out of it.
    const EngineState savedPrevious = e.m_caret.previousState;
    e.SetState(State::LoadStopped);
    CStage& stage = *e.m_stage;
    // Layers recorded under tag 64, the ones that were in the stage tree when saved, are selected
    // with 1. The page replays below select with 0.
    for (const std::string& name : s.layeredMessageLayers) {
        stage.SelectMessageLayer(name, 1);
    }
    // Only the top entry of each layer's font stack is assigned to that layer. The whole stacks go
    // to m_fontStacks.
    e.m_fontStacks = records.pageFontStacks;
    for (const auto& [name, stack] : records.pageFontStacks) {
        if (stack.empty()) {
            continue;
        }
        stage.SelectMessageLayer(name, 0);
        if (const auto& layer = stage.GetCurrentMessageLayer()) {
            layer->GetValues().Assign(stack.back().values);
        }
    }
    // Only the start-of-page prohibit and text rules are replayed; pageProhibit and pageTextRule
    // are restored into records but not run here. Each map is walked from a copy, so a replayed
    // tag cannot change the map under the loop.
    for (const auto* rules : {&records.pageStartProhibit, &records.pageStartTextRule}) {
        const std::map<std::string, CScriptBlock> copy = *rules;
        for (const auto& [name, block] : copy) {
            stage.SelectMessageLayer(name, 0);
            Replay(e, block, CSaveData::ReplayGroup::Page);
        }
    }

    // Kept because each page replay below overwrites m_currentMessageLayerName; it is restored
    // afterwards, along with its script variable.
    const std::string current = e.m_currentMessageLayerName;
    const auto pages = records.pageBlocks;  // the replayed tags must not grow what is being walked
    for (const auto& [name, blocks] : pages) {
        stage.SelectMessageLayer(name, 0);
        e.m_currentMessageLayerName = name;
        bool hidden = false;
        for (const CScriptBlock& block : blocks) {
            // scein and sceout are not replayed. They only decide whether the page ends shown or
            // hidden, and the last one wins: for the sequence sceout, text, scein, the page ends
            // shown.
            if (block.name == "scein") {
                hidden = false;
            } else if (block.name == "sceout") {
                hidden = true;
            } else {
                Replay(e, block, CSaveData::ReplayGroup::Page);
            }
        }
        const auto& layer = stage.GetCurrentMessageLayer();
        if (!layer) {
            continue;
        }
        // A layer with no tween list of the needed kind gets an empty list. A hidden page has its
        // tweens finished at once, so it loads already in its end state.
        const auto& tweens = hidden ? e.m_hideTweens : e.m_showTweens;
        const auto list = tweens.find(name);
        layer->ShowWithTweens(list != tweens.end() ? list->second : CTextLayer::TweenList(), false);
        if (hidden) {
            layer->FinishShowTweens();
        }
    }
    stage.SelectMessageLayer(current, 0);
    e.m_currentMessageLayerName = current;
    e.m_variables->SetString("s.current_message_layer", current);

    // Example: a save of version 1002 with colormultiply "000000" on an lyprop block gets
    // "FFFFFF". strtoul also returns 0 for text that is not hex, so such text is replaced too.
    // Saves of version 1003 and later are left alone.
    if (version <= kLastBlackMultiplyVersion) {
        for (auto& [id, blocks] : records.layerBlocks) {
            for (CScriptBlock& block : blocks) {
                const auto colour = block.attributes.find("colormultiply");
                if ((block.name == "lyprop" || block.name == "anime") && colour != block.attributes.end() &&
                    std::strtoul(colour->second.c_str(), nullptr, 16) == 0) {
                    colour->second = "FFFFFF";
                }
            }
        }
    }
    // Copied after the colour rewrite, so the replays see the rewritten values, and walked as a
    // copy so the replays cannot grow it.
    const auto layers = records.layerBlocks;
    // The first pass replays the tags that create layers (lyc, anime, video) and the second pass
    // replays all other tags. Property tags therefore run after every creating tag, whatever the
    // order of ids in the map.
    for (const bool creating : {true, false}) {
        for (const auto& [id, blocks] : layers) {
            for (const CScriptBlock& block : blocks) {
                const bool creates = block.name == "lyc" || block.name == "anime" || block.name == "video";
                if (creates == creating) {
                    Replay(e, block, CSaveData::ReplayGroup::Layer);
                }
            }
        }
    }

    // The layers were built on the back page; what was recorded is what was on screen.
    if (e.m_debugSkipTarget == 0) {
        stage.Flip();
    }

    // The click-wait and page-wait glyph layers start hidden after a load. An empty path names no
    // glyph and is skipped.
    for (const auto& [layerName, glyph] : e.m_glyphInfos) {
        for (const std::string* path : {&glyph.clickWaitPath, &glyph.pageWaitPath}) {
            if (path->empty()) {
                continue;
            }
            if (const auto layer = stage.GetRootLayer()->FindLayer(*path)) {
                layer->SetVisible(false);
            }
        }
    }

    // Sounds are replayed last, after the stage is built. The bgm comes first, and only when it
    // was looping at save time.
    if (records.bgmLooping) {
        Replay(e, CScriptBlock(records.bgmBlock), CSaveData::ReplayGroup::Sound);
    }
    const auto sounds = records.loopingSounds;
    for (const auto& [id, block] : sounds) {
        Replay(e, block, CSaveData::ReplayGroup::Sound);
    }

    // Back to the saved state; the state under it is the saved one too, not the load's stop,
    // which nothing could leave again.
    e.RestoreState();
    e.m_caret.previousState = savedPrevious;
    // Auto mode and both skips are switched off after the state is restored, whatever the save
    // held for m_autoMode, m_commandSkip and m_controlSkip.
    e.SetAutoMode(false, false);
    e.SetCommandSkip(false, false);
    e.SetControlSkip(false);
}

}  // namespace solvane
