#include "platform/FontConfigurationPreload.h"

#include "platform/SystemFonts.h"

#include <system_error>

namespace solvane::platform {

FontConfigurationPreload::FontConfigurationPreload()
{
    try {
        m_thread = std::thread([] { EnsureFontConfiguration(); });
    } catch (const std::system_error&) {
        // Without a thread the first lookup builds it, as it always could.
    }
}

FontConfigurationPreload::~FontConfigurationPreload()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace solvane::platform
