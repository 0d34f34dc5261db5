// The video playback controller as the player drives it: its play events
// come through the callback registry, its jobs through a held main-thread
// queue, the millisecond count is the test's, and its windows are real
// windows of the headless backend.
#include "plugins/video/input/video/playback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/metadb/metadb_handle_impl.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/com_binary.h"
#include "plugins/video/extbin/members/lav.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/graph/reference_clock.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video_settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/threads/threaded_process.h"

namespace {

using namespace zu::video;
using ui::HWND;

// Drives a real playback controller from its edges and checks what it holds, logs and asks for. A
// test usually calls Start, fires an event at Callbacks(), runs the held queue and pumps the
// driver: a track change takes effect only when its queued job runs, while window messages need
// the pump. The environment lambdas feed the controller from fixture members and record its
// requests, so a test can change an answer such as the offset after the controller has started.
// The queue, registry, process service, settings and fake counter outlive a single test, which is
// why TearDown ends the controller, drains the queue and resets shared state.
service_factory_single_t<tam_testing::held_queue, main_thread_queue> g_main_queue;
// The play-callback registry: every callback registered with it, so that
// the test plays events to the controller's (the windows' placeholders
// register theirs too).
class PlayCallbacks : public play_callback_manager {
public:
    struct Entry {
        play_callback* callback;
        uint32_t flags;
        bool forwarded;
    };
    void register_callback(play_callback* callback, uint32_t flags, bool forward_status) override {
        entries.push_back({callback, flags, forward_status});
    }
    // Erases by pointer, so a callback registered more than once loses all its entries, and an
    // unknown one changes nothing.
    void unregister_callback(play_callback* callback) override {
        std::erase_if(entries, [callback](const Entry& e) { return e.callback == callback; });
    }
    // The result points into the vector, so it is good only until the next register or unregister
    // call. Null means the callback is not registered, which is how a test sees that the
    // controller has left.
    const Entry* find(play_callback* callback) const {
        for (const auto& e : entries)
            if (e.callback == callback) return &e;
        return nullptr;
    }
    std::vector<Entry> entries;
};
service_factory_single_t<PlayCallbacks, play_callback_manager> g_callbacks;

// The progress-dialog service: keeps each modeless job and its flags; the
// test runs it.
class HeldProcess : public threaded_process {
public:
    // Refuses modal jobs without recording them; only modeless ones are kept.
    bool run_modal(const service_ptr_t<threaded_process_callback>&, uint32_t, platform::window_handle, const char*,
                   std::size_t) override {
        return false;
    }
    // Reports success but runs nothing. The test must call on_start, run and on_finish itself, in
    // that order, which lets it look at the state between the steps.
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle, const char* title, std::size_t) override {
        jobs.push_back({job, flags, title});
        return true;
    }
    struct Job {
        service_ptr_t<threaded_process_callback> job;
        uint32_t flags;
        std::string title;
    };
    std::vector<Job> jobs;
};
service_factory_single_t<HeldProcess, threaded_process> g_process;

std::atomic<uint32_t> g_now{100000};
// Milliseconds added by each read of the counter. Zero freezes time; a positive step lets a loop
// that polls the counter reach its timeout without real waiting.
std::atomic<uint32_t> g_step{0};
// Returns the value before the step is added: with a step of 250 and a count of 100000, successive
// reads give 100000, 100250, 100500.
uint32_t FakeCounter() { return g_now.fetch_add(g_step.load()); }

class Host : public FrameCallback {
public:
    explicit Host(int k) : kind(k) {}
    int Kind() override { return kind; }
    HWND Parent() override { return parent; }
    bool Autoplay() override { return true; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return 0xFFFFFF; }
    ui::COLORREF BackgroundColour() override { return 0; }
    int kind;
    HWND parent = nullptr;
};

// A window that ignores WM_CLOSE: it never ends by itself.
class StubbornChild : public Child {
public:
    using Child::Child;

protected:
    // Marks WM_CLOSE as handled before the base class sees it, so a polite close has no effect.
    // Every other message still reaches Child, so destroying the window works as usual.
    ui::LRESULT ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override {
        if (message == ui::WM_CLOSE) {
            handled = true;
            return 0;
        }
        return Child::ProcessMessage(message, wparam, lparam, handled);
    }
};

// Adds one stream per entry, in the order given. In these tests type 0 is what makes an item count
// as video: {1, 0} opens the pop-up under show always, {1} does not.
std::shared_ptr<sa::Media> MediaWith(const std::string& url, std::vector<int> stream_types) {
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", url);
    for (int type : stream_types) sa::AddStream(*media, type);
    return media;
}

metadb_handle_ptr Track(const std::string& path) { return metadb_handle_create(playable_location(path.c_str(), 0)); }

