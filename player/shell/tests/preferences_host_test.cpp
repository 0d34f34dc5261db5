// The Preferences dialog's logic without windows: the page tree built from
// entries, and the host's combined state, buttons, apply and history over
// test instances and a recording program.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/shell/preferences/preferences_host.h"
#include "player/shell/preferences/preferences_tree.h"
#include "sdk/preferences_page.h"

using namespace tlyn_shell;
using namespace preferences_state;

namespace {

// Builds page entries and test pages from small numbers, runs them through the tree and the host,
// and compares the outcome with expected rows, button states and call logs. guid_of turns a number
// into a GUID, so equal numbers mean the same page. In the tests built on the fixture, test pages
// write their "apply" lines into the same log as recording_actions, so one vector shows page and
// program calls in their true order. Posted updates and failure texts are kept apart from that
// log.
constexpr GUID guid_of(uint32_t n) {
    return GUID{n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Parent 0 stands for the root, so a page numbered 0 can't be named as a parent here; tests that
// need a particular GUID overwrite the field afterwards.
preferences_tree_entry page(uint32_t id, uint32_t parent, std::string name, double priority = 0.0,
                            bool hidden = false) {
    preferences_tree_entry e;
    e.guid = guid_of(id);
    e.parent_guid = parent ? guid_of(parent) : preferences_root_guid;
    e.name = std::move(name);
    e.priority = priority;
    e.hidden = hidden;
    return e;
}

preferences_tree_entry branch(uint32_t id, uint32_t parent, std::string name) {
    auto e = page(id, parent, std::move(name));
    e.is_branch = true;
    return e;
}

// The shown tree, depth first, two blanks per level.
std::vector<std::string> rows(const preferences_tree& tree) {
    std::vector<std::string> out;
    // The index points into entries(), which also holds entries that are not shown, so it is no
    // row number.
    tree.walk([&](std::size_t index, int depth) {
        out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + tree.entries()[index].name);
    });
    return out;
}

TEST(PreferencesTree, TwoServicesWithOneGuidGiveOneEntry) {
    auto tree = preferences_tree::build({page(1, 0, "First"), page(2, 0, "Other"), page(1, 0, "Second")});
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"First", "Other"}));
    // The first entry with a GUID wins, and the second is gone from the entries altogether, not
    // just hidden.
    EXPECT_EQ(tree.entries().size(), 2u);
}

TEST(PreferencesTree, AnUnknownParentLeavesThePageOutButKnownByGuid) {
    auto tree = preferences_tree::build({page(1, 0, "Shown"), page(2, 99, "Orphan")});
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"Shown"}));
    const std::size_t orphan = tree.find(guid_of(2));
    // Must stop the test here, since npos would index past the end in the next check.
    ASSERT_NE(orphan, preferences_tree::npos);
    EXPECT_FALSE(tree.entries()[orphan].shown);
}

TEST(PreferencesTree, BranchesWithoutVisiblePagesAreLeftOut) {
    const GUID fallback = {0x2E8E9647, 0x4174, 0x41B2, {0x9E, 0xC4, 0x91, 0x0B, 0xE1, 0x28, 0x08, 0x2E}};
    auto invalid = branch(0, 0, "[invalid component]");
    invalid.guid = fallback;
    // Empty branch, branch with only a hidden page, branch over an empty branch.
    auto tree = preferences_tree::build({branch(10, 0, "Empty"), branch(11, 0, "Hidden only"),
                                         page(12, 11, "Secret", 0, true), branch(13, 0, "Outer"),
                                         branch(14, 13, "Inner"), page(15, 0, "Page"), invalid});
    // Emptiness has to carry upwards: "Inner" has no pages, which leaves "Outer" with nothing to
    // show either. A hidden page doesn't keep its branch.
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"Page"}));

    auto named = invalid;
    auto child = page(16, 0, "Lost page");
    // page() takes parents by number, so a parent with a literal GUID is set by hand. With one
    // visible page below it, the branch left out above now shows.
    child.parent_guid = fallback;
    tree = preferences_tree::build({named, child});
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"[invalid component]", "  Lost page"}));
}

