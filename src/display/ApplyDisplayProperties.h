#pragma once

#include <map>
#include <memory>
#include <string>

namespace solvane {

class CSolvaneLayer;
class CSurfaceManager;
class IDisplayObject;

// A tag's attributes by name; an absent attribute reads as the empty string.
using AttributeMap = std::map<std::string, std::string>;

// Sets the display properties named by the attributes present: left, top, alpha (0-255), anchors,
// scales (percent), rotation (degrees), mirroring, clip ("x,y,w,h"), layer mode, negative,
// grayscale, colour multiply (hex), shader, visibility and the shader constants.
void ApplyDisplayProperties(IDisplayObject& target, const AttributeMap& attributes);

// The attributes only a layer of the tree takes: clickable threshold, dragging and its area
// ("l,t,r,b"), intermediate rendering and its mask image from the surface manager.
void ApplyLayerOnlyProperties(CSolvaneLayer& layer, const AttributeMap& attributes,
                              const std::shared_ptr<CSurfaceManager>& surfaceManager);

// Attribute readers: decimal as the C library reads it (text that is no number is 0), and a
// boolean that is false only for "0".
float AttributeFloat(const std::string& text);
std::int32_t AttributeInt(const std::string& text);
std::uint32_t AttributeHex(const std::string& text);
bool AttributeBool(const std::string& text);

}  // namespace solvane
