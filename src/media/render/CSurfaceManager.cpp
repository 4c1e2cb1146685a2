/*
 * Maps image names to shared surfaces, counts the uses of loaded ones and parks released ones in a
 * kept cache whose bytes stay in m_total until they are evicted, oldest release first. Each public
 * call takes one recursive mutex. Decoding happens either inline under the lock through
 * LoadLocked, or on the loader thread, which takes the queue front, decodes it unlocked and stores
 * it only if that same request is still first. Surfaces the loader discards go to m_dropped, and
 * the calls that swap it into a local free them after the lock is released, because the local is
 * declared before the lock and destroyed after it.
 */
#include "media/render/CSurfaceManager.h"

#include <algorithm>
#include <new>
#include <utility>

#include "media/image/CImageLoaders.h"
#include "media/image/ImageLimits.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

namespace solvane {

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> factory, std::shared_ptr<CImageLoaders> decoder,
                                 std::int32_t budget)
    : m_factory(std::move(factory)), m_decoder(std::move(decoder)), m_budget(budget)
{
    // The loader starts at once, so every member it reads must already be set when this runs.
    StartThread();
}

CSurfaceManager::~CSurfaceManager()
{
    StopThread();
}

std::shared_ptr<ISurface> CSurfaceManager::GetSurface(const std::string& name)
{
    // A request that fails without a load of its own leaves no note of an earlier one behind.
    ClearImageSizeNote();
    return RequestSurface(name, false);
}

std::shared_ptr<ISurface> CSurfaceManager::RequestSurface(const std::string& name, bool async)
{
    // Declared before the lock, so it is destroyed after the lock is released: dropped surfaces
    // are freed on this thread, unlocked.
    Dropped dropped;
    Lock lock(m_mutex);
    dropped.swap(m_dropped);
    return RequestLocked(lock, name, async);
}

std::shared_ptr<ISurface> CSurfaceManager::RequestLocked(Lock& lock, const std::string& name, bool async)
{
    for (;;) {
        if (const auto loaded = m_loaded.find(name); loaded != m_loaded.end()) {
            // A surface already in use gains one use; m_total is unchanged because its bytes were
            // counted when it was stored.
            ++m_useCounts[loaded->second.get()];
            return loaded->second;
        }
        if (const auto kept = m_kept.find(name); kept != m_kept.end()) {
            // A kept surface returns to the loaded cache with a single use, and its bytes stay
            // counted in m_total.
            std::shared_ptr<ISurface> surface = std::move(kept->second);
            m_kept.erase(kept);
            ForgetReleaseOrder(name);
            m_loaded[name] = surface;
            m_names[surface.get()] = name;
            m_useCounts[surface.get()] = 1;
            return surface;
        }
        // Trimming happens only on the way to a possible new load, the step that can add bytes.
        TrimLocked();
        const auto queued = FindQueued(name);
        if (queued != m_queue.end()) {
            if (async) {
                return {};
            }
            // Only the queue front can be in the loader's hands, because the loader copies the
            // front and leaves it queued while it decodes.
            if (queued == m_queue.begin() && m_threadRunning) {
                // The loader is decoding this very image: wait for its broadcast, which also comes
                // when the load fails, then look again.
                m_signal.wait(lock);
                continue;
            }
            // Behind another request, or nobody left to load it: load it here instead.
            m_queue.erase(queued);
            m_signal.notify_all();
        } else if (async) {
            // Without a factory or a surface nothing is queued, and the answer is null all the
            // same.
            std::shared_ptr<ISurface> surface = m_factory ? m_factory->CreateSurface() : nullptr;
            if (surface) {
                m_queue.push_back({name, std::move(surface)});
                m_signal.notify_all();
            }
            return {};
        }
        // Reached for a synchronous request that was not queued or was just taken off the queue.
        return LoadLocked(name);
    }
}

