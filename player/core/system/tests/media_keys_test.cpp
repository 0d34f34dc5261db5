// Media keys: the application commands that become main-menu commands, the
// 50 ms repeat filter on an injected clock, the setting that turns them off,
// and deferred commands, run by the main thread's own queue against a
// playback control that writes down what it is asked.
#include "player/core/system/media_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/system/app_command.h"
#include "platform/ui/core/message.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/testing/recording_playback.h"

using namespace cfgvar_test;
using calls = std::vector<std::string>;

namespace {

service_factory_single_t<tam_testing::recording_playback, playback_control> g_playback;
tam_testing::recording_playback& playback() {
    return g_playback.get_static_instance();
}

// Playback control's own entry points; only the stop action is used here.
class recording_internal : public playback_control_internal {
public:
    void init() override {}
    void shutdown() override {}
    void resume(bool) override {}
    void save_state() override {}
    void play_now(const metadb_handle_ptr&, std::size_t, std::size_t) override {}
    void smart_stop() override { playback().calls.push_back("stop action"); }
    void stop_internal(int) override {}
};
service_factory_single_t<recording_internal, playback_control_internal> g_internal;

// Finds main-menu commands among this program's services, as the shell's
// locator does among the program's.
class test_locator : public command_locator {
public:
    bool find_context_command(const GUID&, service_ptr_t<contextmenu_item>&, uint32_t&) override {
        return false;
    }
    bool find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>& out,
                           uint32_t& index) override {
        service_enum_t<mainmenu_commands> sets;
        while (sets.next(out))
            for (index = 0; index < out->command_count(); ++index)
                if (out->command_guid(index) == command) return true;
        return false;
    }
};
service_factory_single_t<test_locator, command_locator> g_locator;

constexpr GUID next_track = {0xE58895A0, 0xA2F0, 0x45B6, {0x87, 0x99, 0x14, 0x40, 0xE4, 0xDB, 0x72, 0x84}};
constexpr GUID stop_command = {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}};

// The setting is read through a cache that keeps the first store it met, so
// the whole program shares one store.
storeHarness& store() {
    static storeHarness harness;
    return harness;
}

uint32_t g_now = 0;

uint32_t param_of(uint32_t code) {
    return static_cast<uint32_t>(platform::app_command_lparam(code));
}

class MediaKeys : public ::testing::Test {
protected:
    MediaKeys() {
        core();
        store();
        services_available = true;
        tlyn_core::set_media_key_clock([] { return g_now; });
        playback().playing = false;
        playback().paused = false;
        playback().calls.clear();
        // Well past any press of an earlier test.
        g_now += 10000;
        m_start = g_now;
    }
    ~MediaKeys() override {
        tlyn_core::run_main_thread_callbacks(true);
        tlyn_core::set_media_key_clock(nullptr);
    }

    // Presses at the time, in milliseconds after the test's start.
    bool press_at(uint32_t ms, uint32_t code) {
        g_now = m_start + ms;
        return tlyn_core::media_key_command(param_of(code));
    }
    static calls run_queue() {
        tlyn_core::run_main_thread_callbacks(true);
        return std::exchange(playback().calls, {});
    }
    static void set_handling(bool on) {
        store().store().setConfigBool("ui.appCommand.global", on);
        store().deliver();
    }

    uint32_t m_start = 0;
};

} // namespace

TEST_F(MediaKeys, ARepeatWithin50MsOfTheSameCommandRunsOnce) {
    struct press {
        uint32_t ms;
        uint32_t code;
    };
    struct filter_case {
        const char* what;
        std::vector<press> presses;
        calls expected;
    };
    const filter_case cases[] = {
        {"next twice 30 ms apart", {{0, 11}, {30, 11}}, {"start 2"}},
        {"next twice 60 ms apart", {{0, 11}, {60, 11}}, {"start 2", "start 2"}},
        {"next twice exactly 50 ms apart", {{0, 11}, {50, 11}}, {"start 2", "start 2"}},
        {"next then previous within 50 ms", {{0, 11}, {10, 12}}, {"start 2", "start 3"}},
        {"next, previous, next within 50 ms",
         {{0, 11}, {10, 12}, {20, 11}},
         {"start 2", "start 3", "start 2"}},
        // Each press restarts the window.
        {"next every 40 ms", {{0, 11}, {40, 11}, {80, 11}}, {"start 2"}},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.what);
        g_now += 10000;
        const uint32_t start = g_now;
        for (const press& p : c.presses) {
            g_now = start + p.ms;
            EXPECT_TRUE(tlyn_core::media_key_command(param_of(p.code))) << "a filtered repeat is handled too";
        }
        EXPECT_EQ(run_queue(), c.expected);
    }
}

TEST_F(MediaKeys, TheFilterSeesThroughTheTickCountWrapping) {
    g_now = 0xFFFFFFF0u;
    EXPECT_TRUE(tlyn_core::media_key_command(param_of(11)));
    g_now = 0x10; // 32 ms later
    EXPECT_TRUE(tlyn_core::media_key_command(param_of(11)));
    EXPECT_EQ(run_queue(), calls{"start 2"});
}