// Uses the same conversion as env.item_of, so the keys and locations computed here can be compared
// with those of the controller's item.
zu::ItemInfo InfoOf(const std::string& path) { return zu::ItemInfo::FromTrack(Track(path), true); }

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The function-local static adds the playlist manager once per process; the core it is
        // added to is shared by all tests of the fixture.
        static const bool playlists = [] {
            // The windows' placeholders follow the playlists.
            video_test::core().add<playlist_manager>(
                service_ptr_t<playlist_manager>(new service_impl_t<tam_testing::empty_playlist_manager>()));
            return true;
        }();
        (void)playlists;
        ui::register_controls();
        extbin::RunLavStartup();
        // The count in g_now is not reset between tests, so a test must compare differences and
        // not absolute values. Only the step is cleared.
        graph::SetMillisecondCounter(&FakeCounter);
        g_step = 0;
        settings::video_popup_show.set(PopupShow::never);
        settings::video_popup_hide.set(PopupHide::never);
        // Starting with this false while show is never queues a restore job, so true keeps
        // ordinary tests free of one.
        popup_closed.set(true);
        // Both hosts share this one parent, so destroying popup_host.parent in TearDown covers the
        // panel host too.
        popup_host.parent = panel_host.parent = ui::CreateWindowEx(
            0, "Static", "main", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        env.item_of = [](const metadb_handle_ptr& track, bool lenient) {
            return zu::ItemInfo::FromTrack(track, lenient);
        };
        // A miss returns false and leaves the output alone. A hit fills in the media only, and an
        // entry with an empty list still counts as a hit.
        env.find = [this](const zu::ItemInfo& info, history::Item* out) {
            auto it = cache.find(info.GetKeyUrl());
            if (it == cache.end()) return false;
            out->media = it->second;
            return true;
        };
        // Runs on the establishing thread, not the test's, hence the atomic count. Without a hook
        // the item comes back with no media added.
        env.establish = [this](history::Item& item, tamberlyne_io::abort_callback& abort) {
            ++establish_calls;
            if (establish) establish(item, abort);
        };
        env.extractor_claims = [this](const std::string& url) { return claimed.count(url) != 0; };
        env.offset = [this](const metadb_handle_ptr&) { return offset; };
        env.position = [this] { return position; };
        env.now_playing = [](metadb_handle_ptr&) { return false; };
        // Keeps delayed work instead of timing it. The test checks the delay and calls fn itself
        // to play the expiry.
        env.schedule = [this](std::function<void()> fn, std::chrono::microseconds delay) {
            scheduled.push_back({std::move(fn), delay});
        };
        // The request is recorded before open_on_show is looked at, so shows counts requests even
        // when no window is opened.
        env.show_popup = [this](bool user) {
            shows.push_back(user);
            if (!open_on_show) return;
            if (Playback* c = *GetController()) c->CreateWindowFor(&popup_host);
        };
        // The stubborn flag is read when a window is made, so it has to be set before
        // CreateWindowFor.
        env.make_window = [this](FrameCallback* host, const history::Item& item) -> std::shared_ptr<Child> {
            std::shared_ptr<Child> window = stubborn ? std::make_shared<StubbornChild>(host, item, WindowEnv())
                                                     : std::make_shared<Child>(host, item, WindowEnv());
            if (!window->Create(ui::RECT{0, 0, 320, 180})) return nullptr;
            return window;
        };
        // The text is stored before the hook runs, so a hook that calls back into the controller
        // sees the new value in stats.
        env.set_stat = [this](const std::string& key, const std::string& text) {
            stats[key] = text;
            ++stat_sets[key];
            if (on_stat) on_stat(key, text);
        };
        env.forget_display = [this](Child* window) { forgotten.push_back(window); };
        env.message = [this](const std::string& message, const std::string& title, unsigned icon) {
            messages.push_back(message + "|" + title + "|" + std::to_string(icon));
        };
    }
    void TearDown() override {
        // The hook may capture locals of a test body that has already returned, and ending the
        // controller can still report status fields, so it has to go first.
        on_stat = nullptr;
        EndController();
        driver.pump();
        // The queue is static: a job left in it would run in the next test, against a fixture that
        // no longer exists.
        Queue().run_all();
        if (ui::IsWindow(popup_host.parent)) ui::DestroyWindow(popup_host.parent);
        driver.pump();
        graph::SetMillisecondCounter(nullptr);
        settings::video_popup_show.set(PopupShow::never);
        settings::video_popup_hide.set(PopupHide::never);
        // With the source left at none, no later StartController would produce a controller.
        settings::lav_source.set(extbin::LavSource::system);
        popup_closed.set(true);
        // Releases the references that the static service holds on the jobs of this test.
        g_process.get_static_instance().jobs.clear();
    }
    ChildEnvironment WindowEnv() {
        ChildEnvironment e;
        e.reference_time = [this] { return window_reference.load(); };
        e.window_count = [] { return 1; };
        // Looks the controller up at the time of the call, because a window can end when there is
        // no controller any more.
        e.window_removed = [](Child* w) {
            if (Playback* c = *GetController()) c->OnWindowRemoved(w);
        };
        // What the windows report themselves is dropped, so stats holds only what comes through
        // the controller's environment.
        e.set_stat = [](const std::string&, const std::string&) {};
        e.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            return MakePlayer(std::move(canvas), DsPlayerZuParts{});
        };
        // No downloader: an open fails at once.
        e.downloaders = [](const sa::Media&) { return std::vector<provider::Video>{}; };
        return e;
    }
    static tam_testing::held_queue& Queue() { return g_main_queue.get_static_instance(); }
    // The controller's callback as the registry holds it.
    play_callback& Callbacks() {
        // Call this only while a controller is started and registered, since the entry found is
        // dereferenced.
        Playback* c = *GetController();
        const auto* entry = g_callbacks.get_static_instance().find(c);
        EXPECT_TRUE(entry) << "the controller is registered";
        return *entry->callback;
    }
    // The reference is good until EndController. A test that starts several controllers in a loop
    // has to end each before the next.
    Playback& Start() {
        StartController(env);
        Playback* c = *GetController();
        EXPECT_TRUE(c);
        return *c;
    }
    // The window as if its graph were running: a graph of its own and the
    // clock that showing the picture makes.
    void GiveClock(const std::shared_ptr<Child>& window) {
        // The graph has to exist before StartShowing, which makes the clock checked last. A failed
        // ASSERT here leaves only this helper, not the calling test.
        graph::ComPtr<graph::IFilterGraph2> graph;
        std::shared_ptr<graph::DsPlayerBase::Context> context;
        ASSERT_EQ(window->GetPlayer()->CreateGraph(&graph, &context), graph::S_OK);
        window->StartShowing();
        ASSERT_TRUE(window->Clock());
    }
    // Keyed like the lookup in env.find, by the key URL and not by the raw path.
    void Cache(const std::string& path, sa::MediaList media) { cache[InfoOf(path).GetKeyUrl()] = std::move(media); }
    void Play(const std::string& path) {
        // The callback only posts the reset; run_all performs it and the pump delivers the window
        // messages it caused. An establishment started on a thread may still be running when this
        // returns.
        Callbacks().on_playback_new_track(Track(path));
        Queue().run_all();
        driver.pump();
    }

    ui::test::Driver driver;
    // The kind tells the controller which window it is asked for: 0 is the pop-up, of which there
    // is at most one, and 2 is a panel, of which there may be several.
    Host popup_host{0};
    Host panel_host{2};
    PlaybackEnvironment env;
    std::map<std::string, sa::MediaList> cache;
    std::set<std::string> claimed;
    std::function<void(history::Item&, tamberlyne_io::abort_callback&)> establish;
    std::atomic<int> establish_calls{0};
    std::optional<double> offset;
    double position = 0;
    struct Scheduled {
        std::function<void()> fn;
        std::chrono::microseconds delay;
    };
    std::vector<Scheduled> scheduled;
    std::vector<bool> shows;
    bool stubborn = false;
    // When false, a show request is recorded but opens no window.
    bool open_on_show = true;
    std::map<std::string, std::string> stats;
    std::map<std::string, int> stat_sets;
    std::function<void(const std::string&, const std::string&)> on_stat;
    std::vector<Child*> forgotten;
    std::vector<std::string> messages;
    // In units of 100 ns, and separate from position: this one feeds the windows' clocks, position
    // feeds the controller's own reference time.
    std::atomic<int64_t> window_reference{0};
    video_test::LogRecorder lines;
};

