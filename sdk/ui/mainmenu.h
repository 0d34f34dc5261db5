// The main menu as components contribute to it: groups that place commands,
// sets of commands, dynamic sub-trees, and the services of the user-interface
// shell that build the menu and find the owner of a command GUID.
//
// Commands are identified by GUID everywhere (keyboard shortcuts, the command
// line, menus); names are display texts only. Everything here runs on the
// main thread unless an operation says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

class contextmenu_item;

// Display flags of command_display, node_display and tree items.
namespace mainmenu_display_flags {
inline constexpr uint32_t disabled = 1;
inline constexpr uint32_t checked = 2;
// A radio mark wins over a check mark.
inline constexpr uint32_t radiochecked = 4;
// Shown only in builds made while Shift is held.
inline constexpr uint32_t shift_only = 8;
} // namespace mainmenu_display_flags

// Flags of every menu build.
namespace mainmenu_build_flags {
// Append the text of the shortcut bound to each command.
inline constexpr uint32_t show_shortcuts = 1;
// Append only the text of global shortcuts.
inline constexpr uint32_t show_shortcuts_global = 2;
inline constexpr uint32_t normal = 4;
// Include the items shown only while Shift is held.
inline constexpr uint32_t shift_held = 8;
// Only the items of the root's own level: every popup comes empty and no
// dynamic command inside a popup is made, so that a menu bar that builds
// each popup afresh as it opens pays for no popup's content (a device list
// among them) before one opens. Such a dynamic command counts as a shown
// item of its popup.
inline constexpr uint32_t top_level_only = 16;
} // namespace mainmenu_build_flags

// A place in the main menu: a section that holds command sets and other
// groups. Static singletons registered by their components; any thread may
// hold one, its operations are called on the main thread.
class mainmenu_group : public service_base {
    TAM_SERVICE_INTERFACE(mainmenu_group, service_base,
                          {0x21656AB9, 0x0255, 0x4F8C, {0x8F, 0xB9, 0x1A, 0x77, 0x48, 0xBC, 0xE9, 0x3A}})
public:
    // Position 3.
    virtual GUID group_guid() = 0;
    // Position 4. The zero GUID for a top-level group.
    virtual GUID parent_group() = 0;
    // Position 5. Smaller first; ties go by GUID bytes.
    virtual uint32_t sort_priority() = 0;
};

// A group shown as a popup with its own name.
class mainmenu_group_popup : public mainmenu_group {
    TAM_SERVICE_INTERFACE(mainmenu_group_popup, mainmenu_group,
                          {0x2E673A2E, 0xA4EE, 0x419C, {0x94, 0xC8, 0x9C, 0x83, 0x86, 0x60, 0x41, 0x4C}})
public:
    // Position 6. The popup's name (UTF-8, may hold "&").
    virtual void display_name(zcl::string_base& out) = 0;
};

// A popup group that may decline to be a popup and show its content inline.
class mainmenu_group_popup_v2 : public mainmenu_group_popup {
    TAM_SERVICE_INTERFACE(mainmenu_group_popup_v2, mainmenu_group_popup,
                          {0x77D2B792, 0xBF39, 0x4B80, {0xAE, 0x34, 0x3B, 0xF6, 0x9D, 0xA7, 0x01, 0x60}})
public:
    // Position 7.
    virtual bool is_popup() = 0;
};

// A numbered set of commands under one parent group. Main thread.
class mainmenu_commands : public service_base {
    TAM_SERVICE_INTERFACE(mainmenu_commands, service_base,
                          {0x35077B8C, 0x6E70, 0x47BA, {0xB9, 0xDD, 0xD5, 0x15, 0x00, 0xE1, 0x2F, 0x2E}})
public:
    // Position 3.
    virtual uint32_t command_count() = 0;
    // Position 4. The command's identity.
    virtual GUID command_guid(uint32_t index) = 0;
    // Position 5. The plain name, without shortcut text.
    virtual void command_name(uint32_t index, zcl::string_base& out) = 0;
    // Position 6. False when the command has no description.
    virtual bool command_description(uint32_t index, zcl::string_base& out) = 0;
    // Position 7.
    virtual GUID parent_group() = 0;
    // Position 8.
    virtual uint32_t sort_priority() = 0;
    // Position 9. The name and display flags shown now; false hides the
    // command from the menu (it still runs by GUID).
    virtual bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) = 0;
    // Position 10. Runs the command; callback is handed through untouched and
    // may be empty.
    virtual void execute_command(uint32_t index, service_ptr callback) = 0;

    // Runs the command with this GUID, found through the command locator:
    // false when no command has it, true after it has run. Exceptions of the
    // command pass through. Main thread.
    static bool g_execute(const GUID& command, service_ptr callback = {});
    // The GUID of the first command, in registry order, whose name equals
    // name ignoring case (UTF-8); failing that, of the first one whose menu
    // path ("parent popup/.../name") equals it. False when none does. Main
    // thread.
    static bool g_find_by_name(const char* name, GUID& out);
};

