// The standard branches and the settings hanging under them, in the tree the
// Advanced preferences page builds from every registered entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/core/config/advconfig_tree.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/config/advconfig_impl.h"

using namespace cfgvar_test;

namespace {

// The tests find the branch by this id alone, so it has to equal the registered one. With any
// other value the once-only check would find no record.
constexpr GUID buffering_branch = {
    0x10C1BEFD, 0x1201, 0x4F16, {0x9C, 0xED, 0xD7, 0x55, 0x30, 0xD7, 0x3E, 0xE2}};

class AdvconfigBranches : public ::testing::Test {
protected:
    // Only the list is set here. The harness before it and the tree after it come from their
    // declarations, in the order in which the members stand.
    AdvconfigBranches() : list(collect()) {}

    static advconfig_entry_list collect() {
        // core() has to run before the entries are gathered, so the order of these two calls
        // matters.
        core();
        return advconfig_entry_list::collect();
    }

    // Reads the sorted list, not the page's tree, so branches that hold no entries show up here
    // too. The labels come in the list's order, which the sorting test relies on.
    std::vector<std::string> labels_under(const GUID& parent) const {
        std::vector<std::string> out;
        for (auto [it, end] = list.children_of(parent); it != end; ++it)
            out.push_back(it->label);
        return out;
    }

    // The node reached from the root by following labels.
    const advconfig_tree_node* node(const std::vector<std::string>& path) const {
        // An empty path answers the root itself. The result is a plain pointer into the fixture's
        // tree and holds only as long as that tree.
        const advconfig_tree_node* at = tree.get();
        for (const std::string& label : path) {
            const advconfig_tree_node* next = nullptr;
            for (const auto& child : at->children())
                if (child->label() == label) next = child.get();
            // One unknown label ends the walk with null, even when later labels would match
            // somewhere else.
            if (!next) return nullptr;
            at = next;
        }
        return at;
    }

    // A path that does not exist gives an empty list, just like a node without children. A test
    // therefore has to look for a label or a positive count to prove that the path is there.
    std::vector<std::string> child_labels(const std::vector<std::string>& path) const {
        std::vector<std::string> out;
        if (const advconfig_tree_node* at = node(path))
            for (const auto& child : at->children())
                out.push_back(child->label());
        return out;
    }

