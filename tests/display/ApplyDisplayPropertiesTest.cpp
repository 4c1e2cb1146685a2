/*
 * Checks how attribute maps from script tags become property values: ApplyDisplayProperties on a
 * plain CDisplayObject, and ApplyLayerOnlyProperties for settings only a layer has. Each table
 * case starts from a new object, applies one map and checks the getters. Together the cases pin
 * down the conversions: percentages become factors, alpha 0–255 becomes 0–1 and rotation folds
 * into one turn. Text that is not a number reads as 0, and lists count only with the right number
 * of entries.
 */
#include "display/ApplyDisplayProperties.h"
#include "LayerTestSupport.h"
#include "display/CSolvaneLayer.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;

TEST(ApplyDisplayPropertiesTest, AttributesBecomePropertySetters)
{
    struct Case {
        AttributeMap attributes;
        std::function<void(const IDisplayObject&)> check;
    };
    const Case cases[] = {
        {{{"left", "12.5"}, {"top", "-3"}},
         [](const IDisplayObject& o) {
             EXPECT_FLOAT_EQ(o.GetLeft(), 12.5f);
             EXPECT_FLOAT_EQ(o.GetTop(), -3.0f);
         }},
        {{{"alpha", "128"}}, [](const IDisplayObject& o) { EXPECT_FLOAT_EQ(o.GetAlpha(), 128.0f / 255.0f); }},
        {{{"xscale", "50"}, {"yscale", "250"}},
         [](const IDisplayObject& o) {
             // Scales are percentages: 50 and 250 become 0.5 and 2.5.
             EXPECT_FLOAT_EQ(o.GetXScale(), 0.5f);
             EXPECT_FLOAT_EQ(o.GetYScale(), 2.5f);
         }},
        {{{"rotate", "370"}, {"anchorx", "4"}, {"anchory", "x"}},
         [](const IDisplayObject& o) {
             // 370 degrees fold to 10, and "x" is not a number, so it becomes 0.
             EXPECT_FLOAT_EQ(o.GetRotate(), 10.0f);
             EXPECT_FLOAT_EQ(o.GetAnchorX(), 4.0f);
             EXPECT_FLOAT_EQ(o.GetAnchorY(), 0.0f);
         }},
        // Only "0" is false.
        {{{"reversex", "false"}, {"reversey", "0"}, {"visible", "0"}},
         [](const IDisplayObject& o) {
             // Only the text "0" turns a flag off, so "false" still sets reversex.
             EXPECT_TRUE(o.GetReverseX());
             EXPECT_FALSE(o.GetReverseY());
             EXPECT_FALSE(o.GetVisible());
         }},
        {{{"clip", "10,20,30,40"}},
         [](const IDisplayObject& o) {
             // The clip is left, top, width, height, with inclusive edges: right is 10 + 30 - 1 =
             // 39 and bottom is 20 + 40 - 1 = 59. Three or five numbers leave the clip empty.
             EXPECT_FLOAT_EQ(o.GetClip().GetLeft(), 10.0f);
             EXPECT_FLOAT_EQ(o.GetClip().GetTop(), 20.0f);
             EXPECT_FLOAT_EQ(o.GetClip().GetRight(), 39.0f);
             EXPECT_FLOAT_EQ(o.GetClip().GetBottom(), 59.0f);
         }},
        {{{"clip", "10,20,30"}}, [](const IDisplayObject& o) { EXPECT_FLOAT_EQ(o.GetClip().GetWidth(), 0.0f); }},
        {{{"clip", "1,2,3,4,5"}}, [](const IDisplayObject& o) { EXPECT_FLOAT_EQ(o.GetClip().GetWidth(), 0.0f); }},
        {{{"layermode", "screen"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.GetLayerMode(), 4); }},
        {{{"layermode", "multiply"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.GetLayerMode(), 2); }},
        {{{"layermode", "colorkey"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.GetLayerMode(), 0); }},
        {{{"colormultiply", "ff0000"}, {"negative", "1"}, {"grayscale", "yes"}},
         [](const IDisplayObject& o) {
             // Colours are hexadecimal without a prefix; text that is not hex, like "zz", gives 0.
             EXPECT_EQ(o.GetColorMultiply(), 0xFF0000u);
             EXPECT_TRUE(o.GetNegative());
             EXPECT_TRUE(o.GetGrayscale());
         }},
        {{{"colormultiply", "zz"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.GetColorMultiply(), 0u); }},
        // Constants come from the attributes they name; a name without an attribute is skipped.
        {{{"shader", "wave"}, {"shaderconstant", "tint,none,pos"}, {"tint", "1,0.5,2"}, {"pos", "4"}},
         [](const IDisplayObject& o) {
             // tint becomes three floats and pos one, kept in the order they are named.
             EXPECT_EQ(o.GetShader(), "wave");
             EXPECT_EQ(o.GetShaderConstants(), (ShaderConstantList{{"tint", {1.0f, 0.5f, 2.0f}}, {"pos", {4.0f}}}));
         }},
    };
    // A new object per case keeps an earlier case from leaking into a later check.
    for (const Case& c : cases) {
        CDisplayObject object;
        ApplyDisplayProperties(object, c.attributes);
        c.check(object);
    }
}

