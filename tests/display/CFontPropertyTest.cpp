/*
 * Tests font settings. SetFromParameters reads string tag parameters in each field's unit, and
 * style words set style bits and effect widths. ToString writes every field as a comma-separated
 * tag line. Save and Load round-trip through CSerializer, including older stored layouts. Loaded
 * writes fields through a callback, reopens the finished buffer and loads a fresh property from
 * it, so fields that are not written keep their defaults.
 */
#include "display/CFontProperty.h"

#include "base/CSerializer.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

CFontProperty Loaded(const std::function<void(CSerializer&)>& write)
{
    CSerializer out;
    write(out);
    CSerializer in;
    // Open must return false for the finished buffer before the property is loaded from it.
    EXPECT_FALSE(in.Open(out.Finalize()));
    CFontProperty property;
    property.Load(in);
    return property;
}

TEST(CFontProperty, EmptyParametersChangeNothing)
{
    CFontProperty property;
    property.values.size = 31;
    // An empty list leaves size 31 and every other field, so a copy prints the same text.
    property.SetFromParameters({});
    EXPECT_EQ(property.values.size, 31);
    EXPECT_EQ(property.ToString(), CFontProperty(property).ToString());
}

TEST(CFontProperty, ParametersReadInTheirUnits)
{
    CFontProperty property;
    property.SetFromParameters({{"left", "12.5"},
                                {"width", "abc"},
                                {"alpha", "128"},
                                {"entirexscale", "150"},
                                {"size", "30"},
                                {"color", "ff8000"},
                                {"vertical", "2"},
                                {"hung", "0"},
                                {"layermode", "add"},
                                {"align", "right"},
                                {"face", "IPAGothic"},
                                {"overflow", "1"}});
    const auto& v = property.values;
    EXPECT_FLOAT_EQ(v.left, 12.5f);
    // "abc" does not parse and the width becomes 0, not its default of 640.
    EXPECT_FLOAT_EQ(v.width, 0.0f);
    // Alpha is given in 0..255 and stored as a fraction: 128 / 255 is about 0.50196.
    EXPECT_NEAR(v.alpha, 0.50196f, 1e-5);
    // Scales are given in percent: 150 gives 1.5.
    EXPECT_FLOAT_EQ(v.entirexscale, 1.5f);
    EXPECT_EQ(v.size, 30);
    // Colours are read as hex without a prefix.
    EXPECT_EQ(v.color, 0xFF8000u);
    // Any non-zero number is true, so "2" turns vertical on.
    EXPECT_TRUE(v.vertical);
    EXPECT_FALSE(v.hung);
    // "add" is layer mode 1 and "right" is alignment 2.
    EXPECT_EQ(v.layermode, 1);
    EXPECT_EQ(v.align, 2);
    EXPECT_EQ(v.face, "IPAGothic");
    // overflow sits on the property itself, outside values.
    EXPECT_EQ(property.overflow, 1);

    // Unknown names leave the mode and the alignment.
    property.SetFromParameters({{"layermode", "colorkey"}, {"align", "middle"}});
    EXPECT_EQ(v.layermode, 1);
    EXPECT_EQ(v.align, 2);
}

TEST(CFontProperty, StyleWordsChooseBitsShadowAndOutline)
{
    struct StyleCase {
        const char* style;
        std::int32_t bits, shadow, outline;
    };
    const StyleCase cases[] = {
        {"bold,shadow", 0x08, 1, 0},
        {"outline_shadow,underline", 0x20, 1, 1},
        {"single", 0, 0, 0},
        {"italic", 0x10, 3, 2},  // no effect word: the widths stay
        {"strikeout,nonsense,outline", 0x40, 0, 1},
    };
    for (const StyleCase& c : cases) {
        CFontProperty property;
        // The starting style 0x08 is replaced, not combined: "italic" yields 0x10, not 0x18.
        property.values.style = 0x08;
        property.values.rubyoutline = 2;
        // The style words win over explicit widths of the same tag.
        property.SetFromParameters({{"style", c.style}, {"shadow", "3"}, {"outline", "2"}});
        // Bits: bold 0x08, italic 0x10, underline 0x20, strikeout 0x40; "single" clears them and
        // unknown words are skipped.
        EXPECT_EQ(property.values.style, c.bits) << c.style;
        EXPECT_EQ(property.values.shadow, c.shadow) << c.style;
        EXPECT_EQ(property.values.outline, c.outline) << c.style;
        // When a style word chooses effects, the ruby widths follow the main ones; with none,
        // rubyshadow keeps its default 0 and rubyoutline keeps the 2 set above.
        EXPECT_EQ(property.values.rubyshadow, c.shadow == 3 ? 0 : c.shadow) << c.style;
        EXPECT_EQ(property.values.rubyoutline, c.outline == 2 ? 2 : c.outline) << c.style;
    }
}

