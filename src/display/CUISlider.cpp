/*
 * Builds a slider from a parameter map, then drives it each frame. SetParameters loads the track
 * and knob images into two layers made by the renderer and places them. It also measures the track
 * length, which is how far the knob can travel. OnUpdate reads the left button and the pointer,
 * starts a drag only on a press inside the track, moves the knob along the chosen axis and reports
 * the value to the handler. OnDraw paints the track and then the knob.
 */
#include "display/CUISlider.h"

#include "display/ILayer.h"
#include "media/image/CImageLoaders.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "window/CInputBase.h"

namespace solvane {
namespace {

// Null when the name is absent or holds another alternative of the variant, so a parameter of the
// wrong type counts as missing.
template <typename T>
const T* Find(const CUISlider::ParameterMap& parameters, const char* name)
{
    const auto found = parameters.find(name);
    return found == parameters.end() ? nullptr : std::get_if<T>(&found->second);
}

}  // namespace

CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders)
    : m_renderer(std::move(renderer)), m_imageLoaders(std::move(imageLoaders))
{
    // Without a renderer both layers stay null; SetParameters then fails and OnUpdate returns at
    // once.
    if (m_renderer) {
        m_backgroundLayer = m_renderer->CreateLayer();
        m_controllerLayer = m_renderer->CreateLayer();
    }
}

std::shared_ptr<IDisplayObject> CUISlider::Clone(bool copyState) const
{
    // The defaulted copy shares the two layer pointers with the original, so both sliders move the
    // same knob; without copyState the new slider gets fresh layers.
    return copyState ? std::make_shared<CUISlider>(*this) : std::make_shared<CUISlider>(m_renderer, m_imageLoaders);
}

bool CUISlider::LoadImage(ILayer& layer, const std::string& name)
{
    const std::shared_ptr<ISurface> surface = m_renderer->CreateSurface();
    // A true result from LoadFile counts as failure, and the layer's surface is replaced only
    // after a successful load. m_renderer is used unchecked here; SetParameters calls this only
    // after seeing both layers, which exist only with a renderer.
    if (!surface || !m_imageLoaders || m_imageLoaders->LoadFile(surface, name)) {
        return true;
    }
    layer.SetSurface(surface);
    return false;
}

bool CUISlider::SetParameters(const ParameterMap& parameters)
{
    std::int32_t orientation = kHorizontal;
    // Width wins when both keys are present; only their presence matters, not their values.
    if (parameters.count("width") != 0) {
        orientation = kHorizontal;
    } else if (parameters.count("height") != 0) {
        orientation = kVertical;
    } else {
        return true;
    }
    const float* x = Find<float>(parameters, "x");
    const float* y = Find<float>(parameters, "y");
    const std::string* backgroundPath = Find<std::string>(parameters, "background_path");
    const std::string* controllerPath = Find<std::string>(parameters, "controller_path");
    const std::int32_t* varMin = Find<std::int32_t>(parameters, "var_min");
    const std::int32_t* varMax = Find<std::int32_t>(parameters, "var_max");
    const std::int32_t* varNow = Find<std::int32_t>(parameters, "var_now");
    const SlideHandler* onSlide = Find<SlideHandler>(parameters, "onslide");
    // Every parameter is checked before any member changes, so a missing one leaves the slider as
    // it was.
    if (!x || !y || !backgroundPath || !controllerPath || !varMin || !varMax || !varNow || !onSlide ||
        !m_backgroundLayer || !m_controllerLayer) {
        return true;
    }
    m_orientation = orientation;
    m_minValue = *varMin;
    // Computed in 64 bits: var_min -2147483648 and var_max 2147483647 give 4294967295, which int32
    // cannot hold.
    m_range = std::int64_t{*varMax} - *varMin;
    m_onSlide = *onSlide;

    if (LoadImage(*m_backgroundLayer, *backgroundPath)) {
        return true;
    }
    m_backgroundLayer->SetLeft(*x);
    m_backgroundLayer->SetTop(*y);
    if (LoadImage(*m_controllerLayer, *controllerPath)) {
        return true;
    }
    const bool horizontal = m_orientation == kHorizontal;
    // Example: a 300-pixel track and a 20-pixel knob leave 280 pixels of travel.
    m_trackLength = horizontal ? m_backgroundLayer->GetWidth() - m_controllerLayer->GetWidth()
                               : m_backgroundLayer->GetHeight() - m_controllerLayer->GetHeight();

    // An empty range or a knob that fills the track leaves the knob at the start.
    float p = 0.0f;
    if (m_range != 0 && m_trackLength > 0.0f) {
        // Example: var_min 0, var_max 100, var_now 25 and a 280 track put the knob 70 pixels from
        // the track's start; var_now is not clamped to the range.
        p = static_cast<float>(std::int64_t{*varNow} - *varMin) * m_trackLength / static_cast<float>(m_range);
    }
    m_controllerLayer->SetLeft(horizontal ? *x + p : *x);
    m_controllerLayer->SetTop(horizontal ? *y : *y + p);
    return false;
}

