// The Decoding page and the track info filters page over real lists in a
// test profile, driven as a user drives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/res/playback_dialogs.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "player/playback/ui/decoding_page.h"
#include "player/playback/ui/info_filters_page.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_ui_control.h"

using namespace playback_test;
namespace r = tlyn::res;

namespace {

// In GUID byte order B comes before A: their first bytes are 0x00 and 0x02.
const GUID A = make_guid(2), B = make_guid(0x100), C = make_guid(3), PAGE = make_guid(77);

// Counts change notices from whichever page is open. The count is not reset between edits, so a
// test compares it with the total number of notices since the fixture was made.
class recording_callback : public preferences_page_callback {
public:
    void on_state_changed() override { ++calls; }
    int calls = 0;
};

// A filter with just an identity, a name and an optional preferences page. The read and write
// calls return true without touching the file info, since these tests look at the page's list and
// at no tag data.
class test_filter : public info_filter {
public:
    test_filter(GUID guid, std::string name, GUID page = zcl::guid_null)
        : m_guid(guid), m_name(std::move(name)), m_page(page) {}
    bool filter_read_info(const playable_location&, file_info&, abort_callback&) override { return true; }
    bool filter_write_info(const playable_location&, file_info&, abort_callback&) override { return true; }
    void before_writer_v2_operation(const char*, abort_callback&) override {}
    GUID get_guid() override { return m_guid; }
    // With no page given this is the null GUID. The filters page then leaves the row's second cell
    // empty, whereas the decoding page shows "Configure" for a decoder without a page and greys
    // the menu item.
    GUID get_preferences_page() override { return m_page; }
    void get_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    void list_input_guids(std::vector<GUID>&) override {}
    bool can_store_info() override { return false; }
    bool store_info(const playable_location&, const file_info&, abort_callback&) override { return false; }
    void commit_stored_info(const char*, abort_callback&) override {}

private:
    GUID m_guid;
    std::string m_name;
    GUID m_page;
};

constexpr int kHost = 9200;
// A 1 by 1 static that has WS_CHILD but not WS_VISIBLE, so it adds nothing to what the host shows.
constexpr ui::DialogItem kHostItems[] = {{-2, "Static", "", 0, 0, 1, 1, ui::WS_CHILD}};
constexpr ui::DialogTemplate kHostTemplate{.id = kHost,
                                           .cx = 340,
                                           .cy = 296,
                                           .style = ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CAPTION |
                                                    ui::DS_SETFONT,
                                           .caption = "Preferences",
                                           .font = "MS Shell Dlg",
                                           .point_size = 8,
                                           .items = kHostItems};
// Its address serves as a module handle that belongs to this test alone; the value is not read.
// Registration and creation must use the same address, or the template is not found.
int tag;
// TRUE on WM_INITDIALOG lets the dialog manager set the first focus. FALSE for the rest leaves
// those messages to the default handling.
ui::INT_PTR host_proc(ui::HWND, ui::UINT msg, ui::WPARAM, ui::LPARAM) {
    return msg == ui::WM_INITDIALOG ? ui::TRUE : ui::FALSE;
}

class OrderedListPages : public InputManagerFixture {
protected:
    OrderedListPages() {
        // A new fixture is built for each test, so the static makes the registration run once per
        // process. It has to come before CreateDialogParam below, which looks the template up by
        // number.
        static const bool registered =
            ui::register_dialog(reinterpret_cast<ui::HINSTANCE>(&tag), &kHostTemplate);
        (void)registered;
        host = ui::CreateDialogParam(reinterpret_cast<ui::HINSTANCE>(&tag), kHost, nullptr, host_proc, 0);
        // The registry gets pointers to members of this fixture rather than to heap objects. They
        // must therefore leave the registry before the members are destroyed, which the destructor
        // sees to.
        core().add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        core().add<ui_control>(service_ptr_t<ui_control>(&control));
    }
    ~OrderedListPages() override {
        // The page was made with the host as its parent and holds the callback, so it is let go
        // while both still exist.
        page.release();
        ui::DestroyWindow(host);
        // The queue and the user interface end before the fixture's registry.
        core().reset();
    }

