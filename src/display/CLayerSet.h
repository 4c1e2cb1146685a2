#pragma once

#include "base/Encoding.h"
#include "display/CDisplayObject.h"
#include "display/ILayer.h"
#include "display/LayerNameOrder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace solvane {

class IGraphicsRenderer;
class CLayerSet;

enum LayerSetKind : std::int32_t {
    LayerSetContainer = 0,  // named children
    LayerSetWrapper = 1,  // one given display object
    LayerSetContent = 2,  // an image-like layer
};

using LayerChildMap = std::map<std::string, std::shared_ptr<CLayerSet>, LayerNameOrder>;

// A node of the layer tree whose display properties, content and children exist for a fore page
// (on screen) and a back page (being built); a flip makes the back page the fore page. Pages share
// their holder, content and child map until a change must not show on screen.
class CLayerSet : public virtual ILayer {
public:
    // Carries one page's display properties of a container and hands the passes to the node.
    class CPropertyHolder : public CDisplayObject {
    public:
        explicit CPropertyHolder(CLayerSet* owner) : m_owner(owner) {}
        std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
        void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
        void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
        void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
        void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
        // Called by a node that is going away; a holder shared with a copy of the node then
        // hands its passes to nobody.
        void Detach(const CLayerSet* owner);

    private:
        CLayerSet* m_owner;
    };

    explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer);
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> wrapped);
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content);
    ~CLayerSet() override;

    // IDisplayObject, answered through the fore page's holder.
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    void Update(const CMatrix2D& parent, float parentAlpha) override;
    void Draw(const CMatrix2D& parent, float parentAlpha) override;
    float GetLeft() const override { return Fore().GetLeft(); }
    float GetTop() const override { return Fore().GetTop(); }
    float GetRight() const override { return Fore().GetRight(); }
    float GetBottom() const override { return Fore().GetBottom(); }
    float GetWidth() const override { return Fore().GetWidth(); }
    float GetHeight() const override { return Fore().GetHeight(); }
    float GetAlpha() const override { return Fore().GetAlpha(); }
    float GetAnchorX() const override { return Fore().GetAnchorX(); }
    float GetAnchorY() const override { return Fore().GetAnchorY(); }
    float GetXScale() const override { return Fore().GetXScale(); }
    float GetYScale() const override { return Fore().GetYScale(); }
    float GetRotate() const override { return Fore().GetRotate(); }
    bool GetReverseX() const override { return Fore().GetReverseX(); }
    bool GetReverseY() const override { return Fore().GetReverseY(); }
    const TRect<float>& GetClip() const override { return Fore().GetClip(); }
    std::int32_t GetLayerMode() const override { return Fore().GetLayerMode(); }
    bool GetNegative() const override { return Fore().GetNegative(); }
    bool GetGrayscale() const override { return Fore().GetGrayscale(); }
    std::uint32_t GetColorMultiply() const override { return Fore().GetColorMultiply(); }
    std::string GetShader() const override { return Fore().GetShader(); }
    ShaderConstantList GetShaderConstants() const override { return Fore().GetShaderConstants(); }
    bool GetVisible() const override { return Fore().GetVisible(); }
    std::uint32_t GetChangeFlags() const override { return Fore().GetChangeFlags(); }
    void SetLeft(float value) override;
    void SetTop(float value) override;
    void SetAlpha(float value) override;
    void SetAnchorX(float value) override;
    void SetAnchorY(float value) override;
    void SetXScale(float value) override;
    void SetYScale(float value) override;
    void SetRotate(float degrees) override;
    void SetReverseX(bool value) override;
    void SetReverseY(bool value) override;
    void SetClip(const TRect<float>& clip) override;
    void SetLayerMode(std::int32_t mode) override;
    void SetNegative(bool value) override;
    void SetGrayscale(bool value) override;
    void SetColorMultiply(std::uint32_t rgb) override;
    void SetShader(const std::string& name) override;
    void SetShaderConstants(const ShaderConstantList& constants) override;
    void SetVisible(bool value) override;
    void AddChangeFlags(std::uint32_t bits) override;
    void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
    void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
    void ClearHandledChanges() override;

    // ILayer: content nodes forward to their content; other kinds answer neutral values.
    std::shared_ptr<ISurface> GetSurface() const override;
    std::shared_ptr<ISurface> GetMask() const override;
    std::uint32_t GetColorKey() const override;
    void GetMaskTransition(std::int32_t& vague, std::int32_t& step) const override;
    std::uint32_t GetClickableThreshold() const override;
    bool GetDraggable() const override;
    TRect<float> GetDragArea() const override;
    LayerEventHandler GetEventHandler(std::int32_t kind) const override;
    bool GetEventEnabled(std::int32_t kind) const override;
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void SetMask(std::shared_ptr<ISurface> mask) override;
    void SetColorKey(std::uint32_t rgb) override;
    void SetMaskTransition(std::int32_t vague, std::int32_t step) override;
    void SetClickableThreshold(std::uint32_t threshold) override;
    void SetDraggable(bool draggable) override;
    void SetDragArea(const TRect<float>& area) override;
    void SetEventHandler(std::int32_t kind, LayerEventHandler handler) override;
    void SetEventEnabled(std::int32_t kind, bool enabled) override;
    void BeginDrag() override;

    virtual void UpdateBackPage(const CMatrix2D& world, float alpha);
    virtual void DrawBackPage(const CMatrix2D& world, float alpha);
    virtual std::int32_t GetKind() const { return m_kind; }
    virtual std::shared_ptr<IDisplayObject> GetBackProperties() const { return m_holders[m_backIndex]; }
    virtual std::shared_ptr<IDisplayObject> PrepareBackPage();
    virtual std::shared_ptr<CLayerSet> FindLayer(const std::string& path) const;
    virtual const LayerChildMap& GetForeChildren() const { return m_children[m_foreChildIndex]; }
    virtual const LayerChildMap& GetBackChildren() const { return m_children[m_backChildIndex]; }
    virtual bool HasChanges(bool back) const;
    virtual Encoding GetEncoding() const { return m_encoding; }
    virtual void SetLayer(const std::string& path, std::shared_ptr<CLayerSet> layer);
    virtual void SetIntermediateRender(bool on);
    virtual void SetIntermediateRenderMode(std::int32_t format);
    virtual void SetEncoding(Encoding encoding) { m_encoding = encoding; }
    virtual void ExtendBackBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld);
    virtual void AppendBackOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld);
    virtual void Flip();
    virtual void UpdatePage(const CMatrix2D& world, float alpha);
    virtual void DrawPage(const CMatrix2D& world, float alpha);
    virtual void ExtendChildBounds(TRect<float>& box, const CMatrix2D& m);
    virtual void AppendChildOutline(OutlineList& out, const CMatrix2D& m);

    // The intermediate layers (for the stage and tests).
    std::shared_ptr<ILayer> GetForeIntermediate() const { return m_foreIntermediate; }
    std::shared_ptr<ILayer> GetBackIntermediate() const { return m_backIntermediate; }

