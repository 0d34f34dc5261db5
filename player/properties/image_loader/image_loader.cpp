// The image loader service: the cached load, the two queues and their
// workers.
#include "player/properties/image_loader/image_loader.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/kv/exceptions.h"
#include "platform/system/event.h"
#include "player/properties/image_cache/image_cache.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace imaging {

namespace fs = tamberlyne_io;

namespace {

// One request. The cancel flag is set by the last release of the request's
// handle, on any thread, and read by workers and on the main thread.
struct queueEntry_t {
    tlyn::imageLocation_t location;
    tlyn::imageLoader::arg_t arg;
    std::shared_ptr<std::atomic<bool>> cancel;
    tlyn::objReceiver::ptr receiver;
};

struct queue_t {
    std::mutex lock; // guards every field below
    std::list<queueEntry_t> entries;
    // Set when the list becomes non-empty; reset when a pop finds nothing
    // it may take.
    platform::event event{true, false};
    // Location texts a worker of this queue is loading.
    std::set<std::string> inProgress;
    bool started = false;
};

// Built on first use and never destroyed: the remote threads may still wait
// on their queue while the process ends.
queue_t& remoteQueue() {
    static queue_t* queue = new queue_t();
    return *queue;
}
queue_t& localQueue() {
    static queue_t* queue = new queue_t();
    return *queue;
}

std::optional<queueEntry_t> popEntry(queue_t& queue) {
    std::lock_guard<std::mutex> guard(queue.lock);
    for (auto it = queue.entries.begin(); it != queue.entries.end();) {
        if (it->cancel->load()) {
            it = queue.entries.erase(it);
            continue;
        }
        const std::string text = it->location.location->c_str();
        if (queue.inProgress.count(text)) {
            ++it;
            continue;
        }
        queueEntry_t taken = std::move(*it);
        queue.entries.erase(it);
        queue.inProgress.insert(text);
        return taken;
    }
    queue.event.reset();
    return std::nullopt;
}

void doCompletion(const queueEntry_t& entry, const tlyn::image::ptr& image) {
    std::shared_ptr<std::atomic<bool>> cancel = entry.cancel;
    tlyn::objReceiver::ptr receiver = entry.receiver;
    tlyn::postToMainThread([cancel, receiver, image] {
        if (cancel->load()) return;
        receiver->receive(image);
    });
}

std::string displayPathOf(const char* text) {
    try {
        zcl::stringLite out;
        fs::filesystem::g_get_display_path(text, out);
        return out.c_str();
    } catch (const std::exception&) {
        // A location no file system claims is shown as it is.
        return text;
    }
}

void runEntry(const queueEntry_t& entry, stampMap& stamps) {
    try {
        tlyn::image::ptr image = loadWithCache(entry.location, entry.arg, fs::g_abort_dummy, stamps);
        doCompletion(entry, image);
    } catch (const fs::exception_aborted&) {
        throw KV::user_abort();
    } catch (const KV::user_abort&) {
        throw;
    } catch (const std::exception& e) {
        const std::string line = std::string("picture retrieval failed (") + e.what() +
                                 ") from URL: " + displayPathOf(entry.location.location->c_str());
        console_broadcast(line.c_str());
        doCompletion(entry, tlyn::image::ptr());
    }
}

// The worker loop. In drain mode it returns when the queue has nothing it
// may take; otherwise it waits for more until shutdown raises
// exception_aborted.
void queueMain(queue_t& queue, bool drain, fs::abort_callback* shutdown) {
    stampMap stamps;
    for (;;) {
        std::optional<queueEntry_t> entry = popEntry(queue);
        if (!entry) {
            if (drain) return;
            while (!entry) {
                stamps.clear();
                platform::event* events[2] = {&queue.event, &shutdown->get_abort_event()};
                if (platform::wait_multiple(events, 2, -1) == 1) throw fs::exception_aborted();
                entry = popEntry(queue);
            }
        }
        const std::string text = entry->location.location->c_str();
        struct doneScope {
            queue_t& queue;
            const std::string& text;
            ~doneScope() {
                std::lock_guard<std::mutex> guard(queue.lock);
                queue.inProgress.erase(text);
            }
        } done{queue, text};
        runEntry(*entry, stamps);
    }
}

void startRemoteThreads() {
    for (int i = 0; i < 2; ++i) {
        service_ptr token;
        try {
            token = async_task_manager::get()->acquire();
        } catch (const fs::exception_aborted&) {
            return; // the program is already shutting down
        }
        std::thread([token] {
            // The kernel keeps 15 bytes of a thread's name.
            const std::string name = std::string(imageLoaderThreadName).substr(0, 15);
            pthread_setname_np(pthread_self(), name.c_str());
            fs::abort_callback& shutdown = async_task_manager::get()->get_shutdown_abort();
            if (shutdown.is_aborting()) return;
            try {
                queueMain(remoteQueue(), false, &shutdown);
            } catch (const fs::exception_aborted&) {
                // Shutdown: the thread ends.
            } catch (const std::exception& e) {
                console_broadcast((std::string(imageLoaderThreadName) + " ended: " + e.what()).c_str());
            }
        }).detach();
    }
}

bool sizeWanted(const tlyn::imageLoader::arg_t& arg) {
    return arg.width > 0 && arg.height > 0;
}

class imageDownloaderImpl : public tlyn::imageLoader {
public:
    tlyn::image::ptr loadFromCache(const tlyn::imageLocation_t& location, const arg_t& arg) override {
        image_cache_cleanup();
        try {
            stampMap stamps;
            const uint64_t stamp = locationStamp(location, stamps);
            const std::string path = imageCachePath(location.location->c_str(), stamp, arg.width, arg.height);
            tlyn::imageFactory::ptr factory = tlyn::imageFactory::get();
            if (tlyn::image::ptr cached = factory->findCached(path.c_str())) return cached;
            std::lock_guard<std::mutex> guard(imageCacheLock());
            if (cacheFileExists(path)) return factory->loadFromPath(path.c_str());
        } catch (const std::exception&) {
            // Only what the cache holds intact counts.
        }
        return {};
    }

