#include "media/sound/CSilentOutput.h"

#include <algorithm>

#include "media/sound/CMixer.h"
#include "platform/Clock.h"

namespace solvane {
namespace {

constexpr int StepFrames = 1024;

}  // namespace

CSilentOutput::CSilentOutput(std::shared_ptr<CMixer> mixer)
    : m_mixer(std::move(mixer)), m_scratch(static_cast<std::size_t>(StepFrames) * 2)
{
}

void CSilentOutput::Update()
{
    const std::uint32_t now = platform::MonotonicMilliseconds();
    if (!m_started) {
        m_started = true;
        m_lastTime = now;
        return;
    }
    // The clock wraps at 2^32 ms: the difference of two readings is still the time between them.
    const std::uint32_t passed = now - m_lastTime;
    m_lastTime = now;
    m_elapsedMilliseconds += std::min(passed, MaxCatchUpMilliseconds);
    // Frames counted from the start, so no fraction of a frame is lost from call to call.
    const std::uint64_t due = m_elapsedMilliseconds * static_cast<std::uint64_t>(m_mixer->GetRate()) / 1000;
    while (m_renderedFrames < due) {
        const int frames = static_cast<int>(std::min<std::uint64_t>(due - m_renderedFrames, StepFrames));
        m_mixer->Render(m_scratch.data(), frames);
        m_renderedFrames += static_cast<std::uint64_t>(frames);
    }
}

}  // namespace solvane
