/*
 * Decodes PNG files into surfaces and encodes surfaces into a growing memory buffer, both through
 * libpng. libpng errors become long jumps that Protected catches. Load first checks the signature
 * and IHDR by hand and walks the chunks to refuse lengths larger than the file. It then reads the
 * header under Protected, lets ChooseFormat set transformations so each decoded row has exactly
 * the surface's bytes per pixel, and reads all rows straight into the surface. ReadComments walks
 * chunks itself without libpng, and SaveWithComments writes header, text chunks and rows through
 * WriteToBuffer.
 */
#include "media/image/CPng.h"

#include <png.h>

#include <cstring>
#include <limits>

#include "base/CFile.h"
#include "media/image/ImageLimits.h"
#include "media/render/ISurface.h"

namespace solvane {
namespace {

// Ancillary chunks (text, profiles) are small; libpng refuses larger ones.
constexpr png_alloc_size_t kMaxAncillaryChunk = 16u << 20;
constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// libpng reports errors by a long jump back to the setjmp of Protected: the functions it jumps
// over (libpng's own and the callbacks below) hold no objects with destructors.
template <class Work>
bool Protected(png_structp png, Work&& work)
{
    // setjmp returns zero when first called, so work runs. A png_error or ErrorHandler long jump
    // lands here with a nonzero value, and the result is true for failure.
    if (setjmp(png_jmpbuf(png))) {
        return true;
    }
    work();
    return false;
}

// Never returns to libpng: every libpng error ends at the setjmp of the enclosing Protected.
void ErrorHandler(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop decoding or encoding.
void WarningHandler(png_structp, png_const_charp)
{
}

void ReadFromFile(png_structp png, png_bytep data, std::size_t length)
{
    auto* file = static_cast<CFile*>(png_get_io_ptr(png));
    // A request above the int32 range or a short read raises a libpng error, which unwinds to
    // Protected, so libpng never goes on with a partly filled buffer.
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        file->Read(data, static_cast<std::int32_t>(length)) != static_cast<std::int32_t>(length)) {
        png_error(png, "short read");
    }
}

void WriteToBuffer(png_structp png, png_bytep data, std::size_t length)
{
    auto* buffer = static_cast<PngWriteBuffer*>(png_get_io_ptr(png));
    // The sum is taken in 64 bits so size plus length cannot wrap, and the file stays within
    // int32. Capacity starts at the vector's size (at least 1) and doubles until the write fits:
    // size 102,400 in a 102,400-byte vector plus a 5,000-byte write needs 107,400 and grows the
    // vector to 204,800.
    const std::uint64_t needed = static_cast<std::uint64_t>(buffer->size) + length;
    if (needed > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        png_error(png, "image too large");
    }
    std::size_t capacity = std::max<std::size_t>(buffer->data.size(), 1);
    while (capacity < needed) {
        capacity *= 2;
    }
    if (capacity != buffer->data.size()) {
        buffer->data.resize(capacity);
    }
    std::memcpy(buffer->data.data() + buffer->size, data, length);
    buffer->size = static_cast<std::int32_t>(needed);
}

void FlushNothing(png_structp)
{
}

struct ReadSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadSession() { png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorHandler, WarningHandler); }
    // The info struct is handed over only when it was created.
    ~ReadSession() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;
};

struct WriteSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    WriteSession() { png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorHandler, WarningHandler); }
    ~WriteSession() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    WriteSession(const WriteSession&) = delete;
    WriteSession& operator=(const WriteSession&) = delete;
};

