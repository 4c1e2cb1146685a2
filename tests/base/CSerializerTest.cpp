/*
 * Tests CSerializer, which writes values under small integer tags and, on Finalize, appends an
 * index of records followed by the index's own offset; each object written opens a record holding
 * its start and its tag-to-offset pairs, and the root is one more record. Reading opens such bytes
 * and looks each tag up in the current record, or in a record map placed inline before the data
 * under the InlineTagMaps layout. Open returns false on success, ReadObject returns true when no
 * record is entered, and a missing tag or damaged data leaves the target untouched. Helpers build
 * byte vectors from hex text and wrap them in CMemory for reading.
 */
#include "base/CSerializer.h"
#include "base/ISerializerExtension.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace solvane {
namespace {

// Skips spaces and '|' and turns each pair of hex digits into a byte, e.g. "0a" gives 10; a lone
// last digit is dropped.
std::vector<std::uint8_t> Hex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ' || c == '|') {
            continue;
        }
        // OR-ing 0x20 maps 'A' to 'a', so upper and lower case letters both give 10 to 15.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

std::vector<std::uint8_t> Bytes(const std::shared_ptr<CMemory>& memory)
{
    // A null result from Finalize compares as no bytes rather than crashing the test.
    if (!memory) {
        return {};
    }
    return {memory->GetData(), memory->GetData() + memory->GetSize()};
}

std::shared_ptr<CMemory> Memory(const std::vector<std::uint8_t>& bytes)
{
    auto memory = std::make_shared<CMemory>(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::copy(bytes.begin(), bytes.end(), memory->GetData());
    }
    return memory;
}

// An object whose members are given as functions, so each case builds its own shape.
struct Object : ISerializable {
    // Either function may be left empty, which makes an object with no members, as the
    // empty-record cases use.
    std::function<void(CSerializer&)> save;
    std::function<void(CSerializer&)> load;
    void Save(CSerializer& archive) const override
    {
        if (save) {
            save(archive);
        }
    }
    void Load(CSerializer& archive) override
    {
        if (load) {
            load(archive);
        }
    }
};

struct Int32Object : ISerializable {
    // The -1 default marks a value that was never loaded.
    std::int32_t value = -1;
    explicit Int32Object(std::int32_t v = -1) : value(v) {}
    void Save(CSerializer& archive) const override { archive.Write32(value, 1); }
    void Load(CSerializer& archive) override { archive.Read32(value, 1); }
};

// The root writes 5 under tag 1, "ab" under tag 2 and an object under tag 3 holding byte 1.
void WriteWorkedExample(CSerializer& archive)
{
    archive.Write32(std::int32_t{5}, 1);
    archive.WriteString("ab", 2);
    Object nested;
    nested.save = [](CSerializer& a) { a.WriteByte(std::uint8_t{1}, 1); };
    archive.WriteObject(nested, 3);
}

const char* const kWorkedExample = "05000000 02000000 6162 01"  // data
                                   "02000000"  // two records
                                   "0a000000 01000000 01000000 0a000000"  // nested: start 10, (1, 10)
                                   "00000000 03000000 01000000 00000000 02000000 04000000 03000000 0a000000"  // root
                                   "0b000000";  // index at 11

struct ByteCase {
    const char* name;
    std::function<void(CSerializer&)> write;
    const char* bytes;
};

