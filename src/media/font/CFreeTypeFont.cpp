/*
 * Renders glyphs from font files with FreeType and shares one parsed face per face name among all
 * font objects through FreeTypeFaceTable. Open reads the file only when the table lacks the name.
 * It builds a COneFont and checks that the face accepts the pixel size; only then does it register
 * the record and drop the previous face. A use count on each record decides when its table entry
 * goes. Objects of different sizes can share a face, so GetGlyph requests its own size and resets
 * the italic transform before each load.
 */
#include "media/font/CFreeTypeFont.h"

#include "media/font/FontCharacterCodes.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <limits>

namespace solvane {

// Keyed by the face name after FaceNameBeforeNul. A record enters only once its face has been
// created and has accepted a size, and the map's shared_ptr keeps it alive between font objects.
std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> FreeTypeFaceTable;

class CFreeTypeFont::COneFont {
public:
    COneFont(std::shared_ptr<std::uint8_t[]> bytes, std::size_t size) : m_bytes(std::move(bytes)), m_byteCount(size) {}
    // The face goes first, because FT_Done_FreeType also discards the faces of its library. Either
    // call is skipped when Create left its handle null.
    virtual ~COneFont()
    {
        if (m_face != nullptr) {
            FT_Done_Face(m_face);
        }
        if (m_library != nullptr) {
            FT_Done_FreeType(m_library);
        }
    }
    COneFont(const COneFont&) = delete;
    COneFont& operator=(const COneFont&) = delete;

    // True when FreeType cannot make a face of the bytes.
    bool Create()
    {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return true;
        }
        if (m_byteCount == 0 ||
            FT_New_Memory_Face(m_library, m_bytes.get(), static_cast<FT_Long>(m_byteCount), 0, &m_face) != 0) {
            m_face = nullptr;
            return true;
        }
        return false;
    }

    // Requests the pixel size unless the face holds it already; true when FreeType refuses it.
    bool RequestSize(std::uint8_t size)
    {
        // The cached size is shared by every object on this record, so the request GetGlyph makes
        // before each load costs nothing while the size is unchanged.
        if (size == m_currentSize) {
            return false;
        }
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.width = 0;
        // Heights are 26.6 fixed point, so size 16 asks for 1024. A cell request fits ascender
        // plus descender into that height, and zero resolutions make FreeType read the value as
        // pixels.
        request.height = static_cast<FT_Long>(size) * 64;
        request.horiResolution = 0;
        request.vertResolution = 0;
        if (size == 0 || FT_Request_Size(m_face, &request) != 0) {
            m_currentSize = 0;
            return true;
        }
        m_currentSize = size;
        return false;
    }

    FT_Face Face() const { return m_face; }
    // The number of CFreeTypeFont objects holding this record. It starts at 1 for the creator, and
    // EndUseOfFace drops the table entry when it reaches 0.
    std::int32_t m_useCount = 1;

private:
    std::shared_ptr<std::uint8_t[]> m_bytes;  // FreeType reads the face from here
    std::size_t m_byteCount = 0;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    std::uint8_t m_currentSize = 0;
};

CFreeTypeFont::CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory)
    : m_file(fileFactory ? fileFactory->CreateFile() : CreateDiskFile())
{
}

CFreeTypeFont::~CFreeTypeFont()
{
    EndUseOfFace();
}

void CFreeTypeFont::EndUseOfFace()
{
    if (!m_face) {
        return;
    }
    // Besides m_face, the table holds the record, so erasing the entry and resetting below release
    // it once no other holder remains. The next Open of that name then reads the file again.
    if (--m_face->m_useCount <= 0) {
        for (auto it = FreeTypeFaceTable.begin(); it != FreeTypeFaceTable.end(); ++it) {
            if (it->second == m_face) {
                FreeTypeFaceTable.erase(it);
                break;
            }
        }
    }
    m_face.reset();
}