TEST_F(MediaKeys, EachMediaCommandRunsItsMenuCommandAfterTheCallerReturns) {
    struct command_case {
        uint32_t code;
        calls expected;
    };
    // Stopped: play/pause and play start playback; pause toggles the pause.
    const command_case cases[] = {
        {11, {"start 2"}}, {12, {"start 3"}}, {13, {"stop action"}},
        {14, {"start 1"}}, {46, {"start 1"}}, {47, {"pause 1"}},
    };
    uint32_t ms = 0;
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.code);
        ms += 100;
        EXPECT_TRUE(press_at(ms, c.code));
        EXPECT_TRUE(playback().calls.empty()) << "ran before the caller returned";
        EXPECT_EQ(run_queue(), c.expected);
    }
    // Seeking by steps belongs to the Playback menu's seek commands.
    EXPECT_TRUE(press_at(ms + 100, 49));
    EXPECT_TRUE(press_at(ms + 200, 50));
}

TEST_F(MediaKeys, CommandsOutsideTheTableAreLeftToTheCaller) {
    // Volume mute, down, up; browser back; the device bits of a real lparam
    // do not make a command.
    uint32_t ms = 0;
    for (uint32_t code : {8u, 9u, 10u, 1u, 0u, 4095u}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(press_at(ms += 100, code));
    }
    EXPECT_FALSE(tlyn_core::media_key_command(0x8000u | 0x0001u));
    EXPECT_EQ(run_queue(), calls{});
}

TEST_F(MediaKeys, WithTheSettingOffNothingIsHandledAndNothingRuns) {
    set_handling(false);
    uint32_t ms = 0;
    for (uint32_t code : {11u, 12u, 13u, 14u, 46u, 47u, 49u, 50u})
        EXPECT_FALSE(press_at(ms += 100, code)) << code;
    EXPECT_EQ(run_queue(), calls{});
    set_handling(true);
    EXPECT_TRUE(press_at(ms += 100, 11));
    EXPECT_EQ(run_queue(), calls{"start 2"});
}

TEST_F(MediaKeys, DeferredCommandsFromAnyThreadRunOnTheMainThread) {
    std::thread worker([] {
        tlyn::runCmdDeferred(next_track);
        tlyn::runCmdDeferred(stop_command);
    });
    worker.join();
    EXPECT_TRUE(playback().calls.empty());
    EXPECT_EQ(run_queue(), (calls{"start 2", "stop action"}));
}

TEST_F(MediaKeys, ADeferredUnknownCommandRunsNothing) {
    tlyn::runCmdDeferred(GUID{0x12345678, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(run_queue(), calls{});
}

TEST_F(MediaKeys, TheMainThreadWindowHandsMediaKeysOver) {
    platform::message_loop loop;
    tlyn_core::main_thread_callback_init_scope window;
    const auto hwnd =
        reinterpret_cast<ui::HWND>(static_cast<uintptr_t>(tlyn_core::main_thread_window().value));
    g_now += 10000;
    const uint32_t next = platform::app_command_from_keysym(0x1008FF17); // XF86AudioNext
    EXPECT_EQ(ui::SendMessage(hwnd, platform::WM_APPCOMMAND, 0, platform::app_command_lparam(next)), 1);
    const uint32_t louder = platform::app_command_from_keysym(0x1008FF13); // XF86AudioRaiseVolume
    EXPECT_EQ(louder, 10u);
    EXPECT_EQ(ui::SendMessage(hwnd, platform::WM_APPCOMMAND, 0, platform::app_command_lparam(louder)), 0);
    EXPECT_EQ(platform::app_command_from_keysym('a'), 0u);
    EXPECT_EQ(run_queue(), calls{"start 2"});
}

TEST_F(MediaKeys, MouseButtonsOnTheMainWindowFollowTheirOwnSetting) {
    auto hook = [](uint32_t code) {
        bool handled = false;
        const intptr_t result = tlyn_core::main_window_hook(platform::window_handle{}, platform::WM_APPCOMMAND, 0,
                                                            platform::app_command_lparam(code), &handled);
        EXPECT_EQ(result != 0, handled);
        return handled;
    };
    auto set_local = [](bool on) {
        store().store().setConfigBool("ui.appCommand.local", on);
        store().deliver();
    };
    // Back, forward and stop of the mouse; a media key beside them.
    EXPECT_TRUE(hook(1));
    EXPECT_TRUE(hook(2));
    EXPECT_TRUE(hook(4));
    EXPECT_EQ(run_queue(), (calls{"start 3", "start 2", "stop action"}));

    set_local(false);
    EXPECT_FALSE(hook(1));
    EXPECT_FALSE(hook(2));
    EXPECT_EQ(run_queue(), calls{});
    g_now += 1000;
    EXPECT_TRUE(hook(11));
    EXPECT_EQ(run_queue(), calls{"start 2"});

    // With the media keys off, they do nothing through the main window
    // either, while the mouse buttons keep their own setting.
    set_local(true);
    set_handling(false);
    g_now += 1000;
    EXPECT_FALSE(hook(11));
    EXPECT_TRUE(hook(1));
    EXPECT_EQ(run_queue(), calls{"start 3"});
    set_handling(true);
}