// The surface format for a colour type and depth, with the transformations set; -1 when the
// combination is not accepted.
std::int32_t ChooseFormat(png_structp png, png_infop info)
{
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    std::int32_t format = -1;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) {
            // Depths below 8 are widened so each gray sample takes one byte of an Alpha8 row.
            if (depth < 8) {
                png_set_expand_gray_1_2_4_to_8(png);
            }
            format = Alpha8;
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        if (depth == 8 || depth == 16) {
            // Adds a 255 byte after each pixel so RGB rows take four bytes, as an Xrgb32 row does.
            png_set_filler(png, 255, PNG_FILLER_AFTER);
            format = Xrgb32;
        }
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_set_palette_to_rgb(png);
        png_bytep alpha = nullptr;
        int entries = 0;
        // A palette with a transparency chunk of at least one entry becomes pixels with alpha;
        // otherwise the filler makes them opaque.
        if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &alpha, &entries, nullptr) &&
            entries >= 1) {
            png_set_tRNS_to_alpha(png);
            format = Argb32;
        } else {
            png_set_filler(png, 255, PNG_FILLER_AFTER);
            format = Xrgb32;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        format = Argb32;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth == 8 || depth == 16) {
            format = Argb32;
        }
        break;
    default: break;
    }
    if (format < 0) {
        return -1;
    }
    // 16-bit samples are cut to 8, and the bgr swap orders bytes blue, green, red, then alpha or
    // filler, the order that PlaneFor in the PSD reader also writes.
    if (depth == 16) {
        png_set_strip_16(png);
    }
    if (format != Alpha8) {
        png_set_bgr(png);
    }
    return format;
}

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// libpng allocates a chunk's claimed length before reading it: refuse a file in which a chunk
// claims more bytes than the file holds. A file cut short ends the walk; the decoder fails on it.
bool ChunksFitInFile(CFile& file)
{
    // Starts after the 8-byte signature. Each chunk is a big-endian length and a type, then the
    // data and a 4-byte CRC. In a 100-byte file, a chunk whose header ends at position 16 may
    // claim at most 84 bytes, and a claim of 200 refuses the file.
    const std::int32_t size = file.GetSize();
    if (size < 0 || file.Seek(8, 0) != 0) {
        return false;
    }
    std::uint8_t header[8];
    while (file.Read(header, 8) == 8) {
        const std::uint32_t length = BigEndian32(header);
        const std::int32_t position = file.Tell();
        if (position < 0 || length > static_cast<std::uint32_t>(size - position)) {
            return false;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0 || file.Seek(static_cast<std::int32_t>(length), 1) != 0 ||
            file.Seek(4, 1) != 0) {
            break;
        }
    }
    // Rewinds for libpng, which reads from the start; the result is true only when the rewind
    // works.
    return file.Seek(0, 0) == 0;
}

}  // namespace

void CPng::GetExtensions(std::vector<std::string>& extensions)
{
    extensions.clear();
    extensions.push_back("png");
    extensions.push_back("PNG");
}

bool CPng::Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!file) {
        return true;
    }
    // The first 24 bytes hold the signature, the IHDR length, the type at offset 12, and the
    // big-endian width and height at offsets 16 and 20.
    std::uint8_t head[24];
    if (file->Seek(0, 0) != 0 || file->Read(head, 24) != 24 || std::memcmp(head, kSignature, 4) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0 || !ChunksFitInFile(*file)) {
        return true;
    }
    // Looked at before libpng's own limit refuses the header, so that the size is known as the cause.
    if (ImageSizeRefused(BigEndian32(head + 16), BigEndian32(head + 20))) {
        return true;
    }
    ReadSession session;
    if (!session.png || !(session.info = png_create_info_struct(session.png))) {
        return true;
    }
    png_structp png = session.png;
    png_infop info = session.info;
    // libpng reads through ReadFromFile and also refuses sides beyond kMaxImageSide and ancillary
    // chunks beyond kMaxAncillaryChunk by itself.
    png_set_read_fn(png, file.get(), ReadFromFile);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxAncillaryChunk);

    std::int32_t format = -1;
    png_uint_32 width = 0, height = 0;
    // Only the header is read here. Interlace handling and the info update make libpng report the
    // row size after the chosen transformations.
    if (Protected(png, [&] {
            png_read_info(png, info);
            width = png_get_image_width(png, info);
            height = png_get_image_height(png, info);
            if (!surface) {
                return;
            }
            format = ChooseFormat(png, info);
            if (format < 0) {
                return;
            }
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
        })) {
        return true;
    }
    // With a null surface only the header was read and no format chosen, so success is returned
    // without decoding.
    if (!surface) {
        return false;
    }
    const std::size_t bytesPerPixel = format == Alpha8 ? 1 : 4;
    // libpng writes whole rows into the surface's memory, so the decoded row must be exactly width
    // times the bytes per pixel; a 100-pixel RGB row after the filler is 400 bytes.
    if (format < 0 || ImageSizeRefused(width, height) || png_get_rowbytes(png, info) != width * bytesPerPixel ||
        surface->Create(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), format, 0)) {
        return true;
    }
    surface->Lock();
    // Every row pointer is taken before decoding, so a missing row fails before libpng writes
    // anything.
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = surface->GetRow(static_cast<std::int32_t>(y));
        if (!rows[y]) {
            return true;
        }
    }
    if (Protected(png, [&] {
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
        })) {
        return true;
    }
    surface->PadEdges();
    return false;
}

