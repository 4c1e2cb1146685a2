#pragma once

#include "display/CTextLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace solvane {

// A text layer whose runs of text can be links: their characters light up under the pointer
// and a click runs the link's handler.
class CLinkableTextLayer : public CTextLayer {
public:
    using LinkHandler = std::function<void()>;

    // A character with a second layer that takes the pointer events and shows the hover effect.
    class CLinkableOneChar : public COneChar {
    public:
        CLinkableOneChar(CLinkableTextLayer& layer, std::uint32_t code, bool ruby);
        ~CLinkableOneChar() override;

        std::unique_ptr<COneChar> CloneChar() const override;
        std::uint32_t GetChangeFlags() const override;
        void ClearHandledChanges() override;
        void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
        void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

        virtual void EnableLink();
        virtual void DisableLink();
        virtual void BeginHover();
        virtual void EndHover();
        virtual void OnLinkClick() { clicked = true; }
        virtual void OnLinkRollOver() { hovered = true; }
        virtual void OnLinkRollOut() { hovered = false; }

        bool clicked = false;
        bool hovered = false;
        std::int32_t mode = 0;
        std::shared_ptr<ILayer> hoverLayer;
        std::int32_t hoverTweenId = 0;

    protected:
        CLinkableOneChar(const CLinkableOneChar& other);

    private:
        void StopPulse();
        void SetHandlers(bool bound);
    };

    class COneLink {
    public:
        COneLink(CLinkableTextLayer* owner, LinkHandler handlerIn) : layer(owner), handler(std::move(handlerIn)) {}
        virtual ~COneLink() = default;

        // Once per frame; true when a click fired the handler (every link is disabled then).
        virtual bool Update();

        std::vector<CLinkableOneChar*> chars;  // owned by the layer's blocks
        CLinkableTextLayer* layer;
        LinkHandler handler;
        bool hovering = false;
    };

    CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    ~CLinkableTextLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
    bool AddBlock(std::unique_ptr<COneBlock> block) override;
    void ClearWithTweens(const TweenList& list) override;
    std::unique_ptr<COneChar> CreateChar(std::uint32_t code, bool ruby) override;
    void Layout() override;

    virtual void BeginLink(LinkHandler handler);
    virtual void BeginColorLink(LinkHandler handler, std::vector<std::uint32_t> colors);
    virtual void EndLink() { linkOpen = false; }
    virtual void EnableLinks();
    virtual void DisableLinks();

    const std::vector<std::shared_ptr<COneLink>>& GetLinks() const { return links; }
    bool IsLinkOpen() const { return linkOpen; }

protected:
    CLinkableTextLayer(const CLinkableTextLayer& other);
    void DiscardBlock(std::unique_ptr<COneBlock> block) override;

    std::int32_t linkMode = 0;
    std::vector<std::uint32_t> hoverColors;
    std::vector<std::shared_ptr<COneLink>> links;
    bool linkOpen = false;
};

}  // namespace solvane