namespace tlyn {

// Queues the main-menu command for the main thread and returns at once: it
// runs there after the message being handled now. The Stop command goes
// through playback control's stop action, which applies smart stop; a GUID
// that no command has runs nothing. Any thread.
void runCmdDeferred(const GUID& command);

} // namespace tlyn

class mainmenu_node;

// A command set whose commands may be dynamic sub-trees.
class mainmenu_commands_v2 : public mainmenu_commands {
    TAM_SERVICE_INTERFACE(mainmenu_commands_v2, mainmenu_commands,
                          {0xE682E810, 0x41F3, 0x434D, {0xB0, 0xC7, 0xD4, 0x96, 0x90, 0xE6, 0x5F, 0x87}})
public:
    // Position 11.
    virtual bool is_command_dynamic(uint32_t index) = 0;
    // Position 12. The root node of a dynamic command's sub-tree, made anew.
    virtual service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t index) = 0;
    // Position 13. Runs the command node of the index's sub-tree whose
    // node_guid is sub; false when none is. The default instantiates the tree
    // and searches it depth first.
    virtual bool execute_dynamic(uint32_t index, const GUID& sub, service_ptr callback);
};

// Told when the displayed state of a command may have changed. Not counted:
// the owner removes it before destroying it.
class mainmenu_state_listener {
public:
    // Position 0. Main thread.
    virtual void state_changed(const GUID& command, const GUID& sub) = 0;

protected:
    ~mainmenu_state_listener() = default;
};

// A command set that reports changes of its check marks.
class mainmenu_commands_v3 : public mainmenu_commands_v2 {
    TAM_SERVICE_INTERFACE(mainmenu_commands_v3, mainmenu_commands_v2,
                          {0x3A6A3DE9, 0x5FC1, 0x4328, {0x93, 0x55, 0x62, 0xA0, 0x79, 0x91, 0xAE, 0xE3}})
public:
    static constexpr uint32_t state_checked = 2;
    static constexpr uint32_t state_radio = 6;

    // Position 14. state_checked or state_radio.
    virtual uint32_t state_kind() = 0;
    // Position 15.
    virtual void add_state_listener(mainmenu_state_listener* listener) = 0;
    // Position 16.
    virtual void remove_state_listener(mainmenu_state_listener* listener) = 0;
};

// One node of a dynamic command's sub-tree. Main thread.
class mainmenu_node : public service_base {
    TAM_SERVICE_INTERFACE(mainmenu_node, service_base,
                          {0xABBA6512, 0x377D, 0x414F, {0x81, 0x3E, 0x68, 0x06, 0xC2, 0x2D, 0x4D, 0xB1}})
public:
    static constexpr uint32_t type_group = 0;
    static constexpr uint32_t type_command = 1;
    static constexpr uint32_t type_separator = 2;

    // Position 3.
    virtual uint32_t node_type() = 0;
    // Position 4. A group with an empty name shows its children inline.
    virtual void node_display(zcl::string_base& name, uint32_t& flags) = 0;
    // Position 5. Groups only.
    virtual std::size_t child_count() = 0;
    // Position 6.
    virtual service_ptr_t<mainmenu_node> child(std::size_t index) = 0;
    // Position 7. Commands only.
    virtual void execute(service_ptr callback) = 0;
    // Position 8. The sub-GUID that identifies a dynamic command.
    virtual GUID node_guid() = 0;
    // Position 9.
    virtual bool node_description(zcl::string_base& out) = 0;
};

// One item of a built menu tree; made only by the menu builder. Main thread.
class mainmenu_tree_item : public service_base {
    TAM_SERVICE_INTERFACE(mainmenu_tree_item, service_base,
                          {0x34ED0541, 0xADC8, 0x4384, {0xAD, 0x0B, 0x2C, 0x4B, 0x2A, 0xBD, 0x30, 0x65}})
public:
    static constexpr int type_separator = 0;
    static constexpr int type_command = 1;
    static constexpr int type_popup = 2;

