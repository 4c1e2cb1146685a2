/*
 * Builds the engine object with its window-dependent input, stage, save data, Lua host and sound
 * output, and tears them down in a fixed order. Boot returns the game state to its starting values
 * and loads the script named by ini.Boot; a first boot also loads the global and system saves and
 * publishes the system variables. SyncVolumes keeps the managers' master volumes and per-effect
 * gains in line with the variables. The sound output can be rebuilt after construction, and the
 * managers must be rebuilt with it because each holds the player factory.
 */
#include "engine/CSolvane.h"

#include "base/CDynamicVariables.h"
#include "base/CFileFactory.h"
#include "base/CServerSocket.h"
#include "base/CSolvanePackFileFactory.h"
#include "base/ITween.h"
#include "base/SystemFunctions.h"
#include "base/TextConversion.h"
#include "base/TweenTable.h"
#include "debug/CDebugActorFactory.h"
#include "debug/CProcessCommunication.h"
#include "display/CBackLog.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/IBackLogEngine.h"
#include "engine/CSolvaneDebugEngine.h"
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneKeyConfig.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "media/movie/CVideo.h"
#include "media/sound/CMixer.h"
#include "media/sound/CSoundLoaders.h"
#include "media/sound/CSoundManager.h"
#include "media/sound/CSoundPlayerFactory.h"
#include "media/sound/CVorbisLoader.h"
#include "media/sound/CWaveLoader.h"
#include "platform/Clock.h"
#include "platform/Video.h"
#include "platform/Window.h"
#include "save/CSaveData.h"
#include "window/CDialog.h"
#include "window/CInput.h"
#include "window/CKeyConfig.h"
#include "window/CSolvaneTouch.h"
#include "window/CWindow.h"

