/*
 * Tests the surface manager's use counts, its byte-budgeted kept cache, its asynchronous loader
 * thread and the thread each surface dies on. The fixture's renderer creates surfaces that log the
 * destroying thread. Its decoder scripts each result from the name and can hold a named decode at
 * a gate, so a test can inspect the manager while the loader thread is mid-decode. Eventually
 * polls for states the loader reaches on its own. Each test builds a fresh manager with Make,
 * passing a byte budget, over the fixture's shared renderer and decoder.
 */
#include "media/render/CSurfaceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>

#include "media/image/CImageLoaders.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"

namespace solvane {
namespace {

using namespace std::chrono_literals;

// Where each surface the manager made was destroyed.
struct DestructionLog {
    // Guards threads, because surfaces may be destroyed on several threads at once.
    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

// Each instance holds the log by shared_ptr, so the log stays valid whichever of the renderer or
// the surfaces dies last.
class TrackedSurface : public CSurface {
public:
    explicit TrackedSurface(std::shared_ptr<DestructionLog> log) : m_log(std::move(log)) {}
    ~TrackedSurface() override
    {
        // The lock is needed because concurrent destructions on different threads append to the
        // same vector.
        std::lock_guard lock(m_log->mutex);
        m_log->threads.push_back(std::this_thread::get_id());
    }

private:
    std::shared_ptr<DestructionLog> m_log;
};

class TrackingRenderer : public CGdiRenderer {
public:
    // Every surface this renderer creates shares the renderer's one log, so a test reads all
    // destructions in one place.
    std::shared_ptr<ISurface> CreateSurface() override { return std::make_shared<TrackedSurface>(log); }
    std::shared_ptr<DestructionLog> log = std::make_shared<DestructionLog>();
};

// Decodes "name" or "name@WxH" into an Argb32 surface (10 x 10 by default, 400 bytes); names
// beginning with "missing" fail, those beginning with "huge" run out of memory. A gated name holds its decode until the test opens the gate.
class ScriptedDecoder : public CImageLoaders {
public:
    ScriptedDecoder() : CImageLoaders(nullptr) {}

    // Records the call and its start before waiting at the gate, so AwaitStart sees a decode that
    // is still being held. Returns true on failure, as Create does.
    bool LoadFile(const std::shared_ptr<ISurface>& surface, const std::string& name) override
    {
        std::unique_lock lock(m_mutex);
        calls.push_back({name, std::this_thread::get_id()});
        started.insert(name);
        m_changed.notify_all();
        // The wait releases m_mutex, which lets Open clear the gate and lets other threads' calls
        // be recorded meanwhile.
        m_changed.wait(lock, [&] { return !gated.count(name); });
        // Decoding runs unlocked, so decodes of different names on different threads never wait
        // for each other.
        lock.unlock();
        // rfind with position 0 is a prefix test, so "missing7" also fails.
        if (name.rfind("missing", 0) == 0) {
            return true;
        }
        if (name.rfind("huge", 0) == 0) {
            // Simulates running out of memory; the loader-thread test needs the manager to survive
            // this exception.
            throw std::bad_alloc();
        }
        int width = 10;
        int height = 10;
        // For example, "big@20x50" becomes 20 x 50 Argb32, 4000 bytes. If sscanf cannot parse, the
        // 10 x 10 defaults stay.
        if (const auto at = name.find('@'); at != std::string::npos) {
            std::sscanf(name.c_str() + at + 1, "%dx%d", &width, &height);
        }
        return surface->Create(width, height, Argb32, 0);
    }

    // Must run before the decode of name reaches its wait; a decode already past the gate is not
    // held.
    void Gate(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        gated.insert(name);
    }
    void Open(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        gated.erase(name);
        // Wakes every held decode; each rechecks only its own name, so other gates stay closed.
        m_changed.notify_all();
    }
    void AwaitStart(const std::string& name)
    {
        std::unique_lock lock(m_mutex);
        // Bounded at 10 s, so a decode that never starts fails the test instead of hanging it. The
        // ASSERT returns only from this helper.
        ASSERT_TRUE(m_changed.wait_for(lock, 10s, [&] { return started.count(name) > 0; })) << name;
    }
    // One thread id per decode of name, in call order, so size() counts decodes and [0] tells
    // where the first ran.
    std::vector<std::thread::id> CallsOf(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::thread::id> threads;
        for (const auto& [called, thread] : calls) {
            if (called == name) {
                threads.push_back(thread);
            }
        }
        return threads;
    }

