/*
 * Writes and reads three kinds of save file through an ISaveDataEngine: per-slot game state,
 * global data (the already-read record and "g." variables) and system data ("s." variables).
 * Saving serializes into a CSerializer sized by a remembered capacity hint, encodes it with a
 * header and replaces the file whole. Saves without a file name can be deferred until
 * WriteDeferred, which each save and load runs first. Loading reads and decodes the file, then
 * checks through CheckedReader that the archive's data is whole before applying anything, and
 * finally calls the engine's Lua load handler. Bool results are true on failure or damage.
 */
#include "save/CSaveData.h"

#include "base/CDynamicVariables.h"
#include "base/CFileFactory.h"
#include "base/CSerializer.h"
#include "base/FileFunctions.h"
#include "base/LogLevel.h"
#include "lua/CLua.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace solvane {

namespace {

constexpr const char* kWriteFailed = "セーブファイルを書き込めませんでした。(%s: %s)";
constexpr const char* kNameOutside = "セーブフォルダの外を指すファイル名は使えません。(%s)";

// The most a file's bytes after its head can be: an uncompressed archive at the limit (deflate's
// output of one is slightly larger, and stays below this too).
constexpr std::uint64_t kMaxStoredBytes = SaveFileHeader::kMaxArchiveSize + (SaveFileHeader::kMaxArchiveSize >> 8);

// Reads of an archive's raw values that say when the data runs out (at the archive's index),
// so that a damaged file is refused before anything of it is applied.
class CheckedReader {
public:
    // Reads the serializer's stream directly from its current position; limit is a byte offset
    // into the archive.
    CheckedReader(CSerializer& archive, std::int32_t limit) : m_stream(*archive.GetStream()), m_limit(limit) {}

    std::int32_t Remaining() const
    {
        const std::int32_t position = m_stream.GetPosition();
        // Bytes left before both the limit and the stream's end: with a limit of 100, position 90
        // and 50 bytes left in the stream, this gives 10; a position outside [0, limit) gives 0.
        return position >= 0 && position < m_limit ? std::min(m_limit - position, m_stream.GetRemaining()) : 0;
    }

    bool U32(std::uint32_t& value)
    {
        std::uint8_t bytes[4] = {};
        if (Remaining() < 4) {
            return false;
        }
        m_stream.Read(bytes, 4);
        // Little-endian: the bytes 01 02 00 00 give 513.
        value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        return true;
    }

    bool String(std::string& text)
    {
        std::uint32_t length = 0;
        // The length comes first, then that many bytes with no terminator; a length beyond what
        // remains is refused before anything is read.
        if (!U32(length) || length > static_cast<std::uint32_t>(Remaining())) {
            return false;
        }
        text.resize(length);
        if (length > 0) {
            m_stream.Read(text.data(), static_cast<std::int32_t>(length));
        }
        return true;
    }

