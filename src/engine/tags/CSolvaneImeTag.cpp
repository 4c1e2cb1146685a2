/*
 * Handles the "ime" tag, which reads text typed by the player into the script variable named by
 * "varname". With type "field" it opens a CTextField, which PlaceTextField positions by scaling
 * m_textFieldRect into window coordinates. Otherwise it opens a CIme that draws into the current
 * message layer through MessageLayerImeView. Each change is passed as UTF-8 to
 * SetVariableFromText, pressing enter calls OnTextInputFinished, and the engine sits in TimedWait
 * while input is open.
 */
#include "engine/CSolvane.h"

#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "window/CIme.h"
#include "window/CTextField.h"
#include "window/IImeView.h"

namespace solvane {
namespace {

// Underlines the input method's composition.
constexpr std::int32_t kUnderlineStyle = 0x20;

// Shows the typed text in a message layer, in the engine's encoding.
class MessageLayerImeView final : public IImeView {
public:
    // The view keeps a reference to the engine, so the engine must outlive it.
    MessageLayerImeView(const CSolvane& engine, std::shared_ptr<CTextLayer> layer)
        : m_engine(engine), m_layer(std::move(layer))
    {
    }

    void Clear() override { m_layer->Clear(); }

    void AddString(const std::string& utf8, bool underline) override
    {
        auto& values = m_layer->GetValues();
        // The style is saved and restored, so the underline covers only the string added in this
        // call.
        const std::int32_t style = values.style;
        if (underline) {
            values.style |= kUnderlineStyle;
        }
        // The UTF-8 text is converted to the engine's encoding before the layer gets it.
        m_layer->AddString(m_engine.ToEngineEncoding(utf8).c_str());
        values.style = style;
    }

    TRect<std::int32_t> GetInputRect() const override
    {
        const CStage& stage = *m_engine.GetStage();
        const auto& values = m_layer->GetValues();
        const float scale = stage.GetViewScale();
        TRect<std::int32_t> rect;
        // Stage coordinates become window coordinates. Example: a layer left of 100, a text left
        // of 10, scale 1.5 and an offset of 20 give (100+10)*1.5+20 = 185.
        rect.SetLeftKeep(static_cast<std::int32_t>((m_layer->GetLeft() + values.left) * scale + stage.GetViewOffsetX()),
                         true);
        rect.SetTopKeep(static_cast<std::int32_t>((m_layer->GetTop() + values.top) * scale + stage.GetViewOffsetY()),
                        true);
        rect.SetWidth(static_cast<std::int32_t>(values.width * scale));
        rect.SetHeight(static_cast<std::int32_t>(values.height * scale));
        return rect;
    }

private:
    const CSolvane& m_engine;
    std::shared_ptr<CTextLayer> m_layer;
};

}  // namespace

CSolvane::TagGroup CSolvane::ImeTags()
{
    static const TagBinding tags[] = {
        {"ime", &CSolvane::TagIme},
    };
    return tags;
}

bool CSolvane::PlaceTextField(const std::string& text)
{
    const CStage& stage = *m_stage;
    const float scale = stage.GetViewScale();
    const TRect<std::int32_t>& r = m_textFieldRect;
    // Create returning true is treated by TagIme as failure.
    return m_textField->Create(
        static_cast<std::int32_t>(static_cast<float>(r.GetLeft()) * scale + stage.GetViewOffsetX()),
        static_cast<std::int32_t>(static_cast<float>(r.GetTop()) * scale + stage.GetViewOffsetY()),
        static_cast<std::int32_t>(static_cast<float>(r.GetWidth()) * scale),
        static_cast<std::int32_t>(static_cast<float>(r.GetHeight()) * scale), text);
}

void CSolvane::TagIme(CScriptBlock& block, bool)
{
    // The default text is converted out of the engine's encoding for the input widgets.
    const std::string initial = FromEngineEncoding(block.Get("default"));
    const std::string name = block.Get("varname");
    // The variable name is captured by value, so the callback keeps it after this call.
    auto setVariable = [this, name](const std::string& utf8) { SetVariableFromText(name, utf8); };
    auto finished = [this] { OnTextInputFinished(); };

    if (block.Get("type") == "field") {
        // The rect is reset first, so no earlier field's values remain.
        m_textFieldRect = TRect<std::int32_t>();
        m_textFieldRect.SetLeftKeep(block.GetInt("left"), true);
        m_textFieldRect.SetTopKeep(block.GetInt("top"), true);
        m_textFieldRect.SetWidth(block.GetInt("width"));
        m_textFieldRect.SetHeight(block.GetInt("height"));
        m_textField = std::make_unique<CTextField>();
        // Without a window to type into, nothing would ever end the wait.
        if (PlaceTextField(initial)) {
            m_textField.reset();
            return;
        }
        m_textField->SetChangeCallback(setVariable);
        m_textField->SetEnterCallback(finished);
    } else {
        const auto& layer = m_stage->GetCurrentMessageLayer();
        // Without a current message layer no input opens and no wait starts.
        if (!layer) {
            return;
        }
        m_ime = std::make_unique<CIme>();
        m_ime->Open(std::make_shared<MessageLayerImeView>(*this, layer), initial);
        m_ime->SetChangeCallback(setVariable);
        m_ime->SetEnterCallback(finished);
    }
    // The wait starts only once input is open. OnTextInputFinished is what ends it.
    SetState(State::TimedWait);
}

}  // namespace solvane
