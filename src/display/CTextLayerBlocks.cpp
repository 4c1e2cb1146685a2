/*
 * Builds the character, block and line objects that a text layer uses to lay out and draw text.
 * Each block turns one unit of text and its ruby into rows of characters, and each character owns
 * one glyph layer cut from the font renderer's surface. Lines sum the widths, heights and body
 * counts of their blocks, then align and anchor them in the text area. Bounds, outlines, change
 * flags, updates and draws all pass down the tree from line to block to character.
 */
#include "display/CTextLayer.h"

#include "media/font/CFontRenderer.h"
#include "media/render/IGraphicsRenderer.h"

#include <algorithm>

namespace solvane {

using COneLine = CTextLayer::COneLine;
using COneBlock = CTextLayer::COneBlock;
using COneChar = CTextLayer::COneChar;

// ---- characters

COneChar::COneChar(CTextLayer& layer, std::uint32_t code, bool ruby)
    : index(layer.charCount), baseAlpha(layer.values.alpha), baseXScale(layer.values.xscale),
      baseYScale(layer.values.yscale), baseRotate(layer.values.rotate)
{
    const CTextLayer::CFontValues& v = layer.values;
    if (layer.fontRenderer && layer.renderer) {
        const CFontRenderer::CClippedSurface image = layer.fontRenderer->GetGlyph(
            code, static_cast<std::int32_t>(v.color), static_cast<std::int32_t>(v.shadowcolor),
            static_cast<std::int32_t>(v.outlinecolor));
        if (image.GetSurface()) {
            glyph = layer.renderer->CreateLayer();
            glyph->SetSurface(image.GetSurface());
            glyph->SetClip(image.GetRect());
            // Anchoring at the glyph's centre makes scale and rotation tweens turn each character
            // about its middle.
            SetAnchorX(glyph->GetWidth() * 0.5f);
            SetAnchorY(glyph->GetHeight() * 0.5f);
            glyph->SetLayerMode(v.layermode);
            // The advance includes kerning, so the sum of a row's advances has one kerning too
            // many at its end; the block constructor takes that off.
            advance = glyph->GetWidth() + (ruby ? v.rubykerning : v.kerning);
        }
    }
    ++layer.charCount;
}

COneChar::COneChar(const COneChar& other)
    : CDisplayObject(other), index(other.index), x(other.x), y(other.y), advance(other.advance),
      baseAlpha(other.baseAlpha), baseXScale(other.baseXScale), baseYScale(other.baseYScale),
      baseRotate(other.baseRotate)
{
    if (other.glyph) {
        // The copy gets its own glyph layer from Clone(true); if the clone is not an ILayer, glyph
        // is left null.
        glyph = std::dynamic_pointer_cast<ILayer>(other.glyph->Clone(true));
    }
}

std::unique_ptr<COneChar> COneChar::CloneChar() const
{
    return std::unique_ptr<COneChar>(new COneChar(*this));
}

std::shared_ptr<IDisplayObject> COneChar::Clone(bool copyState) const
{
    if (!copyState) {
        // Without state the result is a bare character with no glyph and index 0.
        return std::shared_ptr<COneChar>(new COneChar());
    }
    return std::shared_ptr<COneChar>(CloneChar().release());
}

// Restores position and base values after tweens have moved or faded the character.
void COneChar::ResetProperties()
{
    SetLeft(x);
    SetTop(y);
    SetAlpha(baseAlpha);
    SetXScale(baseXScale);
    SetYScale(baseYScale);
    SetRotate(baseRotate);
}

std::uint32_t COneChar::GetChangeFlags() const
{
    // Changes to the glyph layer count as changes to the character.
    return CDisplayObject::GetChangeFlags() | (glyph ? glyph->GetChangeFlags() : 0u);
}

void COneChar::ClearHandledChanges()
{
    CDisplayObject::ClearHandledChanges();
    if (glyph) {
        glyph->ClearHandledChanges();
    }
}

void COneChar::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    if (!glyph) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    // The glyph gets the character's transform as a parent matrix and applies its own.
    glyph->ExtendBounds(box, local, false);
}

void COneChar::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    if (!glyph) {
        return;
    }
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    glyph->AppendOutline(out, local, false);
}

void COneChar::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (glyph) {
        glyph->Update(world, alpha);
    }
}

void COneChar::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (glyph) {
        glyph->Draw(world, alpha);
    }
}

// ---- blocks

