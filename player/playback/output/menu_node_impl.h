// A node of a dynamic menu tree that holds what it shows: its type, name,
// display flags, sub-GUID, description, children, and what it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdk/ui/mainmenu.h"

namespace tlyn {

// The builder sets the public fields after creating the node, and the overrides only read them
// back. A node must therefore be filled in before the menu asks for it.
class menu_node_impl : public mainmenu_node {
public:
    uint32_t node_type() override { return m_type; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_name.c_str());
        flags = m_flags;
    }
    std::size_t child_count() override { return m_children.size(); }
    // An index at or past child_count throws std::out_of_range.
    service_ptr_t<mainmenu_node> child(std::size_t index) override { return m_children.at(index); }
    void execute(service_ptr) override {
        // Groups and separators have no action, so executing them does nothing.
        if (m_run) m_run();
    }
    GUID node_guid() override { return m_guid; }
    bool node_description(zcl::string_base& out) override {
        // An empty description counts as none, and the output string is then left untouched.
        if (m_description.empty()) return false;
        out.set_bounded(m_description.c_str());
        return true;
    }

    uint32_t m_type = type_command;
    std::string m_name;
    uint32_t m_flags = 0;
    GUID m_guid = zcl::guid_null;
    std::string m_description;
    // Whatever the function captures lives as long as the node, so it must not refer to objects
    // that go away once the tree is built.
    std::function<void()> m_run;
    std::vector<service_ptr_t<mainmenu_node>> m_children;
};

inline service_ptr_t<menu_node_impl> make_menu_node(uint32_t type) {
    service_ptr_t<menu_node_impl> node = new service_impl_t<menu_node_impl>();
    node->m_type = type;
    return node;
}

// The playback menu.
inline constexpr GUID playback_menu_group = {
    0x1169B3EB, 0x81B5, 0x4199, {0x89, 0x29, 0x7D, 0x3E, 0xAF, 0xD4, 0x80, 0x9F}};

// One popup command whose tree is built anew each time the menu opens.
class dynamic_popup_commands : public mainmenu_commands_v2 {
public:
    // A derived class supplies instantiate_dynamic, which builds the tree. There is just one
    // command, so the index arguments are ignored throughout.
    dynamic_popup_commands(const GUID& guid, const char* name, const GUID& parent, uint32_t priority,
                           uint32_t flags)
        : m_guid(guid), m_name(name), m_parent(parent), m_priority(priority), m_flags(flags) {}
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return m_guid; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded(m_name); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }
    bool command_display(uint32_t, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_name);
        flags = m_flags;
        return true;
    }
    // Does nothing, because a choice runs through execute of the chosen node in the tree.
    void execute_command(uint32_t, service_ptr) override {}
    bool is_command_dynamic(uint32_t) override { return true; }

private:
    GUID m_guid;
    // Held as a pointer and not copied, so the text must outlive this object; a string constant
    // does.
    const char* m_name;
    GUID m_parent;
    uint32_t m_priority;
    uint32_t m_flags;
};

} // namespace tlyn
