// The program update check: the Help menu command, the check task run by the
// threaded process, and the result shown on the main thread.
#include "player/core/system/update_check.h"

#include "foundation/kv/text.h"
#include "player/core/startup/help_commands.h"
#include "player/core/commands/mainmenu_command_table.h"
#include "player/core/system/web_services.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/component.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_job.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/net/web_address_opener.h"

namespace tlyn_core {

namespace {

// Derives from the I/O data exception, so the std::exception handler in run catches it along with
// file and network errors.
TLYN_DECLARE_EXCEPTION(exception_invalid_response, tamberlyne_io::exception_io_data, "Invalid response");

advconfig_branch_factory g_update_branch("Update", guid_branch_update, advconfig_root_guid, 0.0);
// The checkbox names guid_branch_update as its parent, which places it under the branch declared
// above. The final false is the default: beta versions are not asked about until the user ticks
// it.
advconfig_checkbox_factory
    g_check_for_beta("While using a stable version, also check whether a newer beta version exists",
                     "update.checkForBeta", guid_setting_check_for_beta, guid_branch_update, 0.0, false);

// Destroyed on the main thread, where its result is shown.
class update_check_task final : public main_thread_job {
public:
    // Read once: changing the setting while the check runs does not change it.
    update_check_task() : m_beta(g_check_for_beta.get_static_instance().get_state()) {}

    // Shows nothing itself. The outcome is left in m_new_version and m_error, which on_finish
    // turns into a page or a popup on the main thread.
    void run(threaded_process_status&, tamberlyne_io::abort_callback& abort) override {
        try {
            // Built inside the try block because update_check_address throws when the host is
            // empty or the version service is missing. Those failures then reach the user through
            // the same popup as a failed connection.
            const std::string address = update_check_address(m_beta);
            tamberlyne_io::file_ptr file =
                tamberlyne_io::filesystem::g_open(address.c_str(), tamberlyne_io::open_mode_read, abort);
            // The size is checked before the read, so a longer reply is refused as a whole: "1"
            // passes, while "1" followed by a newline has size 2 and throws, as does an empty
            // reply.
            if (file->get_size(abort) != 1) throw exception_invalid_response();
            char answer = 0;
            file->read_object(&answer, 1, abort);
            // Compares with the characters '0' and '1', not the numbers. An error page or a byte
            // of value 1 is therefore an invalid response, not an answer.
            if (answer != '0' && answer != '1') throw exception_invalid_response();
            m_new_version = answer == '1';
        } catch (const std::exception& e) {
            // The text is copied into m_error because the exception object is gone once the
            // handler ends, long before on_finish needs it.
            m_new_version = false;
            m_error = e.what();
        }
    }

    void on_finish(platform::window_handle, bool) override {
        // The order of the branches matters: m_new_version is also false after a failure, so
        // m_error has to be tested before concluding that there is no new version.
        if (m_new_version) {
            service_ptr_t<web_address_opener> opener;
            if (std_api_try_get(opener))
                opener->open(core_api::get_main_window(), download_page_address().c_str());
        } else if (!m_error.empty()) {
            popup_message_show(("Update check failed: " + m_error).c_str(), "Information",
                               popup_icon::information);
        } else {
            popup_message_show("No new version of tamberlyne is available.", "Information", popup_icon::none);
        }
    }

private:
    // Written by run and read by on_finish. There is no lock, so on_finish must not start before
    // run has returned.
    bool m_new_version = false;
    std::string m_error;
    const bool m_beta;
};

struct update_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
};

constexpr update_entry g_update[] = {
    {guid_command_check_for_update, "Check for a new version of tamberlyne",
     "Check for a new version of tamberlyne.", 0},
};

// The template argument 1 is the number of entries in g_update. Another command needs a new table
// entry, a larger count, and its own branch in command_name and execute_command, which both handle
// index 0 alone.
class update_commands : public mainmenu_command_table<update_entry, 1> {
public:
    update_commands()
        : mainmenu_command_table(g_update, guid_group_help, "update command: index out of range") {}
    uint32_t sort_priority() override { return 0x80000000u; }
    void command_name(uint32_t index, zcl::string_base& out) override {
        if (index == 0)
            out.set_bounded(g_update[0].name);
        else
            out.set_bounded("");
    }
    void execute_command(uint32_t index, service_ptr) override {
        if (index == 0) start_update_check();
    }
};

service_factory_single_t<update_commands> g_update_commands;

} // namespace

std::string update_check_address(bool beta) {
    const std::string host = web_service_host();
    if (host.empty()) throw tamberlyne_io::exception_io("No web service host is set (core.webServices.host)");
    // The version text is read through the v2 interface, so the base service is queried for it
    // first, and a failed query becomes an exception that run reports.
    service_ptr_t<program_version_info_v2> version;
    if (!service_get_checked<program_version_info>()->service_query_t(version))
        throw tamberlyne_io::exception_io("The version information service is missing");
    std::string address =
        "https://" + host + "/update-core?version=" + KV::urlEncode(version->get_version_text(), "-_.~");
    if (beta) address += "&beta";
    return address;
}

// flag_allow_abort lets the user cancel, which run sees through the abort callback it passes to
// each file call.
void start_update_check() {
    service_ptr_t<threaded_process_callback> task = new update_check_task();
    threaded_process::get()->run_modeless(
        task, threaded_process::flag_allow_abort | threaded_process::flag_delayed_show,
        core_api::get_main_window(), "Checking for updates");
}

} // namespace tlyn_core
