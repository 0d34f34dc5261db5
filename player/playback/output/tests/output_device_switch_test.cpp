// A device switch as a user makes it: a WAV plays through playback control
// on the dummy sound backend's primary device; on the Output page of the
// preferences the user picks the backend's own device and applies, which
// restarts playback on it. The Playback page beside it shows the total time
// played growing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/control/tests/support/control_fixture.h"
#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/output_wasapi_shared.h"
#include "player/shell/preferences/output_page.h"
#include "player/shell/preferences/playback_page.h"
#include "player/shell/preferences/preferences_host.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/tests/support/page_host.h"
#include "sdk/testing/recording_ui_control.h"

using namespace control_test;
namespace r = tlyn_shell::res;

namespace {

const bool g_dummy_backend = [] {
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 0);
    return true;
}();

// The seconds of a duration text "m:ss" or "h:mm:ss"; -1 when it is neither.
int seconds_of(const std::string& text) {
    int total = 0, fields = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(':', at), text.size());
        if (end == at) return -1;
        for (std::size_t i = at; i < end; ++i)
            if (text[i] < '0' || text[i] > '9') return -1;
        total = total * 60 + std::stoi(text.substr(at, end - at));
        ++fields;
        at = end + 1;
    }
    return fields == 2 || fields == 3 ? total : -1;
}

// The sound system's devices, writing down each device an output activates.
class watched_layer : public tlyn::shared_audio_layer {
public:
    std::unique_ptr<tlyn::shared_audio_device> activate(const GUID& device) override {
        {
            std::lock_guard hold(m_lock);
            m_activated.push_back(device);
        }
        return tlyn::soundio_shared_layer().activate(device);
    }
    std::string default_device_id() override { return tlyn::soundio_shared_layer().default_device_id(); }
    std::shared_ptr<void> watch_devices(std::function<void()> fn) override {
        return tlyn::soundio_shared_layer().watch_devices(std::move(fn));
    }
    std::vector<GUID> activated() {
        std::lock_guard hold(m_lock);
        return m_activated;
    }

private:
    std::mutex m_lock;
    std::vector<GUID> m_activated;
};

// What the Preferences dialog asks of the program: Apply in one transaction
// of the store, and playback restarted while it plays, as the program does
// (its own object brings the program's start-up, and with it a second
// store, into this test program); the dialog's window parts do nothing.
class program_actions : public tlyn_shell::preferences_host_actions {
public:
    void post_state_update() override {}
    void busy_changed(bool) override {}
    bool confirm_restart() override { return true; }
    void acquire_transaction() override {
        m_transaction = tlyn::configStore::get()->acquireTransactionScope();
    }
    void release_transaction() override { m_transaction.release(); }
    bool is_exiting() override { return false; }
    void restart_playback() override {
        auto control = playback_control::get();
        if (control->is_playing()) control->restart();
    }
    void save_configuration() override {}
    void refresh_library() override {}
    void report_failure(const std::string& text) override { ADD_FAILURE() << text; }

private:
    service_ptr m_transaction;
};

class OutputDeviceSwitch : public ControlFixture {
protected:
    OutputDeviceSwitch() {
        core().add<output_entry>(
            service_ptr_t<output_entry>(new service_impl_t<tlyn::output_entry_wasapi_shared>(layer)));
        core().add<ui_control>(ui);
        env.store->setConfigString("core.output.mode",
                                   zcl::guid_to_text(tlyn::output_entry_wasapi_shared_guid).c_str());
        env.store->setConfigString("core.output.device", zcl::guid_to_text(GUID{}).c_str());
    }
    ~OutputDeviceSwitch() override {
        output_page.release();
        playback_page.release();
        output_host.close();
        playback_host.close();
    }

