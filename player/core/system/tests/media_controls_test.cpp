// The media-controls binding against a fake bridge library, loaded with
// dlopen from a folder of the test's own as the program loads the real one:
// when it is loaded at all, its buttons pressed from a thread of the bridge
// and run on the main thread, and what the bridge hears of playback.
#include "player/core/system/media_controls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/core/services/main_thread_callback.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/core_commands_test_support.h"
#include "player/core/system/tests/media_bridge/fake_bridge.h"
#include "sdk/metadb/file_info.h"
#include "sdk/testing/holding_play_callbacks.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/titleformat/titleformat.h"

using namespace cfgvar_test;
using core_commands_test::console;
using tlyn_core::media_controls_binding;
using calls = std::vector<std::string>;

namespace {

// A compiled script that only remembers its text.
class script_text : public titleformat_object {
public:
    explicit script_text(std::string text) : text(std::move(text)) {}
    void run(titleformat_hook*, zcl::string_base& out, titleformat_output_filter*) override {
        out.set_bounded("");
    }
    const char* get_used_field(std::size_t) override { return nullptr; }
    const char* get_used_function(std::size_t) override { return nullptr; }
    bool needs_info() override { return true; }
    const std::string text;
};

class text_compiler : public titleformat_compiler {
public:
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        slot = new service_impl_t<script_text>(script);
        return true;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*,
                                                   std::size_t) override {
        return slot;
    }
};
service_factory_single_t<text_compiler, titleformat_compiler> g_compiler;

// Playback that formats the playing track's title and artist, and notes a
// call made off the main thread.
class test_playback : public tam_testing::recording_playback {
public:
    std::string title, artist;

    bool playback_format_title(titleformat_hook*, zcl::string_base& out,
                               const service_ptr_t<titleformat_object>& script, titleformat_output_filter*,
                               int) override {
        const std::string& text = static_cast<script_text*>(script.get_ptr())->text;
        out.set_bounded(text == "%title%" ? title.c_str() : text == "[%artist%]" ? artist.c_str() : "?");
        return playing;
    }
    void start(int command, bool paused) override {
        note_thread();
        recording_playback::start(command, paused);
    }
    void stop() override {
        note_thread();
        recording_playback::stop();
    }
    void pause(bool state) override {
        note_thread();
        recording_playback::pause(state);
    }

private:
    void note_thread() {
        if (!core_api::is_main_thread()) calls.push_back("off the main thread");
    }
};
service_factory_single_t<test_playback, playback_control> g_playback;

using held_callbacks = tam_testing::holding_play_callbacks;
service_factory_single_t<held_callbacks, play_callback_manager> g_callbacks;

class held_album_art : public now_playing_album_art_notify_manager {
public:
    void add(now_playing_album_art_notify* l) override { listener = l; }
    void remove(now_playing_album_art_notify* l) override {
        if (listener == l) listener = nullptr;
    }
    tlyn::memBlock::ptr current() override { return picture; }
    now_playing_album_art_notify* listener = nullptr;
    tlyn::memBlock::ptr picture;
};
service_factory_single_t<held_album_art, now_playing_album_art_notify_manager> g_album_art;

test_playback& playback() {
    return g_playback.get_static_instance();
}
held_callbacks& callbacks() {
    return g_callbacks.get_static_instance();
}
held_album_art& album_art() {
    return g_album_art.get_static_instance();
}

std::string fake_bridge_file(const char* variant) {
    return std::string(TAM_TEST_BINARY_DIR) + "/tests/media_bridge/" + variant + "/" +
           media_controls_bridge::file_name;
}

class MediaControls : public ::testing::Test {
protected:
    MediaControls() {
        core();
        services_available = true;
        core().shutting_down = false;
        console().lines.clear();
        test_playback& p = playback();
        p.calls.clear();
        p.playing = p.paused = p.stop_after_current = false;
        p.seekable = true;
        p.position = 0;
        p.title = p.artist = "";
        callbacks().registered = nullptr;
        album_art().listener = nullptr;
        album_art().picture.release();
    }
    ~MediaControls() override {
        binding.release();
        tlyn_core::run_main_thread_callbacks(true);
        core().shutting_down = false;
    }