    // Keeps the page alive for the rest of the test and points the driver at the page's own
    // window, so that control numbers such as ordered_list are looked up there and not in the
    // host.
    void show(service_ptr_t<preferences_page_instance> made) {
        page = std::move(made);
        ui::HWND window = ui::detail::to_hwnd(page->get_wnd());
        ui::ShowWindow(window, ui::SW_SHOW);
        drv.use(window);
        drv.pump();
    }
    // Decoders and stored settings are put in place before this call, because the rows are
    // expected to reflect them as soon as the page is open.
    void open_decoding() {
        show(tlyn::decoding_page_create(host, service_ptr_t<preferences_page_callback>(&callback), priority));
    }
    void open_filters() {
        show(tlyn::info_filters_page_create(host, service_ptr_t<preferences_page_callback>(&callback),
                                            filters));
    }

    // The rows as "[x] name | Configure".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto list = drv.list(r::ordered_list);
        const auto cells = drv.cells(r::ordered_list);
        // A row with a single cell gives an empty text after the bar instead of reading past the
        // end. A ticked filter without a page reads "[x] Filter B | ".
        for (std::size_t i = 0; i < cells.size(); ++i)
            out.push_back(std::string(list.checked(static_cast<int>(i)) ? "[x] " : "[ ] ") + cells[i][0] +
                          " | " + (cells[i].size() > 1 ? cells[i][1] : ""));
        return out;
    }
    void select_row(int row) { drv.list(r::ordered_list).select(row); }
    // Pumps after the key so that messages it posted are handled before the test looks at the
    // list.
    void keys(const char* k) {
        drv.key(k);
        drv.pump();
    }

    ui::test::Driver drv;
    ui::HWND host = nullptr;
    service_impl_single_t<recording_callback> callback;
    // Holds main-thread callbacks until run_all, which lets a test tell work that was queued from
    // work already done.
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::recording_ui_control> control;
    service_ptr_t<preferences_page_instance> page;
};

TEST_F(OrderedListPages, DecodingRowsShowNamesAndTheLegacyPlace) {
    add(input_spec::of(A, "Alpha decoder"));
    add(make_legacy_input({"old"}));
    add(input_spec::of(B, "Beta decoder").with_page(PAGE));
    open_decoding();
    // New inputs go first in registration order; the legacy place goes last.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"[x] Alpha decoder | Configure", "[x] Beta decoder | Configure",
                                        "[x] Unnamed legacy decoder | Configure"}));
    // 0x10000 is the state this page has with no edits pending. The tests below compare later
    // states with it.
    EXPECT_EQ(page->get_state(), 0x10000u);
    const auto list = drv.accessible_tree(drv.item(r::ordered_list));
    EXPECT_EQ(list.name, "List of available decoders");
    ASSERT_FALSE(list.children.empty());
    EXPECT_EQ(list.children[0].name, "Alpha decoder, enabled");
    drv.lint_layout();
}

// A profile whose decoders are all missing: their rows keep their places
// and ticks, nothing opens from them, and Apply writes them back.
TEST_F(OrderedListPages, MissingDecodersKeepTheirRowsAndApplyKeepsThem) {
    // No decoder is registered in this test, so both stored GUIDs become "Missing decoder" rows in
    // stored order, C then A. The second is unticked because A is in the disabled set.
    store_order({C, A});
    disabled.set({A});
    open_decoding();
    EXPECT_EQ(rows(), (std::vector<std::string>{"[x] Missing decoder | Configure",
                                                "[ ] Missing decoder | Configure"}));
    select_row(0);
    // The handler is set before the menu is opened, as it has to be ready to answer while the menu
    // is up.
    drv.expect_menu([](ui::test::Menu& m) {
        EXPECT_TRUE(m.items()[0].grayed);
        m.dismiss();
    });
    drv.context_menu(r::ordered_list);
    keys("Enter");
    // Runs whatever Enter might have queued. Without this the empty page list would prove nothing,
    // because a page opened on a later turn would still be waiting.
    queue.run_all();
    EXPECT_TRUE(control.pages.empty());
    page->apply();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{C, A}));
    EXPECT_EQ(disabled.get(), std::vector<GUID>{A});
}

