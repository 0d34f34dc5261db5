// Builds the main menu from the registered groups and command sets: a tree of
// items for the user-interface module, identifiers for one build, and the
// commands behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_shell {

// Whether Shift is held right now, asked by builds whose flags say neither
// normal nor Shift-held: the window layer's key state of the main thread,
// unless a test installs a query of its own (null restores the layer's).
// Main thread.
using shift_state_query = bool (*)();
void set_shift_state_query(shift_state_query query);
// The installed query's answer, else the layer's key state.
bool shift_state_held();

// One item of a built tree. Made and filled by the builder, then read-only.
class mainmenu_tree_item_impl : public mainmenu_tree_item {
public:
    int item_type() override { return m_type; }
    std::size_t child_count() override { return m_children.size(); }
    service_ptr_t<mainmenu_tree_item> child(std::size_t index) override;
    uint32_t command_id() override { return m_command_id; }
    const char* item_name() override { return m_name.c_str(); }
    uint32_t item_flags() override { return m_flags; }
    void execute(service_ptr callback) override;
    bool item_description(zcl::string_base& out) override;
    bool reserved_11() override { return false; }
    GUID item_guid() override { return m_guid; }
    GUID item_sub_guid() override;
    bool reserved_14() override { return false; }

    std::vector<service_ptr_t<mainmenu_tree_item_impl>> m_children;
    int m_type = type_command;
    uint32_t m_command_id = 0;
    zcl::stringLite m_name;
    uint32_t m_flags = 0;
    GUID m_guid = zcl::guid_null;
    service_ptr_t<mainmenu_node> m_node;
    service_ptr_t<mainmenu_commands> m_commands;
    uint32_t m_index = 0;
};

// A new object per request; owned by one caller on the main thread, and every
// operation checks that it runs there.
class mainmenu_builder_impl : public mainmenu_builder_v2 {
public:
    mainmenu_builder_impl();
    ~mainmenu_builder_impl();

    void set_root(const GUID& root) override;
    void build_menu(mainmenu_menu_target* menu, uint32_t base, uint32_t count, uint32_t flags) override;
    bool execute_command(uint32_t id, service_ptr callback) override;
    bool describe_command(uint32_t id, zcl::string_base& out) override;
    service_ptr_t<mainmenu_tree_item> build_tree(uint32_t flags) override;

private:
    struct group_node;
    struct set_node;
    struct build_state;
    // What an identifier of the last build runs: a static command (set and
    // index) or a dynamic command node.
    struct executable {
        service_ptr_t<mainmenu_commands> commands;
        uint32_t index = 0;
        service_ptr_t<mainmenu_node> node;
    };

    service_ptr_t<mainmenu_tree_item_impl> build(uint32_t base, uint32_t flags);

    GUID m_root = zcl::guid_null;
    uint32_t m_flags = 0;
    std::shared_ptr<group_node> m_root_group;
    std::shared_ptr<set_node> m_root_set;
    std::map<uint32_t, executable> m_ids;
};

} // namespace tlyn_shell