TEST(CSerializerTest, WritesExactBytes)
{
    const ByteCase cases[] = {
        {"WorkedExample", WriteWorkedExample, kWorkedExample},
        {"EmptyRoot", [](CSerializer&) {}, "01000000 00000000 00000000 00000000"},
        {"EveryValueKind",
         [](CSerializer& a) {
             a.WriteStringMap({{"a", "b"}}, 2);
             a.WriteKeySetMap({{2, {5, 3}}});
             a.Write32(1.0f, 3);
             a.WriteByte(true, 4);
         },
         "01000000 01000000 61 01000000 62"  // map under tag 2 at 0
         "01000000 02000000 02000000 03000000 05000000"  // key set map under tag 1 at 14
         "0000803f 01"  // float at 34, bool at 38
         "01000000 00000000 04000000"
         "01000000 0e000000 02000000 00000000 03000000 22000000 04000000 26000000"
         "27000000"},
        {"CharSetAndUntaggedSequence",
         [](CSerializer& a) {
             a.WriteCharSet({'"', '\''});
             a.Write32(std::uint32_t{2}, 2);
             // Tag 0 writes untagged; these two objects are read back by order, not by tag.
             a.WriteObject(Int32Object(-2), 0);
             a.WriteObject(Int32Object(0x01020304), 0);
         },
         "02000000 22 27 02000000 feffffff 04030201"
         "03000000"
         "0a000000 01000000 01000000 0a000000"
         "0e000000 01000000 01000000 0e000000"
         "00000000 02000000 01000000 00000000 02000000 06000000"
         "12000000"},
        // A record may not share its start with another: one unused byte keeps them apart.
        {"ObjectAsFirstMember", [](CSerializer& a) { a.WriteObject(Int32Object(7), 1); },
         "00 07000000"
         "02000000"
         "01000000 01000000 01000000 01000000"
         "00000000 01000000 01000000 00000000"
         "05000000"},
        {"EmptyObjectsInARow",
         [](CSerializer& a) {
             a.Write32(std::int32_t{2}, 1);
             // Empty objects write nothing themselves; the listed bytes show how their records
             // still get distinct starts.
             a.WriteObject(Object{}, 0);
             a.WriteObject(Object{}, 0);
         },
         "02000000 00"
         "03000000"
         "04000000 00000000"
         "05000000 00000000"
         "00000000 01000000 01000000 00000000"
         "05000000"},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSerializer archive;
        c.write(archive);
        EXPECT_EQ(Bytes(archive.Finalize()), Hex(c.bytes));
        // Finalize can be called again and yields the same bytes, so it does not consume what was
        // written.
        EXPECT_EQ(Bytes(archive.Finalize()), Hex(c.bytes));  // a second Finalize repeats them
        // After Reset, writing the same members again must give identical bytes, so Reset drops
        // all data and records.
        archive.Reset();
        c.write(archive);
        EXPECT_EQ(Bytes(archive.Finalize()), Hex(c.bytes));
    }
}

TEST(CSerializerTest, WorkedExampleReadsBackInAnyRootOrder)
{
    CSerializer archive;
    EXPECT_FALSE(archive.Open(Memory(Hex(kWorkedExample))));
    std::uint8_t byte = 0;
    Object nested;
    nested.load = [&byte](CSerializer& a) { a.ReadByte(byte, 1); };
    std::string text = "old";
    std::int32_t number = 0;
    std::int32_t absent = 42;
    // The nested object is read first, then the root's other tags out of their written order.
    EXPECT_FALSE(archive.ReadObject(nested, 3));
    archive.ReadString(text, 2);
    // Tag 4 was never written, so the value keeps 42.
    archive.Read32(absent, 4);
    archive.Read32(number, 1);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(number, 5);
    EXPECT_EQ(absent, 42);
    // SeekTag returns true for a tag the record does not hold.
    EXPECT_TRUE(archive.SeekTag(4));
}