namespace solvane {

namespace {

// Logged as a warning when the player factory reports that no sound device opened.
constexpr const char* kNoSoundDevice = "サウンドデバイスが見つかりません。音は出さずに再生を続けます。";
constexpr const char* kBuildDate = "Sun May 2 21:34:14 2021";
constexpr const char* kCredits =
    "Solvane visual-novel engine.\n"
    "Uses SDL2 (zlib licence), Lua 5.1 (MIT licence), zlib, libpng, libjpeg, libogg, libvorbis, "
    "libtheora (BSD-style licences) and FreeType (FreeType licence).";

}  // namespace

CSolvane::CSolvane() : CSolvane(nullptr, nullptr, nullptr)
{
}

CSolvane::CSolvane(CWindow& window) : CSolvane(&window, nullptr, nullptr)
{
}

CSolvane::CSolvane(CWindow* window, std::shared_ptr<platform::InputDevices> inputDevices, std::shared_ptr<CMixer> mixer,
                   bool gpuWithoutWindow)
    : m_encoding(SystemEncoding), m_window(window)
{
    // The input object takes the window's id only when the window already has a handle. Without a
    // handle, given devices get an input object with id 0. With neither, the engine has no input
    // object, and it has no touch object in either case.
    if (window != nullptr && window->GetHandle() != nullptr) {
        m_input = std::make_shared<CSolvaneInput>(window->GetHandle()->Id(), std::move(inputDevices));
        m_touch = std::make_shared<CSolvaneTouch>(*window);
    } else if (inputDevices) {
        m_input = std::make_shared<CSolvaneInput>(0, std::move(inputDevices));
    }
    // Without a window the stage draws off screen with the software renderer.
    m_stage = std::make_shared<CStage>(window, gpuWithoutWindow);
    m_tagTable.reserve(11);
    m_keyConfig = std::make_shared<CSolvaneKeyConfig>();
    m_variables = std::make_shared<CSolvaneVariables>();
    MakeBackLog();
    m_saveData = std::make_shared<CSaveData>(this);
    m_lua = std::make_shared<CLua>(this);
    m_files = std::make_shared<CSolvanePackFileFactory>();  // game data may lie in packs
    // Seeded from the wall clock in seconds, so two engines started in the same second draw the
    // same sequence.
    m_random.seed(static_cast<std::uint32_t>(platform::WallClockSeconds()));
    m_dialog = std::make_shared<CDialog>();
    m_glyphHolderLayer = std::make_shared<CSolvaneLayer>(m_stage->GetRenderer(), m_stage->GetSurfaceManager());
    m_soundLoaders = std::make_shared<CSoundLoaders>(m_files);
    RegisterTags();
    if (m_input) {
        m_input->SetTouch(m_touch);
    }
    m_variables->AddQuoteChar();
    // Only a window-less engine without a mixer gets a mixer of its own; a windowed engine given
    // none plays through the sound device.
    if (window == nullptr && !mixer) {
        mixer = std::make_shared<CMixer>(CSoundPlayerFactory::DeviceRate);
    }
    // Needs the stage for the video's mixer source, so it comes after the stage.
    MakeSoundOutput(std::move(mixer));
    m_soundLoaders->AddLoader(std::make_shared<CVorbisLoader>());
    m_soundLoaders->AddLoader(std::make_shared<CWaveLoader>());
    // Made last, as each manager takes the player factory and the loaders.
    MakeSoundManagers();
}

CSolvane::~CSolvane()
{
    if (m_saveData) {
        m_saveData->WriteDeferred();
    }
    if (m_debuggerChannel) {
        // The length 5 includes the literal's terminating NUL after the four letters.
        m_debuggerChannel->Send("EXIT", 5);
    }
    // The server's actors read the engine: they go first.
    m_debugServer.reset();
    m_debugActorFactory.reset();
    m_scriptBlocks.clear();
    // The managers and the Lua host go before the save data, the input last.
    m_effectManager.reset();
    m_musicManager.reset();
    m_playerFactory.reset();
    m_soundLoaders.reset();
    m_dialog.reset();
    m_lua.reset();
    m_saveData.reset();
    m_variables.reset();
    m_keyConfig.reset();
    m_glyphHolderLayer.reset();
    m_backLog.reset();
    m_backLogHost.reset();
    m_stage.reset();
    m_touch.reset();
    m_input.reset();
}

// Managers made earlier still hold the old factory, so every caller rebuilds them after this.
void CSolvane::MakeSoundOutput(std::shared_ptr<CMixer> mixer)
{
    m_mixer = std::move(mixer);
    m_playerFactory =
        m_mixer ? std::make_shared<CSoundPlayerFactory>(m_mixer) : std::make_shared<CSoundPlayerFactory>();
    m_playerFactory->SetNoDeviceReport([this] { Log(LogLevel::Warning, "%s", kNoSoundDevice); });
    // The video reads the mixer at the moment it needs one. The weak pointer keeps the video from
    // holding the factory alive, and once the factory is gone the video gets null.
    m_stage->GetVideo()->SetMixerSource(
        [factory = std::weak_ptr<CSoundPlayerFactory>(m_playerFactory)]() -> std::shared_ptr<CMixer> {
            const auto owner = factory.lock();
            return owner ? owner->GetMixer() : nullptr;
        });
}

void CSolvane::UseSoundDevice()
{
    MakeSoundOutput(nullptr);
    MakeSoundManagers();
}

void CSolvane::MakeSoundManagers()
{
    m_musicManager = std::make_shared<CSoundManager>(m_playerFactory, m_soundLoaders);
    m_effectManager = std::make_shared<CSoundManager>(m_playerFactory, m_soundLoaders);
}

// A boot keeps the window-button block and empties every other engine event block.
void CSolvane::ResetEventBlocks()
{
    for (std::size_t i = 0; i < m_eventBlocks.size(); ++i) {
        if (i != static_cast<std::size_t>(EngineEvent::WindowButton)) {
            m_eventBlocks[i] = CScriptBlock();
        }
    }
}

bool CSolvane::Boot(bool reboot)
{
    const CDynamicVariables& values = CDynamicVariables::Instance();
    std::string bootScript = values.GetString("ini.Boot");

    HideClickWaitGlyph();
    SetAutoMode(false, false);
    m_autoModeIndicators.clear();
    if (m_touch) {
        m_touch->SetUseTouchHold(false);
    }
    m_autoModeAllowed = false;
    AllowSkip(true);

    m_keyConfig = std::make_shared<CSolvaneKeyConfig>();

    m_deferredCalls.clear();
    m_macroFiles.clear();
    m_macroFiles.emplace_back("macro.iet");
    m_readTracking = true;

    // The caret starts at block 0 of the boot script; its file name is set again once the script
    // has loaded.
    m_caret = CCaret(bootScript, 0);
    m_callStack.clear();
    m_queuedLayerEvents.clear();

    m_rightClickAllowed = m_rightClickRequested = m_hideRequested = m_backlogRequested = false;
    m_rightClickScript = "rclick.iet";
    m_inRightClick = false;
    m_rightClickDepth = 0;
    m_autoSaveMode = 0;
    m_debugSkipTarget = 0;

    m_debugMode = values.GetInt("ini.DebugMode");
    m_debugLevel = values.GetInt("ini.DebugLevel");

    m_autoModeStopsOnClick = m_autoModeStopsOnStop = true;
    m_autoModeSyncList.clear();
    m_avoidImage.clear();
    m_currentMessageLayerName.clear();

    // Whatever fontdefault changed, a boot starts from the built-in font values.
    m_defaultFontProperty = CFontProperty();
    m_defaultFontProperty.values.face = CTextLayer::CFontValues::DefaultFace(m_encoding);
    m_defaultFontProperty.values.rubyface = m_defaultFontProperty.values.face;
    m_fontStacks.clear();
    // The default stack, keyed by the empty name, and the backlog's stack each start with one copy
    // of the built-in values.
    m_fontStacks[std::string()].push_back(m_defaultFontProperty);
    m_fontStacks["backlog"].push_back(m_defaultFontProperty);
    m_inTweens.clear();
    m_outTweens.clear();
    m_showTweens.clear();
    m_hideTweens.clear();

    m_hideAllowed = false;
    m_hideLayerSet.clear();
    m_backlogLayerName = "backlog";
    m_backlogAllowed = false;
    m_backlogHideLayerSet.clear();
    m_backlogLayers.clear();
    m_glyphInfos.clear();

    // A transition that is still found is finished before its id is cleared.
    if (ITween* transition = FindTweenById(m_transitionTweenId)) {
        transition->Finish();
    }
    m_transitionTweenId = 0;

    m_cursorHideDelay = 0;
    m_lastMouseMoveTime = 0;
    if (m_window != nullptr) {
        platform::SetCursorVisible(true);
    }

    m_pushHandlers.clear();
    m_repeatPushHandlers.clear();
    ResetEventBlocks();

    m_musicSoundId = 0;
    m_fadingMusicSoundId = 0;
    m_effectSoundIds.clear();
    MakeSoundManagers();

    for (std::string& name : m_luaHandlerNames) {
        name.clear();
    }
    ResetStage();
    m_saveData->ClearRecords();
    ResetTextState();
    ResetFontState();
    ResetTweenState();

    if (!reboot) {
        // These defaults are set before the saves load, so saved values replace them; a reboot
        // skips this block and keeps the current variables.
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"}) {
            m_variables->SetInt(name, 1000);
        }
        m_saveData->LoadKeepingDamaged(CSaveData::kGlobalFileName);
        m_saveData->LoadKeepingDamaged(CSaveData::kSystemFileName);
        // Written after the loads, so values from the saves never override them.
        SetSystemVariables();
    }
    SyncVolumes();

