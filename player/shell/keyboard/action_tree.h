// Every action a shortcut can run, as a tree for the user to pick from and as
// a table of full names: main-menu commands (dynamic sub-commands included)
// and context-menu commands with the nodes of their trees. Both are
// snapshots of the menu services at the moment they are made.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/zcl/guid.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

namespace tlyn_shell {

// The tail of a shortcut_record: everything but the key. 36 bytes.
struct shortcut_action {
    uint32_t type = 0;
    GUID command = zcl::guid_null;
    GUID subcommand = zcl::guid_null;

    friend bool operator==(const shortcut_action&, const shortcut_action&) = default;
};
static_assert(sizeof(shortcut_action) == 36);

class shortcut_action_node : public service_base {
    TAM_SERVICE_INTERFACE(shortcut_action_node, service_base,
                          {0x76EA4435, 0x006B, 0x4040, {0x8A, 0x0C, 0x4C, 0x09, 0x1F, 0xB6, 0xDB, 0x49}})
public:
    virtual std::size_t child_count() = 0;
    // Fatal on a leaf.
    virtual service_ptr_t<shortcut_action_node> get_child(std::size_t index) = 0;
    virtual bool is_leaf() = 0;
    // Fatal on an inner node.
    virtual shortcut_action query_action() = 0;
    virtual const char* get_name() = 0;
    // May be empty.
    virtual const char* get_description() = 0;
};

class shortcut_action_names : public service_base {
    TAM_SERVICE_INTERFACE(shortcut_action_names, service_base,
                          {0x1F8E52FC, 0xFDAF, 0x4F5F, {0xA7, 0x6B, 0x1C, 0x66, 0x36, 0x4C, 0xBC, 0x9D}})
public:
    // The action's full name ("Playback / Order / Shuffle"), or null when
    // the command or its sub-command is not known. Types above 3 throw
    // zcl::exception_invalid_params.
    virtual const char* find_action_name(const shortcut_action& action) = 0;
};

class shortcut_action_tree_service : public service_base {
    TAM_SERVICE_INTERFACE(shortcut_action_tree_service, service_base,
                          {0x3F4B06D3, 0xE4B6, 0x4213, {0xA2, 0x07, 0xCB, 0xD4, 0xEB, 0x6B, 0x6A, 0x0E}})
public:
    // Bit 0: the main menu; bit 1: the context menu; bits 1 and 2: the
    // playlist and now-playing context menus as well.
    virtual service_ptr_t<shortcut_action_node> build_action_tree(uint32_t flags) = 0;
    virtual service_ptr_t<shortcut_action_names> create_action_name_table() = 0;
};

inline constexpr uint32_t action_tree_all = 7;
// The caller context items are asked and instantiated with here.
inline constexpr GUID shortcut_list_caller = {
    0xFABEE3E9, 0x8901, 0x4DF4, {0xA2, 0xD7, 0xB9, 0x89, 0x8D, 0x86, 0xC3, 0x9B}};

// The program's registered instance.
shortcut_action_tree_service& action_tree_service();

// The first leaf, depth first, with this action; null when none.
service_ptr_t<shortcut_action_node> find_action_leaf(shortcut_action_node& root, const shortcut_action& action);

} // namespace tlyn_shell