// Records the intermediate-rendering switches a layer receives.
class SwitchLog : public CSolvaneLayer {
public:
    using CSolvaneLayer::CSolvaneLayer;
    // Both overrides only log, so the test sees which switches ApplyLayerOnlyProperties makes and
    // in what order.
    void SetIntermediateRender(bool on) override { log.push_back(on ? "on" : "off"); }
    void SetIntermediateRenderMode(std::int32_t format) override { log.push_back("format" + std::to_string(format)); }
    std::vector<std::string> log;
};

TEST(ApplyDisplayPropertiesTest, LayerOnlyAttributes)
{
    FakeInput input;
    auto renderer = std::make_shared<CGdiRenderer>();
    auto image = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr);
    ApplyLayerOnlyProperties(*image, {{"clickablethreshold", "40"}, {"draggable", "1"}, {"dragarea", "0,0,100,50"}},
                             nullptr);
    EXPECT_EQ(image->GetClickableThreshold(), 40u);
    EXPECT_TRUE(image->GetDraggable());
    // The last two numbers are the inclusive right and bottom edges.
    EXPECT_FLOAT_EQ(image->GetDragArea().GetRight(), 100.0f);
    EXPECT_FLOAT_EQ(image->GetDragArea().GetBottom(), 50.0f);
    // Width and height count both edges: 100 - 0 + 1 = 101 and 50 - 0 + 1 = 51.
    EXPECT_FLOAT_EQ(image->GetDragArea().GetWidth(), 101.0f);
    EXPECT_FLOAT_EQ(image->GetDragArea().GetHeight(), 51.0f);
    ApplyLayerOnlyProperties(*image, {{"dragarea", "1,2,3"}}, nullptr);
    EXPECT_FLOAT_EQ(image->GetDragArea().GetWidth(), 101.0f) << "three numbers change nothing";

    struct Case {
        std::string value;
        std::vector<std::string> log;
    };
    // A numeric value picks a format as well as switching on: "1" gives format 2 and "2" gives
    // format 1. Other text that is not "0" only switches on, and "0" switches off.
    const Case cases[] = {
        {"1", {"on", "format2"}},
        {"2", {"on", "format1"}},
        {"yes", {"on"}},
        {"0", {"off"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own container, so its log holds only that call.
        SwitchLog container(renderer, nullptr);
        ApplyLayerOnlyProperties(container, {{"intermediate_render", c.value}}, nullptr);
        EXPECT_EQ(container.log, c.log) << c.value;
    }
}

}  // namespace
}  // namespace solvane
