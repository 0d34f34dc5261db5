// Menu services a test describes in data: main-menu groups and command sets
// (with dynamic commands), context-menu groups and items whose trees are
// scripted. Header only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/testing/test_core_api.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/mainmenu.h"

namespace shell_test {

// Serves fixed menu structures through the SDK's menu interfaces, so menu-building code can be
// tested against known data. A test fills the spec structs, hands them to the fake services'
// constructors and registers the services with add_fake; after that, queries are answered from the
// stored copies. Trees become node objects only when instantiate_dynamic or instantiate_item is
// called. Entries are tied to their groups by GUID, and fake_guid supplies those: different
// numbers give different GUIDs, since n fills the first field and the rest is constant.
constexpr GUID fake_guid(uint32_t n) { return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x77}}; }

// ---- Main menu ----

class fake_main_group : public mainmenu_group_popup {
public:
    fake_main_group(GUID guid, GUID parent, uint32_t priority, std::string name)
        : m_guid(guid), m_parent(parent), m_priority(priority), m_name(std::move(name)) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }
    void display_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }

private:
    GUID m_guid, m_parent;
    uint32_t m_priority;
    std::string m_name;
};

// A group that is no popup: its content shows inside its parent.
class fake_main_section : public mainmenu_group {
public:
    fake_main_section(GUID guid, GUID parent, uint32_t priority) : m_guid(guid), m_parent(parent), m_priority(priority) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }

private:
    GUID m_guid, m_parent;
    uint32_t m_priority;
};

// A dynamic menu's node: type 0 group, 1 command, 2 separator.
struct dynamic_spec {
    // A leaf command needs no type, but a group must set 0 itself: filling children does not
    // change the type.
    uint32_t type = 1;
    std::string name;
    GUID guid{};
    // A vector of the still incomplete struct is allowed since C++17, which lets a spec nest to
    // any depth by value.
    std::vector<dynamic_spec> children;
};

// Wraps one spec and builds child nodes on demand, unlike fake_context_node, which builds its
// whole tree up front.
class fake_dynamic_node : public mainmenu_node {
public:
    explicit fake_dynamic_node(dynamic_spec spec) : m_spec(std::move(spec)) {}
    uint32_t node_type() override { return m_spec.type; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_spec.name.c_str());
        flags = 0;
    }
    std::size_t child_count() override { return m_spec.children.size(); }
    service_ptr_t<mainmenu_node> child(std::size_t i) override {
        // Each call makes a new node holding its own copy of the subtree, so a child stays valid
        // after its parent is released, and two calls with the same index give different objects.
        // The index is not checked and must be below child_count().
        return new service_impl_t<fake_dynamic_node>(m_spec.children[i]);
    }
    void execute(service_ptr) override {}
    GUID node_guid() override { return m_spec.guid; }
    bool node_description(zcl::string_base& out) override {
        // The text is written for every type, but the result is true only for commands: a command
        // named "Foo" reports "About Foo", while a group named "Foo" returns false.
        out.set_bounded(("About " + m_spec.name).c_str());
        return m_spec.type == 1;
    }

private:
    dynamic_spec m_spec;
};

// The tree is held by shared pointer, so copying a spec shares it. A null pointer marks an
// ordinary command.
struct main_command_spec {
    GUID guid;
    std::string name;
    std::string description; // empty: none
    // A dynamic command's tree (its root is a group node).
    std::shared_ptr<const dynamic_spec> dynamic;
};

class fake_main_commands : public mainmenu_commands_v2 {
public:
    fake_main_commands(GUID parent, uint32_t priority, std::vector<main_command_spec> commands)
        : m_parent(parent), m_priority(priority), m_commands(std::move(commands)) {}
    uint32_t command_count() override { return static_cast<uint32_t>(m_commands.size()); }
    GUID command_guid(uint32_t i) override { return m_commands[i].guid; }
    void command_name(uint32_t i, zcl::string_base& out) override { out.set_bounded(m_commands[i].name.c_str()); }
    bool command_description(uint32_t i, zcl::string_base& out) override {
        // An empty description still overwrites out, so the return value is what tells the caller
        // that there is none.
        out.set_bounded(m_commands[i].description.c_str());
        return !m_commands[i].description.empty();
    }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }
    // Every command hidden: the shortcut tree lists them anyway.
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        flags = 0;
        return false;
    }
    void execute_command(uint32_t i, service_ptr) override {
        // Reports the command by name, so commands sharing a name look alike to the callback. The
        // check matters because calling an empty std::function throws.
        if (on_run) on_run(m_commands[i].name);
    }
    bool is_command_dynamic(uint32_t i) override { return m_commands[i].dynamic != nullptr; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t i) override {
        // Agrees with is_command_dynamic: an ordinary command yields a null pointer.
        if (!m_commands[i].dynamic) return {};
        return new service_impl_t<fake_dynamic_node>(*m_commands[i].dynamic);
    }

    // May stay unset. It is public so that a test can assign it after construction, through the
    // typed pointer add_fake returns. Nodes of a dynamic tree do not call it.
    std::function<void(const std::string&)> on_run;

