#include "engine/CSolvane.h"
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneKeyConfig.h"

#include "base/CServerSocket.h"
#include "base/MultibyteText.h"
#include "base/SystemFunctions.h"
#include "debug/CDebugActorFactory.h"
#include "debug/CProcessCommunication.h"
#include "engine/CSolvaneDebugEngine.h"
#include "platform/Video.h"
#include "platform/Window.h"
#include "window/CDialog.h"
#include "window/CSolvaneTouch.h"
#include "window/CWindow.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace solvane {

CSolvane::TagGroup CSolvane::SystemTags()
{
    // "statusbar", "vibrate", "purchase" and "trophy" reach services that other platforms have.
    static const TagBinding tags[] = {
        {"debug", &CSolvane::TagDebug},
        {"debugprint", &CSolvane::TagDebugPrint},
        {"debugreload", &CSolvane::TagDebugReload},
        {"dialog", &CSolvane::TagDialog},
        {"caption", &CSolvane::TagCaption},
        {"statusbar", &CSolvane::TagNoOperation},
        {"openbrowser", &CSolvane::TagOpenBrowser},
        {"keyconfig", &CSolvane::TagKeyConfig},
        {"mouse", &CSolvane::TagMouse},
        {"rclick", &CSolvane::TagRClick},
        {"avoid", &CSolvane::TagAvoid},
        {"vibrate", &CSolvane::TagNoOperation},
        {"purchase", &CSolvane::TagNoOperation},
        {"trophy", &CSolvane::TagNoOperation},
    };
    return tags;
}

void CSolvane::TagDebug(CScriptBlock& block, bool)
{
    if (block.Has("mode")) {
        m_debugMode = block.GetInt("mode");
    }
    if (block.Has("level")) {
        m_debugLevel = block.GetInt("level");
    }
    // Made once; it stays when the mode changes again, so that a later mode 2 finds it.
    if (m_debugMode == 2 && !m_debuggerChannel) {
        m_debuggerChannel = std::make_shared<CProcessCommunication>(m_debuggerChannelName);
    }
    if (!block.Has("server")) {
        return;
    }
    // Read whole, so that no larger number wraps into the range: only ports 1024 to 49151; others
    // are ignored without a word.
    const long long port = std::strtoll(block.Get("server").c_str(), nullptr, 10);
    if (port < 1024 || port > 49151) {
        return;
    }
    if (!m_debugEngine) {
        m_debugEngine = std::make_unique<CSolvaneDebugEngine>(*this);
    }
    // The old server closes before the new one listens on its first poll.
    m_debugServer.reset();
    m_debugActorFactory = std::make_shared<CDebugActorFactory>(m_debugEngine.get(), block.Get("server_root"));
    m_debugServer = std::make_shared<CServerSocket>(m_debugActorFactory, static_cast<std::uint16_t>(port));
}

void CSolvane::ServeDebugging()
{
    if (m_debugMode == 2 && m_debuggerChannel) {
        if (!m_debuggerLogText.empty()) {
            // The text goes whether or not a debugger takes it; it never piles up here.
            m_debuggerChannel->Send(m_debuggerLogText.c_str(), static_cast<std::int32_t>(m_debuggerLogText.size() + 1));
            m_debuggerLogText.clear();
        }
        m_debuggerChannel->Poll();
    }
    PollDebugServer();
}

void CSolvane::PollDebugServer()
{
    // A page's posted Lua may send the debug tag, which replaces the server: the one being polled
    // stays alive until its poll is over.
    if (const std::shared_ptr<CServerSocket> server = m_debugServer) {
        server->Poll();
    }
}

void CSolvane::TagDebugPrint(CScriptBlock& block, bool)
{
    Log(block.GetInt("level"), "%s(%d): %s", m_caret.file.c_str(), block.line, block.Get("data").c_str());
}

void CSolvane::TagDebugReload(CScriptBlock& block, bool)
{
    DebugReload(!block.Has("dialog") || block.Get("dialog") != "0");
}

void CSolvane::SuspendTouch(bool suspended)
{
    if (auto* touch = dynamic_cast<CSolvaneTouch*>(m_touch.get())) {
        touch->SetSuspended(suspended);
    }
}