    // These fields are written only under m_mutex; tests read them through the locked helpers.
    std::vector<std::pair<std::string, std::thread::id>> calls;
    std::set<std::string> started;
    std::set<std::string> gated;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Polls every millisecond for up to 10 s, with one last check after the deadline so a condition
// that turns true at the end still passes.
template <class Condition>
bool Eventually(Condition condition)
{
    for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

class CSurfaceManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<CSurfaceManager> Make(std::int32_t budget)
    {
        return std::make_unique<CSurfaceManager>(renderer, decoder, budget);
    }
    // Kept means released with no uses left; Loaded means still in use. The tests expect a name to
    // be in at most one of these.
    bool Kept(CSurfaceManager& manager, const std::string& name) { return manager.GetKeptCache().count(name) > 0; }
    bool Loaded(CSurfaceManager& manager, const std::string& name) { return manager.GetLoadedCache().count(name) > 0; }

    std::shared_ptr<TrackingRenderer> renderer = std::make_shared<TrackingRenderer>();
    std::shared_ptr<ScriptedDecoder> decoder = std::make_shared<ScriptedDecoder>();
};

TEST_F(CSurfaceManagerTest, EveryUseCountsAndTheLastReleaseKeepsTheSurface)
{
    auto manager = Make(1 << 20);
    const auto first = manager->GetSurface("a");
    const auto second = manager->GetSurface("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(decoder->CallsOf("a").size(), 1u);
    ASSERT_TRUE(manager->GetName(first.get()));
    EXPECT_EQ(*manager->GetName(first.get()), "a");

    // The second GetSurface took a second use, so one release leaves the surface loaded.
    manager->Release(first.get());
    EXPECT_TRUE(Loaded(*manager, "a"));
    manager->Unbind("a");  // the second use, by name
    EXPECT_FALSE(Loaded(*manager, "a"));
    EXPECT_TRUE(Kept(*manager, "a"));
    EXPECT_EQ(manager->GetName(first.get()), nullptr);
    manager->Release(first.get());  // no use left: nothing happens
    EXPECT_TRUE(Kept(*manager, "a"));

    const auto again = manager->GetSurface("a");  // back from the kept cache, one use, no decode
    EXPECT_EQ(again, first);
    EXPECT_EQ(decoder->CallsOf("a").size(), 1u);
    EXPECT_FALSE(Kept(*manager, "a"));
    manager->Release(again.get());
    EXPECT_TRUE(Kept(*manager, "a"));

    // A failed decode yields nullptr and leaves nothing cached under the name.
    EXPECT_EQ(manager->GetSurface("missing"), nullptr);
    EXPECT_FALSE(Loaded(*manager, "missing"));
}

TEST_F(CSurfaceManagerTest, BudgetDropsOverBudgetReleasesAndEvictsOldestReleaseFirst)
{
    // Budget of 1000 bytes; a single 4000-byte surface exceeds it on its own, so its release drops
    // it instead of keeping it.
    auto manager = Make(1000);
    const auto big = manager->GetSurface("big@20x50");  // 4000 bytes against a budget of 1000
    manager->Release(big.get());
    EXPECT_FALSE(Kept(*manager, "big@20x50"));

    // 400 bytes each: a and b released b first, so b is the oldest.
    const auto a = manager->GetSurface("a");
    const auto b = manager->GetSurface("b");
    manager->Release(b.get());
    manager->Release(a.get());
    const auto c = manager->GetSurface("c");  // total 800 before: nothing evicted, 1200 after
    EXPECT_TRUE(Kept(*manager, "a") && Kept(*manager, "b"));
    const auto d = manager->GetSurface("d");  // 1200 before: b goes, then 800
    EXPECT_TRUE(Kept(*manager, "a"));
    EXPECT_FALSE(Kept(*manager, "b"));
    manager->Release(c.get());  // total 1200 is over budget: c is dropped
    EXPECT_FALSE(Kept(*manager, "c"));
    manager->TrimToBudget();  // 800: within budget, a stays
    EXPECT_TRUE(Kept(*manager, "a"));
}

TEST_F(CSurfaceManagerTest, DroppingKeptSurfacesLowersTheTotal)
{
    // Budget 800 holds two 400-byte surfaces; after a drop a third one fits into the kept cache,
    // which it would not if the dropped bytes were still counted.
    struct Case {
        const char* what;
        void (*drop)(CSurfaceManager&, const ISurface*);
    } cases[] = {
        {"by name", [](CSurfaceManager& m, const ISurface*) { m.DropKeptByName("a"); }},
        {"by surface", [](CSurfaceManager& m, const ISurface* a) { m.DropKeptSurface(a); }},
        {"all", [](CSurfaceManager& m, const ISurface*) { m.ClearKept(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto manager = Make(800);
        const auto a = manager->GetSurface("a");
        const auto b = manager->GetSurface("b");
        manager->Release(a.get());
        manager->Release(b.get());
        // The test still holds a by shared_ptr, so the pointer given to the drop stays valid.
        test.drop(*manager, a.get());
        EXPECT_FALSE(Kept(*manager, "a"));
        // c is 400 bytes; with only b's 400 still counted, the total of 800 fits the budget of
        // 800.
        const auto c = manager->GetSurface("c");
        manager->Release(c.get());
        EXPECT_TRUE(Kept(*manager, "c"));
    }
}

TEST_F(CSurfaceManagerTest, AsynchronousRequestsQueueOnceAndLoadOnTheLoaderThread)
{
    auto manager = Make(1 << 20);
    decoder->Gate("a");
    EXPECT_EQ(manager->RequestSurface("a", true), nullptr);
    decoder->AwaitStart("a");
    EXPECT_EQ(manager->RequestSurface("a", true), nullptr);
    EXPECT_TRUE(manager->IsQueued("a"));
    EXPECT_TRUE(manager->IsLoading()) << "the request being decoded is still queued";
    decoder->Open("a");
    ASSERT_TRUE(Eventually([&] { return !manager->IsLoading(); }));
    ASSERT_TRUE(Loaded(*manager, "a"));
    ASSERT_EQ(decoder->CallsOf("a").size(), 1u);
    // The decode ran on another thread, the manager's loader.
    EXPECT_NE(decoder->CallsOf("a")[0], std::this_thread::get_id());

    // The asynchronous request holds one use: a request and two releases reach the kept cache.
    const auto surface = manager->GetSurface("a");
    manager->Release(surface.get());
    EXPECT_TRUE(Loaded(*manager, "a"));
    manager->Release(surface.get());
    EXPECT_TRUE(Kept(*manager, "a"));
}

TEST_F(CSurfaceManagerTest, SynchronousRequestTakesAQueuedNameOffTheQueueAndLoadsIt)
{
    auto manager = Make(1 << 20);
    decoder->Gate("head");
    manager->RequestSurface("head", true);
    manager->RequestSurface("behind", true);
    decoder->AwaitStart("head");
    const auto behind = manager->GetSurface("behind");
    ASSERT_TRUE(behind);
    EXPECT_FALSE(manager->IsQueued("behind"));
    EXPECT_EQ(decoder->CallsOf("behind"), std::vector<std::thread::id>{std::this_thread::get_id()});

    // Unbinding a queued name only removes the request.
    manager->RequestSurface("later", true);
    manager->Unbind("later");
    EXPECT_FALSE(manager->IsQueued("later"));
    EXPECT_TRUE(Loaded(*manager, "behind"));
    // Lets the loader's held decode of head finish before the manager goes out of scope.
    decoder->Open("head");
}

TEST_F(CSurfaceManagerTest, SynchronousRequestForTheImageBeingLoadedWaitsWithoutTheLock)
{
    auto manager = Make(1 << 20);
    decoder->Gate("head");
    manager->RequestSurface("head", true);
    decoder->AwaitStart("head");
    // std::launch::async puts the waiter on its own thread, so this thread can act while it
    // blocks.
    auto waiter = std::async(std::launch::async, [&] { return manager->GetSurface("head"); });
    // While the waiter waits, this thread still gets through the manager.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout);
    // Succeeding here shows the waiter does not hold the manager's lock while it waits.
    const auto other = manager->GetSurface("other");
    EXPECT_TRUE(other);
    EXPECT_TRUE(manager->IsLoading());
    decoder->Open("head");
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    const auto surface = waiter.get();
    ASSERT_TRUE(surface);
    EXPECT_EQ(decoder->CallsOf("head").size(), 1u);
    // One use for the asynchronous request and one for the waiter.
    manager->Release(surface.get());
    EXPECT_TRUE(Loaded(*manager, "head"));
    manager->Release(surface.get());
    EXPECT_TRUE(Kept(*manager, "head"));
}

TEST_F(CSurfaceManagerTest, FailedLoadWakesTheWaiter)
{
    auto manager = Make(1 << 20);
    decoder->Gate("missing");
    manager->RequestSurface("missing", true);
    decoder->AwaitStart("missing");
    auto waiter = std::async(std::launch::async, [&] { return manager->GetSurface("missing"); });
    std::this_thread::sleep_for(20ms);
    decoder->Open("missing");
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready) << "the waiter was never woken";
    EXPECT_EQ(waiter.get(), nullptr);
    EXPECT_FALSE(manager->IsLoading());
    EXPECT_EQ(decoder->CallsOf("missing").size(), 2u) << "the loader's try, then the waiter's own";
}

// An image the memory cannot hold fails on the loader thread like a broken one, instead of taking
// the program down from a thread no frame guards.
TEST_F(CSurfaceManagerTest, AnImageTooLargeForTheMemoryFailsOnTheLoaderThread)
{
    auto manager = Make(1 << 20);
    // No gate is set, so the loader thread hits bad_alloc at once.
    manager->RequestSurface("huge", true);
    decoder->AwaitStart("huge");
    ASSERT_TRUE(Eventually([&] { return !manager->IsLoading(); }));
    EXPECT_FALSE(Loaded(*manager, "huge"));
    // A later request that loads proves the loader thread outlived the exception.
    manager->RequestSurface("next", true);
    EXPECT_TRUE(Eventually([&] { return Loaded(*manager, "next"); }));
}

TEST_F(CSurfaceManagerTest, WithTheLoaderStoppedTheQueuedHeadLoadsAtOnce)
{
    auto manager = Make(1 << 20);
    // With the loader stopped, a request stays queued until a synchronous GetSurface takes it.
    manager->StopThread();
    manager->RequestSurface("a", true);
    EXPECT_TRUE(manager->IsQueued("a")) << "queued requests wait for the thread";
    const auto surface = manager->GetSurface("a");
    ASSERT_TRUE(surface);
    EXPECT_FALSE(manager->IsQueued("a"));
    // After a restart, queued requests are decoded on the loader again.
    manager->StartThread();
    manager->RequestSurface("b", true);
    ASSERT_TRUE(Eventually([&] { return !manager->IsLoading(); }));
    EXPECT_TRUE(Loaded(*manager, "b"));
}

TEST_F(CSurfaceManagerTest, ASurfaceTheLoaderDropsIsFreedOnTheRequestingThread)
{
    auto manager = Make(1 << 20);
    decoder->Gate("gone");
    manager->RequestSurface("gone", true);
    decoder->AwaitStart("gone");
    manager->Unbind("gone");  // taken off the queue while the loader decodes it
    EXPECT_FALSE(manager->IsLoading());
    decoder->Open("gone");
    // The loader drops its result; the next call into the manager frees it.
    ASSERT_TRUE(Eventually([&] {
        // Release(nullptr) serves only as a call into the manager, giving it the chance to free
        // what the loader dropped.
        manager->Release(nullptr);
        std::lock_guard lock(renderer->log->mutex);
        return !renderer->log->threads.empty();
    }));
    EXPECT_FALSE(Loaded(*manager, "gone"));
    std::lock_guard lock(renderer->log->mutex);
    // Exactly one destruction, and it happened on this test thread.
    EXPECT_EQ(renderer->log->threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(CSurfaceManagerTest, ManyThreadsRequestingAndReleasingNeverDeadlock)
{
    constexpr int kThreads = 8;
    constexpr int kSteps = 3000;
    // 16000 bytes hold 40 of the 400-byte images, fewer than the 90 loadable names, so releases
    // keep forcing evictions.
    auto manager = Make(40 * 400);  // room for about a third of the names: trimming runs all along
    std::vector<std::thread::id> requesters(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> wrongAnswers = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            requesters[static_cast<std::size_t>(t)] = std::this_thread::get_id();
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::shared_ptr<ISurface>> held;
            for (int step = 0; step < kSteps; ++step) {
                const int pick = static_cast<int>(random() % 100);
                // Picks divisible by 10 give failing names such as "missing30"; the other 90 picks
                // give "image" names that always decode.
                const std::string name = (pick % 10 == 0 ? "missing" : "image") + std::to_string(pick);
                // Draws 0 and 1 get a surface, 2 queues a request, 3 releases, 4 unbinds, and 5
                // queries, clearing the queue once in about 50 such draws.
                switch (random() % 6) {
                case 0:
                case 1:
                    if (auto surface = manager->GetSurface(name)) {
                        held.push_back(std::move(surface));
                    } else if (name.rfind("missing", 0) != 0) {
                        ++wrongAnswers;
                    }
                    break;
                case 2: manager->RequestSurface(name, true); break;
                case 3:
                    if (!held.empty()) {
                        manager->Release(held.back().get());
                        held.pop_back();
                    }
                    break;
                case 4: manager->Unbind(name); break;
                default:
                    if (random() % 50 == 0) {
                        manager->ClearQueue();
                    }
                    manager->IsLoading();
                    manager->IsQueued(name);
                }
            }
            // Releases every held use, so all uses taken in the loop are given back.
            for (const auto& surface : held) {
                manager->Release(surface.get());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongAnswers, 0);
    ASSERT_TRUE(Eventually([&] { return !manager->IsLoading(); }));
    EXPECT_TRUE(manager->GetSurface("image1"));
    // Destroys the manager on this thread, so surfaces freed by its destructor are logged here.
    manager.reset();

    // No surface died on the loader thread: every destruction happened on a requesting thread
    // or on this one (the manager's destructor).
    std::set<std::thread::id> allowed(requesters.begin(), requesters.end());
    allowed.insert(std::this_thread::get_id());
    std::lock_guard lock(renderer->log->mutex);
    for (const std::thread::id& thread : renderer->log->threads) {
        EXPECT_TRUE(allowed.count(thread)) << "a surface was destroyed on the loader thread";
    }
}

}  // namespace
}  // namespace solvane