    // A fresh copy of the fake in the program folder: a path of its own is a
    // library of its own, whatever other tests of this process loaded.
    void install(const char* variant) {
        std::filesystem::copy_file(fake_bridge_file(variant), folder / media_controls_bridge::file_name);
    }
    bool loaded() {
        void* handle = ::dlopen((folder / media_controls_bridge::file_name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    }
    fake_bridge_record& record() { return *lookup<fake_bridge_record_t>("fake_bridge_record_get")(); }
    calls bridge_calls() {
        std::lock_guard<std::mutex> guard(record().lock);
        return std::exchange(record().calls, {});
    }
    // Presses from the bridge's thread; nothing has run when it returns.
    void press(fake_bridge_button button) { lookup<fake_bridge_press_t>("fake_bridge_press")(button); }
    // Presses, then runs the main thread's queue: the playback calls made.
    calls pressed(fake_bridge_button button) {
        playback().calls.clear();
        press(button);
        tlyn_core::run_main_thread_callbacks(true);
        return std::exchange(playback().calls, {});
    }
    void bind_working() {
        install("working");
        binding.bind(store.folder.path());
        ASSERT_TRUE(binding.bound());
        EXPECT_EQ(bridge_calls(), calls{"init"});
    }

    storeHarness store;
    sqltest::tempFolder& folder = store.folder;
    media_controls_binding binding;

private:
    template <typename F> F lookup(const char* name) {
        void* handle = ::dlopen((folder / media_controls_bridge::file_name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr);
        void* symbol = handle ? ::dlsym(handle, name) : nullptr;
        if (handle) ::dlclose(handle);
        if (!symbol) throw std::runtime_error(std::string("fake bridge lacks ") + name);
        return reinterpret_cast<F>(symbol);
    }
};

} // namespace

TEST_F(MediaControls, SettingOffNeverLoadsTheBridge) {
    install("working");
    store.store().setConfigBool("core.useUVC", false);
    EXPECT_FALSE(tlyn_core::uvc_enabled());
    binding.bind(folder.path());
    EXPECT_FALSE(binding.bound());
    EXPECT_FALSE(loaded());
    EXPECT_EQ(callbacks().registered, nullptr);
}

TEST_F(MediaControls, BindsOnceRegistersForPlaybackAndArtAndHearsTheStatusAtOnce) {
    install("working");
    EXPECT_TRUE(tlyn_core::uvc_enabled());
    binding.bind(folder.path());
    ASSERT_TRUE(binding.bound());
    EXPECT_EQ(record().inits, 1);
    EXPECT_NE(record().callbacks, nullptr);
    EXPECT_EQ(callbacks().registered_flags, 151u);
    EXPECT_TRUE(callbacks().forwarded);
    EXPECT_NE(album_art().listener, nullptr);
    binding.bind(folder.path());
    EXPECT_EQ(record().inits, 1);
}

TEST_F(MediaControls, NothingIsBoundOnceTheProgramIsExiting) {
    install("working");
    core().shutting_down = true;
    binding.bind(folder.path());
    EXPECT_FALSE(binding.bound());
    EXPECT_FALSE(loaded());
}

TEST_F(MediaControls, ABridgeThatCannotServeLeavesOneConsoleLineAndNoBinding) {
    struct bridge_case {
        const char* what;
        const char* variant; // null: nothing installed; "": not a library
        const char* line;
    };
    const bridge_case cases[] = {
        {"missing", nullptr, "cannot load"},
        {"not a library", "", "cannot load"},
        {"without the entry", "no_export", "has no KV_UVC_Init_v2"},
        {"entry fails", "init_fails", "could not attach"},
    };
    for (const bridge_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library stays loaded under its path: each case has its own folder.
        const std::string program = folder / c.what;
        std::filesystem::create_directory(program);
        const std::string file = program + "/" + media_controls_bridge::file_name;
        if (c.variant && *c.variant) std::filesystem::copy_file(fake_bridge_file(c.variant), file);
        if (c.variant && !*c.variant) sqltest::writeFile(file, "not ELF");
        console().lines.clear();
        media_controls_binding one;
        one.bind(program);
        EXPECT_FALSE(one.bound());
        ASSERT_EQ(console().lines.size(), 1u);
        EXPECT_NE(console().lines[0].find(c.line), std::string::npos) << console().lines[0];
        EXPECT_EQ(callbacks().registered, nullptr);
    }
}

TEST_F(MediaControls, ButtonsRunOnTheMainThreadAsPlaybackCommands) {
    bind_working();
    playback().playing = true;

    playback().calls.clear();
    press(fake_bridge_button::next);
    EXPECT_TRUE(playback().calls.empty()) << "the press itself only queues";
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_EQ(playback().calls, calls{"start 2"});

    EXPECT_EQ(pressed(fake_bridge_button::play), calls{"pause 1"});
    playback().paused = true;
    EXPECT_EQ(pressed(fake_bridge_button::play), calls{"pause 0"});
    EXPECT_EQ(pressed(fake_bridge_button::pause), calls{"pause 1"});
    EXPECT_EQ(pressed(fake_bridge_button::stop), calls{"stop"});
    playback().position = 3;
    EXPECT_EQ(pressed(fake_bridge_button::previous), calls{"start 3"});
    playback().position = 8;
    EXPECT_EQ(pressed(fake_bridge_button::previous), calls{"seek 0"});

    playback().playing = false;
    playback().paused = false;
    EXPECT_EQ(pressed(fake_bridge_button::play), calls{"start 1"});
    EXPECT_EQ(pressed(fake_bridge_button::pause), calls{});
}

TEST_F(MediaControls, RewindAndFastForwardFollowThePositionAndSeekability) {
    bind_working();
    playback().playing = true;
    struct seek_case {
        bool seekable;
        double position;
        fake_bridge_button button;
        calls expected;
    };
    const seek_case cases[] = {
        {true, 7, fake_bridge_button::rewind, {"seek 0"}},
        {true, 4, fake_bridge_button::rewind, {"start 3"}},
        {true, 45, fake_bridge_button::rewind, {"seek by -30"}}, // to 0:15
        {true, 30, fake_bridge_button::rewind, {"seek by -30"}},
        {true, 12, fake_bridge_button::rewind, {"seek 0"}},
        {true, -1, fake_bridge_button::rewind, {}},
        {false, 45, fake_bridge_button::rewind, {"start 3"}},
        {true, 45, fake_bridge_button::fast_forward, {"seek by 30"}},
        {false, 45, fake_bridge_button::fast_forward, {"start 2"}}, // a stream: the next track
    };
    for (const seek_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + (c.seekable ? " seekable" : " not seekable"));
        playback().seekable = c.seekable;
        playback().position = c.position;
        EXPECT_EQ(pressed(c.button), c.expected);
    }
}

TEST_F(MediaControls, SmartStopLetsTheTrackFinishAtTheFirstPressAndStopsAtTheSecond) {
    bind_working();
    store.store().setConfigBool("playback.smartStop", true);
    EXPECT_EQ(pressed(fake_bridge_button::stop), calls{"stop after current 1"});
    playback().stop_after_current = true;
    EXPECT_EQ(pressed(fake_bridge_button::stop), calls{"stop"});
}

TEST_F(MediaControls, StateReachesTheBridgeWithoutAStopBetweenTracks) {
    bind_working();
    play_callback* events = callbacks().registered;
    ASSERT_NE(events, nullptr);
    playback().playing = true;
    playback().title = "Café";
    playback().artist = "Band";
    events->on_playback_starting(playback_control::track_command_next, false);
    events->on_playback_new_track(metadb_handle_ptr());
    events->on_playback_stop(playback_control::stop_reason_starting_another);
    events->on_playback_starting(playback_control::track_command_next, true);
    events->on_playback_pause(false);
    events->on_playback_pause(true);
    events->on_playback_stop(playback_control::stop_reason_user);
    EXPECT_EQ(bridge_calls(),
              (calls{"playing", "metadata Café|Band|0", "paused", "playing", "paused", "stopped"}));
}

TEST_F(MediaControls, MetadataCarriesThePictureWhenThereIsOneAndOnlyWhilePlaying) {
    bind_working();
    play_callback* events = callbacks().registered;
    playback().playing = true;
    playback().title = "Song";
    playback().artist = "";
    const std::string jpeg("\xFF\xD8\xFF\xE0 picture\0bytes", 18);
    album_art().picture = tlyn::makeMemBlock(jpeg.data(), jpeg.size());
    ASSERT_NE(album_art().listener, nullptr);
    album_art().listener->on_album_art(album_art().picture);
    EXPECT_EQ(bridge_calls(), calls{"metadata Song||18"});
    EXPECT_EQ(record().picture, jpeg);

    album_art().picture.release();
    events->on_playback_dynamic_info_track(file_info_impl());
    EXPECT_EQ(bridge_calls(), calls{"metadata Song||0"});

    playback().playing = false;
    events->on_playback_new_track(metadb_handle_ptr());
    album_art().listener->on_album_art(album_art().picture);
    EXPECT_EQ(bridge_calls(), calls{});
}

TEST_F(MediaControls, ReleaseWithdrawsTheBridgeAndLaterEventsAndPressesDoNothing) {
    bind_working();
    play_callback* events = callbacks().registered;
    playback().playing = true;
    press(fake_bridge_button::next); // on its way while the program exits
    binding.release();
    EXPECT_FALSE(binding.bound());
    EXPECT_EQ(bridge_calls(), calls{"released"});
    playback().calls.clear();
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_EQ(playback().calls, calls{});
    events->on_playback_pause(true);
    events->on_playback_stop(playback_control::stop_reason_shutting_down);
    EXPECT_EQ(bridge_calls(), calls{});
}

TEST_F(MediaControls, APressDuringShutDownDoesNothing) {
    bind_working();
    playback().playing = true;
    press(fake_bridge_button::next); // queued before the exit began
    core().shutting_down = true;
    EXPECT_EQ(pressed(fake_bridge_button::stop), calls{});
    EXPECT_EQ(playback().calls, calls{});
}
