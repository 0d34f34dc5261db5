// The now-playing cover over scripted play callbacks: a stand-in playback
// control whose playing track the test sets, a play callback registry that
// keeps the registered callback, and an album-art manager whose pictures per
// track path the test sets (and may hold back until released).
#include "player/properties/album_art/now_playing_art.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "player/properties/tests/support/field_track.h"
#include "player/properties/tests/support/imaging_env.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/ui/album_art_manager.h"

namespace {

using album_art::now_playing_album_art_notify_manager_impl;

class keyed_playback : public tam_testing::recording_playback {
public:
    bool playback_format_title(titleformat_hook* hook, zcl::string_base& out,
                               const service_ptr_t<titleformat_object>& script, titleformat_output_filter* filter,
                               int) override {
        // Returns false without touching the output when nothing is playing, so both conditions
        // must be set before a key can be formed.
        if (!playing || now_playing.is_empty()) return false;
        return now_playing->format_title(hook, out, script.get_ptr(), filter);
    }
};

// Keeps the last registered callback together with its flags, and the tests then call it directly
// to play events. Unregistering clears it whichever callback is passed.
class kept_callback : public play_callback_manager {
public:
    void register_callback(play_callback* c, uint32_t f, bool forward) override {
        callback = c;
        flags = f;
        forwarded = forward;
    }
    void unregister_callback(play_callback*) override { callback = nullptr; }
    play_callback* callback = nullptr;
    uint32_t flags = 0;
    bool forwarded = false;
};

class paths_of : public album_art_path_list {
public:
    explicit paths_of(std::vector<std::string> p) : m_paths(std::move(p)) {}
    // The pointer stays valid as long as this list lives, since the strings are not changed after
    // construction. An index past the end gives null.
    const char* get_path(std::size_t i) override { return i < m_paths.size() ? m_paths[i].c_str() : nullptr; }
    std::size_t get_count() override { return m_paths.size(); }

private:
    std::vector<std::string> m_paths;
};

// A reader of one front cover (none when the bytes are empty).
class front_reader : public album_art_extractor_instance_v2 {
public:
    front_reader(std::string bytes, std::string path) : m_bytes(std::move(bytes)), m_path(std::move(path)) {}
    // Each query makes a new block, so two loads of the same picture differ in address and agree
    // only in content.
    tlyn::memBlock::ptr query(const GUID& what, tamberlyne_io::abort_callback&) override {
        if (what != album_art_ids::cover_front || m_bytes.empty()) throw exception_album_art_not_found();
        return tlyn::makeMemBlock(m_bytes.data(), m_bytes.size());
    }
    service_ptr_t<album_art_path_list> query_paths(const GUID& what, tamberlyne_io::abort_callback&) override {
        // The same condition as in query, so a path is reported exactly when there is a picture.
        if (what != album_art_ids::cover_front || m_bytes.empty()) throw exception_album_art_not_found();
        return new service_impl_t<paths_of>(std::vector<std::string>{m_path});
    }

private:
    std::string m_bytes, m_path;
};

// Runs on the pool threads while the test thread steers it. The mutex guards the counter and the
// waiting; tests fill the pictures, the stub and the held paths directly, before they start the
// loads that read them.
class scripted_manager : public album_art_manager_v3 {
public:
    using album_art_manager_v3::open;
    service_ptr_t<album_art_extractor_instance_v2> open(const zcl::list_base_const_t<metadb_handle_ptr>& items,
                                                        const zcl::list_base_const_t<GUID>& types,
                                                        tamberlyne_io::abort_callback& abort) override {
        return open(items, types, nullptr, abort);
    }
    // With no stub text set this still returns a reader, one that throws on each query.
    service_ptr_t<album_art_extractor_instance_v2> open_stub(tamberlyne_io::abort_callback&) override {
        std::lock_guard g(lock);
        return new service_impl_t<front_reader>(stub, "stub://front");
    }
    service_ptr_t<album_art_extractor_instance_v2> open(const zcl::list_base_const_t<metadb_handle_ptr>& items,
                                                        const zcl::list_base_const_t<GUID>&, art_search_config*,
                                                        tamberlyne_io::abort_callback&) override {
        metadb_handle_ptr track;
        items.get_item(track, 0);
        // Only the first track's path selects the picture, so an empty list is not expected here.
        const std::string path = track->get_location().get_path();
        std::unique_lock g(lock);
        // Counted and announced before the wait below, so wait_opens can confirm that a load has
        // arrived while it is still held back.
        ++opens;
        changed.notify_all();
        // Waiting releases the mutex, so other loads and let_go can proceed. The abort callback is
        // not watched: a held load ends only when its path is let go.
        changed.wait(g, [&] { return !held.count(path); });
        // Looked up after the wait, so the bytes are those set at release time. An unknown path
        // inserts an empty entry, which makes a reader without a picture.
        return new service_impl_t<front_reader>(pictures[path], path);
    }
    void let_go(const std::string& path) {
        std::lock_guard g(lock);
        held.erase(path);
        changed.notify_all();
    }
    // Returns false after 60 seconds, so a load that never comes fails the test instead of hanging
    // it. More opens than asked for also count as success.
    bool wait_opens(int n) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::seconds(60), [&] { return opens >= n; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::string> pictures;
    std::set<std::string> held;
    std::string stub;
    int opens = 0;
};

// Records the calls in order, so a test can check how often listeners were called as well as with
// what. A null picture is written as "none".
class picture_log : public now_playing_album_art_notify {
public:
    void on_album_art(const tlyn::memBlock::ptr& picture) override { heard.push_back(bytes(picture)); }
    static std::string bytes(const tlyn::memBlock::ptr& p) {
        return p.is_valid() ? std::string(static_cast<const char*>(p->data()), p->size()) : "none";
    }
    std::vector<std::string> heard;
};

class NowPlayingArt : public ::testing::Test {
protected:
    NowPlayingArt() {
        e.api.clear_class(album_art_manager_v2::class_guid);
        e.api.clear_class(playback_control::class_guid);
        e.api.clear_class(play_callback_manager::class_guid);
        e.api.add<album_art_manager_v2>(service_ptr_t<album_art_manager_v2>(manager.get_ptr()));
        e.api.add<playback_control>(service_ptr_t<playback_control>(playback.get_ptr()));
        e.api.add<play_callback_manager>(service_ptr_t<play_callback_manager>(registry.get_ptr()));
        art.add(&log);
        settle();
        playback->playing = false;
    }
    // The order matters. After quitting, held loads are let go, because joining the pool would
    // otherwise wait on them for good; the listener is removed last, while the log still exists.
    ~NowPlayingArt() override {
        art.on_quit();
        // Iterates over a copy, because let_go erases from the set itself.
        for (const std::string& path : std::set<std::string>(manager->held)) manager->let_go(path);
        e.pool->join_all();
        art.remove(&log);
    }
    // Fills in the fields that distinguish albums. Two calls with the same path and album give
    // separate handles whose fields are equal, as two subsongs of one file would.
    metadb_handle_ptr track(const std::string& path, const std::string& album) {
        auto* made = new service_impl_t<imaging_test::field_track>(
            path, std::map<std::string, std::string>{
                      {"path", path}, {"album artist", "AA"}, {"date", "2001"}, {"album", album}});
        return made;
    }
    // The playback state is set before the callback is called, so a title formatted during the
    // callback already sees the new track.
    void play(const metadb_handle_ptr& t) {
        playback->playing = true;
        playback->now_playing = t;
        registry->callback->on_playback_new_track(t);
    }
    // Lets the running loads finish and runs what they posted.
    void settle() {
        // Joining comes first: the loads post their results to the main queue, and running the
        // queue earlier would miss those of loads still in progress.
        e.pool->join_all();
        e.mainQueue->run_all();
    }
    std::string current() { return picture_log::bytes(art.current()); }

