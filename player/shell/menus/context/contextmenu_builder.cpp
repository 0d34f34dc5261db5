#include "player/shell/menus/context/contextmenu_builder.h"

#include <stdexcept>
#include <string>

#include "platform/shared/crash_info.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/menus/main/mainmenu_builder.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/menu_helpers.h"

namespace tlyn_shell {

using node_ptr = std::shared_ptr<contextmenu_builder_impl::node_base>;

class contextmenu_builder_impl::node_base : public built_menu_node {
public:
    node_base(uint32_t type, std::string label, uint32_t flags)
        : m_type(type), m_label(std::move(label)), m_flags(flags) {}
    virtual ~node_base() = default;

    uint32_t node_type() override { return m_type; }
    const char* node_name() override { return m_label.c_str(); }
    std::size_t child_count() override { return 0; }
    built_menu_node* child(std::size_t) override {
        tlyn_bug_check(TLYN_BugCheck_message("(anonymous namespace)::menu_node_base::__get_child"));
    }
    uint32_t display_flags() override { return m_flags; }
    uint32_t command_id() override { return no_id; }
    void execute() override {}
    bool node_description(zcl::string_base&) override { return false; }
    bool reserved_text(zcl::string_base&) override { return false; }
    void* reserved_pointer() override { return nullptr; }

private:
    uint32_t m_type;
    std::string m_label;
    uint32_t m_flags;
};

class contextmenu_builder_impl::popup_node final : public node_base {
public:
    popup_node(std::string label, uint32_t flags) : node_base(type_popup, std::move(label), flags) {}
    std::size_t child_count() override { return children.size(); }
    built_menu_node* child(std::size_t index) override {
        if (index >= children.size())
            tlyn_bug_check(TLYN_BugCheck_message("(anonymous namespace)::menu_node_base::__get_child"));
        return children[index].get();
    }
    std::vector<node_ptr> children;
};

class contextmenu_builder_impl::command_node final : public node_base {
public:
    command_node(std::string label, uint32_t flags, contextmenu_item_node* node, uint32_t id,
                 const metadb_handle_list_t& tracks, const GUID& caller)
        : node_base(type_command, std::move(label), flags), m_node(node), m_id(id), m_tracks(tracks),
          m_caller(caller) {}
    uint32_t command_id() override { return m_id; }
    void execute() override {
        uCallStackTracker tracker("contextmenu_item_node::execute");
        m_node->execute(m_tracks, m_caller);
    }
    bool node_description(zcl::string_base& out) override { return m_node->node_description(out); }

private:
    // Inside one of the builder's kept roots.
    contextmenu_item_node* m_node;
    uint32_t m_id;
    // The builder's own, which outlive every node.
    const metadb_handle_list_t& m_tracks;
    const GUID& m_caller;
};

namespace {

class separator_node final : public contextmenu_builder_impl::node_base {
public:
    separator_node() : node_base(type_separator, "", 0) {}
};

// A node of the built menu as a main-menu tree item; it holds the builder,
// and with it the tree.
class MTI_impl : public mainmenu_tree_item {
public:
    MTI_impl(service_ptr_t<contextmenu_builder_impl> builder, built_menu_node* node)
        : m_builder(std::move(builder)), m_node(node) {}

