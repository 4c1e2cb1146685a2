#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace solvane {

class CImageLoaders;
class IGraphicsRenderer;
class ISurface;

// The named image cache. Surfaces in use sit in the loaded cache with a use count; when the last
// use ends they move to the kept cache (while the byte total is within the budget) so that a later
// request is cheap, and the oldest kept ones are evicted first. Requests are answered at once
// (decoding on the caller's thread) or queued for the loader thread, which decodes without the
// lock so that the main thread keeps running meanwhile.
class CSurfaceManager {
public:
    using SurfaceMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;

    // Starts the loader thread.
    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> factory, std::shared_ptr<CImageLoaders> decoder,
                    std::int32_t budget);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;
    // Stops and joins the loader thread; surfaces still held by layers outlive the manager.
    virtual ~CSurfaceManager();

    // RequestSurface (name, false).
    virtual std::shared_ptr<ISurface> GetSurface(const std::string& name);
    // Every surface answered counts one use. Asynchronous requests answer null and queue the name
    // unless it is queued already. A synchronous request for the name the loader is working on
    // waits for it (without the lock); null when the image does not load.
    virtual std::shared_ptr<ISurface> RequestSurface(const std::string& name, bool async);
    // Takes a queued request of that name off the queue; otherwise gives back one use.
    virtual void Unbind(const std::string& name);
    // Gives back one use; at none left the surface is kept (or dropped when over budget).
    virtual void Release(const ISurface* surface);
    virtual void DropKeptByName(const std::string& name);
    virtual void DropKeptSurface(const ISurface* surface);
    virtual void ClearKept();
    // Only while no loader thread runs.
    virtual void StartThread();
    // Queued requests stay queued.
    virtual void StopThread();
    virtual void ClearQueue();
    virtual bool IsQueued(const std::string& name);
    // True while any request is queued, including the one being decoded.
    virtual bool IsLoading();
    // The name a loaded surface was made under; null for any other surface.
    virtual const std::string* GetName(const ISurface* surface);
    // Without the lock: for readers on the main thread.
    virtual const SurfaceMap& GetLoadedCache() const { return m_loaded; }
    virtual const SurfaceMap& GetKeptCache() const { return m_kept; }
    // Evicts kept surfaces, oldest release first, until the total is within the budget.
    virtual void TrimToBudget();

private:
    struct Request {
        std::string name;
        std::shared_ptr<ISurface> surface;
    };
    using Lock = std::unique_lock<std::recursive_mutex>;
    // Surfaces the loader thread let go of; the requesting threads free them, so that a surface
    // (and for a GPU surface its renderer registration) is never destroyed on the loader thread.
    using Dropped = std::vector<std::shared_ptr<ISurface>>;

    // The helpers run with the lock held exactly once, so that a wait releases it.
    std::shared_ptr<ISurface> RequestLocked(Lock& lock, const std::string& name, bool async);
    std::shared_ptr<ISurface> LoadLocked(const std::string& name);
    void StoreLocked(const std::string& name, const std::shared_ptr<ISurface>& surface);
    void ReleaseLocked(const ISurface* surface);
    void TrimLocked();
    void ForgetReleaseOrder(const std::string& name);
    std::deque<Request>::iterator FindQueued(const std::string& name);
    void LoaderProcedure();

    std::shared_ptr<IGraphicsRenderer> m_factory;
    std::shared_ptr<CImageLoaders> m_decoder;
    std::int32_t m_budget;

    std::recursive_mutex m_mutex;
    std::condition_variable_any m_signal;
    std::thread m_thread;
    bool m_stop = false;
    bool m_threadRunning = false;

    std::int64_t m_total = 0;
    std::deque<Request> m_queue;
    SurfaceMap m_loaded;
    std::unordered_map<const ISurface*, std::string> m_names;
    std::unordered_map<const ISurface*, std::int32_t> m_useCounts;
    SurfaceMap m_kept;
    std::deque<std::string> m_releaseOrder;
    Dropped m_dropped;
};

}  // namespace solvane
