#pragma once

#include "platform/Events.h"
#include "window/IImeView.h"

#include <functional>
#include <memory>
#include <string>

namespace solvane {

class CWindow;

// Text typed on the main window's keyboard and input method, shown in a text layer of the game as
// game text: the text so far, the composition underlined, and a "_" mark. The input method draws
// its own candidate list beside the layer. Enter ends the input.
class CIme {
public:
    using ChangeCallback = std::function<void(const std::string& utf8)>;
    using EnterCallback = std::function<void()>;

    CIme() = default;
    CIme(const CIme&) = delete;
    CIme& operator=(const CIme&) = delete;
    virtual ~CIme();

    // Starts collecting over the view with the initial UTF-8 text; always false.
    virtual bool Open(std::shared_ptr<IImeView> owner, const std::string& text);
    virtual std::string GetText() const { return m_text; }
    virtual void SetChangeCallback(ChangeCallback callback) { m_changeCallback = std::move(callback); }
    virtual void SetEnterCallback(EnterCallback callback) { m_enterCallback = std::move(callback); }
    // The main window's handler; false when the message was consumed.
    virtual bool OnMessage(CWindow& window, const platform::Event& message);
    // Reports the text and draws it again.
    virtual void Refresh();
    virtual void Close();

    const std::string& GetComposition() const { return m_composition; }
    bool IsFinished() const { return m_finished; }

private:
    std::shared_ptr<IImeView> m_owner;
    std::string m_text;
    ChangeCallback m_changeCallback;
    EnterCallback m_enterCallback;
    // Text input was off before Open, so Close turns it off again.
    bool m_stopTextInputOnClose = false;
    bool m_open = false;
    bool m_finished = false;
    std::string m_composition;
};

}  // namespace solvane
