#include "engine/CSolvane.h"

#include "app/CSerializer.h"
#include "engine/CSolvaneVariables.h"
#include "media/CSoundManager.h"

namespace solvane {

void CSolvane::CIconInfo::Save(CSerializer& archive) const
{
    archive.WriteByte(shown, 1);
    archive.WriteString(path, 2);
}

void CSolvane::CIconInfo::Load(CSerializer& archive)
{
    archive.ReadByte(shown, 1);
    archive.ReadString(path, 2);
}

void CSolvane::SetAvoid(bool on)
{
    if (on == m_avoid) {
        return;
    }
    m_avoid = on;
    // The cover layer over the screen and the pause of the layer tree's movies join here once
    // the engine holds the stage; a missing cover image never keeps the mode from changing.
    m_musicManager->SetMute(on);
    m_effectManager->SetMute(on);
    m_variables->SetInt("s.status.avoid", on ? 1 : 0);
}

void CSolvane::SetLayerVisible(const std::string&, bool)
{
    // Layers are looked up once the engine holds the stage's layer tree; until then there is
    // no layer to show, which counts as a missing layer.
}

}  // namespace solvane
