// The shared operations of edit contexts, over a small list context of the
// test's own holding real track handles.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/ui/ui_edit_context.h"

#include <gtest/gtest.h>

using metadb_test::temp_store;
using metadb_test::unique_path;

namespace {

// A minimal context whose items and selected vectors run in parallel: entry i of one belongs to
// entry i of the other, and both must keep the same length. The inherited operations under test,
// such as sorting and cropping, work on the list through these overrides.
class list_context : public ui_edit_context {
public:
    std::vector<metadb_handle_ptr> items;
    std::vector<bool> selected;
    int reorders = 0;

    void initialize() override {}
    void finalize() override {}
    uint32_t get_flags() override { return 0; }
    void get_selection_type(GUID& out) override { out = GUID{}; }
    // Writes a bit for every item, clear ones included, so old bits in that range are overwritten.
    // The array must have room for items.size() bits.
    void get_selection_mask(zcl::bit_array_var& out) override {
        for (std::size_t i = 0; i < items.size(); ++i) out.set(i, selected[i]);
    }
    void set_selection(const zcl::bit_array& affected, const zcl::bit_array& state) override {
        // Items outside the affected mask keep their flag. With flags 10, affected 01 and state
        // 01, the result is 11.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (affected.get(i)) selected[i] = state.get(i);
    }
    std::size_t get_item_count(std::size_t) override { return items.size(); }
    void get_item(metadb_handle_ptr& out, std::size_t index) override {
        if (index >= items.size()) throw zcl::exception_invalid_params();
        out = items[index];
    }
    void get_items(metadb_handle_list_t& out, const zcl::bit_array& mask) override {
        // Emptied first, so a list that is used again does not keep its earlier tracks.
        out.remove_all();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (mask.get(i)) out.add_item(items[i]);
    }
    bool is_item_selected(std::size_t index) override { return index < selected.size() && selected[index]; }
    // The mask marks what goes. The rest is copied in order together with its flags, and both
    // vectors are swapped in at the end: removing 10100 from e d c b a leaves d b a.
    bool remove_items(const zcl::bit_array& mask) override {
        std::vector<metadb_handle_ptr> kept_items;
        std::vector<bool> kept_selected;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!mask.get(i)) {
                kept_items.push_back(items[i]);
                kept_selected.push_back(selected[i]);
            }
        items.swap(kept_items);
        selected.swap(kept_selected);
        return true;
    }
    bool reorder_items(const std::size_t* order, std::size_t count) override {
        ++reorders;
        std::vector<metadb_handle_ptr> moved(count);
        std::vector<bool> moved_selected(count);
        for (std::size_t i = 0; i < count; ++i) {
            // order[i] is the old position of the item that ends up at i, so {0, 3, 2, 1, 4} turns
            // e d c b a into e b c d a. The order must cover the whole list, because vectors of
            // count entries replace the old ones.
            moved[i] = items[order[i]];
            // The flag travels with its item, so a selected track stays selected after a move.
            moved_selected[i] = selected[order[i]];
        }
        items.swap(moved);
        selected.swap(moved_selected);
        return true;
    }
    void search() override {}
    void undo_backup() override {}
    bool undo_restore() override { return false; }
    bool redo_restore() override { return false; }
    std::size_t insert_items(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return SIZE_MAX;
    }
    std::size_t query_insert_mark() override { return items.size(); }
};

// Gives a handle at a path of its own and stores the title record on it directly, so no audio file
// has to exist.
metadb_handle_ptr titled(const std::string& title) {
    metadb_handle_ptr h = metadb_handle_create(playable_location(unique_path(title.c_str()).c_str(), 0));
    file_info_impl info;
    info.append_meta_field("title", title.c_str());
    metadb_handle_impl::from(h).store_record({metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
    return h;
}

class EditContext : public ::testing::Test {
protected:
    // Titles run in descending order, so an ascending sort of the whole list is its exact reverse.
    // The flags are sized here because the overrides index them by item position.
    EditContext() {
        for (const char* title : {"e", "d", "c", "b", "a"}) context->items.push_back(titled(title));
        context->selected.assign(5, false);
    }
    std::string titles() {
        std::string out;
        for (const metadb_handle_ptr& h : context->items) {
            metadb_info_container::ptr record = h->info_or_empty();
            out += record->info().meta_value_by_name("title");
        }
        return out;
    }
    // Comes before context so that it exists when the handles are made and outlives them: members
    // are destroyed in reverse order.
    temp_store store;
    service_ptr_t<list_context> context = new service_impl_t<list_context>();
};

TEST_F(EditContext, SortingOnlyTheSelectionLeavesTheRestInPlace) {
    // Positions 1 and 3 hold d and b. Sorting the selection swaps those two and leaves e, c and a
    // where they are.
    context->selected = {false, true, false, true, false};
    context->sort_by_format("%title%", true);
    EXPECT_EQ(titles(), "ebcda");
    // With false the selection is ignored and the whole list is sorted, although two items are
    // still selected.
    context->sort_by_format("%title%", false);
    EXPECT_EQ(titles(), "abcde");
    for (int round = 0; round < 20; ++round) {
        context->selected = {false, true, false, true, false};
        // A null format promises no particular order, so positions 1 and 3 are not checked. The
        // rounds check that the unselected 0, 2 and 4 stay put however the others fall.
        context->sort_by_format(nullptr, true);
        const std::string now = titles();
        EXPECT_EQ(now[0], 'a');
        EXPECT_EQ(now[2], 'c');
        EXPECT_EQ(now[4], 'e');
    }
}

TEST_F(EditContext, SelectionCountsStopAtTheLimitAndCleanUpsFollowTheSelection) {
    context->select_all();
    // Five items are selected, but counting stops at the limit of 1.
    EXPECT_EQ(context->get_selection_count(1), 1u);
    EXPECT_EQ(context->get_selection_count(), 5u);
    context->select_none();
    EXPECT_EQ(context->get_selection_count(), 0u);

    context->selected = {true, false, true, false, false};
    zcl::bit_array_bytes seen(5);
    context->get_selection(seen);
    EXPECT_TRUE(seen.get(0));
    EXPECT_FALSE(seen.get(1));
    metadb_handle_list_t list;
    context->get_selection(list);
    ASSERT_EQ(list.get_count(), 2u);
    // Positions 0 and 2 are selected, so the second entry of the list is the item at position 2.
    EXPECT_EQ(list[1], context->items[2]);

    // Keeps the selected positions 0 and 2 of e d c b a, which are e and c.
    context->crop_selection();
    EXPECT_EQ(titles(), "ec");
    // Cropping leaves two items that were both selected, so the flags are set anew to have
    // clear_selected take e and leave c.
    context->selected = {true, false};
    context->clear_selected();
    EXPECT_EQ(titles(), "c");
    context->remove_all();
    EXPECT_EQ(titles(), "");
}

} // namespace
