// The cover reader's one fetch, shared by every request.
#include "plugins/upnp/output/track_art.h"

#include "foundation/zcl/containers/list.h"
#include "sdk/ui/album_art_manager.h"

#include <chrono>
#include <cstring>

namespace tlyn::UPnP {

myaa::myaa(const metadb_handle_ptr& track) {
    fetch_ = [track](abort_callback& abort) -> tlyn::memBlock::ptr {
        service_ptr found;
        if (!std_api_try_get(found, album_art_manager_v3::class_guid)) throw exception_album_art_not_found();
        service_ptr_t<album_art_manager_v3> manager;
        if (!found->service_query_t(manager)) throw exception_album_art_not_found();
        zcl::list_t<metadb_handle_ptr> items;
        items.add_item(track);
        zcl::list_t<GUID> types;
        types.add_item(album_art_ids::cover_front);
        auto reader = manager->open(items, types, nullptr, abort);
        return reader->query(album_art_ids::cover_front, abort);
    };
}

std::string titleOf(const file_info& info) {
    const char* title = info.meta_value_by_name("title", 0);
    return title ? title : "(untitled)";
}

tlyn::memBlock::ptr myaa::query(const GUID& what, abort_callback& abort) {
    if (std::memcmp(&what, &album_art_ids::cover_front, sizeof(GUID)) != 0) throw exception_album_art_not_found();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (have_) return data_;
        if (error_) std::rethrow_exception(error_);
        if (!running_) break;
        done_.wait_for(hold, std::chrono::milliseconds(50));
        if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    }
    running_ = true;
    hold.unlock();
    tlyn::memBlock::ptr data;
    std::exception_ptr error;
    bool cancelled = false;
    try {
        data = fetch_(abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        cancelled = true;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    hold.lock();
    running_ = false;
    if (!cancelled) {
        if (error)
            error_ = error;
        else {
            data_ = data;
            have_ = true;
        }
    }
    done_.notify_all();
    if (error) std::rethrow_exception(error);
    return data_;
}

} // namespace tlyn::UPnP