void CUISlider::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    CInputBase* input = CurrentInput;
    // Releasing the button, or having no layers, ends a drag at once.
    if (!input || !m_backgroundLayer || !m_controllerLayer || !input->IsDown(InputKey::LeftButton)) {
        m_dragging = false;
        return;
    }
    const TPoint<std::int32_t> pointer = input->GetMousePointInt();
    float px = 0.0f;
    float py = 0.0f;
    // The half pixel aims at the pixel's centre before mapping the screen point into the slider's
    // own space.
    world.Inverse().Transform(static_cast<float>(pointer.GetX()) + 0.5f, static_cast<float>(pointer.GetY()) + 0.5f, px,
                              py);
    const bool horizontal = m_orientation == kHorizontal;
    // The knob's centre follows the pointer.
    if (horizontal) {
        px -= m_controllerLayer->GetWidth() / 2.0f;
    } else {
        py -= m_controllerLayer->GetHeight() / 2.0f;
    }

    ILayer& background = *m_backgroundLayer;
    if (!m_dragging) {
        // A drag starts only on the frame the button goes down with the knob-centred pointer
        // inside the track, so sliding onto the track with the button held does nothing; the
        // starting frame moves nothing.
        if (input->IsDownEdge(InputKey::LeftButton) && px >= background.GetLeft() && px <= background.GetRight() &&
            py >= background.GetTop() && py <= background.GetBottom()) {
            m_dragging = true;
        }
        return;
    }

    const float pointerAlong = horizontal ? px : py;
    // An unmoved pointer along the axis skips the handler, so the handler fires only on movement.
    if (pointerAlong == m_lastPointer) {
        return;
    }
    m_lastPointer = pointerAlong;
    const float start = horizontal ? background.GetLeft() : background.GetTop();
    float knob = pointerAlong;
    if (pointerAlong < start) {
        knob = start;
    } else if (pointerAlong >= start + m_trackLength) {
        knob = horizontal ? background.GetRight() - m_controllerLayer->GetWidth() + 1.0f
                          : background.GetBottom() - m_controllerLayer->GetHeight() + 1.0f;
    }
    if (horizontal) {
        m_controllerLayer->SetLeft(knob);
    } else {
        m_controllerLayer->SetTop(knob);
    }
    // The stage's power saving looks at the slider's own change bits.
    AddChangeFlags(ChangeAppearance);
    // A knob that fills the track has nowhere to go: it stays at the start.
    std::int64_t value = 0;
    if (m_trackLength > 0.0f) {
        // Truncates toward zero and counts from var_min, not from zero: range 100, track 280 and a
        // knob 70 in give 25.
        value = static_cast<std::int64_t>(static_cast<float>(m_range) * (knob - start) / m_trackLength);
    }
    if (m_onSlide) {
        m_onSlide(value);
    }
}

void CUISlider::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    // Track first and knob second, so the knob is painted over the track; each layer's handled
    // change bits are cleared right after its draw.
    if (m_backgroundLayer) {
        m_backgroundLayer->Draw(world, alpha);
        m_backgroundLayer->ClearHandledChanges();
    }
    if (m_controllerLayer) {
        m_controllerLayer->Draw(world, alpha);
        m_controllerLayer->ClearHandledChanges();
    }
}

}  // namespace solvane