    int item_type() override {
        switch (m_node->node_type()) {
        case built_menu_node::type_popup:
            return type_popup;
        case built_menu_node::type_command:
            return type_command;
        case built_menu_node::type_separator:
            return type_separator;
        default:
            tlyn_bug_check(TLYN_BugCheck_message("(anonymous namespace)::MTI_impl::type"));
        }
    }
    std::size_t child_count() override { return m_node->child_count(); }
    service_ptr_t<mainmenu_tree_item> child(std::size_t index) override {
        return new service_impl_t<MTI_impl>(m_builder, m_node->child(index));
    }
    uint32_t command_id() override { return m_node->command_id(); }
    const char* item_name() override { return m_node->node_name(); }
    uint32_t item_flags() override {
        const uint32_t in = m_node->display_flags();
        uint32_t out = 0;
        if (in & contextmenu_display_flags::checked) out |= mainmenu_display_flags::checked;
        if (in & (contextmenu_display_flags::disabled | contextmenu_display_flags::greyed))
            out |= mainmenu_display_flags::disabled;
        if (in & contextmenu_display_flags::radio) out |= mainmenu_display_flags::radiochecked;
        return out;
    }
    void execute(service_ptr) override { m_node->execute(); }
    bool item_description(zcl::string_base& out) override { return m_node->node_description(out); }
    bool reserved_11() override { return false; }
    GUID item_guid() override { return zcl::guid_null; }
    GUID item_sub_guid() override { return zcl::guid_null; }
    bool reserved_14() override { return false; }

private:
    service_ptr_t<contextmenu_builder_impl> m_builder;
    built_menu_node* m_node;
};

// Builders are destroyed on the main thread: their item trees belong to
// components that expect it.
class builder_factory final : public service_factory_base {
public:
    builder_factory() : service_factory_base(contextmenu_builder::class_guid) {}
    void instance_create(service_ptr& out) override {
        service_ptr_t<contextmenu_builder> object =
            new service_impl_main_thread_t<contextmenu_builder_impl>();
        out = object;
    }
};
builder_factory g_builder_factory;

void flush_separator(std::vector<node_ptr>& list, bool& pending) {
    if (pending && !list.empty() && list.back()->node_type() != built_menu_node::type_separator)
        list.push_back(std::make_shared<separator_node>());
    pending = false;
}

} // namespace

struct contextmenu_builder_impl::build_state {
    contextmenu_builder_impl& builder;
    const contextmenu_model& model;

    void expand(const contextmenu_entry& entry, std::vector<node_ptr>& list, bool& pending) {
        switch (entry.kind) {
        case contextmenu_entry::separator:
            pending = true;
            return;
        case contextmenu_entry::popup: {
            zcl::stringLite label;
            contextmenu_group_display_name(entry.guid, label);
            auto popup = std::make_shared<popup_node>(label.c_str(), 0);
            std::vector<contextmenu_entry> children;
            ordered_children(model, entry.guid, children);
            bool inner = false;
            for (const contextmenu_entry& child : children)
                expand(child, popup->children, inner);
            if (!popup->children.empty()) {
                flush_separator(list, pending);
                list.push_back(popup);
            }
            return;
        }
        case contextmenu_entry::command: {
            service_ptr_t<contextmenu_item> item;
            uint32_t index = 0;
            if (!find_context_command(entry.guid, item, index) || item->item_state(index) == 0) return;
            std::unique_ptr<contextmenu_item_node_root> root =
                item->instantiate_item(index, builder.m_tracks, builder.m_caller);
            if (!root) return;
            contextmenu_item_node* top = root.get();
            builder.m_kept_roots.push_back(std::move(root));
            convert(entry.guid, *top, list, pending);
            return;
        }
        }
    }

    void convert(const GUID& command, contextmenu_item_node& node, std::vector<node_ptr>& list,
                 bool& pending) {
        zcl::stringLite label;
        uint32_t flags = 0;
        if (!node.query_display(label, flags, builder.m_tracks, builder.m_caller)) return;
        switch (node.node_type()) {
        case contextmenu_item_node::type_command: {
            append_shortcut(label, command, node.node_guid());
            const auto id = static_cast<uint32_t>(builder.m_commands.size());
            auto made = std::make_shared<command_node>(label.c_str(), flags, &node, id, builder.m_tracks,
                                                       builder.m_caller);
            builder.m_commands.push_back(made.get());
            flush_separator(list, pending);
            list.push_back(made);
            return;
        }
        case contextmenu_item_node::type_separator:
            pending = true;
            return;
        case contextmenu_item_node::type_group:
            if (!label.is_empty()) {
                auto popup = std::make_shared<popup_node>(label.c_str(), flags);
                bool inner = false;
                for (std::size_t i = 0; i < node.child_count(); ++i)
                    convert(command, *node.child(i), popup->children, inner);
                if (!popup->children.empty()) {
                    flush_separator(list, pending);
                    list.push_back(popup);
                }
            } else {
                // Spliced into the parent between separators.
                const std::size_t before = list.size();
                bool local = true;
                for (std::size_t i = 0; i < node.child_count(); ++i)
                    convert(command, *node.child(i), list, local);
                if (list.size() > before) pending = true;
            }
            return;
        default:
            return;
        }
    }

