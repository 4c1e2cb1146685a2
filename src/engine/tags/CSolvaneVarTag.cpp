/*
 * Implements the script tag "var" and the "system" functions it dispatches to; each function
 * stores its result under the tag's name attribute in the engine's variable store. VarTags hands
 * the tag table to the engine. TagVar either stores the data attribute as a string, or looks up
 * the system attribute in the name-to-member map built by VarFunctions and calls that member with
 * the block and the target name. The members here answer existence checks, deletion, array setup,
 * random numbers, dates, time, the platform name, and stage and window state. VarDate writes
 * several dotted sub-names and VarArray writes name.size rather than name itself.
 */
#include "engine/CSolvane.h"

#include "base/CIni.h"
#include "base/SystemFunctions.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "platform/Window.h"
#include "window/CGameWindow.h"

#include <cerrno>
#include <cstdlib>

namespace solvane {

namespace {

// The random source's range: every draw lies in 0 to 65535.
constexpr std::int32_t kRandomLargest = 65535;

}  // namespace

CSolvane::TagGroup CSolvane::VarTags()
{
    // Static, so the group returned to the engine still refers to live storage after the call
    // ends.
    static const TagBinding tags[] = {
        {"var", &CSolvane::TagVar},
    };
    return tags;
}

const std::unordered_map<std::string, CSolvane::VarFunction>& CSolvane::VarFunctions()
{
    // Built once on first use and shared by every TagVar call; "file_exists" and "file_exist" both
    // lead to VarFileExists, so either spelling works in scripts.
    static const std::unordered_map<std::string, VarFunction> functions = {
        {"var_exist", &CSolvane::VarExist},
        {"delete", &CSolvane::VarDelete},
        {"array", &CSolvane::VarArray},
        {"random", &CSolvane::VarRandom},
        {"length", &CSolvane::VarLength},
        {"find", &CSolvane::VarFind},
        {"substr", &CSolvane::VarSubstring},
        {"implode", &CSolvane::VarImplode},
        {"explode", &CSolvane::VarExplode},
        {"convert_encoding", &CSolvane::VarConvertEncoding},
        {"to_utf8", &CSolvane::VarToUtf8},
        {"to_sjis", &CSolvane::VarToShiftJis},
        {"character_reference_to_utf8", &CSolvane::VarCharacterReferenceToUtf8},
        {"url_encode", &CSolvane::VarUrlEncode},
        {"url_decode", &CSolvane::VarUrlDecode},
        {"base64_encode", &CSolvane::VarBase64Encode},
        {"hmac_sha1_base64", &CSolvane::VarHmacSha1Base64},
        {"date", &CSolvane::VarDate},
        {"unixtime", &CSolvane::VarUnixTime},
        {"os", &CSolvane::VarOs},
        {"screen_width", &CSolvane::VarScreenWidth},
        {"screen_height", &CSolvane::VarScreenHeight},
        {"fullscreen", &CSolvane::VarFullScreen},
        {"minimize", &CSolvane::VarMinimized},
        {"get_message_layer_width", &CSolvane::VarMessageLayerWidth},
        {"get_message_layer_height", &CSolvane::VarMessageLayerHeight},
        {"get_message_layer_line_width", &CSolvane::VarMessageLayerLineWidth},
        {"get_message_tags", &CSolvane::VarMessageTags},
        {"get_backlog_size", &CSolvane::VarBacklogSize},
        {"get_backlog_tags", &CSolvane::VarBacklogTags},
        {"get_layer_info", &CSolvane::VarLayerInfo},
        {"get_sound_info", &CSolvane::VarSoundInfo},
        {"file_exists", &CSolvane::VarFileExists},
        {"file_exist", &CSolvane::VarFileExists},
        {"file_update_time", &CSolvane::VarFileUpdateTime},
        {"file_crc", &CSolvane::VarFileCrc},
        {"get_exe_parameter", &CSolvane::VarExeParameter},
        {"get_font", &CSolvane::VarFont},
    };
    return functions;
}

void CSolvane::TagVar(CScriptBlock& block, bool)
{
    // Read before any branch and handed to every function; VarDelete and VarArray act on this name
    // alone.
    const std::string& name = block.Get("name");
    // A data attribute wins over system: with both present, the literal text is stored as a string
    // and no function runs.
    if (const auto data = block.attributes.find("data"); data != block.attributes.end()) {
        m_variables->SetString(name, data->second);
        return;
    }
    const auto system = block.attributes.find("system");
    // With neither attribute the tag does nothing and the variable keeps its old value.
    if (system == block.attributes.end()) {
        return;
    }
    const auto& functions = VarFunctions();
    // An unknown system name is ignored without an error and leaves the variable unchanged.
    if (const auto function = functions.find(system->second); function != functions.end()) {
        (this->*function->second)(block, name);
    }
}

void CSolvane::VarExist(const CScriptBlock& block, const std::string& name)
{
    const std::string& target = block.Get("target");
    const std::string& local = block.Get("local");
    bool exists = false;
    // Any local value other than empty or "0" limits the check to the current local scope; with no
    // local scope active the answer is 0.
    if (!local.empty() && local != "0") {
        CSolvaneVariables* scope = m_variables->GetLocalScope();
        exists = scope != nullptr && scope->Find(target) != nullptr;
    } else {
        // Otherwise the store's own Find decides; either way the answer is stored as 1 or 0.
        exists = m_variables->Find(target) != nullptr;
    }
    m_variables->SetInt(name, exists ? 1 : 0);
}

void CSolvane::VarDelete(const CScriptBlock&, const std::string& name)
{
    // EraseNonSystem does the removal; no other attribute of the tag is read.
    m_variables->EraseNonSystem(name);
}

void CSolvane::VarArray(const CScriptBlock&, const std::string& name)
{
    // Only the name.size counter is set to 0; this call erases no other entries under the name.
    m_variables->SetInt(name + ".size", 0);
}

void CSolvane::VarRandom(const CScriptBlock& block, const std::string& name)
{
    std::uniform_int_distribution<std::int32_t> distribution(0, kRandomLargest);
    // One draw from 0 to 65535, taken before the bounds are read and widened to 64 bits for the
    // arithmetic below.
    const std::int64_t draw = distribution(m_random);
    // A missing bound takes its value from the draw's own range, so one bound alone still gives
    // a range; 64-bit arithmetic keeps max - min + 1 from overflowing.
    const std::int64_t low = block.Has("min") ? ReadIntLikeAtoi(block.Get("min")) : 0;
    const std::int64_t high = block.Has("max") ? ReadIntLikeAtoi(block.Get("max")) : kRandomLargest;
    const std::int64_t span = high - low + 1;
    // max one below min leaves no values to pick from: min itself is the answer.
    const std::int64_t value = span == 0 ? low : low + draw % span;
    // Narrowed to 32 bits for the integer store.
    m_variables->SetInt(name, static_cast<std::int32_t>(value));
}

void CSolvane::VarDate(const CScriptBlock& block, const std::string& name)
{
    std::int64_t time = 0;
    if (const auto given = block.attributes.find("unixtime"); given != block.attributes.end()) {
        // Seconds past 2038 are read in full.
        errno = 0;
        // errno was cleared just before because strtoll sets it only on overflow; text with no
        // digits parses as 0.
        const long long parsed = std::strtoll(given->second.c_str(), nullptr, 10);
        // A value beyond long long's range sets ERANGE and falls back to 0.
        time = errno == ERANGE ? 0 : parsed;
    } else {
        time = GetUnixTime();
    }
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // SplitLocalTime answers true on failure; then no field is written and earlier values of the
    // sub-names stay.
    if (SplitLocalTime(time, year, month, day, hour, minute, second)) {
        return;
    }
    // The six parts go to dotted sub-names such as name.year and name.month, never to name itself.
    m_variables->SetInt(name + ".year", year);
    m_variables->SetInt(name + ".month", month);
    m_variables->SetInt(name + ".day", day);
    m_variables->SetInt(name + ".hour", hour);
    m_variables->SetInt(name + ".minute", minute);
    m_variables->SetInt(name + ".second", second);
}

void CSolvane::VarUnixTime(const CScriptBlock&, const std::string& name)
{
    // The current time in seconds, narrowed to 32 bits for the integer store.
    m_variables->SetInt(name, static_cast<std::int32_t>(GetUnixTime()));
}

void CSolvane::VarOs(const CScriptBlock&, const std::string& name)
{
    // Scripts written for the original platform test for this value.
    m_variables->SetString(name, "windows");
}

void CSolvane::VarScreenWidth(const CScriptBlock&, const std::string& name)
{
    // The stage's logical width, not the window's pixel size; 0 when there is no stage.
    m_variables->SetInt(name, m_stage ? m_stage->GetLogicalWidth() : 0);
}

void CSolvane::VarScreenHeight(const CScriptBlock&, const std::string& name)
{
    // The stage's logical height; 0 when there is no stage.
    m_variables->SetInt(name, m_stage ? m_stage->GetLogicalHeight() : 0);
}

void CSolvane::VarFullScreen(const CScriptBlock&, const std::string& name)
{
    // Only a CGameWindow can report full screen; any other window kind, or none, gives 0.
    const auto* window = dynamic_cast<const CGameWindow*>(m_window);
    m_variables->SetInt(name, window != nullptr && window->IsFullScreen() ? 1 : 0);
}

void CSolvane::VarMinimized(const CScriptBlock&, const std::string& name)
{
    // Both the window and its platform handle may be absent, and either absence gives 0.
    const platform::Window* handle = m_window != nullptr ? m_window->GetHandle() : nullptr;
    m_variables->SetInt(name, handle != nullptr && handle->IsMinimized() ? 1 : 0);
}

}  // namespace solvane
