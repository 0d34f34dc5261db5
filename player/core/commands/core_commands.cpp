/*
 * Serves a group of main-menu commands from one constant table. A menu index passes through the
 * base class's bounds check to an entry, whose function is then called without arguments, so the
 * commands take their input from the shared startup state and from services. Resetting has two
 * stages: the command only puts up a question and returns, and a callback later turns the answer
 * into a restart request.
 */
#include "player/core/commands/core_commands.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/system/desktop_open.h"
#include "player/core/components/component_manager.h"
#include "player/core/commands/mainmenu_command_table.h"
#include "player/core/startup/startup.h"
#include "player/core/startup/startup_state.h"
#include "sdk/service/console.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui_control.h"

namespace tlyn_core {

namespace {

constexpr const char* reset_caption = "Reset tamberlyne";

void preferences_command() {
    if (service_class_enum(ui_control::class_guid).count() == 0) {
        // No user-interface module runs, so there is no dialog to open.
        popup_message_show("The preferences dialog is not available: no user interface is running.",
                           "Preferences", popup_icon::information);
        return;
    }
    service_get_checked<ui_control>()->show_preferences(zcl::guid_null);
}

// Compares whole values, not single bits, so the check box counts only together with Yes. No with
// the box checked matches neither branch and does nothing, as does closing the box without a
// button.
void on_reset_answer(uint32_t answer) {
    constexpr uint32_t yes = popup_message_v3::buttonYes;
    constexpr uint32_t checked = popup_message_v3::flagDoNotAskAgain;
    if (answer == yes)
        request_exit_with_restart(2);
    else if (answer == (yes | checked))
        request_exit_with_restart(3);
}

void save_configuration_command() {
    // A steady clock, so a change of the system time during the save cannot distort the duration.
    const auto start = std::chrono::steady_clock::now();
    component_manager::save_configuration();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[96];
    std::snprintf(line, sizeof(line), "Configuration saved in : %.6f", seconds);
    console_broadcast(line);
}

void browse_profile_command() {
    open_folder_in_shell(g_startup_state().profile_path);
}

struct command_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
    void (*run)();
};

// An entry's position is its command index, so the order here is the order in which the set lists
// its commands.
constexpr command_entry g_commands[] = {
    {guid_command_preferences, "Preferences", "Opens the preferences dialog.", 0, preferences_command},
    {guid_command_reset_configuration, "Reset configuration",
     "Resets all settings to their defaults. Use with care.", mainmenu_display_flags::shift_only,
     reset_configuration_command},
    {guid_command_save_configuration, "Save configuration",
     "Saves the configuration now. It is always saved when tamberlyne exits.",
     mainmenu_display_flags::shift_only, save_configuration_command},
    {guid_command_browse_profile, "Browse profile folder",
     "Opens the folder where tamberlyne keeps its configuration.", mainmenu_display_flags::shift_only,
     browse_profile_command},
};
class configuration_commands
    : public mainmenu_command_table<command_entry, sizeof(g_commands) / sizeof(g_commands[0])> {
public:
    configuration_commands()
        : mainmenu_command_table(g_commands, guid_group_configuration,
                                 "core configuration commands: index out of range") {}
    // entry() checks the index before the function is called. With four entries, index 4 ends in
    // the fatal check, since the constructor keeps the default index_error.
    void execute_command(uint32_t index, service_ptr) override { entry(index).run(); }
};

service_factory_single_t<configuration_commands> g_configuration_commands;

} // namespace

void reset_configuration_command() {
    if (g_startup_state().legacy_portable_layout) {
        popup_message_show("This is a portable installation. To reset the configuration, run the tamberlyne "
                           "installer to create a new portable installation.",
                           reset_caption, popup_icon::none);
        return;
    }
    popup_message_v3::query q;
    q.title = reset_caption;
    q.message = "This operation will restart tamberlyne and reset the profile. All your settings will be "
                "lost. Continue?";
    // The "do not ask again" check box is reused with its own text as a second choice, so its flag
    // comes back in the answer beside the button.
    q.buttons =
        popup_message_v3::buttonYes | popup_message_v3::buttonNo | popup_message_v3::flagDoNotAskAgain;
    q.defaultButton = popup_message_v3::buttonNo;
    q.doNotAskAgainText = "Also uninstall additional components";
    // The query is asynchronous: this function returns before the user answers, so the reply is a
    // free function that depends on no local state.
    q.reply = tlyn::callback_from_function(on_reset_answer);
    service_get_checked<popup_message_v3>()->show_query_async(q);
}

bool open_folder_in_shell(const std::string& path) {
    // The result is an error number, 0 when the opener was started, which is why strerror can word
    // it.
    const int error = platform::open_in_desktop(path);
    if (error != 0) {
        console_broadcast(("Cannot start xdg-open: " + std::string(std::strerror(error))).c_str());
        return false;
    }
    return true;
}

} // namespace tlyn_core
