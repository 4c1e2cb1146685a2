/*
 * Lets runs of text act as links, each with a handler. BeginLink or BeginColorLink opens a link,
 * and while it is open CreateChar builds characters that carry a hover layer with click and
 * rollover handlers. AddBlock then adds each placed block's characters to the newest link. Each
 * frame, OnUpdate calls every link's Update, which reads the flags the handlers set: a click
 * disables all links and runs the handler, and a change in hover starts or ends the effect. Mode 0
 * pulses a white box over the characters; mode 1 draws a glyph in the hover colours in place of
 * the normal one.
 */
#include "display/CLinkableTextLayer.h"

#include "base/TTween.h"
#include "base/TweenTable.h"
#include "media/font/CFontRenderer.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <cmath>
#include <unordered_map>

namespace solvane {

using CLinkableOneChar = CLinkableTextLayer::CLinkableOneChar;

// ---- characters

CLinkableOneChar::CLinkableOneChar(CLinkableTextLayer& layer, std::uint32_t code, bool ruby)
    : COneChar(layer, code, ruby), mode(layer.linkMode)
{
    // A character made while no link is open, or with no renderer, gets no hover layer and no
    // handlers.
    if (!layer.linkOpen || !layer.renderer) {
        return;
    }
    const CFontValues& v = layer.values;
    if (mode == 0) {
        // A white box over the character's row, spacing above it included.
        const float h = ruby ? static_cast<float>(v.rubysize) + v.spacetop + static_cast<float>(v.rubyshadow) +
                                   2.0f * static_cast<float>(v.rubyoutline)
                             : static_cast<float>(v.size) + v.spacemiddle + static_cast<float>(v.shadow) +
                                   2.0f * static_cast<float>(v.outline) + v.spacebottom;
        std::shared_ptr<ISurface> box = layer.renderer->CreateSurface();
        if (!box ||
            box->Create(static_cast<std::int32_t>(std::ceil(advance)), static_cast<std::int32_t>(std::ceil(h)), 2, 0)) {
            return;
        }
        box->Lock();
        box->Fill(static_cast<std::int32_t>(0xFFFFFFFFu));
        box->PadEdges();
        hoverLayer = layer.renderer->CreateLayer();
        hoverLayer->SetSurface(box);
        // Raised by the spacing above the row, so the box also covers that gap.
        hoverLayer->SetTop(ruby ? -v.spacetop : -v.spacemiddle);
        // Starts invisible; the hover pulse in BeginHover raises its alpha.
        hoverLayer->SetAlpha(0.0f);
        hoverLayer->SetLayerMode(1);
    } else if (layer.fontRenderer) {
        // Colours past the end of hoverColors count as 0; BeginColorLink pads the list to three,
        // so this only applies when the list is short.
        const auto color = [&](std::size_t i) {
            return static_cast<std::int32_t>(i < layer.hoverColors.size() ? layer.hoverColors[i] : 0u);
        };
        const CFontRenderer::CClippedSurface image = layer.fontRenderer->GetGlyph(code, color(0), color(1), color(2));
        if (!image.GetSurface()) {
            return;
        }
        hoverLayer = layer.renderer->CreateLayer();
        hoverLayer->SetSurface(image.GetSurface());
        hoverLayer->SetClip(image.GetRect());
        hoverLayer->SetLayerMode(v.layermode);
    }
    // Also reached in colour mode with no font renderer; SetHandlers then does nothing because
    // there is no hover layer.
    EnableLink();
}

CLinkableOneChar::CLinkableOneChar(const CLinkableOneChar& other)
    : COneChar(other), clicked(other.clicked), hovered(other.hovered), mode(other.mode)
{
    // The copy gets a hover layer of its own, answering to this character; the source keeps its
    // layer and its pulse, so both characters stay whole.
    if (other.hoverLayer) {
        hoverLayer = std::dynamic_pointer_cast<ILayer>(other.hoverLayer->Clone(true));
        // Handlers are bound on the copy only if the source's were bound, judged by whether its
        // click handler is set. The new lambdas capture the copy's own this.
        SetHandlers(other.hoverLayer->GetEventHandler(LayerEventClick) != nullptr);
    }
}

CLinkableOneChar::~CLinkableOneChar()
{
    // The hover layer's handlers capture this, so they are removed before the character goes away;
    // the pulse is stopped so it no longer drives this character.
    StopPulse();
    if (hoverLayer) {
        SetHandlers(false);
    }
}

std::unique_ptr<CTextLayer::COneChar> CLinkableOneChar::CloneChar() const
{
    return std::unique_ptr<COneChar>(new CLinkableOneChar(*this));
}

void CLinkableOneChar::SetHandlers(bool bound)
{
    if (!hoverLayer) {
        return;
    }
    // Each handler only sets a flag; COneLink::Update reads the flags once per frame.
    hoverLayer->SetEventHandler(LayerEventClick, bound ? LayerEventHandler([this] { OnLinkClick(); }) : nullptr);
    hoverLayer->SetEventHandler(LayerEventRollover, bound ? LayerEventHandler([this] { OnLinkRollOver(); }) : nullptr);
    hoverLayer->SetEventHandler(LayerEventRollout, bound ? LayerEventHandler([this] { OnLinkRollOut(); }) : nullptr);
}

void CLinkableOneChar::StopPulse()
{
    // Only mode 0 registers a real tween; in mode 1 the id is just a nonzero hover marker.
    if (mode == 0 && hoverTweenId != 0) {
        if (ITween* tween = FindTweenById(hoverTweenId)) {
            tween->Stop();
        }
    }
    // A disabled colour link shows its own glyph again.
    hoverTweenId = 0;
}

void CLinkableOneChar::EnableLink()
{
    SetHandlers(true);
}

void CLinkableOneChar::DisableLink()
{
    clicked = false;
    hovered = false;
    StopPulse();
    if (hoverLayer) {
        if (mode == 0) {
            hoverLayer->SetAlpha(0.0f);
        }
        SetHandlers(false);
    }
}

void CLinkableOneChar::BeginHover()
{
    if (mode != 0) {
        // In colour mode a nonzero id alone marks hovering, and OnDraw then shows the hover glyph.
        hoverTweenId = 1;
        return;
    }
    StopPulse();
    if (!hoverLayer) {
        return;
    }
    // The tween holds the layer weakly, so a running pulse never keeps a removed hover layer
    // alive.
    std::weak_ptr<ILayer> target = hoverLayer;
    auto pulse = std::make_unique<TTween<float>>(
        [target](float a) {
            if (auto layer = target.lock()) {
                layer->SetAlpha(a);
            }
        },
        0.0f, 0.5f, 500, 0);
    pulse->yoyoCount = -1;
    hoverTweenId = RegisterTween(std::move(pulse));
}

void CLinkableOneChar::EndHover()
{
    if (mode != 0) {
        hoverTweenId = 0;
        return;
    }
    // If the tween is already gone, the box is hidden at once.
    auto* pulse = dynamic_cast<TTween<float>*>(hoverTweenId != 0 ? FindTweenById(hoverTweenId) : nullptr);
    if (pulse) {
        // Rising: one more leg back to 0; falling: end at 0.
        pulse->yoyoCount = pulse->reversed ? 0 : 1;
    } else if (hoverLayer) {
        hoverLayer->SetAlpha(0.0f);
    }
}

std::uint32_t CLinkableOneChar::GetChangeFlags() const
{
    // Changes to the hover layer, such as the pulse's alpha, count as changes of the character.
    return COneChar::GetChangeFlags() | (hoverLayer ? hoverLayer->GetChangeFlags() : 0u);
}

void CLinkableOneChar::ClearHandledChanges()
{
    COneChar::ClearHandledChanges();
    if (hoverLayer) {
        hoverLayer->ClearHandledChanges();
    }
}

void CLinkableOneChar::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    COneChar::OnUpdate(world, alpha, changeFlags);
    if (hoverLayer) {
        hoverLayer->Update(world, alpha);
    }
}