TEST(CSerializerTest, RecordsThatWouldShareAStartReadBack)
{
    // A's first member is B; C is empty and directly followed by D. Each clash would
    // otherwise drop a record and shift the ones after it.
    CSerializer writer;
    Object a;
    a.save = [](CSerializer& s) {
        s.WriteObject(Int32Object(11), 1);
        s.Write32(std::int32_t{22}, 2);
    };
    writer.WriteObject(a, 1);
    writer.WriteObject(Object{}, 2);
    writer.WriteObject(Int32Object(33), 3);
    writer.WriteObject(Int32Object(44), 4);

    CSerializer reader;
    EXPECT_FALSE(reader.Open(writer.Finalize()));
    Int32Object b;
    std::int32_t twentyTwo = 0;
    Object readA;
    readA.load = [&](CSerializer& s) {
        s.ReadObject(b, 1);
        s.Read32(twentyTwo, 2);
    };
    Object c;
    Int32Object d;
    Int32Object e;
    reader.ReadObject(readA, 1);
    reader.ReadObject(c, 2);
    reader.ReadObject(d, 3);
    reader.ReadObject(e, 4);
    EXPECT_EQ(b.value, 11);
    EXPECT_EQ(twentyTwo, 22);
    EXPECT_EQ(d.value, 33);
    EXPECT_EQ(e.value, 44);
}

TEST(CSerializerTest, IndexRecordsGoOutByStartInAnyListedOrderAndTheFirstOfOneStartStays)
{
    // Data: 0 at 0, then 10, 20 and 30 at 4, 8 and 12. The root starts at 0; A, B and C start at
    // 4, 8 and 12 with tag 1 on their own value; X also starts at 4 but tags the 30 at 12.
    struct Record {
        std::uint32_t start;
        std::uint32_t valueAt;  // 0: no tags
    };
    // Records as listed in the index: the root at 0 with no tags, A, B and C each tagging their
    // own value, X sharing A's start but tagging the value at 12.
    const Record root{0, 0}, a{4, 4}, b{8, 8}, c{12, 12}, x{4, 12};
    const struct {
        const char* order;
        std::vector<Record> listed;
        std::int32_t first;  // what the record at 4 reads
    } cases[] = {
        {"ascending", {root, a, b, c}, 10},
        {"root last, as written", {a, b, c, root}, 10},
        {"descending", {c, b, a, root}, 10},
        {"shared start, A listed first", {a, x, b, c, root}, 10},
        {"shared start, X listed first", {x, a, b, c, root}, 30},
        {"both out of order, X first", {b, x, c, a, root}, 30},
        {"both out of order, A first", {b, a, c, x, root}, 10},
        {"A in order, X out of order", {a, c, x, b, root}, 10},
        {"X in order, A out of order", {x, c, a, b, root}, 30},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.order);
        std::vector<std::uint8_t> bytes;
        // Little-endian 32-bit writer, matching the serializer's byte order.
        const auto put = [&bytes](std::uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        };
        for (std::uint32_t value : {0u, 10u, 20u, 30u}) {
            put(value);
        }
        // The index begins where the four data values end, at 16, and this offset closes the
        // bytes.
        const auto indexOffset = static_cast<std::uint32_t>(bytes.size());
        put(static_cast<std::uint32_t>(testCase.listed.size()));
        for (const Record& record : testCase.listed) {
            put(record.start);
            // Tag count, 1 or 0; a tagged record then lists tag 1 and the offset of its value.
            put(record.valueAt != 0 ? 1 : 0);
            if (record.valueAt != 0) {
                put(1);
                put(record.valueAt);
            }
        }
        put(indexOffset);

        CSerializer reader;
        EXPECT_FALSE(reader.Open(Memory(bytes)));
        Int32Object first;
        Int32Object second;
        Int32Object third;
        // Untagged reads hand out records by increasing start after the root, one per call; of two
        // records with start 4, the one listed first is kept, whatever the order of the rest.
        EXPECT_FALSE(reader.ReadObject(first, 0));
        EXPECT_FALSE(reader.ReadObject(second, 0));
        EXPECT_FALSE(reader.ReadObject(third, 0));
        Int32Object none;
        EXPECT_TRUE(reader.ReadObject(none, 0)) << "a start listed twice is handed out once";
        EXPECT_EQ(first.value, testCase.first);
        EXPECT_EQ(second.value, 20);
        EXPECT_EQ(third.value, 30);
    }
}

