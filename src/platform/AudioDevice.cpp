#include "platform/AudioDevice.h"

#include <SDL.h>

#include <string>

#include "platform/DynamicLibrary.h"

namespace solvane::platform {
namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...)
{
}

// libasound writes every failed step of a device search to standard error (eight lines on a
// machine without a card). SDL loads the library on demand, so we do too and give it a handler
// that drops the lines; our reference keeps the library and its handler loaded for SDL's use.
void QuietAlsaMessages()
{
    static bool s_done = false;
    if (s_done) {
        return;
    }
    s_done = true;
    std::string error;
    LibraryHandle* alsa = OpenSystemLibrary("libasound.so.2", error);
    if (alsa == nullptr) {
        return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(FindLibrarySymbol(alsa, "snd_lib_error_set_handler"))) {
        set(&IgnoreAlsaMessage);
    }
}

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice(int rate, RenderFunction render) : m_rate(rate), m_render(std::move(render)) {}

    ~SdlAudioDevice() override
    {
        if (m_device != 0) {
            // Closing waits for a callback in progress, so the render function outlives its use.
            SDL_CloseAudioDevice(m_device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    bool Start()
    {
        // Without a sound card, quitting the audio subsystem after a failed open waits for SDL's
        // device watcher (ALSA's sleeps in 100 ms steps), and the game's first frame with it. A
        // failed open keeps the subsystem until the process ends, once per process.
        static bool s_heldAfterFailure = false;
        QuietAlsaMessages();
        if (!s_heldAfterFailure && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return true;
        }
        SDL_AudioSpec want{};
        want.freq = m_rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            s_heldAfterFailure = true;
            return true;
        }
        s_heldAfterFailure = false;  // a held reference now belongs to this device
        SDL_PauseAudioDevice(m_device, 0);
        return false;
    }

    int Rate() const override { return m_rate; }

private:
    static void Callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SdlAudioDevice*>(userdata);
        const int frames = length / static_cast<int>(2 * sizeof(float));
        self->m_render(reinterpret_cast<float*>(stream), frames);
    }

    int m_rate;
    RenderFunction m_render;
    SDL_AudioDeviceID m_device = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(int rate, RenderFunction render)
{
    if (rate <= 0 || !render) {
        return nullptr;
    }
    auto device = std::make_unique<SdlAudioDevice>(rate, std::move(render));
    if (device->Start()) {
        return nullptr;
    }
    return device;
}

}  // namespace solvane::platform
