/*
 * Lays text out as lines of blocks for a text layer. AddText cuts its input into units, AddWord
 * makes a block of each unit, and PlaceBlock puts the block on the last line. PlaceBlock breaks
 * lines, carries foot-prohibited blocks to the next line, hangs or pulls back head-prohibited
 * ones, and follows an indent stack (indentXs with indentClosers). The placement steps share
 * currentY, currentLine, pullingBack and placedOversize, and they change lines.back(). Layout then
 * positions every line once per change, guarded by laidOut, and the update, draw, bounds and
 * outline passes each call Layout first.
 */
#include "display/CTextLayer.h"

#include "base/TextConversion.h"
#include "base/TweenTable.h"
#include "media/font/CFont.h"
#include "media/font/CFontRenderer.h"

#include <algorithm>
#include <cstring>

namespace solvane {
namespace {

// Upper bound on the bytes CutUnit joins into one unit, so a longer word is split into several
// units.
constexpr std::size_t kMaxUnitBytes = 1023;

bool IsAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The full-width rules are written in UTF-8 here and converted for Shift_JIS layers.
std::unordered_set<std::string> DefaultRules(Encoding encoding, std::initializer_list<const char*> ascii,
                                             std::initializer_list<const char*> wide)
{
    std::unordered_set<std::string> set(ascii.begin(), ascii.end());
    // EUC-JP layers keep only the ASCII rules, with no full-width entries.
    if (encoding == Encoding::EucJp) {
        return set;
    }
    for (const char* c : wide) {
        set.insert(encoding == Encoding::Utf8 ? std::string(c) : Utf8ToShiftJis(c));
    }
    return set;
}

}  // namespace

// UTF-8 layers get kDefaultFace converted through wide characters; other encodings use it
// unchanged.
std::string CTextLayer::CFontValues::DefaultFace(Encoding encoding)
{
    return encoding == Encoding::Utf8 ? WideToUtf8(ShiftJisToWide(kDefaultFace)) : std::string(kDefaultFace);
}

// Ruby size, shadow, the outline on both sides (hence twice) and the top and middle spacing; e.g.
// rubysize 10, spacetop 2, rubyshadow 1, rubyoutline 1, spacemiddle 0 gives 10+2+1+2+0 = 15.
float CTextLayer::CFontValues::RubyRowHeight() const
{
    return static_cast<float>(rubysize) + spacetop + static_cast<float>(rubyshadow) +
           2.0f * static_cast<float>(rubyoutline) + spacemiddle;
}

// Adds the base row to the ruby row; e.g. ruby row 15, size 24, shadow 2, outline 1, spacebottom 3
// gives 15+24+2+2+3 = 46.
float CTextLayer::CFontValues::LineHeight() const
{
    return RubyRowHeight() + static_cast<float>(size) + static_cast<float>(shadow) +
           2.0f * static_cast<float>(outline) + spacebottom;
}

// The shuffle source is seeded from std::random_device, and the prohibit rules start as the
// defaults for SystemEncoding.
CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRendererIn, std::shared_ptr<IGraphicsRenderer> rendererIn)
    : fontRenderer(std::move(fontRendererIn)), renderer(std::move(rendererIn)), encoding(SystemEncoding),
      shuffleSource(std::random_device{}())
{
    values.face = values.rubyface = CFontValues::DefaultFace(encoding);
    // The placement methods dereference lines.back() without a check, so the layer always starts
    // with one empty line.
    lines.push_back(CreateLine());
    SetProhibitChars({}, {});
}

// Lines and fading lines are deep-copied through CloneLine. The tween id lists are not copied, so
// the copy's destructor does not finish the original's tweens.
CTextLayer::CTextLayer(const CTextLayer& other)
    : CDisplayObject(other), fontRenderer(other.fontRenderer), renderer(other.renderer), values(other.values),
      encoding(other.encoding), prohibitHead(other.prohibitHead), prohibitFoot(other.prohibitFoot),
      indentPairs(other.indentPairs), indentRange(other.indentRange), indentNest(other.indentNest),
      wordParts(other.wordParts), laidOut(other.laidOut), afterNewLine(other.afterNewLine),
      pullingBack(other.pullingBack), indentClosers(other.indentClosers), indentXs(other.indentXs),
      currentLine(other.currentLine), currentY(other.currentY), charCount(other.charCount),
      shownCount(other.shownCount), oversizeReporter(other.oversizeReporter), shuffleSource(other.shuffleSource)
{
    for (const auto& line : other.lines) {
        lines.push_back(line->CloneLine());
    }
    for (const auto& line : other.fadingLines) {
        fadingLines.push_back(line->CloneLine());
    }
}

