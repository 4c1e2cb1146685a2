#pragma once

#include <functional>
#include <memory>

#include "media/sound/CMixer.h"
#include "media/sound/CSilentOutput.h"
#include "media/sound/ISoundPlayerFactory.h"

namespace solvane::platform {
class AudioDevice;
}

namespace solvane {

// Makes the players of one sound output. When no device opens, the mixer plays on a silent output
// paced by the clock, so sounds behave as they would with a device.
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
    const std::shared_ptr<CMixer>& GetMixer();
    // Runs once when OpenDevice finds no device and falls back to the silent output.
    void SetNoDeviceReport(std::function<void()> report) { m_noDeviceReport = std::move(report); }
    // Once per frame, before the players are polled: moves the silent output on by the clock.
    void Update();

private:
    std::shared_ptr<CMixer> m_mixer;
    std::unique_ptr<platform::AudioDevice> m_device;
    std::unique_ptr<CSilentOutput> m_silentOutput;
    std::function<void()> m_noDeviceReport;
    bool m_deviceWanted = false;
};

}  // namespace solvane