    // The order of these three members matters: the harness is in place before collect() runs, and
    // the tree is built from a list that is already filled. Moving the tree above the list would
    // build it from an unconstructed object.
    storeHarness harness;
    advconfig_entry_list list;
    advconfig_tree_node::ptr tree = advconfig_tree_build(list, "");
};

// What one branch must answer: its label, its own id, the id of the branch it hangs under, and its
// sort priority.
struct branch_row {
    const char* label;
    GUID guid;
    GUID parent;
    double priority;
};

// "General" appears twice, once inside Tagging and once at the root, so a label does not identify
// a branch and the test below searches by id. Parents may be other rows of this table, as with
// Album art inside Display.
const branch_row standard_branches[] = {
    {"Decoding", advconfig_branch_decoding, advconfig_root_guid, 0},
    {"Tagging", advconfig_branch_tagging, advconfig_root_guid, 0},
    {"General", advconfig_branch_tagging_general, advconfig_branch_tagging, 1000},
    {"Tools", advconfig_branch_tools, advconfig_root_guid, 0},
    {"Playback", advconfig_branch_playback, advconfig_root_guid, 0},
    {"Display", advconfig_branch_display, advconfig_root_guid, 0},
    {"General", advconfig_branch_general, advconfig_root_guid, 2022},
    {"Debugging", advconfig_branch_debugging, advconfig_root_guid, 12648430},
    {"Visualisations", advconfig_branch_vis, advconfig_branch_display, 0},
    {"Album art", advconfig_branch_album_art, advconfig_branch_display, 50},
    {"Embedded and external", advconfig_branch_album_art_sources, advconfig_branch_album_art, 1},
    {"Buffering", buffering_branch, advconfig_branch_playback, 200},
};

TEST_F(AdvconfigBranches, EachBranchIsRegisteredOnceAndAnswersItsIdentity) {
    for (const branch_row& row : standard_branches) {
        SCOPED_TRACE(row.label);
        // Collects pointers to the list's own records. They stay valid because the test does not
        // change the list.
        std::vector<const advconfig_entry_list::record*> found;
        for (const auto& record : list.records())
            if (record.guid == row.guid) found.push_back(&record);
        // Asserted, since found[0] is read next. It fails both for a missing branch and for one
        // registered twice.
        ASSERT_EQ(found.size(), 1u) << "registered once";
        advconfig_item& entry = *found[0]->entry;
        EXPECT_TRUE(advconfig_is_branch(found[0]->entry));
        // Checks the concrete class, while the service queries below check which interfaces an
        // entry admits to.
        EXPECT_NE(dynamic_cast<advconfig_branch_entry*>(&entry), nullptr) << "one branch class for all";

        zcl::stringLite label;
        entry.get_name(label);
        EXPECT_STREQ(label.c_str(), row.label);
        EXPECT_EQ(entry.get_guid(), row.guid);
        EXPECT_EQ(entry.get_parent(), row.parent);
        // A branch has no value to put back, so reset() must be harmless: the priority read after
        // it is still the one in the table.
        entry.reset();
        EXPECT_EQ(entry.get_sort_priority(), row.priority);

        service_ptr_t<advconfig_branch_item> as_branch;
        EXPECT_TRUE(entry.service_query_t(as_branch));
        // A branch must not pass for a checkbox, or a caller that asks for the interface would
        // treat it as a setting.
        service_ptr_t<advconfig_checkbox_item> as_checkbox;
        EXPECT_FALSE(entry.service_query_t(as_checkbox));
    }
}

TEST_F(AdvconfigBranches, RootLevelBranchesSortByPriorityThenLabel) {
    // Other entries may also sit at the root. Keeping only the known names, in the order found,
    // tests the relative order without depending on the rest.
    std::vector<std::string> root = labels_under(advconfig_root_guid);
    std::vector<std::string> standard;
    for (const std::string& label : root)
        for (const char* name :
             {"Decoding", "Tagging", "Tools", "Playback", "Display", "General", "Debugging"})
            if (label == name) standard.push_back(label);
    // The first five all have priority 0, so their labels decide, from Decoding to Tools. General
    // with 2022 and Debugging with 12648430 follow by priority, although both labels would sort
    // earlier.
    EXPECT_EQ(standard, (std::vector<std::string>{"Decoding", "Display", "Playback", "Tagging", "Tools",
                                                  "General", "Debugging"}));
    EXPECT_EQ(labels_under(advconfig_branch_tagging), std::vector<std::string>{"General"});
    // "Embedded and external" has priority 1. The maximum size comes before it despite its later
    // label, so priority decides here and not the alphabet.
    EXPECT_EQ(labels_under(advconfig_branch_album_art),
              (std::vector<std::string>{"Maximum size of external album art, in MB", "Embedded and external",
                                        "Largest picture decoded, in pixels per side",
                                        "Largest picture decoded, in MB of pixels"}));
}

TEST_F(AdvconfigBranches, EntriesOfOtherModulesShowInsideTheirBranches) {
    struct row {
        std::vector<std::string> path;
        const char* label;
    } const rows[] = {
        {{"Tools"}, "Disable abnormal shutdown dialog"},
        {{"Decoding"}, "Recognize common media formats with wrong file extensions"},
        {{"Playback", "Buffering"}, "Read-ahead for remote files such as HTTP or FTP, in KB"},
        {{"Playback", "Buffering"}, "Read-ahead for local files, in KB"},
        {{"Playback", "Buffering"}, "Load whole files into memory up to this size, in KB"},
        {{"Display"}, "Integrate with the system media controls"},
        {{"Tools"}, "Include hidden files and folders when adding folders or scanning the media library"},
    };
    for (const row& r : rows) {
        // Goes through the built tree, so each row proves that the entry is reachable by labels
        // from the root, not merely that it is registered.
        const std::vector<std::string> children = child_labels(r.path);
        EXPECT_NE(std::find(children.begin(), children.end(), r.label), children.end())
            << r.label << " under " << r.path.back();
    }
    // The three Buffering rows above are the whole content of that branch. A new entry there has
    // to raise this count.
    EXPECT_EQ(child_labels({"Playback", "Buffering"}).size(), 3u);
}

TEST_F(AdvconfigBranches, AnEntryOfAPluginShowsInsideDisplayBesideItsBranches) {
    // The page lists the registry's entries; a plug-in's joins them.
    const advconfig_entry_info info{
        "A plug-in's display option",
        "plugin.display.option",
        {0x0BADF00D, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}},
        advconfig_branch_display,
        10,
        0};
    // Copies the entry pointers into a new vector, so the fixture's list and tree stay without the
    // plug-in's entry.
    std::vector<service_ptr_t<advconfig_item>> entries;
    for (const auto& record : list.records())
        entries.push_back(record.entry);
    entries.push_back(
        service_ptr_t<advconfig_item>(new service_impl_t<advconfig_entry_checkbox>(info, false)));
    // Building a new list sorts the added entry in with the registered ones, although it was
    // appended last.
    const advconfig_entry_list with_plugin(entries);