    // A count of items of at least itemSize bytes each that the rest of the archive can hold.
    bool Count(std::uint32_t& count, std::uint32_t itemSize)
    {
        // Dividing avoids overflowing count*itemSize: with 20 bytes left and an itemSize of 8, at
        // most 2 items pass.
        return U32(count) && count <= static_cast<std::uint32_t>(Remaining()) / itemSize;
    }

private:
    CBinaryStream& m_stream;
    std::int32_t m_limit;
};

// Where an archive's data ends: at its index in the index-at-end layout (the archive was opened
// well-formed, so the offset is inside it); the whole archive in the inline layout.
std::int32_t DataEnd(const DecodedSaveFile& decoded)
{
    const std::int32_t size = decoded.archive->GetSize();
    if (decoded.layout != ArchiveLayout::IndexAtEnd || size < 4) {
        return size;
    }
    // The index-at-end layout keeps the data's end offset in the archive's last 4 bytes,
    // little-endian.
    const std::uint8_t* end = decoded.archive->GetData() + size - 4;
    const std::uint32_t offset = static_cast<std::uint32_t>(end[0]) | static_cast<std::uint32_t>(end[1]) << 8 |
                                 static_cast<std::uint32_t>(end[2]) << 16 | static_cast<std::uint32_t>(end[3]) << 24;
    // An offset past the archive falls back to the whole archive.
    return offset <= static_cast<std::uint32_t>(size) ? static_cast<std::int32_t>(offset) : size;
}

// The already-read record under tag 1: u32 file count; per file the name, a u32 index count and
// the indices. True when the tag is there but its data is not whole.
bool ReadAlreadyRead(CSerializer& archive, std::int32_t limit, AlreadyReadRecord& record, bool& present)
{
    // SeekTag answers false when it finds the tag; a missing tag counts as absent, not as damage.
    present = !archive.SeekTag(1);
    if (!present) {
        return false;
    }
    CheckedReader reader(archive, limit);
    std::uint32_t files = 0;
    // Each file entry needs at least 8 bytes: a name length and an index count.
    if (!reader.Count(files, 8)) {
        return true;
    }
    for (std::uint32_t i = 0; i < files; ++i) {
        std::string name;
        std::uint32_t indices = 0;
        if (!reader.String(name) || !reader.Count(indices, 4)) {
            return true;
        }
        auto& set = record[name];
        for (std::uint32_t j = 0; j < indices; ++j) {
            std::uint32_t index = 0;
            // The result goes unchecked because Count has already shown that indices*4 bytes
            // remain.
            reader.U32(index);
            // Indices written from int32 at the write side come back to the same value through
            // this cast.
            set.insert(static_cast<std::int32_t>(index));
        }
    }
    return false;
}

// True when the string map under the tag is there but not whole.
bool IsStringMapCut(CSerializer& archive, std::int32_t limit, std::uint32_t tag)
{
    if (archive.SeekTag(tag)) {
        return false;
    }
    CheckedReader reader(archive, limit);
    std::uint32_t count = 0;
    if (!reader.Count(count, 8)) {
        return true;
    }
    std::string text;
    // Keys and values are both strings, so count*2 are read, counted in 64 bits so the doubling
    // cannot wrap.
    for (std::uint64_t i = 0; i < std::uint64_t{count} * 2; ++i) {
        if (!reader.String(text)) {
            return true;
        }
    }
    return false;
}

void WriteAlreadyRead(CSerializer& archive, const AlreadyReadRecord& record)
{
    // The layout mirrors ReadAlreadyRead: tag 1, the file count, then each name with its index
    // count and indices.
    archive.PutTag(1);
    archive.Write32(static_cast<std::uint32_t>(record.size()));
    for (const auto& [file, indices] : record) {
        archive.WriteString(file);
        archive.Write32(static_cast<std::uint32_t>(indices.size()));
        for (const std::int32_t index : indices) {
            archive.Write32(index);
        }
    }
}

}  // namespace

CSaveData::CSaveData(ISaveDataEngine* engine)
    : m_engine(engine), m_files(std::make_shared<CFileFactory>()),
      m_noSave(CDynamicVariables::Instance().GetBool("ini.NoSave"))
{
    // One tween serializer serves every engine; a list that grew with each engine built would
    // only offer each value to copies of it.
    auto& extensions = SerializerExtensions();
    // Detected by dynamic type, so any one CTweenInfoSerializer already in the shared list counts.
    const bool registered = std::any_of(extensions.begin(), extensions.end(), [](const auto& extension) {
        return dynamic_cast<const CTweenInfoSerializer*>(extension.get()) != nullptr;
    });
    if (!registered) {
        extensions.push_back(std::make_shared<CTweenInfoSerializer>());
    }
}

CSaveData::~CSaveData() = default;

std::int32_t CSaveData::GetCapacityHint(SaveFileKind kind) const
{
    switch (kind) {
    case SaveFileKind::Slot: return m_slotHint;
    case SaveFileKind::Global: return m_globalHint;
    // Any kind other than Slot or Global gets the system hint.
    default: return m_systemHint;
    }
}

void CSaveData::Save(SaveRequest request)
{
    WriteDeferred();
    SaveNow(request);
}

void CSaveData::SaveAfterFrame(SaveRequest request)
{
    // A named save is written at once; unnamed ones merge into one pending save whose global flag
    // is the OR of the requests.
    if (!request.fileName.empty()) {
        Save(std::move(request));
        return;
    }
    m_deferred = true;
    m_deferredGlobal = m_deferredGlobal || request.saveGlobal;
}

void CSaveData::WriteDeferred()
{
    if (!m_deferred) {
        return;
    }
    const bool saveGlobal = m_deferredGlobal;
    // Both flags are cleared before the save runs, so each pending request is written at most
    // once.
    m_deferred = m_deferredGlobal = false;
    SaveNow(SaveRequest{false, saveGlobal, std::string()});
}

void CSaveData::SaveNow(const SaveRequest& request)
{
    // With no slot name, no global request and no changed globals, there is nothing to write.
    if (request.fileName.empty() && !request.saveGlobal && !m_engine->GetGlobalsChanged()) {
        return;
    }
    if (!request.fileName.empty()) {
        // The handler runs before the name check and the NoSave check, so it is called even when
        // no slot file is written.
        CallHandler("onSave", m_engine->GetSaveHandlerName(), request.fileName);
        if (!IsSaveFileNameInside(request.fileName, m_engine->GetEncoding())) {
            m_engine->Log(LogLevel::Error, kNameOutside, request.fileName.c_str());
        } else if (!m_noSave) {
            // The serializer starts from the hint, which WriteFile grows after each successful
            // write.
            CSerializer slot(m_slotHint);
            WriteState(slot, request.withBacklog);
            WriteFile(slot, SaveFileKind::Slot, m_slotHint, request.fileName);
        }
    }
    // The global and system files are written after any slot file.
    if (request.saveGlobal || m_engine->GetGlobalsChanged()) {
        SaveGlobalAndSystem();
    }
}