protected:
    CLayerSet(const CLayerSet& other);
    const std::shared_ptr<IGraphicsRenderer>& Renderer() const { return m_renderer; }
    bool DrawingBack() const { return m_drawingBack; }
    bool BackSeparated() const { return m_foreIndex != m_backIndex; }
    const std::shared_ptr<IDisplayObject>& ForeHolder() const { return m_holders[m_foreIndex]; }
    const std::shared_ptr<ILayer>& ForeContent() const { return m_contents[m_foreIndex]; }
    const std::shared_ptr<ILayer>& BackContent() const { return m_contents[m_backIndex]; }

private:
    IDisplayObject& Fore() const { return *m_holders[m_foreIndex]; }
    // Applies set to the fore holder and, when the back page has its own, to the back holder.
    template <typename Set>
    void SetBoth(Set set);
    // Applies set to the fore content and, when the back page has its own, to the back content.
    template <typename Set>
    void SetContents(Set set);
    void SplitPath(const std::string& path, std::string& first, std::string& rest, bool& hasRest) const;
    void SeparateChildMap();
    // The children of a page in name order, held for the length of a pass.
    std::vector<std::shared_ptr<CLayerSet>> ChildSnapshot(bool back) const;
    bool RenderIntermediate(bool back, const CMatrix2D& world, float alpha);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::int32_t m_kind = LayerSetContainer;
    std::shared_ptr<IDisplayObject> m_holders[2];
    std::shared_ptr<ILayer> m_contents[2];
    LayerChildMap m_children[2];
    int m_foreIndex = 0;
    int m_backIndex = 0;
    int m_foreChildIndex = 0;
    int m_backChildIndex = 0;
    std::shared_ptr<ILayer> m_foreIntermediate;
    std::shared_ptr<ILayer> m_backIntermediate;
    std::int32_t m_intermediateFormat = 2;
    std::shared_ptr<ISurface> m_intermediateMask;
    Encoding m_encoding;
    std::uint32_t m_redrawMarks = 0;
    bool m_drawingBack = false;
};

}  // namespace solvane
