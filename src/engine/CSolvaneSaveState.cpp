/*
 * Writes the engine's slot state as a sequence of numbered tags and reads it back into a
 * SaveState. WriteSlotState first refreshes each caret's saved block, then writes engine fields
 * and CSaveData records, each under its own tag. ReadSlotState reads the same fields in the same
 * order through StateReader. StateReader fills a field's optional only when that field was read
 * whole, and stops accepting reads once it sees damage. TweenRecord wraps each tween so registered
 * extensions lay it out. The variable methods forward to the engine's variable store.
 */
#include "engine/CSolvane.h"

#include "base/CSerializer.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "engine/SaveState.h"
#include "save/CSaveData.h"
#include "save/SaveFile.h"

#include <any>
#include <utility>

namespace solvane {

namespace {

// The Lua handler names by their slot, under these tags.
constexpr std::uint32_t kLuaHandlerTags[] = {34, 38, 50, 69, 70, 84, 80};
// Ties the table's length to the LuaHandler enum, since both the writer and the reader index
// m_luaHandlerNames by this table's size.
static_assert(std::size(kLuaHandlerTags) == static_cast<std::size_t>(LuaHandler::Count));
// The engine events of tags 40 to 49, in tag order.
constexpr EngineEvent kModeEvents[SaveState::kModeEventCount] = {
    EngineEvent::AutoModeIn,    EngineEvent::AutoModeOut,    EngineEvent::CommandSkipIn, EngineEvent::CommandSkipOut,
    EngineEvent::ControlSkipIn, EngineEvent::ControlSkipOut, EngineEvent::HideIn,        EngineEvent::HideOut,
    EngineEvent::BacklogIn,     EngineEvent::BacklogOut,
};

// One tween description as a nested record, written and read by the registered extensions.
class TweenRecord : public ISerializable {
public:
    explicit TweenRecord(const CTextLayer::CTweenInfo& info) : value(info) {}
    void Save(CSerializer& archive) const override { SaveWithExtensions(archive, value); }
    void Load(CSerializer& archive) override { LoadWithExtensions(archive, value); }
    // Held as std::any so the extensions can write and read a CTweenInfo without this class
    // knowing its fields. TaggedTweenMap checks the type with any_cast after loading.
    std::any value;
};

// ---- writing ----

void WriteCount(CSerializer& archive, std::size_t count, std::uint32_t tag = 0)
{
    // Counts are written as 32 bits. Inner counts take the default tag 0, and the reader's Count
    // rejects any count that the rest of the archive could not hold.
    archive.Write32(static_cast<std::uint32_t>(count), tag);
}

template <typename Strings>
void WriteStrings(CSerializer& archive, const Strings& strings, std::uint32_t tag)
{
    // Layout: the count under the tag, then each string in the container's own iteration order.
    WriteCount(archive, strings.size(), tag);
    for (const std::string& text : strings) {
        archive.WriteString(text);
    }
}

template <typename Map>
void WriteObjectMap(CSerializer& archive, const Map& map, std::uint32_t tag)
{
    WriteCount(archive, map.size(), tag);
    for (const auto& [key, object] : map) {
        archive.WriteString(key);
        archive.WriteObject(object);
    }
}

void WriteBlockMap(CSerializer& archive, const std::map<std::int32_t, CScriptBlock>& map, std::uint32_t tag)
{
    WriteCount(archive, map.size(), tag);
    for (const auto& [key, block] : map) {
        archive.Write32(key);
        archive.WriteObject(block);
    }
}

template <typename Map>
void WriteListMap(CSerializer& archive, const Map& map, std::uint32_t tag)
{
    // Layout per entry: the key, the item count, and then the items. The reader treats each entry
    // as at least 8 bytes.
    WriteCount(archive, map.size(), tag);
    for (const auto& [key, list] : map) {
        archive.WriteString(key);
        WriteCount(archive, list.size());
        for (const auto& object : list) {
            archive.WriteObject(object);
        }
    }
}

void WriteTweenMap(CSerializer& archive, const std::map<std::string, CTextLayer::TweenList>& map, std::uint32_t tag)
{
    WriteCount(archive, map.size(), tag);
    for (const auto& [key, list] : map) {
        archive.WriteString(key);
        WriteCount(archive, list.size());
        for (const CTextLayer::CTweenInfo& info : list) {
            // Each tween goes through a TweenRecord, so the registered extensions decide its
            // layout.
            archive.WriteObject(TweenRecord(info));
        }
    }
}

// ---- reading ----

// Reads in the order of writing and notes damage: a tag's data that runs out, a count larger
// than the rest of the archive could hold, a nested record that is not there.
class StateReader {
public:
    explicit StateReader(CSerializer& archive) : m_archive(archive) {}

