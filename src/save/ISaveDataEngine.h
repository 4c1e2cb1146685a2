#pragma once

#include "base/Encoding.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

namespace solvane {

class CLua;
class CSaveData;
class CSerializer;

// File name -> indices of the blocks of that file already shown.
using AlreadyReadRecord = std::map<std::string, std::unordered_set<std::int32_t>>;

// What the save data needs of the engine that owns it. The global and system saves are the
// engine's already-read record and its "g." and "s." variables; a slot save is the engine's whole
// game state, which only the engine itself writes and rebuilds.
class ISaveDataEngine {
public:
    virtual ~ISaveDataEngine() = default;

    virtual Encoding GetEncoding() const = 0;
    // A UTF-8 text in the engine's encoding.
    virtual std::string ToEngineEncoding(const std::string& utf8) const = 0;
    // One log line (level 1 errors, 2 warnings, 3 trace) from a UTF-8 format.
    __attribute__((format(printf, 3, 4))) virtual void Log(std::int32_t level, const char* format, ...) = 0;

    virtual AlreadyReadRecord& GetAlreadyReadRecord() = 0;
    // Whether a "g." variable changed since the global save was last written.
    virtual bool GetGlobalsChanged() = 0;
    virtual void SetGlobalsChanged(bool changed) = 0;
    // The variables whose names begin with the prefix, as a map under the tag; and back.
    virtual void SaveVariables(CSerializer& archive, std::uint32_t tag, const std::string& prefix) = 0;
    virtual void LoadVariables(CSerializer& archive, std::uint32_t tag) = 0;

    // The Lua host (may be empty) and the names of the handlers a save and a load call; a
    // handler that fails is switched off by clearing its name.
    virtual const std::shared_ptr<CLua>& GetLua() const = 0;
    virtual std::string& GetSaveHandlerName() = 0;
    virtual std::string& GetLoadHandlerName() = 0;

    // The game state of this moment, with the save data's recorded blocks, into the archive.
    virtual void WriteSlotState(CSerializer& archive, bool withBacklog, CSaveData& records) = 0;
    // Reads and checks the whole state first: true, and the game untouched, when it is damaged;
    // else rebuilds the running game from it. version is the save file's.
    virtual bool RestoreSlotState(CSerializer& archive, std::uint32_t version, CSaveData& records) = 0;
    // Reads and checks a whole state as RestoreSlotState does, and changes nothing; true when it
    // is damaged or incomplete.
    virtual bool IsSlotStateDamaged(CSerializer& archive) = 0;
};

}  // namespace solvane