void CLinkableOneChar::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    // A box link draws the normal glyph and then the box over it. A colour link draws only one of
    // the two glyphs.
    if (mode == 0) {
        COneChar::OnDraw(world, alpha, changeFlags);
        if (hoverLayer) {
            hoverLayer->Draw(world, alpha);
        }
        return;
    }
    if (hoverTweenId != 0 && hoverLayer) {
        hoverLayer->Draw(world, alpha);
    } else {
        COneChar::OnDraw(world, alpha, changeFlags);
    }
}

// ---- links

bool CLinkableTextLayer::COneLink::Update()
{
    bool clickedAny = false;
    bool hoveredAny = false;
    // Each click flag is cleared as soon as it is read, so one click fires the handler only once.
    for (CLinkableOneChar* c : chars) {
        clickedAny = clickedAny || c->clicked;
        c->clicked = false;
        hoveredAny = hoveredAny || c->hovered;
    }
    if (clickedAny) {
        // Every link in the layer is disabled before the handler runs, so no further click can
        // fire while it does.
        layer->DisableLinks();
        hovering = false;
        // The handler may clear the layer and so drop this link: call a copy.
        const LinkHandler call = handler;
        if (call) {
            call();
        }
        return true;
    }
    // The hover effect starts or stops only when the link's combined hover state changes, so a
    // running pulse is not restarted every frame.
    if (hovering && !hoveredAny) {
        for (CLinkableOneChar* c : chars) {
            c->EndHover();
        }
        hovering = false;
    } else if (!hovering && hoveredAny) {
        for (CLinkableOneChar* c : chars) {
            c->BeginHover();
        }
        hovering = true;
    }
    return false;
}

