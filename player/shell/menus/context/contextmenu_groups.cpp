/*
 * Registers the standard context-menu groups as static services and translates between group
 * GUIDs, display names and slash-separated paths. Two main-thread tables back this: one maps a
 * GUID to its position in the service enumeration, the other a path to a GUID. Each is filled by
 * the first call that needs it and reused until contextmenu_groups_forget_indexes clears both.
 * From path to group is a table lookup; from group to path climbs the parent links anew.
 */
#include "player/shell/menus/context/contextmenu_groups.h"

#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/shared/bugcheck.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

namespace {

class standard_group : public contextmenu_group_popup {
public:
    standard_group(const GUID& guid, const GUID& parent, double priority, const char* name)
        : m_guid(guid), m_parent(parent), m_priority(priority), m_name(name) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    double sort_priority() override { return m_priority; }
    void display_name(zcl::string_base& out) override { out.set_bounded(m_name); }

private:
    GUID m_guid, m_parent;
    double m_priority;
    // Only the pointer is kept, so the text must outlive the group; the registrations below pass
    // string literals.
    const char* m_name;
};

// The unnamed sections: groups without the popup interface.
class section_group : public contextmenu_group {
public:
    section_group(const GUID& guid, const GUID& parent) : m_guid(guid), m_parent(parent) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    // Puts the root section behind the standard popups of the root, whose priorities run from -49
    // to 99.
    double sort_priority() override { return 100; }

private:
    GUID m_guid, m_parent;
};

namespace g = contextmenu_groups;
using popup_factory = service_factory_single_t<standard_group, contextmenu_group>;
popup_factory g_root(g::root, zcl::guid_null, 0, "Root");
popup_factory g_tagging(g::tagging, g::root, -49, "Tagging");
popup_factory g_file_operations(g::file_operations, g::root, -48, "File operations");
popup_factory g_convert(g::convert, g::root, -47, "Convert");
popup_factory g_utilities(g::utilities, g::root, -46, "Utilities");
popup_factory g_replaygain(g::replaygain, g::root, -45, "ReplayGain");
popup_factory g_statistics(g::playback_statistics, g::root, -44, "Playback statistics");
popup_factory g_legacy(g::legacy, g::root, 99, "Legacy commands (unsorted)");
service_factory_single_t<section_group, contextmenu_group> g_root_section(g::root_section, g::root);
service_factory_single_t<section_group, contextmenu_group> g_tagging_section(g::tagging_section, g::tagging);

// Main-thread indexes, built on first use. Groups register while the
// program loads, so the indexes stay right for the run.
std::map<GUID, std::size_t, zcl::guid_less> g_index_by_guid;
bool g_index_built = false;

// Compares byte by byte with only A to Z folded, so bytes above 127 compare by value. "Tagging"
// and "tagging/Tools" agree over the first 7 bytes, so the shorter one, 7 against 13, sorts first;
// "TAGGING" and "tagging" come out as the same key.
bool ascii_less(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        const int x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
struct ascii_case_less {
    bool operator()(const std::string& a, const std::string& b) const { return ascii_less(a, b); }
};
std::map<std::string, GUID, ascii_case_less> g_paths;
bool g_paths_built = false;

// Makes the service from its enumeration position n, which is what the GUID index stores. The
// class GUID given to the lookup justifies the cast. Empty without a core API or when the creation
// fails.
service_ptr_t<contextmenu_group> create_group(std::size_t n) {
    service_ptr found;
    core_api_interface* api = g_core_api;
    if (!api || !api->create_service(found, api->find_service_class(contextmenu_group::class_guid), n))
        return {};
    return static_cast<contextmenu_group*>(found.get_ptr());
}

// False, with name left as it was, for a group without the popup interface; callers use this to
// tell sections from popups.
bool popup_name(contextmenu_group& group, zcl::stringLite& name) {
    service_ptr_t<contextmenu_group_popup> popup;
    if (!group.service_query_t(popup)) return false;
    popup->display_name(name);
    return true;
}

void build_paths() {
    // Children of every parent, in enumeration order.
    std::map<GUID, std::vector<service_ptr_t<contextmenu_group>>, zcl::guid_less> children;
    service_enum_t<contextmenu_group> groups;
    service_ptr_t<contextmenu_group> group;
    while (groups.next(group))
        children[group->parent_group()].push_back(group);

    // Groups may name each other as parents in a loop; a walk never enters a
    // group twice.
    std::vector<GUID> walking;
    // Sections add nothing to the path but are walked through: a popup named Tools inside the
    // tagging section is entered as "Tagging/Tools", because the section passes on "Tagging"
    // unchanged.
    auto walk = [&](auto&& self, const GUID& parent, const std::string& path) -> void {
        for (const GUID& g : walking)
            if (g == parent) return;
        walking.push_back(parent);
        auto it = children.find(parent);
        if (it != children.end()) {
            for (service_ptr_t<contextmenu_group>& child : it->second) {
                std::string child_path = path;
                zcl::stringLite name;
                if (popup_name(*child, name)) {
                    if (!child_path.empty()) child_path += "/";
                    child_path += name.c_str();
                    // When two popups end up with one path, the one walked last keeps it.
                    g_paths[child_path] = child->group_guid();
                }
                self(self, child->group_guid(), child_path);
            }
        }
        walking.pop_back();
    };
    g_paths[""] = contextmenu_groups::root;
    walk(walk, contextmenu_groups::root, "");
    // Older components name the Utilities popup at the top of their paths.
    zcl::stringLite utilities;
    contextmenu_group_display_name(contextmenu_groups::utilities, utilities);
    walk(walk, contextmenu_groups::utilities, utilities.c_str());
    g_paths_built = true;
}

// The thread check comes before the flag is read, because the tables have no lock.
void ensure_paths() {
    core_api::ensure_main_thread();
    if (!g_paths_built) build_paths();
}

class group_paths_service : public contextmenu_group_paths {
public:
    GUID group_from_path(const char* path) override { return contextmenu_group_from_path(path); }
    void path_from_group(const GUID& group, zcl::string_base& out) override {
        contextmenu_path_from_group(group, out);
    }
};
service_factory_single_t<group_paths_service, contextmenu_group_paths> g_paths_service;

} // namespace

// Off the main thread the shared index is left alone and the groups are enumerated afresh, which
// is why no lock is needed. An unknown GUID gives an empty pointer.
service_ptr_t<contextmenu_group> contextmenu_find_group(const GUID& guid) {
    if (!core_api::is_main_thread()) {
        service_enum_t<contextmenu_group> groups;
        service_ptr_t<contextmenu_group> group;
        while (groups.next(group)) {
            if (group->group_guid() == guid) return group;
        }
        return {};
    }
    if (!g_index_built) {
        service_enum_t<contextmenu_group> groups;
        service_ptr_t<contextmenu_group> group;
        for (std::size_t n = 0; groups.next(group); ++n)
            g_index_by_guid[group->group_guid()] = n;
        g_index_built = true;
    }
    auto it = g_index_by_guid.find(guid);
    if (it == g_index_by_guid.end()) return {};
    return create_group(it->second);
}

void contextmenu_group_display_name(const GUID& guid, zcl::string_base& out) {
    service_ptr_t<contextmenu_group> group = contextmenu_find_group(guid);
    zcl::stringLite name;
    if (group.is_valid() && popup_name(*group, name)) {
        out.set_bounded(name.c_str());
    } else {
        out.set_bounded("[no name]");
    }
}

// A null path counts as the empty one and so gives the root, while an unknown path gives the
// Legacy group.
GUID contextmenu_group_from_path(const char* path) {
    ensure_paths();
    auto it = g_paths.find(path ? path : "");
    return it == g_paths.end() ? contextmenu_groups::legacy : it->second;
}

// Builds the path from the bottom up by putting each popup name in front: "Tools" first, then
// "Tagging/Tools". The root itself gives an empty path. A parent that is not registered or a loop
// of parents ends the climb, and the names gathered so far are the result.
void contextmenu_path_from_group(const GUID& group, zcl::string_base& out) {
    ensure_paths();
    std::string path;
    std::vector<GUID> seen;
    GUID at = group;
    while (at != contextmenu_groups::root) {
        bool looped = false;
        for (const GUID& g : seen)
            looped = looped || g == at;
        if (looped) break;
        seen.push_back(at);
        service_ptr_t<contextmenu_group> found = contextmenu_find_group(at);
        if (found.is_empty()) break;
        zcl::stringLite name;
        if (popup_name(*found, name))
            path = path.empty() ? std::string(name.c_str()) : name.c_str() + ("/" + path);
        at = found->parent_group();
    }
    out.set_bounded(path.c_str());
}

// Maps and flags go together: the builders add to what is in the maps, so clearing a flag alone
// would leave the old entries in place.
void contextmenu_groups_forget_indexes() {
    g_index_by_guid.clear();
    g_index_built = false;
    g_paths.clear();
    g_paths_built = false;
}

} // namespace tlyn_shell
