// The page tree of the Preferences dialog: every page and branch service
// collected once per opening, kept once per GUID, linked under its parent,
// pruned of hidden entries and empty branches, and sorted level by level.
// Screen-free; main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"

namespace tlyn_shell {

// The fixed name of one component's page.
inline constexpr GUID upnp_page_guid = {
    0xD163A403, 0x071F, 0x43D9, {0x8E, 0xE1, 0x53, 0xBA, 0xF2, 0x29, 0x5B, 0x84}};
inline constexpr const char* upnp_page_name = "UPnP [tam_upnp]";

struct preferences_tree_entry {
    bool hidden = false;
    bool is_branch = false;
    // Index among the services of its class (pages or branches).
    std::size_t service_index = 0;
    std::string name;
    GUID guid{};
    GUID parent_guid{};
    double priority = 0.0;
    // Indices into the entry array, in display order.
    std::vector<std::size_t> children;
    // Set when the entry sits in the displayed tree.
    bool shown = false;
};

class preferences_tree {
public:
    // The tree over the registered preferences_page and preferences_branch
    // services.
    static preferences_tree collect();
    // The tree over entries (pages first, then branches, as collect makes
    // them); their children lists are ignored.
    static preferences_tree build(std::vector<preferences_tree_entry> entries);

    // Sorted by GUID bytes, one per GUID; includes entries that never show.
    const std::vector<preferences_tree_entry>& entries() const { return m_entries; }
    // The top-level entries in display order.
    const std::vector<std::size_t>& top() const { return m_top; }
    // The index of the entry with guid, or npos.
    std::size_t find(const GUID& guid) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The shown entries depth first: each parent before its children.
    template <typename F> void walk(F&& visit) const { walk_from(m_top, 0, visit); }

private:
    template <typename F> void walk_from(const std::vector<std::size_t>& level, int depth, F& visit) const {
        for (std::size_t index : level) {
            visit(index, depth);
            walk_from(m_entries[index].children, depth + 1, visit);
        }
    }
    bool prune(std::vector<std::size_t>& level);
    void sort(std::vector<std::size_t>& level);
    void mark_shown(const std::vector<std::size_t>& level);

    std::vector<preferences_tree_entry> m_entries;
    std::vector<std::size_t> m_top;
};

} // namespace tlyn_shell