TEST(CSerializerTest, ContainersClearWhenPresentAndKeepWhenMissing)
{
    CSerializer writer;
    writer.WriteStringMap({{"k", "v"}}, 1);
    writer.WriteString("", 2);
    CSerializer reader;
    reader.Open(writer.Finalize());

    CSerializer::StringMap map{{"old", "x"}};
    // A present tag clears the map before filling it, so "old" disappears.
    reader.ReadStringMap(map, 1);
    EXPECT_EQ(map, (CSerializer::StringMap{{"k", "v"}}));
    CSerializer::StringMap kept{{"old", "x"}};
    // A missing tag leaves the map as it was.
    reader.ReadStringMap(kept, 9);
    EXPECT_EQ(kept, (CSerializer::StringMap{{"old", "x"}}));

    std::string empty = "old";
    // An empty stored string still counts as present and overwrites "old".
    reader.ReadString(empty, 2);
    EXPECT_EQ(empty, "");
    std::string missing = "old";
    reader.ReadString(missing, 3);
    EXPECT_EQ(missing, "old");
}

TEST(CSerializerTest, ContainerReadersKeepFirstOfDuplicateKeys)
{
    // Hand-made: a string map with "a" twice, a key set map with key 1 twice.
    const auto bytes = Hex("03000000 01000000 61 01000000 31 01000000 61 01000000 32 01000000 62 00000000"  // map at 0
                           "02000000 01000000 01000000 07000000 01000000 01000000 08000000"  // key sets at 33
                           "01000000 00000000 02000000 01000000 21000000 02000000 00000000"
                           "3d000000");
    CSerializer reader;
    EXPECT_FALSE(reader.Open(Memory(bytes)));
    CSerializer::StringMap map;
    reader.ReadStringMap(map, 2);
    EXPECT_EQ(map, (CSerializer::StringMap{{"a", "1"}, {"b", ""}}));
    CSerializer::KeySetMap keySets;
    // ReadKeySetMap takes no tag argument; it looks up the fixed tag its writer uses.
    reader.ReadKeySetMap(keySets);
    EXPECT_EQ(keySets, (CSerializer::KeySetMap{{1, {7}}}));
}

TEST(CSerializerTest, RoundTripsEveryKind)
{
    CSerializer writer;
    writer.WriteByte('z', 6);
    writer.Write32(-1.5f, 2);
    writer.Write32(std::uint32_t{0xDEADBEEF}, 3);
    writer.WriteString("x", 4);
    // The untagged "y" follows the tagged "x", and ReadStringPair under tag 4 reads both.
    writer.WriteString("y", 0);
    writer.WriteKeySetMap({{-3, {-1, 9}}, {4, {}}});
    writer.Write32(std::uint32_t{1}, 5);
    // An untagged key followed by an untagged object forms one keyed object for ReadKeyedObject.
    writer.WriteString("key", 0);
    writer.WriteObject(Int32Object(77), 0);

    CSerializer reader;
    reader.Open(writer.Finalize());
    char c = 0;
    float f = 0;
    std::uint32_t u = 0;
    CSerializer::StringPair pair;
    CSerializer::KeySetMap keySets;
    std::uint32_t count = 0;
    std::string key;
    Int32Object value;
    reader.ReadByte(c, 6);
    reader.Read32(f, 2);
    reader.Read32(u, 3);
    reader.ReadStringPair(pair, 4);
    reader.ReadKeySetMap(keySets);
    reader.Read32(count, 5);
    EXPECT_FALSE(reader.ReadKeyedObject(key, value));
    EXPECT_EQ(key, "key");
    EXPECT_EQ(value.value, 77);
    Int32Object another;
    // With no record left, ReadKeyedObject returns true and the object stays at its default.
    EXPECT_TRUE(reader.ReadKeyedObject(key, another));  // no record left
    EXPECT_EQ(another.value, -1);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(pair, (CSerializer::StringPair{"x", "y"}));
    EXPECT_EQ(keySets, (CSerializer::KeySetMap{{-3, {-1, 9}}, {4, {}}}));
    EXPECT_EQ(count, 1u);
}