// ---- layer

CLinkableTextLayer::CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer,
                                       std::shared_ptr<IGraphicsRenderer> renderer)
    : CTextLayer(std::move(fontRenderer), std::move(renderer))
{
}

CLinkableTextLayer::CLinkableTextLayer(const CLinkableTextLayer& other)
    : CTextLayer(other), linkMode(other.linkMode), hoverColors(other.hoverColors), linkOpen(other.linkOpen)
{
    // The copied lines hold copies of the characters in the same places: the links of the copy
    // are rebuilt over them, so each layer's links watch only its own characters.
    std::unordered_map<const COneChar*, CLinkableOneChar*> copies;
    // Assumes the copied lines mirror the source line for line, block for block and character for
    // character, which lets the same indices pair each source character with its copy.
    const auto pair = [&](const auto& from, const auto& to) {
        for (std::size_t l = 0; l < from.size(); ++l) {
            for (std::size_t b = 0; b < from[l]->blocks.size(); ++b) {
                const COneBlock& source = *from[l]->blocks[b];
                const COneBlock& copy = *to[l]->blocks[b];
                for (std::size_t i = 0; i < source.chars.size(); ++i) {
                    copies[source.chars[i].get()] = dynamic_cast<CLinkableOneChar*>(copy.chars[i].get());
                }
                for (std::size_t i = 0; i < source.rubyChars.size(); ++i) {
                    copies[source.rubyChars[i].get()] = dynamic_cast<CLinkableOneChar*>(copy.rubyChars[i].get());
                }
            }
        }
    };
    pair(other.lines, lines);
    for (const auto& link : other.links) {
        auto copy = std::make_shared<COneLink>(this, link->handler);
        for (CLinkableOneChar* c : link->chars) {
            const auto found = copies.find(c);
            // Characters with no copy, or whose copy is not a linkable character, are left out of
            // the new link.
            if (found != copies.end() && found->second) {
                copy->chars.push_back(found->second);
            }
        }
        copy->hovering = link->hovering;
        // A link that was hovering in the source keeps its hover effect running in the copy.
        if (copy->hovering) {
            for (CLinkableOneChar* c : copy->chars) {
                c->BeginHover();
            }
        }
        links.push_back(std::move(copy));
    }
}