    void append_shortcut(zcl::stringLite& label, const GUID& command, const GUID& node) {
        using namespace contextmenu_build_flags;
        if (!(builder.m_flags & (show_shortcuts | show_shortcuts_global))) return;
        service_ptr_t<keyboard_shortcut_service> keys = std_api_get<keyboard_shortcut_service>();
        const bool global_only = (builder.m_flags & show_shortcuts_global) != 0;
        for (uint32_t type : builder.m_shortcut_types) {
            zcl::stringLite text;
            if (keys->describe_key_for_action(command, node, text, type, global_only)) {
                label += "\t";
                label += text;
                return;
            }
        }
    }
};

contextmenu_builder_impl::contextmenu_builder_impl() = default;

contextmenu_builder_impl::~contextmenu_builder_impl() {
    // The tree points into the kept roots: it goes first.
    m_root.reset();
    m_commands.clear();
    m_kept_roots.clear();
}

void contextmenu_builder_impl::build() {
    core_api::ensure_main_thread();
    if (!m_shortcut_types_set) m_shortcut_types = {keyboard_shortcut_type::context};
    using namespace contextmenu_build_flags;
    const bool full = (m_flags & full_view) ? true : (m_flags & reduced_view) ? false : shift_state_held();
    try {
        const contextmenu_model model = contextmenu_model_build(full, false);
        std::vector<node_ptr> top;
        bool pending = false;
        build_state state{*this, model};
        state.expand({contextmenu_entry::popup, contextmenu_groups::root}, top, pending);
        if (top.size() != 1) throw std::runtime_error("No context menu items to show");
        m_root = std::static_pointer_cast<popup_node>(top.front());
    } catch (const std::exception& e) {
        console_broadcast_labelled("Context menu initialization failed", e.what());
        m_root.reset();
        m_commands.clear();
    }
}

void contextmenu_builder_impl::init_for_tracks(const metadb_handle_list_t& tracks, uint32_t flags) {
    init_for_tracks_with_caller(tracks, flags, contextmenu_caller::undefined);
}

void contextmenu_builder_impl::init_for_active_playlist(uint32_t flags) {
    if (m_root) return;
    metadb_handle_list_t tracks;
    playlist_manager::ptr manager;
    if (std_api_try_get(manager)) playlist_helpers::active_items_selected(*manager, tracks);
    m_tracks = tracks;
    m_flags = flags;
    m_caller = contextmenu_caller::active_playlist_selection;
    build();
}

built_menu_node* contextmenu_builder_impl::root_node() {
    return m_root.get();
}

built_menu_node* contextmenu_builder_impl::node_by_id(uint32_t id) {
    return id < m_commands.size() ? m_commands[id] : nullptr;
}

void contextmenu_builder_impl::set_shortcut_types(const uint32_t* types, std::size_t count) {
    m_shortcut_types.assign(types, types + count);
    m_shortcut_types_set = true;
}

void contextmenu_builder_impl::init_for_tracks_with_caller(const metadb_handle_list_t& tracks, uint32_t flags,
                                                           const GUID& caller) {
    if (m_root) return;
    m_tracks = tracks;
    m_flags = flags;
    m_caller = caller;
    build();
}

bool contextmenu_builder_impl::init_for_now_playing(uint32_t flags) {
    if (m_root) return false;
    metadb_handle_ptr playing;
    if (!playback_control::get()->get_now_playing(playing) || playing.is_empty()) return false;
    metadb_handle_list_t tracks;
    tracks.add_item(playing);
    m_tracks = tracks;
    m_flags = flags;
    m_caller = contextmenu_caller::now_playing;
    build();
    return true;
}

service_ptr_t<mainmenu_tree_item> contextmenu_builder_impl::build_tree() {
    // Without a built menu there is nothing to wrap.
    if (!m_root) return {};
    return new service_impl_t<MTI_impl>(service_ptr_t<contextmenu_builder_impl>(this), m_root.get());
}

} // namespace tlyn_shell
