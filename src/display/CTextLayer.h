#pragma once

#include "base/Encoding.h"
#include "base/ISerializable.h"
#include "display/CDisplayObject.h"
#include "display/ILayer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace solvane {

class CFontRenderer;
class IGraphicsRenderer;

// A message window: text cut into units, one block per unit, blocks placed on lines within a
// text area under the Japanese line-breaking rules, each character a small layer over a glyph
// of the shared atlas.
class CTextLayer : public CDisplayObject {
public:
    // Font and text-area values; each field is named after the attribute that sets it.
    class CFontValues {
    public:
        void Assign(const CFontValues& other) { *this = other; }

        float left = 0.0f;
        float top = 0.0f;
        float width = 640.0f;
        float height = 480.0f;
        float entireanchorx = 0.0f;
        float entireanchory = 0.0f;
        bool anchorcenter = true;
        float entirealpha = 1.0f;
        float entirexscale = 1.0f;
        float entireyscale = 1.0f;
        float entirerotate = 0.0f;
        std::int32_t layermode = 0;
        bool visible = true;
        float alpha = 1.0f;
        float xscale = 1.0f;
        float yscale = 1.0f;
        float rotate = 0.0f;
        std::string face = kDefaultFace;
        std::string rubyface = kDefaultFace;
        std::int32_t size = 24;
        std::int32_t shadow = 0;
        std::int32_t outline = 0;
        std::int32_t rubysize = 8;
        std::int32_t rubyshadow = 0;
        std::int32_t rubyoutline = 0;
        float spacetop = 0.0f;
        float spacemiddle = 0.0f;
        float spacebottom = 0.0f;
        float kerning = 0.0f;
        float rubykerning = 0.0f;
        std::uint32_t color = 0xFFFFFF;
        std::uint32_t shadowcolor = 0;
        std::uint32_t outlinecolor = 0;
        std::int32_t align = 0;
        std::int32_t style = 0;
        bool vertical = false;
        bool hung = true;

        // "ＭＳ ゴシック" in Shift_JIS.
        static constexpr const char* kDefaultFace = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
        // The built-in face as text of the given encoding, the form in which layers read faces.
        static std::string DefaultFace(Encoding encoding);

        // Height of the ruby row with its spacing above the body row.
        float RubyRowHeight() const;
        // Every block's height: the ruby row is always reserved.
        float LineHeight() const;
    };

    // Base of the persistent property sets of a text layer.
    class CProperty : public ISerializable {};

    // One appearance tween of the characters (or blocks) of a page.
    struct CTweenInfo {
        std::int32_t param = 6;  // 0 left, 1 top, 2 alpha, 3 x scale, 4 y scale, 5 rotation, 6 none
        bool entire = false;
        std::int32_t ease = 0;
        float diff = 0.0f;
        std::int32_t time = 0;
        std::int32_t delay = 0;
        bool randomdelay = false;
        std::int32_t yoyo = 0;
        bool outward = false;
    };
    using TweenList = std::vector<CTweenInfo>;
    using IdSet = std::unordered_set<int>;

    class COneLine : public CDisplayObject {
    public:
        class COneBlock : public CDisplayObject {
        public:
            class COneChar : public CDisplayObject {
            public:
                COneChar(CTextLayer& layer, std::uint32_t code, bool ruby);
                ~COneChar() override = default;

                std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
                // A copy with its own glyph layer.
                virtual std::unique_ptr<COneChar> CloneChar() const;
                float GetWidth() const override { return advance; }
                std::uint32_t GetChangeFlags() const override;
                void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
                void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
                void ClearHandledChanges() override;
                void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
                void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

                virtual void ResetProperties();

                std::int32_t index = 0;
                float x = 0.0f;
                float y = 0.0f;
                std::shared_ptr<ILayer> glyph;
                float advance = 0.0f;
                float baseAlpha = 1.0f;
                float baseXScale = 1.0f;
                float baseYScale = 1.0f;
                float baseRotate = 0.0f;

            protected:
                COneChar() = default;
                COneChar(const COneChar& other);
            };
            using CharList = std::vector<std::unique_ptr<COneChar>>;

            COneBlock(CTextLayer& layer, std::string_view text, std::string_view ruby);
            ~COneBlock() override = default;

