// A host for the Activity panel's end-to-end test during playback: loads the
// built tam_deridod.so through its entry with a test core over a profile
// folder, runs start-up as the player does, shows the module's Activity
// panel in the recording element host, and plays one entry through the
// player's own playback: playback control over a playlist held in memory,
// the engine, the input manager (which hands the item to the module's
// input) and the null output, at the pace of a clock that stands still, so
// the entry plays on, its first buffer written, until it is stopped. The
// host plays the rest of the player: the main thread's queue and timers,
// run by hand, and the configuration store in the profile folder.
//
//   playback_host <module> <profile> <settings.json> <path> <bar colour>
//
// The bar colour (RRGGBB) is the colour the panel draws received ranges in
// over the host's colours: background FAFAF0, text 141414, highlight 005AA0.
// Once the entry plays and the download shows in the panel, the host writes
// the snapshot "ActivityPanel.WhileAnItemPlays", stops, and waits until the
// panel is empty ("...AfterStop"). Every wait has a 60-s deadline.
//
// Lines printed:
//   playing<TAB>path                            the play callback's new track
//   activity<TAB>count<TAB>size<TAB>received<TAB>kind,...
//                                               the registry when the bar shows
//   bar<TAB>bands<TAB>height<TAB>widest<TAB>canvas width<TAB>canvas height
//                                               the bar colour's rows in the canvas
//   stopped<TAB>reason                          the play callback's stop
//   after stop<TAB>activities<TAB>pixels not of the background
//   error<TAB>text                              a step that did not come
//   log<TAB>line                                after an error, the module's log
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/filesystems/local_filesystem.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/control/playback_entry_points.h"
#include "player/playback/control/replaygain_settings.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "player/playback/engine/total_time_played.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/input_stack.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/playlist_store_index.h"
#include "player/shell/null_output.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/testing/canvas_pixels.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/tests/support/host_lines.h"
#include "sdk/config/config_object.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_element_host.h"
#include "sdk/ui_element.h"

namespace {

using video_test::PrintLine;

using namespace std::chrono_literals;

// The playback options the player keeps as configuration objects.
constexpr GUID kStopAfterCurrent = {0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};
constexpr GUID kCursorFollowsPlayback = {0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}};
constexpr GUID kPlaybackFollowsCursor = {0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};

constexpr ui::COLORREF kBackground = ui::RGB(250, 250, 240);

// What the player tells its listeners, as lines.
class Events : public play_callback {
public:
    void on_playback_starting(int, bool) override {}
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        PrintLine("playing", {track->get_location().get_path()});
        playing = true;
    }
    void on_playback_stop(int reason) override {
        PrintLine("stopped", {std::to_string(reason)});
        stopped = true;
    }
    void on_playback_seek(double) override {}
    void on_playback_pause(bool) override {}
    void on_playback_edited(const metadb_handle_ptr&) override {}
    void on_playback_dynamic_info(const file_info&) override {}
    void on_playback_dynamic_info_track(const file_info&) override {}
    void on_playback_time(double) override {}
    void on_volume_change(float) override {}
    bool playing = false, stopped = false;
};

// The module's log so far, for a failure's reader.
void PrintModuleLog() {
    service_ptr_t<util::log::Log> log;
    if (!std_api_try_get(log)) return;
    uint64_t cursor = 0;
    for (const auto& line : log->fetchNew(cursor))
        PrintLine("log", {line});
}

