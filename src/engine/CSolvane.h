#pragma once

#include "base/CScriptBlock.h"
#include "base/Encoding.h"
#include "base/ISerializable.h"
#include "base/LogLevel.h"
#include "display/CFontProperty.h"
#include "display/CTextLayer.h"
#include "engine/CSolvaneParser.h"
#include "lua/ILuaEngine.h"
#include "save/ISaveDataEngine.h"
#include "window/CIme.h"
#include "window/CTextField.h"
#include "window/IMainWindowEngine.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace solvane {

class CDialog;
class CFileFactory;
class CInput;
class CKeyConfig;
class CLua;
class CMixer;
class CMultiTouch;
class CMultiTouchBase;
class CSaveData;
class CSolvaneHttp;
class CSolvaneVariables;
class CSoundLoaders;
class CSoundManager;
class CSoundPlayerFactory;
class CBackLog;
class CSolvaneLayer;
class CStage;
class IBackLogEngine;
class CWindow;
class CProcessCommunication;
class CDebugActorFactory;
class CServerSocket;
class CSolvaneDebugEngine;
struct SaveState;

namespace platform {
class InputDevices;
}

// The slots of the Lua handler names (onClickWait and onClickWaitIn share one).
enum class LuaHandler : std::int32_t {
    EnterFrame = 0,
    ClickWaitIn,
    ClickWaitOut,
    Save,
    Load,
    InputEvent,
    DebugSkipOut,
    Count,
};

// The run state held in the caret.
using EngineState = std::int32_t;
namespace State {
constexpr EngineState Run = 0;
constexpr EngineState ClickWait = 1;
constexpr EngineState Transition = 2;
constexpr EngineState Stopped = 3;
constexpr EngineState TimedWait = 4;
constexpr EngineState Hide = 5;
constexpr EngineState Backlog = 6;
constexpr EngineState Movie = 7;
constexpr EngineState Http = 8;
constexpr EngineState Dialog = 9;
constexpr EngineState LoadStopped = 13;
constexpr EngineState Exit = 14;
}  // namespace State

// The engine-level events whose handler blocks the seton tags store.
enum class EngineEvent : std::int32_t {
    AutoModeIn = 0,
    AutoModeOut,
    CommandSkipIn,
    CommandSkipOut,
    ControlSkipIn,
    ControlSkipOut,
    HideIn,
    HideOut,
    BacklogIn,
    BacklogOut,
    WindowButton,
    DirectionChange,
    Count,
};

// The engine object: one per game window; it owns every other object of the running game and
// all script state, and runs the scenario one frame at a time.
class CSolvane : public IMainWindowEngine, public ILuaEngine, public ISaveDataEngine {
public:
    class CSolvaneInput;
    class CSolvaneKeyConfig;

    // The click-wait and page-wait glyphs of one message layer.
    class CGlyphInfo : public ISerializable {
    public:
        void Save(CSerializer& archive) const override;
        void Load(CSerializer& archive) override;

        bool homing = false;
        bool clickWaitSet = false;
        bool pageWaitSet = false;
        std::string clickWaitPath;
        std::string pageWaitPath;
        std::int32_t clickWaitX = 0;
        std::int32_t clickWaitY = 0;
        std::int32_t pageWaitX = 0;
        std::int32_t pageWaitY = 0;
    };

    // The script cursor: file, next block, wait conditions, pending blocks and the run state.
    class CCaret : public ISerializable {
    public:
        CCaret() = default;
        CCaret(std::string file, std::int32_t index) : file(std::move(file)), index(index) {}
        void Save(CSerializer& archive) const override;
        void Load(CSerializer& archive) override;
        // Stores a state without any entry action.
        void SetState(EngineState state)
        {
            previousState = this->state;
            this->state = state;
        }
        bool AnyWaitFlag() const { return timedWait || waitText || waitClear || waitSound || waitMovie; }
        void ClearWait()
        {
            deadline = 0;
            timedWait = waitText = waitClear = waitSound = waitMovie = false;
        }

        std::string file;
        std::int32_t index = 0;
        std::uint32_t deadline = 0;
        bool timedWait = false;
        bool waitText = false;
        bool waitClear = false;
        bool waitSound = false;
        std::string waitedEffectId;
        std::int32_t waitedSoundId = 0;
        bool waitMovie = false;
        std::string waitedLayerPath;
        std::deque<CScriptBlock> pending;
        CScriptBlock block;
        EngineState state = State::Run;
        EngineState previousState = State::Run;
    };

    // A layer shown for a message layer while a mode is on (auto mode, the backlog).
    class CIconInfo : public ISerializable {
    public:
        void Save(CSerializer& archive) const override;
        void Load(CSerializer& archive) override;

        bool shown = false;
        std::string path;
    };

    // A tag's handler gets the dispatcher's own copy of the block, its "$" values expanded, and
    // whether the block is being replayed from a save.
    // A slot save keeps what it must bring back (text on a page, a layer and what was done to it,
    // looping music and effects) as the blocks that made it. So a handler of such a tag records
    // its block (RecordTextBlock, CSaveData::RecordBlock, the save data's layerBlocks,
    // loopingSounds, bgmBlock) unless replay is set: a replayed block already is a record. The
    // replay runs only the names that CSaveData::ReplayedTags lists; a new recorded tag joins them.
    using TagHandler = void (CSolvane::*)(CScriptBlock& block, bool replay);
    // One name of the tag table and the handler it is bound to. Each tag file lists its names
    // beside its handlers (a static function such as FlowTags); the engine binds them all.
    struct TagBinding {
        std::string name;
        TagHandler handler = nullptr;
    };
    // Every binding of the tag table, in the order the engine binds them: each name once.
    static const std::vector<TagBinding>& TagBindings();

