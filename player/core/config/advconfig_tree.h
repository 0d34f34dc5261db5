// The model behind the Advanced preferences page: every advanced-settings
// entry collected and sorted, the tree built from it under the core's root
// branch, the text filter applied to that tree, and how an entry's default is
// found.
//
// Owned by the page on the main thread: a list lives as long as one page
// instance, a tree from one rebuild to the next.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/config/advconfig.h"

class SmartStrFilter;

// The root branch: a static object of the core, never registered as a
// service, whose label the tree never shows as an item but which does take
// part in filter paths.
advconfig_branch_item& advconfig_root_branch();

// All entries, sorted by parent GUID (bytes), then sort priority, then label
// (uStringCompare), then the entry's own GUID (bytes). Branches and leaves
// sort together.
class advconfig_entry_list {
public:
    struct record {
        service_ptr_t<advconfig_item> entry;
        GUID guid;
        GUID parent;
        double priority;
        std::string label;
    };

    // Enumerates every service of the advconfig_item class (a service that
    // the registry counted but cannot create is the fatal check).
    static advconfig_entry_list collect();
    explicit advconfig_entry_list(std::vector<service_ptr_t<advconfig_item>> entries);

    const std::vector<record>& records() const { return m_records; }
    // The contiguous run of entries whose parent is guid, in list order.
    std::pair<const record*, const record*> children_of(const GUID& guid) const;

private:
    std::vector<record> m_records;
};

bool advconfig_record_less(const advconfig_entry_list::record& a, const advconfig_entry_list::record& b);

class advconfig_tree_node {
public:
    using ptr = std::shared_ptr<advconfig_tree_node>;

    // A node for entry with its whole subtree from list, depth first. An
    // entry whose parent chain does not lead here does not appear.
    static ptr build(const advconfig_entry_list& list, advconfig_item& entry);

    // Keeps the node when the filter matches its path (the labels of the
    // root and every branch down to it, joined by single blanks); otherwise
    // keeps the children that match, except that radio siblings stay or go
    // together. Returns whether the node stays. path is restored on return.
    bool filter(std::string& path, const SmartStrFilter& filter);
    // Removes branches left without any leaf entry below them; returns
    // whether this node stays (leaves always do).
    bool prune();

    advconfig_item& entry() const { return *m_entry; }
    const std::string& label() const { return m_label; }
    bool is_branch() const { return m_is_branch; }
    const std::vector<ptr>& children() const { return m_children; }

private:
    advconfig_tree_node(service_ptr_t<advconfig_item> entry, std::string label);
    void add_children(const advconfig_entry_list& list, std::vector<GUID>& ancestors);
    bool is_radio() const;

    service_ptr_t<advconfig_item> m_entry;
    std::string m_label;
    bool m_is_branch;
    std::vector<ptr> m_children;
};

// One rebuild of the page's tree: the root with everything below it, the
// filter applied when filter_text is not empty, then pruned.
advconfig_tree_node::ptr advconfig_tree_build(const advconfig_entry_list& list, const char* filter_text);

// The default value of a checkbox entry: its own answer when it has the
// second interface; otherwise the value after a reset, with the current value
// written back afterwards.
bool advconfig_default_state(advconfig_checkbox_item& entry);
// The same for a text entry.
void advconfig_default_state(advconfig_string_item& entry, zcl::string_base& out);