bool CPng::ReadComments(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& comments)
{
    if (!file) {
        return true;
    }
    std::uint8_t bytes[8];
    if (file->Read(bytes, 8) != 8 || std::memcmp(bytes, kSignature, 8) != 0) {
        return true;
    }
    const std::int32_t fileSize = file->GetSize();
    for (;;) {
        if (file->Read(bytes, 8) != 8) {
            return true;
        }
        // Each step reads an 8-byte chunk header. IEND is the only success, so a file that ends
        // first fails.
        const std::uint32_t length = BigEndian32(bytes);
        if (std::memcmp(bytes + 4, "IEND", 4) == 0) {
            return false;
        }
        const std::int32_t position = file->Tell();
        // A length beyond the rest of the file is a short read; nothing is allocated for it.
        if (position < 0 || fileSize < 0 || length > static_cast<std::uint32_t>(fileSize - position)) {
            return true;
        }
        if (std::memcmp(bytes + 4, "tEXt", 4) == 0) {
            // The chunk is a keyword, a zero byte and the text: "Title", zero, "Hi" gives keyword
            // "Title" and text "Hi". Without a zero byte the whole chunk is the keyword and the
            // text is empty.
            std::string data(length, '\0');
            if (length > 0 &&
                file->Read(data.data(), static_cast<std::int32_t>(length)) != static_cast<std::int32_t>(length)) {
                return true;
            }
            const std::size_t keywordEnd = data.find('\0');
            std::string text;
            if (keywordEnd != std::string::npos) {
                const std::size_t textEnd = data.find('\0', keywordEnd + 1);
                text = data.substr(keywordEnd + 1,
                                   textEnd == std::string::npos ? std::string::npos : textEnd - keywordEnd - 1);
            }
            comments[data.substr(0, keywordEnd)] = text;
            // Skips the CRC that follows the chunk data.
            if (file->Seek(4, 1) != 0) {
                return true;
            }
        } else if (file->Seek(static_cast<std::int32_t>(length), 1) != 0 || file->Seek(4, 1) != 0) {
            return true;
        }
    }
}

bool CPng::SaveWithComments(const std::shared_ptr<ISurface>& surface, PngWriteBuffer& buffer, std::int32_t level,
                            const std::map<std::string, std::string>& comments)
{
    // Resetting size drops earlier contents while the vector's capacity is kept for reuse.
    buffer.size = 0;
    if (!surface) {
        return true;
    }
    int colourType = 0;
    switch (surface->GetFormat()) {
    case Xrgb32: colourType = PNG_COLOR_TYPE_RGB; break;
    case Argb32: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case Alpha8: colourType = PNG_COLOR_TYPE_GRAY; break;
    default: return true;
    }
    const std::int32_t width = surface->GetWidth();
    const std::int32_t height = surface->GetHeight();
    surface->Lock();
    std::vector<png_bytep> rows(static_cast<std::size_t>(std::max(height, 0)));
    for (std::int32_t y = 0; y < height; ++y) {
        rows[y] = surface->GetRow(y);
        if (!rows[y]) {
            return true;
        }
    }
    // A surface without rows or width is refused before libpng is created.
    if (rows.empty() || width < 1) {
        return true;
    }
    // Text chunks point into these strings while libpng copies them.
    std::vector<png_text> texts;
    texts.reserve(comments.size());
    for (const auto& [keyword, text] : comments) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(keyword.c_str());
        chunk.text = const_cast<char*>(text.c_str());
        chunk.text_length = text.size();
        texts.push_back(chunk);
    }
    // The session destroys libpng's structs on every return, including after a long jump out of
    // the lambda.
    WriteSession session;
    if (!session.png || !(session.info = png_create_info_struct(session.png))) {
        return true;
    }
    png_structp png = session.png;
    png_infop info = session.info;
    return Protected(png, [&] {
        png_set_write_fn(png, &buffer, WriteToBuffer, FlushNothing);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, level);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (!texts.empty()) {
            png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
        }
        png_write_info(png, info);
        // Set after the header and applied to the rows: the surface's blue, green, red order goes
        // out as red, green, blue, and the Xrgb32 fourth byte is left out.
        if (colourType != PNG_COLOR_TYPE_GRAY) {
            png_set_bgr(png);
        }
        if (colourType == PNG_COLOR_TYPE_RGB) {
            png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
        }
        png_write_image(png, rows.data());
        png_write_end(png, info);
    });
}

bool CPng::Save(const std::shared_ptr<ISurface>& surface, PngWriteBuffer& buffer, std::int32_t level)
{
    return SaveWithComments(surface, buffer, level, {});
}

}  // namespace solvane
