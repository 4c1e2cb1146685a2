/*
 * Saves the glyph table to disk as atlas pages plus an index, and loads it back into the table.
 * SaveFontCache numbers each distinct surface in the order the table first reaches it. It writes
 * each page as a PNG, then an index of keys, page numbers and rectangles. LoadFontCache reads
 * pages from number 0 upward until one fails, then replays the index, keeping only entries whose
 * page was read and whose rectangle lies on it. The index is read back field by field in the order
 * it was written, so the two functions must change together.
 */
#include "media/font/FontCache.h"

#include "base/CSerializer.h"
#include "base/FileFunctions.h"
#include "media/font/CFontRenderer.h"
#include "media/image/CPng.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace solvane {
namespace {

// Starting size of each page's PNG write buffer before SaveWithComments fills it; buffer.size, not
// the vector's size, gives the bytes written.
constexpr std::int32_t kPngBufferStart = 102400;
// Name length, seven key fields, page and four floats.
constexpr std::int32_t kEntryFixedBytes = 4 + 12 * 4;

// Returns true on failure, like the other calls here. A true result from CreateFileWithFolders
// ends it before writing, and a failed close or a short write also gives true. An empty buffer
// writes nothing and only closes the file.
bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size, Encoding encoding)
{
    FileStream stream;
    if (CreateFileWithFolders(path, &stream, encoding)) {
        return true;
    }
    const bool shortWrite = size > 0 && std::fwrite(data, 1, size, stream.get()) != size;
    return std::fclose(stream.release()) != 0 || shortWrite;
}

// The rectangle lies on the page: a damaged index must not point a glyph layer outside it.
bool FitsOnPage(const ISurface& page, float left, float top, float right, float bottom)
{
    for (const float v : {left, top, right, bottom}) {
        // Coordinates must be whole numbers; NaN and infinities fail isfinite, so a corrupted
        // float never reaches the rectangle.
        if (!std::isfinite(v) || v != std::floor(v)) {
            return false;
        }
    }
    // Right and bottom must be below the page size: on a 256-wide page a right of 255 passes and
    // 256 fails.
    return left >= 0 && top >= 0 && right >= left && bottom >= top && right < static_cast<float>(page.GetWidth()) &&
           bottom < static_cast<float>(page.GetHeight());
}

}  // namespace

void SaveFontCache(const std::string& prefix, Encoding pathEncoding)
{
    // Pages are numbered in the table's order; an entry without a page has nothing to write.
    std::map<const ISurface*, std::int32_t> pageNumbers;
    std::vector<std::shared_ptr<ISurface>> pages;
    std::uint32_t count = 0;
    // Counts only entries with a surface, so the count written first matches the entries the
    // second loop writes; both loops walk the same unchanged table in the same order.
    for (const auto& [key, cell] : GlyphTable) {
        const auto& surface = cell.GetSurface();
        if (!surface) {
            continue;
        }
        ++count;
        // emplace keeps the first number given to a surface, so a page shared by many glyphs is
        // written once and every glyph on it gets that number.
        if (pageNumbers.emplace(surface.get(), static_cast<std::int32_t>(pages.size())).second) {
            pages.push_back(surface);
        }
    }

    CPng png;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        PngWriteBuffer buffer;
        buffer.data.resize(kPngBufferStart);
        // A true result means no PNG was produced and the page is skipped. LoadFontCache stops at
        // the first page number that does not open, so pages numbered after it are not read back
        // either.
        if (png.SaveWithComments(pages[n], buffer, -1, {})) {
            continue;
        }
        WriteWholeFile(prefix + std::to_string(n) + ".png", buffer.data.data(), static_cast<std::size_t>(buffer.size),
                       pathEncoding);
    }

    CSerializer index;
    index.Write32(count);
    for (const auto& [key, cell] : GlyphTable) {
        if (!cell.GetSurface()) {
            continue;
        }
        // Field order here is the order LoadFontCache reads: name, the seven key fields, page,
        // then left, top, right, bottom.
        index.WriteString(key.faceName);
        for (const std::int32_t v :
             {key.size, key.shadow, key.outline, key.textColor, key.shadowColor, key.outlineColor, key.styleAndCode}) {
            index.Write32(v);
        }
        index.Write32(pageNumbers[cell.GetSurface().get()]);
        const TRect<float>& rect = cell.GetRect();
        for (const float v : {rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom()}) {
            index.Write32(v);
        }
    }
    const auto bytes = index.Finalize();
    // When Finalize yields nothing no index is written, and LoadFontCache then adds no entries.
    if (bytes) {
        WriteWholeFile(prefix + "index.dat", bytes->GetData(), static_cast<std::size_t>(bytes->GetSize()),
                       pathEncoding);
    }
}