TEST_F(OrderedListPages, UntickingWritesTheDisabledSetInGuidByteOrder) {
    add(input_spec::of(A, "a"));
    add(input_spec::of(B, "b"));
    add(input_spec::of(C, "c"));
    open_decoding();                           // a, b, c
    drv.list(r::ordered_list).check(0, false); // a
    drv.list(r::ordered_list).check(1, false); // b
    // The unticks add 0x5 to the resting 0x10000, and apply takes it away again below.
    EXPECT_EQ(page->get_state(), 0x10005u);
    // Two edits are expected to bring one notice in total, not one for each.
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(drv.accessible_tree(drv.item(r::ordered_list)).children[0].name, "a, disabled");
    page->apply();
    // The rows stand as a, b, but the saved set is B, A. The filters page differs here: it saves
    // its disabled list in row order.
    EXPECT_EQ(disabled.get(), (std::vector<GUID>{B, A}));
    EXPECT_EQ(page->get_state(), 0x10000u);
    // Space toggles every selected row.
    drv.list(r::ordered_list).select(0);
    keys("Space");
    // Row a was left unticked by the steps above, so one toggle ticks it again.
    EXPECT_EQ(rows()[0], "[x] a | Configure");
}

TEST_F(OrderedListPages, MovingADecoderToTheTopMakesItAskedFirst) {
    add(input_spec::of(A, "a"));
    add(input_spec::of(B, "b"));
    add(input_spec::of(C, "c"));
    open_decoding(); // a, b, c
    // Row c climbs from a, b, c to a, c, b and then to c, a, b. The third key press must leave
    // that order alone and not wrap round.
    select_row(2);
    keys("Ctrl+Shift+Up");
    keys("Ctrl+Shift+Up");
    keys("Ctrl+Shift+Up"); // already at the top: nothing
    EXPECT_EQ(rows()[0], "[x] c | Configure");
    // The selection travels with the moved row, which is what lets repeated key presses keep
    // moving the same decoder.
    EXPECT_EQ(drv.list(r::ordered_list).selected(), std::vector<int>{0});
    page->apply();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{C, A, B}));
    input_entry_list candidates;
    service_enum_t<input_entry> entries;
    // Collects the entries as they are registered and sorts them with the same priority object the
    // page was given, so the applied order is checked by its effect and not just in the stored
    // list.
    for (service_ptr_t<input_entry> e; entries.next(e);)
        candidates.push_back(e);
    priority.sort_inputs(candidates);
    service_ptr_t<input_entry_v2> first;
    // An assertion rather than an expectation, because the next line would go through a null
    // pointer if the query failed.
    ASSERT_TRUE(candidates.front()->service_query_t(first));
    EXPECT_EQ(first->get_guid(), C);
}

TEST_F(OrderedListPages, ConfigureOpensTheDecodersPageOrIsGreyed) {
    add(input_spec::of(A, "plain"));
    add(input_spec::of(B, "with page").with_page(PAGE));
    open_decoding(); // plain, with page
    select_row(0);
    drv.expect_menu([](ui::test::Menu& m) {
        EXPECT_TRUE(m.items()[0].grayed);
        EXPECT_EQ(m.items()[0].text, "Configure");
        m.dismiss();
    });
    drv.context_menu(r::ordered_list);
    keys("Enter"); // activating the row does nothing
    // Nothing may even be queued for a decoder without a page. The next two lines then check that
    // running the queue opens nothing either.
    EXPECT_EQ(queue.size(), 0u);
    queue.run_all();
    EXPECT_TRUE(control.pages.empty());
    drv.advance(1000); // no double click
    select_row(1);
    drv.expect_menu([](ui::test::Menu& m) {
        EXPECT_FALSE(m.items()[0].grayed);
        m.choose("Configure");
    });
    drv.context_menu(r::ordered_list);
    // Choosing the item queues the opening and returns. The page list stays empty until run_all,
    // then holds PAGE once.
    EXPECT_EQ(queue.size(), 1u); // on a later turn
    EXPECT_TRUE(control.pages.empty());
    queue.run_all();
    EXPECT_EQ(control.pages, std::vector<GUID>{PAGE});
    // A click on the row's Configure cell, at the list's right end.
    ui::HWND list = drv.item(r::ordered_list);
    // LVM_GETITEMRECT reads the wanted part of the row from the left field on entry. Zero asks for
    // the bounds of the whole row, so rc.right is the end of its last column.
    ui::RECT rc{};
    ui::SendMessage(list, ui::LVM_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&rc));
    // Moves the clock on so that this press is not paired with an earlier one as a double click.
    drv.advance(1000);
    drv.mouse_move(list, rc.right - 6, (rc.top + rc.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    queue.run_all();
    // The recorded list grows across the test: the first PAGE came from the menu and the second
    // from this click.
    EXPECT_EQ(control.pages, (std::vector<GUID>{PAGE, PAGE}));
}

TEST_F(OrderedListPages, ApplyWithoutChangesStillRewritesBothLists) {
    add(input_spec::of(A, "a"));
    add(input_spec::of(B, "b"));
    disabled.set({A});
    open_decoding();
    // Something else wrote the stored lists meanwhile.
    const auto other = tlyn::guid_list_setting::serialize({C});
    // Writes {C} straight to the store behind the open page, so the stored order no longer matches
    // the rows.
    env.store->setConfigBlob(decoder_order_key, other.data(), other.size());
    page->apply();
    // Apply saves the page's own rows, A and B, and the {C} written meanwhile is lost, although
    // the user changed nothing.
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A, B}));
    EXPECT_EQ(disabled.get(), std::vector<GUID>{A});
}