    // m_failed is never cleared. After the first damage, every Seek, read and Object call returns
    // false, so all later fields stay empty.
    bool Failed() const { return m_failed; }
    CSerializer& Archive() { return m_archive; }

    // True when the tag is there (always in an untagged archive); the stream stands at it.
    bool Seek(std::uint32_t tag) { return !m_failed && !m_archive.SeekTag(tag); }

    // Reads one byte; any nonzero byte counts as true.
    bool Bool(bool& value)
    {
        std::uint8_t byte = 0;
        if (!Need(1)) {
            return false;
        }
        m_archive.ReadByte(byte);
        value = byte != 0;
        return true;
    }
    bool I32(std::int32_t& value)
    {
        if (!Need(4)) {
            return false;
        }
        m_archive.Read32(value);
        return true;
    }
    bool String(std::string& text)
    {
        std::uint32_t length = 0;
        if (!Need(4)) {
            return false;
        }
        // The length is peeked: it is read, then the stream is set back so that ReadString reads
        // it again itself.
        const std::int32_t start = m_archive.GetStream()->GetPosition();
        m_archive.Read32(length);
        m_archive.GetStream()->SetPosition(start);
        // Summed in 64 bits so a length near 2^32 cannot wrap. A string of length 10 needs 14
        // bytes left.
        if (!Need(std::int64_t{4} + length)) {
            return false;
        }
        m_archive.ReadString(text);
        return true;
    }
    // A count of items, each taking at least itemSize bytes of what is left.
    bool Count(std::uint32_t& count, std::uint32_t itemSize)
    {
        std::int32_t value = 0;
        if (!I32(value)) {
            return false;
        }
        // A negative count turns into a huge unsigned value and fails the check. Example: with 100
        // bytes left and itemSize 4, at most 25 items are allowed, and 26 marks damage. itemSize
        // must not be zero.
        count = static_cast<std::uint32_t>(value);
        if (count > static_cast<std::uint32_t>(m_archive.GetStream()->GetRemaining()) / itemSize) {
            m_failed = true;
            return false;
        }
        return true;
    }
    bool Object(ISerializable& object)
    {
        // A true result from ReadObject is treated as failure and marks the reader damaged.
        if (m_failed || m_archive.ReadObject(object)) {
            m_failed = true;
            return false;
        }
        return true;
    }