private:
    GUID m_parent;
    uint32_t m_priority;
    std::vector<main_command_spec> m_commands;
};

// ---- Context menu ----

// A node of a context command's tree.
struct context_node_spec {
    uint32_t type = contextmenu_item_node::type_command;
    std::string label;
    bool shown = true;
    GUID guid{};
    std::string description;
    std::vector<context_node_spec> children;
};

class fake_context_node final : public contextmenu_item_node_root {
public:
    explicit fake_context_node(context_node_spec spec) : m_spec(std::move(spec)) {
        // Reads m_spec because the parameter has been moved from. The constructor recurses, so the
        // whole subtree exists once the root does.
        for (const auto& c : m_spec.children)
            m_children.push_back(std::make_unique<fake_context_node>(c));
    }
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t&, const GUID&) override {
        label.set_bounded(m_spec.label.c_str());
        flags = 0;
        // A hidden node still fills in its label; only the result says not to show it.
        return m_spec.shown;
    }
    uint32_t node_type() override { return m_spec.type; }
    void execute(const metadb_handle_list_t&, const GUID&) override {}
    std::size_t child_count() override { return m_children.size(); }
    // The parent keeps ownership, so the pointer is valid only while the parent lives.
    contextmenu_item_node* child(std::size_t i) override { return m_children[i].get(); }
    bool node_description(zcl::string_base& out) override {
        out.set_bounded(m_spec.description.c_str());
        return !m_spec.description.empty();
    }
    GUID node_guid() override { return m_spec.guid; }
    bool shortcut_assignable() override { return true; }

private:
    context_node_spec m_spec;
    std::vector<std::unique_ptr<fake_context_node>> m_children;
};

struct context_command_spec {
    GUID guid;
    std::string name;
    uint32_t state = contextmenu_item::state_default_on;
    std::string description; // empty: none
    // Default: one command node labelled with the name.
    std::shared_ptr<const context_node_spec> tree;
};

class fake_context_item : public contextmenu_item_v2 {
public:
    fake_context_item(GUID parent, double priority, std::vector<context_command_spec> commands)
        : m_parent(parent), m_priority(priority), m_commands(std::move(commands)) {}
    uint32_t item_count() override { return static_cast<uint32_t>(m_commands.size()); }
    std::unique_ptr<contextmenu_item_node_root> instantiate_item(uint32_t i, const metadb_handle_list_t&,
                                                                 const GUID&) override {
        // A scripted tree replaces the default entirely, so the label shown comes from its root
        // and not from the command's name.
        if (m_commands[i].tree) return std::make_unique<fake_context_node>(*m_commands[i].tree);
        context_node_spec plain;
        // Only the name carries over. A command named "Play" without a tree becomes one visible,
        // childless node labelled "Play"; the node's own GUID and description keep their defaults,
        // while item_guid and item_description still report the command's.
        plain.label = m_commands[i].name;
        return std::make_unique<fake_context_node>(plain);
    }
    GUID item_guid(uint32_t i) override { return m_commands[i].guid; }
    void item_name(uint32_t i, zcl::string_base& out) override { out.set_bounded(m_commands[i].name.c_str()); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t i, zcl::string_base& out) override {
        out.set_bounded(m_commands[i].description.c_str());
        return !m_commands[i].description.empty();
    }
    uint32_t item_state(uint32_t i) override { return m_commands[i].state; }
    // Running a context command has no effect here, and there is no callback like on_run to
    // observe it.
    void execute_by_guid(uint32_t, const GUID&, const metadb_handle_list_t&, const GUID&) override {}
    double sort_priority() override { return m_priority; }
    GUID parent_group() override { return m_parent; }

private:
    GUID m_parent;
    double m_priority;
    std::vector<context_command_spec> m_commands;
};

// Context-menu counterpart of fake_main_group; priorities are double here, not uint32_t.
class fake_context_popup : public contextmenu_group_popup {
public:
    fake_context_popup(GUID guid, GUID parent, double priority, std::string name)
        : m_guid(guid), m_parent(parent), m_priority(priority), m_name(std::move(name)) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    double sort_priority() override { return m_priority; }
    void display_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }

private:
    GUID m_guid, m_parent;
    double m_priority;
    std::string m_name;
};

// Carries no display name, unlike fake_context_popup.
class fake_context_section : public contextmenu_group {
public:
    fake_context_section(GUID guid, GUID parent, double priority) : m_guid(guid), m_parent(parent), m_priority(priority) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    double sort_priority() override { return m_priority; }

private:
    GUID m_guid, m_parent;
    double m_priority;
};

// Adds a new service object of class I made from the arguments; kept alive by
// the registry.
template <typename I, typename T, typename... A> service_ptr_t<T> add_fake(tam_testing::test_core_api& api, A&&... args) {
    service_ptr_t<T> object = new service_impl_t<T>(std::forward<A>(args)...);
    api.add(I::class_guid, object.get_ptr());
    return object;
}

} // namespace shell_test