TEST_F(PlaybackTest, StartsRegisteredForTrackStopSeekAndEditedWithTheStatusFieldsSet) {
    Playback* c = &Start();
    const auto* entry = g_callbacks.get_static_instance().find(c);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->flags, 46u);
    EXPECT_FALSE(entry->forwarded);
    EXPECT_EQ(stats["video_popup_status"], "hidden");
    EXPECT_EQ(stats["video_playback_state"], "Stopped");
    EndController();
    EXPECT_EQ(g_callbacks.get_static_instance().find(c), nullptr);
    EXPECT_EQ(*GetController(), nullptr);
}

TEST_F(PlaybackTest, JobsPostedWhileOneRunsRunAfterItInOrderOnceEachAndAThrowingJobIsDropped) {
    std::vector<std::string> ran;
    int depth = 0, deepest = 0;
    // name and more are captured by value because the returned closure outlives this call; the
    // counters are shared by reference. A job started inside another would raise deepest to 2.
    auto job = [&](std::string name, std::function<void()> more = nullptr) {
        return [&, name, more] {
            ++depth;
            deepest = std::max(deepest, depth);
            ran.push_back(name);
            if (more) more();
            --depth;
        };
    };
    PostOrdered(job("first", [&] {
        PostOrdered(job("second"));
        // Does not touch depth, because the throw would skip the decrement and spoil the nesting
        // count for the jobs after it.
        PostOrdered([&] {
            ran.push_back("throws");
            throw std::runtime_error("broken job");
        });
        PostOrdered(job("third"));
        // Their posts are taken while this job still runs.
        Queue().run_all();
        EXPECT_EQ(ran, std::vector<std::string>{"first"});
    }));
    Queue().run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "throws", "third"}));
    EXPECT_EQ(deepest, 1) << "no job ran inside another";
    EXPECT_EQ(lines.count("broken job"), 1);
    // Posted after the failure to show that the runner is not left thinking a job is still in
    // progress.
    PostOrdered(job("later"));
    Queue().run_all();
    EXPECT_EQ(ran.back(), "later") << "the list is empty again after the throw";
}