// Inline layout: root map (1 -> 20, 2 -> 52); at 20 a record of extent 28 whose tags are
// relative to base 24: (1 -> 20) = 44 holds 100, (2 -> 24) = 48 holds 200; 52 holds 300.
const char* const kInline = "02000000 01000000 14000000 02000000 34000000"
                            "1c000000 02000000 01000000 14000000 02000000 18000000"
                            "64000000 c8000000"
                            "2c010000";

TEST(CSerializerTest, InlineLayoutLeavesARecordAtItsEnd)
{
    CSerializer reader;
    EXPECT_FALSE(reader.Open(ArchiveLayout::InlineTagMaps, Memory(Hex(kInline))));
    // The inline layout leaves the stream just after the root's tag map, the 20 bytes of its count
    // and two pairs.
    EXPECT_EQ(reader.GetStream()->GetPosition(), 20);  // just after the root's map
    Int32Object nested;  // reads tag 1 only
    EXPECT_FALSE(reader.ReadObject(nested, 1));
    EXPECT_EQ(nested.value, 100);
    // Only tag 1 was read, yet the stream ends at the record's end: base 24 plus extent 28 gives
    // 52.
    EXPECT_EQ(reader.GetStream()->GetPosition(), 52);
    std::int32_t next = 0;
    // Tag 0 reads at the current position, here the 300 right after the record.
    reader.Read32(next, 0);
    EXPECT_EQ(next, 300);
    std::int32_t tagged = 0;
    reader.Read32(tagged, 2);
    EXPECT_EQ(tagged, 300);
}

// Cut at every length, a value is either the stored one or the old one.
TEST(CSerializerTest, TruncatedInlineArchiveReadsOnlyWhatIsThere)
{
    const auto whole = Hex(kInline);
    // Every prefix from zero bytes to the whole archive, each opened and read the same way.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        CSerializer reader;
        reader.Open(ArchiveLayout::InlineTagMaps,
                    Memory(std::vector<std::uint8_t>(whole.begin(), whole.begin() + length)));
        Int32Object nested;
        std::int32_t second = -1;
        Object object;
        object.load = [&](CSerializer& a) {
            a.Read32(nested.value, 1);
            a.Read32(second, 2);
        };
        std::int32_t outer = -1;
        reader.ReadObject(object, 1);
        reader.Read32(outer, 2);
        EXPECT_TRUE(nested.value == -1 || nested.value == 100);
        EXPECT_TRUE(second == -1 || second == 200);
        EXPECT_TRUE(outer == -1 || outer == 300);
        if (length == whole.size()) {
            EXPECT_EQ(nested.value, 100);
            EXPECT_EQ(second, 200);
            EXPECT_EQ(outer, 300);
        }
    }
}

