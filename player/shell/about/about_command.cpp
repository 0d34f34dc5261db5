// Help → About: one command at the end of the Help menu's last section.
#include "player/core/commands/mainmenu_command_table.h"
#include "player/shell/about/about_dialog.h"
#include "player/shell/menus/main/standard_groups.h"

namespace tlyn_shell {

const GUID guid_command_about = {
    0xEDA23441, 0x5D38, 0x4499, {0xA2, 0x2C, 0xFE, 0x0C, 0xE0, 0xA9, 0x87, 0xD9}};

namespace {

struct about_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
};

const about_entry g_about_entries[] = {
    {guid_command_about, "About", "Opens the About dialog of tamberlyne.", 0},
};

class about_commands : public tlyn_core::mainmenu_command_table<about_entry, 1> {
public:
    about_commands()
        : mainmenu_command_table(g_about_entries, standard_groups::help_last, "about command: index") {}
    uint32_t sort_priority() override { return 0xFFFFFFFFu; }
    void execute_command(uint32_t index, service_ptr) override {
        (void)entry(index);
        about_dialog_open();
    }
};

service_factory_single_t<about_commands> g_about_commands;

} // namespace

} // namespace tlyn_shell
