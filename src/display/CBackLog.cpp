/*
 * Records pages of text that has been read and lays them out again on a text layer. AddPage
 * measures the message layer's outline into a page box, stores the page's script blocks
 * (optionally without font blocks) and the slice of the starting font-state stack those blocks
 * need, and drops the oldest page past the limit; it pushes and pops pages, fontStacks and
 * pageBlocks together so one index reaches all three. RenderPage replays the stored blocks onto a
 * target layer, keeping font and voice states on a stack, gathering ruby text, and turning voice
 * blocks into links that replay the voice. ScrollPage steps a bound layer through single pages,
 * ReleaseDisplayedPages drops the scroll-display layers or the binding, and SetTop keeps scrolling
 * between scrollMax and 0.
 */
#include "display/CBackLog.h"

#include "base/CSerializer.h"
#include "display/CLinkableTextLayer.h"
#include "display/IBackLogEngine.h"

#include <algorithm>
#include <limits>

namespace solvane {
namespace {

bool IsSet(const CScriptBlock& block, const std::string& key)
{
    // Any value other than empty or "0" turns the flag on, so "1", "yes" and even "false" all
    // count as set.
    const std::string& value = block.Get(key);
    return !value.empty() && value != "0";
}

// A font state from the layer's current values with the block's attributes parsed into it.
CFontProperty StateFrom(const CTextLayer& layer, const CScriptBlock& block)
{
    CFontProperty state;
    // Starting from the layer's current values means any attribute the block leaves out keeps its
    // present setting.
    state.values.Assign(layer.GetValues());
    state.SetFromParameters(block.attributes);
    return state;
}

// "/font" and "/voice" never drop the last state.
void PopState(CBackLog::FontStack& stack, CTextLayer& layer)
{
    // The bottom entry is the page's starting state, so a close with nothing above it leaves both
    // the stack and the layer's values unchanged.
    if (stack.size() > 1) {
        stack.pop_back();
        layer.GetValues().Assign(stack.back().values);
    }
}

}  // namespace

CBackLog::CBackLog(IBackLogEngine* engineIn) : engine(engineIn)
{
    // Without an engine or a current message layer, or when the clone is not a CLinkableTextLayer,
    // templateLayer stays null and ShowPage then renders nothing for every page.
    const auto current = engine != nullptr ? engine->GetCurrentMessageLayer() : nullptr;
    if (current) {
        templateLayer = std::dynamic_pointer_cast<CLinkableTextLayer>(current->Clone(true));
        // The template lends its state, not the text that was on screen when it was taken.
        if (templateLayer) {
            templateLayer->Clear();
        }
    }
}

CBackLog::~CBackLog() = default;

void CBackLog::AddPage(CTextLayer& messageLayer, const FontStack& startStack, const BlockList& blocks, bool includeFont,
                       const std::string& annotation)
{
    // A page without any "print" block holds no text and is not stored at all.
    if (std::none_of(blocks.begin(), blocks.end(), [](const CScriptBlock& b) { return b.name == "print"; })) {
        return;
    }
    // The oldest page is dropped only once more than kPageLimit are held, so after each add the
    // count settles at 101; all three queues lose their front together to stay aligned.
    if (pages.size() > kPageLimit) {
        pages.pop_front();
        fontStacks.pop_front();
        pageBlocks.pop_front();
    }

    OutlineList outline;
    messageLayer.AppendOutline(outline, CMatrix2D(), true);
    // Min starts above max so the first point sets all four bounds; an outline with no points
    // leaves minX above maxX.
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = std::numeric_limits<float>::lowest();
    float maxY = maxX;
    for (const auto& polygon : outline) {
        for (const auto& point : polygon.outer()) {
            minX = std::min(minX, point.GetX());
            minY = std::min(minY, point.GetY());
            maxX = std::max(maxX, point.GetX());
            maxY = std::max(maxY, point.GetY());
        }
    }
    CPage page;
    // An empty outline keeps the all-zero box; otherwise the box is shifted to start at (0, 0),
    // e.g. points over x 10..310 and y 20..120 give {0, 0, 300, 100}.
    if (minX <= maxX) {
        page.box = {0.0f, 0.0f, maxX - minX, maxY - minY};
    }
    page.annotation = annotation;
    pages.push_back(std::move(page));
    // The page's start stack starts empty and is filled only when font blocks are kept.
    fontStacks.emplace_back();

    BlockList stored;
    // Without font blocks the stored stack stays empty, so RenderPage begins from whatever values
    // the target layer already holds.
    if (!includeFont) {
        for (const CScriptBlock& block : blocks) {
            if (block.name != "fontinit" && block.name != "font" && block.name != "/font") {
                stored.push_back(block);
            }
        }
    } else {
        stored = blocks;
        // Each "/font" that closes a font opened before this page needs one more start state.
        std::size_t open = 0;
        std::size_t earlyCloses = 0;
        for (const CScriptBlock& block : blocks) {
            if (block.name == "font") {
                ++open;
            } else if (block.name == "/font") {
                if (open > 0) {
                    --open;
                } else {
                    ++earlyCloses;
                }
            }
        }
        // Copies the newest earlyCloses + 1 states, bounded by the stack's size: blocks "/font",
        // "font", "/font", "/font" give two early closes, so from a five-deep start stack the top
        // three are kept and each early close can pop back one state.
        const std::size_t take = std::min(earlyCloses + 1, startStack.size());
        fontStacks.back().assign(startStack.end() - static_cast<std::ptrdiff_t>(take), startStack.end());
    }
    // The annotation goes onto every print block of the stored copy; the caller's blocks are left
    // as they were.
    if (!annotation.empty()) {
        for (CScriptBlock& block : stored) {
            if (block.name == "print") {
                block.attributes["annotation"] = annotation;
            }
        }
    }
    pageBlocks.push_back(std::move(stored));
}

void CBackLog::RenderPage(const FontStack& fontStack, const BlockList& blocks, bool scroll,
                          const std::shared_ptr<CLinkableTextLayer>& target)
{
    if (!target) {
        return;
    }
    CLinkableTextLayer& layer = *target;
    // A copy, so the pushes and pops below never change the stored page stack.
    FontStack stack = fontStack;
    if (scroll) {
        // In scroll display every state's top is set to 0, here and for each font block below, and
        // ShowPage places the page layer by its own offset instead.
        for (CFontProperty& state : stack) {
            state.values.top = 0.0f;
        }
    }
    // The back entry is the state in effect where the page starts.
    if (!stack.empty()) {
        layer.GetValues().Assign(stack.back().values);
    }
    bool inRuby = false;
    std::string rubyBase;
    std::string rubyText;
    // Print blocks between "ruby" and "/ruby" are joined into one base string and added as one
    // word with the ruby text; a second "ruby" while one is open is ignored and keeps the first
    // text.
    for (const CScriptBlock& block : blocks) {
        const std::string& name = block.name;
        if (name == "print") {
            if (inRuby) {
                rubyBase += block.Get("data");
            } else {
                layer.AddString(block.Get("data").c_str());
            }
        } else if (name == "rt") {
            layer.NewLine(IsSet(block, "omitblankline"));
        } else if (name == "font") {
            CFontProperty state = StateFrom(layer, block);
            if (scroll) {
                state.values.top = 0.0f;
            }
            // With exclude_backlog the layer keeps its values, yet the state is still pushed so
            // the matching "/font" pops it.
            if (!IsSet(block, "exclude_backlog")) {
                layer.GetValues().Assign(state.values);
            }
            stack.push_back(std::move(state));
        } else if (name == "/font") {
            PopState(stack, layer);
        } else if (name == "ruby") {
            if (!inRuby) {
                inRuby = true;
                rubyBase.clear();
                rubyText = block.Get("text");
            }
        } else if (name == "/ruby") {
            if (inRuby) {
                inRuby = false;
                layer.AddWord(rubyBase, rubyText);
            }
        } else if (name == "voice") {
            // A voice block changes the state exactly as a font block does, but is always applied,
            // then opens a link holding a copy of the block.
            CFontProperty state = StateFrom(layer, block);
            layer.GetValues().Assign(state.values);
            stack.push_back(std::move(state));
            // Weak on both sides: the layer keeps its handlers, and the bound layer may outlive us.
            std::weak_ptr<CBackLog> self = weak_from_this();
            std::weak_ptr<CLinkableTextLayer> weakLayer = target;
            layer.BeginLink([self, voice = block, weakLayer] {
                const auto backlog = self.lock();
                const auto linked = weakLayer.lock();
                if (backlog && linked) {
                    backlog->PlayVoiceLink(voice, linked);
                }
            });
        } else if (name == "/voice") {
            // The link is closed before the state is restored.
            layer.EndLink();
            PopState(stack, layer);
        }
    }
    // Invalidate runs once, after every block has been replayed.
    layer.Invalidate();
}

void CBackLog::PlayVoiceLink(const CScriptBlock& voice, const std::shared_ptr<CLinkableTextLayer>& layer)
{
    if (engine != nullptr) {
        engine->ReplayVoice(voice);
    }
    if (layer) {
        // EnableLinks is called on the layer whether or not an engine exists to replay the voice.
        layer->EnableLinks();
    }
}

void CBackLog::ShowBoundPage(const CTextLayer::TweenList& clearList, std::int32_t index,
                             const CTextLayer::TweenList& showList)
{
    // Needs a bound layer and an index inside pages; both callers check these first.
    boundLayer->ClearWithTweens(clearList);
    firstShownPage = index;
    const auto i = static_cast<std::size_t>(index);
    RenderPage(fontStacks[i], pageBlocks[i], false, boundLayer);
    boundLayer->ShowWithTweens(showList, true);
}

bool CBackLog::ScrollPage(bool previous, bool next)
{
    if (!boundLayer) {
        return true;
    }
    const auto newest = static_cast<std::int32_t>(pages.size()) - 1;
    if (previous) {
        // With three pages (newest 2) and page 1 shown, previous shows page 0 with the down
        // tweens; at page 0 nothing moves, but false is still returned. Previous wins when both
        // flags are set.
        if (firstShownPage > 0 && firstShownPage <= newest) {
            ShowBoundPage(downOut, firstShownPage - 1, downIn);
        }
        return false;
    }
    if (next) {
        // At the newest page (or with nothing shown) true is returned and the page stays.
        if (firstShownPage >= newest || firstShownPage < 0) {
            return true;
        }
        ShowBoundPage(upOut, firstShownPage + 1, upIn);
    }
    return false;
}

void CBackLog::ReleaseDisplayedPages()
{
    if (!boundLayer) {
        // Walks only the shown range, clipped to the pages held, and frees each page layer.
        for (std::int32_t i = std::max(firstShownPage, 0);
             i <= lastShownPage && i < static_cast<std::int32_t>(pages.size()); ++i) {
            pages[static_cast<std::size_t>(i)].layer.reset();
        }
        // Both shown indexes at -1 make the next OnUpdate lay every page out again.
        lastShownPage = -1;
        scrollMax = 0.0f;
    } else {
        // The bound layer leaves with the up-out tweens before the binding is dropped;
        // lastShownPage is left as it is.
        boundLayer->ClearWithTweens(upOut);
        boundLayer.reset();
    }
    firstShownPage = -1;
}

void CBackLog::SetTop(float value)
{
    // A scrollMax of 0 or more means the content fits in view, so the top never moves.
    if (scrollMax >= 0.0f) {
        return;
    }
    const float current = GetTop();
    // Moving up is floored at scrollMax and moving down is capped at 0: with scrollMax -500 and
    // top -100, -700 gives -500 and 50 gives 0.
    const float result = value < current ? std::max(value, scrollMax) : std::min(value, 0.0f);
    if (result != current) {
        CDisplayObject::SetTop(result);
    }
}

}  // namespace solvane