TEST(CFontProperty, ToStringListsEveryFieldAndReadsBack)
{
    CFontProperty defaults;
    const std::string text = defaults.ToString();
    // rfind starting at 0 checks that the text begins with this prefix.
    EXPECT_EQ(text.rfind("font,left,0,top,0,width,640,height,480,entirealpha,255,", 0), 0u) << text;
    EXPECT_NE(text.find(",size,24,"), std::string::npos);
    // Colours print in hex with an 0x prefix and no padding.
    EXPECT_NE(text.find(",color,0xFFFFFF,shadowcolor,0x0,"), std::string::npos);
    const std::string tail = ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,";
    // The defaults end with an empty style.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    CFontProperty changed;
    changed.SetFromParameters({{"alpha", "128"},
                               {"style", "bold,strikeout"},
                               {"layermode", "screen"},
                               {"align", "equalize"},
                               {"left", "0.1"}});
    const std::string changedText = changed.ToString();
    // The stored fraction 128 / 255 prints back as 128.
    EXPECT_NE(changedText.find(",alpha,128,"), std::string::npos) << changedText;
    // Floats print with nine significant digits, enough to read back the same float: 0.1 shows as
    // 0.100000001.
    EXPECT_NE(changedText.find(",left,0.100000001,"), std::string::npos);
    // A comma inside a value is escaped with a backslash so it is not read as a separator.
    EXPECT_NE(changedText.find(",layermode,screen,align,equalize,style,bold\\,strikeout"), std::string::npos);
}

TEST(CFontProperty, SaveAndLoadKeepEveryField)
{
    CFontProperty saved;
    saved.SetFromParameters({{"left", "3.5"},
                             {"alpha", "51"},
                             {"size", "300"},
                             {"shadow", "2"},
                             {"rubyoutline", "4"},
                             {"face", "a\xff"
                                      "b"},
                             {"style", "italic"},
                             {"vertical", "1"},
                             {"kerning", "1.25"},
                             {"overflow", "7"},
                             {"shadowcolor", "123456"}});
    const CFontProperty loaded = Loaded([&](CSerializer& out) { saved.Save(out); });
    EXPECT_EQ(loaded.ToString(), saved.ToString());
    // 300 does not fit in a byte, so size comes back whole here, unlike the byte sizes of version
    // 1.
    EXPECT_EQ(loaded.values.size, 300);
}

TEST(CFontProperty, OlderVersionsConvert)
{
    // Version 1: sizes as bytes, shadow and outline as style bits.
    const CFontProperty v1 = Loaded([](CSerializer& out) {
        // Each write gives a value, then its tag; tag 35 holds the layout version.
        out.Write32(std::int32_t{1}, 35);
        out.WriteByte(std::uint8_t{20}, 20);
        out.WriteByte(std::uint8_t{6}, 21);
        // Style 0x0A is 0x08 plus 0x02: the 0x02 bit becomes shadow width 1 for text and ruby,
        // leaving bold.
        out.Write32(std::int32_t{0x0A}, 29);
        out.Write32(12.5f, 3);
    });
    EXPECT_EQ(v1.values.style, 0x08);
    EXPECT_EQ(v1.values.shadow, 1);
    EXPECT_EQ(v1.values.rubyshadow, 1);
    EXPECT_EQ(v1.values.outline, 0);
    EXPECT_EQ(v1.values.size, 20);
    EXPECT_EQ(v1.values.rubysize, 6);
    EXPECT_FLOAT_EQ(v1.values.left, 12.5f);

    // Version 0: integers, alphas 0..255 and 16.16 scales.
    const CFontProperty v0 = Loaded([](CSerializer& out) {
        // Without tag 35 the layout is read as version 0, so this integer becomes the float 12.
        out.Write32(std::int32_t{12}, 3);
        // 51 of 255 is 0.2.
        out.Write32(std::int32_t{51}, 16);
        out.Write32(std::int32_t{0x18000}, 17);  // 1.5
        out.Write32(std::int32_t{0x10001}, 18);  // 1 + 1/65536: the hundredths truncate to 1.00
        // Style bit 0x04 becomes outline width 1 and is removed from the style.
        out.Write32(std::int32_t{0x04}, 29);
    });
    EXPECT_FLOAT_EQ(v0.values.left, 12.0f);
    EXPECT_FLOAT_EQ(v0.values.alpha, 0.2f);
    EXPECT_FLOAT_EQ(v0.values.xscale, 1.5f);
    EXPECT_FLOAT_EQ(v0.values.yscale, 1.0f);
    EXPECT_EQ(v0.values.outline, 1);
    EXPECT_EQ(v0.values.style, 0);
    EXPECT_FLOAT_EQ(v0.values.width, 640.0f);  // absent: kept
}

}  // namespace
}  // namespace solvane
