/*
 * Turns a tag's text attributes into calls on a display object or a layer. Each recognised
 * attribute is looked up on its own, converted by the Attribute readers and applied. An absent
 * attribute leaves its property untouched, and a value of the wrong shape, such as a clip without
 * four parts or an unknown layer mode, is ignored. Layer-only attributes go through a separate
 * function, which also swaps the mask image obtained from the surface manager.
 */
#include "display/ApplyDisplayProperties.h"

#include "base/Encoding.h"
#include "base/MultibyteText.h"
#include "display/CSolvaneLayer.h"
#include "display/RectMaking.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/ISurface.h"
#include "media/render/LayerMode.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace solvane {
namespace {

// Points into the map, so the value is not copied; null when the attribute is absent.
const std::string* Find(const AttributeMap& attributes, const char* name)
{
    const auto it = attributes.find(name);
    return it != attributes.end() ? &it->second : nullptr;
}

// Pieces separated by commas, split by SplitText in the system encoding with the given escape
// characters.
std::vector<std::string> Split(const std::string& text, std::string_view escapes = {})
{
    std::vector<std::string> pieces;
    SplitText(text, pieces, ",", escapes, SystemEncoding);
    return pieces;
}

}  // namespace

float AttributeFloat(const std::string& text)
{
    // Reads the leading number and ignores the rest: "12.5px" gives 12.5, and "abc" gives 0.
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

std::int32_t AttributeInt(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Clamped because long may be wider than 32 bits; there "3000000000" gives INT32_MAX.
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

std::uint32_t AttributeHex(const std::string& text)
{
    // For example, "ff8040" gives 0xFF8040; strtoul in base 16 also accepts a "0x" prefix.
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    // A negative text wraps in strtoul; a value past 32 bits reads as the largest one.
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

bool AttributeBool(const std::string& text)
{
    // Only the exact text "0" is false; "false" and " 0" both read as true.
    return text != "0";
}

void ApplyDisplayProperties(IDisplayObject& target, const AttributeMap& attributes)
{
    if (const auto* v = Find(attributes, "left")) {
        target.SetLeft(AttributeFloat(*v));
    }
    if (const auto* v = Find(attributes, "top")) {
        target.SetTop(AttributeFloat(*v));
    }
    if (const auto* v = Find(attributes, "alpha")) {
        // Alpha from 0-255 is scaled to 0-1: "128" gives about 0.502.
        target.SetAlpha(AttributeFloat(*v) / 255.0f);
    }
    if (const auto* v = Find(attributes, "anchorx")) {
        target.SetAnchorX(AttributeFloat(*v));
    }
    if (const auto* v = Find(attributes, "anchory")) {
        target.SetAnchorY(AttributeFloat(*v));
    }
    if (const auto* v = Find(attributes, "xscale")) {
        // Percent becomes a factor: "150" gives 1.5.
        target.SetXScale(AttributeFloat(*v) / 100.0f);
    }
    if (const auto* v = Find(attributes, "yscale")) {
        target.SetYScale(AttributeFloat(*v) / 100.0f);
    }
    if (const auto* v = Find(attributes, "rotate")) {
        target.SetRotate(AttributeFloat(*v));
    }
    if (const auto* v = Find(attributes, "reversex")) {
        target.SetReverseX(AttributeBool(*v));
    }
    if (const auto* v = Find(attributes, "reversey")) {
        target.SetReverseY(AttributeBool(*v));
    }
    if (const auto* v = Find(attributes, "clip")) {
        const auto pieces = Split(*v);
        // Any count other than four leaves the clip unchanged; the pieces are x, y, width and
        // height.
        if (pieces.size() == 4) {
            target.SetClip(MakeRect(AttributeFloat(pieces[0]), AttributeFloat(pieces[1]), AttributeFloat(pieces[2]),
                                    AttributeFloat(pieces[3])));
        }
    }
    if (const auto* v = Find(attributes, "layermode")) {
        // An unknown mode name leaves the layer mode unchanged.
        if (*v == "normal") {
            target.SetLayerMode(LayerModeNormal);
        } else if (*v == "add") {
            target.SetLayerMode(LayerModeAdd);
        } else if (*v == "screen") {
            target.SetLayerMode(LayerModeScreen);
        } else if (*v == "multiply") {
            target.SetLayerMode(LayerModeMultiply);
        }
    }
    if (const auto* v = Find(attributes, "negative")) {
        target.SetNegative(AttributeBool(*v));
    }
    if (const auto* v = Find(attributes, "grayscale")) {
        target.SetGrayscale(AttributeBool(*v));
    }
    if (const auto* v = Find(attributes, "colormultiply")) {
        target.SetColorMultiply(AttributeHex(*v));
    }
    if (const auto* v = Find(attributes, "shader")) {
        target.SetShader(*v);
    }
    if (const auto* v = Find(attributes, "visible")) {
        target.SetVisible(AttributeBool(*v));
    }
    if (const auto* v = Find(attributes, "shaderconstant")) {
        // shaderconstant lists attribute names, and each named attribute holds that constant's
        // comma-separated values: shaderconstant="tint" with tint="1,0.5" gives one constant tint
        // {1, 0.5}. Names with no attribute are skipped, and the list is set even when it ends up
        // empty.
        ShaderConstantList constants;
        for (const std::string& name : Split(*v)) {
            const auto* values = Find(attributes, name.c_str());
            if (!values) {
                continue;
            }
            ShaderConstant constant{name, {}};
            for (const std::string& piece : Split(*values)) {
                constant.values.push_back(AttributeFloat(piece));
            }
            constants.push_back(std::move(constant));
        }
        target.SetShaderConstants(constants);
    }
}

void ApplyLayerOnlyProperties(CSolvaneLayer& layer, const AttributeMap& attributes,
                              const std::shared_ptr<CSurfaceManager>& surfaceManager)
{
    if (const auto* v = Find(attributes, "clickablethreshold")) {
        // Negative text wraps in the unsigned cast: "-1" gives 0xFFFFFFFF.
        layer.SetClickableThreshold(static_cast<std::uint32_t>(AttributeInt(*v)));
    }
    if (const auto* v = Find(attributes, "draggable")) {
        layer.SetDraggable(AttributeBool(*v));
    }
    if (const auto* v = Find(attributes, "dragarea")) {
        // Unlike the clip, the split here passes a backslash as its escape character.
        const auto pieces = Split(*v, "\\");
        if (pieces.size() == 4) {
            // Worked: "10,20,109,59" gives a rect at 10,20 with width 100 and height 40.
            const float l = AttributeFloat(pieces[0]);
            const float t = AttributeFloat(pieces[1]);
            const float r = AttributeFloat(pieces[2]);
            const float b = AttributeFloat(pieces[3]);
            // The last two numbers are the inclusive right and bottom edges.
            layer.SetDragArea(MakeRect(l, t, r - l + 1.0f, b - t + 1.0f));
        }
    }
    if (const auto* v = Find(attributes, "intermediate_render")) {
        // Any value other than "0" turns it on. Only "1" and "2" also choose a mode, so another
        // non-zero value keeps the current mode.
        layer.SetIntermediateRender(*v != "0");
        if (*v == "1") {
            layer.SetIntermediateRenderMode(Argb32);
        } else if (*v == "2") {
            layer.SetIntermediateRenderMode(Xrgb32);
        }
    }
    if (const auto* v = Find(attributes, "intermediate_render_mask")) {
        // The old mask is held before SetMask replaces it, so it can be released afterwards.
        const std::shared_ptr<ISurface> previous = layer.GetMask();
        // Without a surface manager the mask is cleared.
        std::shared_ptr<ISurface> mask = surfaceManager ? surfaceManager->GetSurface(*v) : nullptr;
        layer.SetMask(mask);
        // The replaced image's use ends here, or it would stay counted for ever.
        if (previous && surfaceManager) {
            surfaceManager->Release(previous.get());
        }
    }
}

}  // namespace solvane