TEST_F(PlaybackTest, TwoTrackEventsPostedWhileAJobRunsAreResetInOrder) {
    Playback& c = Start();
    Cache("file:///m/a.mp4", {MediaWith("file:///m/a.mp4", {0, 1})});
    Cache("file:///m/b.mp4", {MediaWith("file:///m/b.mp4", {0, 1})});
    Cache("file:///m/c.mp4", {MediaWith("file:///m/c.mp4", {0, 1})});
    std::vector<std::string> established;
    // This job is posted ahead of track a, so when its inner run_all starts, the queue holds a, b
    // and c. All three are taken but wait, and the item is still the empty one with key \"\". They
    // are then reset one after another, which gives three log lines and ends on c.
    PostOrdered([&] {
        Callbacks().on_playback_new_track(Track("file:///m/b.mp4"));
        Callbacks().on_playback_new_track(Track("file:///m/c.mp4"));
        Queue().run_all();
        established.push_back(c.EstablishedItem().info.GetKeyUrl());
    });
    Callbacks().on_playback_new_track(Track("file:///m/a.mp4"));
    Queue().run_all();
    EXPECT_EQ(established, std::vector<std::string>{""}) << "neither ran inside the running job";
    EXPECT_EQ(c.EstablishedItem().info.GetKeyUrl(), InfoOf("file:///m/c.mp4").GetKeyUrl());
    EXPECT_EQ(lines.count("video: reset play item: item is not empty"), 3);
}

TEST_F(PlaybackTest, AResetThatReentersItselfIsRetried100MsLaterNotNested) {
    Playback& c = Start();
    Cache("file:///m/a.mp4", {MediaWith("file:///m/a.mp4", {0})});
    Cache("file:///m/b.mp4", {MediaWith("file:///m/b.mp4", {0})});
    // The pop-up has to be open before the track starts, otherwise hide after the first track has
    // nothing to close and the hook never fires.
    ASSERT_TRUE(c.CreateWindowFor(&popup_host));
    settings::video_popup_hide.set(PopupHide::after_first_track);
    // Closing the pop-up inside the reset tells the controller, which resets
    // again from there.
    bool reentered = false;
    // Set after Start, because starting also reports hidden. Playing a closes the pop-up, the
    // removal reports hidden, and the hook asks for b while the reset to a is still under way. The
    // flag keeps it to one nested request.
    on_stat = [&](const std::string& key, const std::string& text) {
        if (key == "video_popup_status" && text == "hidden" && !reentered) {
            reentered = true;
            c.ResetPlayItem(InfoOf("file:///m/b.mp4"), false);
        }
    };
    Play("file:///m/a.mp4");
    ASSERT_TRUE(reentered);
    EXPECT_FALSE(c.PopupOpen());
    EXPECT_EQ(c.EstablishedItem().info.GetKeyUrl(), InfoOf("file:///m/a.mp4").GetKeyUrl());
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, std::chrono::microseconds(100000));
    // The retry exists only as delayed work; nothing was posted to the main queue as well.
    EXPECT_EQ(Queue().size(), 0u);
    scheduled[0].fn();
    Queue().run_all();
    EXPECT_EQ(c.EstablishedItem().info.GetKeyUrl(), InfoOf("file:///m/b.mp4").GetKeyUrl());
    EXPECT_EQ(scheduled.size(), 1u);
}