    tlyn::image::ptr loadSynchronously(const tlyn::imageLocation_t& location, const arg_t& arg,
                                       fs::abort_callback& abort) override {
        stampMap stamps;
        return loadWithCache(location, arg, abort, stamps);
    }

    service_ptr beginLoad(const tlyn::imageLocation_t& location, const arg_t& arg,
                          const tlyn::objReceiver::ptr& receiver) override {
        image_cache_cleanup();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        const bool remote = isRemoteLocation(location.location->c_str());
        queue_t& queue = remote ? remoteQueue() : localQueue();
        bool first = false;
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            queue.entries.push_back({location, arg, cancel, receiver});
            if (queue.entries.size() == 1) queue.event.set();
            if (!queue.started) {
                queue.started = true;
                first = true;
            }
        }
        if (!remote) {
            cpuThreadPoolRunSingle([] {
                try {
                    queueMain(localQueue(), true, nullptr);
                } catch (const KV::user_abort& e) {
                    console_broadcast((std::string("image loader job ended: ") + e.what()).c_str());
                }
            });
        } else if (first) {
            startRemoteThreads();
        }
        return tlyn::newCallbackObject([cancel] { cancel->store(true); });
    }

    tlyn::string::ptr cachePathFor(const tlyn::imageLocation_t& location, const arg_t& arg) override {
        return tlyn::makeString(
            imageCachePath(location.location->c_str(), location.stamp, arg.width, arg.height).c_str());
    }

    tlyn::array::ptr folderPictureNames() override {
        std::vector<service_ptr> names;
        for (const std::string& name : folderPictureNameList())
            names.push_back(tlyn::makeString(name.c_str()));
        return tlyn::makeArrayFixed(std::move(names));
    }
};

service_factory_single_t<imageDownloaderImpl> g_loader;

} // namespace

// The size the caller will fit the picture into, so that a JPEG is decoded
// only as large as the fit needs; none where no fit is asked for.
ui::Gdiplus::DecodeFor decodeFor(const tlyn::imageLoader::arg_t& arg) {
    ui::Gdiplus::DecodeFor out;
    if (sizeWanted(arg) && arg.width >= 1 && arg.height >= 1 && arg.width < 65536 && arg.height < 65536) {
        out.width = unsigned(std::round(arg.width));
        out.height = unsigned(std::round(arg.height));
    }
    return out;
}

