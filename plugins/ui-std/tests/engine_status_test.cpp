// The status bar of the standard user-interface module over the real
// playback engine: a WAV made by sox plays on the null output after a double
// click on its row, and the bar shows its format and time, refreshed on
// pause and seek and emptied on stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/control/tests/support/control_fixture.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/ui/ui_edit_context_manager.h"
#include "player/shell/ui/ui_selection_manager.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "plugins/ui-std/main_window.h"
#include "plugins/ui-std/playlist_view.h"
#include "platform/ui/controls/common/status_bar.h"
#include "plugins/ui-std/status_area.h"
#include "plugins/ui-std/ui_std_services.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui_control.h"

namespace {

intptr_t no_hook(core_window_handle, uint32_t, uintptr_t, intptr_t, bool*) {
    return 0;
}

class StandardUiOnTheEngine : public control_test::ControlFixture {
protected:
    StandardUiOnTheEngine() {
        playback_test::core().add(titleformat_compiler::class_guid, &titleformat_compiler_instance());
        playback_test::core().add<command_locator>(&tlyn_shell::command_locator_impl::program());
        playback_test::core().add<ui_selection_manager>(&selection);
        playback_test::core().add<ui_edit_context_manager>(&edit_contexts);
        // The program's patterns, menus and keys, as they register themselves.
        std::vector<service_factory_base*> ours;
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
            const GUID cls = f->get_class_guid();
            if (cls == titleformat_config::class_guid || cls == mainmenu_group::class_guid ||
                cls == mainmenu_commands::class_guid || cls == mainmenu_builder::class_guid ||
                cls == keyboard_shortcut_service::class_guid)
                ours.push_back(f);
        }
        for (auto it = ours.rbegin(); it != ours.rend(); ++it)
            playback_test::core().add_factory(*it);
    }
    // The registry lets go of the members below before they go.
    ~StandardUiOnTheEngine() override {
        module.shutdown();
        for (const GUID& cls : {ui_selection_manager::class_guid, ui_edit_context_manager::class_guid,
                                command_locator::class_guid})
            playback_test::core().clear_class(cls);
    }

    // The track with the information a scan reads from the file.
    metadb_handle_ptr scanned(const std::string& path) {
        service_ptr_t<input_info_reader> reader;
        service_query_forced(reader, open(input_info_reader::class_guid, path));
        file_info_impl info;
        reader->get_info(0, info, abort);
        metadb_handle_ptr h = metadb_handle_create(playable_location(path.c_str(), 0));
        metadb_handle_impl::from(h).store_record(
            {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
        return h;
    }
    std::string status() { return module.window()->status()->text(); }
    // The texts of the bar's parts, left to right.
    std::vector<std::string> bar_parts() {
        ui::HWND bar = module.window()->status()->handle();
        std::vector<std::string> parts;
        const auto count = static_cast<int>(ui::SendMessage(bar, ui::SB_GETPARTS, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[256] = {};
            ui::SendMessage(bar, ui::SB_GETTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(text));
            parts.emplace_back(text);
        }
        return parts;
    }
    // Runs the main thread's work and the window's messages until done holds.
    void pump_until(const std::function<bool()>& done) {
        play_until([&] {
            drv.pump();
            return done();
        });
    }

    ui::test::Driver drv;
    service_impl_single_t<tlyn_shell::ui_selection_manager_impl> selection;
    service_impl_single_t<tlyn_shell::ui_edit_context_manager_impl> edit_contexts;
    service_impl_single_t<ui_std::standard_ui> module;
};

TEST_F(StandardUiOnTheEngine, ADoubleClickPlaysTheRowAndTheStatusBarFollowsTheEngine) {
    const std::string path = wav("tone.wav", 3.0);
    make({{scanned(path)}});
    const core_window_handle h = module.init_ex(no_hook, 0);
    ASSERT_NE(h.value, 0u);
    drv.pump();
    EXPECT_EQ(status(), "");

    ui::HWND list = module.window()->list()->handle();
    ui::RECT r{};
    ui::SendMessage(list, ui::LVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&r));
    drv.mouse_move(list, r.left + 20, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    const uint64_t clicked = clock.now_ms();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // The format and the time as the engine plays, within 5 s of the
    // playback clock after the double click.
    pump_until([&] {
        return status().find("0:01 / 0:03") != std::string::npos || clock.now_ms() - clicked > 5000;
    });
    EXPECT_LE(clock.now_ms() - clicked, 5000u);
    EXPECT_EQ(status(), "PCM 1411kbps 44100Hz stereo   \xC2\xA4   0:01 / 0:03");
    // The pattern's separator is the edge between two parts of the bar: it
    // is drawn, and a reader reads the parts, not the sign.
    EXPECT_EQ(bar_parts(), (std::vector<std::string>{"PCM 1411kbps 44100Hz stereo", "0:01 / 0:03"}));

    // A seek and a pause refresh it at once.
    control().playback_seek(2.0);
    queue.run_all();
    drv.pump();
    EXPECT_NE(status().find("0:02 / 0:03"), std::string::npos) << status();
    control().pause(true);
    queue.run_all();
    drv.pump();
    EXPECT_NE(status().find(" / 0:03"), std::string::npos) << status();
    control().pause(false);

    // An override shows until it is reverted.
    module.override_status_text("Scanning");
    EXPECT_EQ(status(), "Scanning");
    EXPECT_EQ(bar_parts(), std::vector<std::string>{"Scanning"});
    module.revert_status_text();
    EXPECT_NE(status().find(" / 0:03"), std::string::npos) << status();

    control().stop();
    pump_until([&] { return status().empty(); });
}

} // namespace