COneBlock::COneBlock(CTextLayer& layer, std::string_view text, std::string_view ruby)
    : baseAlpha(layer.values.entirealpha), baseXScale(layer.values.entirexscale), baseYScale(layer.values.entireyscale),
      baseRotate(layer.values.entirerotate), style(layer.values.style)
{
    const CTextLayer::CFontValues& v = layer.values;
    // Line-break and indent flags are set only when the text is exactly one character long. Head
    // and foot prohibitions are skipped for the first block after a new line.
    if (!text.empty() && CharacterLengthAt(text, 0, layer.encoding) == text.size()) {
        const std::string c(text);
        if (!layer.afterNewLine) {
            flags |= layer.prohibitHead.count(c) ? kHeadProhibited : 0;
            flags |= layer.prohibitFoot.count(c) ? kFootProhibited : 0;
        }
        if (layer.indentPairs.count(c)) {
            flags |= kIndentOpener;
        } else if (!layer.indentClosers.empty() && layer.indentClosers.back() == c) {
            flags |= kIndentCloser;
        }
    }
    if (v.size != 0 && !text.empty()) {
        MakeRow(layer, text, false);
    }
    if (v.rubysize != 0 && !ruby.empty()) {
        MakeRow(layer, ruby, true);
    }

    float bodySum = 0.0f;
    for (const auto& c : chars) {
        bodySum += c->advance;
    }
    float rubySum = 0.0f;
    for (const auto& c : rubyChars) {
        rubySum += c->advance;
    }
    // Ink width is the advance sum minus one trailing kerning. For example, two 24-wide body
    // characters with kerning 0 give 48, and four 8-wide ruby characters give 32.
    const float body = chars.empty() ? 0.0f : bodySum - v.kerning;
    const float rubyWidth = rubyChars.empty() ? 0.0f : rubySum - v.rubykerning;
    // The narrower row spreads evenly under or over the wider one.
    const auto spread = [](CharList& row, float gap) {
        float x = gap;
        for (const auto& c : row) {
            c->x = x;
            x += c->advance + gap;
        }
    };
    // The narrower row gets gap = difference / (count + 1) before each character. With 48 against
    // 32, the ruby gap is 16/5 = 3.2, so ruby x values are 3.2, 14.4, 25.6 and 36.8.
    if (rubyWidth > body) {
        width = rubySum;
        spread(rubyChars, 0.0f);
        spread(chars, (rubyWidth - body) / static_cast<float>(chars.size() + 1));
    } else {
        width = bodySum;
        spread(chars, 0.0f);
        spread(rubyChars, body > rubyWidth ? (body - rubyWidth) / static_cast<float>(rubyChars.size() + 1) : 0.0f);
    }
    // Every block has full line height, since the ruby row is reserved even when there is no ruby.
    // Body characters sit below that row and ruby characters sit at spacetop.
    height = v.LineHeight();
    const float bodyY = v.RubyRowHeight();
    for (const auto& c : chars) {
        c->y = bodyY;
    }
    for (const auto& c : rubyChars) {
        c->y = v.spacetop;
    }
}

void COneBlock::MakeRow(CTextLayer& layer, std::string_view text, bool ruby)
{
    const CTextLayer::CFontValues& v = layer.values;
    CFontRenderer* fonts = layer.fontRenderer.get();
    if (!fonts) {
        return;
    }
    const std::string& face = ruby ? v.rubyface : v.face;
    const std::int32_t size = ruby ? v.rubysize : v.size;
    // Style bits: 0x08 bold, 0x10 italic, 0x20 underline, 0x40 strikeout.
    const bool bold = (v.style & 0x08) != 0;
    const bool italic = (v.style & 0x10) != 0;
    const bool current = fonts->GetFaceName() == face && fonts->GetSize() == size &&
                         ((fonts->GetStyle() & CFontRenderer::kBold) != 0) == bold &&
                         ((fonts->GetStyle() & CFontRenderer::kItalic) != 0) == italic;
    // SetFont is called only when face, size or style differ from the renderer's current font. If
    // it returns true, the row is left empty.
    if (!current && fonts->SetFont(face, size, bold, italic)) {
        return;
    }
    fonts->SetUnderline((v.style & 0x20) != 0);
    fonts->SetStrikeout((v.style & 0x40) != 0);
    fonts->SetShadow(ruby ? v.rubyshadow : v.shadow);
    fonts->SetOutline(ruby ? v.rubyoutline : v.outline);
    CharList& row = ruby ? rubyChars : chars;
    for (std::size_t pos = 0; pos < text.size();) {
        // A length of at least 1 keeps the loop moving when CharacterLengthAt returns 0.
        const std::size_t length = std::max<std::size_t>(1, CharacterLengthAt(text, pos, layer.encoding));
        const std::uint32_t code = fonts->GetCharCode(text.substr(pos, length));
        // Characters are made through the layer's virtual CreateChar, so derived layers can supply
        // their own character type.
        row.push_back(layer.CreateChar(code, ruby));
        pos += length;
    }
}