tlyn::image::ptr loadWithCache(const tlyn::imageLocation_t& location, const tlyn::imageLoader::arg_t& arg,
                               fs::abort_callback& abort, stampMap& stamps) {
    image_cache_cleanup();
    uint64_t stamp = 0;
    try {
        stamp = locationStamp(location, stamps);
    } catch (const fs::exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        // A location whose file is missing or unreadable has no picture.
        return {};
    }
    const char* text = location.location->c_str();
    const std::string full = imageCachePath(text, stamp, 0, 0);
    const std::string sized = imageCachePath(text, stamp, arg.width, arg.height);
    tlyn::imageFactory::ptr factory = tlyn::imageFactory::get();

    if (sizeWanted(arg)) {
        if (tlyn::image::ptr cached = factory->findCached(sized.c_str())) return cached;
        std::lock_guard<std::mutex> guard(imageCacheLock());
        if (cacheFileExists(sized)) return factory->loadFromPath(sized.c_str());
    }

    tlyn::image::ptr image = arg.image;
    if (image.is_empty()) image = factory->findCached(full.c_str());
    if (image.is_empty()) {
        std::lock_guard<std::mutex> guard(imageCacheLock());
        uint64_t size = 0;
        if (cacheFileExists(full, &size)) {
            // An empty file: the location was found to have no picture.
            if (size == 0) return {};
            image = loadPictureFor(full.c_str(), decodeFor(arg));
            if (image.is_empty()) return {};
        }
    }

    if (image.is_empty()) {
        service_ptr fetched;
        try {
            fetched = openLocation(text, abort, nullptr, decodeFor(arg));
        } catch (const std::exception&) {
            // Missing file, no reader for it, no art, network failure: no
            // picture, and nothing cached for it.
            return {};
        }
        if (fetched.is_empty()) return {};
        tlyn::memBlock::ptr block;
        if (fetched->service_query_t(block)) {
            std::lock_guard<std::mutex> guard(imageCacheLock());
            try {
                writeCacheFile(full, block, abort);
            } catch (const fs::exception_io_already_exists&) {
                // Another load has just written the same bytes.
            }
            if (block->size() == 0) return {};
            image = loadPictureFor(full.c_str(), decodeFor(arg));
            if (image.is_empty()) {
                removeQuietly(full);
                return {};
            }
        } else {
            service_query_forced(image, fetched);
        }
    }

    if (sizeWanted(arg)) {
        const double rw = std::round(arg.width), rh = std::round(arg.height);
        const tlyn::imageSize_t whole = fullSizeOf(image);
        const tlyn::imageSize_t have = image->size();
        const double iw = whole.width, ih = whole.height;
        tlyn::image::ptr resized;
        bool keep = rw <= 0 || rh <= 0 || iw <= 0 || ih <= 0 || (rw >= iw && rh >= ih);
        if (!keep) {
            double nw, nh;
            if (iw / ih <= rw / rh) {
                nh = rh;
                nw = rh * iw / ih;
            } else {
                nw = rw;
                nh = rw / iw * ih;
            }
            // The pixels a reduced decode made may already be the fit.
            if (std::round(nw) == have.width && std::round(nh) == have.height) {
                keep = true;
            } else {
                resized = image->resize(nw, nh);
                if (resized.is_empty()) throw std::runtime_error("Resizing the image failed");
            }
        }
        std::lock_guard<std::mutex> guard(imageCacheLock());
        // A reduced decode is not what the full file holds.
        if (keep && isReduced(image)) {
            saveImageToCache(*image, sized, abort);
            image = factory->loadFromPath(sized.c_str());
        } else if (keep) {
            try {
                copyCacheFile(full, sized, abort);
            } catch (const fs::exception_io_not_found&) {
                saveImageToCache(*image, sized, abort);
            } catch (const fs::exception_io_already_exists&) {
                // Another load has just stored the same picture.
            }
        } else {
            saveImageToCache(*resized, sized, abort);
            image = factory->loadFromPath(sized.c_str());
        }
    }
    return image;
}

} // namespace imaging
