/*
 * Tags for the music, the sound effects and the voices. The music has one current id and at most
 * one id fading out; effects are kept by their script id. Each tag acts on the sound managers
 * unless debug skipping is running, then records its block in the save data unless it is a replay,
 * so that a load can play the same sounds again. A Create result of 0 means the file could not be
 * used.
 */
#include "engine/CSolvane.h"

#include "display/ScriptErrorTexts.h"
#include "engine/CSolvaneVariables.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"

#include <cstdlib>

namespace solvane {

namespace {

// Gain and pan set before the sound starts, so it never plays a moment at the wrong level.
void ApplyGainAndPan(CSoundManager& manager, std::int32_t id, const CScriptBlock& block)
{
    // Level 0 carries the tag's gain; TagSePlay puts the group gain on level 1.
    if (block.Has("gain")) {
        manager.SetVolume(id, 0, block.GetInt("gain"), 0);
    }
    if (block.Has("pan")) {
        manager.SetPan(id, block.GetInt("pan"), 0);
    }
}

}  // namespace

CSolvane::TagGroup CSolvane::SoundTags()
{
    static const TagBinding tags[] = {
        {"splay", &CSolvane::TagBgmPlay},       {"sfadein", &CSolvane::TagBgmPlay},
        {"sfadeout", &CSolvane::TagBgmStop},    {"sstop", &CSolvane::TagBgmStop},
        {"sxfade", &CSolvane::TagBgmCrossFade}, {"sfade", &CSolvane::TagBgmFade},
        {"span", &CSolvane::TagBgmPan},         {"seplay", &CSolvane::TagSePlay},
        {"sefadein", &CSolvane::TagSePlay},     {"sefadeout", &CSolvane::TagSeStop},
        {"sestop", &CSolvane::TagSeStop},       {"sefade", &CSolvane::TagSeFade},
        {"sepan", &CSolvane::TagSePan},         {"voice", &CSolvane::TagVoice},
        {"/voice", &CSolvane::TagVoiceEnd},
    };
    return tags;
}

// The music ids and effect ids are reset with the sound managers at boot.
bool CSolvane::StartMusic(const CScriptBlock& block, bool loop)
{
    m_musicSoundId = m_musicManager->Create(block.Get("file"), block.GetInt("buffer"));
    if (m_musicSoundId == 0) {
        ScriptError(LogLevel::Error, block, "%s", kFileNotUsable);
        // True means failure, so callers can return without recording.
        return true;
    }
    ApplyGainAndPan(*m_musicManager, m_musicSoundId, block);
    m_musicManager->Play(m_musicSoundId, block.GetInt("time"), loop);
    return false;
}

void CSolvane::RecordMusic(const CScriptBlock& block, bool loop, bool replay)
{
    // A replay plays the saved state again and leaves it as it was.
    if (replay) {
        return;
    }
    // A one-shot music clears bgmLooping but keeps the last looping block, so a load does not
    // restart a one-shot.
    m_saveData->bgmLooping = loop;
    if (loop) {
        m_saveData->bgmBlock = block;
    }
}

void CSolvane::TagBgmPlay(CScriptBlock& block, bool replay)
{
    const bool loop = block.Get("loop") != "0";
    // While debug skipping, nothing plays, but the record below still keeps the state for the
    // skip's target.
    if (m_debugSkipTarget == 0) {
        // Both the current and the fading music stop at once.
        m_musicManager->Stop(m_musicSoundId, 0);
        m_musicManager->Stop(m_fadingMusicSoundId, 0);
        m_fadingMusicSoundId = 0;
        // A file that does not play leaves silence but keeps the record: a load brings back
        // the music that played before.
        if (StartMusic(block, loop)) {
            return;
        }
    }
    RecordMusic(block, loop, replay);
}

void CSolvane::TagBgmCrossFade(CScriptBlock& block, bool replay)
{
    const bool loop = block.Get("loop") != "0";
    if (m_debugSkipTarget == 0) {
        // Only one music fades out at a time: an earlier cross-fade ends at once.
        m_musicManager->Stop(m_fadingMusicSoundId, 0);
        // The playing music becomes the one that fades out.
        m_fadingMusicSoundId = m_musicSoundId;
        const bool failed = StartMusic(block, loop);
        // Created first, so the purge of stopped sounds cannot take the old music mid-fade.
        m_musicManager->Stop(m_fadingMusicSoundId, block.GetInt("time"));
        // The old music still fades when the new file fails.
        if (failed) {
            return;
        }
    }
    RecordMusic(block, loop, replay);
}

void CSolvane::TagBgmStop(CScriptBlock& block, bool replay)
{
    // Only the current music stops; a cross-fade in progress goes on.
    m_musicManager->Stop(m_musicSoundId, block.GetInt("time"));
    if (!replay) {
        // The block is kept; only the looping flag says no music comes back on load.
        m_saveData->bgmLooping = false;
    }
}

void CSolvane::TagBgmFade(CScriptBlock& block, bool replay)
{
    m_musicManager->SetVolume(m_musicSoundId, 0, block.GetInt("gain"), block.GetInt("time"));
    if (!replay) {
        // Patches the saved block, so a load plays the music at the new gain.
        m_saveData->bgmBlock.attributes["gain"] = block.Get("gain");
    }
}

void CSolvane::TagBgmPan(CScriptBlock& block, bool replay)
{
    m_musicManager->SetPan(m_musicSoundId, block.GetInt("pan"), block.GetInt("time"));
    if (!replay) {
        m_saveData->bgmBlock.attributes["pan"] = block.Get("pan");
    }
}

void CSolvane::TagSePlay(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    // Unlike music, an effect loops only when loop is given and is not "0".
    const bool loop = block.Has("loop") && block.Get("loop") != "0";
    if (m_debugSkipTarget == 0) {
        const auto previous = m_effectSoundIds.find(id);
        if (previous != m_effectSoundIds.end()) {
            // A new sound with the same id replaces the older one.
            m_effectManager->Stop(previous->second, 0);
        }
        // A skippable effect while skipping stops the old sound and returns before the record, so
        // the save data keeps the older block.
        if (block.GetInt("skippable") != 0 && IsSkipping()) {
            return;
        }
        const std::int32_t sound = m_effectManager->Create(block.Get("file"), block.GetInt("buffer"));
        if (sound == 0) {
            ScriptError(LogLevel::Error, block, "%s", kFileNotUsable);
            return;
        }
        m_effectSoundIds[id] = sound;
        ApplyGainAndPan(*m_effectManager, sound, block);
        const std::string groupGain = "s.segain." + id;
        // The group gain s.segain.<id> applies only once the variable exists.
        if (m_variables->Find(groupGain) != nullptr) {
            m_effectManager->SetVolume(sound, 1, m_variables->GetInt(groupGain), 0);
        }
        m_effectManager->Play(sound, block.GetInt("time"), loop);
    }
    if (!replay) {
        // A one-shot effect stores an empty block under its id.
        m_saveData->loopingSounds[id] = loop ? block : CScriptBlock();
    }
}

void CSolvane::TagSeStop(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const auto sound = m_effectSoundIds.find(id);
    if (sound != m_effectSoundIds.end()) {
        // The id stays in m_effectSoundIds after the stop.
        m_effectManager->Stop(sound->second, block.GetInt("time"));
    }
    if (!replay) {
        m_saveData->loopingSounds.erase(id);
    }
}

void CSolvane::TagSeFade(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const auto sound = m_effectSoundIds.find(id);
    if (sound != m_effectSoundIds.end()) {
        m_effectManager->SetVolume(sound->second, 0, block.GetInt("gain"), block.GetInt("time"));
    }
    if (!replay) {
        // operator[] makes an entry holding only gain when no sound of this id was recorded.
        m_saveData->loopingSounds[id].attributes["gain"] = block.Get("gain");
    }
}

void CSolvane::TagSePan(CScriptBlock& block, bool replay)
{
    const std::string& id = block.Get("id");
    const auto sound = m_effectSoundIds.find(id);
    if (sound != m_effectSoundIds.end()) {
        m_effectManager->SetPan(sound->second, block.GetInt("pan"), block.GetInt("time"));
    }
    if (!replay) {
        m_saveData->loopingSounds[id].attributes["pan"] = block.Get("pan");
    }
}

// The voice and its end mark the page text that the voice speaks: the backlog links that text
// to the voice.
void CSolvane::TagVoice(CScriptBlock& block, bool replay)
{
    if (replay) {
        return;
    }
    // Played as an effect with replay false, so loopingSounds records it too.
    TagSePlay(block, false);
    // Stored in the current layer's page blocks, where the backlog finds it.
    m_saveData->pageBlocks[m_currentMessageLayerName].push_back(block);
}

void CSolvane::TagVoiceEnd(CScriptBlock& block, bool replay)
{
    if (!replay) {
        m_saveData->pageBlocks[m_currentMessageLayerName].push_back(block);
    }
}

void CSolvane::ReplayVoice(const CScriptBlock& voice)
{
    // Copied because TagSePlay takes a non-const block; replay true leaves the save data as it is.
    CScriptBlock copy = voice;
    TagSePlay(copy, true);
}

}  // namespace solvane
