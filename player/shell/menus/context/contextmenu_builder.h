// Builds a context menu for a track list: the model's commands instantiated
// for those tracks, turned into popups, commands with labels, flags and
// dense identifiers, and separators; and the same tree as main-menu tree
// items. A new builder per request, destroyed on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/contextmenu.h"

namespace tlyn_shell {

class contextmenu_builder_impl : public contextmenu_builder_v2 {
public:
    contextmenu_builder_impl();
    ~contextmenu_builder_impl();

    void init_for_tracks(const metadb_handle_list_t& tracks, uint32_t flags) override;
    void init_for_active_playlist(uint32_t flags) override;
    built_menu_node* root_node() override;
    built_menu_node* node_by_id(uint32_t id) override;
    void set_shortcut_types(const uint32_t* types, std::size_t count) override;
    void init_for_tracks_with_caller(const metadb_handle_list_t& tracks, uint32_t flags,
                                     const GUID& caller) override;
    bool init_for_now_playing(uint32_t flags) override;
    service_ptr_t<mainmenu_tree_item> build_tree() override;

    class node_base;
    class popup_node;
    class command_node;

private:
    struct build_state;
    void build();

    std::vector<uint32_t> m_shortcut_types;
    bool m_shortcut_types_set = false;
    metadb_handle_list_t m_tracks;
    // In identifier order; they live inside m_root's tree.
    std::vector<command_node*> m_commands;
    // Every item tree instantiated for this menu; command nodes point into
    // them.
    std::vector<std::unique_ptr<contextmenu_item_node_root>> m_kept_roots;
    std::shared_ptr<popup_node> m_root;
    uint32_t m_flags = 0;
    GUID m_caller = zcl::guid_null;
};

} // namespace tlyn_shell
