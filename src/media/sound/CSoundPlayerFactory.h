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

    // Mixes into the audio device, opened by OpenDevice or when the first player or the mixer is
    // asked for: finding the device can take the system a while, which a game's first frame
    // should not wait for.
    CSoundPlayerFactory();
    // Over a mixer that its owner renders (tests, or a caller with its own output).
    explicit CSoundPlayerFactory(std::shared_ptr<CMixer> mixer);
    ~CSoundPlayerFactory() override;

    // Opens the audio device if that is still to be done; does nothing after the first call.
    void OpenDevice();
    std::shared_ptr<ISoundPlayer> CreatePlayer() override;
    // Null when there is no device.
    const std::shared_ptr<CMixer>& GetMixer();

private:
    std::shared_ptr<CMixer> m_mixer;
    std::unique_ptr<platform::AudioDevice> m_device;
    bool m_deviceWanted = false;
};

}  // namespace solvane
