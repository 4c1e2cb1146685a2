/*
 * Places script text into the current message layer and drives line and page breaks, keeping
 * per-layer page records in the save data. Outside replay, each text block is appended to the
 * page's block list. A page break hands those blocks and the page-start font stack to the backlog,
 * empties the list, copies the live font stack in as the next page's start, and moves pending text
 * rules to page-start records. Text that does not fit is split: the shown part is recorded and the
 * rest is queued behind a page break to run again.
 */
#include "engine/CSolvane.h"

#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

namespace solvane {

CSolvane::TagGroup CSolvane::TextTags()
{
    static const TagBinding tags[] = {
        {"print", &CSolvane::TagPrint},
        {"rt", &CSolvane::TagLineBreak},
        {"rp", &CSolvane::TagPageBreak},
    };
    return tags;
}

void CSolvane::ResetTextState()
{
    // Restores the defaults: backlog writing on, fonts included, no ruby collection in progress.
    m_writeBacklog = true;
    m_backlogIncludeFont = true;
    m_rubyCollecting = false;
    m_rubyBaseText.clear();
    // The boot selects its message layers with these fonts: their first pages start from them.
    for (const auto& [name, stack] : m_fontStacks) {
        m_saveData->pageFontStacks[name] = stack;
    }
}

void CSolvane::RecordTextBlock(const CScriptBlock& block, bool replay)
{
    // During replay nothing is appended, so re-running recorded blocks does not grow the record.
    if (!replay) {
        m_saveData->pageBlocks[m_currentMessageLayerName].push_back(block);
    }
}

void CSolvane::ShowPendingText(bool withTweens)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    if (!layer) {
        return;
    }
    // With withTweens false the lookup is skipped and an empty tween list is passed.
    const auto found = withTweens ? m_inTweens.find(m_currentMessageLayerName) : m_inTweens.end();
    layer->ShowWithTweens(found != m_inTweens.end() ? found->second : CTextLayer::TweenList(), true);
}

std::int32_t CSolvane::PlaceText(const CScriptBlock& block, const std::string& text, const std::string* ruby,
                                 std::size_t& stop)
{
    // stop starts at 0, so the early return without a layer reports nothing placed.
    stop = 0;
    const auto& layer = m_stage->GetCurrentMessageLayer();
    if (!layer) {
        return 0;
    }
    bool oversize = false;
    // The reporter only sets a flag, so the warning below is issued at most once per call, however
    // many overflows are reported.
    layer->SetOversizeReporter([&oversize](std::string_view) { oversize = true; });
    std::int32_t result = 0;
    if (ruby != nullptr) {
        result = layer->AddWord(text, *ruby);
    } else {
        const char* rest = nullptr;
        result = layer->AddText(text.c_str(), &rest);
        // On a negative result with a rest pointer, stop is the byte offset where placing ended;
        // e.g. text "abcdef" with rest at "def" gives 3. Otherwise the whole text counts as
        // placed, and for ruby words stop stays 0.
        stop = result < 0 && rest != nullptr ? static_cast<std::size_t>(rest - text.c_str()) : text.size();
    }
    // A copy of the layer must not call back into this frame.
    layer->SetOversizeReporter(nullptr);
    if (oversize) {
        ScriptError(LogLevel::Warning, block,
                    "テキストがメッセージレイヤーの高さに収まらないため、はみ出した部分は表示されません。(%s)",
                    text.c_str());
    }
    return result;
}

bool CSolvane::QueueOverflow(const CScriptBlock& block, const std::string& rest, CScriptBlock copy)
{
    ScriptError(LogLevel::Warning, block, "メッセージレイヤーがあふれました。(%s)", rest.c_str());
    m_variables->SetInt("s.overflowed", 1);
    const auto stack = m_fontStacks.find(m_currentMessageLayerName);
    // When the top font of the layer's stack has a non-zero overflow value, nothing is queued and
    // the excess is only warned about and flagged.
    if (stack != m_fontStacks.end() && !stack->second.empty() && stack->second.back().overflow != 0) {
        return false;
    }
    // A page break does nothing to a page without text: the copy would meet the same full page
    // again after it, for ever in a skip mode.
    const auto& layer = m_stage->GetCurrentMessageLayer();
    if (layer && layer->GetCharCount() == 0 && layer->GetCurrentLine() == 0) {
        return false;
    }
    // Queued in order: a block built from "@", an rp page break, then the copy holding the rest of
    // the text.
    m_caret.pending.emplace_back("@");
    m_caret.pending.emplace_back("rp");
    m_caret.pending.push_back(std::move(copy));
    return true;
}

