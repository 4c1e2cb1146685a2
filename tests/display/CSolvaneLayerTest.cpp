/*
 * Tests CSolvaneLayer as a node of the layer tree: properties that wait for Flip on paged layers,
 * the tween ids it owns, movie pausing from the root, movie frames during drawing, cloning, lookup
 * by dotted names and switches pushed through a subtree. FakeMovie and LoggingTween record what
 * the layer asks of them, so the tests can check calls and their order. Container builds a layer
 * with no display object, and Image builds one holding a 2 x 2 opaque surface. TearDown empties
 * the tween table so no test sees another's tweens.
 */
#include "display/CSolvaneLayer.h"
#include "LayerTestSupport.h"
#include "base/TweenTable.h"
#include "display/CAnimationLayer.h"
#include "media/movie/IVideoLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;

// A movie that counts the frames it was asked to show.
class FakeMovie : public IVideoLayer {
public:
    // Open always fails; the tests hand the movie straight to the layer instead.
    bool Open(std::shared_ptr<ISurface>, std::shared_ptr<CFile>, bool) override { return false; }
    void Update() override { ++updates; }
    bool IsPlaying() const override { return playing; }
    void SetDelayMargin(std::int32_t) override {}
    void SetFinishCallback(std::function<void()>) override {}
    void SetPaused(bool value) override { paused = value; }
    int updates = 0;
    // Starts as playing so the root treats it as a movie to pause; tests set it false to mark a
    // finished one.
    bool playing = true;
    bool paused = false;
};

// A tween that logs what it was told.
class LoggingTween : public ITween {
public:
    LoggingTween(int name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    bool Update(std::uint32_t) override { return false; }
    void Stop() override { m_log.push_back("stop" + std::to_string(m_name)); }
    void Finish() override { m_log.push_back("finish" + std::to_string(m_name)); }

private:
    int m_name;
    // A reference to the fixture's log, so the log must outlive each tween; TearDown clears the
    // table while log still exists.
    std::vector<std::string>& m_log;
};

class CSolvaneLayerTest : public ::testing::Test {
protected:
    void SetUp() override { renderer = std::make_shared<CGdiRenderer>(); }
    void TearDown() override { ClearTweenTable(); }

    std::shared_ptr<CSolvaneLayer> Container() { return std::make_shared<CSolvaneLayer>(renderer, nullptr); }
    std::shared_ptr<CSolvaneLayer> Image()
    {
        auto layer = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr);
        layer->SetSurface(MakeFilled(2, 2, Argb32, 0xFF000000u));
        return layer;
    }
    // Registers a logging tween in the global table and returns the id that AddTweenId takes.
    int Tween(int name) { return RegisterTween(std::make_unique<LoggingTween>(name, log)); }

    FakeInput input;
    std::shared_ptr<CGdiRenderer> renderer;
    std::vector<std::string> log;
};

TEST_F(CSolvaneLayerTest, PropertiesReachTheForePageAtOnceOnlyWhenSinglePaged)
{
    auto single = std::make_shared<CSolvaneLayer>(true, renderer, std::make_shared<CDisplayObject>(), nullptr);
    auto paged = Image();
    for (const auto& layer : {single, paged}) {
        // Alpha 51 of 255 reads back as 0.2. The layer built with true takes both values at once,
        // while the image layer keeps them on its back page until Flip.
        layer->ApplyProperties({{"left", "10"}, {"alpha", "51"}});
    }
    EXPECT_FLOAT_EQ(single->GetLeft(), 10.0f);
    EXPECT_FLOAT_EQ(single->GetAlpha(), 0.2f);
    EXPECT_FLOAT_EQ(paged->GetLeft(), 0.0f);
    EXPECT_FLOAT_EQ(paged->GetBackProperties()->GetLeft(), 10.0f);
    paged->Flip();
    EXPECT_FLOAT_EQ(paged->GetLeft(), 10.0f);
    EXPECT_FLOAT_EQ(paged->GetAlpha(), 0.2f);
}

TEST_F(CSolvaneLayerTest, TweensAreStoppedOrFinishedOnceAndForgotten)
{
    auto layer = Image();
    const int three = Tween(3);
    const int five = Tween(5);
    // Five, three, five again and the unregistered 99999 leave three ids, because the duplicate is
    // kept once. Stopping then logs three before five, the order of registration rather than of
    // AddTweenId, and passes over the unknown id without a log entry.
    for (int id : {five, three, five, 99999}) {
        layer->AddTweenId(id);
    }
    EXPECT_EQ(layer->GetTweenIds().size(), 3u);
    layer->StopTweens();
    EXPECT_EQ(log, (std::vector<std::string>{"stop3", "stop5"}));
    EXPECT_TRUE(layer->GetTweenIds().empty());
    // The first stop forgot every id, so a second stop logs nothing.
    layer->StopTweens();
    EXPECT_EQ(log.size(), 2u);

    log.clear();
    layer->AddTweenId(Tween(7));
    layer->FinishTweens();
    EXPECT_EQ(log, (std::vector<std::string>{"finish7"}));

    log.clear();
    layer->AddTweenId(Tween(8));
    layer.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"stop8"})) << "destruction stops running tweens";
}