void CSaveData::SaveGlobalAndSystem()
{
    CSerializer global(m_globalHint);
    WriteAlreadyRead(global, m_engine->GetAlreadyReadRecord());
    // The "g." variables go under tag 2, after the already-read record under tag 1, in the order
    // RestoreGlobal reads them back.
    m_engine->SaveVariables(global, 2, "g.");
    // A change that did not reach the disk stays marked, so the next save tries again.
    if (!WriteFile(global, SaveFileKind::Global, m_globalHint, kGlobalFileName)) {
        m_engine->SetGlobalsChanged(false);
    }

    CSerializer system(m_systemHint);
    m_engine->SaveVariables(system, 1, "s.");
    // A failed system write leaves nothing marked for a retry.
    WriteFile(system, SaveFileKind::System, m_systemHint, kSystemFileName);
}

// True on failure. Under NoSave it returns false without writing, so callers treat the data as
// written.
bool CSaveData::WriteFile(CSerializer& archive, SaveFileKind kind, std::int32_t& hint, const std::string& fileName)
{
    if (m_noSave) {
        return false;
    }
    const Encoding encoding = m_engine->GetEncoding();
    const std::shared_ptr<CMemory> memory = archive.Finalize();
    std::vector<std::uint8_t> bytes;
    std::string path;
    std::string reason;
    bool failed = true;
    // kMaxArchiveSize >> 20 gives the limit in MiB for the message.
    if (memory && static_cast<std::uint32_t>(memory->GetSize()) > SaveFileHeader::kMaxArchiveSize) {
        // A file that no load would take back: the old one stays.
        reason = std::to_string(SaveFileHeader::kMaxArchiveSize >> 20) + " MiB を超えています";
    } else if (!memory || EncodeSaveFile(kind, *memory, bytes)) {
        reason = "圧縮に失敗しました";
    } else if (SaveFolderPath(fileName, encoding, path)) {
        reason = kNoSaveFolder;
    } else {
        failed = ReplaceFileWhole(path, bytes, encoding, reason);
    }
    if (failed) {
        ReportFileProblem(kWriteFailed, fileName, reason);
        return true;
    }
    // The hint is doubled until it covers the archive, capped at INT32_MAX: a hint of 65536 with a
    // 200000-byte archive goes to 131072, then 262144.
    std::int64_t grown = hint;
    while (grown < memory->GetSize()) {
        grown *= 2;
    }
    hint = static_cast<std::int32_t>(std::min<std::int64_t>(grown, std::numeric_limits<std::int32_t>::max()));
    return false;
}

