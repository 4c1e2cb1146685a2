/*
 * Interface through which callers get sound players without knowing their output.
 */
#pragma once

#include <memory>

#include "media/sound/ISoundPlayer.h"

namespace solvane {

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual std::shared_ptr<ISoundPlayer> CreatePlayer() = 0;
};

}  // namespace solvane
