#pragma once

#include <memory>

#include "media/sound/CMixer.h"
#include "media/sound/ISoundPlayerFactory.h"

namespace solvane::platform {
class AudioDevice;
}

namespace solvane {

// Makes the players of one sound output. Players made without a device fail to open.
class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    static constexpr int DeviceRate = 48000;

    // Opens the audio device and mixes into it.
    CSoundPlayerFactory();
    // Over a mixer that its owner renders (tests, or a caller with its own output).
    explicit CSoundPlayerFactory(std::shared_ptr<CMixer> mixer);
    ~CSoundPlayerFactory() override;

    std::shared_ptr<ISoundPlayer> CreatePlayer() override;
    const std::shared_ptr<CMixer>& GetMixer() const { return m_mixer; }

private:
    std::shared_ptr<CMixer> m_mixer;
    std::unique_ptr<platform::AudioDevice> m_device;
};

}  // namespace solvane