void LoadFontCache(const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& surfaceFactory,
                   const std::shared_ptr<IImageLoader>& imageLoader, const std::string& prefix)
{
    // Any null argument leaves the glyph table unchanged.
    if (!file || !surfaceFactory || !imageLoader) {
        return;
    }
    std::vector<std::shared_ptr<ISurface>> pages;
    // Pages are read from 0 upward until a number fails to open or to decode; Open and Load both
    // return true on failure. The file is closed after every page it opened, whether or not it
    // decoded.
    for (std::int32_t n = 0;; ++n) {
        if (file->Open(prefix + std::to_string(n) + ".png")) {
            break;
        }
        auto surface = surfaceFactory->CreateSurface();
        const bool failed = !surface || imageLoader->Load(surface, file);
        file->Close();
        if (failed) {
            break;
        }
        pages.push_back(std::move(surface));
    }

    // If the index does not open, the pages loaded so far are dropped on return.
    if (file->Open(prefix + "index.dat")) {
        return;
    }
    const std::int32_t size = file->GetSize();
    if (size <= 0) {
        file->Close();
        return;
    }
    auto memory = std::make_shared<CMemory>(size);
    // The whole index is read into memory at once; a short read abandons the load with nothing
    // added.
    const bool shortRead = file->Read(memory->GetData(), size) != size;
    file->Close();
    if (shortRead) {
        return;
    }
    CSerializer archive;
    archive.Open(ArchiveLayout::IndexAtEnd, memory);
    const auto& stream = archive.GetStream();
    std::uint32_t count = 0;
    archive.Read32(count);
    // Never more entries than the bytes can hold.
    for (std::uint32_t i = 0; i < count && stream->GetRemaining() >= kEntryFixedBytes; ++i) {
        const std::int32_t start = stream->GetPosition();
        GlyphKey key;
        std::int32_t page = -1;
        // These defaults fail the page checks below if a read leaves them unchanged.
        float left = 0, top = 0, right = -1, bottom = -1;
        archive.ReadString(key.faceName);
        for (std::int32_t* v : {&key.size, &key.shadow, &key.outline, &key.textColor, &key.shadowColor,
                                &key.outlineColor, &key.styleAndCode, &page}) {
            archive.Read32(*v);
        }
        for (float* v : {&left, &top, &right, &bottom}) {
            archive.Read32(*v);
        }
        // Each entry must consume exactly its fixed fields plus the name's characters; fewer means
        // the reads hit the end of the data, so reading stops there.
        if (stream->GetPosition() - start != kEntryFixedBytes + static_cast<std::int32_t>(key.faceName.size())) {
            break;  // the entry ran past the end of the data
        }
        // The page number is checked against the pages actually loaded, so when some pages were
        // lost only the entries on the remaining pages are kept.
        if (page < 0 || static_cast<std::size_t>(page) >= pages.size() ||
            !FitsOnPage(*pages[static_cast<std::size_t>(page)], left, top, right, bottom)) {
            continue;  // not shown from the cache: drawn again when asked for
        }
        TRect<float> rect;
        rect.SetLeftKeep(left, true);
        rect.SetTopKeep(top, true);
        rect.SetRight(right);
        rect.SetBottom(bottom);
        // Assignment replaces any entry already under this key, so a key repeated in the index
        // keeps its last rectangle.
        GlyphTable[key] = CFontRenderer::CClippedSurface(pages[static_cast<std::size_t>(page)], rect);
    }
}

}  // namespace solvane
