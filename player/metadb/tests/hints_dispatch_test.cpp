// Change notifications and the hint commit: priorities, repeats, shut-down,
// the newer-than rules and edits recorded before a flush.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_io_dispatch.h"
#include "player/metadb/tests/support/metadb_test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using metadb_test::temp_store;
using metadb_test::unique_path;

namespace {

std::vector<std::string> g_calls;

class recorder final : public metadb_io_callback_v2_dynamic {
public:
    recorder(const char* name, double priority) : m_name(name), m_priority(priority) {}
    void on_changed_sorted_v2(const metadb_handle_list_t& handles, metadb_io_callback_v2_data&,
                              bool) override {
        g_calls.push_back(m_name + ":" + std::to_string(handles.get_count()));
    }
    double get_callback_priority() override { return m_priority; }

private:
    std::string m_name;
    double m_priority;
};

metadb_handle_ptr new_handle() {
    return metadb_handle_create(playable_location(unique_path("h").c_str(), 0));
}

TEST(MetadbDispatch, HigherPriorityFirstRepeatsRemovedNothingWhenEmptyOrShuttingDown) {
    metadb_test::ensure_core();
    recorder low("low", 0), high("high", 10);
    metadb2::add_callback_v2(&low);
    metadb2::add_callback_v2(&high);
    g_calls.clear();
    metadb_handle_ptr a = new_handle(), b = new_handle();
    metadb_handle_list_t list;
    list.add_item(a);
    list.add_item(b);
    list.add_item(a);
    metadb2::dispatch_changes(list, false);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"high:2", "low:2"}));

    g_calls.clear();
    metadb2::dispatch_changes(metadb_handle_list_t(), false);
    metadb_test::set_shutting_down(true);
    metadb2::dispatch_changes(list, false);
    metadb_test::set_shutting_down(false);
    EXPECT_TRUE(g_calls.empty());
    metadb2::remove_callback_v2(&low);
    metadb2::remove_callback_v2(&high);
}

TEST(MetadbDispatch, RemoveDuplicatesSortsByIdentity) {
    metadb_test::ensure_core();
    metadb_handle_ptr a = new_handle(), b = new_handle();
    metadb_handle_list_t list;
    list.add_item(a);
    list.add_item(b);
    list.add_item(a);
    metadb2::sort_unique_by_identity(list);
    ASSERT_EQ(list.get_count(), 2u);
    EXPECT_LT(static_cast<const void*>(list[0].get_ptr()), static_cast<const void*>(list[1].get_ptr()));
}

metadb_info_container::ptr info_at(const char* title, uint64_t time) {
    file_info_impl info;
    info.append_meta_field("title", title);
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = 1;
    stats.m_timestamp = time;
    return metadb_info_record_create(info, stats);
}

std::string title_of(const metadb_handle_ptr& h) {
    auto rec = metadb_handle_impl::from(h).get_record();
    return rec.info ? rec.info->info().meta_value_by_name("title") : "<none>";
}

struct hint_case {
    const char* name;
    uint64_t stored;   // 0: nothing stored
    uint64_t hint;     // the hint's file time
    uint64_t captured; // 0: added without a capture time
    bool forced;
    bool applied;
};
void PrintTo(const hint_case& c, std::ostream* os) {
    *os << c.name;
}

class MetadbHintSelection : public testing::TestWithParam<hint_case> {};

