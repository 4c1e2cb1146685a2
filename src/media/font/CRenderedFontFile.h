#pragma once

#include "base/CFile.h"
#include "base/CFileFactory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace solvane {

// One glyph record of a pre-rendered font file (".rft") seen as a file of its own, so that the
// image loaders decode it in place. The file holds "rft0" to "rft3", an index of (offset, size)
// pairs by character code, and the records; no index is kept in memory.
class CRenderedFontFile : public CFile {
public:
    explicit CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFontFile() override = default;

    std::shared_ptr<CFile> Clone(bool copyState) const override;
    // A record window opens only through OpenGlyph.
    bool Open(const std::string& path) override;
    std::int32_t Read(void* buffer, std::int32_t n) override;
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    // Answers -1 and changes nothing: the underlying file goes with the window.
    std::int32_t Close() override;

    // Opens name (else name + ".rft") and moves to the record of the code; true on failure,
    // also for an index entry or header that lies outside the file.
    virtual bool OpenGlyph(const std::string& name, std::uint32_t code);
    virtual std::int32_t GetVersion() const { return m_version; }
    virtual bool IsColor32() const { return m_color; }

    // Bytes an "rft3" header may hold; its INI text is a few lines.
    static constexpr std::int32_t kMaxHeaderBytes = 1 << 20;

private:
    // Reads an int32 at the underlying file's position; true when the file ends first.
    bool ReadInt(std::int32_t& value);

    std::shared_ptr<CFileFactory> m_fileFactory;
    std::shared_ptr<CFile> m_file;
    std::int32_t m_recordOffset = 0;
    std::int32_t m_recordSize = 0;
    std::int32_t m_version = 0;
    bool m_color = false;
};

// Whether the "rft3" file opened under a name holds UTF-8 codes; read once per name.
extern std::map<std::string, bool> RenderedFontCharsets;

}  // namespace solvane
