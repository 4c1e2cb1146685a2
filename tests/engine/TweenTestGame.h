/*
 * Gives tween tests a one-script game, a 32 x 24 screen, layers built in code, PNG files written
 * into the game folder and a way to read back frame colours. TweenGame writes the script when it
 * is built. AddLayer fills a renderer surface and hangs the new layer on the stage's root under an
 * id, where Layer finds it again. Run hands a tag straight to the engine's dispatcher, and Records
 * reaches that id's list of blocks in the save data.
 */
#pragma once

#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "save/CSaveData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace solvane::test {

// A one-script game on a 32 x 24 screen logging errors only, with layers made in code.
struct TweenGame : GameRunner {
    explicit TweenGame(const std::string& script) : GameRunner(Options()) { WriteFile("first.iet", script); }

    static GameRunner::Options Options()
    {
        GameRunner::Options options;
        // Debug level 1 is what keeps this runner's log to errors.
        options.debugLevel = 1;
        return options;
    }

    // operator[] adds an empty list for an id not yet seen, so reading a layer that recorded
    // nothing gives an empty vector rather than failing.
    std::vector<CScriptBlock>& Records(const std::string& id) { return Engine().GetSaveData()->layerBlocks[id]; }

    // An opaque plain-colour layer on the back page (flip to show it).
    std::shared_ptr<CSolvaneLayer> AddLayer(const std::string& id, std::uint32_t rgb, int width = 32, int height = 24)
    {
        const auto& renderer = Stage().GetRenderer();
        auto surface = renderer->CreateSurface();
        surface->Create(width, height, 1, 0);
        surface->Lock();
        // The top byte is forced to 0xFF so the layer is opaque whatever rgb holds; rgb 0x336699
        // fills with 0xFF336699.
        surface->Fill(static_cast<std::int32_t>(0xFF000000u | rgb));
        surface->PadEdges();
        auto content = renderer->CreateLayer();
        content->SetSurface(surface);
        auto layer = std::make_shared<CSolvaneLayer>(renderer, content, Stage().GetSurfaceManager());
        Stage().GetRootLayer()->SetLayer(id, layer);
        return layer;
    }

    std::shared_ptr<CSolvaneLayer> Layer(const std::string& id)
    {
        return std::dynamic_pointer_cast<CSolvaneLayer>(Stage().GetRootLayer()->FindLayer(id));
    }

    void Run(const std::string& tag, AttributeMap attributes = {})
    {
        CScriptBlock block(tag);
        block.attributes = std::move(attributes);
        // false is the replay flag, so the tag runs as a fresh tag from the script would.
        Engine().DispatchTag(block, false);
    }

    // An 8-bit gray PNG from rows of values.
    void WriteGrayPng(const std::string& name, int width, int height, const std::vector<std::uint8_t>& values)
    {
        PngSpec spec;
        spec.width = width;
        spec.height = height;
        // PNG colour type 0 is grayscale, one byte per pixel at this depth, so values must hold
        // width * height bytes, row after row.
        spec.colourType = 0;
        spec.rows = values;
        WriteFile(name, EncodePng(spec));
    }

    // An opaque one-colour RGB PNG.
    void WriteColourPng(const std::string& name, int width, int height, std::uint32_t rgb)
    {
        PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colourType = 2;
        // Colour type 2 takes three bytes per pixel in R, G, B order; 0x336699 gives 0x33, 0x66
        // and 0x99 for each pixel.
        for (int i = 0; i < width * height; ++i) {
            spec.rows.push_back(static_cast<std::uint8_t>(rgb >> 16));
            spec.rows.push_back(static_cast<std::uint8_t>(rgb >> 8));
            spec.rows.push_back(static_cast<std::uint8_t>(rgb));
        }
        WriteFile(name, EncodePng(spec));
    }
};

// The 0xRRGGBB of a frame pixel.
inline std::uint32_t Rgb(ISurface& frame, int x, int y)
{
    // A pixel that GetPixel cannot give comes back as 0xADBEEF after the mask, so a test that
    // expects a real colour fails there.
    return frame.GetPixel({x, y}).value_or(0xDEADBEEFu) & 0xFFFFFFu;
}

}  // namespace solvane::test