COneBlock::COneBlock(const COneBlock& other)
    : CDisplayObject(other), width(other.width), height(other.height), baseLeft(other.baseLeft), baseTop(other.baseTop),
      flags(other.flags), baseAlpha(other.baseAlpha), baseXScale(other.baseXScale), baseYScale(other.baseYScale),
      baseRotate(other.baseRotate), style(other.style)
{
    for (const auto& c : other.chars) {
        chars.push_back(c->CloneChar());
    }
    for (const auto& c : other.rubyChars) {
        rubyChars.push_back(c->CloneChar());
    }
    // Only an attached ILayer is cloned; any other attached object is not carried into the copy.
    if (std::dynamic_pointer_cast<ILayer>(other.attached)) {
        attached = other.attached->Clone(true);
    }
}

std::unique_ptr<COneBlock> COneBlock::CloneBlock() const
{
    return std::unique_ptr<COneBlock>(new COneBlock(*this));
}

std::shared_ptr<IDisplayObject> COneBlock::Clone(bool copyState) const
{
    if (!copyState) {
        return std::make_shared<CDisplayObject>();
    }
    return std::shared_ptr<COneBlock>(CloneBlock().release());
}

void COneBlock::ResetProperties()
{
    SetLeft(baseLeft);
    SetTop(baseTop);
    SetAlpha(baseAlpha);
    SetXScale(baseXScale);
    SetYScale(baseYScale);
    SetRotate(baseRotate);
    for (const auto& c : chars) {
        c->ResetProperties();
    }
    for (const auto& c : rubyChars) {
        c->ResetProperties();
    }
}

void COneBlock::AttachObject(std::shared_ptr<IDisplayObject> object, bool nextRow)
{
    if (object) {
        // In block coordinates, the object is placed just right of the block on the same row, or
        // under its left edge on the next row.
        object->SetLeft(nextRow ? 0.0f : width);
        object->SetTop(nextRow ? height : 0.0f);
    }
    attached = std::move(object);
}

std::int32_t COneBlock::GetFirstCharIndex() const
{
    // Blocks without body characters, such as indent spacers, report 0.
    return chars.empty() ? 0 : chars.front()->index;
}

std::int32_t COneBlock::GetLastCharIndex() const
{
    if (chars.empty()) {
        return 0;
    }
    // Ruby characters are created after the body characters, so when ruby exists the last ruby
    // index is the block's highest.
    return rubyChars.empty() ? chars.back()->index : rubyChars.back()->index;
}

std::uint32_t COneBlock::GetChangeFlags() const
{
    std::uint32_t bits = CDisplayObject::GetChangeFlags();
    for (const auto& c : chars) {
        bits |= c->GetChangeFlags();
    }
    for (const auto& c : rubyChars) {
        bits |= c->GetChangeFlags();
    }
    return bits;
}

void COneBlock::ClearHandledChanges()
{
    CDisplayObject::ClearHandledChanges();
    for (const auto& c : chars) {
        c->ClearHandledChanges();
    }
    for (const auto& c : rubyChars) {
        c->ClearHandledChanges();
    }
}

void COneBlock::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    CDisplayObject::ExtendBounds(box, local, true);
    for (const auto& c : chars) {
        c->ExtendBounds(box, local, false);
    }
    for (const auto& c : rubyChars) {
        c->ExtendBounds(box, local, false);
    }
}

void COneBlock::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    CDisplayObject::AppendOutline(out, local, true);
    for (const auto& c : chars) {
        c->AppendOutline(out, local, false);
    }
    for (const auto& c : rubyChars) {
        c->AppendOutline(out, local, false);
    }
}

void COneBlock::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    // Ruby is updated and drawn first and the attached object last, so body characters lie over
    // ruby and the attached object lies over both.
    for (const auto& c : rubyChars) {
        c->Update(world, alpha);
    }
    for (const auto& c : chars) {
        c->Update(world, alpha);
    }
    if (attached) {
        attached->Update(world, alpha);
    }
}