TEST(PreferencesTree, EachLevelSortsByPriorityThenName) {
    auto tree =
        preferences_tree::build({page(1, 0, "b"), page(2, 0, "a"), page(3, 0, "z", -1.0), page(4, 2, "y"),
                                 page(5, 2, "x"), page(6, 1, "w"), page(7, 2, "c", 5.0)});
    // "z" leads through its priority of -1, while "a" and "b" tie at 0 and fall back to the name.
    // Below "a", "c" comes last because 5 outranks its name. Children are sorted under their own
    // parent, so "w" stays below "b".
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"z", "a", "  x", "  y", "  c", "b", "  w"}));
}

TEST(PreferencesTree, OneComponentsPageTakesItsFixedName) {
    auto entry = page(0, 0, "Media server");
    entry.guid = {0xD163A403, 0x071F, 0x43D9, {0x8E, 0xE1, 0x53, 0xBA, 0xF2, 0x29, 0x5B, 0x84}};
    auto tree = preferences_tree::build({entry});
    // The GUID decides the shown name here; the entry's own "Media server" is replaced.
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"UPnP [tam_upnp]"}));
}

TEST(PreferencesTree, AParentCycleIsLeftOutAndTheRestShows) {
    // A's parent is B, B's parent is A; C hangs below the cycle.
    auto tree = preferences_tree::build({page(1, 2, "A"), page(2, 1, "B"), page(3, 1, "C"),
                                         page(4, 0, "Ordinary"), page(5, 5, "Own parent")});
    // Page 5 is a cycle of length one. Neither it nor A, B or C leads up to the root.
    EXPECT_EQ(rows(tree), (std::vector<std::string>{"Ordinary"}));
}

// ---- The host ----

class test_instance : public preferences_page_instance {
public:
    uint32_t get_state() override {
        // Sends the notice before the state is returned. A host that answered such a notice by
        // querying the page again would recurse without end.
        if (report_inside_get_state && callback.is_valid()) callback->on_state_changed();
        return state;
    }
    platform::window_handle get_wnd() override { return {}; }
    void apply() override {
        // Logged before the throw, so a failing page still leaves its line in the log.
        log->push_back("apply " + name);
        if (!failure.empty()) throw std::runtime_error(failure);
        // Clears just the changed bit; restart and refresh bits stay set. After a throw this is
        // not reached, so the page still counts as changed.
        state &= ~changed;
    }
    void reset() override { ++resets; }

    std::string name;
    uint32_t state = 0;
    std::string failure;
    int resets = 0;
    bool report_inside_get_state = false;
    // Borrowed from the test and needed before apply() runs; pages that are never applied may
    // leave it null.
    std::vector<std::string>* log = nullptr;
    service_ptr_t<preferences_page_callback> callback;
};

class recording_actions : public preferences_host_actions {
public:
    void post_state_update() override { ++posts; }
    void busy_changed(bool busy) override { log.push_back(busy ? "busy" : "idle"); }
    bool confirm_restart() override {
        log.push_back("restart question");
        return restart_answer;
    }
    void acquire_transaction() override { log.push_back("begin"); }
    void release_transaction() override {
        // Logged before a possible throw, so a failed commit can still be counted.
        log.push_back("commit");
        if (!commit_failure.empty()) throw std::runtime_error(commit_failure);
    }
    bool is_exiting() override { return false; }
    void restart_playback() override { log.push_back("restart playback"); }
    void save_configuration() override {
        log.push_back("save");
        if (!save_failure.empty()) throw std::runtime_error(save_failure);
    }
    void refresh_library() override { log.push_back("refresh library"); }
    void report_failure(const std::string& text) override { failures.push_back(text); }

    int posts = 0;
    bool restart_answer = true;
    std::string save_failure;
    std::string commit_failure;
    std::vector<std::string> log;
    std::vector<std::string> failures;
};

class PreferencesHost : public ::testing::Test {
protected:
    service_ptr_t<test_instance> add(uint32_t id, std::string name, uint32_t state) {
        service_ptr_t<test_instance> instance = new service_impl_t<test_instance>();
        instance->name = std::move(name);
        instance->state = state;
        instance->log = &actions.log;
        instance->callback = host.callback();
        // The page is handed over last, so the host can't query it before its state, log and
        // callback are set.
        host.add_instance(guid_of(id), instance);
        return instance;
    }

    // Declared before the host, which refers to it: members are destroyed in reverse order, so the
    // actions outlive the host.
    recording_actions actions;
    preferences_host host{actions};
};

