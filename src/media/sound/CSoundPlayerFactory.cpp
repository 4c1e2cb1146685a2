/*
 * Builds sound players that share one mixer, and opens the audio device only when it is first
 * needed. If no device opens, a silent output drives the mixer by the clock, and the no-device
 * report runs once.
 */
#include "media/sound/CSoundPlayerFactory.h"

#include "media/sound/CSoundPlayer.h"
#include "platform/AudioDevice.h"

namespace solvane {

// Only this constructor leaves the device still to be opened. The mixer-taking constructor leaves
// m_deviceWanted false, so OpenDevice never replaces the mixer it was given.
CSoundPlayerFactory::CSoundPlayerFactory() : m_deviceWanted(true)
{
}

void CSoundPlayerFactory::OpenDevice()
{
    if (!m_deviceWanted) {
        return;
    }
    // Cleared before the attempt, so a failed open is not tried again on later calls.
    m_deviceWanted = false;
    auto mixer = std::make_shared<CMixer>(DeviceRate);
    m_device = platform::AudioDevice::Open(DeviceRate, [mixer](float* out, int frames) { mixer->Render(out, frames); });
    if (!m_device) {
        m_silentOutput = std::make_unique<CSilentOutput>(mixer);
        m_silentOutput->Update();  // its clock starts now
    }
    m_mixer = std::move(mixer);
    if (!m_device && m_noDeviceReport) {
        m_noDeviceReport();
    }
}

void CSoundPlayerFactory::Update()
{
    if (m_silentOutput) {
        m_silentOutput->Update();
    }
}

const std::shared_ptr<CMixer>& CSoundPlayerFactory::GetMixer()
{
    OpenDevice();
    return m_mixer;
}

CSoundPlayerFactory::CSoundPlayerFactory(std::shared_ptr<CMixer> mixer) : m_mixer(std::move(mixer))
{
}

// Resetting the device first stops the callback that renders the mixer before the silent output
// goes.
CSoundPlayerFactory::~CSoundPlayerFactory()
{
    // The device stops calling the mixer before anything else goes.
    m_device.reset();
    m_silentOutput.reset();
}

std::shared_ptr<ISoundPlayer> CSoundPlayerFactory::CreatePlayer()
{
    OpenDevice();
    return std::make_shared<CSoundPlayer>(m_mixer);
}

}  // namespace solvane
