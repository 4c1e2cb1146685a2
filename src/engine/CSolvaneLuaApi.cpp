/*
 * Engine services reached from Lua: a random draw, choosing where a debug skip stops, and the
 * touch input.
 */
#include "engine/CSolvane.h"

#include "window/CMultiTouch.h"

namespace solvane {

std::int32_t CSolvane::DrawRandom()
{
    // Only the generator's output modulo 65536 is kept, so the result lies in 0 to 65535.
    return static_cast<std::int32_t>(m_random() % 65536u);
}

bool CSolvane::SetDebugSkip(std::int32_t index, std::int32_t line, const std::string& label)
{
    // An index is not checked: the run loop ends a skip whose target lies behind the caret.
    if (index != -1) {
        m_debugSkipTarget = index;
        return false;
    }
    // Index, line and label are tried in that order. The first one given and found in the caret's
    // file sets the target and returns false, and true means none was found. For a line, the first
    // block with that line wins.
    if (line != -1) {
        if (const BlockList* blocks = FindScript(m_caret.file)) {
            for (std::size_t i = 0; i < blocks->size(); ++i) {
                if ((*blocks)[i]->line == line) {
                    m_debugSkipTarget = static_cast<std::int32_t>(i);
                    return false;
                }
            }
        }
    }
    if (!label.empty()) {
        if (const auto labels = m_scriptLabels.find(m_caret.file); labels != m_scriptLabels.end()) {
            if (const auto found = labels->second.find(label); found != labels->second.end()) {
                m_debugSkipTarget = found->second;
                return false;
            }
        }
    }
    return true;
}

CMultiTouchBase* CSolvane::GetTouch() const
{
    return m_touch.get();
}

}  // namespace solvane
