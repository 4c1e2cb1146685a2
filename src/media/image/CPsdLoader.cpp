/*
 * Decodes Photoshop files that psd::ReadFile has loaded into memory. Load decodes the merged image
 * that follows three length-prefixed sections. LoadLayers reads the layer records of the third
 * section and then each layer's channel images in the same order. Both check sizes and counts
 * against the bytes left in the Reader before any surface is created, so a header cannot make the
 * loader allocate more than the file can fill. The PsdReading helpers write each channel into one
 * byte of each four-byte pixel, then ApplyTransparency and PadEdges finish each surface.
 */
#include "media/image/CPsdLoader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/CFile.h"
#include "media/image/ImageLimits.h"
#include "media/image/PsdReading.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "media/render/LayerMode.h"

namespace solvane {

using namespace psd;

namespace {

// A layer position given back as an integer; false when it does not fit.
bool ToInt(float value, std::int64_t& out)
{
    // Values outside the int32 range, and NaN, are refused.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return false;
    }
    out = static_cast<std::int64_t>(value);
    return true;
}

// Only screen and multiply keys are recognised; every other key gives normal blending.
std::int32_t ModeOfBlendKey(const std::uint8_t* key)
{
    if (std::memcmp(key, "scrn", 4) == 0) {
        return LayerModeScreen;
    }
    if (std::memcmp(key, "mul ", 4) == 0) {
        return LayerModeMultiply;
    }
    return LayerModeNormal;
}

// Keeps what ReadLayerImage needs once all records are read: the surface to fill and the channel
// ids in file order.
struct LayerRecord {
    std::shared_ptr<ISurface> surface;
    std::vector<std::int32_t> channels;
};

// One layer record; true on failure.
bool ReadLayerRecord(Reader& reader, IGraphicsRenderer& renderer, LayerRecord& record, PsdLayer& layer,
                     std::uint64_t& pixels, std::uint64_t& minimumData)
{
    record.surface = renderer.CreateSurface();
    if (!record.surface) {
        return true;
    }
    layer.surface = record.surface;
    // The rectangle is stored top, left, bottom, right, so height is bottom minus top and width is
    // right minus left.
    const std::int32_t top = reader.S32();
    const std::int32_t left = reader.S32();
    const std::int32_t bottom = reader.S32();
    const std::int32_t right = reader.S32();
    layer.top = top;
    layer.left = left;
    // The size as a layer placed at the position (kept as a float) works it out.
    std::int64_t layerTop = 0;
    std::int64_t layerLeft = 0;
    if (!ToInt(static_cast<float>(top), layerTop) || !ToInt(static_cast<float>(left), layerLeft)) {
        return true;
    }
    const std::int64_t height = bottom - layerTop;
    const std::int64_t width = right - layerLeft;
    const std::uint32_t channelCount = reader.U16();
    if (reader.Failed()) {
        return true;
    }
    // A layer without area gets no Create call, and its surface stays empty, which ReadLayerImage
    // takes as zero rows.
    if (width > 0 && height > 0) {
        // Hostile counts must not buy allocations: the pixels of all layers stay within one
        // image's limit, and every channel needs at least its smallest packed form in the file.
        pixels += static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        // Each channel row needs a 2-byte count plus MinPackedRow bytes: width 300, height 10 and
        // 4 channels need 4 × 10 × (2 + 6) = 320 bytes.
        minimumData += std::uint64_t{channelCount} * static_cast<std::uint64_t>(height) * (2 + MinPackedRow(width));
        if (ImageSizeRefused(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) ||
            pixels > kMaxImagePixels || minimumData > reader.Remaining() ||
            record.surface->Create(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                   channelCount == 3 ? Xrgb32 : Argb32, 0)) {
            return true;
        }
    }
    // Each channel entry is a 16-bit id and a 4-byte data length. The length is skipped and the id
    // kept, so -1 later goes to alpha and 0 to 2 to colour bytes.
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        const std::int32_t id = reader.S16();
        reader.Skip(4);
        if (reader.Failed() || id == -2) {  // user-supplied layer masks are not supported
            return true;
        }
        record.channels.push_back(id);
    }
    reader.Skip(4);  // "8BIM"
    // The blend signature is skipped unchecked; the key and opacity follow it. Opacity 128 gives
    // alpha 128/255, about 0.5.
    const std::uint8_t* key = reader.Take(4);
    const std::uint32_t opacity = reader.U8();
    if (!key) {
        return true;
    }
    layer.mode = ModeOfBlendKey(key);
    layer.alpha = static_cast<float>(opacity) / 255.0f;
    reader.Skip(7);  // clipping, flags, filler, extra-data length
    // Both blocks are skipped by their 32-bit length.
    reader.Skip(reader.U32());  // layer mask data
    reader.Skip(reader.U32());  // blending ranges
    const std::uint32_t nameLength = reader.U8();
    const std::uint8_t* text = reader.Take(nameLength);
    // The name is a length byte and text, padded so both together fill a multiple of four bytes:
    // length 5 takes 6 bytes plus 2 of padding.
    reader.Skip((4 - (1 + nameLength) % 4) % 4);
    if (!text) {
        return true;
    }
    // The name ends at its first zero byte, if any.
    layer.name.assign(reinterpret_cast<const char*>(text), std::find(text, text + nameLength, 0) - text);
    // Each additional block is a 4-byte signature, a 4-byte key and a 32-bit length; the loop runs
    // while Peek finds the signature.
    while (reader.Peek("8BIM")) {  // additional layer information
        reader.Skip(8);
        reader.Skip(reader.U32());
    }
    return reader.Failed();
}