void CSolvane::TagDialog(CScriptBlock& block, bool)
{
    if (m_debugSkipTarget != 0) {
        return;
    }
    // One dialog at a time: a second one (a tag sent from Lua meanwhile) would take the open one's
    // variables and make the dialog wait the state to return to, so the script would never go on.
    if (m_caret.state == State::Dialog) {
        ScriptError(LogLevel::Error, block, "ダイアログを表示できません。");
        return;
    }
    m_dialogResultVariable = block.Get("varname");
    m_dialogTextVariable = block.Get("textfield");
    m_dialogTextLimit = block.Has("textfield") && block.Has("textfieldsize") ? block.GetInt("textfieldsize") : 0;
    if (m_input) {
        m_input->Clear();
    }
    SuspendTouch(true);
    SetState(State::Dialog);
    // The text box takes no more than the variable will keep.
    m_dialog->SetTextLimit(m_dialogTextLimit);
    const bool failed =
        m_dialog->Open(m_window, FromEngineEncoding(block.Get("title")), FromEngineEncoding(block.Get("message")),
                       block.Has("varname"), block.Has("textfield"),
                       [this](int ok, const std::string& text) { OnDialogClosed(ok, text); });
    if (failed) {
        // Nobody can answer a dialog that is not shown: it counts as cancelled, so the script
        // goes on instead of waiting for ever.
        ScriptError(LogLevel::Error, block, "ダイアログを表示できません。");
        OnDialogClosed(0, std::string());
    }
}

void CSolvane::TagCaption(CScriptBlock& block, bool)
{
    if (platform::Window* handle = m_window != nullptr ? m_window->GetHandle() : nullptr) {
        handle->SetTitle(FromEngineEncoding(block.Get("data")));
    }
}

void CSolvane::TagOpenBrowser(CScriptBlock& block, bool)
{
    OpenWithShell(block.Get("url"));
}

void CSolvane::TagKeyConfig(CScriptBlock& block, bool)
{
    if (!block.Has("role")) {
        ScriptError(LogLevel::Error, block, "roleパラメータが必要です。");
        return;
    }
    std::vector<std::int32_t> codes;
    if (block.Has("keys")) {
        std::vector<std::string> pieces;
        SplitText(block.Get("keys"), pieces, ",", m_encoding);
        for (const std::string& piece : pieces) {
            codes.push_back(std::atoi(piece.c_str()));
        }
    }
    m_keyConfig->SetRoleCodes(block.GetInt("role"), codes);
}

void CSolvane::TagMouse(CScriptBlock& block, bool)
{
    if (block.Has("left") && block.Has("top") && m_input) {
        const float scale = m_input->GetMouseScale();
        if (scale > 0.0f) {
            const auto x = static_cast<int>(
                std::floor(static_cast<float>(block.GetInt("left")) / scale + m_input->GetMouseOffsetX()));
            const auto y = static_cast<int>(
                std::floor(static_cast<float>(block.GetInt("top")) / scale + m_input->GetMouseOffsetY()));
            m_input->MoveCursor(x, y);
        }
    }
    if (block.Has("hide")) {
        m_cursorHiddenByTag = block.Get("hide") != "0";
        platform::SetCursorVisible(!m_cursorHiddenByTag);
    }
    if (block.Has("autohide")) {
        m_cursorHideDelay = static_cast<std::uint32_t>(block.GetInt("autohide"));
        if (m_cursorHideDelay != 0) {
            m_lastMouseMoveTime = m_frameTime;
        } else {
            platform::SetCursorVisible(true);
        }
    }
}

void CSolvane::TagRClick(CScriptBlock& block, bool)
{
    m_rightClickAllowed = block.Get("allow") != "0";
    if (block.Has("file")) {
        m_rightClickScript = block.Get("file");
    }
}

void CSolvane::TagAvoid(CScriptBlock& block, bool)
{
    m_avoidImage = block.Get("file");
    m_avoidButtonMode = block.GetInt("windowbutton");
}

}  // namespace solvane