TEST_P(MetadbHintSelection, AppliesOnlyNewerInfo) {
    temp_store store;
    const hint_case& c = GetParam();
    metadb_handle_ptr h = new_handle();
    if (c.stored) metadb_handle_impl::from(h).store_record({info_at("old", c.stored), nullptr, nullptr});
    metadb2::set_hint_clock([&] { return c.captured; });
    auto list = metadb2::create_hint_list();
    if (c.captured)
        list->add_hint_record_timed(h, info_at("new", c.hint), c.forced);
    else
        list->add_hint_record(h, info_at("new", c.hint), c.forced);
    list->on_done();
    metadb2::set_hint_clock(nullptr);
    EXPECT_EQ(title_of(h), c.applied ? "new" : (c.stored ? "old" : "<none>"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetadbHintSelection,
    testing::Values(hint_case{"EqualTimeDropped", 100, 100, 0, false, false},
                    hint_case{"EqualTimeForcedApplied", 100, 100, 0, true, true},
                    hint_case{"NewerApplied", 100, 200, 0, false, true},
                    hint_case{"NoTimeWithoutCaptureDropped", 100, 0, 0, false, false},
                    hint_case{"NoTimeWithCaptureApplied", 100, 0, 50, false, true},
                    hint_case{"OlderButCapturedLaterApplied", 300, 200, 400, false, true},
                    hint_case{"OlderCapturedEarlierDropped", 300, 200, 250, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

class edits_seen;
std::vector<std::string> g_edits;

class edit_service : public metadb_edit_callback_v2 {
public:
    void on_edited(const metadb_handle_list_t&, const file_info* const*, const file_info* const*) override {}
    void on_edited_v2(const metadb_handle_list_t& handles, const file_info* const* before,
                      const file_info* const* after, const file_info* const*) override {
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            g_edits.push_back(std::string(before[i]->meta_value_by_name("title")) + "->" +
                              after[i]->meta_value_by_name("title"));
    }
};
service_factory_single_t<edit_service, metadb_edit_callback> g_edit_service;

class fake_reader final : public metadb2::hint_reader {
public:
    explicit fake_reader(const char* title) : m_title(title) {}
    uint32_t subsong_count() override { return 1; }
    uint32_t subsong(uint32_t) override { return 0; }
    tamberlyne_io::t_filestats2 stats(tamberlyne_io::abort_callback&) override {
        tamberlyne_io::t_filestats2 s;
        s.m_timestamp = ++m_time;
        return s;
    }
    void get_info(uint32_t, file_info& out, tamberlyne_io::abort_callback&) override {
        out.replace_meta_field("title", m_title);
    }
    const char* m_title;
    static inline uint64_t m_time = 1000;
};

TEST(MetadbEdits, TwoEditsBeforeAFlushReportFirstBeforeAndLastAfter) {
    temp_store store;
    const std::string path = unique_path("edit");
    g_edits.clear();
    std::vector<metadb2::hint_record> hints;
    fake_reader original("A"), first("B"), second("C");
    const auto snap1 = metadb2::make_edit_snapshot(path.c_str(), original, tamberlyne_io::g_abort_dummy);
    metadb2::reader_hints(hints, &snap1, path.c_str(), first, tamberlyne_io::g_abort_dummy, true);
    const auto snap2 = metadb2::make_edit_snapshot(path.c_str(), first, tamberlyne_io::g_abort_dummy);
    metadb2::reader_hints(hints, &snap2, path.c_str(), second, tamberlyne_io::g_abort_dummy, true);
    metadb2::commit_hints(std::move(hints));
    EXPECT_EQ(g_edits, (std::vector<std::string>{"A->C"}));
    EXPECT_EQ(title_of(metadb_handle_create(playable_location(path.c_str(), 0))), "C");
}

TEST(MetadbHints, BrowseMapKeepsTheNewestAndEqualKeepsTheFirst) {
    temp_store store;
    metadb_handle_ptr h = new_handle();
    auto list = metadb2::create_hint_list();
    list->add_hint_browse_record(h, info_at("first", 5));
    list->add_hint_browse_record(h, info_at("equal", 5));
    list->add_hint_browse_record(h, info_at("older", 4));
    list->on_done();
    file_info_impl out;
    tamberlyne_io::t_filetimestamp time = 0;
    ASSERT_TRUE(metadb_handle_impl::from(h).copy_browse_info(out, time));
    EXPECT_STREQ(out.meta_value_by_name("title"), "first");
    EXPECT_EQ(time, 5u);
}

} // namespace
