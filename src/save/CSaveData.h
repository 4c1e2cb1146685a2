#pragma once

#include "base/CScriptBlock.h"
#include "base/ISerializerExtension.h"
#include "display/CFontProperty.h"
#include "save/ISaveDataEngine.h"
#include "save/SaveFile.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace solvane {

class CFileFactory;
class CSerializer;

// What to save: the slot file (relative to the save folder; empty for none), whether it holds the
// backlog, and whether the global and system saves are written even when no "g." variable changed.
struct SaveRequest {
    bool withBacklog = false;
    bool saveGlobal = false;
    std::string fileName;
};

// What to load: a file relative to the save folder, and whether the global and system saves are
// written first.
struct LoadRequest {
    std::string fileName;
    bool saveGlobalFirst = false;
};

// The save-data manager: writes and reads the slot saves, the global save "saveg.dat" (the
// already-read record and the "g." variables) and the system save "system.dat" (the "s."
// variables) in the save folder. Files are replaced whole: written beside their place, flushed,
// then renamed over the old file, and the rename flushed, so a failed or interrupted write (a
// power loss included) leaves the old save or the new one.
class CSaveData {
public:
    static constexpr const char* kGlobalFileName = "saveg.dat";
    static constexpr const char* kSystemFileName = "system.dat";
    static constexpr const char* kAutoSaveFileName = "autosave.dat";

    // Writes and reads the text tween descriptions that the save state and the backlog hold as
    // type-erased values (a CTextLayer::CTweenInfo, or a pointer to one).
    class CTweenInfoSerializer : public ISerializerExtension {
    public:
        bool Save(CSerializer& archive, const std::any& value) override;
        bool Load(CSerializer& archive, std::any& value) override;
    };

    // Which recorded container a replayed block comes from.
    enum class ReplayGroup { Page, Layer, Sound };

    explicit CSaveData(ISaveDataEngine* engine);
    virtual ~CSaveData();
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;

    // Writes the slot save and, when asked or when a "g." variable changed, the global and system
    // saves. A file that cannot be written is reported on standard error and in the log.
    void Save(SaveRequest request);
    // The save of a state change (click wait, stop, exit). A slot file is written at once; the
    // global and system files wait for WriteDeferred, which the engine calls once the frame is
    // shown: flushing them to disk would hold that frame back. Any other save or load writes
    // them first, so files are still written and read in the order asked.
    void SaveAfterFrame(SaveRequest request);
    // Writes what SaveAfterFrame left waiting, if anything.
    void WriteDeferred();
    // Reads one save file of any kind; true on failure (missing, short, unmarked, out of range,
    // damaged or refused name), and then nothing of the running game has changed.
    bool Load(LoadRequest request);
    // Load's work on the bytes of a file already read.
    bool LoadBytes(const std::string& fileName, const std::uint8_t* bytes, std::size_t size);
    // Load of the global or system save at start. A file of the save folder that is there but
    // cannot be read is set aside (see SetSaveFolderFileAside) before the next save replaces
    // it, and reported on standard error and in the log; a missing one is no problem.
    bool LoadKeepingDamaged(const std::string& fileName);

    // Finishes the archive and writes it as one file of the kind; true when it could not be
    // written. With saving switched off nothing is written, which is no failure.
    bool WriteFile(CSerializer& archive, SaveFileKind kind, std::int32_t& hint, const std::string& fileName);

    // Exchanges one save file with the save server (download when the server's copy is newer,
    // upload when the local one is); the error text, empty on success. Blocks until done.
    std::string SyncWithServer(const std::string& file, const std::string& server, const std::string& appname,
                               const std::string& id, const std::string& pass);
    // The longest the whole exchange may take before it ends with the communication error.
    static constexpr std::uint32_t kSyncDeadlineMilliseconds = 30000;
    void SetSyncDeadline(std::uint32_t milliseconds) { m_syncDeadline = milliseconds; }
    // The exchange's two readings of what a server sent, apart for tests and fuzzing. An info
    // reply's body (absent when the response had none): the error text, empty when it gave the
    // server copy's time. A download's body for file (path: its place in the save folder): it
    // replaces the file only when it is a whole save of the kind the name holds; the error text,
    // empty when replaced.
    std::string ReadInfoReply(const std::optional<std::string>& body, std::int64_t& serverTime);
    std::string TakeDownload(const std::string& file, const std::string& path, const std::string& body);
    // True (with the reason, in UTF-8) when the bytes are not a whole save of the kind: the file decodes,
    // is of that kind and every part of its archive reads, without changing anything.
    bool IsNotWholeSave(const std::uint8_t* bytes, std::size_t size, SaveFileKind kind, std::string& reason);
    // Where save files are read from (the pack-aware factory in the running engine).
    void SetFileFactory(std::shared_ptr<CFileFactory> files) { m_files = std::move(files); }

