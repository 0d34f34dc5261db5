// The program's own context-menu commands: Play, Open containing folder, the
// clipboard commands (Copy name(s), Copy, Collect) and the four tag
// maintenance commands of the Tagging popup. Each service is a static
// contextmenu_item_v2; their commands run on the main thread.
#pragma once

#include "sdk/ui/contextmenu.h"

namespace tlyn_shell {

namespace builtin_commands {
inline constexpr GUID play = {0xD42F8412, 0x634C, 0x4686, {0xBF, 0xD3, 0x0A, 0x1F, 0xBF, 0xDC, 0xE1, 0xDE}};
inline constexpr GUID open_containing_folder = {
    0xEFC1E9C8, 0xEEEF, 0x427A, {0x8F, 0x42, 0xE5, 0x78, 0x16, 0x05, 0x84, 0x6D}};
inline constexpr GUID copy_names = {
    0xFFE18008, 0xBCA2, 0x4B29, {0xAB, 0x88, 0x88, 0x16, 0xB4, 0x92, 0xC4, 0x34}};
inline constexpr GUID copy = {0x94F5080B, 0xE730, 0x4194, {0xBB, 0x22, 0x12, 0x34, 0x5B, 0x50, 0xD8, 0x09}};
inline constexpr GUID collect = {
    0x6D27701A, 0x71E5, 0x41E8, {0xBF, 0xAD, 0xEA, 0xB9, 0xBC, 0x18, 0xB6, 0x88}};
inline constexpr GUID reload_info = {
    0x8C3BA2CB, 0xBC4D, 0x4752, {0x82, 0x82, 0xC6, 0xF9, 0xAE, 0xD7, 0x5A, 0x78}};
inline constexpr GUID reload_info_if_changed = {
    0xBD045EA4, 0xE5E9, 0x4206, {0x8F, 0xF9, 0x12, 0xAD, 0x9F, 0x5D, 0xCD, 0xE1}};
inline constexpr GUID rewrite_tags = {
    0x684D9FBB, 0x4383, 0x44A2, {0x97, 0x89, 0x7E, 0xE1, 0x37, 0x62, 0x09, 0xC6}};
inline constexpr GUID remove_tags = {
    0x860179B7, 0x962F, 0x4340, {0xAC, 0xAD, 0x0D, 0xDA, 0xF0, 0x60, 0xA6, 0xB8}};
} // namespace builtin_commands

// The shared base: every command is one node with the zero node GUID, hidden
// for an empty track list, labelled by its name unless display says more.
class builtin_context_item : public contextmenu_item_v2 {
public:
    // The label (the name on entry) and flags (0 on entry) for the tracks;
    // false hides the command.
    virtual bool display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label,
                         uint32_t& flags, const GUID& caller);
    virtual void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) = 0;

    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
};

class play_command : public builtin_context_item {
public:
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return builtin_commands::play; }
    void item_name(uint32_t, zcl::string_base& out) override;
    void item_default_path(uint32_t, zcl::string_base& out) override;
    bool item_description(uint32_t, zcl::string_base& out) override;
    uint32_t item_state(uint32_t) override { return state_default_on; }
    double sort_priority() override { return -50; }
    GUID parent_group() override { return contextmenu_groups::root; }
    // One track, not from the active playlist's selection.
    bool display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label, uint32_t& flags,
                 const GUID& caller) override;
    void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
};

class open_folder_command : public builtin_context_item {
public:
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return builtin_commands::open_containing_folder; }
    void item_name(uint32_t, zcl::string_base& out) override;
    void item_default_path(uint32_t, zcl::string_base& out) override;
    bool item_description(uint32_t, zcl::string_base& out) override;
    uint32_t item_state(uint32_t) override { return state_default_on; }
    double sort_priority() override { return -50; }
    GUID parent_group() override { return contextmenu_groups::root; }
    // Greyed unless 1 to 1000 tracks lie in exactly one local folder.
    bool display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label, uint32_t& flags,
                 const GUID& caller) override;
    // Opens every folder of the tracks.
    void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
};

// Indexes: 0 Copy name(s), 1 Copy, 2 Collect. Every operation taking an
// index throws zcl::exception_invalid_params for one beyond them.
class clipboard_commands : public builtin_context_item {
public:
    uint32_t item_count() override { return 3; }
    GUID item_guid(uint32_t index) override;
    void item_name(uint32_t index, zcl::string_base& out) override;
    void item_default_path(uint32_t index, zcl::string_base& out) override;
    bool item_description(uint32_t index, zcl::string_base& out) override;
    uint32_t item_state(uint32_t index) override;
    double sort_priority() override { return 0; }
    GUID parent_group() override { return contextmenu_groups::root; }
    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    bool display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label, uint32_t& flags,
                 const GUID& caller) override;
    // Failures go to the console as "Clipboard operation failed: ...".
    void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
};

// Indexes: 0 Reload info from files, 1 Reload info if changed, 2 Rewrite
// file tags, 3 Remove tags from files; all through the track database's I/O
// service as background tasks. An index beyond them does nothing.
class tag_maintenance_commands : public builtin_context_item {
public:
    uint32_t item_count() override { return 4; }
    GUID item_guid(uint32_t index) override;
    void item_name(uint32_t index, zcl::string_base& out) override;
    void item_default_path(uint32_t index, zcl::string_base& out) override;
    bool item_description(uint32_t index, zcl::string_base& out) override;
    uint32_t item_state(uint32_t) override { return state_default_off; }
    double sort_priority() override { return 0; }
    GUID parent_group() override { return contextmenu_groups::tagging; }
    void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
};

} // namespace tlyn_shell