            std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
            std::unique_ptr<COneBlock> CloneBlock() const;
            float GetWidth() const override { return width; }
            float GetHeight() const override { return height; }
            std::uint32_t GetChangeFlags() const override;
            void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
            void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
            void ClearHandledChanges() override;
            void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
            void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

            virtual void ResetProperties();
            virtual void StartTweens(const CTweenInfo& record, std::deque<std::int32_t>& order,
                                     std::deque<float>& rubyOrder, IdSet& ids);
            virtual void AttachObject(std::shared_ptr<IDisplayObject> object, bool nextRow);
            virtual std::int32_t GetFirstCharIndex() const;
            virtual std::int32_t GetLastCharIndex() const;

            std::int32_t BodyCount() const { return static_cast<std::int32_t>(chars.size()); }

            static constexpr std::int32_t kHeadProhibited = 0x1;
            static constexpr std::int32_t kFootProhibited = 0x2;
            static constexpr std::int32_t kIndentOpener = 0x4;
            static constexpr std::int32_t kIndentCloser = 0x8;

            float width = 0.0f;
            float height = 0.0f;
            float baseLeft = 0.0f;
            float baseTop = 0.0f;
            std::int32_t flags = 0;
            CharList chars;
            CharList rubyChars;
            float baseAlpha = 1.0f;
            float baseXScale = 1.0f;
            float baseYScale = 1.0f;
            float baseRotate = 0.0f;
            std::int32_t style = 0;
            std::shared_ptr<IDisplayObject> attached;

        private:
            COneBlock(const COneBlock& other);
            void MakeRow(CTextLayer& layer, std::string_view text, bool ruby);
        };
        using BlockList = std::vector<std::unique_ptr<COneBlock>>;

        COneLine() = default;
        ~COneLine() override = default;

        std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
        std::unique_ptr<COneLine> CloneLine() const;
        std::uint32_t GetChangeFlags() const override;
        void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
        void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
        void ClearHandledChanges() override;
        void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
        void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

        virtual void Place(const CFontValues& values);
        virtual void StartTweens(std::int32_t fromIndex, const CTweenInfo& record, std::deque<std::int32_t>& order,
                                 std::deque<float>& rubyOrder, IdSet& ids);
        virtual void AddBlock(std::unique_ptr<COneBlock> block);
        virtual std::unique_ptr<COneBlock> RemoveLastBlock();
        virtual void Align(const CFontValues& values);

        // True when the line holds nothing but (at most) an indent spacer.
        bool IsEmptyOrSpacer() const;

        float width = 0.0f;
        float height = 0.0f;
        std::int32_t charCount = 0;
        BlockList blocks;

    private:
        COneLine(const COneLine& other);
    };
    using COneBlock = COneLine::COneBlock;
    using COneChar = COneBlock::COneChar;

    // Told once for each unit that is taller than the whole text area; the unit is placed on the
    // empty page all the same (clipped by the area) so that a page break never has to repeat.
    using OversizeReporter = std::function<void(std::string_view unit)>;

    CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    ~CTextLayer() override;
    CTextLayer& operator=(const CTextLayer&) = delete;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    std::uint32_t GetChangeFlags() const override;
    void ExtendBounds(TRect<float>& box, const CMatrix2D& m, bool mIsWorld) override;
    void AppendOutline(OutlineList& out, const CMatrix2D& m, bool mIsWorld) override;
    void ClearHandledChanges() override;
    void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