int64_t Received(const activity::Info& info) {
    int64_t total = 0;
    for (const auto& range : info.transfer.ranges)
        total += range.length.value_or(0);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: playback_host module profile settings path bar-colour\n");
        return 2;
    }
    const std::string path = argv[4];
    const auto bar = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 16));
    const ui::COLORREF ranges = ui::RGB((bar >> 16) & 0xFF, (bar >> 8) & 0xFF, bar & 0xFF);

    // The player's side, registered as the program registers it.
    tam_testing::test_core_api api;
    api.profile_path = argv[2];
    g_core_api = &api;
    api.add(tamberlyne_io::filesystem::class_guid, tamberlyne_io::local_filesystem_get().get_ptr());
    config_store_impl::options options;
    options.folder = argv[2];
    options.poster = [](std::function<void()> fn) { fn(); };
    service_ptr_t<config_store_impl> store = new service_impl_t<config_store_impl>(options);
    api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
    store->setConfigString("core.output.mode", zcl::guid_to_text(tlyn::null_output_entry_guid).c_str());
    store->setConfigString("core.output.device", zcl::guid_to_text(tlyn::null_output_device_guid).c_str());
    store->setConfigInt("core.output.buffer.ms", 200);
    auto inputs = std::make_unique<playback_test::input_stack>();
    api.add<input_manager>(service_ptr_t<input_manager>(&inputs->manager));
    api.add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
    api.add<tamberlyne_io::read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
    service_impl_single_t<output_manager_impl> outputs;
    output_fakes::manual_clock clock;
    api.add<output_manager>(service_ptr_t<output_manager>(&outputs));
    api.add<output_entry>(service_ptr_t<output_entry>(new service_impl_t<tlyn::null_output_entry>(clock)));
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::manual_timers> timers;
    api.add<main_thread_queue>(&queue);
    api.add<main_thread_timer_service>(&timers);
    api.add(config_object::class_guid, new service_impl_t<config_object_impl>(kStopAfterCurrent, "\0", 1));
    api.add(config_object::class_guid, new service_impl_t<config_object_impl>(kCursorFollowsPlayback, "\1", 1));
    api.add(config_object::class_guid, new service_impl_t<config_object_impl>(kPlaybackFollowsCursor, "\0", 1));
    api.add<play_callback_manager>(&tlyn::play_callback_manager_impl::instance());
    api.add<playback_control>(&tlyn::playback_control_impl::instance());
    api.add<replaygain_settings_manager>(&tlyn::replaygain_settings_service());
    api.add<play_callback_static>(&tlyn::total_time_played_saver());
    tlyn::total_time_played_reload();

    component_client* client = module_host::Load(argv[1], argv[2], api);
    if (!client) return 2;
    int rc = 1;
    {
        ui::test::Driver drv;
        module_host::StartWithWindows(argv[3]);
        module_host::each<initquit>([](initquit& q) { q.on_init(); });
        auto round = [&] {
            queue.run_all();
            timers.fire();
            queue.run_all();
            drv.advance(150);
            drv.pump();
        };
        round();

        // The Activity panel, in a frame of its own.
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "PlaybackHostFrame";
        ui::RegisterClass(&wc);
        ui::HWND frame = ui::CreateWindowEx(0, "PlaybackHostFrame", "Layout", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                            400, 240, nullptr, nullptr, nullptr, nullptr);
        service_impl_single_t<tam_testing::recording_element_host> host;
        host.colours[ui_element_look::colour_background] = kBackground;
        host.colours[ui_element_look::colour_text] = ui::RGB(20, 20, 20);
        host.colours[ui_element_look::colour_highlight] = ui::RGB(0, 90, 160);
        ui_element_instance::ptr panel;
        module_host::each<ui_element>([&](ui_element& element) {
            if (!panel.is_valid() && element.get_name() == "Activity") panel = host.create(element, frame, nullptr, 400, 240);
        });
        const ui::HWND canvas = panel.is_valid() ? ui::GetWindow(panel->get_wnd(), ui::GW_CHILD) : nullptr;
        auto manager = std_api_get<activity::Manager>();
        Events events;
        tlyn::play_callback_manager_impl::instance().register_callback(&events, play_callback_flag_all, false);

        auto until = [&](const auto& done) {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            for (;;) {
                round();
                if (done()) return true;
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(20ms);
            }
        };

        if (!canvas) {
            PrintLine("error", {"no Activity panel in the module"});
        } else {
            // The entry, played from its playlist.
            metadb_handle_ptr track = metadb_handle_create(playable_location(path.c_str(), 0));
            std::vector<memory_playlist_store::stored> lists{{"Default", {track}, std::nullopt}};
            service_ptr_t<playlist_manager_impl> playlists =
                new service_impl_t<playlist_manager_impl>(std::make_unique<memory_playlist_store>(std::move(lists)));
            api.add<playlist_manager>(playlists.get_ptr());
            playlists->set_active_playlist(0);
            tlyn::playback_control_init(&clock);
            tlyn::playback_control_impl::instance().start(playback_control::track_command_play, false);

            // While it plays: the download is one block whose bar shows.
            canvas_pixels::Bands bands;
            const bool shown = until([&] {
                bands = canvas_pixels::BandsOf(canvas_pixels::Rows(drv, frame, canvas), ranges);
                return events.playing && !bands.runs.empty() && manager->GetCount() > 0;
            });
            if (!shown) {
                PrintLine("error",
                          {std::string("while playing: ") + (events.playing ? "" : "no new track; ") +
                           std::to_string(manager->GetCount()) + " activities, " +
                           std::to_string(bands.runs.size()) + " bands of the bar colour"});
                PrintModuleLog();
            } else {
                drv.snapshot(frame, "ActivityPanel.WhileAnItemPlays");
                std::vector<std::string> fields{std::to_string(manager->GetCount())};
                const activity::Info info = manager->GetAt(0).second;
                fields.push_back(info.size ? std::to_string(*info.size) : "?");
                fields.push_back(std::to_string(Received(info)));
                std::string kinds;
                for (uint32_t owner : info.owners)
                    kinds += (kinds.empty() ? "" : ",") + std::to_string(owner & activity::KindMask);
                fields.push_back(kinds);
                PrintLine("activity", fields);
                ui::RECT area{};
                ui::GetClientRect(canvas, &area);
                const int height = bands.runs[0].second - bands.runs[0].first + 1;
                PrintLine("bar", {std::to_string(bands.runs.size()), std::to_string(height),
                                  std::to_string(bands.widest), std::to_string(area.right),
                                  std::to_string(area.bottom)});

                // Stopped: the block goes, and the canvas shows the
                // background alone.
                tlyn::playback_control_impl::instance().stop();
                std::size_t others = 0;
                const bool gone = until([&] {
                    if (!events.stopped || manager->GetCount() != 0) return false;
                    others = canvas_pixels::OthersThan(canvas_pixels::Rows(drv, frame, canvas), kBackground);
                    return others == 0;
                });
                drv.snapshot(frame, "ActivityPanel.WhileAnItemPlaysAfterStop");
                PrintLine("after stop", {std::to_string(manager->GetCount()), std::to_string(others)});
                if (!gone) {
                    PrintLine("error", {"after stop: the panel did not empty"});
                    PrintModuleLog();
                }
                rc = gone ? 0 : 1;
            }
            tlyn::playback_stop_internal(playback_control::stop_reason_shutting_down);
            tlyn::playback_control_shutdown();
            queue.run_all();
        }
        tlyn::play_callback_manager_impl::instance().unregister_callback(&events);
        panel.release();
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        drv.pump();
        queue.run_all();
        module_host::each<initquit>([](initquit& q) { q.on_quit(); });
        drv.pump();
        queue.run_all();
    }
    client->services_init(false);
    // The registry lets go of the player's services before they end.
    api.clear();
    return rc;
}
