/*
 * Saves and loads an icon's shown flag and path under field ids 1 and 2, which Save and Load must
 * keep matching.
 */
#include "engine/CSolvane.h"

#include "app/CSerializer.h"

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

}  // namespace solvane
