#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "media/sound/CSoundLoaders.h"
#include "media/sound/ISoundPlayerFactory.h"

namespace solvane {

// Sounds by integer id (from 1; 0 means none), each with volume components multiplied with the
// manager's master volume, a pan, and fades run as tweens of the process-wide tween table.
class CSoundManager {
public:
    // Keys of the volume components: the fade component, the pan fade (no component), and any
    // other value a volume group that callers set.
    static constexpr int FadeKey = -1;
    static constexpr int PanKey = -2;

    class CSoundObject {
    public:
        CSoundObject(CSoundManager* owner, std::shared_ptr<ISoundPlayer> soundPlayer);
        // Stops every fade first, so no fade writes to a dead object; the player goes with it.
        virtual ~CSoundObject();
        CSoundObject(const CSoundObject&) = delete;
        CSoundObject& operator=(const CSoundObject&) = delete;

        // The setter of every volume fade.
        void SetComponent(int key, int value);
        // 1000 for a key never set.
        int GetComponent(int key) const;
        void StopFade(int key);

        CSoundManager* manager;
        std::shared_ptr<ISoundPlayer> player;
        std::map<int, int> components;
        std::map<int, int> fades;  // key to the id of the tween changing it
    };

    CSoundManager(std::shared_ptr<ISoundPlayerFactory> playerFactory, std::shared_ptr<CSoundLoaders> loaders);
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // The new sound's id; 0 on failure.
    int Create(const std::string& name, int bufferMs);
    bool Play(int id, int fadeInMs, bool loop);
    void Stop(int id, int fadeOutMs);
    void SetVolume(int id, int key, int volume, int fadeMs);
    void SetPan(int id, int pan, int fadeMs);
    void SetMasterVolume(int volume);
    void SetMute(bool on);

    int GetState(int id) const;
    // When the sound's player started playing; 0 for an id not in use.
    std::uint32_t GetStartTime(int id) const;
    int GetVolume(int id) const { return GetComponentVolume(id, 0); }
    // -1 for an id not in use.
    int GetComponentVolume(int id, int key) const;
    int GetPan(int id) const;
    int GetMasterVolume() const { return m_masterVolume; }
    bool IsMuted() const { return m_mute; }

    void SetFinishCallback(int id, std::function<void()> callback);
    void ClearFinishCallback(int id);

    // The per-frame poll of every sound's player; a finish callback may create or stop sounds.
    void UpdatePlayers();

private:
    friend class CSoundObject;
    CSoundObject* Find(int id) const;
    void ApplyVolume(CSoundObject& object);
    void PurgeStopped();
    int StartFade(CSoundObject& object, int key, int from, int to, int ms);

    std::shared_ptr<ISoundPlayerFactory> m_playerFactory;
    std::shared_ptr<CSoundLoaders> m_loaders;
    std::unordered_map<int, std::unique_ptr<CSoundObject>> m_sounds;
    int m_nextId = 1;
    int m_masterVolume = 1000;
    bool m_mute = false;
};

// Every living manager; Create purges the stopped sounds of all of them.
extern std::set<CSoundManager*> SoundManagers;

}  // namespace solvane