TEST_F(PlaybackTest, AnUnclaimedUncachedTrackWithShowNeverGetsOneBareMedia) {
    struct Case {
        const char* path;
        std::optional<std::string> format;
    };
    // The second path ends in a dot, so its extension is empty. The property must then be absent,
    // not present with an empty text.
    for (const Case& t : {Case{"file:///m/a.mp4", "mp4"}, Case{"file:///m/a.", std::nullopt}}) {
        SCOPED_TRACE(t.path);
        Playback& c = Start();
        Play(t.path);
        ASSERT_EQ(c.EstablishedItem().media.size(), 1u);
        const auto& props = c.EstablishedItem().media[0]->props;
        EXPECT_EQ(ctx::GetProperty(props, "external"), "true");
        EXPECT_EQ(ctx::GetProperty(props, "format_name"), t.format);
        EXPECT_EQ(ctx::GetProperty(props, "url"), InfoOf(t.path).GetLocation());
        EXPECT_FALSE(c.Establishing());
        EXPECT_EQ(establish_calls, 0) << "no thread starts";
        EXPECT_TRUE(shows.empty());
        EndController();
    }
}

TEST_F(PlaybackTest, AFeedItemNeverStartsAnEstablishment) {
    // Show always is the setting under which an ordinary uncached track does start an
    // establishment, so the result here comes from the kind of item and not from the setting.
    settings::video_popup_show.set(PopupShow::always);
    Playback& c = Start();
    for (const char* feed : {"zu+search://s.test?q=y", "zu+playlist://deridod.test?id=PL1", "zu+channel://deridod.test?id=C1"}) {
        SCOPED_TRACE(feed);
        const zu::ItemInfo info(feed);
        ASSERT_TRUE(info.valid());
        c.ResetPlayItem(info, true);
        EXPECT_FALSE(c.Establishing());
    }
    EXPECT_EQ(establish_calls, 0);
}

TEST_F(PlaybackTest, ALateEstablishmentForAnotherTrackIsLoggedAndChangesNothing) {
    settings::video_popup_show.set(PopupShow::always);
    Playback& c = Start();
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    // Blocks the worker until the test releases it, so the track change surely comes first. The
    // predicate covers spurious wake-ups and a release that comes before the wait. The hook uses
    // locals of the test, which therefore has to wait for the worker before it returns.
    establish = [&](history::Item& item, tamberlyne_io::abort_callback&) {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return release; });
        item.media.push_back(MediaWith("https://cdn.test/a.mp4", {0}));
    };
    Play("file:///m/a.mp4");
    EXPECT_TRUE(c.Establishing());
    EXPECT_TRUE(c.EstablishedItem().media.empty());
    // The next track is in the cache: no establishment of its own.
    Cache("file:///m/b.mp4", {MediaWith("file:///m/b.mp4", {1})});
    Play("file:///m/b.mp4");
    {
        std::lock_guard hold(lock);
        release = true;
    }
    changed.notify_all();
    // Play left the queue empty, so the first job to appear is the worker's result. The wait is
    // bounded at 6000 times 10 ms, one minute, after which the expectations fail instead of the
    // test hanging.
    for (int i = 0; i < 6000 && Queue().size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Queue().run_all();
    EXPECT_EQ(lines.count("video: established item is not the one that is played"), 1);
    EXPECT_EQ(c.EstablishedItem().info.GetKeyUrl(), InfoOf("file:///m/b.mp4").GetKeyUrl());
    ASSERT_EQ(c.EstablishedItem().media.size(), 1u);
    // The URL shows that the media is b's cached one and not the cdn entry the late worker
    // brought.
    EXPECT_EQ(ctx::GetProperty(c.EstablishedItem().media[0]->props, "url"), "file:///m/b.mp4");
}

