#include "media/CVideo.h"

namespace solvane {

CVideo::CVideo(CWindow* window) : m_window(window) {}

CVideo::~CVideo()
{
    Stop();
}

bool CVideo::Play(const std::string&, std::int32_t)
{
    Stop();
    // No full-window movie back-end yet: the player stays idle, as after a file that cannot be
    // rendered.
    (void)m_window;
    return false;
}

void CVideo::Stop()
{
    m_playing = false;
}

}  // namespace solvane
