// The now-playing picture as playback knows it: the front cover that the
// playing stream's decoder handed over for the track. Pictures of files that
// the decoder does not hand over are not looked up here.
#include "player/playback/control/now_playing_album_art_manager.h"

#include <set>

#include "player/playback/control/play_callback_manager_impl.h"
#include "sdk/ui/album_art.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/now_playing_album_art.h"

namespace tlyn {

namespace {

// Main thread.
class now_playing_album_art_manager : public now_playing_album_art_notify_manager {
public:
    void add(now_playing_album_art_notify* listener) override {
        core_api::ensure_main_thread();
        now_playing_album_art& holder = play_callback_manager_impl::instance().album_art();
        if (!holder.change_check) holder.change_check = [this] { source_changed(); };
        m_listeners.insert(listener);
    }
    void remove(now_playing_album_art_notify* listener) override {
        core_api::ensure_main_thread();
        m_listeners.erase(listener);
    }
    memBlock::ptr current() override {
        play_callback_manager_impl& callbacks = play_callback_manager_impl::instance();
        const service_ptr& source = callbacks.album_art().source;
        // The holder keeps a stream's picture past its track: it counts only
        // for the track it came with.
        if (!callbacks.is_playing() || source.is_empty() || callbacks.current_track() != m_source_track)
            return {};
        service_ptr_t<album_art_extractor_instance> reader;
        if (!source->service_query_t(reader)) return {};
        memBlock::ptr picture;
        try {
            album_art_query_nothrow(*reader, album_art_ids::cover_front, tamberlyne_io::g_abort_dummy,
                                    picture);
        } catch (const std::exception&) {
            // A picture that cannot be read is no picture.
            picture.release();
        }
        return picture;
    }

private:
    void source_changed() {
        m_source_track = play_callback_manager_impl::instance().current_track();
        const memBlock::ptr picture = current();
        // A copy: a listener may remove itself.
        const std::set<now_playing_album_art_notify*> listeners = m_listeners;
        for (now_playing_album_art_notify* listener : listeners)
            listener->on_album_art(picture);
    }

    std::set<now_playing_album_art_notify*> m_listeners;
    metadb_handle_ptr m_source_track;
};

service_factory_single_ref_t<now_playing_album_art_notify_manager>
    g_now_playing_album_art_factory(now_playing_album_art_service());

} // namespace

now_playing_album_art_notify_manager& now_playing_album_art_service() {
    static service_impl_single_t<now_playing_album_art_manager> one;
    return one;
}

} // namespace tlyn