TEST_F(PlaybackTest, AnEstablishmentOfThePlayedTrackResetsItFromTheCache) {
    settings::video_popup_show.set(PopupShow::always);
    Playback& c = Start();
    establish = [&](history::Item& item, tamberlyne_io::abort_callback&) {
        auto media = MediaWith("https://cdn.test/a.mp4", {0, 1});
        item.media.push_back(media);
        // Stores the result under the item's key so that the reset after the establishment finds
        // it through env.find. The write happens on the worker, and the test thread goes on to the
        // next lookup only once a job is queued.
        cache[item.info.GetKeyUrl()] = item.media;
    };
    Play("file:///m/a.mp4");
    for (int i = 0; i < 6000 && Queue().size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Queue().run_all();
    driver.pump();
    EXPECT_EQ(lines.count("video: reset play item to " + InfoOf("file:///m/a.mp4").GetLocation()), 1);
    ASSERT_EQ(c.EstablishedItem().media.size(), 1u);
    EXPECT_EQ(shows, std::vector<bool>{false}) << "the video stream opens the pop-up without user intent";
    EXPECT_TRUE(c.PopupOpen());
}

TEST_F(PlaybackTest, ASeekWithoutARunningGraphStoresThePositionAndTouchesNoWindow) {
    Playback& c = Start();
    auto panel = c.CreateWindowFor(&panel_host);
    ASSERT_TRUE(panel);
    Callbacks().on_playback_seek(12.5);
    Queue().run_all();
    driver.pump();
    EXPECT_EQ(c.SeekPosition(), 12.5);
    EXPECT_FALSE(panel->Clock());
}

TEST_F(PlaybackTest, ASeekReanchorsEveryClockAtOffsetPlusSecondsAndRestartsItsTimer) {
    Playback& c = Start();
    offset = 1.5;
    Play("file:///m/a.mp4");
    ASSERT_EQ(c.VideoOffset(), 1.5);
    // Windows with nothing to open keep the clock they are given.
    Callbacks().on_playback_stop(2);
    Queue().run_all();
    auto first = c.CreateWindowFor(&panel_host);
    auto second = c.CreateWindowFor(&panel_host);
    ASSERT_TRUE(first && second);
    driver.pump();
    GiveClock(first);
    GiveClock(second);
    // The count stands still: the clocks move only by the reference.
    driver.advance(30);
    const int64_t before = first->Clock()->clock().GetTime();
    const int64_t before2 = second->Clock()->clock().GetTime();
    Callbacks().on_playback_seek(10);
    Queue().run_all();
    EXPECT_EQ(c.SeekPosition(), 10);
    EXPECT_EQ(first->Clock()->clock().GetTime(), before) << "a seek moves no clock";
    // The next tick counts from (1.5 + 10) s.
    window_reference = 115000000 + 5000000;
    driver.advance(30);
    // The tick comes between 30 and 40 ms after the seek. Had the timer kept running from before
    // it, these 30 ms on top of the earlier 30 would already have produced one.
    EXPECT_EQ(first->Clock()->clock().GetTime(), before) << "the timer started anew at the seek";
    driver.advance(10);
    EXPECT_EQ(first->Clock()->clock().GetTime(), before + 5000000);
    EXPECT_EQ(second->Clock()->clock().GetTime(), before2 + 5000000);
}

TEST_F(PlaybackTest, AStopKeepsOrClosesThePopupByReasonAndHide) {
    struct Case {
        int reason;
        PopupHide hide;
        bool kept;
    };
    // Reason 2 keeps the pop-up even with a hide setting that closes it for reason 0; with hide
    // never it stays for reason 0 too.
    for (const Case& t : {Case{2, PopupHide::after_last_video_track, true}, Case{0, PopupHide::after_first_track, false},
                          Case{0, PopupHide::after_last_video_track, false}, Case{0, PopupHide::never, true}}) {
        SCOPED_TRACE(testing::Message() << "reason " << t.reason << " hide " << int(t.hide));
        Playback& c = Start();
        ASSERT_TRUE(c.CreateWindowFor(&popup_host));
        settings::video_popup_hide.set(t.hide);
        // Set to true beforehand, so that finding it false afterwards proves the controller wrote
        // it.
        popup_closed.set(true);
        Callbacks().on_playback_stop(t.reason);
        Queue().run_all();
        driver.pump();
        EXPECT_EQ(c.PopupOpen(), t.kept);
        if (!t.kept) EXPECT_FALSE(popup_closed.get()) << "hidden by the controller, not the user";
        EXPECT_TRUE(c.EstablishedItem().media.empty());
        EndController();
        driver.pump();
        Queue().run_all();
    }
}

TEST_F(PlaybackTest, HideAfterFirstTrackWithShowAlwaysKeepsThePopupOnANewItem) {
    // With show at never, the same hide setting closes the pop-up on a new track; show always
    // outweighs it.
    settings::video_popup_show.set(PopupShow::always);
    settings::video_popup_hide.set(PopupHide::after_first_track);
    Playback& c = Start();
    Cache("file:///m/a.mp4", {MediaWith("file:///m/a.mp4", {0})});
    auto popup = c.CreateWindowFor(&popup_host);
    ASSERT_TRUE(popup);
    Play("file:///m/a.mp4");
    EXPECT_EQ(c.Windows()[0], popup);
    EXPECT_EQ(lines.count("video: reset play item: reset item"), 1);
}

TEST_F(PlaybackTest, ShowAlwaysOpensThePopupForAVideoItemOnly) {
    settings::video_popup_show.set(PopupShow::always);
    Playback& c = Start();
    Cache("file:///m/audio.mp4", {MediaWith("file:///m/audio.mp4", {1})});
    Cache("file:///m/video.mp4", {MediaWith("file:///m/video.mp4", {1, 0})});
    Play("file:///m/audio.mp4");
    EXPECT_TRUE(shows.empty());
    EXPECT_FALSE(c.PopupOpen());
    Play("file:///m/video.mp4");
    EXPECT_EQ(shows, std::vector<bool>{false});
    ASSERT_TRUE(c.PopupOpen());
    const auto popup = c.Windows()[0];
    // A second request gets null and leaves the open window in slot 0 untouched.
    EXPECT_EQ(c.CreateWindowFor(&popup_host), nullptr) << "a second pop-up request";
    EXPECT_EQ(c.Windows()[0], popup);
    EXPECT_EQ(c.Windows().size(), 1u);
}

TEST_F(PlaybackTest, ThePopupOpenAtTheLastQuitComesBackThroughAJobOfFlags384) {
    struct Case {
        PopupShow show;
        bool closed;
        bool restored;
    };
    // A restore needs both: the pop-up was not marked closed, and show is not always. Each of the
    // last two cases breaks one of these.
    for (const Case& t : {Case{PopupShow::never, false, true}, Case{PopupShow::never, true, false},
                          Case{PopupShow::always, false, false}}) {
        SCOPED_TRACE(testing::Message() << "show " << int(t.show) << " closed " << t.closed);
        auto& process = g_process.get_static_instance();
        process.jobs.clear();
        shows.clear();
        settings::video_popup_show.set(t.show);
        popup_closed.set(t.closed);
        Start();
        ASSERT_EQ(process.jobs.size(), t.restored ? 1u : 0u);
        if (t.restored) {
            EXPECT_EQ(process.jobs[0].flags, 384u);
            EXPECT_EQ(process.jobs[0].title, "");
            auto job = process.jobs[0].job;
            // Measured with the real steady clock, since the job's wait passes in real time and
            // not on the fake counter.
            const auto began = std::chrono::steady_clock::now();
            job->on_start({});
            struct Quiet : threaded_process_status {
                void report_progress(uint32_t) override {}
                void report_secondary_progress(uint32_t) override {}
                void show_item(const char*, std::size_t) override {}
                void show_item_path(const char*, std::size_t) override {}
                void show_title(const char*, std::size_t) override {}
                void refresh_now() override {}
                bool paused() override { return false; }
                bool wait_while_paused() override { return true; }
            } status;
            tamberlyne_io::abort_callback_impl abort;
            job->run(status, abort);
            EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(333));
            EXPECT_TRUE(shows.empty()) << "shown when the job completes";
            job->on_finish({}, false);
            EXPECT_EQ(shows, std::vector<bool>{true}) << "restoring: shown without activation";
        }
        EndController();
        driver.pump();
        Queue().run_all();
    }
}