std::shared_ptr<ISurface> CSurfaceManager::LoadLocked(const std::string& name)
{
    std::shared_ptr<ISurface> surface = m_factory ? m_factory->CreateSurface() : nullptr;
    // A true from LoadFile means failure; a failed image is not cached, so the next request tries
    // again. Decoding here holds the lock, so the loader and other callers wait meanwhile.
    if (!surface || !m_decoder || m_decoder->LoadFile(surface, name)) {
        return {};
    }
    StoreLocked(name, surface);
    return surface;
}

void CSurfaceManager::StoreLocked(const std::string& name, const std::shared_ptr<ISurface>& surface)
{
    m_loaded[name] = surface;
    m_names[surface.get()] = name;
    m_useCounts[surface.get()] = 1;
    // These bytes stay counted until the surface is dropped over budget at release or evicted from
    // the kept cache.
    m_total += surface->GetByteSize();
}

void CSurfaceManager::Unbind(const std::string& name)
{
    Dropped dropped;
    Lock lock(m_mutex);
    dropped.swap(m_dropped);
    if (const auto queued = FindQueued(name); queued != m_queue.end()) {
        // The queued surface moves into the local list and is freed after the lock is released.
        dropped.push_back(std::move(queued->surface));
        m_queue.erase(queued);
        m_signal.notify_all();
        return;
    }
    if (const auto loaded = m_loaded.find(name); loaded != m_loaded.end()) {
        ReleaseLocked(loaded->second.get());
    }
}

void CSurfaceManager::Release(const ISurface* surface)
{
    Dropped dropped;
    Lock lock(m_mutex);
    dropped.swap(m_dropped);
    ReleaseLocked(surface);
}

void CSurfaceManager::ReleaseLocked(const ISurface* surface)
{
    // Surfaces that are unknown, or whose last use already ended, are ignored.
    const auto named = m_names.find(surface);
    if (named == m_names.end()) {
        return;
    }
    if (--m_useCounts[surface] > 0) {
        return;
    }
    const std::string name = named->second;
    const auto loaded = m_loaded.find(name);
    // Over budget, the last use drops the surface and its bytes (budget 100 with a total of 120
    // drops it); otherwise the surface is kept and placed last in the eviction order.
    if (m_budget < m_total) {
        m_total -= surface->GetByteSize();
    } else {
        m_kept[name] = loaded->second;
        m_releaseOrder.push_back(name);
    }
    m_names.erase(named);
    m_useCounts.erase(surface);
    m_loaded.erase(loaded);  // may free the surface: the name was copied first
}

void CSurfaceManager::DropKeptByName(const std::string& name)
{
    Lock lock(m_mutex);
    if (const auto kept = m_kept.find(name); kept != m_kept.end()) {
        ForgetReleaseOrder(name);
        m_total -= kept->second->GetByteSize();
        m_kept.erase(kept);
    }
}

void CSurfaceManager::DropKeptSurface(const ISurface* surface)
{
    Lock lock(m_mutex);
    // A linear search, because the kept cache is keyed by name.
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [surface](const SurfaceMap::value_type& entry) {
        return entry.second.get() == surface;
    });
    if (kept != m_kept.end()) {
        ForgetReleaseOrder(kept->first);
        m_total -= surface->GetByteSize();
        m_kept.erase(kept);
    }
}

void CSurfaceManager::ClearKept()
{
    Lock lock(m_mutex);
    // After the loop m_total counts only surfaces still in the loaded cache.
    for (const auto& [name, surface] : m_kept) {
        m_total -= surface->GetByteSize();
        ForgetReleaseOrder(name);
    }
    m_kept.clear();
}

void CSurfaceManager::TrimToBudget()
{
    Dropped dropped;
    Lock lock(m_mutex);
    dropped.swap(m_dropped);
    TrimLocked();
}

void CSurfaceManager::TrimLocked()
{
    // Names in the release order that are missing from the kept cache are popped with no effect.
    // Example: budget 100, total 150, kept A (30) then B (40): A leaves at 120, B at 80, and the
    // loop stops.
    while (m_budget < m_total && !m_kept.empty() && !m_releaseOrder.empty()) {
        const std::string name = m_releaseOrder.front();
        m_releaseOrder.pop_front();
        if (const auto kept = m_kept.find(name); kept != m_kept.end()) {
            m_total -= kept->second->GetByteSize();
            m_kept.erase(kept);
        }
    }
}