    // Without a window the engine has no touch object, an input object only over the given
    // devices, and its sounds mix into the given mixer (a new one when none) instead of a device.
    CSolvane();
    explicit CSolvane(CWindow& window);
    // gpuWithoutWindow: a window-less engine draws with the GPU renderer (when a context can be made).
    CSolvane(CWindow* window, std::shared_ptr<platform::InputDevices> inputDevices, std::shared_ptr<CMixer> mixer,
             bool gpuWithoutWindow = false);
    ~CSolvane() override;
    CSolvane(const CSolvane&) = delete;
    CSolvane& operator=(const CSolvane&) = delete;
    // A window-less engine plays through the sound device as a windowed one does (on the silent
    // output when no device opens); called before Boot.
    void UseSoundDevice();

    // Starts the game from the boot script; true on failure. A reboot keeps the variables.
    bool Boot(bool reboot);
    void SetSystemVariables();
    void SyncVolumes();
    std::string ToEngineEncoding(const std::string& utf8) const override;
    std::string FromEngineEncoding(const std::string& text) const;

    // The engine's text encoding, copied from SystemEncoding when the engine was built.
    Encoding GetEncoding() const override { return m_encoding; }

    // 0 off, 1 console, 2 debugger channel.
    std::int32_t GetDebugMode() const override { return m_debugMode; }
    void SetDebugMode(std::int32_t mode) { m_debugMode = mode; }
    // Lines of a level above this one are not written.
    std::int32_t GetDebugLevel() const override { return m_debugLevel; }
    void SetDebugLevel(std::int32_t level) { m_debugLevel = level; }
    // Index in the caret's file at which a debug skip stops (0: none).
    std::int32_t GetDebugSkipTarget() const { return m_debugSkipTarget; }
    void SetDebugSkipTarget(std::int32_t target) { m_debugSkipTarget = target; }

    // Entries of the call stack: log lines are indented by two blanks for each.
    std::size_t GetCallDepth() const override { return m_callStack.size(); }
    // Calls nest at most this deep: far beyond what games use, it ends a runaway recursion with
    // a script error before the call stack takes the machine's memory.
    static constexpr std::size_t kMaxCallDepth = 10000;
    bool IsCallStackFull() const { return m_callStack.size() >= kMaxCallDepth; }
    // Reports a call refused at the depth limit: true when the stack is full.
    bool RefuseDeepCall(const CScriptBlock& block);

