// The Help menu's commands: FAQ opens the address of the setting
// "core.help.faqAddress" in the browser through the web-address opener;
// Title formatting help hands doc/titleformat_help.html in the program folder
// to the desktop (xdg-open, the path as its one argument).
#include "player/core/startup/help_commands.h"

#include <string>

#include "foundation/zcl/stringLite.h"
#include "platform/system/desktop_open.h"
#include "player/core/commands/mainmenu_command_table.h"
#include "player/core/startup/startup_state.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"

namespace tlyn_core {

namespace {

advconfig_string_factory g_faq_address("FAQ page address (https only)", "core.help.faqAddress",
                                       guid_setting_faq_address, advconfig_branch_general, 0.0, "");

void faq_command() {
    zcl::stringLite address;
    g_faq_address.get_static_instance().get_state(address);
    open_https_address_setting("FAQ", "FAQ page", "core.help.faqAddress", address.c_str());
}

void show_help_failure() {
    popup_message_show(
        "The title formatting help file cannot be opened. Running the installer again fixes this.",
        "Information", popup_icon::information);
}

void titleformat_help_command() {
    const std::string page = g_startup_state().program_folder + "/doc/titleformat_help.html";
    const int error = platform::open_in_desktop(page, [](int exit_code) {
        if (exit_code != 0) tlyn::postToMainThread(show_help_failure);
    });
    if (error != 0) show_help_failure();
}

struct help_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
    void (*run)();
};

constexpr help_entry g_help[] = {
    {guid_command_faq, "FAQ", "Opens the tamberlyne FAQ page (needs internet access).", 0, faq_command},
    {guid_command_titleformat_help, "Title formatting help", "Opens the title formatting syntax reference.",
     0, titleformat_help_command},
};

class help_commands : public mainmenu_command_table<help_entry, sizeof(g_help) / sizeof(g_help[0])> {
public:
    help_commands()
        : mainmenu_command_table(g_help, guid_group_help, "help commands: index out of range",
                                 index_error::invalid_params) {}
    // The lowest 32-bit priority as the menu compares it.
    uint32_t sort_priority() override { return 0x80000000u; }
    void execute_command(uint32_t index, service_ptr) override { entry(index).run(); }
};

service_factory_single_t<help_commands> g_help_commands;

} // namespace

} // namespace tlyn_core
