/*
 * Checks which ui_edit_context the manager hands out: one that a view activated, one bound to a
 * playlist, or an empty one. An activation returns a cookie, and the same cookie is needed to
 * withdraw that context again. The fixture starts from three small playlists; the tests change
 * them through the playlist manager and then ask the context again, which shows whether its index,
 * flags, selection and items followed. Views made by the fixture write to one shared log, so the
 * order in which contexts start and stop can be compared as a whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/shell/tests/support/standard_menu_env.h"

using namespace tlyn_shell;
namespace flag = ui_edit_context_flags;

namespace {

// A view's own list: it only writes down when it becomes active and stops.
class view_context : public ui_edit_context {
public:
    // The log is taken by reference, so entries from several views land in one list in the order
    // they happened.
    explicit view_context(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log) {}
    void initialize() override { m_log.push_back(m_name + " on"); }
    void finalize() override { m_log.push_back(m_name + " off"); }
    uint32_t get_flags() override { return 0; }
    void get_selection_type(GUID& out) override { out = zcl::guid_null; }
    void get_selection_mask(zcl::bit_array_var&) override {}
    void set_selection(const zcl::bit_array&, const zcl::bit_array&) override {}
    std::size_t get_item_count(std::size_t) override { return 0; }
    // The item count is 0, so no index is in range and the request is refused with the same
    // exception a playlist context uses for a bad index.
    void get_item(metadb_handle_ptr&, std::size_t) override { throw zcl::exception_invalid_params(); }
    void get_items(metadb_handle_list_t&, const zcl::bit_array&) override {}
    bool is_item_selected(std::size_t) override { return false; }
    bool remove_items(const zcl::bit_array&) override { return false; }
    bool reorder_items(const std::size_t*, std::size_t) override { return false; }
    void search() override {}
    void undo_backup() override {}
    bool undo_restore() override { return false; }
    bool redo_restore() override { return false; }
    std::size_t insert_items(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return 0;
    }
    std::size_t query_insert_mark() override { return 0; }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class UiEditContext : public shell_test::standard_menu_env {
protected:
    // Gives playlist 0 three tracks, playlist 1 one track and playlist 2 none. The indexes and
    // counts in the tests rest on this layout.
    UiEditContext() { make({{"A", {"a1", "a2", "a3"}}, {"B", {"b1"}}, {"C", {}}}); }

    ui_edit_context::ptr view(const char* name) { return new service_impl_t<view_context>(name, log); }
    // Tells three outcomes apart: a real index, SIZE_MAX from a playlist context whose playlist
    // was removed, and SIZE_MAX - 1 for a context that does not answer the playlist interface at
    // all.
    std::size_t bound(const ui_edit_context::ptr& context) {
        service_ptr_t<ui_edit_context_playlist> playlist;
        if (!context->service_query_t(playlist)) return SIZE_MAX - 1;
        return playlist->get_playlist_number();
    }
    // Cutting seven characters removes the leading "/music/", so "/music/a2.flac" reads as
    // "a2.flac". Entries are joined with commas in list order, and a path shorter than seven
    // characters would make substr throw.
    static std::string paths(const metadb_handle_list_t& list) {
        std::string text;
        for (std::size_t i = 0; i < list.get_count(); ++i)
            text += (i ? "," : "") + std::string(list[i]->get_location().get_path()).substr(7);
        return text;
    }

    std::vector<std::string> log;
};

} // namespace

TEST_F(UiEditContext, AnOlderCookieDoesNotWithdrawALaterContext) {
    auto a = view("A");
    auto b = view("B");
    EXPECT_EQ(edit_contexts.set_context_active(a), 1u);
    EXPECT_EQ(edit_contexts.set_context_active(b), 2u);
    // Cookie 1 belongs to A, which B has already replaced, so handing it back must leave B in
    // place. A view that closes late can therefore not remove its successor.
    edit_contexts.unset_context_active(1);
    EXPECT_EQ(edit_contexts.get_context().get_ptr(), b.get_ptr());
    edit_contexts.unset_context_active(2);
    EXPECT_NE(edit_contexts.get_context().get_ptr(), b.get_ptr());
    // A is finalized before B is initialized, and B stops once, at cookie 2. A second "B off", or
    // one caused by cookie 1, would break this comparison.
    EXPECT_EQ(log, (std::vector<std::string>{"A on", "A off", "B on", "B off"}));
}

TEST_F(UiEditContext, TheCookieCounterSkipsZeroWhenItWraps) {
    // The next cookie is the counter plus one: 0xFFFFFFFE gives 0xFFFFFFFF, and the one after
    // would wrap to 0, which is passed over for 1. View and playlist activations draw from the
    // same counter.
    edit_contexts.set_counter_for_tests(0xFFFFFFFEu);
    EXPECT_EQ(edit_contexts.set_context_active(view("A")), 0xFFFFFFFFu);
    EXPECT_EQ(edit_contexts.set_playlist_context_active(), 1u);
}

TEST_F(UiEditContext, WithoutAViewTheActivePlaylistServesAndFollowsTheActiveOne) {
    manager->set_active_playlist(0);
    ui_edit_context::ptr first = edit_contexts.get_context();
    EXPECT_EQ(bound(first), 0u);
    // Asking again without a change of the active playlist returns the same object, not a new one
    // for the same index.
    EXPECT_EQ(edit_contexts.get_context().get_ptr(), first.get_ptr());
    GUID type;
    first->get_selection_type(type);
    EXPECT_EQ(type, ui_selection_type::active_playlist_selection);
    manager->set_active_playlist(1);
    ui_edit_context::ptr second = edit_contexts.get_context();
    EXPECT_NE(second.get_ptr(), first.get_ptr());
    EXPECT_EQ(bound(second), 1u);
    // The manager let go of the first one: only this test holds it now.
    EXPECT_EQ(first->add_ref(), 2);
    // Undoes the add_ref used to read the count; without it the object would keep one reference
    // too many and outlive the test.
    first->release();
}

TEST_F(UiEditContext, WithTheDefaultDisabledTheEmptyContextServes) {
    manager->set_active_playlist(0);
    edit_contexts.disable_playlist_default();
    ui_edit_context::ptr context = edit_contexts.get_context();
    // This value means the context is not a playlist context, although playlist 0 is active.
    EXPECT_EQ(bound(context), SIZE_MAX - 1);
    EXPECT_EQ(context->get_flags(), 0u);
    metadb_handle_list_t items;
    context->get_all_items(items);
    EXPECT_EQ(items.get_count(), 0u);
    context->get_selection(items);
    EXPECT_EQ(items.get_count(), 0u);
    // An explicit playlist activation still brings the playlist back.
    edit_contexts.set_playlist_context_active();
    EXPECT_EQ(bound(edit_contexts.get_context()), 0u);
}

TEST_F(UiEditContext, FlagsFollowTheLocksUndoAndTheActivePlaylist) {
    manager->set_active_playlist(0);
    auto context = edit_contexts.create_playlist_context(0);
    const uint32_t open =
        flag::can_remove | flag::can_reorder | flag::positional | flag::is_active_playlist | flag::can_add;
    EXPECT_EQ(context->get_flags(), open);
    // The backup has to come before the removal, as it is the state that undo goes back to.
    manager->playlist_undo_backup(0);
    manager->playlist_remove_items(0, zcl::bit_array_one(0));
    EXPECT_EQ(context->get_flags(), open | flag::can_undo);
    context->undo_restore();
    // Undoing uses up the one backup, so can_undo gives way to can_redo instead of both being set.
    EXPECT_EQ(context->get_flags(), open | flag::can_redo);

    struct {
        uint32_t lock;
        uint32_t lacking;
    } const cases[] = {
        {playlist_lock::filter_remove, flag::can_remove},
        {playlist_lock::filter_reorder, flag::can_reorder},
        {playlist_lock::filter_add, flag::can_add},
    };
    for (const auto& c : cases) {
        const std::size_t p = manager->create_playlist("locked", 6, SIZE_MAX);
        lock(p, c.lock);
        auto locked = edit_contexts.create_playlist_context(p);
        // The locked playlist is not the active one, so is_active_playlist drops out along with
        // the one flag its lock takes away. With filter_add, for example, can_remove, can_reorder
        // and positional are left.
        EXPECT_EQ(locked->get_flags(), (open & ~flag::is_active_playlist) & ~c.lacking) << c.lock;
    }
}

TEST_F(UiEditContext, TheBoundIndexFollowsInsertsReordersAndRemovals) {
    auto context = edit_contexts.create_playlist_context(1);
    // Inserting at 0 moves B from index 1 to 2; the playlists are now first, A, B, C.
    manager->create_playlist("first", 5, 0);
    EXPECT_EQ(context->get_playlist_number(), 2u);
    // Each entry names the old index that moves to that position, so old index 2 (B) comes first
    // and the result is B, first, A, C.
    const std::size_t order[] = {2, 0, 1, 3};
    manager->reorder_playlists(order, 4);
    EXPECT_EQ(context->get_playlist_number(), 0u);
    metadb_handle_list_t items;
    context->get_all_items(items);
    EXPECT_EQ(paths(items), "b1.flac");
    // Removes B itself. The context then reports SIZE_MAX and acts as empty; it does not slide
    // over to the playlist that takes index 0.
    manager->remove_playlists(zcl::bit_array_one(0));
    EXPECT_EQ(context->get_playlist_number(), SIZE_MAX);
    EXPECT_EQ(context->get_flags(), 0u);
    EXPECT_EQ(context->get_item_count(), 0u);
    metadb_handle_ptr out;
    EXPECT_THROW(context->get_item(out, 0), zcl::exception_invalid_params);
}

TEST_F(UiEditContext, GetItemOutOfRangeIsInvalidParams) {
    auto context = edit_contexts.create_playlist_context(0);
    metadb_handle_ptr out;
    // Playlist A has three tracks, so 2 is the last valid index and 3 the first that throws.
    context->get_item(out, 2);
    EXPECT_STREQ(out->get_location().get_path(), "/music/a3.flac");
    EXPECT_THROW(context->get_item(out, 3), zcl::exception_invalid_params);
}

TEST_F(UiEditContext, AContextForAPlaylistFeedsTheSelectionWhileActive) {
    // The first mask says which entries are affected and the second gives their new state, so all
    // are touched and just index 1 ends up selected.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(1));
    auto context = edit_contexts.create_playlist_context(0);
    const uint32_t cookie = edit_contexts.set_context_active(context);
    metadb_handle_list_t selected;
    selection.get_selection_ex(selected, ui_selection_flags::no_now_playing);
    EXPECT_EQ(paths(selected), "a2.flac");
    // No call to the context is needed: while it is active, a selection change in its playlist
    // reaches the selection manager.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(2));
    selection.get_selection_ex(selected, ui_selection_flags::no_now_playing);
    EXPECT_EQ(paths(selected), "a3.flac");
    // Another playlist's events leave it alone.
    manager->playlist_set_selection(1, zcl::bit_array_true(), zcl::bit_array_true());
    selection.get_selection_ex(selected, ui_selection_flags::no_now_playing);
    EXPECT_EQ(paths(selected), "a3.flac");

    edit_contexts.unset_context_active(cookie);
    // Runs what was queued for the main thread before the next selection change, so the checks see
    // the settled state.
    queue.run_all();
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_true());
    selection.get_selection_ex(selected, ui_selection_flags::no_now_playing);
    // All three tracks are selected in the playlist by now, yet the selection manager keeps the
    // last one it was given, because the withdrawn context no longer feeds it.
    EXPECT_EQ(paths(selected), "a3.flac");
    EXPECT_EQ(selection.get_selection_type_ex(ui_selection_flags::no_now_playing),
              ui_selection_type::fallback);
}

TEST_F(UiEditContext, SearchWithoutTheSearchCommandTellsTheConsole) {
    manager->set_active_playlist(0);
    edit_contexts.get_context()->search();
    const std::vector<std::string> lines = console->take();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match at the start alone, so this tests that the line begins with
    // the text, whatever follows it.
    EXPECT_EQ(lines[0].rfind(search_failed_text, 0), 0u) << lines[0];
    // Not the active playlist: nothing at all.
    edit_contexts.create_playlist_context(1)->search();
    EXPECT_TRUE(console->take().empty());
}

TEST_F(UiEditContext, TheInsertMarkIsTheFocusElseTheEnd) {
    auto context = edit_contexts.create_playlist_context(0);
    // No entry has the focus yet, so the mark is the item count, 3, which is the position after
    // the last track.
    EXPECT_EQ(context->query_insert_mark(), 3u);
    manager->playlist_set_focus_item(0, 1);
    EXPECT_EQ(context->query_insert_mark(), 1u);
}

// The selection of a bound playlist, counted up to a limit and read as a
// mask, with nothing, some and all of its entries selected, on a short list
// and on a long one: each answer is one pass over what the playlist keeps.
TEST_F(UiEditContext, TheSelectionCountAndMaskFollowThePlaylistsSelection) {
    // Every entry of the long list is the same track handle, so selected entries can be told apart
    // by index but not by track.
    const std::size_t long_count = 300000;
    metadb_handle_list_t many;
    const metadb_handle_ptr filler = playlist_test::track("filler");
    for (std::size_t i = 0; i < long_count; ++i)
        many.add_item(filler);
    const std::size_t long_list = manager->create_playlist("long", 4, SIZE_MAX);
    // The inverted all-true mask is all false, so the inserted entries start out unselected.
    manager->playlist_insert_items(long_list, 0, many, zcl::bit_array_not(zcl::bit_array_true()));

    struct {
        const char* name;
        std::size_t playlist;
        std::vector<std::size_t> selected; // empty with `all` false: nothing
        bool all;
    } const cases[] = {
        {"short, nothing", 0, {}, false},
        {"short, some", 0, {1}, false},
        {"short, all", 0, {}, true},
        {"long, nothing", long_list, {}, false},
        {"long, some", long_list, {0, long_count / 2, long_count - 1}, false},
        {"long, the last", long_list, {long_count - 1}, false},
        {"long, all", long_list, {}, true},
    };
    for (const auto& c : cases) {
        const std::size_t count = manager->playlist_get_item_count(c.playlist);
        zcl::bit_array_bytes wanted(count);
        if (c.all)
            for (std::size_t i = 0; i < count; ++i)
                wanted.set(i, true);
        for (const std::size_t i : c.selected)
            wanted.set(i, true);
        // The all-true first mask also clears entries left selected by the previous case on the
        // same playlist.
        manager->playlist_set_selection(c.playlist, zcl::bit_array_true(), wanted);
        const std::size_t selected = c.all ? count : c.selected.size();

        auto context = edit_contexts.create_playlist_context(c.playlist);
        EXPECT_EQ(context->get_selection_count(), selected) << c.name;
        // The count stops at the limit: with three entries selected, limits 0, 1 and 2 give 0, 1
        // and 2, and with none selected each gives 0.
        for (const std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(2)})
            EXPECT_EQ(context->get_selection_count(limit), std::min(limit, selected)) << c.name << " " << limit;
        // The mask starts as the exact opposite of the expected one, so a bit the context fails to
        // write shows up as a difference.
        zcl::bit_array_bytes mask(count);
        for (std::size_t i = 0; i < count; ++i)
            mask.set(i, !wanted.get(i)); // every bit written over
        context->get_selection_mask(mask);
        // Differences are counted first and checked once, so a failure on the long list prints one
        // message and not up to 300000.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (mask.get(i) != wanted.get(i)) ++differing;
        EXPECT_EQ(differing, 0u) << c.name;
        EXPECT_EQ(context->is_item_selected(count - 1), wanted.get(count - 1)) << c.name;
    }
    // A context whose playlist is gone has nothing selected.
    auto gone = edit_contexts.create_playlist_context(long_list);
    // The context was made while its index was valid; the playlist goes away underneath it.
    manager->remove_playlists(zcl::bit_array_one(long_list));
    EXPECT_EQ(gone->get_selection_count(), 0u);
}