bool CFreeTypeFont::Open(const std::string& faceText, std::int32_t, std::int32_t sizeValue, bool bold, bool italic,
                         bool)
{
    const std::string face = FaceNameBeforeNul(faceText);
    const auto size = static_cast<std::uint8_t>(sizeValue & 0xFF);
    // With the same face, size and style already open there is nothing to do, and the call reports
    // success as false.
    if (m_face && size == m_size && face == m_faceName && bold == m_bold && italic == m_italic) {
        return false;
    }

    std::shared_ptr<COneFont> record;
    bool isNew = false;
    if (auto found = FreeTypeFaceTable.find(face); found != FreeTypeFaceTable.end()) {
        record = found->second;
    } else {
        if (m_file->Open(face)) {
            return true;
        }
        const std::int32_t fileSize = m_file->GetSize();
        // Font files run to megabytes: the buffer is filled by the read, not zeroed first.
        std::shared_ptr<std::uint8_t[]> bytes;
        std::size_t byteCount = 0;
        // A size of 0 or a short read leaves byteCount at 0, so Create fails rather than parse
        // part of a file.
        if (fileSize > 0) {
            bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(fileSize)]);
            if (m_file->Read(bytes.get(), fileSize) == fileSize) {
                byteCount = static_cast<std::size_t>(fileSize);
            }
        }
        m_file->Close();
        record = std::make_shared<COneFont>(std::move(bytes), byteCount);
        // The failed record lives only in this local pointer, so returning frees it and the old
        // face stays open.
        if (record->Create()) {
            return true;
        }
        isNew = true;
    }
    // A size the face cannot take fails here, before the font lets go of what it had.
    if (record->RequestSize(size)) {
        return true;
    }
    // A new record enters with its count already at 1. A found record gains a use before
    // EndUseOfFace runs, so reopening the same name at another size never drops the count to 0 or
    // erases the entry.
    if (isNew) {
        FreeTypeFaceTable[face] = record;
    } else {
        ++record->m_useCount;
    }
    EndUseOfFace();
    m_face = record;
    m_size = size;
    m_faceName = face;
    m_bold = bold;
    m_italic = italic;

    const FT_Face ftFace = m_face->Face();
    const std::int64_t unitsPerEm = ftFace->units_per_EM;
    const std::int64_t ppem = ftFace->size->metrics.y_ppem;
    // Faces without outline units take the ascent from the 26.6 size metrics and draw one-pixel
    // lines at the last row.
    if (unitsPerEm <= 0) {
        m_ascent = static_cast<std::int32_t>(ftFace->size->metrics.ascender >> 6);
        m_underscoreSize = m_strikeoutSize = 1;
        m_underscorePosition = std::max(0, static_cast<std::int32_t>(m_size) - 1);
    } else {
        const std::int64_t thicknessUnits = ftFace->underline_thickness;
        // With ascender 1900, units_per_EM 2048 and 16 pixels per em, the ascent is 14. An
        // underline thickness of 100 units gives 0 pixels, which is raised to 1.
        m_ascent = static_cast<std::int32_t>(ftFace->ascender * ppem / unitsPerEm);
        auto thickness = static_cast<std::int32_t>(ppem * thicknessUnits / unitsPerEm);
        thickness = std::max(thickness, 1);
        // The underline top is measured down from the cell top. With underline_position -200 this
        // gives 16*(1900-50+200)/2048 = 16 rows, which reaches the 16-pixel size, so the line
        // moves up to 16-1 = 15.
        auto position = static_cast<std::int32_t>(
            ppem * (ftFace->ascender - thicknessUnits / 2 - ftFace->underline_position) / unitsPerEm);
        if (position >= static_cast<std::int32_t>(m_size)) {
            position = static_cast<std::int32_t>(m_size) - thickness;
        }
        m_underscoreSize = thickness;
        m_underscorePosition = position;
        m_strikeoutSize = thickness;
    }
    // An ascent of 14 puts the strikeout at row 9.
    m_strikeoutPosition = m_ascent * 7 / 10;
    return false;
}

