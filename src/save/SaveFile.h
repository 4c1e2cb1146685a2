#pragma once

#include "base/CMemory.h"
#include "base/CSerializer.h"
#include "base/Encoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// What a save file holds.
enum class SaveFileKind : char {
    Slot = 'S',
    Global = 'G',
    System = 'X',
};

// The head of every save file: "BOW", the kind, the version and, from version 1002 on, the size
// of the archive that the zlib stream after it inflates to. Little-endian.
struct SaveFileHeader {
    static constexpr std::size_t kSize = 12;
    static constexpr std::uint32_t kVersion = 1003;
    static constexpr std::uint32_t kOldestVersion = 1000;
    static constexpr std::uint32_t kNewestVersion = 1099;
    // The largest archive a file may state, and the largest the engine writes: one script value
    // at its limit (64 MiB) and 16 MiB for the rest of a state, which stays far below that (a
    // slot of a long play is a few hundred KiB). Inflating that much takes about a second.
    static constexpr std::uint32_t kMaxArchiveSize = 80u << 20;

    char kind = 0;
    std::uint32_t version = 0;
    std::uint32_t archiveSize = 0;
};

// A save file taken apart.
struct DecodedSaveFile {
    bool marked = false;  // the magic matched, so the header holds the kind and the version
    SaveFileHeader header;
    ArchiveLayout layout = ArchiveLayout::IndexAtEnd;
    std::shared_ptr<CMemory> archive;
    const char* problem = nullptr;  // why the file was refused (UTF-8)
};

// The whole file for a finished archive: head and the archive compressed at level 9 with a
// 32 KiB window. True when zlib fails (out is then empty).
bool EncodeSaveFile(SaveFileKind kind, const CMemory& archive, std::vector<std::uint8_t>& out);

// Takes a file apart. True when it is short, unmarked, of a version out of range, states an
// archive larger than kMaxArchiveSize, or is damaged: a stream that does not inflate to exactly
// the stated size, or an archive that is not well-formed; out.problem then says which. The
// version is in out.header as soon as the magic matched, also on failure.
bool DecodeSaveFile(const std::uint8_t* bytes, std::size_t size, DecodedSaveFile& out);

// True when a save-file name given by a script stays inside the save folder: not empty, not
// absolute, no drive, and no ".." among its parts (with '/' or '\' between them).
bool IsSaveFileNameInside(const std::string& name, Encoding encoding);

// The reason given when there is no save folder to read or write in.
inline constexpr const char kNoSaveFolder[] = "セーブフォルダがありません";

// The full path of a file in the save folder ("SaveDataPath"); true when the name leaves the
// folder or there is no save folder. Save files are addressed this way instead of by entering
// the save folder, which would race with the image loader thread's relative opens.
bool SaveFolderPath(const std::string& name, Encoding encoding, std::string& path);

// Writes bytes as a file in the save folder, creating its folders; true when the name leaves the
// folder or the file is not written whole.
bool WriteSaveFolderFile(const std::string& name, const std::uint8_t* bytes, std::size_t size, Encoding encoding);

// Replaces the file at path whole: the bytes go to path + ".tmp", are flushed to the disk and
// renamed over the file, and the rename is flushed too, so a failure or a power loss leaves the
// old file or the new one, never a part. True on failure, with the system's reason.
bool ReplaceFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes, Encoding encoding,
                      std::string& reason);

// Moves a file of the save folder that cannot be read out of the way of the next save, to
// name + ".damaged" or, when that is taken, the first free name + ".damaged.2" ... ".damaged.99":
// each such file is different evidence of what the player lost, so none replaces another.
// asideName is the name it got. True when it stays where it is, with the system's reason.
bool SetSaveFolderFileAside(const std::string& name, Encoding encoding, std::string& asideName, std::string& reason);

}  // namespace solvane
