#pragma once

#include "base/ISerializable.h"
#include "engine/CSolvane.h"
#include "window/CKeyConfig.h"

namespace solvane {

// The engine's key configuration: the default roles, saved with the system data.
class CSolvane::CSolvaneKeyConfig : public CKeyConfig, public ISerializable {
public:
    CSolvaneKeyConfig() { SetDefaults(); }

    void Save(CSerializer& archive) const override { SaveRoles(archive); }
    void Load(CSerializer& archive) override { LoadRoles(archive); }
};

}  // namespace solvane
