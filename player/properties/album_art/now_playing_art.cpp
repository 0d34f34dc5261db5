// The now-playing album-art service.
#include "player/properties/album_art/now_playing_art.h"

#include <cstring>

#include "platform/shared/bugcheck.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/ui/album_art_manager.h"

namespace album_art {

namespace fs = tamberlyne_io;

namespace {

// Keeps the front cover of the playing track current. Playback callbacks, a new live source and
// calls to current() lead to checkForNewAA, which forms a text key for what plays and, when the
// key differs or a reload is forced, starts a load on the CPU pool. The job posts its result back
// to deliver, which drops overtaken results, stores the picture with its paths and tells the
// listeners. The members belong to the main thread and have no lock, so the job works on copies.
class one_item final : public zcl::list_base_const_t<metadb_handle_ptr> {
public:
    explicit one_item(const metadb_handle_ptr& track) : m_track(track) {}
    std::size_t get_count() const override { return 1; }
    void get_item(metadb_handle_ptr& out, std::size_t) const override { out = m_track; }

private:
    metadb_handle_ptr m_track;
};

class one_type final : public zcl::list_base_const_t<GUID> {
public:
    std::size_t get_count() const override { return 1; }
    void get_item(GUID& out, std::size_t) const override { out = album_art_ids::cover_front; }
};

// Compares content, not identity: two null blocks are equal, a null and a set one are not, and two
// zero-length blocks match without a memcmp.
bool same_bytes(const tlyn::memBlock::ptr& a, const tlyn::memBlock::ptr& b) {
    if (a.is_empty() || b.is_empty()) return a.is_empty() == b.is_empty();
    return a->size() == b->size() && (a->size() == 0 || std::memcmp(a->data(), b->data(), a->size()) == 0);
}

// Order counts: the same paths in another order are a difference, so deliver would call the
// listeners.
bool same_paths(const service_ptr_t<album_art_path_list>& a, const service_ptr_t<album_art_path_list>& b) {
    if (a.is_empty() || b.is_empty()) return a.is_empty() == b.is_empty();
    if (a->get_count() != b->get_count()) return false;
    for (std::size_t i = 0; i < a->get_count(); ++i)
        if (std::strcmp(a->get_path(i), b->get_path(i)) != 0) return false;
    return true;
}

// Picture and paths of the front cover from a reader; either stays null when
// the reader has none.
void front_of(album_art_extractor_instance& reader, tlyn::memBlock::ptr& picture,
              service_ptr_t<album_art_path_list>& paths, fs::abort_callback& abort) {
    picture = reader.query(album_art_ids::cover_front, abort);
    service_ptr_t<album_art_extractor_instance_v2> withPaths;
    // A reader without the v2 interface leaves paths as the caller passed it.
    if (reader.service_query_t(withPaths)) paths = withPaths->query_paths(album_art_ids::cover_front, abort);
}

// The playing stream's own pictures reach the manager through the holder of
// the play callback registry.
void wire_live_pictures(now_playing_album_art_notify_manager_impl& manager) {
    tlyn::now_playing_album_art& holder = tlyn::play_callback_manager_impl::instance().album_art();
    // The callback holds bare references, so the manager wired here must outlive the holder's use
    // of it; the one passed in is the process's own, which is not destroyed.
    holder.change_check = [&manager, &holder] {
        service_ptr_t<album_art_extractor_instance> reader;
        // With no source, reader stays null, and set_live_source(null) sends the check back to the
        // track's own key.
        if (holder.source.is_valid()) holder.source->service_query_t(reader);
        manager.set_live_source(reader);
    };
}

} // namespace

void now_playing_album_art_notify_manager_impl::add(now_playing_album_art_notify* listener) {
    core_api::ensure_main_thread();
    // Adding a listener twice leaves one entry. The pointer is not owned, so it must be removed
    // before its object goes away.
    m_listeners.insert(listener);
    if (!m_started) tryRegister();
}

void now_playing_album_art_notify_manager_impl::remove(now_playing_album_art_notify* listener) {
    core_api::ensure_main_thread();
    m_listeners.erase(listener);
}

tlyn::memBlock::ptr now_playing_album_art_notify_manager_impl::current() {
    service_ptr_t<album_art_path_list> paths;
    return current_with_paths(paths);
}

tlyn::memBlock::ptr
now_playing_album_art_notify_manager_impl::current_with_paths(service_ptr_t<album_art_path_list>& paths) {
    if (!m_started) tryRegister();
    // While a load runs no check is made and the caller gets what is held: null after a key
    // change, the old picture during a forced reload.
    if (!m_pending) checkForNewAA(false);
    paths = m_paths;
    return m_picture;
}

void now_playing_album_art_notify_manager_impl::set_live_source(
    const service_ptr_t<album_art_extractor_instance>& source) {
    m_live = source;
    // Counted up on each hand-over, so that a second picture from the same stream changes the key,
    // say from "liveAA:3" to "liveAA:4", and is loaded.
    ++m_liveGeneration;
    checkForNewAA(false);
}

void now_playing_album_art_notify_manager_impl::on_quit() {
    // Stays set, so a callback that comes later starts no load.
    m_quitting = true;
    if (m_pending) m_pending->abort();
}

void now_playing_album_art_notify_manager_impl::on_playback_new_track(const metadb_handle_ptr&) {
    // Must go before the check: with the old stream's picture still held, the key would again be
    // "liveAA:n", equal to m_key, and the new track would not be loaded.
    m_live.release();
    checkForNewAA(false);
}

void now_playing_album_art_notify_manager_impl::on_playback_stop(int reason) {
    m_live.release();
    // When another track follows, picture and key stay, so the same track played again finds its
    // key unchanged and keeps the picture without a load.
    if (reason != playback_control::stop_reason_starting_another) clear();
}

void now_playing_album_art_notify_manager_impl::on_playback_edited(const metadb_handle_ptr&) {
    // An edit can change the picture while path and tags, and so the key, stay the same; hence the
    // forced check.
    checkForNewAA(true);
}

void now_playing_album_art_notify_manager_impl::on_playback_dynamic_info_track(const file_info&) {
    checkForNewAA(false);
}

void now_playing_album_art_notify_manager_impl::tryRegister() {
    // Set before the post, so calls made until the posted work runs do not register a second time.
    m_started = true;
    tlyn::postToMainThread([this] {
        service_ptr_t<play_callback_manager> callbacks;
        if (!std_api_try_get(callbacks)) uBugCheck("now_playing_album_art_notify_manager: play_callback_manager");
        // The holder has one change_check, which another instance of this class must not take
        // over.
        if (this == &now_playing_album_art_manager()) wire_live_pictures(*this);
        callbacks->register_callback(static_cast<play_callback*>(this),
                                     play_callback_flag_starting | play_callback_flag_new_track |
                                         play_callback_flag_stop | play_callback_flag_pause |
                                         play_callback_flag_edited | play_callback_flag_dynamic_info_track,
                                     true);
    });
}

void now_playing_album_art_notify_manager_impl::clear() {
    m_picture.release();
    m_paths.release();
    // An empty key makes a load still under way fail the key test in deliver, and makes the next
    // track count as new.
    m_key.clear();
}

void now_playing_album_art_notify_manager_impl::checkForNewAA(bool force) {
    if (m_quitting) return;
    metadb_handle_ptr track;
    service_ptr_t<playback_control> playback = playback_control::get();
    if (!playback->get_now_playing(track) || track.is_empty()) {
        clear();
        return;
    }
    std::string key;
    if (m_live.is_valid()) {
        // A live picture takes precedence over the track's own, and title formatting plays no part
        // in its key.
        key = "liveAA:" + std::to_string(m_liveGeneration);
    } else {
        if (m_keyScript.is_empty() &&
            !titleformat_compiler::get()->compile(m_keyScript, "%path%\t%album artist%\t%date%\t%album%"))
            uBugCheck("now_playing_album_art_notify_manager: key script");
        zcl::stringLite formatted;
        // The album fields stand beside the path because a stream can move on to other music under
        // one path. The tabs keep neighbouring fields apart.
        playback->playback_format_title(nullptr, formatted, m_keyScript, nullptr, 2);
        key = formatted.c_str();
    }
    // A forced check keeps the old picture until deliver compares it with the new one, so an
    // unchanged cover causes no call to the listeners.
    if (!force) {
        if (key == m_key) return;
        m_picture.release();
        m_paths.release();
    }
    m_key = key;
    // The old job must be aborted before m_pending is replaced, since this is the last place that
    // can reach it.
    if (m_pending) m_pending->abort();
    auto job = std::make_shared<fs::abort_callback_impl>();
    m_pending = job;
    // The job needs its own reference: m_live may be released or replaced on the main thread while
    // it runs.
    service_ptr_t<album_art_extractor_instance> live = m_live;
    cpuThreadPoolRunSingle([this, track, job, live, key] {
        try {
            tlyn::memBlock::ptr picture;
            service_ptr_t<album_art_path_list> paths;
            try {
                if (live.is_valid()) {
                    front_of(*live, picture, paths, *job);
                } else {
                    service_ptr_t<album_art_manager_v3> manager;
                    if (service_get_checked<album_art_manager_v2>()->service_query_t(manager)) {
                        service_ptr_t<album_art_extractor_instance_v2> result =
                            manager->open(one_item(track), one_type(), nullptr, *job);
                        front_of(*result, picture, paths, *job);
                    }
                }
            } catch (const std::exception&) {
                // The paths query can fail after the picture was read; both are dropped, and the
                // stub is tried instead.
                picture.release();
                paths.release();
            }
            // The catch above takes an abort for a failed lookup; this raises it again, so that an
            // overtaken job does not go on to the stub.
            fs::throw_exception_aborted(*job);
            if (picture.is_empty()) {
                paths.release();
                try {
                    service_ptr_t<album_art_extractor_instance_v2> stub =
                        service_get_checked<album_art_manager_v2>()->open_stub(*job);
                    front_of(*stub, picture, paths, *job);
                } catch (const fs::exception_aborted&) {
                    throw;
                } catch (const std::exception&) {
                    // Even with no stub the empty result is delivered, because deliver is what
                    // resets m_pending.
                    picture.release();
                    paths.release();
                }
            }
            tlyn::postToMainThread([this, picture, paths, job, key] { deliver(picture, paths, job, key); });
        } catch (const std::exception&) {
            // Aborted or failed: nothing is delivered.
        }
    });
}

void now_playing_album_art_notify_manager_impl::deliver(const tlyn::memBlock::ptr& picture,
                                                        const service_ptr_t<album_art_path_list>& paths,
                                                        const std::shared_ptr<fs::abort_callback_impl>& job,
                                                        const std::string& key) {
    // Must come before the reset: an overtaken job may arrive when m_pending already holds its
    // successor.
    if (job->is_aborting()) return;
    m_pending.reset();
    // Catches a stop during the load: clear emptied m_key but did not abort the job.
    if (key != m_key) return;
    if (same_bytes(picture, m_picture) && same_paths(paths, m_paths)) return;
    // Both members are set before the calls, so a listener that asks back gets the new pair.
    m_picture = picture;
    m_paths = paths;
    // A copy: a listener may remove itself.
    const std::set<now_playing_album_art_notify*> listeners = m_listeners;
    for (now_playing_album_art_notify* listener : listeners) listener->on_album_art(m_picture);
}

namespace {

service_factory_single_ref_t<now_playing_album_art_notify_manager>
    g_now_playing_factory(now_playing_album_art_manager());
// The start function is empty, as the manager registers itself on first use.
service_factory_single_t<initquit_from_functions> g_now_playing_quit(std::function<void()>(),
                                                                      [] { now_playing_album_art_manager().on_quit(); });

} // namespace

now_playing_album_art_notify_manager_impl& now_playing_album_art_manager() {
    // Never destroyed: listeners and pending deliveries may outlive the
    // statics of this file.
    static service_impl_single_t<now_playing_album_art_notify_manager_impl>& one =
        *new service_impl_single_t<now_playing_album_art_notify_manager_impl>;
    return one;
}

} // namespace album_art
