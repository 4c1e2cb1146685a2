/*
 * Converts a font set between three forms: a key/value parameter map, comma-separated
 * "font,key,value" text, and a tagged binary archive. The map and text use script units (alpha
 * 0–255, scales in percent, colours in hex), while values holds alpha as a fraction and scales as
 * factors, so SetFromParameters divides and ToString multiplies. Save writes the current version
 * under tag 35 and every field under its own tag. Load reads the version first and, group by
 * group, picks between the current layout and older integer, fixed-point, byte and style-bit
 * encodings.
 */
#include "display/CFontProperty.h"

#include "base/CBinaryStream.h"
#include "base/CSerializer.h"
#include "base/MultibyteText.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace solvane {
namespace {

// Versions below 2 keep font sizes in a byte and shadow and outline in style bits; version 0 also
// keeps positions, alphas and scales as integers.
constexpr std::int32_t kVersion = 2;

// Returns a pointer into the map, or nullptr for an absent key; the pointer stays valid while the
// map is not modified.
const std::string* Find(const CFontProperty::ParameterMap& parameters, const char* key)
{
    const auto found = parameters.find(key);
    return found == parameters.end() ? nullptr : &found->second;
}

// atof gives 0 for text that is not a number, so a present but malformed key sets the field to 0
// rather than leaving it alone.
float ToFloat(const std::string& text)
{
    return static_cast<float>(std::atof(text.c_str()));
}
std::int32_t ToInt(const std::string& text)
{
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}
// Base 16 accepts an optional 0x prefix, so the text HexText writes reads back; "FF8000" and
// "0xFF8000" give the same value.
std::uint32_t ToHex(const std::string& text)
{
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// Nine significant digits are enough to reproduce any float exactly, so the value survives a trip
// through ToFloat.
std::string FloatText(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", 9, static_cast<double>(value));
    return buffer;
}

std::string HexText(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

// Reads a 32-bit member stored by an older version; false when the tag or its bytes are missing.
bool ReadOldInt(CSerializer& archive, std::uint32_t tag, std::int32_t& out)
{
    // Once the tag is found, fewer than four remaining bytes means a truncated member; returning
    // false then leaves the caller's field untouched instead of reading past the stream.
    if (archive.SeekTag(tag) || archive.GetStream()->GetRemaining() < 4) {
        return false;
    }
    archive.Read32(out, 0);
    return true;
}

void ReadIntAsFloat(CSerializer& archive, std::uint32_t tag, float& field)
{
    std::int32_t v = 0;
    if (ReadOldInt(archive, tag, v)) {
        field = static_cast<float>(v);
    }
}

void ReadByteAlpha(CSerializer& archive, std::uint32_t tag, float& field)
{
    std::int32_t v = 0;
    if (ReadOldInt(archive, tag, v)) {
        // Old alpha is a byte value: 128 reads as about 0.502, and 255 as 1.
        field = static_cast<float>(v) / 255.0f;
    }
}

// 16.16 fixed point, kept to hundredths as the old files meant it.
void ReadFixedScale(CSerializer& archive, std::uint32_t tag, float& field)
{
    std::int32_t v = 0;
    if (ReadOldInt(archive, tag, v)) {
        // The high half is the whole part and the low half the fraction in 65536ths, truncated to
        // hundredths: 0x00018000 gives whole 1 and fraction 32768, so 100 + 50 = 150, which is
        // 1.5; 0x0001028F gives fraction 655, and 65500 / 65536 = 0, so 1.0.
        const std::int32_t whole = v >> 16;
        const std::int32_t fraction = v & 0xFFFF;
        field = static_cast<float>(whole * 100 + (fraction * 100) / 65536) / 100.0f;
    }
}

}  // namespace

// Keys are matched by exact name, and an absent key keeps its field. Alpha keys are 0–255 and
// divided by 255 (128 → 0.502), scale keys are percent and divided by 100 (150 → 1.5), colours are
// hex, and flags take any integer, with nonzero meaning true.
void CFontProperty::SetFromParameters(const ParameterMap& parameters)
{
    CTextLayer::CFontValues& v = values;
    const auto floatKey = [&](const char* key, float& field) {
        if (const std::string* s = Find(parameters, key)) {
            field = ToFloat(*s);
        }
    };
    const auto intKey = [&](const char* key, std::int32_t& field) {
        if (const std::string* s = Find(parameters, key)) {
            field = ToInt(*s);
        }
    };
    const auto alphaKey = [&](const char* key, float& field) {
        if (const std::string* s = Find(parameters, key)) {
            field = ToFloat(*s) / 255.0f;
        }
    };
    const auto scaleKey = [&](const char* key, float& field) {
        if (const std::string* s = Find(parameters, key)) {
            field = ToFloat(*s) / 100.0f;
        }
    };
    const auto hexKey = [&](const char* key, std::uint32_t& field) {
        if (const std::string* s = Find(parameters, key)) {
            field = ToHex(*s);
        }
    };
    const auto boolKey = [&](const char* key, bool& field) {
        if (const std::string* s = Find(parameters, key)) {
            field = ToInt(*s) != 0;
        }
    };
    floatKey("left", v.left);
    floatKey("top", v.top);
    floatKey("width", v.width);
    floatKey("height", v.height);
    alphaKey("entirealpha", v.entirealpha);
    floatKey("entireanchorx", v.entireanchorx);
    floatKey("entireanchory", v.entireanchory);
    floatKey("entirerotate", v.entirerotate);
    alphaKey("alpha", v.alpha);
    floatKey("rotate", v.rotate);
    intKey("size", v.size);
    intKey("shadow", v.shadow);
    intKey("outline", v.outline);
    intKey("rubysize", v.rubysize);
    intKey("rubyshadow", v.rubyshadow);
    intKey("rubyoutline", v.rubyoutline);
    floatKey("spacetop", v.spacetop);
    floatKey("spacemiddle", v.spacemiddle);
    floatKey("spacebottom", v.spacebottom);
    floatKey("kerning", v.kerning);
    floatKey("rubykerning", v.rubykerning);
    intKey("overflow", overflow);
    scaleKey("entirexscale", v.entirexscale);
    scaleKey("entireyscale", v.entireyscale);
    scaleKey("xscale", v.xscale);
    scaleKey("yscale", v.yscale);
    hexKey("color", v.color);
    hexKey("shadowcolor", v.shadowcolor);
    hexKey("outlinecolor", v.outlinecolor);
    // Faces are taken verbatim, an empty value included.
    if (const std::string* s = Find(parameters, "face")) {
        v.face = *s;
    }
    if (const std::string* s = Find(parameters, "rubyface")) {
        v.rubyface = *s;
    }
    boolKey("anchorcenter", v.anchorcenter);
    boolKey("visible", v.visible);
    boolKey("vertical", v.vertical);
    boolKey("hung", v.hung);
    if (const std::string* s = Find(parameters, "layermode")) {
        // These ids match the kModes table in ToString; an unknown name leaves layermode as it
        // was.
        const std::map<std::string, std::int32_t> modes{{"normal", 0}, {"add", 1}, {"screen", 4}, {"multiply", 2}};
        if (const auto m = modes.find(*s); m != modes.end()) {
            v.layermode = m->second;
        }
    }
    if (const std::string* s = Find(parameters, "align")) {
        const std::map<std::string, std::int32_t> aligns{{"left", 0}, {"center", 1}, {"right", 2}, {"equalize", 3}};
        if (const auto a = aligns.find(*s); a != aligns.end()) {
            v.align = a->second;
        }
    }
    if (const std::string* s = Find(parameters, "style")) {
        // The key replaces the style entirely: earlier bits are cleared even if no word is
        // recognised, and unrecognised words are ignored.
        v.style = 0;
        std::vector<std::string> words;
        SplitText(*s, words, ",", "", Encoding::ShiftJis);
        bool effects = false;
        bool shadow = false;
        bool outline = false;
        for (const std::string& word : words) {
            if (word == "bold") {
                v.style |= 0x08;
            } else if (word == "italic") {
                v.style |= 0x10;
            } else if (word == "underline") {
                v.style |= 0x20;
            } else if (word == "strikeout") {
                v.style |= 0x40;
            } else if (word == "single" || word == "shadow" || word == "outline" || word == "outline_shadow") {
                effects = true;
                shadow = shadow || word == "shadow" || word == "outline_shadow";
                outline = outline || word == "outline" || word == "outline_shadow";
            }
        }
        // Without an effect word, shadow and outline keep their values from the keys or from
        // before.
        if (effects) {
            v.shadow = v.rubyshadow = shadow ? 1 : 0;
            v.outline = v.rubyoutline = outline ? 1 : 0;
        }
    }
}

// Writes every field in the units SetFromParameters reads: fractions times 255 and factors times
// 100, so entirealpha 0.5 is written as 127.5 and xscale 1.5 as 150.
std::string CFontProperty::ToString() const
{
    const CTextLayer::CFontValues& v = values;
    std::string text = "font";
    const auto add = [&](const char* key, const std::string& value) {
        text += ',';
        text += key;
        text += ',';
        text += value;
    };
    const auto addFloat = [&](const char* key, float value) { add(key, FloatText(value)); };
    const auto addInt = [&](const char* key, std::int32_t value) { add(key, std::to_string(value)); };
    const auto addBool = [&](const char* key, bool value) { add(key, value ? "1" : "0"); };
    addFloat("left", v.left);
    addFloat("top", v.top);
    addFloat("width", v.width);
    addFloat("height", v.height);
    addFloat("entirealpha", v.entirealpha * 255.0f);
    addFloat("entireanchorx", v.entireanchorx);
    addFloat("entireanchory", v.entireanchory);
    addFloat("entirerotate", v.entirerotate);
    addFloat("alpha", v.alpha * 255.0f);
    addFloat("rotate", v.rotate);
    addInt("size", v.size);
    addInt("shadow", v.shadow);
    addInt("outline", v.outline);
    addInt("rubysize", v.rubysize);
    addInt("rubyshadow", v.rubyshadow);
    addInt("rubyoutline", v.rubyoutline);
    addFloat("spacetop", v.spacetop);
    addFloat("spacemiddle", v.spacemiddle);
    addFloat("spacebottom", v.spacebottom);
    addFloat("kerning", v.kerning);
    addFloat("rubykerning", v.rubykerning);
    addInt("overflow", overflow);
    addFloat("entirexscale", v.entirexscale * 100.0f);
    addFloat("entireyscale", v.entireyscale * 100.0f);
    addFloat("xscale", v.xscale * 100.0f);
    addFloat("yscale", v.yscale * 100.0f);
    add("color", HexText(v.color));
    add("shadowcolor", HexText(v.shadowcolor));
    add("outlinecolor", HexText(v.outlinecolor));
    add("face", v.face);
    add("rubyface", v.rubyface);
    addBool("anchorcenter", v.anchorcenter);
    addBool("visible", v.visible);
    addBool("vertical", v.vertical);
    addBool("hung", v.hung);
    static const char* const kModes[] = {"normal", "add", "multiply", nullptr, "screen"};
    // Mode 3, or any id outside 0–4, has no name and omits the layermode key, so reading the text
    // back keeps the target's own mode.
    if (v.layermode >= 0 && v.layermode <= 4 && kModes[v.layermode]) {
        add("layermode", kModes[v.layermode]);
    }
    static const char* const kAligns[] = {"left", "center", "right", "equalize"};
    if (v.align >= 0 && v.align <= 3) {
        add("align", kAligns[v.align]);
    }
    // The style key is always written, with an empty value when no bit is set, so reading it back
    // clears the target's style bits.
    text += ",style,";
    bool first = true;
    for (const auto& [bit, word] :
         {std::pair{0x08, "bold"}, {0x10, "italic"}, {0x20, "underline"}, {0x40, "strikeout"}}) {
        if (v.style & bit) {
            // Words after the first are preceded by a backslash and a comma: bold with italic
            // writes style,bold\,italic.
            text += first ? "" : "\\,";
            text += word;
            first = false;
        }
    }
    return text;
}

// Each field has a fixed tag of its own; adding a field needs a new tag here and a matching read
// in Load.
void CFontProperty::Save(CSerializer& archive) const
{
    const CTextLayer::CFontValues& v = values;
    archive.Write32(kVersion, 35);
    archive.Write32(v.left, 3);
    archive.Write32(v.top, 4);
    archive.Write32(v.width, 5);
    archive.Write32(v.height, 6);
    archive.Write32(v.entirealpha, 10);
    archive.Write32(v.entireanchorx, 7);
    archive.Write32(v.entireanchory, 8);
    archive.WriteByte(v.anchorcenter, 9);
    archive.Write32(v.entirexscale, 11);
    archive.Write32(v.entireyscale, 12);
    archive.Write32(v.entirerotate, 13);
    archive.Write32(v.layermode, 14);
    archive.WriteByte(v.visible, 15);
    archive.Write32(v.alpha, 16);
    archive.Write32(v.xscale, 17);
    archive.Write32(v.yscale, 18);
    archive.Write32(v.rotate, 19);
    archive.WriteString(v.face, 1);
    archive.WriteString(v.rubyface, 2);
    archive.Write32(v.size, 20);
    archive.Write32(v.shadow, 37);
    archive.Write32(v.outline, 38);
    archive.Write32(v.rubysize, 21);
    archive.Write32(v.rubyshadow, 39);
    archive.Write32(v.rubyoutline, 40);
    archive.Write32(v.spacetop, 22);
    archive.Write32(v.spacemiddle, 23);
    archive.Write32(v.spacebottom, 24);
    archive.Write32(v.kerning, 33);
    archive.Write32(v.rubykerning, 34);
    archive.Write32(v.color, 25);
    archive.Write32(v.shadowcolor, 26);
    archive.Write32(v.outlinecolor, 27);
    archive.Write32(v.align, 28);
    archive.Write32(v.style, 29);
    archive.WriteByte(v.vertical, 30);
    archive.WriteByte(v.hung, 31);
    archive.Write32(overflow, 36);
}

void CFontProperty::Load(CSerializer& archive)
{
    CTextLayer::CFontValues& v = values;
    std::int32_t version = 0;
    // version is 0 before the read, so an archive whose tag 35 this read does not fill is treated
    // as the oldest layout.
    archive.Read32(version, 35);
    // Version 0 stored positions, anchors and rotations as integers, alphas as 0–255 and scales as
    // 16.16 fixed point; versions 1 and later store the floats directly.
    if (version == 0) {
        ReadIntAsFloat(archive, 3, v.left);
        ReadIntAsFloat(archive, 4, v.top);
        ReadIntAsFloat(archive, 5, v.width);
        ReadIntAsFloat(archive, 6, v.height);
        ReadByteAlpha(archive, 10, v.entirealpha);
        ReadIntAsFloat(archive, 7, v.entireanchorx);
        ReadIntAsFloat(archive, 8, v.entireanchory);
    } else {
        archive.Read32(v.left, 3);
        archive.Read32(v.top, 4);
        archive.Read32(v.width, 5);
        archive.Read32(v.height, 6);
        archive.Read32(v.entirealpha, 10);
        archive.Read32(v.entireanchorx, 7);
        archive.Read32(v.entireanchory, 8);
    }
    archive.ReadByte(v.anchorcenter, 9);
    if (version == 0) {
        ReadFixedScale(archive, 11, v.entirexscale);
        ReadFixedScale(archive, 12, v.entireyscale);
        ReadIntAsFloat(archive, 13, v.entirerotate);
    } else {
        archive.Read32(v.entirexscale, 11);
        archive.Read32(v.entireyscale, 12);
        archive.Read32(v.entirerotate, 13);
    }
    archive.Read32(v.layermode, 14);
    archive.ReadByte(v.visible, 15);
    if (version == 0) {
        ReadByteAlpha(archive, 16, v.alpha);
        ReadFixedScale(archive, 17, v.xscale);
        ReadFixedScale(archive, 18, v.yscale);
        ReadIntAsFloat(archive, 19, v.rotate);
    } else {
        archive.Read32(v.alpha, 16);
        archive.Read32(v.xscale, 17);
        archive.Read32(v.yscale, 18);
        archive.Read32(v.rotate, 19);
    }
    archive.ReadString(v.face, 1);
    archive.ReadString(v.rubyface, 2);
    // Before version 2, each size was a single byte and there were no shadow or outline members;
    // the bytes are seeded with the current sizes, cut to 8 bits, before the read.
    if (version < 2) {
        std::uint8_t size = static_cast<std::uint8_t>(v.size);
        std::uint8_t rubySize = static_cast<std::uint8_t>(v.rubysize);
        archive.ReadByte(size, 20);
        archive.ReadByte(rubySize, 21);
        v.size = size;
        v.rubysize = rubySize;
        // These are zeroed here so that the style bits read below are the only source of these
        // values in old files.
        v.shadow = v.outline = v.rubyshadow = v.rubyoutline = 0;
    } else {
        archive.Read32(v.size, 20);
        archive.Read32(v.shadow, 37);
        archive.Read32(v.outline, 38);
        archive.Read32(v.rubysize, 21);
        archive.Read32(v.rubyshadow, 39);
        archive.Read32(v.rubyoutline, 40);
    }
    if (version == 0) {
        ReadIntAsFloat(archive, 22, v.spacetop);
        ReadIntAsFloat(archive, 23, v.spacemiddle);
        ReadIntAsFloat(archive, 24, v.spacebottom);
        ReadIntAsFloat(archive, 33, v.kerning);
        ReadIntAsFloat(archive, 34, v.rubykerning);
    } else {
        archive.Read32(v.spacetop, 22);
        archive.Read32(v.spacemiddle, 23);
        archive.Read32(v.spacebottom, 24);
        archive.Read32(v.kerning, 33);
        archive.Read32(v.rubykerning, 34);
    }
    archive.Read32(v.color, 25);
    archive.Read32(v.shadowcolor, 26);
    archive.Read32(v.outlinecolor, 27);
    archive.Read32(v.align, 28);
    archive.Read32(v.style, 29);
    if (version < 2) {
        // The old style bits 0x02 and 0x04 stood for shadow and outline.
        if (v.style & 0x02) {
            v.shadow = v.rubyshadow = 1;
        }
        if (v.style & 0x04) {
            v.outline = v.rubyoutline = 1;
        }
        // All three low bits are cleared, 0x01 included; an old style of 0x0A leaves shadow and
        // rubyshadow at 1 and style at 0x08.
        v.style &= ~0x07;
    }
    archive.ReadByte(v.vertical, 30);
    archive.ReadByte(v.hung, 31);
    archive.Read32(overflow, 36);
}

}  // namespace solvane
