/*
 * Builds Photoshop files in memory. EncodePsd writes the header, an empty colour mode section, one
 * image resource, an optional layer section, and the merged image, either raw or
 * PackBits-compressed. LayerSection writes all layer records first, then every channel's data in
 * the same order. All numbers are big-endian.
 */
#include "PsdFixtures.h"

namespace solvane::test {
namespace {

// Big-endian, using only the low `bytes` bytes: Put(out, 0x0102, 2) gives 01 02.
void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Rows of one plane, each packed.
std::vector<std::string> PackRows(const std::vector<std::uint8_t>& plane, std::size_t width, std::size_t height)
{
    // Each row is compressed on its own, and the plane must hold width x height bytes.
    std::vector<std::string> rows;
    for (std::size_t y = 0; y < height; ++y) {
        rows.push_back(
            PackBits(std::vector<std::uint8_t>(plane.begin() + static_cast<std::ptrdiff_t>(y * width),
                                               plane.begin() + static_cast<std::ptrdiff_t>((y + 1) * width))));
    }
    return rows;
}

void PutPackedRows(std::string& out, const std::vector<std::string>& rows)
{
    // Every row's byte count goes first as a 16-bit word, then all rows follow back to back.
    for (const std::string& row : rows) {
        Put(out, row.size(), 2);
    }
    for (const std::string& row : rows) {
        out += row;
    }
}

std::string ChannelData(const PsdLayerSpec& layer, std::size_t channel)
{
    // The layer size comes from its edges: top 2 and bottom 5 make 3 rows.
    const auto width = static_cast<std::size_t>(layer.right - layer.left);
    const auto height = static_cast<std::size_t>(layer.bottom - layer.top);
    const std::vector<std::uint8_t>& plane = layer.planes[channel];
    std::string out;
    // Every channel carries its own compression word before its data.
    Put(out, static_cast<std::uint64_t>(layer.compression), 2);
    if (layer.compression == 0) {
        out.append(plane.begin(), plane.end());
    } else {
        PutPackedRows(out, PackRows(plane, width, height));
    }
    return out;
}

std::string LayerSection(const std::vector<PsdLayerSpec>& layers)
{
    std::string records;
    std::string data;
    Put(records, layers.size(), 2);
    for (const PsdLayerSpec& layer : layers) {
        for (int edge : {layer.top, layer.left, layer.bottom, layer.right}) {
            // Negative edges are written in two's complement.
            Put(records, static_cast<std::uint32_t>(edge), 4);
        }
        Put(records, layer.channelIds.size(), 2);
        for (std::size_t c = 0; c < layer.channelIds.size(); ++c) {
            // The channel data is built now so its length can go in the record, but its bytes go
            // after all records.
            const std::string channel = ChannelData(layer, c);
            Put(records, static_cast<std::uint16_t>(layer.channelIds[c]), 2);
            Put(records, channel.size(), 4);
            data += channel;
        }
        records += "8BIM" + layer.blendKey;
        records.push_back(static_cast<char>(layer.opacity));
        records += std::string(3, '\0');  // clipping, flags, filler
        std::string extra;
        Put(extra, 0, 4);  // no layer mask data
        Put(extra, layer.blendingRanges.size(), 4);
        extra += layer.blendingRanges;
        // A Pascal name is a length byte, then the text, zero-padded to a multiple of 4 including
        // the length byte. So "abc" takes 4 bytes and "abcd" takes 8.
        std::string name(1, static_cast<char>(layer.name.size()));
        name += layer.name;
        name.resize((name.size() + 3) / 4 * 4, '\0');
        extra += name;
        for (const std::string& block : layer.extraBlocks) {
            // Each extra block is tagged "lnfo" and given its 32-bit length.
            extra += "8BIMlnfo";
            Put(extra, block.size(), 4);
            extra += block;
        }
        Put(records, extra.size(), 4);
        records += extra;
    }
    // The layer info length, then the records and channel data, then the global mask word. The
    // whole section is wrapped in one more length.
    std::string info = records + data;
    std::string section;
    Put(section, info.size(), 4);
    section += info;
    Put(section, 0, 4);  // global layer mask info
    std::string out;
    Put(out, section.size(), 4);
    return out + section;
}

}  // namespace

std::string PackBits(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    std::size_t i = 0;
    // Greedy. Each step emits either a repeat packet for a run of at least 3 equal bytes, or a
    // literal packet that stops before the next such run.
    while (i < bytes.size()) {
        std::size_t run = 1;
        while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i]) {
            ++run;
        }
        if (run >= 3) {
            // The repeat header is the signed value 1 - run: a run of 3 gives byte 254 (-2), and a
            // run of 128 gives byte 129 (-127).
            out.push_back(static_cast<char>(257 - run));
            out.push_back(static_cast<char>(bytes[i]));
            i += run;
            continue;
        }
        std::size_t literal = 0;
        // A literal stops at 128 bytes, at the end, or where three equal bytes begin. For example,
        // 1 2 5 5 5 becomes literal 1 2, then a repeat of 5.
        while (i + literal < bytes.size() && literal < 128 &&
               !(i + literal + 2 < bytes.size() && bytes[i + literal] == bytes[i + literal + 1] &&
                 bytes[i + literal] == bytes[i + literal + 2])) {
            ++literal;
        }
        // The literal header is the count minus 1, from 0 to 127.
        out.push_back(static_cast<char>(literal - 1));
        out.append(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + literal));
        i += literal;
    }
    return out;
}

std::string EncodePsd(const PsdSpec& spec)
{
    std::string out = "8BPS";
    Put(out, 1, 2);  // version
    out += std::string(6, '\0');
    Put(out, spec.channels, 2);
    Put(out, spec.height, 4);
    Put(out, spec.width, 4);
    Put(out, spec.depth, 2);
    Put(out, spec.mode, 2);
    Put(out, 0, 4);  // colour mode data
    // The resources section is 12 bytes: the signature, ID 1005, a two-byte empty padded name and
    // a zero data length.
    Put(out, 12, 4);  // image resources: one empty resource block
    out += "8BIM";
    Put(out, 1005, 2);
    Put(out, 0, 2);  // empty Pascal name, padded
    Put(out, 0, 4);
    if (spec.layers.empty()) {
        // With no layers, the layer and mask section is a zero length.
        Put(out, 0, 4);
    } else {
        out += LayerSection(spec.layers);
    }
    // The merged image has one compression word for all channels.
    Put(out, static_cast<std::uint64_t>(spec.compression), 2);
    if (spec.compression == 0) {
        for (const auto& plane : spec.planes) {
            out.append(plane.begin(), plane.end());
        }
    } else if (!spec.packedRows.empty()) {
        PutPackedRows(out, spec.packedRows);
    } else {
        // All channels' rows go in one list, so every row count comes before any row data.
        std::vector<std::string> rows;
        for (const auto& plane : spec.planes) {
            for (std::string& row : PackRows(plane, spec.width, spec.height)) {
                rows.push_back(std::move(row));
            }
        }
        PutPackedRows(out, rows);
    }
    return out;
}

}  // namespace solvane::test
