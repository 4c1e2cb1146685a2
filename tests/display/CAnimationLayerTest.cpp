/*
 * Checks CAnimationLayer, which shows one of several child objects chosen by the time since it
 * started, read from the platform millisecond clock. The fixture replaces that clock with its own
 * now field, so tests move time by assigning now and then calling Advance, Draw or GetChangeFlags.
 * Frames are keyed by milliseconds. A null entry is a loop marker that restarts the sequence while
 * the loop count allows, with -1 meaning no end. The start time is taken at the first Advance.
 */
#include "display/CAnimationLayer.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

// A frame that logs its draws and reports a fixed size.
class Frame : public CDisplayObject {
public:
    // Height is half the width, so the size checks show which frame the size comes from.
    Frame(std::string name, std::vector<std::string>& log, float width = 0.0f)
        : m_name(std::move(name)), m_log(log), m_width(width)
    {
    }
    float GetWidth() const override { return m_width; }
    float GetHeight() const override { return m_width / 2.0f; }
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t) override
    {
        m_log.push_back(m_name);
        lastWorld = world;
        lastAlpha = alpha;
    }
    CMatrix2D lastWorld;
    float lastAlpha = 0.0f;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    float m_width;
};

class CAnimationLayerTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kStart = 5000;

    void SetUp() override
    {
        // The lambda reads now through this fixture, so TearDown must put the default source back
        // before the fixture is destroyed.
        platform::SetMillisecondsSource([this] { return now; });
        a = std::make_shared<Frame>("A", log, 320.0f);
        b = std::make_shared<Frame>("B", log, 64.0f);
    }
    void TearDown() override { platform::SetMillisecondsSource({}); }

    // {0: A, 100: B} and, with a marker, 200: marker.
    std::shared_ptr<CAnimationLayer> Make(bool marker, std::int32_t loop)
    {
        auto anime = std::make_shared<CAnimationLayer>();
        anime->SetSingleFrame(a);
        anime->AddFrame(b, 100);
        if (marker) {
            // The null entry at 200 is the loop marker.
            anime->AddFrame(nullptr, 200);
        }
        anime->SetLoop(loop);
        return anime;
    }

    std::uint32_t now = kStart;
    std::vector<std::string> log;
    std::shared_ptr<Frame> a;
    std::shared_ptr<Frame> b;
};

