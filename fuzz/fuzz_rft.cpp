// Pre-rendered font files from outside: the input is an ".rft" file, opened as a face and asked
// for glyphs, and read through record windows.
#include "media/CRenderedFont.h"
#include "media/CRenderedFontFile.h"
#include "media/ISurface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace solvane;

// The fuzz input as the only file there is, "f_24.rft".
class MemoryFile : public CFile {
public:
    explicit MemoryFile(std::shared_ptr<const std::string> data) : m_data(std::move(data)) {}

    std::shared_ptr<CFile> Clone(bool copyState) const override
    {
        auto clone = std::make_shared<MemoryFile>(m_data);
        if (copyState) {
            clone->m_open = m_open;
            clone->m_position = m_position;
        }
        return clone;
    }
    bool Open(const std::string& path) override
    {
        m_open = path == "f_24.rft";
        m_position = 0;
        return !m_open;
    }
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        if (!m_open || n <= 0 || m_position >= Size()) {
            return 0;
        }
        const std::int32_t count = std::min(n, Size() - m_position);
        std::memcpy(buffer, m_data->data() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (!m_open) {
            return -1;
        }
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : Size();
        const std::int64_t target = base + offset;
        if (origin < 0 || origin > 2 || target < 0 || target > INT32_MAX) {
            return -1;
        }
        m_position = static_cast<std::int32_t>(target);
        return 0;
    }
    std::int32_t Tell() override { return m_open ? m_position : -1; }
    std::int32_t GetSize() override { return m_open ? Size() : -1; }
    std::int32_t Close() override
    {
        const bool wasOpen = m_open;
        m_open = false;
        return wasOpen ? 0 : -1;
    }

private:
    std::int32_t Size() const { return static_cast<std::int32_t>(m_data->size()); }

    std::shared_ptr<const std::string> m_data;
    bool m_open = false;
    std::int32_t m_position = 0;
};

class MemoryFileFactory : public CFileFactory {
public:
    explicit MemoryFileFactory(std::shared_ptr<const std::string> data) : m_data(std::move(data)) {}
    std::shared_ptr<CFile> CreateFile() override { return std::make_shared<MemoryFile>(m_data); }

private:
    std::shared_ptr<const std::string> m_data;
};

// Records as the font tests write them: "RAWG", width, height, surface format, pixels.
class RawLoader : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override { extensions = {"raw"}; }
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override
    {
        std::uint8_t head[16] = {};
        if (file->Seek(0, 0) != 0 || file->Read(head, 16) != 16 || std::memcmp(head, "RAWG", 4) != 0) {
            return true;
        }
        const std::int32_t width = head[4] % 65;
        const std::int32_t height = head[8] % 65;
        if (surface->Create(width, height, head[12] % 4, 0)) {
            return true;
        }
        surface->Lock();
        const std::int32_t rowBytes = surface->GetWidth() * surface->GetBytesPerPixel();
        for (std::int32_t y = 0; y < height; ++y) {
            if (file->Read(surface->GetRow(y), rowBytes) != rowBytes) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto factory = std::make_shared<MemoryFileFactory>(bytes);
    // Every input is a new file under the same name: forget what the last one said.
    RenderedFontCharsets.clear();

    CRenderedFont font(std::make_shared<RawLoader>(), factory);
    constexpr std::uint32_t kCodes[] = {0x20, 'A', 'B', 0xB1, 0x8140, 0x8141, 0x82A0, 0x3000, 0x3042, 0xFFFF, 0};
    if (!font.Open("f", 128, 24, false, false, false)) {
        for (const std::uint32_t code : kCodes) {
            const std::uint8_t* pixels = nullptr;
            std::int32_t cw = 0, ch = 0, left = 0, top = 0, width = 0, height = 0, bpp = 0, pitch = 0;
            if (!font.GetGlyph(code, pixels, cw, ch, left, top, width, height, bpp, pitch) && pixels != nullptr) {
                // Every byte handed out must be readable.
                volatile std::uint8_t sink = 0;
                for (std::int32_t y = 0; y < height; ++y) {
                    sink = sink + pixels[y * pitch + width * bpp - 1];
                }
            }
        }
    }

    RenderedFontCharsets.clear();
    CRenderedFontFile window(factory);
    for (const std::uint32_t code : kCodes) {
        if (window.OpenGlyph("f_24.rft", code)) {
            continue;
        }
        char buffer[64];
        const std::int32_t recordSize = window.GetSize();
        if (window.Read(buffer, sizeof buffer) > recordSize || window.Tell() > recordSize) {
            __builtin_trap();
        }
        window.Seek(-3, 1);
        window.Seek(5, 2);
        if (window.Read(buffer, sizeof buffer) != 0) {
            __builtin_trap();  // past the record's end nothing is read
        }
    }
    return 0;
}
