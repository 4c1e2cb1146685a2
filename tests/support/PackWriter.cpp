/*
 * Writes pack archives byte by byte. BuildPack lays out "pf", the version character, a
 * version-specific index and then each entry's data, and AppendPack joins such an archive to an
 * executable, recording where it starts in one of three places. Index offsets depend on the
 * index's own size, so BuildPack first builds the index with zero offsets only to measure it, then
 * computes the real offsets and builds it again. The data key is SHA-1 of the final plain index,
 * and DataKeyOf recomputes it from an archive's bytes the same way.
 */
#include "PackWriter.h"

#include "base/HmacSha1.h"
#include "base/PackIndexKey.h"

#include <fstream>
#include <iterator>

namespace solvane::test {
namespace {

// Little-endian, lowest byte first: 0x01020304 becomes bytes 04 03 02 01.
void Put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A 32-bit length, then the bytes, with no terminator.
void PutString(std::string& out, const std::string& text)
{
    Put32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Versions whose index block is XORed with PackIndexKey.
bool HasIndexKey(char version)
{
    return version == '3' || version == '5' || version == '7' || version == '9';
}

// Versions whose entry data is XORed with the data key; '5' and '9' use both keys.
bool HasDataKey(char version)
{
    return version == '4' || version == '5' || version == '8' || version == '9';
}

// The index block of versions 1 to 9 before the index key is applied.
std::string IndexBlock(char version, const std::vector<PackEntry>& entries, const std::vector<std::int64_t>& offsets,
                       const std::string& storedPath)
{
    std::string block;
    // Versions '1' to '5': a tag map, a count, then per entry a name and either a bare offset and
    // size ('1') or a length-prefixed record.
    if (version <= '5') {
        Put32(block, 0);  // the root's tag map: no tags
        Put32(block, static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            PutString(block, entries[i].name);
            if (version == '1') {
                Put32(block, static_cast<std::uint32_t>(offsets[i]));
                Put32(block, static_cast<std::uint32_t>(entries[i].data.size()));
                continue;
            }
            // The record is built on its own so that its length can be written before it.
            std::string record;
            Put32(record, 0);  // the record's tag map: no tags
            PutString(record, storedPath);
            Put32(record, static_cast<std::uint32_t>(offsets[i]));
            Put32(record, static_cast<std::uint32_t>(entries[i].data.size()));
            Put32(block, static_cast<std::uint32_t>(record.size()));  // extent after this word
            block += record;
        }
        return block;
    }
    // Versions '6' to '9': flat records, then a table of record starts within the block, and a
    // final word giving where that table begins.
    Put32(block, static_cast<std::uint32_t>(entries.size()));
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PutString(block, entries[i].name);
        // Each start is the block offset of the stored path, just after the entry's name.
        starts.push_back(static_cast<std::uint32_t>(block.size()));
        PutString(block, storedPath);
        Put32(block, static_cast<std::uint32_t>(offsets[i]));
        Put32(block, static_cast<std::uint32_t>(entries[i].data.size()));
    }
    const auto indexOffset = static_cast<std::uint32_t>(block.size());
    // The table counts the nested records plus the root record.
    Put32(block, static_cast<std::uint32_t>(entries.size() + 1));
    for (std::uint32_t start : starts) {  // nested records in the order they were closed
        Put32(block, start);
        Put32(block, 0);
    }
    Put32(block, 0);  // the root record, closed last
    Put32(block, 0);
    // The last word points back to the table, so a reader can find it from the end of the block.
    Put32(block, indexOffset);
    return block;
}

}  // namespace

std::string BuildPack(char version, const std::vector<PackEntry>& entries, std::int64_t base,
                      const std::string& storedPath)
{
    std::string pack = {'p', 'f', version};
    std::vector<std::int64_t> offsets(entries.size(), 0);
    std::int64_t dataStart = 0;
    if (version == '0') {
        // Version '0' entries are fixed: a 260-byte name, an offset and a size make 268 bytes,
        // after the 3-byte signature and the 4-byte count. For example, two entries put the data
        // at 3 + 4 + 536 = 543.
        dataStart = 3 + 4 + 268 * static_cast<std::int64_t>(entries.size());
    } else {
        // This pass with zero offsets only measures the block. Each offset is a fixed 4-byte word,
        // so the real values do not change the size.
        dataStart = 3 + 4 + static_cast<std::int64_t>(IndexBlock(version, entries, offsets, storedPath).size());
    }
    // Version '0' offsets are relative to the archive, so base is not added.
    std::int64_t at = version == '0' ? dataStart : base + dataStart;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        offsets[i] = at;
        at += static_cast<std::int64_t>(entries[i].data.size());
    }

    std::array<std::uint8_t, 20> dataKey{};
    if (version == '0') {
        Put32(pack, static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Names are cut or zero-padded to exactly 260 bytes.
            std::string name = entries[i].name.substr(0, 260);
            name.resize(260, '\0');
            pack += name;
            Put32(pack, static_cast<std::uint32_t>(offsets[i]));
            Put32(pack, static_cast<std::uint32_t>(entries[i].data.size()));
        }
    } else {
        // Rebuilt now that the offsets hold their real values.
        std::string block = IndexBlock(version, entries, offsets, storedPath);
        dataKey = Sha1(block);  // of the block as it reads once the index key is taken off
        if (HasIndexKey(version)) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = static_cast<char>(block[i] ^ PackIndexKey()[i % 20]);
            }
        }
        Put32(pack, static_cast<std::uint32_t>(block.size()));
        pack += block;
    }
    for (const PackEntry& entry : entries) {
        std::string data = entry.data;
        if (HasDataKey(version)) {
            for (std::size_t p = 0; p < data.size(); ++p) {
                // The key repeats every 20 bytes, counted from the start of each entry's data.
                data[p] = static_cast<char>(data[p] ^ dataKey[p % 20]);
            }
        }
        pack += data;
    }
    return pack;
}

std::string AppendPack(const std::string& executable, AppendForm form, char version,
                       const std::vector<PackEntry>& entries)
{
    std::string file = executable;
    // The archive begins right after the executable's bytes. That position is both the base for
    // absolute offsets and the value recorded.
    const auto start = static_cast<std::uint32_t>(file.size());
    if (form == AppendForm::MzAt28 || form == AppendForm::MzTrailer) {
        std::string word;
        Put32(word, form == AppendForm::MzAt28 ? start : 0);
        // Offset 28 gets either the start (MzAt28) or 0 (MzTrailer), so the executable must
        // already reach past byte 28.
        file.replace(28, 4, word);
    }
    file += BuildPack(version, entries, start);
    // ElfTrailer and MzTrailer end the file with the start as a little-endian word after the
    // archive.
    if (form != AppendForm::MzAt28) {
        Put32(file, start);
    }
    return file;
}

std::string MzStub()
{
    // "MZ" padded with zeros to a 64-byte header, which contains offset 28, followed by some
    // bytes.
    std::string stub = "MZ";
    stub.resize(64, '\0');
    stub += "\x0E\x1F\xBA\x0E\x00\xB4\x09\xCD\x21 stub code";
    return stub;
}

std::array<std::uint8_t, 20> DataKeyOf(const std::string& archive)
{
    // Reads the little-endian index size in bytes 3 to 6, after "pf" and the version. For version
    // '0' this word is the entry count instead.
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        size |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(archive[3 + i])) << (8 * i);
    }
    std::string block = archive.substr(7, size);
    if (HasIndexKey(archive[2])) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(block[i] ^ PackIndexKey()[i % 20]);
        }
    }
    return Sha1(block);
}

std::string ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace solvane::test
