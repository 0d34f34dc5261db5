/*
 * Turns the flat set of registered advanced settings into the tree a preferences page shows. Each
 * entry's keys are read once into records and sorted so that siblings lie side by side; the tree
 * is then built by looking up each node's run of children, starting from a static root branch. A
 * text filter may remove nodes, and pruning then drops the branches left empty. The list must
 * outlive the building of a tree but not the tree, since nodes hold their own references and
 * labels. The default-value helpers at the end work on single entries and need no tree.
 */
#include "player/core/config/advconfig_tree.h"

#include <algorithm>
#include <cstring>

#include "foundation/zcl/SmartStrFilter.h"
#include "platform/shared/text.h"

namespace {

// Its null parent marks the top. Entries attach to it by naming advconfig_root_guid as their
// parent.
class root_branch : public advconfig_branch_item {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("<root>"); }
    GUID get_guid() override { return advconfig_root_guid; }
    GUID get_parent() override { return zcl::guid_null; }
    void reset() override {}
    double get_sort_priority() override { return 0; }
};

std::string label_of(advconfig_item& entry) {
    zcl::stringLite label;
    entry.get_name(label);
    return label.c_str();
}

bool is_branch_entry(advconfig_item& entry) {
    service_ptr_t<advconfig_branch_item> branch;
    return entry.service_query_t(branch);
}

} // namespace

advconfig_branch_item& advconfig_root_branch() {
    static service_impl_single_t<root_branch> root;
    return root;
}

// The parent must stay the first key, since children_of searches the sorted records by parent
// alone. For two siblings with priorities 1 and 2 the labels are never compared; with equal
// priorities the label decides, and the entry's own GUID settles equal labels so that the order
// does not depend on enumeration.
bool advconfig_record_less(const advconfig_entry_list::record& a, const advconfig_entry_list::record& b) {
    if (const int c = zcl::guid_compare(a.parent, b.parent)) return c < 0;
    if (a.priority != b.priority) return a.priority < b.priority;
    if (const int c = uStringCompare(a.label.c_str(), b.label.c_str())) return c < 0;
    return zcl::guid_compare(a.guid, b.guid) < 0;
}

advconfig_entry_list advconfig_entry_list::collect() {
    std::vector<service_ptr_t<advconfig_item>> entries;
    service_enum_t<advconfig_item> e;
    entries.reserve(e.count());
    service_ptr_t<advconfig_item> entry;
    while (e.next(entry))
        entries.push_back(entry);
    return advconfig_entry_list(std::move(entries));
}

advconfig_entry_list::advconfig_entry_list(std::vector<service_ptr_t<advconfig_item>> entries) {
    m_records.reserve(entries.size());
    for (service_ptr_t<advconfig_item>& entry : entries) {
        // The keys are copied here, so sorting never calls into the entries, and a later change of
        // label or priority shows only in a newly collected list.
        record r{entry, entry->get_guid(), entry->get_parent(), entry->get_sort_priority(), label_of(*entry)};
        m_records.push_back(std::move(r));
    }
    std::sort(m_records.begin(), m_records.end(), advconfig_record_less);
}

std::pair<const advconfig_entry_list::record*, const advconfig_entry_list::record*>
advconfig_entry_list::children_of(const GUID& guid) const {
    const auto range =
        std::equal_range(m_records.begin(), m_records.end(), guid, [](const auto& a, const auto& b) {
            // equal_range compares in both directions, GUID against record and record against
            // GUID, so the lambda picks the side that carries the parent at compile time.
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, GUID>)
                return zcl::guid_compare(a, b.parent) < 0;
            else
                return zcl::guid_compare(a.parent, b) < 0;
        });
    // Without children the range may sit at the end of the vector, which must not be dereferenced.
    // Two null pointers still make an empty loop for the caller.
    if (range.first == range.second) return {nullptr, nullptr};
    return {&*range.first, &*range.first + (range.second - range.first)};
}

advconfig_tree_node::advconfig_tree_node(service_ptr_t<advconfig_item> entry, std::string label)
    : m_entry(std::move(entry)), m_label(std::move(label)), m_is_branch(is_branch_entry(*m_entry)) {}

