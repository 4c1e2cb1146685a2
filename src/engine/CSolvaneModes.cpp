/*
 * Writes and reads an icon entry's shown flag and path, switches the avoid mode, and shows or
 * hides one layer found by path. The avoid mode covers the stage, mutes music and effects, and
 * mirrors itself in a script variable.
 */
#include "engine/CSolvane.h"

#include "base/CSerializer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/sound/CSoundManager.h"

namespace solvane {

void CSolvane::CIconInfo::Save(CSerializer& archive) const
{
    // Load reads with the same second arguments 1 and 2, so the two methods must change together.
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
    // Asking for the current mode does nothing, so the cover is neither built twice nor released
    // twice.
    if (on == m_avoid) {
        return;
    }
    m_avoid = on;
    if (on) {
        // A missing cover image leaves an empty cover: the mode changes all the same.
        auto cover = m_stage->GetRenderer()->CreateLayer();
        if (!m_avoidImage.empty()) {
            cover->SetSurface(m_stage->GetSurfaceManager()->GetSurface(m_avoidImage));
        }
        m_stage->SetCoverLayer(std::move(cover));
        m_stage->GetRootLayer()->ForEachChild(true);
    } else {
        if (const auto& cover = m_stage->GetCoverLayer()) {
            if (const auto surface = cover->GetSurface()) {
                // The cover's surface goes back to the surface manager before the cover layer is
                // dropped.
                m_stage->GetSurfaceManager()->Release(surface.get());
            }
        }
        m_stage->SetCoverLayer(nullptr);
        m_stage->GetRootLayer()->ForEachChild(false);
    }
    m_musicManager->SetMute(on);
    m_effectManager->SetMute(on);
    // Scripts see the mode as 1 or 0.
    m_variables->SetInt("s.status.avoid", on ? 1 : 0);
}

void CSolvane::SetLayerVisible(const std::string& path, bool visible)
{
    if (const auto layer = m_stage->GetRootLayer()->FindLayer(path)) {
        layer->SetVisible(visible);
    }
}

}  // namespace solvane
