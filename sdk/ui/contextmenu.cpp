/*
 * Works out the one group that holds an item's commands, and gives each plain command a tree of a
 * single node. A menu gets that node from instantiate_item, asks it for its display and executes
 * it. The node keeps only the item and a command index, and hands these calls back to the item. A
 * run by GUID skips the node, but both ways end in context_command.
 */
#include "sdk/ui/contextmenu.h"

#include <cstring>

GUID contextmenu_item::get_parent_group() {
    service_ptr_t<contextmenu_item_v2> v2;
    if (service_query_t(v2)) return v2->parent_group();
    const uint32_t count = item_count();
    if (count == 0) return GUID{};
    zcl::stringLite common;
    item_default_path(0, common);
    // Compares every path with the first, so one command needs no comparison. Paths A, A, B leave
    // at i = 2 with the legacy group.
    for (uint32_t i = 1; i < count; ++i) {
        zcl::stringLite path;
        item_default_path(i, path);
        if (std::strcmp(path.c_str(), common.c_str()) != 0) return contextmenu_group_legacy;
    }
    return service_get_checked<contextmenu_group_paths>()->group_from_path(common.c_str());
}

namespace {

// The one node of a plain command: shown and run through its item.
template <typename Base> class simple_command_node final : public contextmenu_item_node_root {
public:
    simple_command_node(contextmenu_item_simple_t<Base>& owner, uint32_t index) : m_owner(owner), m_index(index) {}

    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID& caller) override {
        // Name and flags are filled in first because context_get_display may leave both untouched,
        // as its default does.
        m_owner.item_name(m_index, label);
        flags = 0;
        return m_owner.context_get_display(m_index, tracks, label, flags, caller);
    }
    uint32_t node_type() override { return type_command; }
    void execute(const metadb_handle_list_t& tracks, const GUID& caller) override {
        m_owner.context_command(m_index, tracks, caller);
    }
    std::size_t child_count() override { return 0; }
    contextmenu_item_node* child(std::size_t) override { return nullptr; }
    bool node_description(zcl::string_base& out) override { return m_owner.item_description(m_index, out); }
    GUID node_guid() override { return GUID{}; }
    bool shortcut_assignable() override { return true; }

private:
    // The item is a registered service, alive for the program's run.
    contextmenu_item_simple_t<Base>& m_owner;
    uint32_t m_index;
};

} // namespace

template <typename Base>
bool contextmenu_item_simple_t<Base>::context_get_display(uint32_t, const metadb_handle_list_t&, zcl::string_base&,
                                                          uint32_t&, const GUID&) {
    return true;
}

template <typename Base>
std::unique_ptr<contextmenu_item_node_root>
contextmenu_item_simple_t<Base>::instantiate_item(uint32_t index, const metadb_handle_list_t&, const GUID&) {
    return std::make_unique<simple_command_node<Base>>(*this, index);
}

template <typename Base>
void contextmenu_item_simple_t<Base>::execute_by_guid(uint32_t index, const GUID& node,
                                                      const metadb_handle_list_t& tracks, const GUID& caller) {
    // The zero GUID is what simple_command_node::node_guid answers, so it stands for the command
    // itself.
    if (node == GUID{}) context_command(index, tracks, caller);
}

// The template bodies are defined in this source file, so another Base needs its own instantiation
// here to link.
template class contextmenu_item_simple_t<contextmenu_item>;
template class contextmenu_item_simple_t<contextmenu_item_v2>;
