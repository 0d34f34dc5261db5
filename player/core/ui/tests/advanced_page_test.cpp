// The Advanced page over a small tree of test entries, driven as a user
// drives it: clicks on state images, keys, the filter box on the fake clock,
// the text editor and the context menu.
#include "player/core/ui/advanced_page.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/res/core_dialogs.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/testing/counting_page_callback.h"
#include "sdk/testing/test_core_api.h"

using namespace ui;
namespace r = tlyn_core::res;

namespace {

// Runs the Advanced preferences page over a small tree of entries kept in memory. The fixture
// registers the entries in a test core and creates a host dialog; open() then puts a page on that
// host and points the driver at it. The tests act through the tree, the filter box and the menu,
// and compare tree rows and state images, the page's state with the callback count, and g_writes,
// which shows what apply() handed to the entries. Edits stay in the page until apply(). g_writes
// and the page's memory of collapsed branches outlive a page, so the constructor clears both.
GUID id(uint32_t n) {
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// Every write an entry receives, by label.
std::map<std::string, std::vector<std::string>> g_writes;

// A checkbox or radio entry whose value lives in memory. Only set_state logs to g_writes; reset()
// changes the value silently, so a logged "on" or "off" proves that the page wrote it.
class checkbox : public advconfig_checkbox_item_v2 {
public:
    // guid and parent are small numbers that id() turns into GUIDs, and the parent number is what
    // places the entry below a branch. state is the present value, fallback the one that reset()
    // and get_default_state() use.
    checkbox(std::string label, uint32_t guid, uint32_t parent, double priority, bool state, bool fallback,
             bool radio = false, uint32_t flags = 0)
        : m_label(std::move(label)), m_guid(id(guid)), m_parent(id(parent)), m_priority(priority),
          m_state(state), m_default(fallback), m_radio(radio), m_flags(flags) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_label.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent() override { return m_parent; }
    void reset() override { m_state = m_default; }
    double get_sort_priority() override { return m_priority; }
    bool get_state() override { return m_state; }
    void set_state(bool state) override {
        m_state = state;
        g_writes[m_label].push_back(state ? "on" : "off");
    }
    bool is_radio() override { return m_radio; }
    bool get_default_state() override { return m_default; }
    // These flags belong to the entry, not to its value: Tooltips passes 0x02 | 0x01 here so that
    // a test can see which of the two bits reaches the page's state.
    uint32_t get_preferences_flags() override { return m_flags; }

private:
    std::string m_label;
    GUID m_guid, m_parent;
    double m_priority;
    bool m_state, m_default, m_radio;
    uint32_t m_flags;
};

// A text entry whose validate trims blanks at both ends.
class text_entry : public advconfig_string_item_v2 {
public:
    text_entry(std::string label, uint32_t guid, uint32_t parent, double priority, std::string value,
               std::string fallback, uint32_t flags = 0)
        : m_label(std::move(label)), m_guid(id(guid)), m_parent(id(parent)), m_priority(priority),
          m_value(std::move(value)), m_default(std::move(fallback)), m_flags(flags) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_label.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent() override { return m_parent; }
    void reset() override { m_value = m_default; }
    double get_sort_priority() override { return m_priority; }
    void get_state(zcl::string_base& out) override { out.set_bounded(m_value.c_str()); }
    // A length of SIZE_MAX means that the text ends at its terminating zero; another length is
    // taken literally, so the text need not be terminated.
    void set_state(const char* text, std::size_t length) override {
        m_value.assign(text, length == SIZE_MAX ? std::strlen(text) : length);
        g_writes[m_label].push_back(m_value);
    }
    // Carries the digits-only flag of Limit. It is separate from get_preferences_flags() below,
    // which is 0 for text entries, so editing one adds no restart bit.
    uint32_t get_flags() override { return m_flags; }
    void get_default_state(zcl::string_base& out) override { out.set_bounded(m_default.c_str()); }
    void validate(const char* text, zcl::string_base& out) override {
        std::string v = text;
        // "  new  " first loses its two leading blanks, and then everything after the last other
        // character, which leaves "new". For a text of blanks both searches give npos: the first
        // erase empties the string, and npos + 1 wraps to 0, so the second erase starts at 0 of an
        // empty string and is valid.
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(' ') + 1);
        out.set_bounded(v.c_str());
    }
    uint32_t get_preferences_flags() override { return 0; }

private:
    std::string m_label;
    GUID m_guid, m_parent;
    double m_priority;
    std::string m_value, m_default;
    uint32_t m_flags;
};

using recording_callback = tam_testing::counting_page_callback;

constexpr int kHost = 9100;
constexpr DialogItem kHostItems[] = {{-2, "Static", "", 0, 0, 1, 1, WS_CHILD}};
constexpr DialogTemplate kHostTemplate{.id = kHost,
                                       .cx = 340,
                                       .cy = 296,
                                       .style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT,
                                       .caption = "Preferences: Advanced",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kHostItems};
// Its address serves as the module handle under which the host template is registered; the value
// itself is not used.
int tag;
HINSTANCE host_module() {
    // The static makes the registration run once per process, although each test builds a new
    // fixture and asks for the module again.
    static const bool registered = register_dialog(reinterpret_cast<HINSTANCE>(&tag), &kHostTemplate);
    (void)registered;
    return reinterpret_cast<HINSTANCE>(&tag);
}
INT_PTR host_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Fifty characters already make the tree add "...": whole_tree expects the full 50 followed by the
// dots.
const std::string fifty(50, 'x');

// Display (1) > {Tooltips (10, on, restart flag), Mode (2) > {Fast (11, on),
// Slow (12)}, Title (13, "abc")}; Tools (3) > {Limit (14, digits), Long (15,
// 50 characters)}; Empty (4) with nothing below.
class AdvancedPage : public ::testing::Test {
protected:
    AdvancedPage() {
        g_writes.clear();
        // The screen-reader test turns this flag on and it is not tied to a fixture, so each test
        // starts by turning it off.
        acc::set_client_object_requested(false);
        // Without this, branches collapsed by an earlier test would open collapsed in the next
        // one.
        tlyn_core::advanced_page_forget_collapsed();
        add(new service_impl_t<advconfig_branch_entry>("Display", id(1), advconfig_root_guid, 0));
        add(new service_impl_t<advconfig_branch_entry>("Tools", id(3), advconfig_root_guid, 1));
        // Empty is registered like the other branches, but has no entry below it, so the tree
        // leaves it out.
        add(new service_impl_t<advconfig_branch_entry>("Empty", id(4), advconfig_root_guid, 2));
        add(new service_impl_t<checkbox>("Tooltips", 10, 1, 0, true, true, false, 0x02 | 0x01));
        add(new service_impl_t<advconfig_branch_entry>("Mode", id(2), id(1), 1));
        // Fast is on with default off and Slow is off with default on, so a reset visibly swaps
        // the two.
        add(new service_impl_t<checkbox>("Fast", 11, 2, 0, true, false, true));
        add(new service_impl_t<checkbox>("Slow", 12, 2, 1, false, true, true));
        add(new service_impl_t<text_entry>("Title", 13, 1, 2, "abc", "def"));
        add(new service_impl_t<text_entry>("Limit", 14, 3, 0, "10", "5",
                                           advconfig_string_item::flag_is_numeric));
        add(new service_impl_t<text_entry>("Long", 15, 3, 1, fifty, ""));
        // A plain pointer to a member of this fixture. It has to be set before open() and cleared
        // again before the member goes.
        g_core_api = &core;
        host = CreateDialogParam(host_module(), kHost, nullptr, host_proc, 0);
    }
    ~AdvancedPage() override {
        // The page goes first, while its parent window, the callback and the core still exist;
        // then the host window, and the core pointer last.
        page.release();
        DestroyWindow(host);
        g_core_api = nullptr;
    }

