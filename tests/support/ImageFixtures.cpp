/*
 * Builds image files in memory for tests. EncodePng drives libpng with a write callback that
 * appends to a std::string, and SolidRgbPng fills a PngSpec for it. EncodeJpeg drives libjpeg into
 * a memory buffer that is then copied into a string. PngChunk frames raw chunk bytes by hand.
 */
#include "ImageFixtures.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>

namespace solvane::test {
namespace {

// libpng write callback: the io pointer is the std::string that EncodePng registers with
// png_set_write_fn, and each piece of encoded output is appended to it.
void Append(png_structp png, png_bytep data, std::size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Flush callback that does nothing, since all output goes to memory.
void NoFlush(png_structp)
{
}

}  // namespace

std::string EncodePng(const PngSpec& spec)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    // Palette bytes are read as R,G,B triples, and one or two trailing bytes that do not make a
    // full triple are dropped, e.g. 7 bytes give 2 entries.
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    }
    std::vector<png_text> texts;
    for (const auto& [key, text] : spec.texts) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        // The key and text pointers refer into spec.texts, which stays alive for the whole write.
        chunk.key = const_cast<char*>(key.c_str());
        chunk.text = const_cast<char*>(text.c_str());
        texts.push_back(chunk);
    }
    // Each row's byte count is the total row data split evenly by height, e.g. a 3x2 RGB image at
    // depth 8 gives 18 / 2 = 9 bytes per row; spec.rows must hold exactly height packed rows.
    const std::size_t rowBytes = spec.rows.size() / static_cast<std::size_t>(spec.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y) {
        rows.push_back(const_cast<png_bytep>(spec.rows.data()) + y * rowBytes);
    }
    // libpng reports errors by longjmp back to this point; the write structs are then destroyed
    // and the failure becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png fixture");
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.depth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!spec.transparency.empty()) {
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    }
    if (!texts.empty()) {
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    }
    png_write_info(png, info);
    // Set once the header has been written so that it affects only the pixel rows: 16-bit samples
    // given low byte first are written in PNG's big-endian order.
    if (spec.depth == 16) {
        png_set_swap(png);  // rows are given little-endian
    }
    if (spec.interlaced) {
        // Lets png_write_image make the seven Adam7 passes from the full rows.
        png_set_interlace_handling(png);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string SolidRgbPng(int width, int height, std::uint8_t value)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 2;
    // Three bytes per pixel at depth 8, so a 2x2 image holds 12 bytes, all equal to value.
    spec.rows.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, value);
    return EncodePng(spec);
}

std::string EncodeJpeg(int width, int height, int components, const std::vector<std::uint8_t>& samples)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // Any component count other than 1 or 3 is treated as CMYK.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 3 ? JCS_RGB : JCS_CMYK);
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are taken from the interleaved buffer at width * components bytes each, one
        // scanline per call.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) + std::size_t{info.next_scanline} * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The memory destination owns the buffer; it is copied out before being released with free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    std::string out;
    const auto length = static_cast<std::uint32_t>(data.size());
    // A big-endian four-byte length comes first, e.g. 300 bytes of data give 00 00 01 2C, followed
    // by the type, the data and four zero bytes in the CRC position.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return out + type + data + std::string(4, '\0');
}

}  // namespace solvane::test