TEST(CSerializerTest, DamagedArchivesLeaveMembersUnchanged)
{
    const auto good = Hex(kWorkedExample);
    // Copies the worked example and overwrites bytes at the given position with the hex patch.
    auto patched = [&good](std::size_t at, const char* hex) {
        auto bytes = good;
        const auto patch = Hex(hex);
        std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool malformed;
        std::int32_t number;
        const char* text;
        std::uint8_t nestedByte;
    };
    // Some damage makes Open report a malformed archive yet still lets values before it read,
    // while other damage opens fine and only leaves the affected member at its old value.
    const Case cases[] = {
        {"Intact", good, false, 5, "ab", 1},
        {"Empty", {}, true, -1, "old", 0xEE},
        {"ShorterThanATrailer", Hex("0b0000"), true, -1, "old", 0xEE},
        {"IndexOffsetPastTheData", patched(63, "ffffff7f"), true, -1, "old", 0xEE},
        {"IndexWithoutRecords", Hex("00000000 00000000"), false, -1, "old", 0xEE},
        {"StringLengthPastTheData", patched(4, "ffffffff"), false, 5, "old", 1},
        {"TagOffsetPastTheData", patched(51, "00100000"), false, 5, "old", 1},
        {"HugeRecordCountCutShort", patched(11, "ffffffff"), true, 5, "ab", 1},
        {"HugePairCount", patched(19, "ffffff0f"), true, -1, "old", 0xEE},
        {"NestedStartPastTheData", patched(15, "ffff0000"), false, 5, "ab", 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSerializer reader;
        // Open returns true for the malformed cases, false otherwise.
        EXPECT_EQ(reader.Open(Memory(c.bytes)), c.malformed);
        std::int32_t number = -1;
        std::string text = "old";
        std::uint8_t nestedByte = 0xEE;
        Object nested;
        nested.load = [&nestedByte](CSerializer& a) { a.ReadByte(nestedByte, 1); };
        reader.Read32(number, 1);
        reader.ReadString(text, 2);
        reader.ReadObject(nested, 3);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(nestedByte, c.nestedByte);
    }
}

TEST(CSerializerTest, HostileCountsStopAtTheData)
{
    // Inline root: tag 1 at 12 holds a count of 2^32 - 1 followed by a single byte.
    const auto bytes = Hex("01000000 01000000 0c000000 ffffffff 41");
    CSerializer reader;
    EXPECT_FALSE(reader.Open(ArchiveLayout::InlineTagMaps, Memory(bytes)));
    std::set<char> chars{'q'};
    // The stored count promises far more than the single byte left; the set is replaced by what
    // fits, 'A'.
    reader.ReadCharSet(chars);
    EXPECT_EQ(chars, (std::set<char>{'A'}));
    CSerializer::StringMap map{{"q", "q"}};
    reader.ReadStringMap(map, 1);
    // Maps read under the same hostile count come out cleared but empty rather than reading past
    // the data.
    EXPECT_TRUE(map.empty());
    CSerializer::KeySetMap keySets{{1, {1}}};
    reader.ReadKeySetMap(keySets);
    EXPECT_TRUE(keySets.empty());
    Int32Object object;
    // No nested record exists to enter, so ReadObject returns true and the object keeps its
    // default.
    EXPECT_TRUE(reader.ReadObject(object, 0));  // no nested record to enter
    EXPECT_EQ(object.value, -1);
}

TEST(CSerializerTest, ExtensionsAreOfferedInOrderUntilOneTakesTheValue)
{
    struct IntExtension : ISerializerExtension {
        bool Save(CSerializer& archive, const std::any& value) override
        {
            // Takes only an any holding a pointer to int32_t and declines everything else, so
            // other kinds pass to the next extension.
            const auto* number = std::any_cast<std::int32_t*>(&value);
            if (number == nullptr) {
                return false;
            }
            // Writes under tag 10, which Load below reads back.
            archive.Write32(**number, 10);
            return true;
        }
        bool Load(CSerializer& archive, std::any& value) override
        {
            auto* number = std::any_cast<std::int32_t*>(&value);
            if (number == nullptr) {
                return false;
            }
            archive.Read32(**number, 10);
            return true;
        }
    };
    auto& extensions = SerializerExtensions();
    // The extension list is global; a copy is kept so it can be restored when the test ends.
    const auto saved = extensions;
    extensions.push_back(std::make_shared<IntExtension>());

    std::int32_t number = 123;
    CSerializer writer;
    EXPECT_TRUE(SaveWithExtensions(writer, std::any(&number)));
    // A string is expected to be declined by every registered extension, so SaveWithExtensions
    // reports false.
    EXPECT_FALSE(SaveWithExtensions(writer, std::any(std::string("no one takes this"))));
    CSerializer reader;
    reader.Open(writer.Finalize());
    std::int32_t loaded = 0;
    std::any target(&loaded);
    // Loading goes through the same offer order and fills the int through the pointer held in the
    // any.
    EXPECT_TRUE(LoadWithExtensions(reader, target));
    EXPECT_EQ(loaded, 123);
    extensions = saved;
}

}  // namespace
}  // namespace solvane