    // One log line of a LogLevel: nothing unless the debug mode is on and the level is at most
    // the debug level; indented, offered to the Lua log filter, then written with a line feed.
    // Formats are UTF-8 literals, given to engines that do not run in UTF-8 in Shift_JIS.
    __attribute__((format(printf, 3, 4))) void Log(std::int32_t level, const char* format, ...) override;
    // A line about a block: its place, the block in tag form, then the message.
    void ScriptError(std::int32_t level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The sink: mode 1 the console (standard output, UTF-8), mode 2 the text for the debugger.
    void WriteLog(const std::string& line) override;
    // What mode 2 has gathered for the debugger since it was last sent.
    const std::string& GetDebuggerLogText() const { return m_debuggerLogText; }
    // Where mode 1 writes; standard output unless replaced (the test runner captures it).
    void SetConsoleSink(std::function<void(const std::string&)> sink) { m_consoleSink = std::move(sink); }

    // Runs one block (a copy: "$" values are expanded in it).
    void DispatchTag(CScriptBlock block, bool replay);
    // Files a scenario's blocks and labels under its name (completed with ".iet" when it was
    // found so); true when it can be read under neither name.
    bool LoadScript(std::string& name);
    const BlockList* FindScript(const std::string& name) const;

    // Caret moves: true on failure.
    bool Jump(const std::string& label, const std::string& file);
    bool Call(const std::string& file, const std::string& label, bool fresh);
    // The file (as a script name) holds the label.
    bool HasLabel(const std::string& file, const std::string& label);
    // true when the call stack was empty.
    bool PopCall();
    // false when the event ran (moved the caret, queued its handler or was taken by Lua).
    bool RunEvent(const CScriptBlock& event);
    bool CallLuaHandler(const std::string& name);
    void OnLayerEvent(std::int32_t kind, bool penetrating, const CScriptBlock& event);
    // The transition's end: back to the state under the transition wait.
    void OnTransitionFinished();
    void OnDialogClosed(std::int32_t result, const std::string& utf8Text);
    void SetVariableFromText(const std::string& name, const std::string& utf8Text);
    void OnTextInputFinished();
    void ShowClickWaitGlyph();
    void HideClickWaitGlyph();

    // States and the frame.
    void SetState(EngineState state);
    void RestoreState();
    EngineState GetEngineState() const { return m_caret.state; }
    CCaret& GetCaret() { return m_caret; }
    const std::deque<CCaret>& GetCallStack() const { return m_callStack; }
    bool IsSkipping() const override;
    bool IsAutoMode() const { return m_autoMode; }
    void SetAutoMode(bool on, bool forced);
    void SetCommandSkip(bool on, bool forced);
    void SetControlSkip(bool on);
    void AllowSkip(bool allow);
    void RequestRightClick() { m_rightClickRequested = true; }
    std::vector<std::function<void()>>& GetDeferredCalls() { return m_deferredCalls; }
    CScriptBlock& GetEngineEventBlock(EngineEvent event) { return m_eventBlocks[static_cast<std::size_t>(event)]; }
    std::vector<std::string>& GetMacroFiles() { return m_macroFiles; }
    bool IsInRightClick() const { return m_inRightClick; }

    // Play modes beside auto mode and the skips.
    void SetAvoid(bool on);
    bool IsAvoid() const { return m_avoid; }
    bool IsCommandSkip() const { return m_commandSkip; }
    bool IsControlSkip() const { return m_controlSkip; }
    bool IsSkipAllowed() const { return m_skipAllowed; }
    bool IsAutoModeAllowed() const { return m_autoModeAllowed; }
    void AllowAutoMode(bool allow) { m_autoModeAllowed = allow; }
    void SetAvoidImage(std::string path) { m_avoidImage = std::move(path); }
    std::vector<std::string>& GetAutoModeSyncList() { return m_autoModeSyncList; }
    std::map<std::string, CIconInfo>& GetAutoModeIndicators() { return m_autoModeIndicators; }

    // The stored Lua handler name of a slot; empty when the handler is off.
    std::string& LuaHandlerName(LuaHandler slot) { return m_luaHandlerNames[static_cast<std::size_t>(slot)]; }

    CSolvaneVariables& GetVariables() { return *m_variables; }
    AlreadyReadRecord& GetAlreadyReadRecord() override
    {
        ++m_alreadyReadGeneration;
        return m_alreadyRead;
    }
    const std::shared_ptr<CSaveData>& GetSaveData() const { return m_saveData; }
    const std::shared_ptr<CLua>& GetLua() const override { return m_lua; }
    const std::shared_ptr<CSolvaneKeyConfig>& GetKeyConfig() const { return m_keyConfig; }
    const std::shared_ptr<CSoundManager>& GetMusicSoundManager() const { return m_musicManager; }
    const std::shared_ptr<CSoundManager>& GetEffectSoundManager() const { return m_effectManager; }
    std::map<std::string, std::int32_t>& GetEffectSoundIds() { return m_effectSoundIds; }
    std::mt19937& GetRandomGenerator() { return m_random; }

    // The stage, hide and backlog mode.
    const std::shared_ptr<CStage>& GetStage() const { return m_stage; }
    const std::shared_ptr<CBackLog>& GetBackLog() const { return m_backLog; }
    const std::shared_ptr<CSolvaneLayer>& GetGlyphHolderLayer() const { return m_glyphHolderLayer; }
    std::map<std::string, CGlyphInfo>& GetGlyphInfos() { return m_glyphInfos; }
    const std::string& GetShownGlyphLayer() const { return m_shownGlyphLayer; }
    std::set<std::string>& GetHideLayerSet() { return m_hideLayerSet; }
    std::set<std::string>& GetBacklogHideLayerSet() { return m_backlogHideLayerSet; }
    std::map<std::string, CIconInfo>& GetBacklogLayers() { return m_backlogLayers; }
    CFontProperty& GetDefaultFontProperty() { return m_defaultFontProperty; }
    std::map<std::string, std::deque<CFontProperty>>& GetFontStacks() { return m_fontStacks; }
    std::map<std::string, CTextLayer::TweenList>& GetInTweens() { return m_inTweens; }
    std::map<std::string, CTextLayer::TweenList>& GetOutTweens() { return m_outTweens; }
    std::map<std::string, CTextLayer::TweenList>& GetShowTweens() { return m_showTweens; }
    std::map<std::string, CTextLayer::TweenList>& GetHideTweens() { return m_hideTweens; }
    void SetHideAllowed(bool allowed) { m_hideAllowed = allowed; }
    void SetBacklogAllowed(bool allowed) { m_backlogAllowed = allowed; }
    void RequestHide() { m_hideRequested = true; }
    void RequestBacklog() { m_backlogRequested = true; }
    void SetAvoidButtonMode(std::int32_t mode) { m_avoidButtonMode = mode; }
    void SetWindowButtonHandler(std::int32_t button, const CScriptBlock& event)
    {
        m_windowButtonHandlers[button] = event;
    }
    void FadeInLayer(const std::string& path);
    void FadeOutLayer(const std::string& path);
    void EnterHideMode();
    void LeaveHideMode();
    void EnterBacklogMode();
    void LeaveBacklogMode();
    // Drops every loaded script and loads again those of the call stack and the caret; with the
    // message, tells the player so in a box on the game window.
    void DebugReload(bool withMessage = true);

    // The main window's side.
    bool Boot() override { return Boot(false); }
    bool IsSoftwareRenderer() const override;
    void Update(std::uint32_t now) override;
    void Render() override;
    void UpdateModalFrame(std::uint32_t now) override;
    int GetState() const override { return m_caret.state; }
    bool OnWindowButton(int button) override;
    void OnResize() override;
    void OnMaximize(bool byMaximize) override;
    void SaveOnClose(const std::string& slotFileName) override;
    void ReportOutOfMemory() override;
    int GetAutoSaveMode() const override { return m_autoSaveMode; }
    int GetPowerSavingMode() const override;
    void SetPowerSavingMode(int mode) override;
    std::uint32_t GetCursorHideDelay() const override { return m_cursorHideDelay; }
    bool IsCursorHiddenByTag() const override { return m_cursorHiddenByTag; }
    std::uint32_t GetLastMouseMoveTime() const override { return m_lastMouseMoveTime; }
    void SetLastMouseMoveTime(std::uint32_t time) override { m_lastMouseMoveTime = time; }
    std::uint32_t GetFrameTime() const override { return m_frameTime; }
    CInputBase* GetInput() override;
    CWindow* GetDialogWindow() override;

    // ---- Public side of the text output and text tween tags.
    // ---- end of the public side of the text output and text tween tags.

    // ---- Public side of the font, ruby, link and message-layer tags.
    // While a ruby span is open, printed text collects into its base text.
    bool IsRubyCollecting() const { return m_rubyCollecting; }
    // Whether a page break stores the page in the backlog, and with its font state.
    bool IsWriteBacklog() const { return m_writeBacklog; }
    bool IsBacklogIncludeFont() const { return m_backlogIncludeFont; }
    // ---- end of the public side of the font, ruby, link and message-layer tags.

    // ---- Public side of the mode tags and event handler tags.
    const std::string& GetBacklogLayerName() const { return m_backlogLayerName; }
    const std::map<std::int32_t, CScriptBlock>& GetPushHandlers() const { return m_pushHandlers; }
    const std::map<std::int32_t, CScriptBlock>& GetRepeatPushHandlers() const { return m_repeatPushHandlers; }
    const std::map<std::int32_t, CScriptBlock>& GetWindowButtonHandlers() const { return m_windowButtonHandlers; }
    // ---- end of the public side of the mode tags and event handler tags.

    // ---- Public side of the layer, layer event, drag and edit tags.
    // ---- end of the public side of the layer, layer event, drag and edit tags.

    // ---- Public side of the tween, animation, flip, transition and screenshot tags.
    // ---- end of the public side of the tween, animation, flip, transition and screenshot tags.

    // ---- Public side of the sound and video tags.
    // Plays a recorded voice block again (the backlog's voice links); nothing is recorded.
    void ReplayVoice(const CScriptBlock& voice);
    // ---- end of the public side of the sound and video tags.

    // ---- Public side of the file, HTTP and unison tags.
    // The scripts' HTTP request, made on first use.
    CSolvaneHttp& GetHttp();
    // ---- end of the public side of the file, HTTP and unison tags.

    // ---- Public side of save and load.
    // What the save data reaches the engine by.
    bool GetGlobalsChanged() override;
    void SetGlobalsChanged(bool changed) override;
    void SaveVariables(CSerializer& archive, std::uint32_t tag, const std::string& prefix) override;
    void LoadVariables(CSerializer& archive, std::uint32_t tag) override;
    std::string& GetSaveHandlerName() override { return LuaHandlerName(LuaHandler::Save); }
    std::string& GetLoadHandlerName() override { return LuaHandlerName(LuaHandler::Load); }
    // A slot save writes and sets the engine's members directly: the state's entries, the carets,
    // the recorded blocks' replay.
    void WriteSlotState(CSerializer& archive, bool withBacklog, CSaveData& records) override;
    bool RestoreSlotState(CSerializer& archive, std::uint32_t version, CSaveData& records) override;
    bool IsSlotStateDamaged(CSerializer& archive) override;
    // ---- end of the public side of save and load.

    // ---- Public side of the system and window tags and the debugging services.
    // The channel to a debugger process (debug mode 2) and the debugging server, once started.
    const std::shared_ptr<CProcessCommunication>& GetDebuggerChannel() const { return m_debuggerChannel; }
    const std::shared_ptr<CServerSocket>& GetDebugServer() const { return m_debugServer; }
    // The base name of the debugger's channel objects, when it is not the usual one.
    void SetDebuggerChannelName(std::string name) { m_debuggerChannelName = std::move(name); }
    bool IsRightClickAllowed() const { return m_rightClickAllowed; }
    const std::string& GetRightClickScript() const { return m_rightClickScript; }
    const std::string& GetAvoidImage() const { return m_avoidImage; }
    std::int32_t GetAvoidButtonMode() const { return m_avoidButtonMode; }
    // ---- end of the public side of the system and window tags and the debugging services.

    // ---- Public side of the the var tag.
    // ---- end of the public side of the the var tag.

    // ---- Public side of the engine object's Lua API.
    const luaL_Reg* GetLuaFunctions() const override;
    // The next draw of the random generator: its 32-bit output modulo 65536.
    std::int32_t DrawRandom();
    // Points a debug skip at an index (taken as it is), else at the first block of the caret's
    // file on the line, else at the label; true when none of them gives a target.
    bool SetDebugSkip(std::int32_t index, std::int32_t line, const std::string& label);
    // The input object with its key overrides and the touch object; null when the engine has none.
    CSolvaneInput* GetSolvaneInput() const { return m_input.get(); }
    CMultiTouchBase* GetTouch() const;
    // ---- end of the public side of the engine object's Lua API.

private:
    // Fills the tag table from TagBindings.
    void RegisterTags();
    void RunLoop(std::uint32_t now);
    // One pass of the run loop in states 1, 3 and 4; true when the frame ends.
    bool RunWait(std::uint32_t now, bool& stop);
    bool RunDispatchStep(bool& stop);
    void EndDebugSkip();
    void CallNamedLuaHandler(LuaHandler slot, const char* label);
    bool IsRoleDecided(std::int32_t role);
    std::string FormatMessage(const char* format, va_list arguments) const;
    void WriteFiltered(const std::string& line);
    void ResetEventBlocks();
    void MakeSoundManagers();
    // The player factory over the given mixer, or over the sound device when none is given.
    void MakeSoundOutput(std::shared_ptr<CMixer> mixer);

    // Tag handlers. A tag file lists its names and handlers in a group of its own.
    using TagGroup = std::span<const TagBinding>;
    static TagGroup FlowTags();
    static TagGroup ExecTags();
    // For tags with nothing to do here: "lua", whose text ran when its script was loaded, and the
    // services of other platforms that this one accepts and ignores.
    void TagNoOperation(CScriptBlock&, bool) {}
    void TagGoto(CScriptBlock& block, bool replay);
    void TagCondition(CScriptBlock& block, bool replay);
    void TagTag(CScriptBlock& block, bool replay);
    void TagStop(CScriptBlock& block, bool replay);
    void TagJump(CScriptBlock& block, bool replay);
    void TagCall(CScriptBlock& block, bool replay);
    void TagReturn(CScriptBlock& block, bool replay);
    void TagExit(CScriptBlock& block, bool replay);
    void TagCallLua(CScriptBlock& block, bool replay);
    void TagCallNative(CScriptBlock& block, bool replay);
    void TagClickWait(CScriptBlock& block, bool replay);
    void TagWait(CScriptBlock& block, bool replay);
    void TagMacroAdd(CScriptBlock& block, bool replay);
    void TagMacroDel(CScriptBlock& block, bool replay);
    void TagDebug(CScriptBlock& block, bool replay);
    void TagDebugPrint(CScriptBlock& block, bool replay);
    void TagExec(CScriptBlock& block, bool replay);
    // Starts showing the current message layer's pending characters, with its "in" tweens or
    // at once.
    void ShowPendingText(bool withTweens);
    // The layer at a dotted path from the root, shown or hidden; a missing layer is ignored.
    void SetLayerVisible(const std::string& path, bool visible);

    // ---- Text output and text tween tags.
    static TagGroup TextTags();
    static TagGroup TextTweenTags();
    static TagGroup TextRuleTags();
    // Back to the boot values.
    void ResetTextState();

    void TagPrint(CScriptBlock& block, bool replay);
    void TagLineBreak(CScriptBlock& block, bool replay);
    void TagPageBreak(CScriptBlock& block, bool replay);
    void TagProhibit(CScriptBlock& block, bool replay);
    void TagIndent(CScriptBlock& block, bool replay);
    void TagWordParts(CScriptBlock& block, bool replay);
    void TagGlyph(CScriptBlock& block, bool replay);
    void TagSceTween(CScriptBlock& block, bool replay);
    void TagSceIn(CScriptBlock& block, bool replay);
    void TagSceOut(CScriptBlock& block, bool replay);

    // Unless replaying, a copy of the block joins the current message layer's page record.
    void RecordTextBlock(const CScriptBlock& block, bool replay);
    // Places text on the current message layer: cut into units, or as one unit under the ruby
    // text when ruby is given. A unit taller than the whole text area goes on its empty page,
    // clipped, with one warning about the block, so that no page break has to be repeated for
    // it. Returns the layer's result (-1 a unit wider than a line, -2 the layer is full, else
    // placed); stop receives the byte offset of the first unit not placed.
    std::int32_t PlaceText(const CScriptBlock& block, const std::string& text, const std::string* ruby,
                           std::size_t& stop);
    // After text did not fit below the page: warns with the rest, sets "s.overflowed" and, while
    // the top font of the layer pages on overflow, queues a click wait, a page break and the
    // copy. A page that holds nothing cannot take more after a page break: then nothing is
    // queued. True when the copy was queued; false when the rest is dropped.
    bool QueueOverflow(const CScriptBlock& block, const std::string& rest, CScriptBlock copy);
    // The current layer's list of a text tween type ("in" ... "backlog_up_out"); null for
    // other types.
    CTextLayer::TweenList* FindTextTweenList(const std::string& type);
    void ShowTextWithTweens(const std::map<std::string, CTextLayer::TweenList>& tweens, CScriptBlock& block,
                            bool replay);

    // Whether rp stores the page in the backlog, and whether the page keeps its font blocks.
    bool m_writeBacklog = true;
    bool m_backlogIncludeFont = true;
    // While a ruby span is open, print collects its text here instead of showing it.
    bool m_rubyCollecting = false;
    std::string m_rubyBaseText;
    // ---- end of text output and text tween tags.

    // ---- Font, ruby, link and message-layer tags.
    static TagGroup FontTags();
    static TagGroup MessageLayerTags();
    // Back to the boot values.
    void ResetFontState();
    void TagFontDefault(CScriptBlock& block, bool replay);
    void TagFontInit(CScriptBlock& block, bool replay);
    void TagFont(CScriptBlock& block, bool replay);
    void TagFontEnd(CScriptBlock& block, bool replay);
    void TagRuby(CScriptBlock& block, bool replay);
    void TagRubyEnd(CScriptBlock& block, bool replay);
    void TagLink(CScriptBlock& block, bool replay);
    void TagLinkEnd(CScriptBlock& block, bool replay);
    void TagLinkEnable(CScriptBlock& block, bool replay);
    void TagLinkDisable(CScriptBlock& block, bool replay);
    void TagChgMsg(CScriptBlock& block, bool replay);
    void TagChgMsgEnd(CScriptBlock& block, bool replay);
    void TagBacklogLayer(CScriptBlock& block, bool replay);
    void TagWriteBacklog(CScriptBlock& block, bool replay);
    // Makes the named message layer current and tells the script so.
    void SwitchMessageLayer(const CScriptBlock& block, const std::string& name, std::int32_t layered);
    std::deque<std::string> m_messageLayerStack;
    // The ruby text of the open span (its base text is collected beside the text tags).
    std::string m_rubyText;
    // The open span was carried over a page break: the new page's record lacks its beginning.
    bool m_rubyCarried = false;
    // ---- end of font, ruby, link and message-layer tags.

    // ---- Mode tags and event handler tags.
    static TagGroup ModeTags();
    void TagAutoMode(CScriptBlock& block, bool replay);
    void TagSkip(CScriptBlock& block, bool replay);
    void TagAlreadyRead(CScriptBlock& block, bool replay);
    void TagHide(CScriptBlock& block, bool replay);
    void TagBacklog(CScriptBlock& block, bool replay);
    // One handler for every seton and one for every delon name; the name tells the events apart.
    static TagGroup EventTags();
    void TagSetOnEvent(CScriptBlock& block, bool replay);
    void TagDelOnEvent(CScriptBlock& block, bool replay);
    // A layer handler of one of the six layer event kinds, or an empty one to remove it; false
    // when the layer at the block's "id" does not exist.
    bool SetLayerEventHandler(std::int32_t kind, CScriptBlock& block, bool install);
    // What a movie or sound finish runs: the block as a pass-through layer event.
    std::function<void()> MakeFinishHandler(const CScriptBlock& block);
    // ---- end of mode tags and event handler tags.

    // ---- Layer, layer event, drag and edit tags.
    static TagGroup LayerTags();
    static TagGroup LayerEventTags();
    static TagGroup LayerFileTags();
    void TagLayerCreate(CScriptBlock& block, bool replay);
    // Also run by lyc before it places a layer: reads "id" of whatever block it is given.
    void TagLayerDelete(CScriptBlock& block, bool replay);
    void TagLayerRename(CScriptBlock& block, bool replay);
    void TagLayerProperty(CScriptBlock& block, bool replay);
    void TagLayerShader(CScriptBlock& block, bool replay);
    void TagLayerSave(CScriptBlock& block, bool replay);
    void TagLayerEvent(CScriptBlock& block, bool replay);
    void TagLayerDrag(CScriptBlock& block, bool replay);
    void TagLayerEdit(CScriptBlock& block, bool replay);
    // Moves the layer records of the ids in moved (old id -> new id) in one step, so that a move
    // into the moved subtree never overwrites a list that is still to move.
    void MoveLayerRecords(const std::map<std::string, std::string>& moved);
    // The message layer placed in the tree under from, with its tweens and page records, goes
    // under to.
    void RenameMessageLayer(const std::string& from, const std::string& to);
    // Erases the matching "lyevent" records of an id without making an entry for an id that has
    // none.
    void EraseLayerEventRecords(const std::string& id, const AttributeMap& values);
    // ---- end of layer, layer event, drag and edit tags.

    // ---- Tween, animation, flip, transition and screenshot tags.
    static TagGroup TweenTags();
    static TagGroup AnimeTags();
    static TagGroup TransitionTags();
    // Back to the boot values.
    void ResetTweenState();
    void TagLayerTween(CScriptBlock& block, bool replay);
    void TagLayerTweenDelete(CScriptBlock& block, bool replay);
    void TagTweenSet(CScriptBlock& block, bool replay);
    void TagTweenSetEnd(CScriptBlock& block, bool replay);
    void TagAnime(CScriptBlock& block, bool replay);
    void TagFlip(CScriptBlock& block, bool replay);
    void TagTrans(CScriptBlock& block, bool replay);
    void TagTakeScreenshot(CScriptBlock& block, bool replay);
    void TagSaveScreenshot(CScriptBlock& block, bool replay);
    // Cuts the running transition short: its end flips the stage and restores the state, once.
    void FinishTransition();
    // A new transition replaces a running one: the old tween stops without its end, and the
    // engine leaves the old one's wait, so that only the new end flips and restores.
    void DropRunningTransition();
    // Registers a transition tween whose end flips the stage and restores the state.
    void StartTransitionTween(std::unique_ptr<class ITween> tween);
    // The group being filled between tweenset and /tweenset, the ids its tweens went to, and
    // whether one of them waits (the wait begins once the group runs).
    std::shared_ptr<class CTweenQueue> m_openTweenGroup;
    std::set<std::string> m_tweenGroupLayerIds;
    bool m_tweenGroupSync = false;
    // ---- end of tween, animation, flip, transition and screenshot tags.

    // ---- Sound and video tags.
    static TagGroup SoundTags();
    static TagGroup VideoTags();
    void TagBgmPlay(CScriptBlock& block, bool replay);
    void TagBgmStop(CScriptBlock& block, bool replay);
    void TagBgmCrossFade(CScriptBlock& block, bool replay);
    void TagBgmFade(CScriptBlock& block, bool replay);
    void TagBgmPan(CScriptBlock& block, bool replay);
    void TagSePlay(CScriptBlock& block, bool replay);
    void TagSeStop(CScriptBlock& block, bool replay);
    void TagSeFade(CScriptBlock& block, bool replay);
    void TagSePan(CScriptBlock& block, bool replay);
    void TagVoice(CScriptBlock& block, bool replay);
    void TagVoiceEnd(CScriptBlock& block, bool replay);
    // splay and sxfade after the old music was dealt with: the new music from the block, or an
    // error when its file does not play; true on that error.
    bool StartMusic(const CScriptBlock& block, bool loop);
    // The music record after a play: the block while it loops, else no music.
    void RecordMusic(const CScriptBlock& block, bool loop, bool replay);
    void TagVideo(CScriptBlock& block, bool replay);
    // video without an id: the stage's player over the whole window, the engine in its movie state.
    void PlayFullWindowMovie(const CScriptBlock& block);
    // video with an id: an MJA or Theora player in a layer at that path.
    void PlayLayerMovie(const CScriptBlock& block, bool replay);
    // ---- end of sound and video tags.

    // ---- Save and load tags.
    static TagGroup SaveTags();
    void TagAutoSave(CScriptBlock& block, bool replay);
    void TagSave(CScriptBlock& block, bool replay);
    void TagLoad(CScriptBlock& block, bool replay);
    void TagReset(CScriptBlock& block, bool replay);
    // ---- end of save and load tags.

    // ---- Slider and UI tags.
    static TagGroup SliderTags();
    void TagSlider(CScriptBlock& block, bool replay);
    void TagUiDel(CScriptBlock& block, bool replay);
    // ---- end of slider and UI tags.

    // ---- Text input: the ime tag.
    static TagGroup ImeTags();
    void TagIme(CScriptBlock& block, bool replay);
    // Creates or moves the text field at TextFieldRect in window pixels; true on failure.
    bool PlaceTextField(const std::string& text);
    // The field's rectangle in logical screen pixels.
    TRect<std::int32_t> m_textFieldRect;
    std::unique_ptr<CTextField> m_textField;
    std::unique_ptr<CIme> m_ime;
    // ---- end of text input.

    // ---- The var tag and its system functions.
    static TagGroup VarTags();
    // Reports, as a script error of the block, a text value that would grow past the value limit.
    void ReportLongValue(const CScriptBlock& block);
    // Sets a var function's text result that may be longer than its source, unless it is too long.
    void SetGrownText(const CScriptBlock& block, const std::string& name, std::string text);
    void TagVar(CScriptBlock& block, bool replay);
    // One system function of the var tag: it reads the block and writes the variable "name"
    // (or variables whose names extend it).
    using VarFunction = void (CSolvane::*)(const CScriptBlock& block, const std::string& name);
    static const std::unordered_map<std::string, VarFunction>& VarFunctions();
    void VarExist(const CScriptBlock& block, const std::string& name);
    void VarDelete(const CScriptBlock& block, const std::string& name);
    void VarArray(const CScriptBlock& block, const std::string& name);
    void VarRandom(const CScriptBlock& block, const std::string& name);
    // Text functions.
    void VarLength(const CScriptBlock& block, const std::string& name);
    void VarFind(const CScriptBlock& block, const std::string& name);
    void VarSubstring(const CScriptBlock& block, const std::string& name);
    void VarImplode(const CScriptBlock& block, const std::string& name);
    void VarExplode(const CScriptBlock& block, const std::string& name);
    void VarConvertEncoding(const CScriptBlock& block, const std::string& name);
    void VarToUtf8(const CScriptBlock& block, const std::string& name);
    void VarToShiftJis(const CScriptBlock& block, const std::string& name);
    void VarCharacterReferenceToUtf8(const CScriptBlock& block, const std::string& name);
    void VarUrlEncode(const CScriptBlock& block, const std::string& name);
    void VarUrlDecode(const CScriptBlock& block, const std::string& name);
    void VarBase64Encode(const CScriptBlock& block, const std::string& name);
    void VarHmacSha1Base64(const CScriptBlock& block, const std::string& name);
    // Time, the system and the window.
    void VarDate(const CScriptBlock& block, const std::string& name);
    void VarUnixTime(const CScriptBlock& block, const std::string& name);
    void VarOs(const CScriptBlock& block, const std::string& name);
    void VarScreenWidth(const CScriptBlock& block, const std::string& name);
    void VarScreenHeight(const CScriptBlock& block, const std::string& name);
    void VarFullScreen(const CScriptBlock& block, const std::string& name);
    void VarMinimized(const CScriptBlock& block, const std::string& name);
    // Message layers, the backlog, layers and sounds.
    void VarMessageLayerWidth(const CScriptBlock& block, const std::string& name);
    void VarMessageLayerHeight(const CScriptBlock& block, const std::string& name);
    void VarMessageLayerLineWidth(const CScriptBlock& block, const std::string& name);
    void VarMessageTags(const CScriptBlock& block, const std::string& name);
    void VarBacklogSize(const CScriptBlock& block, const std::string& name);
    void VarBacklogTags(const CScriptBlock& block, const std::string& name);
    void VarLayerInfo(const CScriptBlock& block, const std::string& name);
    void VarSoundInfo(const CScriptBlock& block, const std::string& name);
    // Files, the command line and fonts.
    void VarFileExists(const CScriptBlock& block, const std::string& name);
    void VarFileUpdateTime(const CScriptBlock& block, const std::string& name);
    void VarFileCrc(const CScriptBlock& block, const std::string& name);
    void VarExeParameter(const CScriptBlock& block, const std::string& name);
    void VarFont(const CScriptBlock& block, const std::string& name);
    // ---- end of the var tag and its system functions.

    // ---- File, HTTP and unison tags.
    static TagGroup NetworkTags();
    void TagFile(CScriptBlock& block, bool replay);
    void TagHttp(CScriptBlock& block, bool replay);
    void TagUnison(CScriptBlock& block, bool replay);
    std::shared_ptr<CSolvaneHttp> m_http;
    // ---- end of file, HTTP and unison tags.

    // ---- System and window tags, the debugger channel and the debugging server.
    static TagGroup SystemTags();
    void TagDebugReload(CScriptBlock& block, bool replay);
    void TagDialog(CScriptBlock& block, bool replay);
    void TagCaption(CScriptBlock& block, bool replay);
    void TagOpenBrowser(CScriptBlock& block, bool replay);
    void TagKeyConfig(CScriptBlock& block, bool replay);
    void TagMouse(CScriptBlock& block, bool replay);
    void TagRClick(CScriptBlock& block, bool replay);
    void TagAvoid(CScriptBlock& block, bool replay);
    // Stops or resumes turning touches into keys while a dialog is open.
    void SuspendTouch(bool suspended);
    // Once per frame: the pending log text to the debugger, then the channel's and the server's
    // polls.
    void ServeDebugging();
    // One poll of the debugging server, if any (also from the modal-loop frame).
    void PollDebugServer();
    bool m_cursorHiddenByTag = false;
    std::shared_ptr<CProcessCommunication> m_debuggerChannel;
    std::string m_debuggerChannelName = "Solvane_Debug";
    std::shared_ptr<CDebugActorFactory> m_debugActorFactory;
    std::shared_ptr<CServerSocket> m_debugServer;
    // What the server's pages read; made with the first server.
    std::unique_ptr<CSolvaneDebugEngine> m_debugEngine;
    // ---- end of system and window tags, the debugger channel and the debugging server.

    // ---- Dispatch fast path: the current script and its read marks found once per change of
    // script, and stored blocks dispatched through copies whose storage is reused.
    struct ScriptView {
        const BlockList* blocks = nullptr;
        // 1 where the block's index is known to be in the read record (never the other way).
        std::vector<std::uint8_t> read;
        std::uint64_t readGeneration = 0;
    };
    // The caret's script, or null when none of that name is loaded.
    ScriptView* CurrentScriptView();
    // Notes that the read record holds the current script's block at the index.
    void MarkRead(ScriptView& view, std::size_t index);
    static bool ReadsOnly(TagHandler handler);
    // The caret at the start of a fresh run at the place.
    void PlaceCaret(const std::string& file, std::int32_t index);
    // Dispatches a copy of a block a script keeps.
    void DispatchStored(const CScriptBlock& stored);
    // The dispatch proper: the block's "$" values are expanded in it, read through the cache.
    void DispatchWith(CScriptBlock& block, CScriptBlockCache& cache, bool replay);
    // Bumped whenever loaded scripts are dropped: the views hold pointers into them.
    std::uint64_t m_scriptGeneration = 0;
    std::uint64_t m_viewsGeneration = 0;
    // Bumped whenever the read record is handed out, so the marks are read again.
    std::uint64_t m_alreadyReadGeneration = 0;
    std::unordered_map<std::string, ScriptView> m_scriptViews;
    ScriptView* m_currentView = nullptr;
    std::string m_currentViewName;
    // One copy per nesting level of stored-block dispatch; a deque keeps them in place.
    std::deque<CScriptBlock> m_dispatchCopies;
    std::size_t m_dispatchDepth = 0;
    // The cache of the block whose handler runs, while the scripts it was made under are loaded:
    // jumps and calls remember their target in it.
    CScriptBlockCache* m_dispatchCache = nullptr;
    std::uint64_t m_dispatchScripts = 0;
    // ---- end of the dispatch fast path.

    // ---- Start-up.
    // The first frame has been run: devices the start left for later may open.
    bool m_firstFrameDone = false;
    // ---- end of start-up.

    // ---- Slot save state.
    // RestoreSlotState's halves: reading into a staging state (true when damaged), then applying it.
    bool ReadSlotState(CSerializer& archive, SaveState& state);
    void ApplySlotState(SaveState& state, std::uint32_t version, CSaveData& records);
    // ---- end of slot save state.

    Encoding m_encoding;
    CWindow* m_window = nullptr;
    std::shared_ptr<CSolvaneInput> m_input;
    std::shared_ptr<CMultiTouch> m_touch;
    bool m_clickEventTaken = false;
    bool m_rolloverEventTaken = false;
    bool m_autoModeAllowed = false;
    bool m_autoMode = false;
    bool m_skipAllowed = true;
    bool m_commandSkip = false;
    bool m_controlSkip = false;
    bool m_avoid = false;
    bool m_autoModeStopsOnClick = true;
    bool m_autoModeStopsOnStop = true;
    bool m_unreadSkipAllowed = false;
    std::vector<std::string> m_autoModeSyncList;
    std::map<std::string, CIconInfo> m_autoModeIndicators;
    std::string m_avoidImage;
    std::unordered_map<std::string, TagHandler> m_tagTable;
    std::shared_ptr<CSolvaneKeyConfig> m_keyConfig;
    std::shared_ptr<CSolvaneVariables> m_variables;
    std::shared_ptr<CSaveData> m_saveData;
    std::shared_ptr<CLua> m_lua;
    std::shared_ptr<CFileFactory> m_files;
    std::uint32_t m_frameTime = 0;
    std::vector<std::function<void()>> m_deferredCalls;
    std::mt19937 m_random;
    std::map<std::string, BlockList> m_scriptBlocks;
    std::map<std::string, LabelTable> m_scriptLabels;
    std::vector<std::string> m_macroFiles;
    AlreadyReadRecord m_alreadyRead;
    bool m_readTracking = true;
    bool m_alreadyReadStatus = false;
    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    std::deque<CScriptBlock> m_queuedLayerEvents;
    bool m_rightClickAllowed = false;
    bool m_rightClickRequested = false;
    bool m_hideRequested = false;
    bool m_backlogRequested = false;
    std::string m_rightClickScript = "rclick.iet";
    bool m_inRightClick = false;
    std::int32_t m_rightClickDepth = 0;
    std::int32_t m_autoSaveMode = 0;
    std::string m_debuggerLogText;
    std::int32_t m_debugSkipTarget = 0;
    std::int32_t m_debugMode = 0;
    std::int32_t m_debugLevel = 0;
    std::function<void(const std::string&)> m_consoleSink;
    std::shared_ptr<CDialog> m_dialog;
    std::string m_dialogResultVariable;
    std::string m_dialogTextVariable;
    std::int32_t m_dialogTextLimit = 0;
    std::string m_currentMessageLayerName;
    bool m_hideAllowed = false;
    bool m_backlogAllowed = false;
    std::string m_shownGlyphLayer;
    std::int32_t m_transitionTweenId = 0;
    std::uint32_t m_cursorHideDelay = 0;
    std::uint32_t m_lastMouseMoveTime = 0;
    std::int32_t m_screenDirection = 0;
    std::int32_t m_previousScreenDirection = 0;
    std::int32_t m_movieSkipMode = 0;
    std::map<std::int32_t, CScriptBlock> m_pushHandlers;
    std::map<std::int32_t, CScriptBlock> m_repeatPushHandlers;
    std::map<std::int32_t, CScriptBlock> m_windowButtonHandlers;
    std::array<CScriptBlock, static_cast<std::size_t>(EngineEvent::Count)> m_eventBlocks;
    std::shared_ptr<CSoundLoaders> m_soundLoaders;
    std::int32_t m_musicSoundId = 0;
    std::int32_t m_fadingMusicSoundId = 0;
    std::map<std::string, std::int32_t> m_effectSoundIds;
    std::array<std::string, static_cast<std::size_t>(LuaHandler::Count)> m_luaHandlerNames;
    std::shared_ptr<CMixer> m_mixer;
    std::shared_ptr<CSoundPlayerFactory> m_playerFactory;
    std::shared_ptr<CSoundManager> m_musicManager;
    std::shared_ptr<CSoundManager> m_effectManager;

    // The stage and what hide and backlog mode act on.
    void ResetStage();
    void MakeBackLog();
    bool BacklogScrolledOut();
    int RunModeEntries(bool keys);
    void ShowModeText(const std::map<std::string, CTextLayer::TweenList>& tweens, bool links);
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<IBackLogEngine> m_backLogHost;
    std::shared_ptr<CBackLog> m_backLog;
    std::shared_ptr<CSolvaneLayer> m_glyphHolderLayer;
    std::map<std::string, CGlyphInfo> m_glyphInfos;
    std::set<std::string> m_hideLayerSet;
    std::set<std::string> m_backlogHideLayerSet;
    std::string m_backlogLayerName = "backlog";
    std::map<std::string, CIconInfo> m_backlogLayers;
    CFontProperty m_defaultFontProperty;
    std::map<std::string, std::deque<CFontProperty>> m_fontStacks;
    std::map<std::string, CTextLayer::TweenList> m_inTweens;
    std::map<std::string, CTextLayer::TweenList> m_outTweens;
    std::map<std::string, CTextLayer::TweenList> m_showTweens;
    std::map<std::string, CTextLayer::TweenList> m_hideTweens;
    std::int32_t m_avoidButtonMode = 0;
};

}  // namespace solvane
