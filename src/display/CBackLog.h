#pragma once

#include "base/CScriptBlock.h"
#include "base/ISerializable.h"
#include "display/CDisplayObject.h"
#include "display/CFontProperty.h"
#include "display/CTextLayer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

class CLinkableTextLayer;
class IBackLogEngine;

// The text already read, page by page. Hung into the layer tree it lays out the pages that touch
// the screen one below the other and scrolls through its top; with a message layer bound to it,
// it shows one page at a time instead.
class CBackLog : public CDisplayObject, public ISerializable, public std::enable_shared_from_this<CBackLog> {
public:
    class CPage : public ISerializable {
    public:
        void Save(CSerializer& archive) const override;
        void Load(CSerializer& archive) override;

        // min x, min y, max x, max y with the top-left corner at (0, 0).
        std::array<float, 4> box{};
        // box moved down by offset.
        std::array<float, 4> placedBox{};
        std::string annotation;
        // The page's laid-out text while it is shown in scroll display.
        std::shared_ptr<CLinkableTextLayer> layer;
        float offset = 0.0f;
    };

    using FontStack = std::deque<CFontProperty>;
    using BlockList = std::vector<CScriptBlock>;

    // Pages held at most: one more is dropped before the next is added.
    static constexpr std::size_t kPageLimit = 100;

    // The engine outlives the backlog.
    explicit CBackLog(IBackLogEngine* engine);
    ~CBackLog() override;
    CBackLog(const CBackLog&) = delete;
    CBackLog& operator=(const CBackLog&) = delete;

    void SetTop(float value) override;
    // The shown pages' layers count as the backlog's own content.
    std::uint32_t GetChangeFlags() const override;
    void ClearHandledChanges() override;
    void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

    void Save(CSerializer& archive) const override;
    void Load(CSerializer& archive) override;

    void AddPage(CTextLayer& messageLayer, const FontStack& startStack, const BlockList& blocks, bool includeFont,
                 const std::string& annotation);
    void RenderPage(const FontStack& fontStack, const BlockList& blocks, bool scroll,
                    const std::shared_ptr<CLinkableTextLayer>& target);
    // Page display: true when moving past the newest page (or when nothing is bound).
    bool ScrollPage(bool previous, bool next);
    void ReleaseDisplayedPages();
    void PlayVoiceLink(const CScriptBlock& voice, const std::shared_ptr<CLinkableTextLayer>& layer);

    IBackLogEngine* engine;
    std::shared_ptr<CLinkableTextLayer> templateLayer;
    std::deque<CPage> pages;
    std::deque<FontStack> fontStacks;
    std::deque<BlockList> pageBlocks;
    float marginTop = 0.0f;
    float marginMiddle = 0.0f;
    float marginBottom = 0.0f;
    std::int32_t firstShownPage = -1;
    std::int32_t lastShownPage = -1;
    float scrollMax = 0.0f;
    std::shared_ptr<CLinkableTextLayer> boundLayer;
    CTextLayer::TweenList downIn;  // "backlog_down_in"
    CTextLayer::TweenList downOut;  // "backlog_down_out"
    CTextLayer::TweenList upIn;  // "backlog_up_in"
    CTextLayer::TweenList upOut;  // "backlog_up_out"

private:
    OutlinePolygon VisibleArea(const CMatrix2D& world) const;
    void LayOutAll(OutlinePolygon& visible);
    void Cull(const OutlinePolygon& visible);
    bool IsDisjoint(std::int32_t index, const OutlinePolygon& visible) const;
    void ShowPage(std::int32_t index);
    void ShowBoundPage(const CTextLayer::TweenList& clearList, std::int32_t index,
                       const CTextLayer::TweenList& showList);
};

}  // namespace solvane