TEST_F(CSolvaneLayerTest, RootPausesOnlyPlayingMoviesAndResumesThoseItPaused)
{
    auto playing = std::make_shared<FakeMovie>();
    auto finished = std::make_shared<FakeMovie>();
    finished->playing = false;
    auto root = Container();
    root->SetLayer("a.movie", std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr, playing));
    root->SetLayer("b", std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr, finished));

    // Pausing reaches only the child whose movie reports IsPlaying; the finished one stays
    // unpaused.
    root->ForEachChild(true);
    EXPECT_TRUE(playing->paused);
    EXPECT_FALSE(finished->paused);
    finished->paused = true;  // paused by someone else: not ours to resume
    // Resuming unpauses only the movie the root itself paused.
    root->ForEachChild(false);
    EXPECT_FALSE(playing->paused);
    EXPECT_TRUE(finished->paused);
}

TEST_F(CSolvaneLayerTest, MovieIsAdvancedOnEveryDrawAndKeepsTheLayerChanging)
{
    auto movie = std::make_shared<FakeMovie>();
    auto layer = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr, movie);
    // A layer holding a movie reports changes for both arguments, while a plain image layer
    // reports none.
    EXPECT_TRUE(layer->HasChanges(false));
    EXPECT_TRUE(layer->HasChanges(true));
    EXPECT_FALSE(Image()->HasChanges(false));

    ASSERT_FALSE(renderer->Create(4, 4, Xrgb32, 0));
    layer->ClearHandledChanges();
    // Each Draw or DrawBackPage advances the movie once, and the draw leaves ChangeAppearance set
    // even after handled changes were cleared.
    layer->Draw(CMatrix2D(), 1.0f);
    layer->ClearHandledChanges();
    EXPECT_EQ(movie->updates, 1);
    layer->DrawBackPage(CMatrix2D(), 1.0f);
    EXPECT_EQ(movie->updates, 2);
    EXPECT_NE(layer->GetChangeFlags() & ChangeAppearance, 0u);

    EXPECT_TRUE(layer->IsVideoPlaying());
    movie->playing = false;
    EXPECT_FALSE(layer->IsVideoPlaying());
    EXPECT_FALSE(Image()->IsVideoPlaying());

    // Clone(true) holds the same movie object; Clone(false) has none and is a container kind.
    auto copy = std::dynamic_pointer_cast<CSolvaneLayer>(layer->Clone(true));
    auto fresh = std::dynamic_pointer_cast<CSolvaneLayer>(layer->Clone(false));
    ASSERT_TRUE(copy && fresh);
    EXPECT_EQ(copy->GetVideo(), movie);
    EXPECT_EQ(fresh->GetVideo(), nullptr);
    EXPECT_EQ(fresh->GetKind(), LayerSetContainer);
}

TEST_F(CSolvaneLayerTest, CollectsLayersByFullName)
{
    auto root = Container();
    // Setting a.c.d also makes the intermediate layers a and a.c, which the empty-name case
    // collects too.
    root->SetLayer("a.b", Image());
    root->SetLayer("a.c.d", Image());
    root->SetLayer("e", Image());
    struct Case {
        std::string name;
        std::set<std::string> expected;
    };
    // An empty name collects every layer, a name collects that layer and all below it, and an
    // unknown name collects nothing.
    const Case cases[] = {
        {"", {"a", "a.b", "a.c", "a.c.d", "e"}},
        {"a", {"a", "a.b", "a.c", "a.c.d"}},
        {"a.c", {"a.c", "a.c.d"}},
        {"e", {"e"}},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        CSolvaneLayer::LayerMap map;
        root->CollectLayersByName(c.name, map);
        std::set<std::string> names;
        for (const auto& [name, layer] : map) {
            names.insert(name);
            // Each collected entry is the same object that FindLayer returns for its full name.
            EXPECT_EQ(layer, root->FindLayer(name)) << name;
        }
        EXPECT_EQ(names, c.expected) << "'" << c.name << "'";
    }
}

TEST_F(CSolvaneLayerTest, EventSwitchesAndDragSuspensionReachTheWholeSubtree)
{
    auto root = Container();
    auto dragged = Image();
    auto still = Image();
    dragged->SetDraggable(true);
    root->SetLayer("a.dragged", dragged);
    root->SetLayer("still", still);
    root->Flip();

    // Disabling click at the root reaches the nested a.dragged and still, while other kinds stay
    // enabled.
    root->SetEventEnabled(LayerEventClick, false);
    EXPECT_FALSE(dragged->GetEventEnabled(LayerEventClick));
    EXPECT_FALSE(still->GetEventEnabled(LayerEventClick));
    EXPECT_TRUE(still->GetEventEnabled(LayerEventDrag));

    // Suspending clears draggable throughout the subtree, and resuming gives it back only to
    // layers that were draggable when suspended.
    root->SuspendDragging(true);
    EXPECT_FALSE(dragged->GetDraggable());
    root->SuspendDragging(false);
    EXPECT_TRUE(dragged->GetDraggable());
    EXPECT_FALSE(still->GetDraggable()) << "only what was suspended is given dragging back";
}

}  // namespace
}  // namespace solvane