    // The chunk size that the next archive of the kind starts with.
    std::int32_t GetCapacityHint(SaveFileKind kind) const;
    // The version of the last file read whose magic matched; 0 before any.
    std::int32_t GetLastLoadedVersion() const { return m_lastLoadedVersion; }
    // Why the last Load or LoadBytes failed, in UTF-8; empty after a success.
    const std::string& GetLoadProblem() const { return m_loadProblem; }
    // The problem of a load whose file does not exist: no damage, as for a game that offers a
    // load before anything was saved.
    static constexpr const char* kProblemNotFound = "見つかりません";

    // Layer records: under the block's "id", the newest recorded block of the same name that
    // agrees with it on every key takes all its attributes; without one, a copy is appended
    // when append is set. A block without "id" is not recorded.
    void RecordBlock(const CScriptBlock& block, const std::set<std::string>& keys, bool append);
    // Merges into the newest block of the same name, else appends.
    void RecordBlockAppend(const CScriptBlock& block) { RecordBlock(block, {}, true); }
    // Removes the newest block of the layer with the name and every given value (every one
    // such block with all set).
    void EraseRecordedBlocks(const std::string& id, const std::string& name, const AttributeMap& values, bool all);
    // Empties every record; an engine reset starts from nothing.
    void ClearRecords();

    // The game state of this moment into the archive's root record (the backlog only when asked).
    // The engine writes it, with these records.
    void WriteState(CSerializer& archive, bool withBacklog) { m_engine->WriteSlotState(archive, withBacklog, *this); }
    // Rebuilds the running game from a state: the whole state is read and checked first, and a
    // damaged one is refused (true) with the game untouched; then the engine is reset, the state
    // set, the scripts' positions repaired and the recorded blocks replayed. version is the save
    // file's (old versions get their colours mended).
    bool RestoreState(CSerializer& archive, std::uint32_t version)
    {
        return m_engine->RestoreSlotState(archive, version, *this);
    }
    // The tag names that the recording code puts into each container; replay runs no other.
    static const std::set<std::string>& ReplayedTags(ReplayGroup group);

    // What a slot save keeps of the screen and the sounds, as the blocks that built them; the
    // tags fill these unless they are being replayed. Page records are keyed by message layer.
    std::map<std::string, std::vector<CScriptBlock>> pageBlocks;
    std::map<std::string, std::deque<CFontProperty>> pageFontStacks;
    std::map<std::string, CScriptBlock> pageStartProhibit;
    std::map<std::string, CScriptBlock> pageProhibit;
    std::map<std::string, CScriptBlock> pageStartTextRule;
    std::map<std::string, CScriptBlock> pageTextRule;
    // Layer id -> the blocks that rebuild the layer.
    std::map<std::string, std::vector<CScriptBlock>> layerBlocks;
    // Effect id -> the block of a looping effect.
    std::map<std::string, CScriptBlock> loopingSounds;
    bool bgmLooping = false;
    CScriptBlock bgmBlock;

private:
    void SaveNow(const SaveRequest& request);
    void SaveGlobalAndSystem();
    // Each checks the whole of its part against the archive's data (ending at limit) before it
    // changes anything; true when the part is damaged.
    bool RestoreGlobal(CSerializer& archive, std::int32_t limit);
    bool RestoreSystem(CSerializer& archive, std::int32_t limit);
    void CallHandler(const char* key, std::string& name, const std::string& fileName);
    // A problem with a save file that the player must hear of whatever the debug mode: on
    // standard error and in the log. The format takes the file name (in the game's encoding) and
    // the detail (UTF-8).
    void ReportFileProblem(const char* format, const std::string& fileName, const std::string& detail);

    ISaveDataEngine* m_engine;
    std::shared_ptr<CFileFactory> m_files;
    bool m_noSave;
    std::int32_t m_slotHint = 20480;
    std::int32_t m_globalHint = 2048;
    std::int32_t m_systemHint = 10240;
    std::int32_t m_lastLoadedVersion = 0;
    std::string m_loadProblem;
    bool m_deferred = false;
    bool m_deferredGlobal = false;
    std::uint32_t m_syncDeadline = kSyncDeadlineMilliseconds;
};

}  // namespace solvane
