// The main-menu command whose entries are the playlists: choosing one makes
// it the active playlist. Every playlist carries a stable identifier in a
// playlist property, so that a shortcut bound to an entry follows its
// playlist across restarts, moves and renames. Main thread.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/kv/text.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/playlist/playlist.h"

using namespace tamberlyne_io;

namespace {

constexpr GUID command_id = {0x6BE1CC6A, 0x168A, 0x40B8, {0x93, 0x63, 0x89, 0xF7, 0x58, 0x98, 0x9E, 0xAC}};
// The playlist property holding the playlist's identifier (16 bytes).
constexpr GUID switch_id_property = {
    0x52655132, 0x8F57, 0x4C56, {0x9A, 0xEE, 0x17, 0x52, 0x5C, 0x67, 0x9A, 0x5D}};
// The View menu.
constexpr GUID view_group = {0xF8BE5604, 0x165F, 0x4BB9, {0xB6, 0xA9, 0x15, 0xE5, 0x5E, 0x0E, 0x0D, 0x3A}};

constexpr const char* command_name = "Switch playlist";
constexpr const char* command_help = "Changes the active playlist.";

struct byte_sink : stream_writer {
    std::string bytes;
    void write(const void* data, std::size_t n, abort_callback&) override {
        bytes.append(static_cast<const char*>(data), n);
    }
};

// The playlist's identifier; false when it has none of the right size.
bool read_switch_id(playlist_manager_v7& manager, std::size_t playlist, GUID& out) {
    byte_sink sink;
    if (!manager.playlist_get_property(playlist, switch_id_property, &sink, g_abort_dummy)) return false;
    if (sink.bytes.size() != sizeof(GUID)) return false;
    std::memcpy(&out, sink.bytes.data(), sizeof(GUID));
    return true;
}

// Activates the first playlist carrying the identifier.
bool activate(const GUID& id) {
    const auto manager = playlist_manager_v7::get();
    for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
        GUID own;
        if (read_switch_id(*manager, i, own) && own == id) {
            manager->set_active_playlist(i);
            return true;
        }
    }
    return false;
}

class playlist_node : public mainmenu_node {
public:
    playlist_node(const GUID& id, std::string name, bool active)
        : m_id(id), m_name(std::move(name)), m_active(active) {}

    uint32_t node_type() override { return type_command; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_name.c_str());
        flags = m_active ? mainmenu_display_flags::checked | mainmenu_display_flags::radiochecked : 0;
    }
    std::size_t child_count() override { return 0; }
    service_ptr_t<mainmenu_node> child(std::size_t) override { throw zcl::exception_invalid_params(); }
    void execute(service_ptr) override { activate(m_id); }
    GUID node_guid() override { return m_id; }
    bool node_description(zcl::string_base& out) override {
        out.set_bounded(command_help);
        return true;
    }

private:
    const GUID m_id;
    const std::string m_name;
    const bool m_active;
};

class playlists_group : public mainmenu_node {
public:
    std::vector<service_ptr_t<mainmenu_node>> children;

    uint32_t node_type() override { return type_group; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(command_name);
        flags = mainmenu_display_flags::shift_only;
    }
    std::size_t child_count() override { return children.size(); }
    service_ptr_t<mainmenu_node> child(std::size_t index) override {
        if (index >= children.size()) throw zcl::exception_invalid_params();
        return children[index];
    }
    void execute(service_ptr) override {}
    GUID node_guid() override { return zcl::guid_null; }
    bool node_description(zcl::string_base&) override { return false; }
};

class switch_playlist_commands : public mainmenu_commands_v2 {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return command_id; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded(::command_name); }
    bool command_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded(command_help);
        return true;
    }
    GUID parent_group() override { return view_group; }
    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(::command_name);
        flags = 0;
        return true;
    }
    // The command acts only through its entries.
    void execute_command(uint32_t, service_ptr) override {}

    bool is_command_dynamic(uint32_t) override { return true; }

    // Gives every playlist an identifier of its own first: a missing one, one
    // of a wrong size, or one an earlier playlist already has (copied
    // properties) is replaced by a new one, which the store then saves.
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        const auto manager = playlist_manager_v7::get();
        const std::size_t active = manager->get_active_playlist();
        service_ptr_t<playlists_group> group = new service_impl_t<playlists_group>();
        std::vector<GUID> given;
        for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
            GUID id;
            if (!read_switch_id(*manager, i, id) ||
                std::find(given.begin(), given.end(), id) != given.end()) {
                id = zcl::text_to_guid(KV::newGuidText().c_str());
                const file_ptr bytes = reader_membuffer_copy(&id, sizeof id);
                manager->playlist_set_property(i, switch_id_property, bytes.get_ptr(), sizeof id,
                                               g_abort_dummy);
            }
            given.push_back(id);
            zcl::stringLite name;
            manager->playlist_get_name(i, name);
            group->children.push_back(new service_impl_t<playlist_node>(id, name.c_str(), i == active));
        }
        return group;
    }
    bool execute_dynamic(uint32_t, const GUID& sub, service_ptr) override { return activate(sub); }
};

service_factory_single_t<switch_playlist_commands, mainmenu_commands> g_switch_playlist;

} // namespace