CLinkableTextLayer::~CLinkableTextLayer()
{
    // The links hold raw pointers into the blocks, so they are dropped here, before the CTextLayer
    // part is destroyed.
    links.clear();
}

std::shared_ptr<IDisplayObject> CLinkableTextLayer::Clone(bool copyState) const
{
    if (copyState) {
        return std::shared_ptr<CLinkableTextLayer>(new CLinkableTextLayer(*this));
    }
    // Without state, the result is a new empty layer with no font renderer and no renderer.
    return std::make_shared<CLinkableTextLayer>(nullptr, nullptr);
}

void CLinkableTextLayer::BeginLink(LinkHandler handler)
{
    if (linkOpen) {
        EndLink();
    }
    linkMode = 0;
    links.push_back(std::make_shared<COneLink>(this, std::move(handler)));
    linkOpen = true;
}

void CLinkableTextLayer::BeginColorLink(LinkHandler handler, std::vector<std::uint32_t> colors)
{
    if (linkOpen) {
        EndLink();
    }
    // Truncates or pads with 0 to exactly three colours, for the three colours passed to GetGlyph.
    colors.resize(3, 0);
    hoverColors = std::move(colors);
    BeginLink(std::move(handler));
    // Set after BeginLink, because BeginLink resets the mode to 0.
    linkMode = 1;
}

void CLinkableTextLayer::EnableLinks()
{
    for (const auto& link : links) {
        for (CLinkableOneChar* c : link->chars) {
            c->EnableLink();
        }
    }
}

void CLinkableTextLayer::DisableLinks()
{
    for (const auto& link : links) {
        for (CLinkableOneChar* c : link->chars) {
            c->DisableLink();
        }
    }
}

std::unique_ptr<CTextLayer::COneChar> CLinkableTextLayer::CreateChar(std::uint32_t code, bool ruby)
{
    return std::make_unique<CLinkableOneChar>(*this, code, ruby);
}

bool CLinkableTextLayer::AddBlock(std::unique_ptr<COneBlock> block)
{
    COneBlock* placed = block.get();
    // The block pointer is taken before the move. Its characters join the open link only when the
    // base call returns false.
    if (CTextLayer::AddBlock(std::move(block))) {
        return true;
    }
    if (linkOpen && !links.empty()) {
        auto& chars = links.back()->chars;
        for (const auto& c : placed->chars) {
            // Safe to cast because CreateChar makes every character of this layer as a
            // CLinkableOneChar.
            chars.push_back(static_cast<CLinkableOneChar*>(c.get()));
        }
        for (const auto& c : placed->rubyChars) {
            chars.push_back(static_cast<CLinkableOneChar*>(c.get()));
        }
    }
    return false;
}

void CLinkableTextLayer::DiscardBlock(std::unique_ptr<COneBlock> block)
{
    // No link may keep characters that are going away.
    for (const auto& link : links) {
        std::erase_if(link->chars, [&](CLinkableOneChar* c) {
            for (const auto& owned : block->chars) {
                if (owned.get() == c) {
                    return true;
                }
            }
            for (const auto& owned : block->rubyChars) {
                if (owned.get() == c) {
                    return true;
                }
            }
            return false;
        });
    }
    // The block is destroyed only after every link has stopped pointing at its characters.
    block.reset();
}

void CLinkableTextLayer::ClearWithTweens(const TweenList& list)
{
    CTextLayer::ClearWithTweens(list);
    links.clear();
    // Clearing also closes any open link, so later text is not linked.
    linkOpen = false;
}

void CLinkableTextLayer::Layout()
{
    // An open link is closed before layout, so text added afterwards does not join it.
    if (linkOpen) {
        EndLink();
    }
    CTextLayer::Layout();
}

void CLinkableTextLayer::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    CTextLayer::OnUpdate(world, alpha, changeFlags);
    // A fired handler may change the links: walk a copy and stop after a click.
    const std::vector<std::shared_ptr<COneLink>> current = links;
    for (const auto& link : current) {
        if (link->Update()) {
            break;
        }
    }
}

}  // namespace solvane