TEST_F(PreferencesHost, ButtonsFollowTheCombinedAndTheShownState) {
    struct row {
        uint32_t shown, other;
        bool apply, close, reset_page;
    };
    // Apply needs a changed page and no busy one; Close needs just the latter. Reset looks at the
    // shown page alone: with shown resettable and the other busy, Apply and Close are off but
    // Reset stays on.
    const row rows[] = {
        {0, 0, false, true, false},
        {changed, 0, true, true, false},
        {0, changed, true, true, false},
        {changed, busy, false, false, false},
        {resettable, 0, false, true, true},
        {resettable | busy, 0, false, false, false},
        {resettable, busy, false, false, true},
        {changed | needs_restart | dark_mode_supported, 0, true, true, false},
    };
    for (const row& r : rows) {
        // A new host for each row, so pages from earlier rows can't add to the combined state.
        preferences_host fresh(actions);
        service_ptr_t<test_instance> shown = new service_impl_t<test_instance>();
        shown->state = r.shown;
        service_ptr_t<test_instance> other = new service_impl_t<test_instance>();
        other->state = r.other;
        fresh.add_instance(guid_of(1), shown);
        fresh.add_instance(guid_of(2), other);
        fresh.set_current(guid_of(1));
        SCOPED_TRACE(testing::Message() << "shown " << r.shown << " other " << r.other);
        EXPECT_EQ(fresh.apply_enabled(), r.apply);
        EXPECT_EQ(fresh.close_enabled(), r.close);
        EXPECT_EQ(fresh.reset_page_enabled(), r.reset_page);
    }
}

TEST_F(PreferencesHost, ABurstOfNoticesPostsOneUpdateAndBusyTogglesTheTask) {
    auto page = add(1, "p", 0);
    for (int i = 0; i < 5; ++i)
        host.callback()->on_state_changed();
    EXPECT_EQ(actions.posts, 1);
    // Marks the posted update as delivered; until then further notices share the pending post.
    host.state_update_arrived();
    page->state = busy;
    host.callback()->on_state_changed();
    page->state = 0;
    host.callback()->on_state_changed();
    EXPECT_EQ(actions.posts, 2);
    // Both changes are logged though no update arrived in between, so the busy state is passed on
    // during the notice itself.
    EXPECT_EQ(actions.log, (std::vector<std::string>{"busy", "idle"}));
}

TEST_F(PreferencesHost, ApplyWithNothingChangedOnlyReportsSuccess) {
    add(1, "p", resettable);
    EXPECT_TRUE(host.apply());
    // An empty log means that not even a transaction was begun.
    EXPECT_TRUE(actions.log.empty());
    EXPECT_FALSE(host.apply_enabled());
}

TEST_F(PreferencesHost, DecliningTheRestartAppliesNothing) {
    add(1, "restart", changed | needs_restart);
    add(2, "plain", changed);
    actions.restart_answer = false;
    EXPECT_FALSE(host.apply());
    // The question is asked inside the transaction, so declining must still release it.
    EXPECT_EQ(actions.log, (std::vector<std::string>{"begin", "restart question", "commit"}));
    EXPECT_TRUE(host.apply_enabled());
}

TEST_F(PreferencesHost, ApplyRunsEveryChangedPageInOneTransactionThenTheFollowUps) {
    // Added before page 1, yet applied after it: pages don't run in the order they were added.
    add(2, "b", changed | needs_restart | needs_restart_playback);
    add(1, "a", changed | refresh_library);
    add(3, "unchanged", resettable);
    EXPECT_TRUE(host.apply());
    EXPECT_EQ(actions.log,
              (std::vector<std::string>{"begin", "restart question", "apply a", "apply b", "restart playback",
                                        "save", "refresh library", "commit"}));
    // Page "b" still reports its restart bits, which don't enable Apply without the changed bit.
    EXPECT_FALSE(host.apply_enabled());
    EXPECT_TRUE(actions.failures.empty());
}

