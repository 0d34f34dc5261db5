/*
 * Collects the registered context-menu items and groups into a tree, orders it for display and
 * keeps the user's choice of shown entries. contextmenu_model_build files items and groups under
 * their parent GUIDs and prunes the empty branches; ordered_children then lists one group's
 * entries from that model. Where visibility depends on the user, it is read through
 * stored_visibility, which loads the choice from the configuration store on first use. Replacing
 * the choice saves it at once.
 */
#include "player/shell/menus/context/contextmenu_model.h"

#include <algorithm>
#include <cstring>

#include "player/shell/menus/context/contextmenu_groups.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"

namespace tlyn_shell {

namespace {

// The user's choice: true switched on, false switched off.
std::map<GUID, bool, zcl::guid_less> g_state;
bool g_state_loaded = false;

// Orders by the bytes in memory, not by the numeric fields. On a little-endian machine a Data1 of
// 0x100 is stored as 00 01 00 00 and so comes before a Data1 of 1, stored as 01 00 00 00.
bool guid_bytes_less(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

// GUIDs in the stored form are their 16 bytes as laid out in memory.
void read_guids(const char* key, bool value) {
    tlyn::memBlock::ptr block = tlyn::configStore::get()->getConfigBlob(key, nullptr);
    if (block.is_empty()) return;
    const auto* bytes = static_cast<const uint8_t*>(block->data());
    // Trailing bytes short of a GUID are ignored.
    for (std::size_t at = 0; at + sizeof(GUID) <= block->size(); at += sizeof(GUID)) {
        // A block of 40 bytes gives two GUIDs, at 0 and 16; a third at 32 would need 48 bytes.
        GUID g;
        std::memcpy(&g, bytes + at, sizeof g);
        g_state[g] = value;
    }
}

// Removes the groups below group that hold nothing; true when group itself
// ends up holding nothing. Guards against groups that name each other as
// parents in a loop.
bool prune(contextmenu_model& model, const GUID& group, std::vector<GUID>& walking) {
    for (const GUID& g : walking)
        if (g == group) return true;
    walking.push_back(group);
    // The iterator and the list stay valid through the recursion: group is in walking, so no
    // nested call gets as far as changing its entry, and erasing other keys of a std::map leaves
    // this one alone.
    auto groups = model.groups_by_parent.find(group);
    bool has_groups = false;
    if (groups != model.groups_by_parent.end()) {
        auto& list = groups->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](service_ptr_t<contextmenu_group>& child) {
                                      return prune(model, child->group_guid(), walking);
                                  }),
                   list.end());
        has_groups = !list.empty();
    }
    walking.pop_back();
    auto items = model.items_by_parent.find(group);
    const bool has_items = items != model.items_by_parent.end() && !items->second.empty();
    if (has_groups || has_items) return false;
    if (groups != model.groups_by_parent.end()) model.groups_by_parent.erase(groups);
    return true;
}

void add_separator(std::vector<contextmenu_entry>& out) {
    if (!out.empty() && out.back().kind != contextmenu_entry::separator)
        out.push_back({contextmenu_entry::separator, {}});
}

void ordered_children_walk(const contextmenu_model& model, const GUID& group,
                           std::vector<contextmenu_entry>& out, std::vector<GUID>& walking) {
    for (const GUID& g : walking)
        if (g == group) return;
    walking.push_back(group);

    // One element to sort, with either item or group set. The pointers are borrowed from the
    // model, which holds the references during the walk.
    struct key {
        double priority;
        GUID guid;
        contextmenu_item* item;
        contextmenu_group* group;
    };
    std::vector<key> keys;
    if (auto it = model.items_by_parent.find(group); it != model.items_by_parent.end()) {
        for (const auto& item : it->second) {
            service_ptr_t<contextmenu_item_v2> v2;
            // Items without the v2 interface sort at 0. An item sorts as one block, under the GUID
            // of its first command, and its commands keep their index order.
            const double priority = item->service_query_t(v2) ? v2->sort_priority() : 0.0;
            const GUID first = item->item_count() != 0 ? item->item_guid(0) : zcl::guid_null;
            keys.push_back({priority, first, item.get_ptr(), nullptr});
        }
    }
    if (auto it = model.groups_by_parent.find(group); it != model.groups_by_parent.end()) {
        for (const auto& child : it->second)
            keys.push_back({child->sort_priority(), child->group_guid(), nullptr, child.get_ptr()});
    }
    auto less = [](const key& a, const key& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return guid_bytes_less(a.guid, b.guid);
    };
    // Stable, so of two equal keys the first listed is the one kept.
    std::stable_sort(keys.begin(), keys.end(), less);
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [&](const key& a, const key& b) { return !less(a, b) && !less(b, a); }),
               keys.end());

    // Starts true since a section's walk appends to its parent's list. Popup A, a section with X
    // and Y, then popup B become A, separator, X, Y, separator, B: nothing comes before A because
    // the list is empty, and the return from the section asks for the one before B.
    bool separator_wanted = true;
    for (const key& k : keys) {
        if (k.group) {
            service_ptr_t<contextmenu_group_popup> popup;
            if (k.group->service_query_t(popup)) {
                // Popups are shown unless switched off; sections have no choice of their own and
                // are not checked.
                if (!model.full_view && !stored_visibility(k.guid, true)) continue;
                if (separator_wanted) add_separator(out);
                out.push_back({contextmenu_entry::popup, k.guid});
                separator_wanted = false;
            } else {
                ordered_children_walk(model, k.guid, out, walking);
                separator_wanted = true;
            }
            continue;
        }
        const uint32_t count = k.item->item_count();
        for (uint32_t i = 0; i < count; ++i) {
            if (!command_visible(model, *k.item, i)) continue;
            if (separator_wanted) add_separator(out);
            out.push_back({contextmenu_entry::command, k.item->item_guid(i)});
            separator_wanted = false;
        }
    }
    walking.pop_back();
}

