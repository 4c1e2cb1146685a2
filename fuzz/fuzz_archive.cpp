// Reads arbitrary bytes as a tagged archive in both layouts through every kind of read,
// then checks that what was read writes and reads back to the same bytes.
#include "base/CSerializer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using solvane::ArchiveLayout;
using solvane::CMemory;
using solvane::CSerializer;
using solvane::ISerializable;

// Wraps a char set so that it is written and read as a nested object at tag 10.
struct CharSetHolder : ISerializable {
    std::set<char> chars;
    void Save(CSerializer& a) const override { a.WriteCharSet(chars); }
    void Load(CSerializer& a) override { a.ReadCharSet(chars); }
};

struct KeySetHolder : ISerializable {
    CSerializer::KeySetMap keySets;
    void Save(CSerializer& a) const override { a.WriteKeySetMap(keySets); }
    void Load(CSerializer& a) override { a.ReadKeySetMap(keySets); }
};

struct Empty : ISerializable {
    void Save(CSerializer&) const override {}
    void Load(CSerializer&) override {}
};

// depth bounds the nesting: the root is built with 3, each child gets one less, and a Probe at 0
// writes and reads no children, so a tree has at most four levels.
struct Probe : ISerializable {
    explicit Probe(int depth) : depth(depth) {}

    int depth;
    std::uint8_t byte = 0;
    bool flag = false;
    char ch = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    float f = 0;
    std::string text;
    CSerializer::StringMap map;
    CSerializer::StringPair pair;
    CharSetHolder chars;
    KeySetHolder keySets;
    std::vector<Probe> children;
    std::vector<std::pair<std::string, Probe>> keyed;

    void Save(CSerializer& a) const override
    {
        // Two empty objects first: records that would otherwise share their start.
        a.WriteObject(Empty{}, 14);
        a.WriteObject(Empty{}, 15);
        a.WriteByte(byte, 1);
        a.WriteByte(flag, 2);
        a.WriteByte(ch, 3);
        a.Write32(i32, 4);
        a.Write32(u32, 5);
        a.Write32(f, 6);
        a.WriteString(text, 7);
        a.WriteStringMap(map, 8);
        // Save writes the pair as two strings, the second under tag 0, while Load reads it with
        // one ReadStringPair at tag 9.
        a.WriteString(pair.first, 9);
        a.WriteString(pair.second, 0);
        a.WriteObject(chars, 10);
        a.WriteObject(keySets, 11);
        if (depth > 0) {
            a.Write32(static_cast<std::uint32_t>(children.size()), 12);
            for (const Probe& child : children) {
                a.WriteObject(child, 0);
            }
            a.Write32(static_cast<std::uint32_t>(keyed.size()), 13);
            for (const auto& [key, child] : keyed) {
                // The key is written without a tag and is followed by the child under tag 0; Load
                // reads both with ReadKeyedObject.
                a.WriteString(key);
                a.WriteObject(child, 0);
            }
        }
    }

    void Load(CSerializer& a) override
    {
        // One Empty serves both reads because it holds no state.
        Empty empty;
        a.ReadObject(empty, 14);
        a.ReadObject(empty, 15);
        a.ReadByte(byte, 1);
        a.ReadByte(flag, 2);
        a.ReadByte(ch, 3);
        a.Read32(i32, 4);
        a.Read32(u32, 5);
        a.Read32(f, 6);
        a.ReadString(text, 7);
        a.ReadStringMap(map, 8);
        a.ReadStringPair(pair, 9);
        a.ReadObject(chars, 10);
        a.ReadObject(keySets, 11);
        if (depth > 0) {
            std::uint32_t count = 0;
            a.Read32(count, 12);
            // count comes from the input and may be huge; a true result from ReadObject ends the
            // loop at the first child that fails to read.
            for (std::uint32_t i = 0; i < count; ++i) {
                Probe child(depth - 1);
                if (a.ReadObject(child, 0)) {
                    break;
                }
                children.push_back(std::move(child));
            }
            // Reset so that a value left from the children's count never drives the keyed loop.
            count = 0;
            a.Read32(count, 13);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string key;
                Probe child(depth - 1);
                if (a.ReadKeyedObject(key, child)) {
                    break;
                }
                keyed.emplace_back(std::move(key), std::move(child));
            }
        }
    }
};

// Saves into a fresh serializer and copies the finalized bytes into a vector, so two archives can
// be compared with !=.
std::vector<std::uint8_t> Write(const Probe& probe)
{
    CSerializer writer;
    probe.Save(writer);
    const auto memory = writer.Finalize();
    return {memory->GetData(), memory->GetData() + memory->GetSize()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto memory = std::make_shared<CMemory>(static_cast<std::int32_t>(size));
    if (size > 0) {
        std::memcpy(memory->GetData(), data, size);
    }
    // Both layouts read the same bytes. Open's result is not checked, so even an input it rejects
    // goes through every read in Load.
    for (ArchiveLayout layout : {ArchiveLayout::IndexAtEnd, ArchiveLayout::InlineTagMaps}) {
        CSerializer reader;
        reader.Open(layout, memory);
        Probe probe(3);
        probe.Load(reader);
        reader.LeaveRecord();  // one too many: the root stays
        // Reads one more string after the root record has been left, then discards it.
        std::string tail;
        reader.ReadString(tail);
        if (size > 4096) {
            continue;  // values read many times over could make a huge copy
        }

        // Whatever was recovered must survive a round trip through the writer exactly.
        const auto first = Write(probe);
        // The rewritten bytes go into a CMemory of their own and are opened without naming a
        // layout; a true result from Open aborts.
        auto again = std::make_shared<CMemory>(static_cast<std::int32_t>(first.size()));
        std::memcpy(again->GetData(), first.data(), first.size());
        CSerializer rereader;
        if (rereader.Open(again)) {
            std::abort();
        }
        Probe copy(3);
        copy.Load(rereader);
        // Load then Save must reach a fixed point: rereading the first write and writing it again
        // gives the same bytes.
        if (Write(copy) != first) {
            std::abort();
        }
    }
    return 0;
}
