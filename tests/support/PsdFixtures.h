#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace solvane::test {

// PackBits as Photoshop writes it: runs of three or more equal bytes as repeats, the rest as
// literals, packets of at most 128 bytes.
std::string PackBits(const std::vector<std::uint8_t>& bytes);

struct PsdLayerSpec {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::int16_t> channelIds;  // -1 alpha, 0..2 red, green, blue
    std::vector<std::vector<std::uint8_t>> planes;  // width x height bytes per channel
    int compression = 0;  // 0 raw, 1 PackBits
    std::string blendKey = "norm";
    std::uint8_t opacity = 255;
    std::string name;
    std::string blendingRanges;  // bytes of the blending-ranges block
    std::vector<std::string> extraBlocks;  // additional information, each under "8BIM" "lnfo"
};

// A Photoshop file: header, empty colour mode data, one image resource, the layer records with
// their channel data, and the merged image.
struct PsdSpec {
    std::uint32_t width = 1, height = 1;
    std::uint16_t channels = 3;
    std::uint16_t depth = 8;
    std::uint16_t mode = 3;  // 3 RGB, 4 CMYK
    int compression = 0;  // of the merged image
    std::vector<std::vector<std::uint8_t>> planes;  // merged image, width x height bytes per channel
    std::vector<std::string> packedRows;  // replaces PackBits of planes: channels x height rows
    std::vector<PsdLayerSpec> layers;
};
std::string EncodePsd(const PsdSpec& spec);

}  // namespace solvane::test
