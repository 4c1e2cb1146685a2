/*
 * Drives the engine inside the test process for one game folder. The constructors delegate to the
 * one taking a folder and options, which creates the save folder and records the process's current
 * folder and encoding. Boot then points process-wide state (current folder, clock sources, dynamic
 * variables, encoding, pack path) at the test's setup and builds the engine. Every later call
 * dereferences that engine, so Boot must come first. Step applies queued key pulses, updates the
 * engine with the fake clock and advances it, and the destructor restores the recorded state.
 */
#include "GameRunner.h"

#include "support/FakeInputDevices.h"
#include "support/TestPaths.h"

#include "base/CDynamicVariables.h"
#include "base/CPackFile.h"
#include "base/Encoding.h"
#include "base/TweenTable.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "media/sound/CMixer.h"
#include "media/sound/CSoundPlayerFactory.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "platform/Process.h"
#include "window/CInputBase.h"

#include <fstream>
#include <sstream>

namespace solvane::test {

GameRunner::GameRunner(std::filesystem::path folder) : GameRunner(std::move(folder), Options())
{
}

GameRunner::GameRunner(std::filesystem::path folder, Options options)
    : m_folder(std::move(folder)), m_options(std::move(options)), m_now(m_options.startTime)
{
    std::filesystem::create_directories(m_folder / "save");
    // Recorded so the destructor can put them back after Boot overrides them.
    m_previousFolder = platform::CurrentFolder();
    m_previousEncoding = SystemEncoding;
}

GameRunner::GameRunner() : GameRunner(Options())
{
}

GameRunner::GameRunner(Options options) : GameRunner(std::make_unique<TempFolder>(), std::move(options))
{
}

GameRunner::GameRunner(const std::map<std::string, std::string>& files) : GameRunner(files, Options())
{
}

GameRunner::GameRunner(const std::map<std::string, std::string>& files, Options options)
    : GameRunner(std::move(options))
{
    // Runs after the delegated constructor has made the temporary folder, so names resolve inside
    // it.
    WriteFiles(files);
}

GameRunner::GameRunner(std::unique_ptr<TempFolder> folder, Options options)
    : GameRunner(folder->Path(), std::move(options))
{
    // The delegated constructor has already copied the path, so the pointer moves only now;
    // m_ownFolder then outlives the other members.
    m_ownFolder = std::move(folder);
}

GameRunner::~GameRunner()
{
    // The engine goes first, while the clock sources, folder and variables it was built against
    // are still in place.
    m_engine.reset();
    ClearTweenTable();
    platform::SetMillisecondsSource(nullptr);
    platform::SetWallClockSource(nullptr);
    platform::SetCurrentFolder(m_previousFolder);
    CDynamicVariables::DestroyInstance();
    SystemEncoding = m_previousEncoding;
}

void GameRunner::WriteFile(const std::string& name, const std::string& text) const
{
    const std::filesystem::path file = m_folder / name;
    // Creates any folders a nested name needs; binary and trunc write the bytes unchanged over any
    // older file.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void GameRunner::WriteFiles(const std::map<std::string, std::string>& files) const
{
    for (const auto& [name, text] : files) {
        WriteFile(name, text);
    }
}

bool GameRunner::Boot()
{
    platform::SetCurrentFolder(m_folder.string());
    // Engine time reads m_now, which only Step advances, and the wall clock always reads the fixed
    // seed.
    platform::SetMillisecondsSource([this] { return m_now; });
    const std::int64_t seed = m_options.seed;
    platform::SetWallClockSource([seed] { return seed; });

    CDynamicVariables& values = CDynamicVariables::Instance();
    values.SetString("ini.Boot", m_options.bootScript);
    values.SetInt("ini.DebugMode", m_options.debugMode);
    values.SetInt("ini.DebugLevel", m_options.debugLevel);
    values.SetString("GameDataPath", m_folder.string());
    values.SetString("SaveDataPath", (m_folder / "save").string());
    values.SetInt("ini.Width", m_options.screenWidth);
    values.SetInt("ini.Height", m_options.screenHeight);
    if (m_options.window != nullptr) {
        values.SetBool("ini.ForceSoftwareRender", true);
    }

    SystemEncoding = m_options.encoding;
    // Each game starts as a fresh program would: the default main pack, nothing cached from a game
    // run before it in this process (a game without the pack forgets its name).
    PackPath = "root.pfs";
    ClearPackCache();
    // No keyboard, mouse or joystick: every key comes from the runner's injections.
    if (!m_options.systemInput) {
        m_devices = std::make_shared<FakeInputDevices>();
        // The cursor starts at the origin and the client area at 800 by 600, not the fake's own
        // defaults.
        m_devices->cursorX = m_devices->cursorY = 0;
        m_devices->clientWidth = 800;
        m_devices->clientHeight = 600;
    }
    m_mixer = std::make_shared<CMixer>(CSoundPlayerFactory::DeviceRate);
    m_engine = std::make_shared<CSolvane>(m_options.window, m_devices, m_mixer, m_options.gpu);
    m_engine->SetConsoleSink([this](const std::string& text) { m_log += text; });
    if (m_options.soundDevice) {
        // With the sound device in use, the test's mixer is dropped, so Mixer() returns null.
        m_mixer.reset();
        m_engine->UseSoundDevice();
    }
    if (m_options.beforeBoot) {
        m_options.beforeBoot(*m_engine);
    }
    return m_engine->Boot(false);
}

void GameRunner::ApplyPendingInput()
{
    CInputBase* input = m_engine->GetInput();
    // Every code queued for the current frame is pulsed, and several may share a frame; with no
    // input object they are dropped.
    const auto [first, last] = m_keysAt.equal_range(m_frame);
    for (auto entry = first; entry != last; ++entry) {
        if (input != nullptr) {
            input->PulseKey(entry->second);
        }
    }
}

void GameRunner::Step(int frames)
{
    // Time and the frame count advance only for frames actually run: starting at 1000 with 16 ms
    // per frame, Step(3) leaves m_now at 1048 and m_frame at 3.
    for (int i = 0; i < frames && m_engine->GetState() != State::Exit; ++i) {
        ApplyPendingInput();
        m_engine->Update(m_now);
        if (m_options.drawEveryFrame) {
            m_engine->Render();
        }
        ++m_frame;
        m_now += m_options.frameMilliseconds;
    }
}

bool GameRunner::RunToExit(int frameLimit)
{
    for (int i = 0; i < frameLimit && m_engine->GetState() != State::Exit; ++i) {
        Step();
    }
    return m_engine->GetState() == State::Exit;
}

void GameRunner::PressKeyAt(int frame, int code)
{
    // A pulse is pressed in the frame it is queued for and released (decided) in the next.
    m_keysAt.emplace(frame - 1, code);
}

void GameRunner::HoldKey(int code, bool down)
{
    // Ignored with systemInput, where there are no fake devices, and for codes outside 0 to 255.
    if (m_devices && code >= 0 && code < 256) {
        m_devices->keys[static_cast<std::size_t>(code)] = down;
    }
}

void GameRunner::MoveCursor(int x, int y)
{
    if (m_devices) {
        m_devices->cursorX = x;
        m_devices->cursorY = y;
    }
}

std::vector<std::string> GameRunner::LogLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(m_log);
    // An empty log gives no lines, and a last line without a newline is still kept.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> GameRunner::LogMessages() const
{
    std::vector<std::string> messages;
    for (const std::string& line : LogLines()) {
        // The last "] " marks where the message starts: "[a] [b] hi" gives "hi", and a line
        // without it is kept whole.
        const std::size_t end = line.rfind("] ");
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

std::string GameRunner::Variable(const std::string& name)
{
    return m_engine->GetVariables().GetString(name);
}

std::map<std::string, std::string> GameRunner::Variables()
{
    std::map<std::string, std::string> all;
    m_engine->GetVariables().GetAllAsStrings(all);
    return all;
}

std::shared_ptr<ISurface> GameRunner::CaptureFrame()
{
    // Renders first so the capture shows the current state rather than whatever was drawn last.
    m_engine->Render();
    const auto& renderer = m_engine->GetStage()->GetRenderer();
    auto frame = renderer->CreateSurface();
    renderer->Capture(frame);
    return frame;
}

}  // namespace solvane::test