CTextLayer::~CTextLayer()
{
    // Running tweens write into our characters: end them before the characters go.
    for (const int id : showTweenIds) {
        FinishTweenById(id);
    }
    for (const int id : clearTweenIds) {
        FinishTweenById(id);
    }
}

// Without copyState the result is a blank layer that has no font renderer and no renderer.
std::shared_ptr<IDisplayObject> CTextLayer::Clone(bool copyState) const
{
    if (copyState) {
        return std::shared_ptr<CTextLayer>(new CTextLayer(*this));
    }
    return std::make_shared<CTextLayer>(nullptr, nullptr);
}

// Passes the encoding to the font renderer and to each of its fonts. The prohibit rules are then
// rebuilt, so custom head and foot sets are replaced by the defaults for the new encoding.
void CTextLayer::SetEncoding(Encoding value)
{
    encoding = value;
    if (fontRenderer) {
        fontRenderer->SetEncoding(value);
        for (const auto& font : fontRenderer->GetFonts()) {
            font->SetEncoding(value);
        }
    }
    ResetTextRules();
}

void CTextLayer::SetProhibitChars(const std::unordered_set<std::string>& head,
                                  const std::unordered_set<std::string>& foot)
{
    // An empty set selects the defaults; a non-empty one replaces them entirely. Head-prohibited
    // units may not start a line, and foot-prohibited ones may not end it.
    prohibitHead = !head.empty() ? head
                                 : DefaultRules(encoding, {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"},
                                                {"、", "。", "，", "．", "・", "：", "；", "！", "？", "」", "』", "）",
                                                 "｝", "〕", "］", "】"});
    prohibitFoot =
        !foot.empty() ? foot : DefaultRules(encoding, {"(", "[", "{"}, {"「", "『", "（", "｛", "〔", "［", "【"});
}

void CTextLayer::ResetTextRules()
{
    SetProhibitChars({}, {});
}

// Pairs map an opener unit to its closer. A range of 0 puts no limit on how far into a line an
// opener may start an indent, and nest false stops openers from starting a second indent inside an
// open one.
void CTextLayer::SetIndentRule(const std::unordered_map<std::string, std::string>& pairs, std::int32_t range, bool nest)
{
    indentPairs = pairs;
    indentRange = range;
    indentNest = nest;
}

void CTextLayer::SetWordParts(const std::unordered_set<std::string>& parts)
{
    wordParts = parts;
}

float CTextLayer::GetTextWidth() const
{
    float widest = 0.0f;
    // Only lines up to currentLine count, and the loop is also capped by the size of lines.
    for (std::int32_t i = 0; i <= currentLine && i < static_cast<std::int32_t>(lines.size()); ++i) {
        widest = std::max(widest, lines[static_cast<std::size_t>(i)]->width);
    }
    return widest;
}

float CTextLayer::GetCurrentLineBottom() const
{
    const COneLine& line = *lines.back();
    // The last line adds its height only once it holds characters.
    return line.charCount > 0 ? currentY + line.height : currentY;
}

float CTextLayer::GetLastLineWidth() const
{
    return lines.back()->width;
}

// Returns the byte length of the unit at pos. With wordParts, a character outside the set is a
// unit of its own, and characters in the set join until one is outside it or the unit would pass
// kMaxUnitBytes. Without wordParts, runs of ASCII letters join; e.g. "Hello, " gives "Hello" (5
// bytes), then "," (1) and " " (1).
std::size_t CTextLayer::CutUnit(std::string_view text, std::size_t pos) const
{
    const auto charAt = [&](std::size_t p) { return CharacterLengthAt(text, p, encoding); };
    std::size_t end = pos + charAt(pos);
    if (!wordParts.empty()) {
        if (wordParts.count(std::string(text.substr(pos, end - pos))) == 0) {
            return end - pos;
        }
        while (end < text.size()) {
            const std::size_t length = charAt(end);
            if (end + length - pos > kMaxUnitBytes || wordParts.count(std::string(text.substr(end, length))) == 0) {
                break;
            }
            end += length;
        }
        return end - pos;
    }
    if (IsLeadByte(static_cast<unsigned char>(text[pos]), encoding) ||
        !IsAsciiLetter(static_cast<unsigned char>(text[pos]))) {
        return end - pos;
    }
    while (end < text.size() && end - pos < kMaxUnitBytes && IsAsciiLetter(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    return end - pos;
}

std::int32_t CTextLayer::AddText(const char* text, const char** rest)
{
    const std::string_view all(text, std::strlen(text));
    std::size_t pos = 0;
    while (pos < all.size()) {
        const std::size_t length = CutUnit(all, pos);
        const std::int32_t r = AddWord(all.substr(pos, length), {});
        // On failure, rest points at the unit that did not fit, so the caller can resume from
        // there.
        if (r < 0) {
            if (rest) {
                *rest = text + pos;
            }
            return r;
        }
        pos += length;
    }
    return charCount;
}

std::int32_t CTextLayer::AddWord(std::string_view unit, std::string_view ruby)
{
    // A unit starting with a newline only ends the line; the rest of that unit is not placed.
    if (!unit.empty() && unit[0] == '\n') {
        NewLine(false);
        return charCount;
    }
    const std::int32_t before = charCount;
    std::unique_ptr<COneBlock> block = CreateBlock(unit, ruby);
    afterNewLine = false;
    // -1 means the block is wider than the whole area and -2 means the page is full. Both restore
    // charCount to its value before the block was made.
    if (block->width > values.width) {
        charCount = before;
        return -1;
    }
    const std::int32_t flags = block->flags;
    // PlaceBlock sets this when it puts a block taller than the area on an empty page; the
    // reporter then receives the unit.
    placedOversize = false;
    if (AddBlock(std::move(block))) {
        charCount = before;
        return -2;
    }
    if (placedOversize && oversizeReporter) {
        oversizeReporter(unit);
    }
    if (flags & COneBlock::kIndentOpener) {
        // The opener records the current line width as the indent x, together with its closer. It
        // is skipped when it comes after more than indentRange characters on the line, or when an
        // indent is already open and nesting is off.
        const bool beyondRange = indentRange != 0 && lines.back()->charCount > indentRange;
        const bool nested = !indentClosers.empty() && !indentNest;
        if (!beyondRange && !nested) {
            indentXs.push_back(lines.back()->width);
            indentClosers.push_back(indentPairs.at(std::string(unit)));
        }
    } else if (flags & COneBlock::kIndentCloser) {
        indentXs.pop_back();
        indentClosers.pop_back();
    }
    return charCount;
}

bool CTextLayer::AddBlock(std::unique_ptr<COneBlock> block)
{
    return PlaceBlock(std::move(block));
}

// An empty block only as wide as the indent, so a continuation line starts at the indent x.
std::unique_ptr<CTextLayer::COneBlock> CTextLayer::MakeIndentSpacer(float width)
{
    std::unique_ptr<COneBlock> spacer = CreateBlock({}, {});
    spacer->width = width;
    return spacer;
}

// Closes the last line, as NewLine does, but keeps the indent only if the incoming block fits
// after the spacer. E.g. width 400, indent x 300 and a block 120 wide give 420 > 400, so that
// indent level is dropped.
void CTextLayer::BreakLine(const COneBlock& incoming)
{
    COneLine& line = *lines.back();
    line.Align(values);
    currentY += line.height;
    ++currentLine;
    lines.push_back(CreateLine());
    if (!indentXs.empty()) {
        const float x = indentXs.back();
        if (values.width >= x + incoming.width) {
            lines.back()->AddBlock(MakeIndentSpacer(x));
        } else {
            indentXs.pop_back();
            indentClosers.pop_back();
        }
    }
}

// Returns true when the page is full and the block was not placed. placedBefore marks blocks that
// were carried or pulled back; such a block is discarded when it cannot fit.
bool CTextLayer::PlaceBlock(std::unique_ptr<COneBlock> block, bool placedBefore)
{
    laidOut = false;
    const float areaWidth = values.width;
    const float areaHeight = values.height;
    COneLine& line = *lines.back();
    if (line.width + block->width > areaWidth) {
        // An overflowing head-prohibited block may hang past the right edge when hung is on. This
        // is not done while pulling back, nor when the line is already past the width.
        if ((block->flags & COneBlock::kHeadProhibited) && values.hung && !pullingBack && line.width <= areaWidth) {
            line.AddBlock(std::move(block));
            return false;
        }
        // Foot-prohibited blocks at the line's end go along to the next line, but only when that
        // line can hold them: carried blocks that could not be placed would be lost text.
        std::size_t carry = 0;
        // Counts the trailing foot-prohibited blocks but always leaves at least one block on the
        // line. E.g. blocks A, "(", "「" give carry 2, while "(", "「" alone give carry 1.
        while (carry + 2 <= line.blocks.size() &&
               (line.blocks[line.blocks.size() - 1 - carry]->flags & COneBlock::kFootProhibited)) {
            ++carry;
        }
        if (carry > 0) {
            // The kept blocks' tallest height plus the tallest of the carried and incoming blocks
            // must fit below currentY; otherwise nothing is carried.
            float keptHeight = 0.0f;
            float needed = block->height;
            for (std::size_t i = 0; i < line.blocks.size(); ++i) {
                float& target = i < line.blocks.size() - carry ? keptHeight : needed;
                target = std::max(target, line.blocks[i]->height);
            }
            if (currentY + keptHeight + needed > areaHeight) {
                carry = 0;
            }
        }
        std::vector<std::unique_ptr<COneBlock>> carried;
        for (std::size_t i = 0; i < carry; ++i) {
            // Inserting at the front keeps the original order, since RemoveLastBlock takes blocks
            // from the end.
            carried.insert(carried.begin(), line.RemoveLastBlock());
        }
        BreakLine(*block);
        for (auto& c : carried) {
            PlaceBlock(std::move(c), true);
        }
        // This can break again if the carried blocks and this block still overflow the new line.
        return PlaceBlock(std::move(block), placedBefore);
    }
    // On a page that already has lines, the page is full. On an empty page (currentY <= 0) the
    // block is placed anyway and flagged.
    if (currentY + block->height > areaHeight) {
        const bool emptyPage = currentY <= 0.0f;
        if (!emptyPage) {
            if (placedBefore) {
                DiscardBlock(std::move(block));
            }
            return true;
        }
        // Taller than the whole area: a new page could not hold it either.
        placedOversize = true;
    }
    // Keeps a head-prohibited block from starting a line by pulling the previous line's last block
    // down in front of it. This needs at least two blocks on that line, and the pulled block must
    // fit vertically. pullingBack blocks hanging during the re-placement.
    if (currentLine > 0 && (block->flags & COneBlock::kHeadProhibited) && line.IsEmptyOrSpacer()) {
        COneLine& previous = *lines[static_cast<std::size_t>(currentLine - 1)];
        if (previous.blocks.size() >= 2 && currentY + previous.blocks.back()->height <= areaHeight) {
            pullingBack = true;
            PlaceBlock(previous.RemoveLastBlock(), true);
            previous.Align(values);
            return PlaceBlock(std::move(block), placedBefore);
        }
    }
    pullingBack = false;
    line.AddBlock(std::move(block));
    return false;
}

void CTextLayer::NewLine(bool onlyIfNotEmpty)
{
    COneLine& line = *lines.back();
    // With onlyIfNotEmpty, a line holding only an indent spacer does not end. Unlike BreakLine,
    // the spacer is always added to the new line.
    if (onlyIfNotEmpty && line.IsEmptyOrSpacer()) {
        return;
    }
    laidOut = false;
    afterNewLine = true;
    line.Align(values);
    currentY += line.height;
    ++currentLine;
    lines.push_back(CreateLine());
    if (!indentXs.empty()) {
        lines.back()->AddBlock(MakeIndentSpacer(indentXs.back()));
    }
}

std::unique_ptr<CTextLayer::COneLine> CTextLayer::CreateLine()
{
    return std::make_unique<COneLine>();
}

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::CreateBlock(std::string_view text, std::string_view ruby)
{
    return std::make_unique<COneBlock>(*this, text, ruby);
}

std::unique_ptr<CTextLayer::COneChar> CTextLayer::CreateChar(std::uint32_t code, bool ruby)
{
    return std::make_unique<COneChar>(*this, code, ruby);
}

void CTextLayer::Layout()
{
    if (laidOut) {
        return;
    }
    // Closed lines were aligned when they ended; the open last line is aligned here only if it has
    // blocks.
    if (!lines.back()->blocks.empty()) {
        lines.back()->Align(values);
    }
    float sum = 0.0f;
    float widest = 0.0f;
    for (const auto& line : lines) {
        line->SetLeft(values.left);
        line->SetTop(values.top + sum);
        widest = std::max(widest, line->width);
        sum += line->height;
    }
    // Align 0 anchors at half the widest line, align 2 at width minus that half, and any other
    // value at half the width. E.g. width 400, widest 300 and align 2 give 250; the vertical
    // anchor is half the stacked height.
    if (values.anchorcenter) {
        values.entireanchorx = values.align == 0   ? widest / 2.0f
                               : values.align == 2 ? values.width - widest / 2.0f
                                                   : values.width / 2.0f;
        values.entireanchory = sum / 2.0f;
    }
    for (const auto& line : lines) {
        line->Place(values);
    }
    laidOut = true;
}

void CTextLayer::AttachGlyph(std::shared_ptr<IDisplayObject> glyph)
{
    // The glyph is first detached from every block, so at most one block holds it.
    for (const auto& line : lines) {
        for (const auto& block : line->blocks) {
            block->AttachObject(nullptr, false);
        }
    }
    if (!glyph) {
        return;
    }
    COneLine& line = *lines.back();
    // An empty line gets an empty block to carry the glyph; when the page is full, the glyph stays
    // unattached.
    if (line.blocks.empty()) {
        std::unique_ptr<COneBlock> empty = CreateBlock({}, {});
        COneBlock* raw = empty.get();
        if (!AddBlock(std::move(empty))) {
            raw->AttachObject(std::move(glyph), false);
        }
        return;
    }
    // With hung, only the line width counts, so the glyph may hang past the edge. Otherwise a
    // glyph that does not fit goes on the line's first block, with the flag set.
    const float room = values.hung ? line.width : glyph->GetWidth() + line.width;
    if (values.width >= room) {
        line.blocks.back()->AttachObject(std::move(glyph), false);
    } else {
        line.blocks.front()->AttachObject(std::move(glyph), true);
    }
}

void CTextLayer::Invalidate()
{
    // Show tweens are finished before the next Layout repositions the characters.
    FinishShowTweens();
    laidOut = false;
}

void CTextLayer::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    Layout();
    // Fading lines are drawn before the current lines in both passes, so current text lands on
    // top.
    for (const auto& line : fadingLines) {
        line->Update(world, alpha);
    }
    for (const auto& line : lines) {
        line->Update(world, alpha);
    }
}

void CTextLayer::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    Layout();
    for (const auto& line : fadingLines) {
        line->Draw(world, alpha);
    }
    for (const auto& line : lines) {
        line->Draw(world, alpha);
    }
}

std::uint32_t CTextLayer::GetChangeFlags() const
{
    // Fading lines are not part of the change flags; only the current lines are.
    std::uint32_t flags = CDisplayObject::GetChangeFlags();
    for (const auto& line : lines) {
        flags |= line->GetChangeFlags();
    }
    return flags;
}

void CTextLayer::ClearHandledChanges()
{
    CDisplayObject::ClearHandledChanges();
    for (const auto& line : lines) {
        line->ClearHandledChanges();
    }
}

void CTextLayer::ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld)
{
    Layout();
    CMatrix2D local = m;
    // With a parent matrix, this layer's own transform is applied before the lines add theirs.
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    for (const auto& line : lines) {
        line->ExtendBounds(box, local, false);
    }
}

void CTextLayer::AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld)
{
    Layout();
    CMatrix2D local = m;
    if (!mIsWorld) {
        ApplyLocalTransform(local);
    }
    for (const auto& line : lines) {
        line->AppendOutline(out, local, false);
    }
}

}  // namespace solvane
