#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Builds pack archives in memory, byte by byte from the archive format, so that tests and seeds
// need no archive tool and no binary fixtures.
namespace solvane::test {

struct PackEntry {
    std::string name;  // '\' between folders
    std::string data;  // the plain bytes
};

// How an archive is joined to an executable.
enum class AppendForm {
    ElfTrailer,  // start in the last 4 bytes of the file
    MzAt28,  // 'MZ' file, start at offset 28
    MzTrailer,  // 'MZ' file, 0 at offset 28, start in the last 4 bytes
};

// An archive of version '0' to '9' whose first byte will lie at `base` in its file (version 0
// stores offsets relative to the archive, the others absolute ones). The index key and the data
// key are applied as the version asks. `storedPath` is the archive path written into the entry
// records of versions 2 to 9 (readers replace it).
std::string BuildPack(char version, const std::vector<PackEntry>& entries, std::int64_t base = 0,
                      const std::string& storedPath = "made-elsewhere.pfs");

// The executable's bytes with an archive appended in the given form. For the 'MZ' forms the
// executable should begin with a 64-byte 'MZ' header (see MzStub).
std::string AppendPack(const std::string& executable, AppendForm form, char version,
                       const std::vector<PackEntry>& entries);

// A minimal 'MZ' header followed by some code-like bytes.
std::string MzStub();

// The data key of a bare archive of a data-key version: SHA-1 of its index block once the index
// key is taken off (for the versions that have one), as read back from the archive's bytes.
std::array<std::uint8_t, 20> DataKeyOf(const std::string& archive);

// The bytes of a file (an executable to append to).
std::string ReadFileBytes(const std::string& path);

}  // namespace solvane::test
