/*
 * Checks how a flat list of advanced settings entries is sorted, built into a tree and filtered,
 * and how an entry's default is found. Most tests make entries with leaf and branch, put them in
 * an advconfig_entry_list, build a tree with a filter text and compare the string that shape makes
 * of it. The last test instead collects its entries through g_core_api, which it replaces for the
 * length of that call.
 */
#include "player/core/config/advconfig_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"
#include "sdk/config/advconfig_impl.h"

// Defined beside the start-up state the core reports.
const core_program_state& core_program_state_of_program();

namespace {

// Only Data1 varies, so a test can tell entries apart by that number alone and predict their order
// by GUID.
GUID make_guid(uint32_t n) {
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// A setting held in memory. It starts as false while its default is true, so the two can be told
// apart.
class test_entry : public advconfig_checkbox_item_v2 {
public:
    test_entry(std::string label, GUID guid, GUID parent, double priority, bool radio = false)
        : m_label(std::move(label)), m_guid(guid), m_parent(parent), m_priority(priority), m_radio(radio) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_label.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent() override { return m_parent; }
    void reset() override { m_state = true; }
    double get_sort_priority() override { return m_priority; }
    bool get_state() override { return m_state; }
    void set_state(bool state) override { m_state = state; }
    bool is_radio() override { return m_radio; }
    bool get_default_state() override { return true; }
    uint32_t get_preferences_flags() override { return 0; }

private:
    std::string m_label;
    GUID m_guid, m_parent;
    double m_priority;
    bool m_radio;
    bool m_state = false;
};

// A checkbox of the first generation: its default can only be found by
// resetting it.
class old_checkbox : public advconfig_checkbox_item {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("old"); }
    GUID get_guid() override { return make_guid(900); }
    GUID get_parent() override { return advconfig_root_guid; }
    // The default shows only as the state left behind by this call, as this interface has no
    // method that returns it.
    void reset() override { state = true; }
    double get_sort_priority() override { return 0; }
    bool get_state() override { return state; }
    void set_state(bool s) override { state = s; }
    bool is_radio() override { return false; }
    bool state = false;
};

using entry_ptr = service_ptr_t<advconfig_item>;

// Both helpers return the common advconfig_item interface, so settings and branches can stand in
// one list. The new object goes straight into the entry_ptr, and nothing else here keeps hold of
// it.
entry_ptr leaf(const char* label, uint32_t id, const GUID& parent, double priority = 0, bool radio = false) {
    return entry_ptr(static_cast<advconfig_item*>(
        new service_impl_t<test_entry>(label, make_guid(id), parent, priority, radio)));
}
entry_ptr branch(const char* label, uint32_t id, const GUID& parent, double priority = 0) {
    return entry_ptr(static_cast<advconfig_item*>(
        new service_impl_t<advconfig_branch_entry>(label, make_guid(id), parent, priority)));
}

// "label(child, child)" of the visible tree below the root.
std::string shape(const advconfig_tree_node& node) {
    // The node's own label is left out, so a tree with nothing below its root gives an empty
    // string.
    std::string out;
    for (const auto& child : node.children()) {
        if (!out.empty()) out += ", ";
        out += child->label();
        // A branch without children would appear as its bare label, which is how a missed pruning
        // would show in a comparison.
        if (!child->children().empty()) out += "(" + shape(*child) + ")";
    }
    return out;
}

// Display > {Playback(radio: Fast, Slow), Colours}, Tools > {Empty > {}}, an
// orphan whose parent is not registered.
std::vector<entry_ptr> sample() {
    // Playback keeps priority 0 and so comes before Colours with 5; Fast (0) likewise comes before
    // Slow (1). No entry has the GUID 77 that the orphan names as its parent.
    const GUID root = advconfig_root_guid;
    return {
        branch("Display", 1, root, 10),         branch("Tools", 2, root, 20),
        branch("Empty", 3, make_guid(2)),       branch("Playback", 4, make_guid(1)),
        leaf("Fast", 5, make_guid(4), 0, true), leaf("Slow", 6, make_guid(4), 1, true),
        leaf("Colours", 7, make_guid(1), 5),    leaf("Orphan Colours", 8, make_guid(77)),
    };
}

TEST(AdvconfigEntryList, SortsByParentPriorityLabelThenGuid) {
    const GUID p = advconfig_root_guid;
    // All four share a parent. Priority 0 puts 9 first; among those with priority 1 label "a"
    // comes before "b", and the two labelled "a" are settled by GUID, 2 before 3.
    advconfig_entry_list list(
        {leaf("b", 4, p, 1), leaf("a", 3, p, 1), leaf("z", 9, p, 0), leaf("a", 2, p, 1)});
    std::vector<uint32_t> order;
    for (const auto& r : list.records())
        order.push_back(r.guid.Data1);
    EXPECT_EQ(order, (std::vector<uint32_t>{9, 2, 3, 4}));
}

TEST(AdvconfigTree, BuildsUnderRootAndPrunesEmptyBranches) {
    advconfig_entry_list list(sample());
    const auto root = advconfig_tree_build(list, "");
    // Empty holds no setting and is dropped, which leaves Tools with nothing, so it goes too.
    EXPECT_EQ(shape(*root), "Display(Playback(Fast, Slow), Colours)");
}

TEST(AdvconfigTree, OrphansNeverShowEvenWhenTheFilterNamesThem) {
    advconfig_entry_list list(sample());
    EXPECT_EQ(shape(*advconfig_tree_build(list, "orphan")), "");
    // The word matches two labels regardless of case, but only the entry that can be reached from
    // the root is shown. Playback has no match on its path and disappears.
    EXPECT_EQ(shape(*advconfig_tree_build(list, "colours")), "Display(Colours)");
}

TEST(AdvconfigTree, FilterByRootLabelKeepsEverything) {
    advconfig_entry_list list(sample());
    // No label in the sample contains "root", so the match can come only from the root node, which
    // lies on the path of all that is shown.
    EXPECT_EQ(shape(*advconfig_tree_build(list, "root")), "Display(Playback(Fast, Slow), Colours)");
}

TEST(AdvconfigTree, RadioGroupStaysWhole) {
    advconfig_entry_list list(sample());
    // Only Slow matches, yet Fast stays because the two are alternatives of one radio group;
    // Colours is no part of it and goes.
    EXPECT_EQ(shape(*advconfig_tree_build(list, "slow")), "Display(Playback(Fast, Slow))");
}

TEST(AdvconfigTree, FilterMatchesAlongThePath) {
    advconfig_entry_list list(sample());
    // Words may come from different levels of the path.
    EXPECT_EQ(shape(*advconfig_tree_build(list, "display fast")), "Display(Playback(Fast, Slow))");
    EXPECT_EQ(shape(*advconfig_tree_build(list, "display")), "Display(Playback(Fast, Slow), Colours)");
    EXPECT_EQ(shape(*advconfig_tree_build(list, "nothing like it")), "");
}

TEST(AdvconfigTree, BranchThatIsItsOwnAncestorDoesNotLoop) {
    const GUID root = advconfig_root_guid;
    // Two modules declared one GUID: the second branch names the first as its
    // parent and carries its GUID.
    advconfig_entry_list list(
        {branch("A", 1, root), branch("A again", 1, make_guid(1)), leaf("x", 2, make_guid(1))});
    // Looking up the children of GUID 1 also finds "A again", which carries that GUID itself. It
    // is left out, and x appears once.
    EXPECT_EQ(shape(*advconfig_tree_build(list, "")), "A(x)");
}

TEST(AdvconfigDefault, UsesOwnAnswerOrResetAndRestores) {
    service_impl_single_t<old_checkbox> old;
    // The current value must differ from the default, or neither the answer nor the write-back
    // could be told from doing nothing.
    old.state = false;
    EXPECT_TRUE(advconfig_default_state(old));
    EXPECT_FALSE(old.state) << "the current value must be written back";

    service_impl_single_t<test_entry> v2("v2", make_guid(1), advconfig_root_guid, 0);
    v2.set_state(false);
    EXPECT_TRUE(advconfig_default_state(v2));
    EXPECT_FALSE(v2.get_state());
}

TEST(AdvconfigEntryList, CollectsEveryRegisteredEntry) {
    // The factories link themselves into this local list, so the index built from it holds just
    // these two entries. They must be constructed before build walks the list.
    service_factory_base* list = nullptr;
    service_factory_single_t<advconfig_branch_entry, advconfig_item> a(
        service_factory_in_list{list}, "Registered", make_guid(1), advconfig_root_guid, 0.0);
    service_factory_single_t<test_entry, advconfig_item> b(service_factory_in_list{list}, "Setting",
                                                           make_guid(2), make_guid(1), 0.0);
    service_class_index index;
    index.build(list, 1);
    core_api_impl api(index, main_thread_record::program(), core_program_state_of_program());
    // collect takes no argument and finds the entries through this global. The old pointer must be
    // put back before api and index go out of scope, or it would be left pointing at a dead
    // object.
    core_api_interface* saved = g_core_api;
    g_core_api = &api;
    const advconfig_entry_list collected = advconfig_entry_list::collect();
    g_core_api = saved;
    EXPECT_EQ(shape(*advconfig_tree_build(collected, "")), "Registered(Setting)");
}

} // namespace
