// A command set of the standard menu served from a table whose entries carry
// their own state rule and action: the rule adds display flags of the moment
// (disabled, checked), the action runs the command. An index past the table
// is the fatal check. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "player/core/commands/mainmenu_command_table.h"
#include "player/shell/menus/main/menu_state_watch.h"

namespace tlyn_shell {

struct standard_command {
    GUID guid;
    const char* name;
    const char* description;
    // Fixed display flags (shift_only).
    uint32_t extra_flags;
    // The display flags of the moment, added to extra_flags; null for none.
    uint32_t (*state)();
    // Runs the command; called with the command's index.
    void (*run)(uint32_t index);
};

template <uint32_t Count, typename Base = mainmenu_commands>
class standard_command_set : public tlyn_core::mainmenu_command_table<standard_command, Count, Base> {
    using table = tlyn_core::mainmenu_command_table<standard_command, Count, Base>;

public:
    standard_command_set(const standard_command (&entries)[Count], const GUID& parent, uint32_t priority,
                         const char* what)
        : table(entries, parent, what), m_priority(priority) {}

    uint32_t sort_priority() override { return m_priority; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override {
        table::command_display(index, name, flags);
        if (this->entry(index).state) flags |= this->entry(index).state();
        return true;
    }
    void execute_command(uint32_t index, service_ptr) override { this->entry(index).run(index); }

private:
    const uint32_t m_priority;
};

// The standard sets that carry check marks: they answer the third version
// with no dynamic commands; their listeners join the given set.
template <uint32_t Count>
class standard_checked_set : public standard_command_set<Count, mainmenu_commands_v3> {
public:
    standard_checked_set(const standard_command (&entries)[Count], const GUID& parent, uint32_t priority,
                         const char* what, mainmenu_listener_set& listeners)
        : standard_command_set<Count, mainmenu_commands_v3>(entries, parent, priority, what),
          m_listeners(listeners) {}
    bool is_command_dynamic(uint32_t) override { return false; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        uBugCheck("standard menu commands: no dynamic command");
    }
    uint32_t state_kind() override { return mainmenu_commands_v3::state_checked; }
    void add_state_listener(mainmenu_state_listener* listener) override { m_listeners.add(listener); }
    void remove_state_listener(mainmenu_state_listener* listener) override { m_listeners.remove(listener); }

private:
    mainmenu_listener_set& m_listeners;
};

// Rings the bell for a command that cannot run now (the window layer's beep,
// counted by the headless backend).
void command_beep();

} // namespace tlyn_shell