    virtual float GetTextWidth() const;
    virtual float GetCurrentLineBottom() const;
    virtual float GetLastLineWidth() const;
    virtual Encoding GetEncoding() const { return encoding; }
    virtual void SetEncoding(Encoding value);
    virtual void SetProhibitChars(const std::unordered_set<std::string>& head,
                                  const std::unordered_set<std::string>& foot);
    virtual void ResetTextRules();
    virtual void SetIndentRule(const std::unordered_map<std::string, std::string>& pairs, std::int32_t range,
                               bool nest);
    virtual void SetWordParts(const std::unordered_set<std::string>& parts);
    // True when the block does not fit into the remaining height; the block is then destroyed.
    virtual bool AddBlock(std::unique_ptr<COneBlock> block);
    // charCount after the text, or -1 / -2 with rest at the first unit not placed.
    virtual std::int32_t AddText(const char* text, const char** rest = nullptr);
    virtual std::int32_t AddString(const char* text) { return AddText(text, nullptr); }
    // charCount; -1 when the unit is wider than the area, -2 when it does not fit below.
    virtual std::int32_t AddWord(std::string_view unit, std::string_view ruby);
    virtual void NewLine(bool onlyIfNotEmpty);
    virtual void AttachGlyph(std::shared_ptr<IDisplayObject> glyph);
    virtual void ClearWithTweens(const TweenList& list);
    virtual void Clear() { ClearWithTweens({}); }
    virtual void ShowWithTweens(const TweenList& list, bool continueFromShown);
    virtual void FinishShowTweens();
    virtual void Invalidate();
    virtual bool IsShowTweenDone() const;
    virtual bool IsClearTweenDone() const;
    virtual std::unique_ptr<COneLine> CreateLine();
    virtual std::unique_ptr<COneBlock> CreateBlock(std::string_view text, std::string_view ruby);
    virtual std::unique_ptr<COneChar> CreateChar(std::uint32_t code, bool ruby);
    virtual void Layout();
    virtual void CollectChars(std::int32_t fromIndex, std::deque<std::int32_t>& charOrder, std::deque<float>& rubyOrder,
                              std::deque<std::int32_t>& blockOrder);

    CFontValues& GetValues() { return values; }
    const CFontValues& GetValues() const { return values; }
    const std::vector<std::unique_ptr<COneLine>>& GetLines() const { return lines; }
    const std::vector<std::unique_ptr<COneLine>>& GetFadingLines() const { return fadingLines; }
    std::int32_t GetCharCount() const { return charCount; }
    std::int32_t GetShownCount() const { return shownCount; }
    std::int32_t GetCurrentLine() const { return currentLine; }
    float GetCurrentY() const { return currentY; }
    bool IsLaidOut() const { return laidOut; }
    const std::deque<float>& GetIndentXs() const { return indentXs; }
    const std::shared_ptr<CFontRenderer>& GetFontRenderer() const { return fontRenderer; }
    const std::shared_ptr<IGraphicsRenderer>& GetRenderer() const { return renderer; }
    void SetOversizeReporter(OversizeReporter reporter) { oversizeReporter = std::move(reporter); }

    // Makes a tween of one display property of the target; its id, 0 for none.
    static int CreateTextTween(std::int32_t param, IDisplayObject* target, std::int32_t ease, float diff,
                               std::int32_t time, std::int32_t delay, std::int32_t yoyo, bool outward);

protected:
    CTextLayer(const CTextLayer& other);

    // AddBlock without the hooks of derived layers: blocks moved between lines pass here.
    bool PlaceBlock(std::unique_ptr<COneBlock> block, bool placedBefore = false);
    // A block that was already placed on a line and now cannot be placed again goes here.
    virtual void DiscardBlock(std::unique_ptr<COneBlock> block) { block.reset(); }
    void BreakLine(const COneBlock& incoming);
    std::unique_ptr<COneBlock> MakeIndentSpacer(float width);
    // The length of the next unit of text at pos (at most 1023 bytes).
    std::size_t CutUnit(std::string_view text, std::size_t pos) const;

    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<IGraphicsRenderer> renderer;
    CFontValues values;
    Encoding encoding;
    std::unordered_set<std::string> prohibitHead;
    std::unordered_set<std::string> prohibitFoot;
    std::unordered_map<std::string, std::string> indentPairs;
    std::int32_t indentRange = 0;
    bool indentNest = false;
    std::unordered_set<std::string> wordParts;
    bool laidOut = false;
    bool afterNewLine = false;
    bool pullingBack = false;
    std::deque<std::string> indentClosers;
    std::deque<float> indentXs;
    std::int32_t currentLine = 0;
    float currentY = 0.0f;
    std::int32_t charCount = 0;
    std::int32_t shownCount = 0;
    std::vector<std::unique_ptr<COneLine>> lines;
    std::vector<std::unique_ptr<COneLine>> fadingLines;
    IdSet showTweenIds;
    IdSet clearTweenIds;
    OversizeReporter oversizeReporter;
    bool placedOversize = false;
    std::minstd_rand shuffleSource;
};

}  // namespace solvane