void COneBlock::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    for (const auto& c : rubyChars) {
        c->Draw(world, alpha);
    }
    for (const auto& c : chars) {
        c->Draw(world, alpha);
    }
    if (attached) {
        attached->Draw(world, alpha);
    }
}

// ---- lines

COneLine::COneLine(const COneLine& other)
    : CDisplayObject(other), width(other.width), height(other.height), charCount(other.charCount)
{
    for (const auto& b : other.blocks) {
        blocks.push_back(b->CloneBlock());
    }
}

std::unique_ptr<COneLine> COneLine::CloneLine() const
{
    return std::unique_ptr<COneLine>(new COneLine(*this));
}

std::shared_ptr<IDisplayObject> COneLine::Clone(bool copyState) const
{
    if (!copyState) {
        return std::make_shared<COneLine>();
    }
    return std::shared_ptr<COneLine>(CloneLine().release());
}

bool COneLine::IsEmptyOrSpacer() const
{
    // A single block with no body and no ruby characters is the indent spacer made at a line
    // start.
    return blocks.empty() || (blocks.size() == 1 && blocks.front()->chars.empty() && blocks.front()->rubyChars.empty());
}

void COneLine::AddBlock(std::unique_ptr<COneBlock> block)
{
    width += block->width;
    height = std::max(height, block->height);
    charCount += block->BodyCount();
    blocks.push_back(std::move(block));
}

std::unique_ptr<COneBlock> COneLine::RemoveLastBlock()
{
    // The line must hold at least one block. Height is recomputed by scanning the remaining
    // blocks, because a max cannot be undone.
    std::unique_ptr<COneBlock> block = std::move(blocks.back());
    blocks.pop_back();
    width -= block->width;
    charCount -= block->BodyCount();
    height = 0.0f;
    for (const auto& b : blocks) {
        height = std::max(height, b->height);
    }
    return block;
}

void COneLine::Align(const CTextLayer::CFontValues& values)
{
    std::int32_t mode = values.align;
    // Modes are 0 left, 1 centre, 2 right and 3 justify. Justify with fewer than two blocks falls
    // back to left, which also avoids dividing by zero. Other modes leave baseLeft as it was.
    if (mode == 3 && blocks.size() < 2) {
        mode = 0;
    }
    if (mode >= 0 && mode <= 3) {
        const float room = values.width - width;
        float x = mode == 1 ? room * 0.5f : mode == 2 ? room : 0.0f;
        // For example, an area 640 wide holding 600 of blocks in three blocks gives a gap of 20
        // between them.
        const float gap = mode == 3 ? room / static_cast<float>(blocks.size() - 1) : 0.0f;
        for (const auto& b : blocks) {
            b->baseLeft = x;
            x += b->width + gap;
        }
    }
    // An empty line still takes one line height, so it advances the page.
    if (height == 0.0f) {
        height = values.LineHeight();
    }
    for (const auto& b : blocks) {
        // Blocks are bottom-aligned within the line.
        b->baseTop = height - b->height;
    }
    if (values.vertical) {
        SetRotate(90.0f);
    }
}

void COneLine::Place(const CTextLayer::CFontValues& values)
{
    // The line's anchor is the text-area origin relative to the line's own position.
    SetAnchorX(values.left - GetLeft());
    SetAnchorY(values.top - GetTop());
    for (const auto& b : blocks) {
        // Each block's anchor is the area-wide entire anchor point expressed relative to the
        // block's base position. ResetProperties then returns the block and its characters to
        // their laid-out values.
        b->SetAnchorX(values.entireanchorx - b->baseLeft);
        b->SetAnchorY(values.entireanchory - (GetTop() - values.top) - b->baseTop);
        b->ResetProperties();
    }
}

std::uint32_t COneLine::GetChangeFlags() const
{
    std::uint32_t bits = CDisplayObject::GetChangeFlags();
    for (const auto& b : blocks) {
        bits |= b->GetChangeFlags();
    }
    return bits;
}

void COneLine::ClearHandledChanges()
{
    CDisplayObject::ClearHandledChanges();
    for (const auto& b : blocks) {
        b->ClearHandledChanges();
    }
}

void COneLine::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    for (const auto& b : blocks) {
        b->ExtendBounds(box, local, false);
    }
}

void COneLine::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    for (const auto& b : blocks) {
        b->AppendOutline(out, local, false);
    }
}

void COneLine::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    for (const auto& b : blocks) {
        b->Update(world, alpha);
    }
}

void COneLine::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    for (const auto& b : blocks) {
        b->Draw(world, alpha);
    }
}

}  // namespace solvane