    std::vector<std::string> siblings;
    // This walk over the list finds sub-branches and settings alike, which is why Visualisations
    // and Album art are expected here but not on the page below.
    for (auto [it, end] = with_plugin.children_of(advconfig_branch_display); it != end; ++it)
        siblings.push_back(it->label);
    for (const char* label : {"A plug-in's display option", "Visualisations", "Album art",
                              "Integrate with the system media controls"})
        EXPECT_NE(std::find(siblings.begin(), siblings.end(), label), siblings.end()) << label;

    // On the page (where branches without entries are pruned) both entries
    // show inside Display.
    std::vector<std::string> shown;
    // Built from the extended list. The fixture's own tree was made earlier and does not know the
    // new entry.
    const advconfig_tree_node::ptr page = advconfig_tree_build(with_plugin, "");
    for (const auto& child : page->children())
        if (child->label() == "Display")
            for (const auto& entry : child->children())
                shown.push_back(entry->label());
    for (const char* label : {"A plug-in's display option", "Integrate with the system media controls"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
}

TEST_F(AdvconfigBranches, SeeHiddenFilesIsOffUntilSetThroughTheTree) {
    service_ptr_t<advconfig_checkbox_item_v2> entry;
    // Asserted, because entry is dereferenced from here on. The search also has to yield the
    // second version of the checkbox interface, which the pointer's type asks for.
    ASSERT_TRUE(advconfig_find_by_guid(advconfig_see_hidden_files_guid, entry));
    EXPECT_EQ(entry->get_parent(), advconfig_branch_tools);
    EXPECT_EQ(entry->get_sort_priority(), 200.0);
    EXPECT_EQ(entry->get_preferences_flags(), 32u);
    EXPECT_FALSE(entry->get_default_state());
    EXPECT_FALSE(entry->get_state()) << "off on a fresh profile";

    int registered = 0;
    // The comparison adds 1 for a match and 0 otherwise, so the sum is the number of
    // registrations.
    for (const auto& record : list.records())
        registered += record.guid == advconfig_see_hidden_files_guid;
    EXPECT_EQ(registered, 1);

    entry->set_state(true);
    // The fallback passed here is 0, so reading 1 proves that set_state wrote the value under this
    // key.
    EXPECT_EQ(harness.store().getConfigInt("core.seeHiddenFiles", 0), 1);
    // After the restart the same entry object is asked again, so its answer has to come from what
    // was stored.
    harness.restart();
    EXPECT_TRUE(entry->get_state()) << "kept in the stored profile";
    // reset() returns the setting to its default, which was checked above to be off.
    entry->reset();
    EXPECT_FALSE(entry->get_state());
}

} // namespace