TEST_F(CAnimationLayerTest, FrameShownFollowsElapsedTimeAndLoopCount)
{
    struct Case {
        const char* name;
        bool marker;
        std::int32_t loop;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // elapsed -> key shown
    };
    // Endless: the marker at 200 restarts at A, and 350 is 150 into the second pass, on B. With
    // loop 1 the sequence restarts once at 200 and stays on B from the second marker at 400. With
    // loop 0 it stays on B from the first marker; without a marker it stays on its last frame.
    const Case cases[] = {
        {"endless", true, -1, {{0, 0}, {99, 0}, {100, 100}, {199, 100}, {200, 0}, {350, 100}, {399, 100}, {400, 0}}},
        {"once more", true, 1, {{0, 0}, {100, 100}, {200, 0}, {300, 100}, {400, 100}, {5000, 100}}},
        {"no repeat", true, 0, {{0, 0}, {100, 100}, {200, 100}, {5000, 100}}},
        {"no marker", false, -1, {{0, 0}, {100, 100}, {100000, 100}}},
        // One call after a long pause passes several frames: 1250 = 6 loops of 200 + 50.
        {"long pause", true, -1, {{0, 0}, {1250, 0}, {1330, 100}}},
        // Loop 2 plays the sequence three times, then stays on B.
        {"long pause with a limit", true, 2, {{0, 0}, {2000, 100}, {2100, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is reset before Make, so each case starts counting at its own first Advance.
        now = kStart;
        auto anime = Make(c.marker, c.loop);
        for (const auto& [elapsed, key] : c.steps) {
            now = kStart + elapsed;
            anime->Advance();
            EXPECT_EQ(anime->GetCurrent(), key) << "at " << elapsed;
        }
    }
}

TEST_F(CAnimationLayerTest, LoopMarkerMovesTheStartTimeByItsKey)
{
    auto anime = Make(true, 1);
    anime->Advance();
    EXPECT_EQ(anime->GetStartTime(), kStart);
    // 230 ms passes the marker at 200, so the start moves forward by the marker's key and one loop
    // is used up; 30 ms into the new pass, A shows.
    now = kStart + 230;
    anime->Advance();
    EXPECT_EQ(anime->GetStartTime(), kStart + 200);
    EXPECT_EQ(anime->GetLoop(), 0);
    EXPECT_EQ(anime->GetCurrent(), 0u);
}

TEST_F(CAnimationLayerTest, DrawShowsOnlyTheCurrentFrameUnderTheAnimationsMatrix)
{
    auto anime = Make(true, -1);
    anime->SetLeft(10.0f);
    anime->SetAlpha(0.5f);
    CMatrix2D parent;
    parent.Translate(3.0f, 4.0f);
    // The first Draw comes at the start time and shows A; the second comes at 150 ms and shows B.
    anime->Draw(parent, 1.0f);
    now = kStart + 150;
    anime->Draw(parent, 1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
    // Entry 2 carries the x translation: the parent's 3 plus the layer's left of 10 gives 13. The
    // y translation of 4 is the parent's alone. The frame receives the animation's alpha of 0.5.
    EXPECT_FLOAT_EQ(b->lastWorld.Entry(2), 13.0f);
    EXPECT_FLOAT_EQ(b->lastWorld.Entry(5), 4.0f);
    EXPECT_FLOAT_EQ(b->lastAlpha, 0.5f);
}

TEST_F(CAnimationLayerTest, AskingForChangesMovesTheAnimationOn)
{
    auto anime = Make(true, -1);
    anime->Draw(CMatrix2D(), 1.0f);
    anime->ClearHandledChanges();
    EXPECT_EQ(anime->GetChangeFlags() & ChangeAppearance, 0u);
    now = kStart + 120;
    // Only asking for the flags, with no Draw or Advance, moves the animation on to B and reports
    // the change.
    EXPECT_NE(anime->GetChangeFlags() & ChangeAppearance, 0u);
    EXPECT_EQ(anime->GetCurrent(), 100u);
}

TEST_F(CAnimationLayerTest, FramesMarkersAndSizes)
{
    auto anime = Make(true, -1);
    anime->AddFrame(b, 0);  // time 0 is ignored
    EXPECT_EQ(anime->GetFrames().at(0), a);
    EXPECT_EQ(anime->GetFrames().size(), 3u);
    EXPECT_EQ(anime->GetFrames().at(200), nullptr);

    anime->Advance();
    EXPECT_TRUE(anime->HasNextFrame());
    now = kStart + 100;
    anime->Advance();
    EXPECT_FALSE(anime->HasNextFrame()) << "the next entry is a marker";
    auto plain = Make(false, -1);
    plain->Advance();
    now = kStart + 300;
    plain->Advance();
    EXPECT_FALSE(plain->HasNextFrame()) << "last frame";

    // The size is the first frame's, whatever frame shows.
    EXPECT_FLOAT_EQ(anime->GetWidth(), 320.0f);
    EXPECT_FLOAT_EQ(anime->GetHeight(), 160.0f);
    // An animation with no frames has no size.
    EXPECT_FLOAT_EQ(CAnimationLayer().GetWidth(), 0.0f);
}

TEST_F(CAnimationLayerTest, CloneSharesFramesAndCopiesTheClock)
{
    auto anime = Make(true, 3);
    now = kStart + 120;
    anime->Advance();
    // Clone(true) shares the frame objects themselves (b comes back as the same pointer) and
    // copies the position, start time and loop count; Clone(false) copies no frames.
    auto copy = std::dynamic_pointer_cast<CAnimationLayer>(anime->Clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFrames().at(100), b);
    EXPECT_EQ(copy->GetCurrent(), anime->GetCurrent());
    EXPECT_EQ(copy->GetStartTime(), kStart + 120);
    EXPECT_EQ(copy->GetLoop(), 3);
    auto fresh = std::dynamic_pointer_cast<CAnimationLayer>(anime->Clone(false));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->GetFrames().empty());
}

}  // namespace
}  // namespace solvane