    void add(advconfig_item* entry) { core.add<advconfig_item>(service_ptr_t<advconfig_item>(entry)); }

    void open() {
        // A second open() without a release is allowed: the new page is created first, and the
        // assignment then drops the reference to the old one.
        page = service_impl_single_t<tlyn_core::advanced_page_service>().instantiate(
            detail::to_handle(host), service_ptr_t<preferences_page_callback>(&callback));
        page_window = detail::to_hwnd(page->get_wnd());
        ShowWindow(page_window, SW_SHOW);
        // Control ids are looked up in the window named here, so tree() and the filter box refer
        // to the newest page.
        drv.use(page_window);
        drv.pump();
    }

    HWND tree() { return drv.item(r::advanced_tree); }

    // The item whose text starts with the label, depth first.
    HTREEITEM find(const std::string& label, HTREEITEM from = TVI_ROOT) {
        // Wraps TVM_GETNEXTITEM. The code says which way to go from h: the root, the first child
        // or the next sibling.
        auto next = [&](UINT code, HTREEITEM h) {
            return reinterpret_cast<HTREEITEM>(
                SendMessage(tree(), TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(h)));
        };
        // TVI_ROOT is a marker and not a real item, so the top level is entered through TVGN_ROOT
        // and deeper levels through TVGN_CHILD.
        for (HTREEITEM c = from == TVI_ROOT ? next(TVGN_ROOT, nullptr) : next(TVGN_CHILD, from); c;
             c = next(TVGN_NEXT, c)) {
            // The label needs to match only the start, so "Title" finds "Title : abc" whatever its
            // value. A parent is tested before its children, and the first hit wins, so a label
            // must not also begin an earlier row.
            if (text(c).rfind(label, 0) == 0) return c;
            if (HTREEITEM hit = find(label, c)) return hit;
        }
        // A label that is not in the tree gives a null handle; the callers pass it on unchecked.
        return nullptr;
    }
    std::string text(HTREEITEM h) {
        char buffer[256] = {};
        TVITEM it;
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = h;
        it.pszText = buffer;
        it.cchTextMax = sizeof buffer;
        SendMessage(tree(), TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
        return buffer;
    }
    bool expanded(const std::string& label) {
        TVITEM it;
        it.mask = TVIF_STATE | TVIF_HANDLE;
        it.hItem = find(label);
        it.stateMask = TVIS_EXPANDED;
        SendMessage(tree(), TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
        return (it.state & TVIS_EXPANDED) != 0;
    }
    // The state image index sits in bits 12 to 15 of the item's state, so 0x2000 gives 2. The
    // tests rely on 1 and 2 for a checkbox off and on, 3 and 4 for a radio entry off and on, and 0
    // for a row without an image.
    int image(const std::string& label) {
        TVITEM it;
        it.mask = TVIF_STATE | TVIF_HANDLE;
        it.hItem = find(label);
        it.stateMask = TVIS_STATEIMAGEMASK;
        SendMessage(tree(), TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
        return static_cast<int>((it.state & TVIS_STATEIMAGEMASK) >> 12);
    }
    // Null while no label is being edited, which is how the tests tell that an edit has ended.
    HWND editor() { return reinterpret_cast<HWND>(SendMessage(tree(), TVM_GETEDITCONTROL, 0, 0)); }
    void select(const std::string& label) {
        // Keys go to the focused window, so the tree takes the focus before the item is selected.
        SetFocus(tree());
        SendMessage(tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(find(label)));
        drv.pump();
    }
    // A click on the state image, just left of the label.
    void click_state(const std::string& label) {
        RECT rc{};
        *reinterpret_cast<HTREEITEM*>(&rc) = find(label);
        SendMessage(tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rc));
        // TRUE above asked for the rectangle of the text alone, so 8 pixels left of it lies on the
        // state image and not on the label.
        drv.mouse_move(tree(), rc.left - 8, (rc.top + rc.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    void key_on(const std::string& label, const char* keys) {
        select(label);
        drv.key(keys);
        drv.pump();
    }
    void type_filter(const std::string& text) {
        SetFocus(drv.item(r::advanced_filter));
        for (char c : text) {
            drv.chr(std::string(1, c));
            drv.pump();
            // The clock also moves after the last character, so 50 ms of the filter's wait have
            // already passed when this returns.
            drv.advance(50);
        }
    }

    test::Driver drv;
    // g_core_api points here between the constructor and the destructor body.
    tam_testing::test_core_api core;
    HWND host = nullptr;
    HWND page_window = nullptr;
    // Lives in the fixture, not on the heap, and counts the page's change notices over the whole
    // test, also across several open() calls.
    service_impl_single_t<recording_callback> callback;
    service_ptr_t<preferences_page_instance> page;
};

// The rows in display order, indented by two blanks per level. Tests index into this order: row 5
// is Title, row 7 Limit and row 8 Long. Empty is missing because nothing is below it.
const std::vector<std::string> whole_tree = {
    "Display",  "  Tooltips",   "  Mode",
    "    Fast", "    Slow",     "  Title : abc",
    "Tools",    "  Limit : 10", "  Long : " + std::string(50, 'x') + "...",
};

TEST_F(AdvancedPage, ShowsTheTreeWithStateImagesAndCutValues) {
    open();
    EXPECT_EQ(drv.rows(r::advanced_tree), whole_tree);
    EXPECT_EQ(image("Tooltips"), 2);
    EXPECT_EQ(image("Fast"), 4);
    EXPECT_EQ(image("Slow"), 3);
    EXPECT_EQ(image("Display"), 0);
    EXPECT_EQ(image("Title"), 0);
    // The state of a page without pending changes. Other tests compare against the same value with
    // bit 0 added once something is recorded.
    EXPECT_EQ(page->get_state(), 0x10008u);
}

TEST_F(AdvancedPage, AScreenReaderGetsPlainCheckboxesForRadioEntries) {
    acc::set_client_object_requested(true);
    open();
    EXPECT_EQ(image("Fast"), 2);
    EXPECT_EQ(image("Slow"), 1);
    // Only the images differ for a screen reader. Turning Slow on still turns Fast off, so the
    // entries keep acting as a group.
    click_state("Slow");
    EXPECT_EQ(image("Slow"), 2);
    EXPECT_EQ(image("Fast"), 1);
}

TEST_F(AdvancedPage, ClickingTheRadioThatIsOnRecordsNothing) {
    open();
    click_state("Fast");
    EXPECT_EQ(image("Fast"), 4);
    // A radio entry that is on cannot be clicked off, so no change is recorded and the callback
    // stays silent.
    EXPECT_EQ(callback.calls, 0);
    EXPECT_EQ(page->get_state() & 1u, 0u);
}

TEST_F(AdvancedPage, ARadioClickTurnsItsSiblingsOffAndApplyWritesBoth) {
    open();
    click_state("Slow");
    EXPECT_EQ(image("Slow"), 4);
    EXPECT_EQ(image("Fast"), 3);
    EXPECT_EQ(page->get_state(), 0x10009u);
    // Nothing reaches the entries before apply(). This check must come before the lookups below,
    // because indexing the map with a missing label adds an empty list.
    EXPECT_TRUE(g_writes.empty());
    page->apply();
    EXPECT_EQ(g_writes["Fast"], std::vector<std::string>{"off"});
    EXPECT_EQ(g_writes["Slow"], std::vector<std::string>{"on"});
    // Applying takes back bit 0: 0x10009 before, 0x10008 after.
    EXPECT_EQ(page->get_state(), 0x10008u);
}

TEST_F(AdvancedPage, ACheckboxTurnedOffAndOnLeavesNoChange) {
    open();
    drv.tree(r::advanced_tree).check("Tooltips", false);
    // Only the restart bit of the entry's flags passes, not its bit 0x01.
    EXPECT_EQ(page->get_state(), 0x10008u | 0x01 | 0x02);
    drv.tree(r::advanced_tree).check("Tooltips", true);
    EXPECT_EQ(page->get_state(), 0x10008u);
    // Both steps notify the callback, even though the second one brings the value back to where it
    // began and the state to unchanged.
    EXPECT_EQ(callback.calls, 2);
}

TEST_F(AdvancedPage, SpaceTogglesACheckboxAndOpensTheEditorOfAText) {
    open();
    key_on("Tooltips", "Space");
    EXPECT_EQ(image("Tooltips"), 1);
    EXPECT_EQ(editor(), nullptr);
    key_on("Title", "Space");
    ASSERT_NE(editor(), nullptr);
    // While the editor is open the row shows the bare label; the value has moved into the editor,
    // without the " : " in front.
    EXPECT_EQ(drv.rows(r::advanced_tree)[5], "  Title");
    char buffer[64] = {};
    GetWindowText(editor(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(AdvancedPage, AnEditedTextIsValidatedRecordedAndApplied) {
    open();
    select("Title : abc");
    drv.key_down(0x71); // F2
    drv.key_up(0x71);
    drv.pump();
    ASSERT_NE(editor(), nullptr);
    // The typed text replaces "abc", and Enter passes it through the entry's validate, so "  new
    // " is shown and later written as "new".
    drv.chr("  new  ");
    drv.pump();
    drv.key("Enter");
    drv.pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(drv.rows(r::advanced_tree)[5], "  Title : new");
    EXPECT_EQ(drv.rows(r::advanced_tree).size(), whole_tree.size()); // the child is gone
    EXPECT_EQ(page->get_state() & 1u, 1u);
    page->apply();
    EXPECT_EQ(g_writes["Title"], std::vector<std::string>{"new"});
    EXPECT_EQ(page->get_state(), 0x10008u);
}

TEST_F(AdvancedPage, AnEditEqualToTheValueOrCancelledRecordsNothing) {
    struct step {
        const char* typed;
        const char* key;
    };
    // Two ways to end an edit without a change: confirming the value the entry already has, and
    // cancelling a different one.
    for (const step s : {step{"abc", "Enter"}, step{"other", "Escape"}}) {
        SCOPED_TRACE(s.key);
        open();
        key_on("Title", "Space");
        ASSERT_NE(editor(), nullptr);
        drv.chr(s.typed);
        drv.pump();
        drv.key(s.key);
        drv.pump();
        EXPECT_EQ(editor(), nullptr);
        EXPECT_EQ(drv.rows(r::advanced_tree), whole_tree);
        // The callback's count is not reset between the passes, so 0 in the second pass covers
        // both.
        EXPECT_EQ(callback.calls, 0);
        EXPECT_EQ(page->get_state(), 0x10008u);
    }
}

TEST_F(AdvancedPage, ADigitsOnlyEntryRefusesLetters) {
    open();
    key_on("Limit", "Space");
    ASSERT_NE(editor(), nullptr);
    drv.chr("a4b2");
    drv.pump();
    char buffer[64] = {};
    GetWindowText(editor(), buffer, sizeof buffer);
    // The letters are dropped while typing and the digits kept in order: "a4b2" leaves "42".
    EXPECT_STREQ(buffer, "42");
    key_on("Title", "Space"); // another entry's editor takes no such limit
    drv.chr("a4");
    drv.pump();
    GetWindowText(editor(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a4");
}

TEST_F(AdvancedPage, TheFilterWaitsForTheLastKeystroke) {
    open();
    type_filter("Title"); // 50 ms apart
    EXPECT_EQ(drv.rows(r::advanced_tree), whole_tree);
    drv.advance(149); // 199 ms after the last
    // Typing left 50 ms after the last key, so 149 more make 199 and the old rows still stand. One
    // further millisecond reaches 200 and the filter runs.
    EXPECT_EQ(drv.rows(r::advanced_tree), whole_tree);
    drv.advance(1);
    // A match is shown below its branch, so Display stays although its own name does not contain
    // the text.
    EXPECT_EQ(drv.rows(r::advanced_tree), (std::vector<std::string>{"Display", "  Title : abc"}));
}

TEST_F(AdvancedPage, FiltersThatMatchNothingShowOneLine) {
    struct filter_case {
        const char* text;
        std::vector<std::string> rows;
    };
    open();
    // The cases run on one page in this order, so the empty filter must also bring the whole tree
    // back after "zzz". Blanks count as a filter, not as an empty box. "slow" finds Slow
    // regardless of case, and Fast, the other radio entry of Mode, stays beside it.
    for (const filter_case& c :
         {filter_case{"   ", {"No matching items:    "}}, filter_case{"zzz", {"No matching items: zzz"}},
          filter_case{"", whole_tree}, filter_case{"slow", {"Display", "  Mode", "    Fast", "    Slow"}}}) {
        SCOPED_TRACE(c.text);
        SetWindowText(drv.item(r::advanced_filter), c.text);
        // SetWindowText changes the box in one step, so a single wait of 200 ms is enough.
        drv.advance(200);
        EXPECT_EQ(drv.rows(r::advanced_tree), c.rows);
    }
}

TEST_F(AdvancedPage, ResetRecordsEveryDefault) {
    open();
    page->reset();
    // One notice for the whole page, not one per entry.
    EXPECT_EQ(callback.calls, 1);
    // Bits 0 and 1 are both set, although Tooltips already had its default: a reset records the
    // default even where it equals the present value, and so the restart bit counts too. For the
    // same reason apply() below writes "on" to Tooltips.
    EXPECT_EQ(page->get_state() & 3u, 3u);
    EXPECT_EQ(image("Fast"), 3);
    EXPECT_EQ(image("Slow"), 4);
    EXPECT_EQ(drv.rows(r::advanced_tree)[5], "  Title : def");
    // The default of Long is an empty string, which the tree shows as "<empty>" rather than as a
    // blank.
    EXPECT_EQ(drv.rows(r::advanced_tree)[8], "  Long : <empty>");
    page->apply();
    EXPECT_EQ(g_writes["Title"], std::vector<std::string>{"def"});
    EXPECT_EQ(g_writes["Limit"], std::vector<std::string>{"5"});
    EXPECT_EQ(g_writes["Tooltips"], std::vector<std::string>{"on"});
}

TEST_F(AdvancedPage, TheContextMenuOffersWhatTheItemAllows) {
    open();
    using items = std::vector<std::string>;
    auto texts = [](test::Menu& m) {
        items out;
        for (const auto& i : m.items())
            out.push_back(i.separator ? "-" : i.text);
        return out;
    };
    struct menu_case {
        const char* item;
        items shown;
    };
    for (const menu_case& c :
         {menu_case{"Title", {"&Reset", "-", "Expand all branches", "Collapse all branches"}},
          menu_case{"Display",
                    {"Reset &branch", "-", "Expand branch", "Collapse branch", "-", "Expand all branches",
                     "Collapse all branches"}}}) {
        SCOPED_TRACE(c.item);
        select(c.item);
        items seen;
        // The menu runs its own loop inside the SendMessage below, so the handler has to be in
        // place before the message is sent.
        drv.expect_menu([&](test::Menu& m) {
            seen = texts(m);
            m.dismiss();
        });
        // The position -1 is what the keyboard's menu key sends. It names no point, so the menu is
        // for the selected item, and select() has to come first.
        SendMessage(page_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree()), -1);
        drv.pump();
        EXPECT_EQ(seen, c.shown);
    }
}

TEST_F(AdvancedPage, ResetBranchAndResetOfARadioGroup) {
    open();
    select("Fast");
    drv.expect_menu([](test::Menu& m) { m.choose("Reset"); });
    SendMessage(page_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree()), -1);
    drv.pump();
    // Resetting one radio entry resets its group: Fast returns to off and Slow to on.
    EXPECT_EQ(image("Fast"), 3);
    EXPECT_EQ(image("Slow"), 4);
    select("Tools");
    drv.expect_menu([](test::Menu& m) { m.choose("Reset branch"); });
    SendMessage(page_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree()), -1);
    drv.pump();
    // Reset branch reaches the entries below Tools, so Limit goes from 10 to 5.
    EXPECT_EQ(drv.rows(r::advanced_tree)[7], "  Limit : 5");
    EXPECT_EQ(drv.rows(r::advanced_tree)[5], "  Title : abc"); // outside the branch
    // One notice per menu command, also for the branch command that covers both Limit and Long.
    EXPECT_EQ(callback.calls, 2);
}

TEST_F(AdvancedPage, CollapsedBranchesStayCollapsedInANewPage) {
    open();
    select("Display");
    drv.expect_menu([](test::Menu& m) { m.choose("Collapse branch"); });
    SendMessage(page_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree()), -1);
    drv.pump();
    EXPECT_FALSE(expanded("Display"));
    // Collapsing Display from the menu also collapses Mode inside it, while Tools beside it stays
    // open.
    EXPECT_FALSE(expanded("Mode"));
    EXPECT_TRUE(expanded("Tools"));
    drv.tree(r::advanced_tree).expand("Tools", false); // by its button
    // A branch closed by its button is remembered like one closed from the menu.
    EXPECT_TRUE(tlyn_core::advanced_page_branch_collapsed(id(3)));
    page.release();
    // The new page takes its open and closed branches from memory outside the old one, which has
    // already been released.
    open();
    EXPECT_FALSE(expanded("Display"));
    EXPECT_FALSE(expanded("Mode"));
    EXPECT_FALSE(expanded("Tools"));
    select("Tools");
    drv.expect_menu([](test::Menu& m) { m.choose("Expand all branches"); });
    SendMessage(page_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree()), -1);
    drv.pump();
    EXPECT_TRUE(expanded("Display"));
    EXPECT_TRUE(expanded("Mode"));
    EXPECT_TRUE(expanded("Tools"));
    // Expanding everything also removes the branches from that memory; otherwise the next page
    // would close them again.
    EXPECT_FALSE(tlyn_core::advanced_page_branch_collapsed(id(2)));
}

TEST_F(AdvancedPage, ShowEntryClearsAHidingFilterSelectsAndScrolls) {
    open();
    SetWindowText(drv.item(r::advanced_filter), "Title");
    drv.advance(200);
    // The filter hides Long at this point. The clock is not advanced afterwards, so the full tree
    // must return at once and not after the filter's 200 ms.
    tlyn_core::advconfig_page_show_entry(id(15));
    drv.pump();
    EXPECT_EQ(drv.text(r::advanced_filter), "");
    EXPECT_EQ(drv.rows(r::advanced_tree), whole_tree);
    EXPECT_EQ(drv.tree(r::advanced_tree).selected(), "Long : " + fifty + "...");
    EXPECT_EQ(drv.focus(), r::advanced_tree);
    // The tree is taller than its rows, so the top cannot move past the first.
    const auto top = reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    EXPECT_EQ(top, find("Display"));
    // An entry the tree does not hold changes nothing.
    tlyn_core::advconfig_page_show_entry(id(4));
    EXPECT_EQ(drv.tree(r::advanced_tree).selected(), "Long : " + fifty + "...");
}

TEST_F(AdvancedPage, UiPreferencesPagesDemo) {
    open();
    SetWindowText(drv.item(r::advanced_filter), "i");
    drv.advance(200);
    key_on("Title", "Space");
    ASSERT_NE(editor(), nullptr);
    // Layout check and picture are taken with the host as the driver's window and the label editor
    // still open; helpers such as tree() look in the page and must not be used after this.
    drv.use(host);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiAdvancedPage");
}

} // namespace
