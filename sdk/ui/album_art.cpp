/*
 * Opens picture readers and editors for a path, and serves a picture that is named by a URL.
 * Opening goes to the input manager first and falls back to the registered services, which are
 * asked in turn whether they claim the path. Optional abilities, such as removing everything at
 * once, are found by querying for the newer interface. The URL reader shares one fetch among its
 * callers: a mutex guards the load state, and an event wakes those waiting for the thread that
 * fetches.
 */
#include "sdk/ui/album_art.h"

#include <exception>
#include <memory>
#include <mutex>

#include "foundation/zcl/paths.h"
#include "platform/system/event.h"
#include "sdk/service/abort_callback.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"

namespace {

template <typename S> bool find_for_path(service_ptr_t<S>& out, const char* path) {
    const zcl::stringLite extension = zcl::file_path_ext(path);
    service_enum_t<S> services;
    service_ptr_t<S> item;
    // out is written only on a match, so a failed search leaves the caller's pointer as it was.
    while (services.next(item)) {
        if (item->is_our_path(path, extension.c_str())) {
            out = item;
            return true;
        }
    }
    return false;
}

// Asks the input manager when it opens instances itself; false when there is
// no manager of that kind (then the claiming services are asked).
template <typename I>
bool open_through_manager(service_ptr_t<I>& out, const char* path, file_ptr hint, abort_callback& abort) {
    service_ptr_t<input_manager> manager;
    if (!std_api_try_get(manager)) return false;
    service_ptr_t<input_manager_v2> v2;
    if (!manager->service_query_t(v2)) return false;
    service_ptr result;
    // The requested interface's GUID tells the manager whether a reader or an editor is wanted. An
    // exception from here goes to the caller; the claiming services are then not tried.
    v2->open_v2(result, I::class_guid, hint, path, false, nullptr, abort, nullptr);
    service_query_forced(out, result);
    return true;
}

// Through the input manager when there is one, else through the first
// service S that claims the path.
template <typename I, typename S>
service_ptr_t<I> open_for_path(const char* path, file_ptr hint, abort_callback& abort) {
    service_ptr_t<I> out;
    if (open_through_manager(out, path, hint, abort)) return out;
    service_ptr_t<S> service;
    if (!find_for_path(service, path)) throw exception_album_art_unsupported_format();
    return service->open(hint, path, abort);
}

} // namespace

bool album_art_extractor_find_for_path(service_ptr_t<album_art_extractor>& out, const char* path) {
    return find_for_path(out, path);
}

bool album_art_editor_find_for_path(service_ptr_t<album_art_editor>& out, const char* path) {
    return find_for_path(out, path);
}

service_ptr_t<album_art_extractor_instance> album_art_extractor_open(const char* path, file_ptr hint,
                                                                     abort_callback& abort) {
    return open_for_path<album_art_extractor_instance, album_art_extractor>(path, hint, abort);
}

service_ptr_t<album_art_editor_instance> album_art_editor_open(const char* path, file_ptr hint,
                                                               abort_callback& abort) {
    return open_for_path<album_art_editor_instance, album_art_editor>(path, hint, abort);
}

bool album_art_query_nothrow(album_art_extractor_instance& instance, const GUID& what, abort_callback& abort,
                             tlyn::memBlock::ptr& out) {
    try {
        // When query throws, the assignment does not happen and out keeps its previous value.
        out = instance.query(what, abort);
        return true;
    } catch (const exception_album_art_not_found&) {
        return false;
    }
}

void album_art_remove_all(album_art_editor_instance& instance, abort_callback& abort) {
    service_ptr_t<album_art_editor_instance_v2> v2;
    // Neither branch commits: the removals reach the file when the caller calls commit on the
    // instance.
    if (instance.service_query_t(v2)) {
        v2->remove_all();
        return;
    }
    // remove takes no abort callback, so this is the one point where the kind-by-kind path can be
    // aborted.
    tamberlyne_io::throw_exception_aborted(abort);
    // Any exception other than the two caught below ends the loop, with the earlier kinds already
    // removed.
    for (const GUID& kind : album_art_ids::all) {
        try {
            instance.remove(kind);
        } catch (const exception_album_art_not_found&) {
            // Nothing of that kind: nothing to remove.
        } catch (const tamberlyne_io::exception_io_data&) {
            // A kind the format cannot hold has nothing to remove either.
        }
    }
}

GUID album_art_extractor_guid(album_art_extractor& extractor) {
    service_ptr_t<album_art_extractor_v2> v2;
    return extractor.service_query_t(v2) ? v2->get_guid() : zcl::guid_null;
}

