/*
 * Saves and loads a text layer's tween settings through a tagged archive. Both directions first
 * find the CTweenInfo held in a std::any, then move its fields one tag each, in the same order.
 * Save always writes the format tag, so Load can tell a current record from an older one. An older
 * record kept the change as an integer, and OldDiff turns that into the float used now.
 */
#include "save/CSaveData.h"

#include "base/CSerializer.h"
#include "display/CTextLayer.h"

#include <cstdint>

namespace solvane {

namespace {

constexpr std::int32_t kFormat = 1;

// Accepts an any holding the info itself or a pointer to it, const or not. It returns null for
// anything else, which Save reports by returning false.
const CTextLayer::CTweenInfo* HeldInfo(const std::any& value)
{
    if (const auto* info = std::any_cast<CTextLayer::CTweenInfo>(&value)) {
        return info;
    }
    if (const auto* pointer = std::any_cast<CTextLayer::CTweenInfo*>(&value)) {
        return *pointer;
    }
    if (const auto* pointer = std::any_cast<const CTextLayer::CTweenInfo*>(&value)) {
        return *pointer;
    }
    return nullptr;
}

// Unlike the const overload, this one leaves out a pointer to const, so Load never writes through
// a const pointer.
CTextLayer::CTweenInfo* HeldInfo(std::any& value)
{
    if (auto* info = std::any_cast<CTextLayer::CTweenInfo>(&value)) {
        return info;
    }
    if (auto* pointer = std::any_cast<CTextLayer::CTweenInfo*>(&value)) {
        return *pointer;
    }
    return nullptr;
}

// Records written before the format tag kept the change as an integer: alpha in 0..255, the
// scales as 16.16 fixed point cut to two decimals, the rest as it is.
float OldDiff(std::int32_t param, std::int32_t v)
{
    // Example: alpha 128 reads 128 / 255, about 0.502.
    switch (param) {
    case 2: return static_cast<float>(v) / 255.0f;
    case 3:
    case 4: {
        // Cut toward zero on the magnitude: shifting a negative value down would take a whole
        // unit off it (-1.5 would read -2.5).
        const std::int64_t magnitude = v < 0 ? -std::int64_t{v} : std::int64_t{v};
        // Example: -1.5 is stored as -98304. The magnitude 98304 has a whole part of 1, and its
        // fraction 32768 gives (32768 * 100) >> 16 = 50, so the hundredths are 150 and the result
        // is -1.50.
        const std::int64_t hundredths = ((magnitude >> 16) * 100) + (((magnitude % 65536) * 100) >> 16);
        return static_cast<float>(v < 0 ? -hundredths : hundredths) / 100.0f;
    }
    default: return static_cast<float>(v);
    }
}

}  // namespace

bool CSaveData::CTweenInfoSerializer::Save(CSerializer& archive, const std::any& value)
{
    const CTextLayer::CTweenInfo* info = HeldInfo(value);
    if (info == nullptr) {
        return false;
    }
    archive.Write32(kFormat, 10);
    archive.Write32(info->param, 5);
    archive.WriteByte(info->entire, 8);
    archive.Write32(info->ease, 4);
    archive.Write32(info->diff, 3);
    archive.Write32(info->time, 7);
    archive.Write32(info->delay, 6);
    archive.WriteByte(info->randomdelay, 9);
    archive.Write32(info->yoyo, 2);
    archive.WriteByte(info->outward, 1);
    return true;
}

bool CSaveData::CTweenInfoSerializer::Load(CSerializer& archive, std::any& value)
{
    CTextLayer::CTweenInfo* info = HeldInfo(value);
    if (info == nullptr) {
        return false;
    }
    std::int32_t format = 0;
    // A record that lacks the format tag leaves format at 0, which marks it as older.
    archive.Read32(format, 10);
    archive.Read32(info->param, 5);
    archive.ReadByte(info->entire, 8);
    archive.Read32(info->ease, 4);
    if (format != 0) {
        archive.Read32(info->diff, 3);
    } else if (!archive.SeekTag(3)) {
        std::int32_t diff = 0;
        if (archive.GetStream()->GetRemaining() >= 4) {
            archive.Read32(diff);
            // param has already been read, so the conversion knows which scale to use.
            info->diff = OldDiff(info->param, diff);
        }
    }
    archive.Read32(info->time, 7);
    archive.Read32(info->delay, 6);
    archive.ReadByte(info->randomdelay, 9);
    archive.Read32(info->yoyo, 2);
    archive.ReadByte(info->outward, 1);
    return true;
}

}  // namespace solvane