// One layer's channel image data; true on failure.
bool ReadLayerImage(Reader& reader, const LayerRecord& record, bool unmatte)
{
    ISurface& surface = *record.surface;
    std::int32_t w = surface.GetWidth();
    std::int32_t h = surface.GetHeight();
    // A layer without area was never created. Its channels are still read with zero rows so the
    // reader moves past them.
    if (w <= 0 || h <= 0) {
        w = 0;
        h = 0;
    }
    surface.Lock();
    for (const std::int32_t id : record.channels) {
        const std::uint32_t compression = reader.U16();
        // Ids outside -1 to 2 give a plane without a surface, whose data is consumed but not
        // stored.
        const Plane plane = PlaneFor(&surface, id);
        if (compression == 0) {
            if (ReadRawPlane(reader, plane, w, h)) {
                return true;
            }
        } else if (compression == 1) {
            // Packed data starts with a 2-byte count for each row of this channel.
            const std::uint8_t* counts = reader.Take(2 * static_cast<std::uint64_t>(h));
            if (!counts || ReadPackedPlane(reader, counts, plane, w, h)) {
                return true;
            }
        } else {
            return true;
        }
    }
    if (w > 0 && h > 0) {
        ApplyTransparency(surface, static_cast<std::int32_t>(record.channels.size()), unmatte);
        surface.PadEdges();
    }
    return reader.Failed();
}

}  // namespace

void CPsdLoader::GetExtensions(std::vector<std::string>& extensions)
{
    extensions = {"psd", "PSD"};
}

bool CPsdLoader::Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    Header header;
    std::vector<std::uint8_t> rest;
    if (!surface || !file || ReadFile(*file, header, rest) || (header.channels != 3 && header.channels != 4) ||
        ImageSizeRefused(header.width, header.height)) {
        return true;
    }
    Reader reader(rest.data(), rest.size());
    // Each is a 32-bit length and that many bytes; the merged image data follows the last.
    SkipSection(reader);  // colour mode data
    SkipSection(reader);  // image resources
    SkipSection(reader);  // layers and masks
    const std::uint32_t compression = reader.U16();
    if (reader.Failed() || compression > 1) {
        return true;
    }
    const auto width = static_cast<std::int32_t>(header.width);
    const auto height = static_cast<std::int32_t>(header.height);
    // Counts the rows of every channel, since merged data stores whole channels one after another.
    const std::uint64_t rows = std::uint64_t{header.channels} * static_cast<std::uint64_t>(height);
    // Refuse data that cannot fill the image before allocating it.
    const std::uint8_t* counts = nullptr;
    if (compression == 0) {
        // Raw data needs one byte per pixel per channel: 4 channels of 100 × 100 need 40,000 bytes
        // remaining.
        if (rows * static_cast<std::uint64_t>(width) > reader.Remaining()) {
            return true;
        }
    } else {
        // The count table for all channels comes first, 2 bytes for each row of every channel.
        counts = reader.Take(2 * rows);
        if (!counts || PackedTableImpossible(counts, rows, width, reader.Remaining())) {
            return true;
        }
    }
    if (surface->Create(width, height, header.channels == 3 ? Xrgb32 : Argb32, 0)) {
        return true;
    }
    surface->Lock();
    for (std::uint32_t c = 0; c < header.channels; ++c) {
        // Channel 3 is alpha and is read as id -1, which PlaneFor places in byte 3.
        const Plane plane = PlaneFor(surface.get(), c == 3 ? -1 : static_cast<std::int32_t>(c));
        const bool failed = compression == 0
                                ? ReadRawPlane(reader, plane, width, height)
                                : ReadPackedPlane(reader, counts + 2 * std::uint64_t{c} * height, plane, width, height);
        if (failed) {
            return true;
        }
    }
    ApplyTransparency(*surface, static_cast<std::int32_t>(header.channels), m_unmatte);
    surface->PadEdges();
    return false;
}

bool CPsdLoader::LoadLayers(std::vector<PsdLayer>& layers, std::int32_t& width, std::int32_t& height,
                            const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    layers.clear();
    Header header;
    std::vector<std::uint8_t> rest;
    // Sizes beyond int32 are refused since they are returned as int32; unlike Load, no image size
    // limit applies to the document here.
    constexpr std::uint32_t kInt32Max = 0x7FFFFFFF;
    if (!file || !renderer || ReadFile(*file, header, rest) || header.width > kInt32Max || header.height > kInt32Max) {
        return true;
    }
    width = static_cast<std::int32_t>(header.width);
    height = static_cast<std::int32_t>(header.height);
    Reader reader(rest.data(), rest.size());
    SkipSection(reader);  // colour mode data
    SkipSection(reader);  // image resources
    // A document without layers has empty sections and no layer count.
    const std::uint32_t sectionLength = reader.U32();
    const std::uint32_t infoLength = sectionLength == 0 ? 0 : reader.U32();
    // The count may be stored negative; its magnitude is the number of records.
    const std::int32_t count = infoLength == 0 ? 0 : std::abs(reader.S16());
    std::vector<LayerRecord> records;
    std::uint64_t pixels = 0;
    std::uint64_t minimumData = 0;
    bool failed = reader.Failed();
    // All records precede any channel data in the file, so every record is read before the first
    // image. The pixel and data budgets add up over all layers.
    for (std::int32_t i = 0; i < count && !failed; ++i) {
        LayerRecord record;
        PsdLayer layer;
        failed = ReadLayerRecord(reader, *renderer, record, layer, pixels, minimumData);
        // The layer is kept even when its record failed; the vector is cleared below.
        layers.push_back(std::move(layer));
        records.push_back(std::move(record));
    }
    for (std::size_t i = 0; i < records.size() && !failed; ++i) {
        failed = ReadLayerImage(reader, records[i], m_unmatte);
    }
    if (failed) {
        layers.clear();
    }
    return failed;
}

}  // namespace solvane
