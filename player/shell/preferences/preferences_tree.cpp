// Building the page tree: collect, sort and deduplicate, link, prune, sort.
#include "player/shell/preferences/preferences_tree.h"

#include <algorithm>

#include "platform/shared/text.h"
#include "sdk/preferences_page.h"

namespace tlyn_shell {

// Turns the registered page and branch services into one array of entries, pages first, and hands
// it to build. There the array is ordered by GUID, which find depends on, and entries are then
// linked by array index, so the array must not be reordered or shortened afterwards. Pruning and
// level sorting work on the index lists alone: a hidden or unreachable entry stays in the array
// with shown false, and m_top with the children lists decides what is displayed.
preferences_tree preferences_tree::collect() {
    std::vector<preferences_tree_entry> entries;
    service_enum_t<preferences_page> pages;
    entries.reserve(pages.count());
    service_ptr_t<preferences_page> page;
    for (std::size_t index = 0; pages.next(page); ++index) {
        preferences_tree_entry entry;
        entry.service_index = index;
        service_ptr_t<preferences_page_v4> v4;
        // The later interfaces are optional: a page without v4 counts as not hidden, and one
        // without v2 keeps priority 0.0.
        if (page->service_query_t(v4)) entry.hidden = v4->is_hidden();
        service_ptr_t<preferences_page_v2> v2;
        if (page->service_query_t(v2)) entry.priority = v2->get_sort_priority();
        entry.name = page->get_name();
        entry.guid = page->get_guid();
        entry.parent_guid = page->get_parent_guid();
        entries.push_back(std::move(entry));
    }
    service_enum_t<preferences_branch> branches;
    service_ptr_t<preferences_branch> branch;
    // Counting restarts at 0 for branches, so service_index identifies a service only together
    // with is_branch.
    for (std::size_t index = 0; branches.next(branch); ++index) {
        preferences_tree_entry entry;
        entry.is_branch = true;
        entry.service_index = index;
        service_ptr_t<preferences_branch_v2> v2;
        if (branch->service_query_t(v2)) entry.priority = v2->get_sort_priority();
        entry.name = branch->get_name();
        entry.guid = branch->get_guid();
        entry.parent_guid = branch->get_parent_guid();
        entries.push_back(std::move(entry));
    }
    return build(std::move(entries));
}

preferences_tree preferences_tree::build(std::vector<preferences_tree_entry> entries) {
    preferences_tree tree;
    for (auto& entry : entries) {
        entry.children.clear();
        entry.shown = false;
        if (entry.guid == upnp_page_guid) entry.name = upnp_page_name;
    }
    // Stable, so that of several services with one GUID the first registered
    // one stays.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return zcl::guid_compare(a.guid, b.guid) < 0; });
    // unique keeps the first of each equal run. As collect puts pages first, a page wins over a
    // branch with the same GUID, and the dropped entry's parent and priority go with it.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.guid == b.guid; }),
                  entries.end());
    tree.m_entries = std::move(entries);

    // An entry is linked only when its parent chain reaches the root: an
    // unknown parent, or a chain that comes back on itself, leaves it (and
    // whatever hangs below it) out of the tree. 0 unknown, 1 reaches the
    // root, 2 does not, 3 on the walk now.
    const std::size_t count = tree.m_entries.size();
    std::vector<unsigned char> reach(count, 0);
    std::vector<std::size_t> chain;
    // For A under B and B under the root, the walk from A collects both and marks both 1; the
    // later walk from B stops at once on that mark. Each walk overwrites its own 3s, so a 3 met on
    // the way belongs to the current walk.
    for (std::size_t start = 0; start < count; ++start) {
        chain.clear();
        std::size_t at = start;
        unsigned char result = 2;
        while (true) {
            if (reach[at] == 1 || reach[at] == 2) {
                result = reach[at];
                break;
            }
            if (reach[at] == 3) break; // a cycle
            reach[at] = 3;
            chain.push_back(at);
            const GUID& parent = tree.m_entries[at].parent_guid;
            if (parent == preferences_root_guid) {
                result = 1;
                break;
            }
            const std::size_t next = tree.find(parent);
            if (next == npos) break;
            at = next;
        }
        for (std::size_t index : chain)
            reach[index] = result;
    }
    // Reach 1 means that the parent was found on the walk, so find cannot give npos here.
    for (std::size_t index = 0; index < count; ++index) {
        if (reach[index] != 1) continue;
        const GUID& parent = tree.m_entries[index].parent_guid;
        if (parent == preferences_root_guid)
            tree.m_top.push_back(index);
        else
            tree.m_entries[tree.find(parent)].children.push_back(index);
    }
    tree.prune(tree.m_top);
    tree.sort(tree.m_top);
    tree.mark_shown(tree.m_top);
    return tree;
}

std::size_t preferences_tree::find(const GUID& guid) const {
    auto it =
        std::lower_bound(m_entries.begin(), m_entries.end(), guid, [](const auto& entry, const GUID& key) {
            return zcl::guid_compare(entry.guid, key) < 0;
        });
    if (it == m_entries.end() || it->guid != guid) return npos;
    return static_cast<std::size_t>(it - m_entries.begin());
}

// Returns whether anything of level stays.
bool preferences_tree::prune(std::vector<std::size_t>& level) {
    std::erase_if(level, [this](std::size_t index) {
        auto& entry = m_entries[index];
        if (entry.hidden) return true;
        // Children are pruned first, so a branch holding nothing but a hidden page goes, and then
        // its parent branch if that was its last child. A hidden entry's subtree is dropped
        // unvisited.
        const bool any_child = prune(entry.children);
        return entry.is_branch && !any_child;
    });
    return !level.empty();
}

void preferences_tree::sort(std::vector<std::size_t>& level) {
    std::sort(level.begin(), level.end(), [this](std::size_t a, std::size_t b) {
        const auto& x = m_entries[a];
        const auto& y = m_entries[b];
        // Lower numbers come first, so 1.0 precedes 2.0; names are compared at equal priority.
        if (x.priority != y.priority) return x.priority < y.priority;
        return uStringCompare(x.name.c_str(), y.name.c_str()) < 0;
    });
    for (std::size_t index : level)
        sort(m_entries[index].children);
}

void preferences_tree::mark_shown(const std::vector<std::size_t>& level) {
    for (std::size_t index : level) {
        m_entries[index].shown = true;
        mark_shown(m_entries[index].children);
    }
}

} // namespace tlyn_shell