TEST_F(PreferencesHost, AFailedSaveIsShownAndKeepsApplyEnabled) {
    add(1, "a", changed | refresh_library);
    actions.save_failure = "read-only profile";
    EXPECT_FALSE(host.apply());
    EXPECT_EQ(actions.failures,
              (std::vector<std::string>{"Failed to save configuration: read-only profile"}));
    // The library refresh the page asked for is skipped after a failed save, but the transaction
    // is still released.
    EXPECT_EQ(actions.log, (std::vector<std::string>{"begin", "apply a", "save", "commit"}));
    // The page applied and is clean, yet Apply stays enabled for another try.
    EXPECT_TRUE(host.apply_enabled());
    actions.save_failure.clear();
    // No page reports a change any more, so this second try rests on the failure the host
    // remembers; success clears it.
    EXPECT_TRUE(host.apply());
    EXPECT_FALSE(host.apply_enabled());
}

TEST_F(PreferencesHost, APageWhoseApplyThrowsIsReportedAndTheOthersStillApply) {
    auto broken = add(1, "broken", changed);
    broken->failure = "disk full";
    add(2, "fine", changed);
    EXPECT_FALSE(host.apply());
    EXPECT_EQ(actions.failures, (std::vector<std::string>{"Failed to save configuration: disk full"}));
    // One failed page doesn't stop the next, but the save is left out.
    EXPECT_EQ(actions.log, (std::vector<std::string>{"begin", "apply broken", "apply fine", "commit"}));
    EXPECT_TRUE(host.apply_enabled());
}

TEST_F(PreferencesHost, ACommitThatThrowsIsReported) {
    add(1, "a", changed);
    actions.commit_failure = "database is locked";
    EXPECT_FALSE(host.apply());
    EXPECT_EQ(actions.failures,
              (std::vector<std::string>{"Failed to save configuration: database is locked"}));
    // Released once: the failure came from the release itself.
    EXPECT_EQ(std::count(actions.log.begin(), actions.log.end(), "commit"), 1);
    // The page itself is clean by now, so the failed commit is what keeps Apply enabled.
    EXPECT_TRUE(host.apply_enabled());
}

TEST_F(PreferencesHost, BusyRefusesApply) {
    add(1, "a", changed);
    add(2, "working", busy);
    EXPECT_FALSE(host.apply());
    // The refusal comes before the transaction begins, even though page 1 has changes.
    EXPECT_TRUE(actions.log.empty());
    EXPECT_FALSE(host.close_enabled());
}

TEST_F(PreferencesHost, HistoryStopsAtItsEndsAndDropsForwardEntriesOnANewPage) {
    GUID to;
    EXPECT_FALSE(host.history_back(to));
    host.history_push(guid_of(1));
    // With one entry the position is already at both ends.
    EXPECT_FALSE(host.history_back(to));
    EXPECT_FALSE(host.history_forward(to));
    host.history_push(guid_of(2));
    host.history_push(guid_of(3));
    ASSERT_TRUE(host.history_back(to));
    EXPECT_EQ(to, guid_of(2));
    ASSERT_TRUE(host.history_back(to));
    EXPECT_EQ(to, guid_of(1));
    EXPECT_FALSE(host.history_back(to));
    ASSERT_TRUE(host.history_forward(to));
    EXPECT_EQ(to, guid_of(2));
    // The position is at 2 in the list 1, 2, 3. Pushing 4 drops 3 and gives 1, 2, 4, so forward
    // fails and back returns to 2.
    host.history_push(guid_of(4));
    EXPECT_FALSE(host.history_forward(to));
    ASSERT_TRUE(host.history_back(to));
    EXPECT_EQ(to, guid_of(2));
}

TEST_F(PreferencesHost, ANoticeFromInsideGetStateOnlyPosts) {
    auto page = add(1, "a", changed);
    // Set after add(), so state queries made while adding send no notice.
    page->report_inside_get_state = true;
    host.callback()->on_state_changed();
    EXPECT_TRUE(host.apply_enabled());
    // Notices sent from within state queries fall under the post already pending.
    EXPECT_EQ(actions.posts, 1);
}

TEST(PreferencesHostLifetime, ANoticeAfterTheHostIsGoneDoesNothing) {
    recording_actions actions;
    service_ptr_t<preferences_page_callback> kept;
    {
        preferences_host host(actions);
        // This reference keeps the callback object alive past the host, so it must cope with its
        // host being gone.
        kept = host.callback();
        kept->on_state_changed();
    }
    kept->on_state_changed();
    // The one post comes from the notice sent while the host was alive.
    EXPECT_EQ(actions.posts, 1);
}

} // namespace