    template <typename T>
    void TaggedBool(std::uint32_t tag, std::optional<T>& out)
    {
        // Works for any optional that can be assigned a bool.
        bool value = false;
        if (Seek(tag) && Bool(value)) {
            out = value;
        }
    }
    void TaggedI32(std::uint32_t tag, std::optional<std::int32_t>& out)
    {
        std::int32_t value = 0;
        if (Seek(tag) && I32(value)) {
            out = value;
        }
    }
    void TaggedString(std::uint32_t tag, std::optional<std::string>& out)
    {
        std::string value;
        if (Seek(tag) && String(value)) {
            out = std::move(value);
        }
    }
    template <typename Strings>
    void TaggedStrings(std::uint32_t tag, std::optional<Strings>& out)
    {
        std::uint32_t count = 0;
        // Each string takes at least its 4-byte length prefix. A list that breaks partway is not
        // stored, and the failed flag stops the reads after it.
        if (!Seek(tag) || !Count(count, 4)) {
            return;
        }
        Strings strings;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string text;
            if (!String(text)) {
                return;
            }
            // Sequences use push_back and sets use insert. In a set, duplicate strings collapse
            // into one.
            if constexpr (requires { strings.push_back(text); }) {
                strings.push_back(std::move(text));
            } else {
                strings.insert(std::move(text));
            }
        }
        out = std::move(strings);
    }
    template <typename T>
    void TaggedObject(std::uint32_t tag, std::optional<T>& out)
    {
        if (!Seek(tag)) {
            return;
        }
        T object;
        // In a tagged archive SeekTag has found the record, and ReadObject with the tag enters it.
        // In an untagged archive the stream already stands at the object, which is loaded
        // directly.
        if (!m_archive.IsUntagged()) {
            // The record was found by its tag; ReadObject enters the next one in order.
            if (m_archive.ReadObject(object, tag)) {
                m_failed = true;
                return;
            }
        } else {
            object.Load(m_archive);
        }
        out = std::move(object);
    }
    template <typename Map>
    void TaggedObjectMap(std::uint32_t tag, std::optional<Map>& out)
    {
        std::uint32_t count = 0;
        // Each entry takes at least the 4-byte length of its key.
        if (!Seek(tag) || !Count(count, 4)) {
            return;
        }
        Map map;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            typename Map::mapped_type object;
            if (!String(key) || !Object(object)) {
                return;
            }
            // When a key repeats, the later object replaces the earlier one.
            map[std::move(key)] = std::move(object);
        }
        out = std::move(map);
    }
    void TaggedBlockMap(std::uint32_t tag, std::optional<SaveState::BlockMap>& out)
    {
        std::uint32_t count = 0;
        // Each entry takes at least its 4-byte key.
        if (!Seek(tag) || !Count(count, 4)) {
            return;
        }
        SaveState::BlockMap map;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::int32_t key = 0;
            CScriptBlock block;
            if (!I32(key) || !Object(block)) {
                return;
            }
            map[key] = std::move(block);
        }
        out = std::move(map);
    }
    template <typename Map>
    void TaggedListMap(std::uint32_t tag, std::optional<Map>& out)
    {
        std::uint32_t count = 0;
        // Each entry takes at least 8 bytes: the key's length and the item count.
        if (!Seek(tag) || !Count(count, 8)) {
            return;
        }
        Map map;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            std::uint32_t items = 0;
            if (!String(key) || !Count(items, 1)) {
                return;
            }
            auto& list = map[std::move(key)];
            // Cleared so that a repeated key keeps only the items of its last entry.
            list.clear();
            for (std::uint32_t j = 0; j < items; ++j) {
                typename Map::mapped_type::value_type object;
                if (!Object(object)) {
                    return;
                }
                list.push_back(std::move(object));
            }
        }
        out = std::move(map);
    }
    void TaggedTweenMap(std::uint32_t tag, std::optional<SaveState::TweenLists>& out)
    {
        std::uint32_t count = 0;
        if (!Seek(tag) || !Count(count, 8)) {
            return;
        }
        SaveState::TweenLists map;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            std::uint32_t items = 0;
            if (!String(key) || !Count(items, 1)) {
                return;
            }
            CTextLayer::TweenList& list = map[std::move(key)];
            list.clear();
            for (std::uint32_t j = 0; j < items; ++j) {
                // Each record is loaded into a CTweenInfo that starts with these preset fields.
                CTextLayer::CTweenInfo start;
                start.param = 6;
                start.ease = 31;
                TweenRecord record(start);
                if (!Object(record)) {
                    return;
                }
                // A record whose value no longer holds a CTweenInfo after loading is dropped
                // without marking damage.
                if (const auto* read = std::any_cast<CTextLayer::CTweenInfo>(&record.value)) {
                    list.push_back(*read);
                }
            }
        }
        out = std::move(map);
    }

private:
    bool Need(std::int64_t bytes)
    {
        // Any read that needs more bytes than remain marks the reader damaged.
        if (m_failed || m_archive.GetStream()->GetRemaining() < bytes) {
            m_failed = true;
            return false;
        }
        return true;
    }

    CSerializer& m_archive;
    bool m_failed = false;
};