TEST_F(OrderedListPages, FiltersListTheOrderFirstThenByGuidBytesAndApply) {
    core().add<info_filter>(new service_impl_t<test_filter>(A, "Filter A"));
    core().add<info_filter>(new service_impl_t<test_filter>(C, "Filter C", PAGE));
    core().add<info_filter>(new service_impl_t<test_filter>(B, "Filter B"));
    // GUID 99 belongs to no registered filter. It gets no row, unlike a missing decoder on the
    // other page, and it is gone from the order once Apply has saved.
    filter_order.set({C, make_guid(99)});
    filter_disabled.set({A});
    open_filters();
    // C leads because the stored order names it. B and A are not in that order, so they follow by
    // GUID bytes, not in the order they were registered.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"[x] Filter C | Configure", "[x] Filter B | ", "[ ] Filter A | "}));
    // This page rests at 0x10008 where the decoding page rests at 0x10000. The edits below add
    // 0x1.
    EXPECT_EQ(page->get_state(), 0x10008u);
    // Row 2 is Filter A. Moving it up turns C, B, A into C, A, B, and it keeps its cleared tick.
    select_row(2);
    keys("Ctrl+Shift+Up");
    drv.list(r::ordered_list).check(0, false); // C
    EXPECT_EQ(page->get_state(), 0x10009u);
    page->apply();
    EXPECT_EQ(filter_order.get(), (std::vector<GUID>{C, A, B}));
    // C comes first here although A sorts before C by bytes (2 against 3), so the result can tell
    // row order from GUID order.
    EXPECT_EQ(filter_disabled.get(), (std::vector<GUID>{C, A})); // in row order
    // Reset ticks all the rows and keeps their order; sorting by bytes would have given B, A, C.
    // The state shows 0x1 again, as after an edit.
    page->reset();
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"[x] Filter C | Configure", "[x] Filter A | ", "[x] Filter B | "}));
    EXPECT_EQ(page->get_state(), 0x10009u);
}

TEST_F(OrderedListPages, TheFiltersPageHidesWithoutFilters) {
    service_impl_single_t<tlyn::info_filters_page_service> service;
    // The same service object is asked before and after a filter is added, so the answer has to be
    // worked out at each call and not kept from the first.
    EXPECT_TRUE(service.is_hidden());
    core().add<info_filter>(new service_impl_t<test_filter>(A, "Filter A"));
    EXPECT_FALSE(service.is_hidden());
}

TEST_F(OrderedListPages, UiPreferencesPagesDemo) {
    add(input_spec::of(A, "Alpha decoder"));
    add(input_spec::of(B, "Beta decoder").with_page(PAGE));
    add(make_legacy_input({"old"}));
    open_decoding();
    drv.list(r::ordered_list).check(1, false);
    // Turns the driver from the page to the host, so the layout check and the picture take in the
    // page inside its frame.
    drv.use(host);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiDecodingPage");
    // Lets the first page go before the second is made. Otherwise show would replace it after the
    // new page already existed in the same host.
    page.release();
    core().add<info_filter>(new service_impl_t<test_filter>(make_guid(10), "Filter A", PAGE));
    core().add<info_filter>(new service_impl_t<test_filter>(make_guid(11), "Filter B"));
    open_filters();
    drv.use(host);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiInfoFiltersPage");
}

} // namespace