    const bool failed = LoadScript(bootScript);
    // LoadScript may have completed the name with ".iet"; the caret takes the name the script was
    // filed under.
    m_caret.file = bootScript;
    return failed;
}

void CSolvane::SetSystemVariables()
{
    CSolvaneVariables& variables = *m_variables;
    const CDynamicVariables& values = CDynamicVariables::Instance();
    variables.SetInt("s.engineversion", 2868);
    variables.SetString("s.builddate", kBuildDate);
    variables.SetInt("s.minimumsupportversion", 1103);
    variables.SetInt("s.savedataversion", 1003);
    std::string path;
    variables.SetString("s.datapath", values.TryGetString("GameDataPath", path) ? std::string() : path);
    // path is reused, so it is emptied before the second lookup.
    path.clear();
    variables.SetString("s.savepath", values.TryGetString("SaveDataPath", path) ? std::string() : path);
    variables.SetString("s.copyright", kCredits);
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid"}) {
        variables.SetInt(name, 0);
    }
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    GetWindowsVersion(major, minor);
    // Major 6 and minor 1 give "6.1".
    variables.SetString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    variables.SetInt("s.windowstouch", m_touch && m_touch->IsAvailable() ? 1 : 0);
    variables.SetInt("s.status.windowbutton", 0);
    m_previousScreenDirection = m_screenDirection;
}

void CSolvane::SyncVolumes()
{
    const std::int32_t music = m_variables->GetInt("s.bgmvol");
    if (m_musicManager->GetMasterVolume() != music) {
        m_musicManager->SetMasterVolume(music);
    }
    const std::int32_t effects = m_variables->GetInt("s.sevol");
    if (m_effectManager->GetMasterVolume() != effects) {
        m_effectManager->SetMasterVolume(effects);
    }
    for (auto entry = m_effectSoundIds.begin(); entry != m_effectSoundIds.end();) {
        const std::int32_t soundId = entry->second;
        // An effect whose state reads 0 is dropped from the map; erase returns the next entry, so
        // the loop does not step past it again.
        if (m_effectManager->GetState(soundId) == 0) {
            entry = m_effectSoundIds.erase(entry);
            continue;
        }
        // A gain applies only when its variable exists: the effect rain reads s.segain.rain, and
        // the volume is set only when it differs.
        const std::string gainName = "s.segain." + entry->first;
        if (m_variables->Find(gainName) != nullptr) {
            const std::int32_t gain = m_variables->GetInt(gainName);
            if (m_effectManager->GetComponentVolume(soundId, 1) != gain) {
                m_effectManager->SetVolume(soundId, 1, gain, 0);
            }
        }
        ++entry;
    }
}

// Any encoding other than UTF-8 is treated as Shift_JIS.
std::string CSolvane::ToEngineEncoding(const std::string& utf8) const
{
    return m_encoding == Encoding::Utf8 ? utf8 : Utf8ToShiftJis(utf8);
}

std::string CSolvane::FromEngineEncoding(const std::string& text) const
{
    return m_encoding == Encoding::Utf8 ? text : ShiftJisToUtf8(text);
}

void CSolvane::SaveOnClose(const std::string& slotFileName)
{
    // The player comes back to the screen as it was, with its backlog.
    m_saveData->Save(SaveRequest{true, true, slotFileName});
}

void CSolvane::ReportOutOfMemory()
{
    Log(LogLevel::Error, "メモリが足りなくなったため終了します。");
}

// Null for an engine built with neither a window handle nor input devices.
CInputBase* CSolvane::GetInput()
{
    return m_input.get();
}

CWindow* CSolvane::GetDialogWindow()
{
    return m_dialog.get();
}

}  // namespace solvane