std::uint32_t CFreeTypeFont::ToUnicode(std::uint32_t code) const
{
    if (code <= 127 || m_encoding == Encoding::Utf8) {
        return code;
    }
    return m_encoding == Encoding::ShiftJis ? ShiftJisCodeToUnicode(code) : EucJpCodeToUnicode(code);
}

bool CFreeTypeFont::GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth,
                             std::int32_t& cellHeight, std::int32_t& bitmapLeft, std::int32_t& bitmapTop,
                             std::int32_t& bitmapWidth, std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel,
                             std::int32_t& pitch)
{
    // Another object sharing the face may have set its own size since this one opened, so the size
    // is requested again.
    if (!m_face || m_face->RequestSize(m_size)) {
        return true;
    }
    const FT_Face face = m_face->Face();
    // The shear is applied to the outline before rendering, so italic text leans.
    FT_Matrix oblique{0x10000, 0x6000, 0, 0x10000};
    FT_Set_Transform(face, m_italic ? &oblique : nullptr, nullptr);
    // A character the face lacks loads glyph 0; an error is a glyph that cannot be drawn,
    // and the slot may still hold the previous character.
    if (FT_Load_Char(face, ToUnicode(code), FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) {
        return true;
    }
    const FT_GlyphSlot slot = face->glyph;
    if (m_bold) {
        FT_GlyphSlot_Embolden(slot);
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
        return true;
    }

    const FT_Bitmap& bitmap = slot->bitmap;
    const std::uint8_t* buffer = bitmap.buffer;
    std::int32_t rowPitch = bitmap.pitch;
    // An empty bitmap, or an 8-bit bitmap with 256 levels, passes through unchanged. The pixels
    // then point into the face's glyph slot, which the next load on that face by any font object
    // overwrites.
    if (bitmap.width > 0 && bitmap.rows > 0 && (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256)) {
        // Fewer levels or bits per pixel: widen to one coverage byte per pixel.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY &&
            bitmap.pixel_mode != FT_PIXEL_MODE_GRAY2 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY4) {
            return true;
        }
        FT_Library library = face->glyph->library;
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        if (FT_Bitmap_Convert(library, &bitmap, &converted, 1) != 0) {
            FT_Bitmap_Done(library, &converted);
            return true;
        }
        // A GRAY2 pixel with value 1 becomes 1*255/3 = 85. The min keeps larger values at full
        // coverage, and gray modes reporting fewer than 2 levels are taken as 256.
        const std::uint32_t levels = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? 2u
                                     : bitmap.num_grays > 1                  ? bitmap.num_grays
                                                                             : 256u;
        m_converted.assign(static_cast<std::size_t>(bitmap.width) * bitmap.rows, 0);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const std::uint8_t* source = converted.buffer + static_cast<std::ptrdiff_t>(row) * converted.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const std::uint32_t value = std::min<std::uint32_t>(source[column], levels - 1);
                m_converted[row * bitmap.width + column] = static_cast<std::uint8_t>(value * 255 / (levels - 1));
            }
        }
        FT_Bitmap_Done(library, &converted);
        buffer = m_converted.data();
        rowPitch = static_cast<std::int32_t>(bitmap.width);
    }

    pixels = buffer;
    cellWidth = static_cast<std::int32_t>(slot->advance.x >> 6);
    cellHeight = m_size;
    bitmapLeft = std::max(0, static_cast<std::int32_t>(slot->bitmap_left));
    // bitmap_top counts rows above the baseline, so with ascent 14 and bitmap_top 10 the bitmap
    // starts 4 rows below the cell top.
    bitmapTop = std::max(0, m_ascent - static_cast<std::int32_t>(slot->bitmap_top));
    bitmapWidth = static_cast<std::int32_t>(bitmap.width);
    bitmapHeight = static_cast<std::int32_t>(bitmap.rows);
    bytesPerPixel = 1;
    pitch = rowPitch;
    cellWidth = std::max(cellWidth, bitmapLeft + bitmapWidth);
    cellHeight = std::max(cellHeight, bitmapTop + bitmapHeight);
    return false;
}

}  // namespace solvane