// The older configuration's copy: a 32-bit count, then per entry a GUID and
// one byte (not 0: switched on).
class legacy_state_reader final : public cfg_var_legacy::cfg_var {
public:
    legacy_state_reader() : cfg_var(contextmenu_state_legacy_guid) {}
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t,
                      tamberlyne_io::abort_callback& abort) override {
        uint8_t count_bytes[4];
        stream->read_object(count_bytes, 4, abort);
        const uint32_t count = uint32_t(count_bytes[0]) | uint32_t(count_bytes[1]) << 8 |
                               uint32_t(count_bytes[2]) << 16 | uint32_t(count_bytes[3]) << 24;
        // Filled aside and handed over after the last record, so a read that throws midway leaves
        // the present choice as it was.
        std::map<GUID, bool, zcl::guid_less> state;
        for (uint32_t i = 0; i < count; ++i) {
            // 16 GUID bytes and the flag. The first three fields are put together from
            // little-endian bytes, so 02 01 for Data2 is 0x0102; the last 8 GUID bytes are taken
            // in order.
            uint8_t record[17];
            stream->read_object(record, sizeof record, abort);
            GUID g;
            g.Data1 = uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                      uint32_t(record[3]) << 24;
            g.Data2 = static_cast<uint16_t>(record[4] | record[5] << 8);
            g.Data3 = static_cast<uint16_t>(record[6] | record[7] << 8);
            std::memcpy(g.Data4, record + 8, 8);
            state[g] = record[16] != 0;
        }
        contextmenu_state_replace(state);
    }
};
legacy_state_reader g_legacy_state_reader;

} // namespace

// include_all overrides even the item's own state; full_view overrides just the user's choice, so
// a command in a state other than the two defaults stays hidden in it. Otherwise a stored choice
// wins over the default: a default-off command switched on is visible.
bool command_visible(const contextmenu_model& model, contextmenu_item& item, uint32_t index) {
    if (model.include_all) return true;
    switch (item.item_state(index)) {
    case contextmenu_item::state_default_off:
        return model.full_view || stored_visibility(item.item_guid(index), false);
    case contextmenu_item::state_default_on:
        return model.full_view || stored_visibility(item.item_guid(index), true);
    default:
        return false;
    }
}

contextmenu_model contextmenu_model_build(bool full_view, bool include_all) {
    contextmenu_model model;
    model.full_view = full_view;
    model.include_all = include_all;
    service_enum_t<contextmenu_item> items;
    service_ptr_t<contextmenu_item> item;
    while (items.next(item)) {
        // One visible command keeps the whole item; its hidden commands are left out later, when
        // the children are listed.
        bool keep = include_all;
        const uint32_t count = item->item_count();
        for (uint32_t i = 0; !keep && i < count; ++i)
            keep = command_visible(model, *item, i);
        if (keep) model.items_by_parent[item->get_parent_group()].push_back(item);
    }
    service_enum_t<contextmenu_group> groups;
    service_ptr_t<contextmenu_group> group;
    while (groups.next(group))
        model.groups_by_parent[group->parent_group()].push_back(group);
    // Pruning starts at the root, so without a registered root group the model is returned
    // unpruned.
    if (contextmenu_find_group(contextmenu_groups::root).is_valid()) {
        std::vector<GUID> walking;
        prune(model, contextmenu_groups::root, walking);
    }
    return model;
}

void ordered_children(const contextmenu_model& model, const GUID& group,
                      std::vector<contextmenu_entry>& out) {
    std::vector<GUID> walking;
    ordered_children_walk(model, group, out, walking);
}

void contextmenu_state_load() {
    if (g_state_loaded) return;
    g_state.clear();
    read_guids(contextmenu_state_on_key, true);
    // Read second: a GUID in both lists ends up switched off.
    read_guids(contextmenu_state_off_key, false);
    g_state_loaded = true;
}

// Only entries in the map are written; a GUID without a stored choice goes in neither list and
// keeps following its default. Sorting by bytes makes equal choices give equal blobs.
void contextmenu_state_save() {
    std::vector<GUID> on, off;
    for (const auto& [guid, value] : g_state)
        (value ? on : off).push_back(guid);
    auto by_bytes = [](std::vector<GUID>& list) { std::sort(list.begin(), list.end(), guid_bytes_less); };
    by_bytes(on);
    by_bytes(off);
    tlyn::configStore::ptr store = tlyn::configStore::get();
    // Held until the function returns, so that both lists are written within one transaction
    // scope.
    service_ptr scope = store->acquireTransactionScope();
    store->setConfigBlob(contextmenu_state_on_key, on.data(), on.size() * sizeof(GUID));
    store->setConfigBlob(contextmenu_state_off_key, off.data(), off.size() * sizeof(GUID));
}

bool stored_visibility(const GUID& guid, bool fallback) {
    contextmenu_state_load();
    auto it = g_state.find(guid);
    return it == g_state.end() ? fallback : it->second;
}

void contextmenu_state_replace(const std::map<GUID, bool, zcl::guid_less>& state) {
    g_state = state;
    // Marks the map as current, so that the next stored_visibility does not clear it and read the
    // store again.
    g_state_loaded = true;
    contextmenu_state_save();
}

void contextmenu_state_unload() {
    g_state.clear();
    g_state_loaded = false;
}

} // namespace tlyn_shell