void CSurfaceManager::ForgetReleaseOrder(const std::string& name)
{
    if (const auto at = std::find(m_releaseOrder.begin(), m_releaseOrder.end(), name); at != m_releaseOrder.end()) {
        m_releaseOrder.erase(at);
    }
}

std::deque<CSurfaceManager::Request>::iterator CSurfaceManager::FindQueued(const std::string& name)
{
    return std::find_if(m_queue.begin(), m_queue.end(),
                        [&name](const Request& request) { return request.name == name; });
}

void CSurfaceManager::StartThread()
{
    Lock lock(m_mutex);
    if (m_thread.joinable()) {
        return;
    }
    m_stop = false;
    // Set under the lock together with the thread, so a synchronous request sees at once that the
    // loader will take the queue front.
    m_threadRunning = true;
    m_thread = std::thread(&CSurfaceManager::LoaderProcedure, this);
    if (!m_queue.empty()) {
        m_signal.notify_all();
    }
}

void CSurfaceManager::StopThread()
{
    std::thread thread;
    {
        Lock lock(m_mutex);
        m_stop = true;
        // Cleared so that synchronous requests stop waiting for the loader and decode the front
        // themselves.
        m_threadRunning = false;
        m_signal.notify_all();
        thread = std::move(m_thread);
    }
    // Joined without the lock: the loader needs it to finish its current request.
    if (thread.joinable()) {
        thread.join();
    }
}

void CSurfaceManager::ClearQueue()
{
    Dropped dropped;
    Lock lock(m_mutex);
    dropped.swap(m_dropped);
    for (Request& request : m_queue) {
        dropped.push_back(std::move(request.surface));
    }
    m_queue.clear();
    m_signal.notify_all();
}

bool CSurfaceManager::IsQueued(const std::string& name)
{
    Lock lock(m_mutex);
    return FindQueued(name) != m_queue.end();
}

bool CSurfaceManager::IsLoading()
{
    Lock lock(m_mutex);
    return !m_queue.empty();
}

const std::string* CSurfaceManager::GetName(const ISurface* surface)
{
    Lock lock(m_mutex);
    const auto named = m_names.find(surface);
    // The pointer refers into m_names and stays valid only until that surface's entry is erased,
    // for example at its last release.
    return named == m_names.end() ? nullptr : &named->second;
}

void CSurfaceManager::LoaderProcedure()
{
    Lock lock(m_mutex);
    for (;;) {
        m_signal.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            return;
        }
        // Copied, not popped: the request stays at the front while it decodes, so IsQueued and
        // IsLoading report it and synchronous requests wait for it.
        Request request = m_queue.front();
        lock.unlock();
        bool failed = true;
        try {
            // A missing decoder counts as a failure, as does a true from LoadFile.
            failed = !m_decoder || m_decoder->LoadFile(request.surface, request.name);
        } catch (const std::bad_alloc&) {
            // An image the memory left cannot hold fails like a broken one; an exception that
            // left this thread would end the program without its saves.
        }
        lock.lock();
        // The request may have been unbound, cleared or replaced meanwhile (a new request of the
        // same name has a new surface): then the result is not wanted.
        if (!m_queue.empty() && m_queue.front().surface == request.surface) {
            m_queue.pop_front();
            if (!failed) {
                StoreLocked(request.name, request.surface);
                request.surface.reset();  // the loaded cache holds it now
            }
        }
        // Anything not stored, a failure or an unwanted result, waits for a later call that swaps
        // m_dropped and frees it outside the lock.
        if (request.surface) {
            m_dropped.push_back(std::move(request.surface));
        }
        // Waiters look again whatever became of the load, so a failed one wakes them too.
        m_signal.notify_all();
    }
}

}  // namespace solvane