void CSolvane::TagPrint(CScriptBlock& block, bool replay)
{
    // While ruby base text is being collected, text is gathered and recorded rather than placed.
    if (m_rubyCollecting) {
        m_rubyBaseText += block.Get("data");
        RecordTextBlock(block, replay);
        return;
    }
    // During a debug skip the text is recorded but not drawn.
    if (m_debugSkipTarget != 0) {
        RecordTextBlock(block, replay);
        return;
    }
    const std::string data = block.Get("data");
    std::size_t stop = 0;
    const std::int32_t result = PlaceText(block, data, nullptr, stop);
    // A result of -1 means the block is too long for a line; the warning shows the text from the
    // stop offset, and nothing is recorded.
    if (result == -1) {
        ScriptError(LogLevel::Warning, block, kBlockTooLongForLine, data.c_str() + stop);
        return;
    }
    if (result == -2) {
        // A result of -2 means the layer filled mid-text: data "abcdef" stopped at 3 queues "def"
        // and records "abc" as shown on this page.
        CScriptBlock rest = block;
        rest.attributes["data"] = data.substr(stop);
        QueueOverflow(block, data.substr(stop), std::move(rest));
        if (!replay) {
            CScriptBlock shown = block;
            shown.attributes["data"] = data.substr(0, stop);
            RecordTextBlock(shown, replay);
        }
        return;
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagLineBreak(CScriptBlock& block, bool replay)
{
    if (const auto& layer = m_stage->GetCurrentMessageLayer()) {
        layer->NewLine(block.IsSet("omitblankline"));
    }
    RecordTextBlock(block, replay);
}

void CSolvane::TagPageBreak(CScriptBlock& block, bool replay)
{
    const auto& layer = m_stage->GetCurrentMessageLayer();
    const std::string& name = m_currentMessageLayerName;
    if (!replay) {
        CSaveData& records = *m_saveData;
        std::vector<CScriptBlock>& blocks = records.pageBlocks[name];
        std::deque<CFontProperty>& pageStack = records.pageFontStacks[name];
        // An explicit backlog attribute overrides the engine-wide setting for this page only.
        const bool write = block.Has("backlog") ? block.IsSet("backlog") : m_writeBacklog;
        if (write && layer) {
            m_backLog->AddPage(*layer, pageStack, blocks, m_backlogIncludeFont,
                               m_variables->GetString("s.backlog.annotation"));
        }
        blocks.clear();
        const auto stack = m_fontStacks.find(name);
        if (stack != m_fontStacks.end()) {
            // The layer's live font stack becomes the start of the next page; a layer without one
            // starts empty.
            pageStack = stack->second;
        } else {
            pageStack.clear();
        }
        // Pending prohibit and text-rule blocks become page-start records; a layer with no pending
        // entry keeps its old page-start record.
        for (auto [pending, committed] : {std::pair(&records.pageProhibit, &records.pageStartProhibit),
                                          std::pair(&records.pageTextRule, &records.pageStartTextRule)}) {
            const auto found = pending->find(name);
            if (found != pending->end()) {
                (*committed)[name] = std::move(found->second);
                pending->erase(found);
            }
        }
    }
    if (!layer) {
        return;
    }
    // While skipping, the layer is cleared at once without out tweens.
    if (IsSkipping()) {
        layer->Clear();
        return;
    }
    const auto out = m_outTweens.find(name);
    layer->ClearWithTweens(out != m_outTweens.end() ? out->second : CTextLayer::TweenList());
}

}  // namespace solvane