// Stores a copy of the block the caret points at now, with its file cleared, so RepairCaret can
// match it after the script changes. A missing script or an index out of range stores an empty
// block.
void RefreshSavedBlock(CSolvane& engine, CSolvane::CCaret& caret)
{
    const BlockList* blocks = engine.FindScript(caret.file);
    if (blocks != nullptr && caret.index >= 0 && static_cast<std::size_t>(caret.index) < blocks->size() &&
        (*blocks)[static_cast<std::size_t>(caret.index)]) {
        caret.block = *(*blocks)[static_cast<std::size_t>(caret.index)];
        caret.block.file.clear();
    } else {
        caret.block = CScriptBlock();
    }
}

}  // namespace

bool CSolvane::GetGlobalsChanged()
{
    return m_variables->GetGlobalsChanged();
}

void CSolvane::SetGlobalsChanged(bool changed)
{
    m_variables->SetGlobalsChanged(changed);
}

void CSolvane::SaveVariables(CSerializer& archive, std::uint32_t tag, const std::string& prefix)
{
    m_variables->SaveWithPrefix(archive, tag, prefix);
}

void CSolvane::LoadVariables(CSerializer& archive, std::uint32_t tag)
{
    m_variables->LoadWithPrefix(archive, tag);
}

void CSolvane::WriteSlotState(CSerializer& archive, bool withBacklog, CSaveData& records)
{
    CSolvane& e = *this;
    // Refreshed before writing, so each saved caret carries the block it currently points at.
    RefreshSavedBlock(e, e.m_caret);
    for (CSolvane::CCaret& caret : e.m_callStack) {
        RefreshSavedBlock(e, caret);
    }

    // The order of writes here must match ReadSlotState line by line. In an untagged archive the
    // reader's Seek always succeeds, so fields are read purely in sequence.
    archive.WriteByte(e.m_autoModeAllowed, 1);
    archive.WriteByte(e.m_autoMode, 72);
    WriteObjectMap(archive, e.m_autoModeIndicators, 19);
    archive.WriteByte(e.m_skipAllowed, 2);
    archive.WriteByte(e.m_commandSkip, 73);
    archive.WriteByte(e.m_controlSkip, 74);
    WriteStrings(archive, e.m_macroFiles, 36);
    archive.WriteByte(e.m_readTracking, 71);
    archive.WriteObject(e.m_caret, 3);
    // The call stack is written as a tagged count, followed by each caret untagged.
    WriteCount(archive, e.m_callStack.size(), 4);
    for (const CSolvane::CCaret& caret : e.m_callStack) {
        archive.WriteObject(caret);
    }
    archive.WriteByte(e.m_rightClickAllowed, 6);
    archive.WriteString(e.m_rightClickScript, 51);
    archive.WriteByte(e.m_inRightClick, 7);
    archive.Write32(e.m_rightClickDepth, 8);
    archive.Write32(e.m_autoSaveMode, 5);
    archive.Write32(e.m_debugMode, 9);
    archive.Write32(e.m_debugLevel, 39);
    archive.WriteByte(e.m_autoModeStopsOnClick, 57);
    archive.WriteByte(e.m_autoModeStopsOnStop, 58);
    WriteStrings(archive, e.m_autoModeSyncList, 35);
    archive.WriteByte(e.m_unreadSkipAllowed, 68);
    archive.WriteString(e.m_avoidImage, 81);
    archive.Write32(e.m_avoidButtonMode, 82);
    archive.WriteString(e.m_currentMessageLayerName, 11);
    WriteStrings(archive, e.m_messageLayerStack, 12);
    archive.WriteObject(e.m_defaultFontProperty, 63);
    WriteTweenMap(archive, e.m_inTweens, 13);
    WriteTweenMap(archive, e.m_outTweens, 14);
    WriteTweenMap(archive, e.m_showTweens, 59);
    WriteTweenMap(archive, e.m_hideTweens, 60);
    archive.WriteByte(e.m_hideAllowed, 15);
    WriteStrings(archive, e.m_hideLayerSet, 16);
    archive.WriteString(e.m_backlogLayerName, 62);
    archive.WriteByte(e.m_writeBacklog, 52);
    archive.WriteByte(e.m_backlogIncludeFont, 61);
    archive.WriteByte(e.m_backlogAllowed, 17);
    WriteStrings(archive, e.m_backlogHideLayerSet, 37);
    WriteObjectMap(archive, e.m_backlogLayers, 20);
    WriteObjectMap(archive, e.m_glyphInfos, 18);
    archive.Write32(static_cast<std::int32_t>(e.m_cursorHideDelay), 79);
    WriteBlockMap(archive, e.m_pushHandlers, 56);
    WriteBlockMap(archive, e.m_repeatPushHandlers, 78);
    // The mode events take tags 40 to 49, in kModeEvents order.
    for (std::size_t i = 0; i < SaveState::kModeEventCount; ++i) {
        archive.WriteObject(e.GetEngineEventBlock(kModeEvents[i]), static_cast<std::uint32_t>(40 + i));
    }
    WriteBlockMap(archive, e.m_windowButtonHandlers, 83);
    archive.WriteObject(e.GetEngineEventBlock(EngineEvent::WindowButton), 77);
    archive.WriteObject(e.GetEngineEventBlock(EngineEvent::DirectionChange), 33);
    for (std::size_t i = 0; i < std::size(kLuaHandlerTags); ++i) {
        archive.WriteString(e.m_luaHandlerNames[i], kLuaHandlerTags[i]);
    }
    WriteListMap(archive, records.pageBlocks, 24);
    WriteListMap(archive, records.pageFontStacks, 25);
    WriteObjectMap(archive, records.pageStartProhibit, 66);
    WriteObjectMap(archive, records.pageProhibit, 67);
    WriteObjectMap(archive, records.pageStartTextRule, 75);
    WriteObjectMap(archive, records.pageTextRule, 76);
    WriteListMap(archive, records.layerBlocks, 26);
    WriteObjectMap(archive, records.loopingSounds, 53);
    // The bgm block is written only when the bgm is looping; the reader checks the same flag
    // before looking for tag 29.
    archive.WriteByte(records.bgmLooping, 28);
    if (records.bgmLooping) {
        archive.WriteObject(records.bgmBlock, 29);
    }
    // m_keyConfig, m_variables and m_backLog are dereferenced, so they must be set before a save.
    archive.WriteObject(*e.m_keyConfig, 65);
    archive.WriteObject(*e.m_variables, 30);
    std::vector<std::string> layered;
    // Only message layers that are in the stage tree are recorded; ApplySlotState selects them
    // again with 1.
    for (const auto& [name, entry] : e.m_stage->GetMessageLayers()) {
        if (entry.inTree) {
            layered.push_back(name);
        }
    }
    WriteStrings(archive, layered, 64);
    // A save written without the backlog loads with a new, empty one.
    if (withBacklog) {
        archive.WriteObject(*e.m_backLog, 31);
    }
}

