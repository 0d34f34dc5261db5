// The playback queue's menu commands. The main-menu command that clears the
// queue and the context-menu item with the two track commands (add to and
// remove from the queue) register themselves; the item acts on the
// program's playlist manager through playback_queue_context_commands.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/metadb.h"

class playlist_manager_impl;

class playback_queue_context_commands {
public:
    explicit playback_queue_context_commands(playlist_manager_impl& manager) : m_manager(manager) {}

    static constexpr uint32_t command_add = 0;
    static constexpr uint32_t command_remove = 1;
    static const GUID parent_group;
    static constexpr double sort_priority = -100.0;

    uint32_t item_count() const { return 2; }
    // These three throw zcl::exception_invalid_params for an index other than
    // 0 or 1.
    GUID item_guid(uint32_t index) const;
    void item_name(uint32_t index, zcl::string_base& out) const;
    void item_description(uint32_t index, zcl::string_base& out) const;
    // Whether the command shows for these tracks; caller as for the manager's
    // queue operations.
    bool display(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller);
    void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller);

private:
    playlist_manager_impl& m_manager;
};