    // Playback control on the system clock: the device sets the pace.
    void start_playing(const std::string& path) {
        std::vector<memory_playlist_store::stored> all{{"List", {track(path, 30.0)}, std::nullopt}};
        manager = new service_impl_t<playlist_manager_impl>(
            std::make_unique<memory_playlist_store>(std::move(all)));
        core().add<playlist_manager>(manager.get_ptr());
        manager->set_active_playlist(0);
        tlyn::playback_control_init(nullptr);
        listen(play_callback_flag_all & ~play_callback_flag_volume_change);
        control().start(playback_control::track_command_play, false);
    }
    double position() { return control().playback_get_position(); }
    // Runs the main thread's work until done() holds; false after a
    // generous limit (no speed goal: the device plays in real time).
    bool wait_for(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            tick();
            drv.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::string shown_total() {
        drv.use(ui::detail::to_hwnd(playback_page->get_wnd()));
        drv.advance(100);
        return drv.text(r::playback_total);
    }

    watched_layer layer;
    service_ptr_t<tam_testing::recording_ui_control> ui =
        new service_impl_t<tam_testing::recording_ui_control>();
    ui::test::Driver drv;
    shell_test::page_host playback_host{drv};
    shell_test::page_host output_host{drv};
    service_impl_single_t<tlyn_shell::playback_page_service> playback_service;
    service_impl_single_t<tlyn_shell::output_page_service> output_service;
    service_ptr_t<preferences_page_instance> playback_page, output_page;
    program_actions actions;
    tlyn_shell::preferences_host preferences{actions};
};

TEST_F(OutputDeviceSwitch, ApplyingAnotherDeviceMovesPlaybackThereAndTheTotalGrows) {
    const auto devices = tlyn::audio_device_list();
    ASSERT_EQ(devices.size(), 2u) << "the dummy backend's primary device and its own";
    const GUID second = devices[1].guid;

    start_playing(wav("long.wav", 30.0));
    ASSERT_TRUE(wait_for([&] { return position() >= 1.0; })) << position();
    EXPECT_EQ(layer.activated(), std::vector<GUID>{GUID{}});

    playback_page = playback_host.open(playback_service);
    preferences.add_instance(tlyn_shell::playback_page_guid, playback_page);
    const std::string total_before = shown_total();
    const double counted_before = tlyn::total_time_played();

    output_page = output_host.open(output_service);
    preferences.add_instance(tlyn_shell::output_page_guid, output_page);
    const std::vector<std::string> listed = drv.rows(r::output_device);
    ASSERT_NE(std::find(listed.begin(), listed.end(), devices[1].name), listed.end())
        << "no '" << devices[1].name << "' among " << ::testing::PrintToString(listed);
    EXPECT_EQ(drv.text(r::output_device), devices[0].name);
    drv.select(r::output_device, devices[1].name);
    EXPECT_TRUE(preferences.apply_enabled());
    const double switched_at = position();
    ASSERT_TRUE(preferences.apply());

    // The stored choice is the device, and playback goes on there from
    // where it was, still the same track.
    const auto stored = env.store->getConfigString("core.output.device", nullptr);
    ASSERT_TRUE(stored.is_valid());
    EXPECT_STREQ(stored->c_str(), zcl::guid_to_text(second).c_str());
    double lowest = position();
    const auto going_on = [&](double past) {
        lowest = std::min(lowest, position());
        return layer.activated().back() == second && position() >= past;
    };
    ASSERT_TRUE(wait_for([&] { return going_on(switched_at + 1.5); }))
        << position() << ", devices activated: " << layer.activated().size();
    EXPECT_GE(lowest, switched_at - 0.5) << "playback started again from the beginning";
    EXPECT_TRUE(control().is_playing());
    EXPECT_EQ(log.only("new"), std::vector<std::string>{"new long.wav"});
    EXPECT_TRUE(log.only("stop").empty());

    // The total counts what was played, on both devices, and the page shows it.
    EXPECT_GE(tlyn::total_time_played() - counted_before, 1.0);
    const int shown = seconds_of(shown_total());
    EXPECT_GT(shown, seconds_of(total_before));
    EXPECT_LE(shown, tlyn::total_time_played());
    EXPECT_GE(shown + 2, tlyn::total_time_played());
}

} // namespace
