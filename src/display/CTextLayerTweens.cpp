/*
 * Starts and tracks the tweens that make a page's characters appear and disappear. CollectChars
 * numbers the characters, ruby and blocks in layout order. ShowWithTweens and ClearWithTweens
 * shuffle those numbers once per call, then pass every tween record through lines, blocks and
 * characters, which take one step each to scale the record's delay. Tween ids go into the show or
 * clear set, which the finish and done checks use. Clearing moves the current lines to fadingLines
 * while their tweens run and starts a fresh page.
 */
#include "display/CTextLayer.h"

#include "base/TTween.h"
#include "base/TweenTable.h"

#include <algorithm>

namespace solvane {

using COneLine = CTextLayer::COneLine;
using COneBlock = CTextLayer::COneBlock;

int CTextLayer::CreateTextTween(std::int32_t param, IDisplayObject* target, std::int32_t ease, float diff,
                                std::int32_t time, std::int32_t delay, std::int32_t yoyo, bool outward)
{
    // Returns 0 for a parameter outside 0 to 5, including 6 (none), or for a null target.
    if (param < 0 || param > 5 || !target) {
        return 0;
    }
    float v = 0.0f;
    std::function<void(float)> setter;
    switch (param) {
    case 0:
        v = target->GetLeft();
        setter = [target](float value) { target->SetLeft(value); };
        break;
    case 1:
        v = target->GetTop();
        setter = [target](float value) { target->SetTop(value); };
        break;
    case 2:
        v = target->GetAlpha();
        setter = [target](float value) { target->SetAlpha(value); };
        break;
    case 3:
        v = target->GetXScale();
        setter = [target](float value) { target->SetXScale(value); };
        break;
    case 4:
        v = target->GetYScale();
        setter = [target](float value) { target->SetYScale(value); };
        break;
    default:
        v = target->GetRotate();
        setter = [target](float value) { target->SetRotate(value); };
        break;
    }
    // An inward tween runs from value + diff back to the current value, and the target is set to
    // the start at once. For example, alpha 1 with diff -1 starts invisible and fades in. An
    // outward tween runs from the current value to value + diff.
    const float from = outward ? v : v + diff;
    const float to = outward ? v + diff : v;
    if (!outward) {
        setter(from);
    }
    auto tween = std::make_unique<TTween<float>>(std::move(setter), from, to, time, delay);
    tween->ease = ease;
    tween->yoyoCount = yoyo;
    return RegisterTween(std::move(tween));
}

void COneBlock::StartTweens(const CTweenInfo& record, std::deque<std::int32_t>& order, std::deque<float>& rubyOrder,
                            IdSet& ids)
{
    // An exhausted order list yields step 0, so any extra targets start without delay.
    const auto take = [](auto& list) {
        auto front = list.empty() ? 0 : list.front();
        if (!list.empty()) {
            list.pop_front();
        }
        return front;
    };
    if (record.entire) {
        // In whole-block mode, each block takes one step and gets one tween.
        const std::int32_t step = take(order);
        ids.insert(CTextLayer::CreateTextTween(record.param, this, record.ease, record.diff, record.time,
                                               record.delay * step, record.yoyo, record.outward));
        return;
    }
    for (const auto& c : chars) {
        // A step is consumed even for a character without a glyph, so later characters keep their
        // place in the order.
        const std::int32_t step = take(order);
        if (c->glyph) {
            ids.insert(CTextLayer::CreateTextTween(record.param, c.get(), record.ease, record.diff, record.time,
                                                   record.delay * step, record.yoyo, record.outward));
        }
    }
    for (const auto& c : rubyChars) {
        // Ruby steps may be fractional, so the scaled delay is truncated to whole units.
        const float step = take(rubyOrder);
        if (c->glyph) {
            const auto delay =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<float>(record.delay) * step));
            ids.insert(CTextLayer::CreateTextTween(record.param, c.get(), record.ease, record.diff, record.time, delay,
                                                   record.yoyo, record.outward));
        }
    }
}

void COneLine::StartTweens(std::int32_t fromIndex, const CTweenInfo& record, std::deque<std::int32_t>& order,
                           std::deque<float>& rubyOrder, IdSet& ids)
{
    for (const auto& b : blocks) {
        // Blocks whose first body index is below fromIndex were already shown and get no tween.
        if (b->GetFirstCharIndex() >= fromIndex) {
            b->StartTweens(record, order, rubyOrder, ids);
        }
    }
}