    // Position 3.
    virtual int item_type() = 0;
    // Position 4.
    virtual std::size_t child_count() = 0;
    // Position 5.
    virtual service_ptr_t<mainmenu_tree_item> child(std::size_t index) = 0;
    // Position 6. The build's base plus the command's identifier.
    virtual uint32_t command_id() = 0;
    // Position 7. UTF-8, valid while the item lives.
    virtual const char* item_name() = 0;
    // Position 8. Display flags.
    virtual uint32_t item_flags() = 0;
    // Position 9. Runs the command behind the item.
    virtual void execute(service_ptr callback) = 0;
    // Position 10.
    virtual bool item_description(zcl::string_base& out) = 0;
    // Position 11. Reserved: false.
    virtual bool reserved_11() = 0;
    // Position 12. The command's GUID, or the group's for a popup.
    virtual GUID item_guid() = 0;
    // Position 13. The dynamic command's sub-GUID, else the zero GUID.
    virtual GUID item_sub_guid() = 0;
    // Position 14. Reserved: false.
    virtual bool reserved_14() = 0;
};

// Where build_menu puts the items: a menu of the user-interface module. The
// names arrive with every "&" doubled, so no accelerator underline appears.
// Not counted; main thread.
class mainmenu_menu_target {
public:
    // Position 0.
    virtual void append_separator() = 0;
    // Position 1. flags are display flags (disabled, checked, radiochecked).
    virtual void append_command(uint32_t id, const char* name, uint32_t flags) = 0;
    // Position 2. A new popup appended with name and flags (no radio mark);
    // the returned target, owned by this one, receives its items.
    virtual mainmenu_menu_target* append_popup(const char* name, uint32_t flags) = 0;

protected:
    ~mainmenu_menu_target() = default;
};

// Builds the menu below one group (or a single command) and runs its items by
// identifier. A new counted object per request; every operation ends the
// program through the fatal check when called off the main thread.
class mainmenu_builder : public service_base {
    TAM_SERVICE_INTERFACE(mainmenu_builder, service_base,
                          {0x350B3EA8, 0x6B3E, 0x4346, {0xB6, 0xD2, 0x79, 0x9E, 0x98, 0xEF, 0xC9, 0x20}})
public:
    // Position 3. A group or a command GUID, or the zero GUID for the whole
    // menu (every top-level group); drops the previous build.
    virtual void set_root(const GUID& root) = 0;
    // Position 4. Builds and appends the items to menu with identifiers base +
    // n; commands whose n is not below count are left out. Throws
    // std::runtime_error when the root is unknown.
    virtual void build_menu(mainmenu_menu_target* menu, uint32_t base, uint32_t count, uint32_t flags) = 0;
    // Position 5. Runs the command of the last build with this identifier
    // (without the base); false when there is none.
    virtual bool execute_command(uint32_t id, service_ptr callback) = 0;
    // Position 6. Its description; false for an unknown identifier.
    virtual bool describe_command(uint32_t id, zcl::string_base& out) = 0;

    static service_ptr_t<mainmenu_builder> g_create() { return std_api_get<mainmenu_builder>(); }
};

class mainmenu_builder_v2 : public mainmenu_builder {
    TAM_SERVICE_INTERFACE(mainmenu_builder_v2, mainmenu_builder,
                          {0x722FD952, 0x9159, 0x4C8E, {0xB5, 0x6D, 0x61, 0x3E, 0x5C, 0x3E, 0x65, 0x82}})
public:
    // Position 7. The tree of the root with identifiers from 0 and no limit.
    // Throws std::runtime_error when the root is unknown.
    virtual service_ptr_t<mainmenu_tree_item> build_tree(uint32_t flags) = 0;
};

// Finds which service and index own a command GUID. The single service of its
// class; main thread only (the fatal check elsewhere).
class command_locator : public service_base {
    TAM_SERVICE_INTERFACE(command_locator, service_base,
                          {0xAC70ECDC, 0x0E1D, 0x4DB2, {0x9C, 0xD0, 0xC9, 0xB8, 0xA9, 0xCD, 0x28, 0xFA}})
public:
    // Position 3. False when no context-menu item owns the GUID.
    virtual bool find_context_command(const GUID& command, service_ptr_t<contextmenu_item>& out,
                                      uint32_t& index) = 0;
    // Position 4. False when no main-menu command has the GUID.
    virtual bool find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>& out,
                                   uint32_t& index) = 0;

    static service_ptr_t<command_locator> get() { return service_get_checked<command_locator>(); }
};
