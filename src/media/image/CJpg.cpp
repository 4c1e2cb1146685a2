/*
 * Decodes JPEG data into a surface with libjpeg, optionally taking alpha from a second grayscale
 * JPEG of the same size. Load reads the whole file and hands it to DecodeWithAlpha.
 * DecodeWithAlpha first decodes the mask into a reused buffer, then decodes the colour image
 * straight into the surface's rows, writing mask samples into each row's alpha bytes. Every
 * libjpeg call runs inside Protected, so a libjpeg error ends a decode with a failure result.
 * Public methods return false on success.
 */
#include "media/image/CJpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "base/CFile.h"
#include "media/image/ImageLimits.h"
#include "media/render/ISurface.h"

namespace solvane {
namespace {

// libjpeg reports errors through error_exit, which jumps back to the setjmp of Protected; the
// frames it jumps over (libjpeg's own) hold no objects with destructors.
struct ErrorManager {
    // base must stay the first member: libjpeg hands back a pointer to it, which ExitWithError
    // casts to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void ExitWithError(j_common_ptr info)
{
    // Replaces libjpeg's default handler, which would end the process, with a jump back into
    // Protected.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Stops libjpeg from printing its warnings and errors.
void NoMessage(j_common_ptr)
{
}

struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    Decoder()
    {
        // The error manager is installed before jpeg_create_decompress, because libjpeg may
        // already report errors through it.
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = ExitWithError;
        error.base.output_message = NoMessage;
        jpeg_create_decompress(&info);
    }
    // Frees libjpeg's memory whether the decode finished or jumped out.
    ~Decoder() { jpeg_destroy_decompress(&info); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Runs the work; false when it refuses or libjpeg abandons the decode.
template <class Work>
bool Protected(Decoder& decoder, Work&& work)
{
    // setjmp gives 0 on the first pass and 1 after ExitWithError jumps back, which becomes false.
    if (setjmp(decoder.error.jump)) {
        return false;
    }
    return work();
}

bool IsJpeg(const std::uint8_t* data, std::int32_t size)
{
    // Checks for the start-of-image marker 0xFF 0xD8 before libjpeg sees the data.
    return data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// Reads the header and starts decompression with the engine's settings; false when refused.
bool Start(Decoder& decoder, const std::uint8_t* data, std::int32_t size, J_COLOR_SPACE colourSpace)
{
    jpeg_decompress_struct& info = decoder.info;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // A malformed header leaves through ExitWithError rather than returning here.
    jpeg_read_header(&info, TRUE);
    // Only three-component colour and one-component gray are accepted; four-component data such as
    // CMYK is refused.
    if (info.num_components == 3) {
        info.out_color_space = colourSpace;
    } else if (info.num_components == 1) {
        info.out_color_space = JCS_GRAYSCALE;
    } else {
        return false;
    }
    // The fast integer transform and plain upsampling trade a little quality for speed.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.quantize_colors = FALSE;
    info.dither_mode = JDITHER_NONE;
    // Output dimensions must be computed before the size check, and the check must come before
    // jpeg_start_decompress, which allocates the working buffers.
    jpeg_calc_output_dimensions(&info);
    if (ImageSizeRefused(info.output_width, info.output_height)) {
        return false;
    }
    jpeg_start_decompress(&info);
    return true;
}

}  // namespace

void CJpg::GetExtensions(std::vector<std::string>& extensions)
{
    extensions.clear();
    // CImageLoaders matches extensions case-sensitively, so both cases are listed.
    for (const char* extension : {"jpg", "jpeg", "JPG", "JPEG"}) {
        extensions.push_back(extension);
    }
}

bool CJpg::Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file) {
        return true;
    }
    const std::int32_t size = file->GetSize();
    // Seeking back to 0 is needed because another loader may already have read from the same file.
    if (size < 2 || file->Seek(0, 0) != 0) {
        return true;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    const std::int32_t read = file->Read(data.data(), size);
    // The count actually read, not the file size, bounds the decode.
    return DecodeWithAlpha(surface, data.data(), read, nullptr, 0);
}

bool CJpg::DecodeWithAlpha(const std::shared_ptr<ISurface>& surface, const std::uint8_t* data, std::int32_t size,
                           const std::uint8_t* alphaData, std::int32_t alphaSize)
{
    if (!surface || !IsJpeg(data, size)) {
        return true;
    }
    const bool withAlpha = alphaData != nullptr;
    std::uint32_t alphaWidth = 0, alphaHeight = 0;
    if (withAlpha) {
        if (!IsJpeg(alphaData, alphaSize)) {
            return true;
        }
        Decoder decoder;
        jpeg_decompress_struct& info = decoder.info;
        if (!Protected(decoder,
                       [&] {
                           // The mask is decoded as gray; a colour mask still reports three
                           // components and is refused.
                           if (!Start(decoder, alphaData, alphaSize, JCS_GRAYSCALE) || info.num_components != 1) {
                               return false;
                           }
                           alphaWidth = info.output_width;
                           alphaHeight = info.output_height;
                           const std::size_t bytes = std::size_t{alphaWidth} * alphaHeight;
                           // m_alpha only grows, so masks of equal or smaller size reuse it
                           // without reallocating.
                           if (m_alpha.size() < bytes) {
                               m_alpha.resize(bytes);
                           }
                           while (info.output_scanline < info.output_height) {
                               JSAMPROW row = m_alpha.data() + std::size_t{info.output_scanline} * alphaWidth;
                               jpeg_read_scanlines(&info, &row, 1);
                           }
                           jpeg_finish_decompress(&info);
                           return true;
                       }) ||
            alphaWidth == 0) {
            // A failed or empty mask gives failure before the colour image is touched.
            return true;
        }
    }

    Decoder decoder;
    jpeg_decompress_struct& info = decoder.info;
    const bool decoded = Protected(decoder, [&] {
        // JCS_EXT_BGRA makes libjpeg write four bytes per pixel in B, G, R, A order, the surface's
        // layout, with alpha set to 255.
        if (!Start(decoder, data, size, JCS_EXT_BGRA)) {
            return false;
        }
        std::int32_t format = Alpha8;
        if (info.output_components == 4) {
            format = withAlpha ? Argb32 : Xrgb32;
        } else if (info.output_components != 1 || withAlpha) {
            return false;
        }
        // The alpha image must match pixel for pixel.
        if (withAlpha && (info.output_width != alphaWidth || info.output_height != alphaHeight)) {
            return false;
        }
        // Create returns true on failure.
        if (surface->Create(static_cast<std::int32_t>(info.output_width), static_cast<std::int32_t>(info.output_height),
                            format, 0)) {
            return false;
        }
        surface->Lock();
        while (info.output_scanline < info.output_height) {
            const JDIMENSION y = info.output_scanline;
            // Scanlines go straight into the surface rows, so no intermediate image is kept.
            JSAMPROW row = surface->GetRow(static_cast<std::int32_t>(y));
            if (!row) {
                return false;
            }
            jpeg_read_scanlines(&info, &row, 1);
            if (withAlpha) {
                const std::uint8_t* alpha = m_alpha.data() + std::size_t{y} * alphaWidth;
                for (JDIMENSION x = 0; x < info.output_width; ++x) {
                    // Byte 3 of each pixel is alpha; the mask row with the same index replaces the
                    // 255 libjpeg wrote.
                    row[x * 4 + 3] = alpha[x];
                }
            }
        }
        surface->PadEdges();
        jpeg_finish_decompress(&info);
        return true;
    });
    // Inverted to match the false-on-success convention of the other methods.
    return !decoded;
}

}  // namespace solvane