advconfig_tree_node::ptr advconfig_tree_node::build(const advconfig_entry_list& list, advconfig_item& entry) {
    ptr node(new advconfig_tree_node(service_ptr_t<advconfig_item>(&entry), label_of(entry)));
    // The starting entry counts as its own ancestor, so a record that claims the same GUID is
    // never added below it.
    std::vector<GUID> ancestors{entry.get_guid()};
    node->add_children(list, ancestors);
    return node;
}

// The last element of ancestors is this node's GUID. Each child is pushed for its own descent and
// popped afterwards, so siblings see only the chain above them and one GUID may still occur in
// separate branches.
void advconfig_tree_node::add_children(const advconfig_entry_list& list, std::vector<GUID>& ancestors) {
    const auto [first, last] = list.children_of(ancestors.back());
    for (auto* r = first; r != last; ++r) {
        // Two modules that declare entries with one GUID could otherwise make
        // a branch its own ancestor and send the walk round forever.
        if (std::find(ancestors.begin(), ancestors.end(), r->guid) != ancestors.end()) continue;
        ptr child(new advconfig_tree_node(r->entry, r->label));
        ancestors.push_back(r->guid);
        child->add_children(list, ancestors);
        ancestors.pop_back();
        m_children.push_back(std::move(child));
    }
}

bool advconfig_tree_node::is_radio() const {
    service_ptr_t<advconfig_checkbox_item> checkbox;
    return m_entry->service_query_t(checkbox) && checkbox->is_radio();
}

// For a leaf "Size" under the branch "Buffer" the tested text is "<root> Buffer Size", so words
// from different levels can match together. A node that matches keeps its whole subtree, because
// its children are then not filtered at all.
bool advconfig_tree_node::filter(std::string& path, const SmartStrFilter& filter) {
    const std::size_t mark = path.size();
    if (!path.empty()) path += ' ';
    path += m_label;
    bool stays;
    if (filter.test(path.c_str())) {
        stays = true;
    } else if (std::any_of(m_children.begin(), m_children.end(),
                           [](const ptr& c) { return c->is_radio(); })) {
        // A radio group is one choice: showing only the matching button would
        // hide the alternatives it excludes.
        stays = std::any_of(m_children.begin(), m_children.end(),
                            [&](const ptr& c) { return c->filter(path, filter); });
        if (!stays) m_children.clear();
    } else {
        std::erase_if(m_children, [&](const ptr& c) { return !c->filter(path, filter); });
        stays = !m_children.empty();
    }
    path.resize(mark);
    return stays;
}

bool advconfig_tree_node::prune() {
    if (!m_is_branch) return true;
    // Children are pruned before the emptiness test, so a branch that holds nothing but empty
    // branches disappears as well.
    std::erase_if(m_children, [](const ptr& c) { return !c->prune(); });
    return !m_children.empty();
}

advconfig_tree_node::ptr advconfig_tree_build(const advconfig_entry_list& list, const char* filter_text) {
    advconfig_tree_node::ptr root = advconfig_tree_node::build(list, advconfig_root_branch());
    if (filter_text && *filter_text) {
        const SmartStrFilter filter(filter_text);
        std::string path;
        // The result is ignored here, as it is for prune below: the caller gets a root even when
        // nothing matched, then without children.
        root->filter(path, filter);
    }
    root->prune();
    return root;
}

bool advconfig_default_state(advconfig_checkbox_item& entry) {
    service_ptr_t<advconfig_checkbox_item_v2> v2;
    if (entry.service_query_t(v2)) return v2->get_default_state();
    // The current value has to be read before reset overwrites it. On this path the entry really
    // holds its default for a moment, until set_state puts the old value back.
    const bool current = entry.get_state();
    entry.reset();
    const bool value = entry.get_state();
    entry.set_state(current);
    return value;
}

void advconfig_default_state(advconfig_string_item& entry, zcl::string_base& out) {
    service_ptr_t<advconfig_string_item_v2> v2;
    if (entry.service_query_t(v2)) {
        v2->get_default_state(out);
        return;
    }
    zcl::stringLite current;
    entry.get_state(current);
    entry.reset();
    entry.get_state(out);
    // The length SIZE_MAX stands for text that runs to its terminating zero.
    entry.set_state(current.c_str(), SIZE_MAX);
}