TEST_F(PlaybackTest, AWindowThatNeverEndsIsDestroyedAfter5000MsAndTheUserIsTold) {
    Playback& c = Start();
    stubborn = true;
    auto window = c.CreateWindowFor(&panel_host);
    ASSERT_TRUE(window);
    const HWND hwnd = window->Window();
    // From here each counter read counts as 250 ms, so the close timeout runs out after some
    // twenty reads.
    g_step = 250;
    const uint32_t start = g_now;
    c.CloseWindow(window);
    g_step = 0;
    EXPECT_GE(g_now - start, 5000u);
    // Allows a few extra reads around the loop: the total must be at least 5000 and below 5750.
    EXPECT_LT(g_now - start, 5000u + 3 * 250u);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    // Slot 0 stays in the list for the pop-up even when none is open, so a size of 1 means that no
    // panel is left.
    EXPECT_EQ(c.Windows().size(), 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"Video window close timeout expired. Window was destroyed however "
                                                 "video may still opening in the background|Information|1"});
}

TEST_F(PlaybackTest, AWindowThatEndsIsClosedWithoutAMessage) {
    Playback& c = Start();
    auto window = c.CreateWindowFor(&panel_host);
    ASSERT_TRUE(window);
    c.CloseWindow(window);
    EXPECT_FALSE(ui::IsWindow(window->Window()));
    EXPECT_EQ(c.Windows().size(), 1u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PlaybackTest, RemovingThePopupSetsTheStatusFieldsAndReleasesItsDisplayRequest) {
    Playback& c = Start();
    auto panel = c.CreateWindowFor(&panel_host);
    auto popup = c.CreateWindowFor(&popup_host);
    ASSERT_TRUE(panel && popup);
    // Starting already set the first two fields to their idle values, so they are overwritten here
    // to prove that the removal writes them again.
    stats["video_popup_status"] = "visible";
    stats["video_playback_state"] = "Playing";
    stats["video_file_stats"] = "1280x720";
    // Destroys the window directly instead of through CloseWindow, so the controller learns of it
    // only from the window_removed callback.
    ui::DestroyWindow(popup->Window());
    EXPECT_FALSE(c.PopupOpen());
    EXPECT_EQ(stats["video_popup_status"], "hidden");
    EXPECT_EQ(stats["video_playback_state"], "Stopped");
    EXPECT_EQ(stats["video_file_stats"], "");
    EXPECT_EQ(forgotten, std::vector<Child*>{popup.get()});
    EXPECT_EQ(c.Windows().size(), 2u) << "the panel stays";
    // A window the controller does not hold is ignored.
    c.OnWindowRemoved(popup.get());
    EXPECT_EQ(forgotten.size(), 1u);
}

TEST_F(PlaybackTest, AUserClosingThePopupItselfLeavesNoDanglingWindow) {
    Playback& c = Start();
    // Held weakly so that only the controller's own reference keeps the window object alive.
    std::weak_ptr<Child> popup = c.CreateWindowFor(&popup_host);
    ASSERT_FALSE(popup.expired());
    // Its own Esc: the window ends inside its own procedure.
    ui::SendMessage(popup.lock()->Window(), ui::WM_COMMAND, kCmdCancel, 0);
    driver.pump();
    Queue().run_all();
    EXPECT_FALSE(c.PopupOpen());
    EXPECT_TRUE(popup.expired());
}

TEST_F(PlaybackTest, WithTheLavSourceNoneNoControllerStartsAndTheReasonIsGiven) {
    settings::lav_source.set(extbin::LavSource::none);
    StartController(env);
    EXPECT_EQ(*GetController(), nullptr);
    std::string reason;
    GetController(&reason);
    EXPECT_EQ(reason, extbin::NeedToConfigureText("LAV Filters"));
    EXPECT_FALSE(reason.empty());
}

TEST_F(PlaybackTest, TheReferenceTimeIsPositionPlusOffsetIn100Ns) {
    Playback& c = Start();
    offset = 0.25;
    Play("file:///m/a.mp4");
    position = 3.5;
    // (3.5 + 0.25) s times 10000000 gives 37500000. The offset is in place before the track
    // starts, while the position is set afterwards and read at the call.
    EXPECT_EQ(c.GetReferenceTime(), 37500000);
}

TEST_F(PlaybackTest, AnEditOfThePlayingTrackReplacesOnlyItsOffset) {
    Playback& c = Start();
    Cache("file:///m/a.mp4", {MediaWith("file:///m/a.mp4", {0})});
    Play("file:///m/a.mp4");
    offset = 4.0;
    Callbacks().on_playback_edited(Track("file:///m/a.mp4"));
    // Checked before the queue runs: for the track already playing, the new offset is taken over
    // inside the callback itself.
    EXPECT_EQ(c.VideoOffset(), 4.0);
    EXPECT_EQ(Queue().size(), 0u) << "no reset";
    Cache("file:///m/b.mp4", {MediaWith("file:///m/b.mp4", {0})});
    offset = 2.0;
    // An edit that names another track acts as a track change: it posts a reset, and b is
    // established with its own offset.
    Callbacks().on_playback_edited(Track("file:///m/b.mp4"));
    Queue().run_all();
    EXPECT_EQ(c.EstablishedItem().info.GetKeyUrl(), InfoOf("file:///m/b.mp4").GetKeyUrl());
    EXPECT_EQ(c.VideoOffset(), 2.0);
}

// A thousand track events at once, half of them establishing on threads
// that the next event cancels: each ends logged, and the last track is the
// one established.
TEST_F(PlaybackTest, AThousandTrackEventsInOneBurstEndWithTheLastTrack) {
    settings::video_popup_show.set(PopupShow::always);
    open_on_show = false;
    Playback& c = Start();
    ASSERT_TRUE(c.CreateWindowFor(&panel_host));
    establish = [](history::Item& item, tamberlyne_io::abort_callback& abort) {
        if (abort.is_aborting()) throw std::runtime_error("aborted");
        item.media.push_back(MediaWith("https://cdn.test/x.mp4", {0}));
    };
    for (int i = 0; i < 1000; ++i) {
        const std::string path = "file:///m/" + std::to_string(i) + ".mp4";
        // Odd tracks are cached and even ones have to be established, so 999, the last, comes from
        // the cache with one media.
        if (i % 2) Cache(path, {MediaWith(path, {0, 1})});
        Callbacks().on_playback_new_track(Track(path));
        if (i % 7 == 0) Callbacks().on_playback_seek(i * 0.1);
        // Reason 2 when i is also a multiple of 3, as for 33, and 0 otherwise, as for 11. The last
        // stop falls on 990 and the last seek on 994, so track 999 is the final event.
        if (i % 11 == 0) Callbacks().on_playback_stop(i % 3 == 0 ? 2 : 0);
    }
    // All the events were posted before any ran, so a worker's result queues up behind them and
    // meets 999 as the current track.
    Queue().run_all();
    driver.pump();
    Queue().run_all();
    EXPECT_EQ(c.EstablishedItem().info.GetKeyUrl(), InfoOf("file:///m/999.mp4").GetKeyUrl());
    ASSERT_EQ(c.EstablishedItem().media.size(), 1u);
    // One line for each of the 500 cached odd tracks; a late result that caused another reset from
    // the cache would raise the count.
    EXPECT_EQ(lines.count("video: reset play item: item is not empty"), 500);
}

} // namespace
