// "Check for component updates" and "Online troubleshooter" in the Help
// group, the troubleshooter's job, and the clean-up of old packages at quit.
#include "player/shell/components/updates/update_commands.h"

#include <atomic>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/core/commands/mainmenu_command_table.h"
#include "player/core/components/component_records.h"
#include "player/core/startup/help_commands.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/components/component_rows.h"
#include "player/shell/components/components_page.h"
#include "player/shell/components/updates/component_updates.h"
#include "sdk/threads/main_thread_job.h"
#include "player/shell/res/components_dialogs.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui_control.h"

namespace tlyn_shell {

namespace {

// Runs the online troubleshooter as a job behind a progress window and offers it, with the
// component update check, as Help commands. The job collects its report at the start, posts it in
// run and leaves either an address or an error text for on_finish to act on. The update check has
// no job here: it opens the components page and presses that page's own button. A quit handler
// trims the package cache.
class troubleshooter_job final : public main_thread_job {
public:
    // Formats the component list before run begins, so the exchange works on a finished string and
    // does not touch the component records.
    void on_start(platform::window_handle) override {
        m_report = format_component_list(component_records::program());
    }
    // Exceptions derived from std::exception end here as text, because the outcome is shown later
    // by on_finish. On failure the address is cleared, so on_finish finds either an error or a
    // page to open.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        try {
            status.show_item("Connecting...");
            m_address = post_troubleshooter_request(m_report, abort);
        } catch (const std::exception& e) {
            m_address.clear();
            m_error = e.what();
        }
    }
    // An aborted job ends without a message, even if the abort surfaced in run as an exception and
    // left an error text. An error is looked at before the address.
    void on_finish(platform::window_handle, bool aborted) override {
        if (aborted) return;
        if (!m_error.empty()) {
            popup_message_show(("Could not open the online troubleshooter: " + m_error).c_str(),
                               "Information", popup_icon::information);
        } else if (!m_address.empty()) {
            service_ptr_t<web_address_opener> opener;
            if (std_api_try_get(opener)) opener->open(core_api::get_main_window(), m_address.c_str());
        }
    }

private:
    std::string m_report, m_address, m_error;
};

struct help_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
};

// The order matters: execute_command tells the commands apart by their position here, 0 for the
// update check and 1 for the troubleshooter.
constexpr help_entry g_entries[] = {
    {guid_command_check_component_updates, "Check for component updates",
     "Checks whether newer versions of the installed components are available.", 0},
    {guid_command_online_troubleshooter, "Online troubleshooter",
     "Sends the list of installed components to the online troubleshooter and opens the help page it "
     "suggests.",
     0},
};

class component_help_commands : public tlyn_core::mainmenu_command_table<help_entry, 2> {
public:
    component_help_commands()
        : mainmenu_command_table(g_entries, tlyn_core::guid_group_help,
                                 "component commands: index out of range") {}
    uint32_t sort_priority() override { return 0x80000000u; }
    void execute_command(uint32_t index, service_ptr) override {
        if (index == 0) {
            service_ptr_t<ui_control> control;
            if (std_api_try_get(control)) control->show_preferences(components_page_guid);
            // The page's own button: it refuses while the page is busy.
            components_page* page = components_page_current();
            // Without a current page there is no button to press, and the command ends quietly.
            if (!page) return;
            // The check starts only when both the page and its button are usable. SendMessage
            // returns after the click has been handled, so the command takes the same path as a
            // user's click.
            ui::HWND window = page->window();
            ui::HWND button = ui::GetDlgItem(window, res::components_get_updates);
            if (ui::IsWindowVisible(window) && ui::IsWindowEnabled(window) && button &&
                ui::IsWindowEnabled(button))
                ui::SendMessage(button, ui::BM_CLICK, 0, 0);
        } else if (index == 1) {
            run_online_troubleshooter();
        }
    }
};

service_factory_single_t<component_help_commands> g_component_help_commands;

// There is nothing to do at startup, hence the null first function. At quit only files older than
// the cache's age limit go, so packages fetched recently stay on disk.
service_factory_single_t<initquit_from_functions> g_package_cache_cleanup(nullptr, [] {
    clean_component_package_cache(component_package_cache_folder());
});

} // namespace

void run_online_troubleshooter() {
    // Checked before the job is made, so that in safe mode no report is built or sent.
    if (tlyn_core::g_startup_state().safe_mode) {
        popup_message_show("The online troubleshooter is not available in safe mode.", "Information",
                           popup_icon::information);
        return;
    }
    service_ptr_t<threaded_process_callback> job = new troubleshooter_job();
    threaded_process::get()->run_modeless(
        job, threaded_process::flag_allow_abort | threaded_process::flag_item_line,
        core_api::get_main_window(), "Online troubleshooter");
}

} // namespace tlyn_shell
