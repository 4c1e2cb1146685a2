#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace solvane::test {

// A PNG built by libpng from raw rows, for any colour type and depth.
struct PngSpec {
    int width = 1;
    int height = 1;
    int colourType = 0;  // PNG colour type: 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> rows;  // packed PNG rows, height of them back to back
    std::vector<std::uint8_t> palette;  // R, G, B triples
    std::vector<std::uint8_t> transparency;  // palette alphas
    std::vector<std::pair<std::string, std::string>> texts;
};
std::string EncodePng(const PngSpec& spec);
// An opaque RGB PNG (colour type 2) whose every sample is the value.
std::string SolidRgbPng(int width, int height, std::uint8_t value);

// A baseline JPEG at quality 100 from interleaved samples; components 1 (gray), 3 (RGB) or 4 (CMYK).
std::string EncodeJpeg(int width, int height, int components, const std::vector<std::uint8_t>& samples);

// A PNG chunk with a dummy CRC (readers of text chunks do not check it).
std::string PngChunk(const std::string& type, const std::string& data);

}  // namespace solvane::test