GUID album_art_editor_guid(album_art_editor& editor) {
    service_ptr_t<album_art_editor_v2> v2;
    return editor.service_query_t(v2) ? v2->get_guid() : zcl::guid_null;
}

namespace {

class url_path_list : public album_art_path_list {
public:
    explicit url_path_list(const char* url) : m_url(url) {}
    const char* get_path(std::size_t index) override { return index == 0 ? m_url.c_str() : nullptr; }
    std::size_t get_count() override { return 1; }

private:
    zcl::stringLite m_url;
};

// Load state moves from idle to loading, then to loaded, failed or, after an abort, back to idle.
// Loaded and failed are final, so a new attempt after a failure needs a new object.
class url_picture : public album_art_extractor_instance_v2 {
public:
    // The largest picture fetched.
    static constexpr std::size_t max_size = 16777216;

    explicit url_picture(const char* url) : m_url(url) {}

    tlyn::memBlock::ptr query(const GUID& what, abort_callback& abort) override {
        if (what != album_art_ids::cover_front) throw exception_album_art_not_found();
        load_once(abort);
        // load_once returns normally only once the picture is stored; m_data is still read under
        // the lock that guards its writing.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_data;
    }

    // Needs no load, so it answers even before the first query or after a failed fetch.
    service_ptr_t<album_art_path_list> query_paths(const GUID& what, abort_callback&) override {
        if (what != album_art_ids::cover_front) throw exception_album_art_not_found();
        return new service_impl_t<url_path_list>(m_url.c_str());
    }

private:
    // Returns when the picture is loaded and throws when the load failed or was aborted. The lock
    // is held only to inspect and claim the state, never while fetching or waiting, so other
    // callers can join the wait meanwhile.
    void load_once(abort_callback& abort) {
        while (true) {
            std::exception_ptr failed;
            std::shared_ptr<platform::event> wait_on;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_loaded) return;
                if (m_error) {
                    failed = m_error;
                } else if (m_loading) {
                    // The first waiter creates the event and later ones share it. The local copy
                    // keeps it alive after the loader has emptied m_done.
                    if (!m_done) m_done = std::make_shared<platform::event>(true, false);
                    wait_on = m_done;
                } else {
                    // Claims the load under the lock, so a second thread arriving now sees
                    // m_loading and waits.
                    m_loading = true;
                }
            }
            if (failed) std::rethrow_exception(failed);
            if (wait_on) {
                // Whoever loads sets the event; then look again, and take over
                // the load when the loader was aborted.
                tamberlyne_io::abort_wait_for_event(abort, *wait_on, -1);
                // If A loads while B and C wait and A is aborted, both wake to an idle state:
                // whichever takes the lock first becomes the loader, and the other waits on a new
                // event.
                continue;
            }
            load(abort);
            return;
        }
    }

    // Called without the lock, by the thread that set m_loading. Exceptions from the fetch are
    // held back until the state is updated and the waiters are woken; otherwise m_loading would
    // stay true and later callers would wait for a load nobody runs.
    void load(abort_callback& abort) {
        tlyn::memBlock::ptr data;
        std::exception_ptr error;
        bool aborted = false;
        try {
            tamberlyne_io::mem_block_container_impl block;
            zcl::stringLite content_type;
            tamberlyne_io::filesystem::g_read_whole_file(m_url.c_str(), block, content_type, max_size, abort);
            data = tlyn::makeMemBlock(std::move(block.m_data));
        } catch (const tamberlyne_io::exception_aborted&) {
            aborted = true;
        } catch (...) {
            error = std::current_exception();
        }
        std::shared_ptr<platform::event> done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_loading = false;
            if (data.is_valid()) {
                m_data = data;
                m_loaded = true;
            }
            // An aborted load leaves no trace: the next caller loads again.
            if (error) m_error = error;
            // Moving the event out leaves m_done empty, so waiters of a later load create a fresh
            // event and not find one already set.
            done = std::move(m_done);
        }
        // Set after the state is published and the lock released, so a woken waiter sees the
        // outcome and can take the lock.
        if (done) done->set();
        if (error) std::rethrow_exception(error);
        if (aborted) throw tamberlyne_io::exception_aborted();
    }

    const zcl::stringLite m_url;
    // Guards the load state below.
    std::mutex m_lock;
    tlyn::memBlock::ptr m_data;
    std::exception_ptr m_error;
    bool m_loading = false;
    bool m_loaded = false;
    // Exists only while somebody waits for the loader.
    std::shared_ptr<platform::event> m_done;
};

} // namespace

service_ptr_t<album_art_extractor_instance_v2> album_art_from_url(const char* url) {
    // Nothing is fetched here; a bad URL shows up at the first front-cover query.
    return new service_impl_t<url_picture>(url);
}
