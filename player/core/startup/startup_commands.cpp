// The main-menu commands that end the program: Restart and Exit.
#include "player/core/commands/mainmenu_command_table.h"
#include "player/core/startup/startup.h"

namespace tlyn_core {

namespace {

constexpr GUID guid_group_exit = {
    0x517BFAE8, 0xA148, 0x4CB2, {0x8C, 0xCE, 0x1A, 0xD2, 0x17, 0x9F, 0xB9, 0x10}};

struct command_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
    int restart_mode;
};

constexpr command_entry g_commands[] = {
    {{0xEF9B60FE, 0xCB03, 0x4C40, {0xA8, 0xFD, 0x3F, 0x18, 0x21, 0x02, 0x0B, 0x37}},
     "Restart",
     "Restarts tamberlyne.",
     8,
     1},
    {{0x6D38C73A, 0x15D8, 0x472C, {0x8E, 0x68, 0x6F, 0x94, 0x6B, 0x82, 0xEC, 0xB4}},
     "Exit",
     "Exits tamberlyne.",
     0,
     0},
};
class exit_commands
    : public mainmenu_command_table<command_entry, sizeof(g_commands) / sizeof(g_commands[0])> {
public:
    exit_commands()
        : mainmenu_command_table(g_commands, guid_group_exit, "core exit commands: index out of range") {}
    void execute_command(uint32_t index, service_ptr) override {
        request_exit_with_restart(entry(index).restart_mode);
    }
};

service_factory_single_t<exit_commands> g_exit_commands;

} // namespace

} // namespace tlyn_core
