/*
 * Keeps sound players by integer id, each wrapped in a CSoundObject that holds per-key volume
 * components in thousandths. A sound's volume is the master volume times each component over 1000.
 * ApplyVolume pushes it to the player whenever a component, the master volume or the mute changes.
 * Fades are tweens registered in the shared tween table whose setters write a component or the
 * pan. Their ids are kept in the object's fades map, so a new fade or the object's destruction can
 * stop them. Stopped sounds are removed lazily by PurgeStopped, which Create runs over every
 * manager.
 */
#include "media/sound/CSoundManager.h"

#include <cmath>
#include <vector>

#include "base/TTween.h"
#include "base/TweenTable.h"

namespace solvane {

// Managers add themselves in the constructor and remove themselves in the destructor.
std::set<CSoundManager*> SoundManagers;

CSoundManager::CSoundObject::CSoundObject(CSoundManager* owner, std::shared_ptr<ISoundPlayer> soundPlayer)
    : manager(owner), player(std::move(soundPlayer))
{
}

CSoundManager::CSoundObject::~CSoundObject()
{
    // Tween setters hold raw pointers to this object or its player, so every tween still found is
    // stopped before they could write to it.
    for (const auto& [key, tweenId] : fades) {
        if (ITween* tween = FindTweenById(tweenId)) {
            tween->Stop();
        }
    }
}

void CSoundManager::CSoundObject::SetComponent(int key, int value)
{
    // Each component change, including each fade step, recomputes the player's volume at once.
    components[key] = value;
    manager->ApplyVolume(*this);
}

int CSoundManager::CSoundObject::GetComponent(int key) const
{
    const auto it = components.find(key);
    // 1000 is unity, so an unset key leaves the product unchanged.
    return it == components.end() ? 1000 : it->second;
}

void CSoundManager::CSoundObject::StopFade(int key)
{
    const auto it = fades.find(key);
    if (it == fades.end()) {
        return;
    }
    if (ITween* tween = FindTweenById(it->second)) {
        tween->Stop();
    }
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> playerFactory, std::shared_ptr<CSoundLoaders> loaders)
    : m_playerFactory(std::move(playerFactory)), m_loaders(std::move(loaders))
{
    SoundManagers.insert(this);
}

CSoundManager::~CSoundManager()
{
    SoundManagers.erase(this);
    // Cleared here so the sounds are destroyed while the manager's other members still exist.
    m_sounds.clear();
}

CSoundManager::CSoundObject* CSoundManager::Find(int id) const
{
    const auto it = m_sounds.find(id);
    return it == m_sounds.end() ? nullptr : it->second.get();
}

void CSoundManager::ApplyVolume(CSoundObject& object)
{
    if (m_mute) {
        // Also keeps a sound started while muted silent until the mute ends.
        object.player->SetVolume(0);
        return;
    }
    // Master 800, fade component 500 and key 0 at 750 give 800 × 0.5 × 0.75 = 300, then rounded to
    // nearest.
    float volume = static_cast<float>(m_masterVolume);
    for (const auto& [key, value] : object.components) {
        volume = volume * static_cast<float>(value) / 1000.0f;
    }
    object.player->SetVolume(static_cast<int>(std::floor(volume + 0.5f)));
}

void CSoundManager::PurgeStopped()
{
    for (CSoundManager* manager : SoundManagers) {
        // Drops every sound whose player reports state 0, destroying its player and stopping its
        // fades.
        std::erase_if(manager->m_sounds, [](const auto& entry) { return entry.second->player->GetState() == 0; });
    }
}

int CSoundManager::Create(const std::string& name, int bufferMs)
{
    PurgeStopped();
    if (!m_loaders || !m_playerFactory) {
        return 0;
    }
    std::shared_ptr<ISound> sound;
    // OpenFile and the player's Open both return true on failure.
    if (m_loaders->OpenFile(sound, name)) {
        return 0;
    }
    std::shared_ptr<ISoundPlayer> player = m_playerFactory->CreatePlayer();
    if (!player || player->Open(std::move(sound), bufferMs)) {
        return 0;
    }
    // Ids count up from 1 and are not reused by this manager.
    const int id = m_nextId++;
    m_sounds.emplace(id, std::make_unique<CSoundObject>(this, std::move(player)));
    return id;
}

int CSoundManager::StartFade(CSoundObject& object, int key, int from, int to, int ms)
{
    CSoundObject* target = &object;
    // The setter captures a raw pointer, which is why the object's destructor stops its fades.
    auto tween =
        std::make_unique<TTween<int>>([target, key](int value) { target->SetComponent(key, value); }, from, to, ms, 0);
    const int tweenId = RegisterTween(std::move(tween));
    object.fades[key] = tweenId;
    return tweenId;
}

bool CSoundManager::Play(int id, int fadeInMs, bool loop)
{
    CSoundObject* object = Find(id);
    if (object == nullptr) {
        return true;
    }
    // Cancels a fade-in or fade-out still running on this sound.
    object->StopFade(FadeKey);
    if (fadeInMs != 0) {
        // Zeroed and applied before playing, so the first mixed frames are silent until the tween
        // raises the component to 1000.
        object->components[FadeKey] = 0;
        ApplyVolume(*object);
        StartFade(*object, FadeKey, 0, 1000, fadeInMs);
    } else {
        ApplyVolume(*object);
    }
    // The player's result is passed on: true on failure.
    return object->player->Play(loop);
}

void CSoundManager::Stop(int id, int fadeOutMs)
{
    CSoundObject* object = Find(id);
    if (object == nullptr) {
        return;
    }
    object->StopFade(FadeKey);
    if (fadeOutMs == 0) {
        // With no fade, the object is destroyed at once, along with its player and fades.
        m_sounds.erase(id);
        return;
    }
    CSoundObject* target = object;
    // Fades from the current fade value, so a stop during a fade-in starts from where it reached.
    // When the tween ends it stops the player, and the object remains until PurgeStopped removes
    // it.
    auto tween = std::make_unique<TTween<int>>([target](int value) { target->SetComponent(FadeKey, value); },
                                               object->GetComponent(FadeKey), 0, fadeOutMs, 0);
    tween->SetOnFinished([target] { target->player->Stop(); });
    object->fades[FadeKey] = RegisterTween(std::move(tween));
}

void CSoundManager::SetVolume(int id, int key, int volume, int fadeMs)
{
    CSoundObject* object = Find(id);
    if (object == nullptr) {
        return;
    }
    object->StopFade(key);
    if (fadeMs == 0) {
        object->SetComponent(key, volume);
    } else {
        StartFade(*object, key, object->GetComponent(key), volume, fadeMs);
    }
}

void CSoundManager::SetPan(int id, int pan, int fadeMs)
{
    CSoundObject* object = Find(id);
    if (object == nullptr) {
        return;
    }
    object->StopFade(PanKey);
    if (fadeMs == 0) {
        object->player->SetPan(pan);
        return;
    }
    ISoundPlayer* player = object->player.get();
    // The pan tween drives the player directly from its current pan. PanKey has no component; it
    // only records the tween so that it can be stopped.
    auto tween =
        std::make_unique<TTween<int>>([player](int value) { player->SetPan(value); }, player->GetPan(), pan, fadeMs, 0);
    object->fades[PanKey] = RegisterTween(std::move(tween));
}

void CSoundManager::SetMasterVolume(int volume)
{
    m_masterVolume = volume;
    // While muted every sound is already at 0; SetMute reapplies the stored master volume when the
    // mute ends.
    if (!m_mute) {
        for (auto& [id, object] : m_sounds) {
            ApplyVolume(*object);
        }
    }
}

void CSoundManager::SetMute(bool on)
{
    m_mute = on;
    for (auto& [id, object] : m_sounds) {
        ApplyVolume(*object);
    }
}

int CSoundManager::GetState(int id) const
{
    const CSoundObject* object = Find(id);
    return object == nullptr ? 0 : object->player->GetState();
}

std::uint32_t CSoundManager::GetStartTime(int id) const
{
    const CSoundObject* object = Find(id);
    return object == nullptr ? 0 : object->player->GetStartTime();
}

int CSoundManager::GetComponentVolume(int id, int key) const
{
    const CSoundObject* object = Find(id);
    return object == nullptr ? -1 : object->GetComponent(key);
}

int CSoundManager::GetPan(int id) const
{
    const CSoundObject* object = Find(id);
    return object == nullptr ? 0 : object->player->GetPan();
}

void CSoundManager::SetFinishCallback(int id, std::function<void()> callback)
{
    if (CSoundObject* object = Find(id)) {
        object->player->SetFinishCallback(std::move(callback));
    }
}

void CSoundManager::ClearFinishCallback(int id)
{
    if (CSoundObject* object = Find(id)) {
        object->player->ClearFinishCallback();
    }
}

void CSoundManager::UpdatePlayers()
{
    // Copies the players first because a finish callback may erase or create sounds and change
    // m_sounds during the loop. The copies also keep each player alive through its own Update.
    std::vector<std::shared_ptr<ISoundPlayer>> players;
    players.reserve(m_sounds.size());
    for (const auto& [id, object] : m_sounds) {
        players.push_back(object->player);
    }
    for (const auto& player : players) {
        player->Update();
    }
}

}  // namespace solvane