bool CSaveData::Load(LoadRequest request)
{
    WriteDeferred();
    if (request.saveGlobalFirst) {
        // That Save runs WriteDeferred again, but nothing is pending by then.
        Save(SaveRequest{false, true, {}});
    }
    const Encoding encoding = m_engine->GetEncoding();
    if (!IsSaveFileNameInside(request.fileName, encoding)) {
        m_engine->Log(LogLevel::Error, kNameOutside, request.fileName.c_str());
        m_loadProblem = "セーブフォルダの外を指す名前です";
        return true;
    }
    std::string path;
    const std::shared_ptr<CFile> file = m_files->CreateFile();
    // A loose file in the save folder first; then the name as the game's packs hold it.
    if (SaveFolderPath(request.fileName, encoding, path) || (file->Open(path) && file->Open(request.fileName))) {
        m_loadProblem = kProblemNotFound;
        return true;
    }
    const std::int32_t size = file->GetSize();
    // A file far larger than any save is refused before it is read.
    if (size < 0 || static_cast<std::uint64_t>(size) > SaveFileHeader::kSize + kMaxStoredBytes) {
        file->Close();
        m_loadProblem = size < 0 ? "読み込めません" : "セーブファイルとしては大きすぎます";
        return true;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::int32_t done = 0;
    // Short reads are accepted and the loop continues; a read of zero or less stops it, and the
    // size check below rejects a short total.
    while (done < size) {
        const std::int32_t got = file->Read(bytes.data() + done, size - done);
        if (got <= 0) {
            break;
        }
        done += got;
    }
    file->Close();
    if (done != size) {
        m_loadProblem = "読み込めません";
        return true;
    }
    return LoadBytes(request.fileName, bytes.data(), bytes.size());
}

bool CSaveData::LoadBytes(const std::string& fileName, const std::uint8_t* bytes, std::size_t size)
{
    WriteDeferred();
    m_loadProblem.clear();
    DecodedSaveFile decoded;
    const bool failed = DecodeSaveFile(bytes, size, decoded);
    // The version is recorded whenever the header is marked, even when decoding then fails.
    if (decoded.marked) {
        m_lastLoadedVersion = static_cast<std::int32_t>(decoded.header.version);
    }
    if (failed) {
        m_loadProblem = decoded.problem != nullptr ? decoded.problem : "破損しています";
        return true;
    }
    CSerializer archive;
    archive.Open(decoded.layout, decoded.archive);
    // Every restore checks only the bytes before this offset.
    const std::int32_t limit = DataEnd(decoded);
    switch (static_cast<SaveFileKind>(decoded.header.kind)) {
    case SaveFileKind::Global:
        if (RestoreGlobal(archive, limit)) {
            m_loadProblem = "破損しています(グローバルセーブのデータが途中で切れています)";
            return true;
        }
        break;
    case SaveFileKind::System:
        if (RestoreSystem(archive, limit)) {
            m_loadProblem = "破損しています(システムセーブのデータが途中で切れています)";
            return true;
        }
        break;
    case SaveFileKind::Slot:
        // The whole state is read and checked before the running game is replaced.
        if (RestoreState(archive, decoded.header.version)) {
            m_loadProblem = "破損しているか、ゲームの状態が欠けています";
            return true;
        }
        break;
    // Unknown kinds restore nothing, yet still count as loaded and run the onLoad handler.
    default: break;
    }
    CallHandler("onLoad", m_engine->GetLoadHandlerName(), fileName);
    return false;
}

// Checks a file's bytes without applying them: true, with a reason, when they do not decode, hold
// another kind of save or are cut short.
bool CSaveData::IsNotWholeSave(const std::uint8_t* bytes, std::size_t size, SaveFileKind kind, std::string& reason)
{
    DecodedSaveFile decoded;
    if (DecodeSaveFile(bytes, size, decoded)) {
        reason = decoded.problem != nullptr ? decoded.problem : "破損しています";
        return true;
    }
    // The header stores the kind as a char, so the kind is cast to match.
    if (decoded.header.kind != static_cast<char>(kind)) {
        reason = "別の種類のセーブファイルです";
        return true;
    }
    CSerializer archive;
    archive.Open(decoded.layout, decoded.archive);
    const std::int32_t limit = DataEnd(decoded);
    bool damaged = false;
    switch (kind) {
    case SaveFileKind::Global: {
        AlreadyReadRecord record;
        bool present = false;
        // The record is read into a local only to check it, then discarded.
        damaged = ReadAlreadyRead(archive, limit, record, present) || IsStringMapCut(archive, limit, 2);
        break;
    }
    case SaveFileKind::System: damaged = IsStringMapCut(archive, limit, 1); break;
    case SaveFileKind::Slot: damaged = m_engine->IsSlotStateDamaged(archive); break;
    }
    if (damaged) {
        reason = "破損しているか、内容が欠けています";
    }
    return damaged;
}

bool CSaveData::RestoreGlobal(CSerializer& archive, std::int32_t limit)
{
    AlreadyReadRecord record;
    bool present = false;
    if (ReadAlreadyRead(archive, limit, record, present) || IsStringMapCut(archive, limit, 2)) {
        return true;
    }
    // A global file without tag 1 keeps the current already-read record.
    if (present) {
        m_engine->GetAlreadyReadRecord() = std::move(record);
    }
    m_engine->LoadVariables(archive, 2);
    return false;
}

bool CSaveData::RestoreSystem(CSerializer& archive, std::int32_t limit)
{
    if (IsStringMapCut(archive, limit, 1)) {
        return true;
    }
    m_engine->LoadVariables(archive, 1);
    return false;
}

void CSaveData::CallHandler(const char* key, std::string& name, const std::string& fileName)
{
    const std::shared_ptr<CLua>& lua = m_engine->GetLua();
    if (name.empty() || !lua) {
        return;
    }
    // CallFunction answers true on error. Since name refers to the engine's handler name, clearing
    // it makes later saves or loads skip the failed handler.
    if (lua->CallFunction(name, AttributeMap{{"file", fileName}})) {
        m_engine->Log(LogLevel::Error, "[Lua] %s %s: %s", key, name.c_str(), lua->GetLastText().c_str());
        name.clear();
    }
}

}  // namespace solvane