    imaging_test::env e;
    service_ptr_t<scripted_manager> manager = new service_impl_t<scripted_manager>();
    service_ptr_t<keyed_playback> playback = new service_impl_t<keyed_playback>();
    service_ptr_t<kept_callback> registry = new service_impl_t<kept_callback>();
    service_impl_single_t<now_playing_album_art_notify_manager_impl> art;
    picture_log log;
};

TEST_F(NowPlayingArt, RegistersForItsEventsWithTheCurrentStateReported) {
    ASSERT_NE(registry->callback, nullptr);
    // In binary 10110111, so six event bits are set. Listening to one more event, or one fewer,
    // changes this number.
    EXPECT_EQ(registry->flags, 0xB7u);
    EXPECT_TRUE(registry->forwarded);
}

// The second play brings a new handle with the same fields, so the picture is kept: one open and
// one call to the listener. The change to another album clears it before any load has finished.
TEST_F(NowPlayingArt, SubsongsOfOneAlbumLoadOnceAndATrackWithoutPictureClearsAtOnce) {
    manager->pictures["/m/a.cue"] = "A cover";
    play(track("/m/a.cue", "One"));
    settle();
    play(track("/m/a.cue", "One"));
    settle();
    EXPECT_EQ(manager->opens, 1);
    EXPECT_EQ(log.heard, std::vector<std::string>{"A cover"});
    EXPECT_EQ(current(), "A cover");

    play(track("/m/b.flac", "Two"));
    EXPECT_EQ(current(), "none") << "cleared before the load ends";
    settle();
    EXPECT_EQ(current(), "none");
    EXPECT_EQ(log.heard, std::vector<std::string>{"A cover"}) << "no call for an empty load";
}

// The manager has no picture for this track, so the stub is shown, and the path list names the
// stub's path without the track's own.
TEST_F(NowPlayingArt, ATrackWithoutPictureGetsTheStubWithItsPathAlone) {
    manager->stub = "stub bytes";
    play(track("/m/b.flac", "Two"));
    settle();
    EXPECT_EQ(log.heard, std::vector<std::string>{"stub bytes"});
    service_ptr_t<album_art_path_list> paths;
    // The list comes back through the argument; the returned picture is not needed here.
    art.current_with_paths(paths);
    ASSERT_TRUE(paths.is_valid());
    ASSERT_EQ(paths->get_count(), 1u);
    EXPECT_STREQ(paths->get_path(0), "stub://front");
}

// An edit loads again even though the track is the same, as the tags or pictures may have changed.
// Listeners are called by content: the second load gives a new block with the same bytes and stays
// silent.
TEST_F(NowPlayingArt, AnEditReloadsAndCallsListenersOnlyForADifferentPicture) {
    manager->pictures["/m/a.flac"] = "old";
    const metadb_handle_ptr a = track("/m/a.flac", "One");
    play(a);
    settle();
    registry->callback->on_playback_edited(a);
    settle();
    EXPECT_EQ(manager->opens, 2);
    EXPECT_EQ(log.heard, std::vector<std::string>{"old"});
    manager->pictures["/m/a.flac"] = "new";
    registry->callback->on_playback_edited(a);
    settle();
    EXPECT_EQ(log.heard, (std::vector<std::string>{"old", "new"}));
}

// The first load is still blocked when the track changes, so its result arrives after the newer
// one was requested and must not replace it.
TEST_F(NowPlayingArt, ATrackChangeDuringALoadDropsTheLateResult) {
    manager->pictures["/m/slow.flac"] = "slow";
    manager->pictures["/m/next.flac"] = "next";
    manager->held.insert("/m/slow.flac");
    play(track("/m/slow.flac", "One"));
    // Makes sure the slow load is inside the manager before the track changes; otherwise it might
    // be dropped before it had opened anything.
    ASSERT_TRUE(manager->wait_opens(1));
    play(track("/m/next.flac", "Two"));
    // The second open comes while the first is still held, so loads must not queue up behind one
    // another.
    ASSERT_TRUE(manager->wait_opens(2));
    manager->let_go("/m/slow.flac");
    settle();
    EXPECT_EQ(log.heard, std::vector<std::string>{"next"});
    EXPECT_EQ(current(), "next");
}

// Stopping forgets the key along with the picture, so playing the same track again counts as a
// change: a second open, and a second call with the same bytes because the picture was cleared in
// between.
TEST_F(NowPlayingArt, UserStopClearsAllAndTheSameTrackLoadsAnew) {
    manager->pictures["/m/a.flac"] = "A";
    const metadb_handle_ptr a = track("/m/a.flac", "One");
    play(a);
    settle();
    playback->playing = false;
    registry->callback->on_playback_stop(playback_control::stop_reason_user);
    EXPECT_EQ(art.current_key(), "");
    EXPECT_EQ(current(), "none");
    play(a);
    settle();
    EXPECT_EQ(manager->opens, 2);
    EXPECT_EQ(log.heard, (std::vector<std::string>{"A", "A"}));
}

// The key holds the album artist AA and a running number, so after two pictures it ends in 2.
// Without the number both would share one key, and the second could pass for the first.
TEST_F(NowPlayingArt, EachLivePictureOfAStreamHasAKeyOfItsOwn) {
    play(track("http://radio/stream", "Radio"));
    settle();
    for (const char* picture : {"first", "second"}) {
        art.set_live_source(new service_impl_t<front_reader>(picture, "live://x"));
        // Settling inside the loop lets each picture reach the listener before the next one
        // replaces it.
        settle();
    }
    EXPECT_EQ(art.current_key(), "liveAA:2");
    EXPECT_EQ(log.heard, (std::vector<std::string>{"first", "second"}));
    // The one open belongs to the start of the track; the two live pictures add none.
    EXPECT_EQ(manager->opens, 1) << "live pictures come from the stream, not the manager";
}

// Works on the registered service, which is a different object from the fixture's own. It has to
// be the same one that the accessor function returns, or listeners and stream pictures would end
// up at separate objects.
TEST_F(NowPlayingArt, TheServiceFollowsTheStreamPicturesOfThePlaybackRegistry) {
    service_ptr_t<now_playing_album_art_notify_manager> service =
        service_get_checked<now_playing_album_art_notify_manager>();
    service_ptr_t<now_playing_album_art_notify_manager_v2> withPaths;
    ASSERT_TRUE(service->service_query_t(withPaths));
    // The cast brings both sides to the same base type, so the comparison is between equal kinds
    // of pointer.
    EXPECT_EQ(static_cast<now_playing_album_art_notify_manager*>(&album_art::now_playing_album_art_manager()),
              service.get_ptr());

    picture_log heard;
    service->add(&heard);
    settle();
    play(track("http://radio/stream", "Radio"));
    settle();
    tlyn::play_callback_manager_impl::instance().album_art().set_source(
        new service_impl_t<front_reader>("from the stream", "live://x"));
    settle();
    EXPECT_EQ(heard.heard, std::vector<std::string>{"from the stream"});
    service_ptr_t<album_art_path_list> paths;
    EXPECT_EQ(picture_log::bytes(withPaths->current_with_paths(paths)), "from the stream");
    ASSERT_TRUE(paths.is_valid());
    EXPECT_STREQ(paths->get_path(0), "live://x");
    // The service outlives this test while the log is a local variable, so it must be removed
    // before it goes out of scope.
    service->remove(&heard);
    // The registry is a single instance for the whole process; releasing the source keeps this
    // picture from showing up in a later test.
    tlyn::play_callback_manager_impl::instance().album_art().source.release();
}

TEST_F(NowPlayingArt, AddingAListenerFromAWorkerThreadIsFatal) {
    // In this style the child process starts the test program anew and runs just this test,
    // instead of forking a process that already has pool threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child pins its own thread as the main one and then adds a listener from a second thread.
    // The text must appear in the child's error output, so a crash for another reason does not
    // pass.
    EXPECT_DEATH(
        {
            e.api.pin_main_thread();
            std::thread([&] { art.add(&log); }).join();
        },
        "ensure_main_thread");
}

} // namespace