bool LacksCaret(CSerializer& archive)
{
    // True only for a tagged archive that has no tag 3, the caret. An untagged archive always
    // passes. SeekTag returns true when the tag is missing, the opposite of StateReader::Seek.
    return !archive.IsUntagged() && archive.SeekTag(3);
}

bool CSolvane::ReadSlotState(CSerializer& archive, SaveState& s)
{
    CSolvane& e = *this;
    StateReader r(archive);
    r.TaggedBool(1, s.autoModeAllowed);
    r.TaggedBool(72, s.autoMode);
    r.TaggedObjectMap(19, s.autoModeIndicators);
    r.TaggedBool(2, s.skipAllowed);
    r.TaggedBool(73, s.commandSkip);
    r.TaggedBool(74, s.controlSkip);
    r.TaggedStrings(36, s.macroFiles);
    r.TaggedBool(71, s.readTracking);
    r.TaggedObject(3, s.caret);
    std::uint32_t count = 0;
    // If a caret fails to load, the loop stops and keeps the carets read so far. The reader is
    // then damaged, so the whole read reports failure.
    if (r.Seek(4) && r.Count(count, 1)) {
        std::deque<CSolvane::CCaret> stack;
        for (std::uint32_t i = 0; i < count; ++i) {
            CSolvane::CCaret caret;
            if (!r.Object(caret)) {
                break;
            }
            stack.push_back(std::move(caret));
        }
        s.callStack = std::move(stack);
    }
    r.TaggedBool(6, s.rightClickAllowed);
    r.TaggedString(51, s.rightClickScript);
    r.TaggedBool(7, s.inRightClick);
    r.TaggedI32(8, s.rightClickDepth);
    r.TaggedI32(5, s.autoSaveMode);
    r.TaggedI32(9, s.debugMode);
    r.TaggedI32(39, s.debugLevel);
    r.TaggedBool(57, s.autoModeStopsOnClick);
    r.TaggedBool(58, s.autoModeStopsOnStop);
    r.TaggedStrings(35, s.autoModeSyncList);
    r.TaggedBool(68, s.unreadSkipAllowed);
    r.TaggedString(81, s.avoidImage);
    r.TaggedI32(82, s.avoidButtonMode);
    r.TaggedString(11, s.currentMessageLayerName);
    r.TaggedStrings(12, s.messageLayerStack);
    r.TaggedObject(63, s.fontProperty);
    r.TaggedTweenMap(13, s.inTweens);
    r.TaggedTweenMap(14, s.outTweens);
    r.TaggedTweenMap(59, s.showTweens);
    r.TaggedTweenMap(60, s.hideTweens);
    r.TaggedBool(15, s.hideAllowed);
    r.TaggedStrings(16, s.hideLayerSet);
    r.TaggedString(62, s.backlogLayerName);
    r.TaggedBool(52, s.writeBacklog);
    r.TaggedBool(61, s.backlogIncludeFont);
    r.TaggedBool(17, s.backlogAllowed);
    r.TaggedStrings(37, s.backlogHideLayerSet);
    r.TaggedObjectMap(20, s.backlogLayers);
    r.TaggedObjectMap(18, s.glyphInfos);
    r.TaggedI32(79, s.cursorHideDelay);
    r.TaggedBlockMap(56, s.pushHandlers);
    r.TaggedBlockMap(78, s.repeatPushHandlers);
    for (std::size_t i = 0; i < SaveState::kModeEventCount; ++i) {
        r.TaggedObject(static_cast<std::uint32_t>(40 + i), s.modeEvents[i]);
    }
    r.TaggedBlockMap(83, s.windowButtonHandlers);
    r.TaggedObject(77, s.windowButtonEvent);
    r.TaggedObject(33, s.directionEvent);
    for (std::size_t i = 0; i < std::size(kLuaHandlerTags); ++i) {
        r.TaggedString(kLuaHandlerTags[i], s.luaHandlerNames[i]);
    }
    r.TaggedListMap(24, s.pageBlocks);
    r.TaggedListMap(25, s.pageFontStacks);
    r.TaggedObjectMap(66, s.pageStartProhibit);
    r.TaggedObjectMap(67, s.pageProhibit);
    r.TaggedObjectMap(75, s.pageStartTextRule);
    r.TaggedObjectMap(76, s.pageTextRule);
    r.TaggedListMap(26, s.layerBlocks);
    r.TaggedObjectMap(53, s.loopingSounds);
    r.TaggedBool(28, s.bgmLooping);
    // Mirrors the writer, which writes tag 29 only when the bgm is looping.
    if (s.bgmLooping.value_or(false)) {
        r.TaggedObject(29, s.bgmBlock);
    }
    if (r.Seek(65)) {
        // Created before reading. If loading fails, the partly read object stays in s, but the
        // result reports damage, so RestoreSlotState applies nothing.
        s.keyConfig = std::make_shared<CSolvane::CSolvaneKeyConfig>();
        r.Object(*s.keyConfig);
    }
    if (r.Seek(30)) {
        s.variables = std::make_unique<CSolvaneVariables>();
        // Given the live store's quote characters before loading, so the loaded variables use the
        // same ones.
        s.variables->SetQuoteChars(e.m_variables->GetQuoteChars());
        r.Object(*s.variables);
    }
    std::optional<std::vector<std::string>> layered;
    r.TaggedStrings(64, layered);
    // layeredMessageLayers is a plain vector, so a missing tag leaves it as SaveState made it.
    if (layered) {
        s.layeredMessageLayers = std::move(*layered);
    }
    if (r.Seek(31)) {
        s.backLog = std::make_shared<CBackLog>(e.m_backLogHost.get());
        r.Object(*s.backLog);
    }
    // True means damage somewhere above: a shortfall of bytes, a count too large, or a failed
    // object. Tags that are simply absent do not count as damage.
    return r.Failed();
}

}  // namespace solvane