void CTextLayer::CollectChars(std::int32_t fromIndex, std::deque<std::int32_t>& charOrder, std::deque<float>& rubyOrder,
                              std::deque<std::int32_t>& blockOrder)
{
    charOrder.clear();
    rubyOrder.clear();
    blockOrder.clear();
    std::int32_t n = 0;
    for (const auto& line : lines) {
        for (const auto& b : line->blocks) {
            if (b->GetFirstCharIndex() < fromIndex) {
                continue;
            }
            // Body characters get consecutive steps across the page.
            const std::int32_t first = n;
            for (std::size_t i = 0; i < b->chars.size(); ++i) {
                charOrder.push_back(n++);
            }
            if (!b->rubyChars.empty()) {
                // Ruby steps spread evenly over the block's body steps. For example, two body
                // characters at steps 3 and 4 with four ruby characters give k = 0.5 and ruby
                // steps 3, 3.5, 4 and 4.5.
                const float k = static_cast<float>(b->chars.size()) / static_cast<float>(b->rubyChars.size());
                float x = static_cast<float>(first);
                for (std::size_t i = 0; i < b->rubyChars.size(); ++i) {
                    rubyOrder.push_back(x);
                    x += k;
                }
            }
        }
    }
    // Block steps cover every block on the page, not only those from fromIndex. Each block's step
    // is the number of body characters before it.
    std::int32_t m = 0;
    for (const auto& line : lines) {
        for (const auto& b : line->blocks) {
            blockOrder.push_back(m);
            m += b->BodyCount();
        }
    }
}

namespace {

struct TweenOrders {
    std::deque<std::int32_t> chars, blocks, shuffledChars, shuffledBlocks;
    std::deque<float> ruby, shuffledRuby;
};

template <typename List>
List Shuffled(const List& list, std::minstd_rand& random)
{
    List copy = list;
    std::shuffle(copy.begin(), copy.end(), random);
    return copy;
}

void StartRecordTweens(const std::vector<std::unique_ptr<COneLine>>& lines, std::int32_t fromIndex,
                       const CTextLayer::CTweenInfo& record, const TweenOrders& orders, CTextLayer::IdSet& ids)
{
    // Each record works on its own copy of the order, because the lists are consumed from the
    // front as tweens start.
    std::deque<std::int32_t> order = record.randomdelay ? (record.entire ? orders.shuffledBlocks : orders.shuffledChars)
                                                        : (record.entire ? orders.blocks : orders.chars);
    std::deque<float> rubyOrder = record.randomdelay ? orders.shuffledRuby : orders.ruby;
    for (const auto& line : lines) {
        line->StartTweens(fromIndex, record, order, rubyOrder, ids);
    }
}

}  // namespace

void CTextLayer::ShowWithTweens(const TweenList& list, bool continueFromShown)
{
    // Layout must run before numbering, since the lines' blocks are what get walked.
    Layout();
    if (!continueFromShown) {
        // With continueFromShown, only characters added since the last call get show tweens.
        shownCount = 0;
    }
    if (!list.empty()) {
        TweenOrders orders;
        CollectChars(shownCount, orders.chars, orders.ruby, orders.blocks);
        // One permutation for every record of the call.
        orders.shuffledChars = Shuffled(orders.chars, shuffleSource);
        orders.shuffledRuby = Shuffled(orders.ruby, shuffleSource);
        orders.shuffledBlocks = Shuffled(orders.blocks, shuffleSource);
        for (const CTweenInfo& record : list) {
            StartRecordTweens(lines, shownCount, record, orders, showTweenIds);
        }
    }
    // Everything placed so far counts as shown, even when no tweens were given.
    shownCount = charCount;
}

void CTextLayer::FinishShowTweens()
{
    for (const int id : showTweenIds) {
        FinishTweenById(id);
    }
    showTweenIds.clear();
}

bool CTextLayer::IsShowTweenDone() const
{
    return std::none_of(showTweenIds.begin(), showTweenIds.end(), [](int id) { return FindTweenById(id) != nullptr; });
}

bool CTextLayer::IsClearTweenDone() const
{
    return std::none_of(clearTweenIds.begin(), clearTweenIds.end(),
                        [](int id) { return FindTweenById(id) != nullptr; });
}

void CTextLayer::ClearWithTweens(const TweenList& list)
{
    // An empty first page has nothing to clear, so neither tweens nor state change.
    if (charCount == 0 && currentLine == 0) {
        return;
    }
    // Running show and clear tweens are completed before the previous fading lines are dropped.
    FinishShowTweens();
    for (const int id : clearTweenIds) {
        FinishTweenById(id);
    }
    fadingLines.clear();
    clearTweenIds.clear();
    if (!list.empty()) {
        Layout();
        TweenOrders orders;
        CollectChars(0, orders.chars, orders.ruby, orders.blocks);
        orders.shuffledChars = Shuffled(orders.chars, shuffleSource);
        orders.shuffledRuby = Shuffled(orders.ruby, shuffleSource);
        orders.shuffledBlocks = Shuffled(orders.blocks, shuffleSource);
        for (const CTweenInfo& record : list) {
            StartRecordTweens(lines, 0, record, orders, clearTweenIds);
        }
        // The tweened lines stay alive in fadingLines until the next clear.
        fadingLines = std::move(lines);
    }
    // The moved-from vector is emptied explicitly before the fresh first line is added.
    lines.clear();
    laidOut = false;
    charCount = 0;
    shownCount = 0;
    currentLine = 0;
    currentY = 0.0f;
    lines.push_back(CreateLine());
    // An open indent carries over to the new page as a spacer at the start of its first line.
    if (!indentXs.empty()) {
        lines.back()->AddBlock(MakeIndentSpacer(indentXs.back()));
    }
}

}  // namespace solvane
