// The pixel edits of the lyedit tag on an engine layer's image or on every frame of an animation.
#include "display/CSolvaneLayer.h"

#include "display/CAnimationLayer.h"
#include "display/ClipBlitRects.h"
#include "display/RectMaking.h"
#include "display/ScriptErrorTexts.h"
#include "media/kernels/PixelKernels.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <algorithm>
#include <cstring>

namespace solvane {
namespace {

const char kFrameWithoutSurface[] = "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
const char kFrameNotEditable[] = "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";
const char kNotEditable[] = "このレイヤーはピクセル操作できません。";
const char kBlendFileEconomized[] = "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";

std::string Attribute(const AttributeMap& attributes, const char* name)
{
    // A missing attribute reads as an empty string.
    const auto it = attributes.find(name);
    return it != attributes.end() ? it->second : std::string();
}

// The colour of add and multiply: six digits, with or without 0x, are an opaque colour; any other
// text is taken as 0xAARRGGBB.
std::uint32_t EditColor(const std::string& text)
{
    std::uint32_t color = AttributeHex(text);
    // Examples: "0xFF8800" (8 characters with a 0x prefix) and "FF8800" (6 characters) both get
    // byte 3 forced to 0xFF. "80FF8800" has 8 characters but no prefix, so it keeps the value
    // AttributeHex gives it.
    const bool prefixed = text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (prefixed || text.size() == 6) {
        color |= 0xFF000000u;
    }
    return color;
}

template <typename PixelEdit>
void ForEachPixel(ISurface& surface, PixelEdit edit)
{
    // Each row is fetched through GetRow, so row padding never matters. A row is treated as width
    // pixels of 4 bytes, so callers use this only on four-byte formats. The first row the surface
    // cannot give stops the walk and leaves the rest unedited.
    const std::int32_t width = surface.GetWidth();
    for (std::int32_t y = 0; y < surface.GetHeight(); ++y) {
        std::uint8_t* row = surface.GetRow(y);
        if (!row) {
            return;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            edit(row + x * 4);
        }
    }
}

std::uint8_t Byte(std::int32_t value)
{
    // The value is clamped into a byte: 300 becomes 255 and -4 becomes 0.
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

std::shared_ptr<ISurface> CSolvaneLayer::DetachSurface(ILayer& owner, const std::shared_ptr<ISurface>& surface)
{
    if (!m_surfaceManager) {
        return surface;
    }
    // This layer's use of the cached surface is given back first. If the surface then has no cache
    // name, it is dropped from the kept surfaces and edited in place.
    m_surfaceManager->Release(surface.get());
    if (!m_surfaceManager->GetName(surface.get())) {
        m_surfaceManager->DropKeptSurface(surface.get());
        return surface;
    }
    // Others still show the cached image: edit a private copy.
    std::shared_ptr<ISurface> copy = Renderer() ? Renderer()->CreateSurface() : nullptr;
    // If there is no renderer, no new surface, or a nonzero result from Create, the edit falls
    // back to the cached surface itself.
    if (!copy || copy->Create(surface->GetWidth(), surface->GetHeight(), surface->GetFormat(), 0)) {
        return surface;
    }
    copy->Lock();
    // Only the smaller pitch is copied per row, so neither row is overrun when the two surfaces
    // pad their rows differently.
    const std::int32_t bytes = std::min(surface->GetPitch(), copy->GetPitch());
    for (std::int32_t y = 0; y < surface->GetHeight(); ++y) {
        const std::uint8_t* from = surface->GetRow(y);
        std::uint8_t* to = copy->GetRow(y);
        if (from && to && bytes > 0) {
            std::memcpy(to, from, static_cast<std::size_t>(bytes));
        }
    }
    // The copy replaces the image on the owning layer, so the layer shows the edited pixels and
    // the cached image stays as it was.
    owner.SetSurface(copy);
    return copy;
}

std::string CSolvaneLayer::PixelOperation(const AttributeMap& attributes)
{
    if (auto* animation = dynamic_cast<CAnimationLayer*>(ForeHolder().get())) {
        // Over a copy: frames are replaced by their private copies on the way.
        const CAnimationLayer::FrameMap frames = animation->GetFrames();
        // Frames are edited one after another. The first error ends the walk, and frames before it
        // stay edited.
        for (const auto& [time, frame] : frames) {
            const auto layer = std::dynamic_pointer_cast<ILayer>(frame);
            if (!layer) {
                return std::string();
            }
            const auto surface = layer->GetSurface();
            if (!surface) {
                return kFrameWithoutSurface;
            }
            surface->Lock();
            // The surface is locked before GetRow is asked for pixel memory; a null first row
            // means the image cannot be edited.
            if (!surface->GetRow(0)) {
                return kFrameNotEditable;
            }
            const std::string error = EditSurface(DetachSurface(*layer, surface), attributes);
            if (!error.empty()) {
                return error;
            }
        }
        return std::string();
    }
    const auto surface = GetSurface();
    if (!surface) {
        return kLayerHasNoSurface;
    }
    surface->Lock();
    if (!surface->GetRow(0)) {
        return kNotEditable;
    }
    return EditSurface(DetachSurface(*this, surface), attributes);
}

std::string CSolvaneLayer::EditSurface(const std::shared_ptr<ISurface>& surface, const AttributeMap& attributes)
{
    const std::string mode = Attribute(attributes, "mode");
    // A missing or unknown mode is not an error: the surface is left untouched and an empty string
    // is returned.
    if (mode != "negative" && mode != "gray" && mode != "sepia" && mode != "add" && mode != "multiply" &&
        mode != "blend") {
        return std::string();
    }
    if (!surface) {
        return kLayerHasNoSurface;
    }
    surface->Lock();
    const std::int32_t format = surface->GetFormat();
    // The colour edits are defined on 4-byte pixels; a one-byte image is left as it is.
    const bool fourBytes = format == Xrgb32 || format == Argb32;
    if (mode == "negative" && fourBytes) {
        // Only bytes 0 to 2 are inverted; byte 3 keeps its value.
        ForEachPixel(*surface, [](std::uint8_t* p) {
            p[0] = static_cast<std::uint8_t>(255 - p[0]);
            p[1] = static_cast<std::uint8_t>(255 - p[1]);
            p[2] = static_cast<std::uint8_t>(255 - p[2]);
        });
    } else if (mode == "gray" && fourBytes) {
        ForEachPixel(*surface, [](std::uint8_t* p) {
            // Example: the bytes (0, 0, 255) give y = 255 × 0.298912 = 76.2, so all three bytes
            // become 76.
            const float y = static_cast<float>(p[0]) * 0.114478f + static_cast<float>(p[1]) * 0.586611f +
                            static_cast<float>(p[2]) * 0.298912f;
            p[0] = p[1] = p[2] = Byte(static_cast<std::int32_t>(y));
        });
    } else if (mode == "sepia" && fourBytes) {
        ForEachPixel(*surface, [](std::uint8_t* p) {
            const float y = static_cast<float>(p[2]) * 0.298912f + static_cast<float>(p[1]) * 0.586611f +
                            static_cast<float>(p[0]) * 0.114478f;
            // Example: y = 200 gives byte 2 = 48000 >> 8 = 187, byte 1 = 40000 >> 8 = 156, and
            // byte 0 = 29000 >> 8 = 113.
            p[2] = Byte(static_cast<std::int32_t>(y * 240.0f) >> 8);
            p[1] = Byte(static_cast<std::int32_t>(y * 200.0f) >> 8);
            p[0] = Byte(static_cast<std::int32_t>(y * 145.0f) >> 8);
        });
    } else if (mode == "add" && fourBytes) {
        const std::uint32_t color = EditColor(Attribute(attributes, "color"));
        ForEachPixel(*surface, [color](std::uint8_t* p) {
            // All four bytes, byte 3 included, get the matching colour byte added with clamping.
            // For example, 200 + 0x80 = 328 is clamped to 255.
            for (int i = 0; i < 4; ++i) {
                p[i] = Byte(p[i] + static_cast<std::int32_t>((color >> (8 * i)) & 0xFF));
            }
        });
    } else if (mode == "multiply" && fourBytes) {
        const std::uint32_t color = EditColor(Attribute(attributes, "color"));
        ForEachPixel(*surface, [color](std::uint8_t* p) {
            // Only bytes 0 to 2 are scaled, and byte 3 is kept. Example: 200 × 128 >> 8 = 100.
            for (int i = 0; i < 3; ++i) {
                p[i] = static_cast<std::uint8_t>((p[i] * ((color >> (8 * i)) & 0xFF)) >> 8);
            }
        });
    } else if (mode == "blend") {
        std::shared_ptr<ISurface> image =
            m_surfaceManager ? m_surfaceManager->GetSurface(Attribute(attributes, "file")) : nullptr;
        // A missing surface manager and a file that cannot be found both answer
        // ImageNotUsableText.
        if (!image) {
            return ImageNotUsableText();
        }
        m_surfaceManager->Release(image.get());
        image->Lock();
        // A null first row after Lock means the blend image has no readable pixels.
        if (!image->GetRow(0)) {
            return kBlendFileEconomized;
        }
        // Far beyond any surface either way; keeps the edges within the integer range.
        constexpr std::int32_t kFar = 1 << 28;
        const std::int32_t left = std::clamp(AttributeInt(Attribute(attributes, "left")), -kFar, kFar);
        const std::int32_t top = std::clamp(AttributeInt(Attribute(attributes, "top")), -kFar, kFar);
        const auto place = MakeRect(left, top, image->GetWidth(), image->GetHeight());
        const auto bounds = MakeRect(0, 0, surface->GetWidth(), surface->GetHeight());
        // ClipBlitRects trims the placed image to the target's bounds. An image lying wholly
        // outside gives an empty area and changes nothing.
        const CBlitArea area = ClipBlitRects(place, bounds, nullptr, nullptr);
        if (area.nonEmpty) {
            // Only the four pairings of Xrgb32 and Argb32 are drawn. Any other target or source
            // format leaves the surface unchanged and still reports success.
            const std::int32_t from = image->GetFormat();
            if (format == Xrgb32 && from == Xrgb32) {
                BlitCopy(*surface, *image, area);
            } else if (format == Xrgb32 && from == Argb32) {
                BlitAlphaOntoOpaque(*surface, *image, area);
            } else if (format == Argb32 && from == Xrgb32) {
                BlitOpaqueSource(*surface, *image, area);
            } else if (format == Argb32 && from == Argb32) {
                BlendNormalAlphaSource(*surface, *image, area);
            }
        }
    }
    return std::string();
}

}  // namespace solvane
