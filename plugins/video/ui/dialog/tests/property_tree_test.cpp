// The property tree as its owner and a user meet it: a panel that reflects
// the tree's notifications, items bound to a settings map, edits opened by
// F2 and clicks on the driver's clock, the one change message per change,
// the state-change confirmation, rows deleted while editing and a tree
// destroyed under an open editor.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "plugins/video/ui/cfgtree/prop.h"
#include "plugins/video/ui/cfgtree/tree_ctrl.h"

namespace {

using namespace ui;
namespace prop = cfgtree::prop;

// Child window id of the tree. The hand-made notifications carry it as idFrom, and the tree's
// confirmation is expected to carry it too.
constexpr int kTreeId = 11204;

// Settings held in two maps. A missing key gives the caller's fallback, a set overwrites and
// reports success, and the maps are public so a test can seed a value before binding or read what
// Apply wrote. One instance serves every bound item of a test.
class MapSettings : public IAvSettings {
public:
    int32_t GetInt(const char* key, int32_t fallback) override {
        auto found = ints.find(key);
        return found == ints.end() ? fallback : found->second;
    }
    bool SetInt(const char* key, int32_t value) override {
        ints[key] = value;
        return true;
    }
    std::string GetText(const char* key, const std::string& fallback) override {
        auto found = texts.find(key);
        return found == texts.end() ? fallback : found->second;
    }
    bool SetText(const char* key, const std::string& value) override {
        texts[key] = value;
        return true;
    }
    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
};

// The tree's owner: reflects its notifications and counts what reaches it.
class Panel : public CWindowImpl<Panel> {
public:
    // Entries are tried in order. OnItemChanged has to leave its message unhandled, otherwise the
    // map stops there and the reflection below never sends the notice back to the tree.
    BEGIN_MSG_MAP(Panel)
    MESSAGE_HANDLER(cfgtree::UWM_CFGTREE_CHANGED, OnChanged)
    NOTIFY_CODE_HANDLER(TVN_ITEMCHANGED, OnItemChanged)
    REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

    LRESULT OnChanged(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
        // Both parameters must be zero: the message says that something changed, not which item.
        EXPECT_EQ(wparam, 0u);
        EXPECT_EQ(lparam, 0);
        ++changes;
        return 0;
    }
    LRESULT OnItemChanged(int, NMHDR* header, BOOL& handled) {
        // Copied because the header points at the sender's structure, which need not outlive the
        // call.
        item_changes.push_back(*reinterpret_cast<NMTVITEMCHANGE*>(header));
        handled = FALSE;
        return 0;
    }
    int changes = 0;
    std::vector<NMTVITEMCHANGE> item_changes;
};

// Builds a panel with a subclassed tree that fills it, on the driver's clock. Members are
// destroyed in reverse order, so the driver declared first outlives the panel and the tree. The
// tree sits in a unique_ptr so that a test can destroy the object while its window still exists;
// after that the helpers that dereference it must not be called.
class PropertyTree : public ::testing::Test {
protected:
    explicit PropertyTree(uint64_t start_ms = 1'000'000) : drv(start_ms) {}
    void SetUp() override {
        // The window classes have to be registered before CreateWindowEx can make a tree view or
        // an editor.
        register_controls();
        detail::register_up_down();
        panel.Create(nullptr, RECT{100, 100, 500, 400}, "Panel", WS_POPUP | WS_VISIBLE);
        HWND control = CreateWindowEx(
            0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
            0, 0, 400, 300, panel, reinterpret_cast<HMENU>(static_cast<intptr_t>(kTreeId)), nullptr, nullptr);
        // The control is created plain and then subclassed; Init follows once the object has a
        // window. A failure here is fatal in SetUp, so the test body does not run.
        ASSERT_TRUE(tree->SubclassWindow(control));
        tree->Init();
        SetActiveWindow(panel);
        SetFocus(*tree);
        drv.pump();
    }
    void TearDown() override {
        // Some tests destroy the panel themselves, so the window is checked first.
        if (panel.IsWindow()) panel.DestroyWindow();
        drv.pump();
    }

    // Inserts a row, labels it, then attaches and binds the item, in that order, so the label is
    // in place when the item starts to show its value: "Genre" with "Rock" reads "Genre : Rock"
    // afterwards. The tree keeps its own reference to the item. With bind false the item has no
    // settings source.
    HTREEITEM add(std::shared_ptr<prop::Base> item, const char* label, HTREEITEM parent = TVI_ROOT,
                  bool bind = true) {
        HTREEITEM row = tree->AddItem(item, parent, TVI_LAST);
        set_text(row, label);
        item->Attach(*tree, row);
        if (bind) item->Bind(&settings);
        drv.pump();
        // Whatever was sent while the row was set up is dropped, so a test counts from zero.
        panel.changes = 0;
        return row;
    }
    void set_text(HTREEITEM row, const char* text) {
        TVITEM tv;
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = row;
        // pszText is a non-const pointer, so the text goes through a writable copy that lives
        // until the call returns.
        std::string copy = text;
        tv.pszText = copy.data();
        tree->SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    }
    // Returns the row's text as the control holds it, cut to the buffer's size; the zeroed buffer
    // gives an empty string if nothing is written.
    std::string text(HTREEITEM row) {
        char buffer[512] = {};
        TVITEM tv;
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = row;
        tv.pszText = buffer;
        tv.cchTextMax = sizeof buffer;
        tree->SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
        return buffer;
    }
    // First child row, or null when there is none. An open editor shows up here as a row under its
    // item.
    HTREEITEM child(HTREEITEM row) {
        return reinterpret_cast<HTREEITEM>(
            tree->SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(row)));
    }
    void select(HTREEITEM row) {
        tree->SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
    }
    // F2 on the selected row, as a user presses it.
    void f2(HTREEITEM row) {
        select(row);
        // The driver's keys go to the focused window, so the tree needs the focus before F2 is
        // pressed.
        SetFocus(*tree);
        drv.key_down(VK_F2);
        drv.key_up(VK_F2);
        drv.pump();
    }
    // Finds the open editor through the focus: the focused window if its class is "Edit",
    // otherwise null. A box that is open without the focus therefore counts as none.
    HWND editor() {
        HWND focus = GetFocus();
        char name[32] = {};
        if (focus) GetClassName(focus, name, sizeof name);
        return std::string(name) == "Edit" ? focus : nullptr;
    }
    // Replaces the box's text and ends the edit with Enter. The fatal assertion leaves this helper
    // alone, not the calling test, so callers still check the outcome.
    void type_and_enter(const std::string& typed) {
        HWND box = editor();
        ASSERT_NE(box, nullptr);
        SetWindowText(box, typed.c_str());
        drv.key_down(VK_RETURN);
        // Sent directly, so the edit may be over and the box destroyed when this returns; the
        // handle is not used after it.
        SendMessage(box, WM_CHAR, '\r', 0);
        drv.key_up(VK_RETURN);
        drv.pump();
    }
    void click_label(HTREEITEM row) {
        RECT rect{};
        // TVM_GETITEMRECT reads the item handle from the first bytes of the rectangle it is about
        // to fill, so the handle is copied in there. TRUE asks for the rectangle of the text
        // alone, and the click lands in its middle.
        std::memcpy(static_cast<void*>(&rect), &row, sizeof row);
        ASSERT_TRUE(tree->SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
        drv.mouse_move(*tree, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    // Captions of the tree's direct children of class "Static", in sibling order. The range label
    // beside a number box is found this way.
    std::vector<std::string> statics() {
        std::vector<std::string> out;
        for (HWND w = GetWindow(*tree, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char name[32] = {};
            GetClassName(w, name, sizeof name);
            if (std::string(name) == "Static") out.push_back(get_window_text(w));
        }
        return out;
    }

    test::Driver drv;
    Panel panel;
    std::unique_ptr<cfgtree::TreeCtrl> tree = std::make_unique<cfgtree::TreeCtrl>();
    MapSettings settings;
};

// GetState reads 1 while the value differs from the applied one and 0 again once Apply has stored
// it. The item was given no key, and its value lands under "value".
TEST_F(PropertyTree, SetValueSendsOneChangeAndNothingForTheSameValue) {
    auto item = std::make_shared<prop::String>("Rock");
    HTREEITEM row = add(item, "Genre");
    EXPECT_EQ(text(row), "Genre : Rock");
    item->SetValue("Rock");
    drv.pump();
    EXPECT_EQ(panel.changes, 0);
    item->SetValue("Jazz");
    drv.pump();
    EXPECT_EQ(panel.changes, 1);
    EXPECT_EQ(text(row), "Genre : Jazz");
    EXPECT_EQ(item->GetState(), 1);
    item->Apply();
    EXPECT_EQ(settings.texts["value"], "Jazz");
    EXPECT_EQ(item->GetState(), 0);
}

// One number edit: the allowed range, the item's default, the text typed and the value expected
// after Enter.
struct commit_case {
    uint32_t minimum, maximum, fallback;
    const char* typed;
    uint32_t stored;
};

// A number outside the range is clamped, while text that yields no usable number gives the
// default. 8589934592 is 2^33 and does not fit 32 bits, so it gives 7; keeping just its low bits
// would read 0 and clamp to 1. 2147483648 is 2^31, which fits an unsigned 32-bit value and clamps
// to 0x7FFFFFFF; read as signed it would be negative and clamp to 0.
TEST_F(PropertyTree, TheNumberBoxClampsAndTakesTheDefaultForNoNumber) {
    const commit_case cases[] = {
        {1, 100, 7, "500", 100},
        {1, 100, 7, "0", 1},
        {1, 100, 7, "42", 42},
        {1, 100, 7, "", 7},
        {1, 100, 7, "8589934592", 7}, // 33 bits
        {0, 0x7FFFFFFF, 3, "2147483648", 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto item = std::make_shared<prop::IntMinMax>(c.fallback, c.minimum, c.maximum);
        // Seeded before add, whose Bind loads it. 50 is no case's expected result, so a commit
        // that did nothing would fail every case.
        settings.ints["value"] = 50;
        HTREEITEM row = add(item, "Level");
        f2(row);
        ASSERT_NE(editor(), nullptr) << "F2 opens the box";
        EXPECT_NE(child(row), nullptr) << "an editor row under the item";
        type_and_enter(c.typed);
        EXPECT_EQ(item->GetValue(), c.stored);
        EXPECT_EQ(child(row), nullptr) << "the editor row goes with the box";
        EXPECT_EQ(editor(), nullptr);
        // Each case starts with an empty tree; deleting the row also releases the tree's reference
        // to the item.
        tree->SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(row));
    }
}

// The unit follows the range after a space. A maximum of 0x7FFFFFFF gets no label at all, even
// with a unit, which the empty list stands for.
TEST_F(PropertyTree, TheRangeLabelReadsTheRangeAndTheUnit) {
    struct label_case {
        uint32_t minimum, maximum;
        const char* unit;
        std::vector<std::string> labels;
    };
    const label_case cases[] = {
        {0, 100, "", {"(0-100)"}},
        {0, 100, "%", {"(0-100 %)"}},
        {0, 0x7FFFFFFF, "%", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        auto item = std::make_shared<prop::IntMinMax>(5, c.minimum, c.maximum, c.unit);
        HTREEITEM row = add(item, "Threshold");
        f2(row);
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(statics(), c.labels);
        // 27 is Escape, which ends the edit without a commit.
        SendMessage(editor(), WM_CHAR, 27, 0);
        drv.pump();
        EXPECT_EQ(statics(), std::vector<std::string>{}) << "the label goes with the box";
        EXPECT_EQ(item->GetValue(), 5u) << "Escape keeps the value";
        tree->SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(row));
    }
}

TEST_F(PropertyTree, AnEnumerationLoadedOutOfRangeShowsItsDefault) {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 501, "Low");
    AppendMenu(menu, MF_STRING, 502, "Middle");
    AppendMenu(menu, MF_STRING, 503, "High");
    // Values map to menu positions from the minimum: 10 is "Low", 11 "Middle", 12 "High". The
    // command ids 501 to 503 play no part in the value. The stored 40 lies outside 10 to 12, so
    // the default 11 is taken.
    auto item = std::make_shared<prop::EnumByPosition>(11, menu, 10, 12);
    settings.ints["value"] = 40;
    HTREEITEM row = add(item, "Quality");
    EXPECT_EQ(item->GetValue(), 11u);
    EXPECT_EQ(text(row), "Quality : Middle");
    EXPECT_EQ(item->GetState(), 0) << "the corrected value is the applied one";

    // Registered before F2, because the menu opens and is answered while f2 runs. A failed ASSERT
    // leaves just this lambda, without choosing an entry.
    drv.expect_menu([](test::Menu& m) {
        const auto items = m.items();
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(items[1].checked);
        m.choose("High");
    });
    f2(row);
    EXPECT_EQ(item->GetValue(), 12u);
    EXPECT_EQ(text(row), "Quality : High");
    EXPECT_EQ(panel.changes, 1);
}

TEST_F(PropertyTree, AnItemWithoutSourceIsSelectedInsteadOfEdited) {
    auto bound = std::make_shared<prop::String>("a");
    auto unbound = std::make_shared<prop::String>("b");
    HTREEITEM first = add(bound, "First");
    HTREEITEM second = add(unbound, "Second", TVI_ROOT, false);
    // The selection starts on the other row, so finding it on the second one proves that the edit
    // request moved it.
    select(first);
    tree->PostMessage(cfgtree::UWM_CFGTREE_EDIT, reinterpret_cast<WPARAM>(second), 0);
    drv.pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(tree->SendMessage(TVM_GETNEXTITEM, TVGN_CARET, 0)), second);
}

// Runs the fixture with the clock's start time as the parameter, so the same steps can be played
// across the tick counter's wrap.
class PropertyTreeClock : public PropertyTree, public ::testing::WithParamInterface<uint64_t> {
protected:
    PropertyTreeClock() : PropertyTree(GetParam()) {}
};

// The quiet time after an edit includes its last millisecond: a click at exactly 100 ms is
// ignored, one at 101 ms opens the editor.
TEST_P(PropertyTreeClock, AClickRightAfterAnEditEndsDoesNothing) {
    auto item = std::make_shared<prop::String>("x");
    HTREEITEM row = add(item, "Name");
    f2(row);
    type_and_enter("y");
    ASSERT_EQ(item->GetValue(), "y");
    const uint32_t ended = item->last_end_time();
    drv.advance(100);
    click_label(row);
    EXPECT_EQ(editor(), nullptr) << "100 ms after the end";
    drv.advance(1);
    click_label(row);
    EXPECT_NE(editor(), nullptr) << "101 ms after the end";
    // The unsigned 32-bit difference holds across the wrap: an end at 0xFFFFFFE2, 30 ms before it,
    // and a click at tick 71 still give 101. It also shows that the clicks and pumps themselves
    // took no clock time.
    EXPECT_EQ(static_cast<uint32_t>(GetTickCount() - ended), 101u);
}

// The second start puts the end of the edit just before the 32-bit wrap and
// the clicks after it.
INSTANTIATE_TEST_SUITE_P(Ticks, PropertyTreeClock, ::testing::Values(1'000'000ull, 0x1'0000'0000ull - 30));

TEST_F(PropertyTree, AnAnnouncedStateChangeReachesTheParentOnce) {
    // Inserted straight into the control and not through AddItem, so this row has no property item
    // behind it.
    HTREEITEM plain = reinterpret_cast<HTREEITEM>([&] {
        TVINSERTSTRUCT insert;
        char name[] = "Box";
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = name;
        return tree->SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert));
    }());
    // Sends the announcement to the panel as if it came from the tree; the panel's reflection
    // hands it back to the tree. The indices count from zero, while the state image in the
    // resulting notice is one higher: 1 becomes 2 << 12.
    auto announce = [&](UINT new_index, UINT old_index) {
        NMTVITEMCHANGE change;
        change.hdr.hwndFrom = *tree;
        change.hdr.idFrom = kTreeId;
        change.hdr.code = cfgtree::TVN_STATEIMAGE_ANNOUNCE;
        change.hItem = plain;
        change.uStateNew = new_index;
        change.uStateOld = old_index;
        SendMessage(panel, WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&change));
    };

    announce(1, 0);
    drv.pump();
    ASSERT_EQ(panel.item_changes.size(), 1u);
    // 0xF000 marks the notice made by the tree; the control's own notice carries TVIF_STATE
    // instead, which is how the two are told apart below.
    EXPECT_EQ(panel.item_changes[0].uChanged, 0xF000u);
    EXPECT_EQ(panel.item_changes[0].hItem, plain);
    EXPECT_EQ(panel.item_changes[0].uStateNew, 2u << 12);
    EXPECT_EQ(panel.item_changes[0].uStateOld, 1u << 12);
    EXPECT_EQ(panel.item_changes[0].hdr.hwndFrom, static_cast<HWND>(*tree));
    EXPECT_EQ(panel.item_changes[0].hdr.idFrom, static_cast<UINT_PTR>(kTreeId));

    // The control's own notice of the change arrives first: no second one.
    panel.item_changes.clear();
    // No pump between the announcement and the state change: the confirmation is still pending
    // then, and the control's own notice has to cancel it. State 0x1000 is image 1, matching the
    // announced index 0.
    announce(0, 1);
    TVITEM tv;
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = plain;
    tv.state = 0x1000;
    tv.stateMask = TVIS_STATEIMAGEMASK;
    tree->SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    drv.pump();
    ASSERT_EQ(panel.item_changes.size(), 1u);
    EXPECT_EQ(panel.item_changes[0].uChanged, static_cast<UINT>(TVIF_STATE)) << "the control's own";
}

TEST_F(PropertyTree, PropertyRowsRefuseACheckBox) {
    auto item = std::make_shared<prop::String>("x");
    HTREEITEM row = add(item, "Name");
    TVITEM tv;
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = row;
    tv.state = 0x2000;
    tv.stateMask = TVIS_STATEIMAGEMASK;
    tree->SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    // Cleared so that the value checked below comes from the control and not from the request
    // above.
    tv.state = 0;
    tree->SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    EXPECT_EQ(tv.state & TVIS_STATEIMAGEMASK, 0u);
}

TEST_F(PropertyTree, DeletingTheEditorRowKeepsTheItemsAndDeletingARowDropsItsItem) {
    auto first = std::make_shared<prop::String>("a");
    auto second = std::make_shared<prop::String>("b");
    HTREEITEM row = add(first, "First");
    add(second, "Second");
    std::weak_ptr<prop::Base> watch = first;
    // Leaves the tree with the last strong reference, so the weak pointer shows when the tree lets
    // go of the item.
    first.reset();
    f2(row);
    HTREEITEM editor_row = child(row);
    ASSERT_NE(editor_row, nullptr);
    tree->SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(editor_row));
    // The editor row is a row of the control but not a property item, so deleting it leaves both
    // items listed.
    EXPECT_EQ(tree->items().size(), 2u);
    // The box may still be open after its row is gone; Escape closes it without committing.
    if (HWND box = editor()) SendMessage(box, WM_CHAR, 27, 0);
    drv.pump();

    tree->SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(row));
    EXPECT_EQ(tree->items().size(), 1u);
    EXPECT_TRUE(watch.expired()) << "the tree held the only reference";
    EXPECT_EQ(tree->items()[0], second);
}

// With true as its second argument ResetToDefaults just reports whether the given row or anything
// below it differs from its default; with false it resets them. TVI_ROOT covers the whole tree.
// Setting the leaf from 5 to 9 therefore shows at the root, the group and the leaf, but not at the
// unrelated row.
TEST_F(PropertyTree, ResetIsOfferedExactlyWhenADescendantDiffers) {
    auto group = std::make_shared<prop::Group>(nullptr);
    HTREEITEM top = add(group, "Group");
    auto leaf = std::make_shared<prop::IntMinMax>(5, 0, 100);
    HTREEITEM leaf_row = add(leaf, "Leaf", top);
    auto other = std::make_shared<prop::String>("keep");
    HTREEITEM other_row = add(other, "Other");

    EXPECT_FALSE(tree->ResetToDefaults(TVI_ROOT, true));
    leaf->SetValue(9);
    EXPECT_TRUE(tree->ResetToDefaults(TVI_ROOT, true));
    EXPECT_TRUE(tree->ResetToDefaults(top, true));
    EXPECT_TRUE(tree->ResetToDefaults(leaf_row, true));
    EXPECT_FALSE(tree->ResetToDefaults(other_row, true));
    EXPECT_EQ(leaf->GetValue(), 9u) << "checking resets nothing";

    tree->ResetToDefaults(top, false);
    EXPECT_EQ(leaf->GetValue(), 5u);
    EXPECT_EQ(text(leaf_row), "Leaf : 5");
    EXPECT_FALSE(tree->ResetToDefaults(TVI_ROOT, true));
}

// An item whose handler deletes the next item's row.
class Remover : public prop::String {
public:
    // Takes the address of the victim's handle because that row is added later; the handle is read
    // when the message arrives.
    Remover(cfgtree::TreeCtrl& tree, HTREEITEM* victim) : String("r"), tree_(tree), victim_(victim) {}
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                              DWORD id) override {
        if (msg == WM_APP + 77) {
            tree_.SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(*victim_));
            // FALSE reports the message as not handled, so dispatch goes on to the items after
            // this one.
            return FALSE;
        }
        return String::ProcessWindowMessage(hwnd, msg, wparam, lparam, result, id);
    }

private:
    cfgtree::TreeCtrl& tree_;
    HTREEITEM* victim_;
};

// Counts the message and passes it on. The counter lives outside the item, so it can still be read
// after the item has been destroyed.
class Recorder : public prop::String {
public:
    explicit Recorder(int* seen) : String("v"), seen_(seen) {}
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                              DWORD id) override {
        if (msg == WM_APP + 77) ++*seen_;
        return String::ProcessWindowMessage(hwnd, msg, wparam, lparam, result, id);
    }

private:
    int* seen_;
};

// Rows are added in the order remover, victim, after. The first one deletes the second during the
// same dispatch, so a loop over a plain copy of the list would still call the victim; its count
// must stay 0.
TEST_F(PropertyTree, AnItemRemovedDuringDispatchIsNotVisited) {
    HTREEITEM victim = nullptr;
    int seen = 0;
    add(std::make_shared<Remover>(*tree, &victim), "Remover");
    victim = add(std::make_shared<Recorder>(&seen), "Victim");
    int after = 0;
    add(std::make_shared<Recorder>(&after), "After");
    tree->SendMessage(WM_APP + 77, 0, 0);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(after, 1) << "the rest still hear it";
    EXPECT_EQ(tree->items().size(), 2u);
}

// The tree holds the last reference to the item, so both are gone while the box is still open with
// typed text. Closing the box afterwards must reach neither of them.
TEST_F(PropertyTree, ATreeDestroyedUnderAnOpenEditorIsLeftAlone) {
    auto item = std::make_shared<prop::String>("old");
    HTREEITEM row = add(item, "Name");
    std::weak_ptr<prop::Base> watch = item;
    item.reset();
    f2(row);
    HWND box = editor();
    ASSERT_NE(box, nullptr);
    SetWindowText(box, "typed");
    // The tree object goes first, then its window with the box.
    tree.reset();
    EXPECT_TRUE(watch.expired());
    panel.DestroyWindow();
    drv.pump();
    EXPECT_FALSE(IsWindow(box));
}

// Here the test keeps the item alive and the tree object remains, so the text typed before the
// window went down still arrives. The item no longer points at a tree afterwards.
TEST_F(PropertyTree, ADestroyedWindowStillCommitsIntoTheDetachedItem) {
    auto item = std::make_shared<prop::String>("old");
    HTREEITEM row = add(item, "Name");
    f2(row);
    HWND box = editor();
    ASSERT_NE(box, nullptr);
    SetWindowText(box, "typed");
    panel.DestroyWindow();
    drv.pump();
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(item->GetValue(), "typed") << "losing the focus commits";
    EXPECT_EQ(item->tree(), nullptr);
}

// An item whose commit removes its own row, as a Remove chosen from inside
// the edit would.
class SelfRemover : public prop::String {
public:
    using String::String;
    // The value is committed first, while the row still exists. Deleting the row makes the tree
    // drop its reference, which may be the last one outside the running call, so no member is
    // touched after SendMessage.
    void CommitControl(HWND editor) override {
        String::CommitControl(editor);
        SendMessage(tree(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(tree_item()));
    }
};

TEST_F(PropertyTree, ARowRemovedFromItsOwnEditorsEndLeavesTheTreeWhole) {
    auto keep = std::make_shared<prop::String>("keep");
    HTREEITEM first = add(keep, "First");
    auto remover = std::make_shared<SelfRemover>("x");
    std::weak_ptr<prop::Base> watch = remover;
    HTREEITEM row = add(remover, "Second");
    remover.reset();
    f2(row);
    type_and_enter("typed");
    EXPECT_TRUE(watch.expired()) << "the row and its item are gone";
    EXPECT_EQ(tree->items().size(), 1u);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(tree->SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0)), first);
    // No sibling after the first row: the second one has gone, and no editor row was left at the
    // top level.
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(
                  tree->SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(first))),
              nullptr);
    EXPECT_EQ(text(first), "First : keep");
}

// An editor that reports its end twice, as a box does whose focus goes as
// it closes: the edit ends, and commits, once; the next edit ends again.
class TwiceEnding : public prop::String {
public:
    using String::String;
    // Passes a copy of the callback on and keeps the original, one entry per edit opened. The move
    // has to come last, or the base class would get an emptied callback.
    HWND InstantiateControl(end_callback on_end, RECT& rect) override {
        HWND box = String::InstantiateControl(on_end, rect);
        ends.push_back(std::move(on_end));
        return box;
    }
    void CommitControl(HWND editor) override {
        ++commits;
        String::CommitControl(editor);
    }
    std::vector<end_callback> ends;
    int commits = 0;
};

// The callback is called by hand, with false so that the edit commits. The second call comes after
// the edit has ended and must not commit again.
TEST_F(PropertyTree, AnEditorEndingTwiceCommitsOnce) {
    auto item = std::make_shared<TwiceEnding>("old");
    HTREEITEM row = add(item, "Name");
    f2(row);
    HWND box = editor();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(item->ends.size(), 1u);
    SetWindowText(box, "typed");
    item->ends[0](box, false);
    item->ends[0](box, false);
    drv.pump();
    EXPECT_EQ(item->commits, 1);
    EXPECT_EQ(item->GetValue(), "typed");

    f2(row);
    ASSERT_EQ(item->ends.size(), 2u);
    ASSERT_NE(editor(), nullptr);
    SetWindowText(editor(), "again");
    // Passes the handle of the box now open, so the handle cannot reveal that the call is late;
    // the callback has to be tied to the edit it was made for.
    item->ends[0](editor(), false); // the first edit's callback, late
    EXPECT_EQ(item->commits, 1) << "a finished edit's end reaches no later one";
    type_and_enter("again");
    EXPECT_EQ(item->commits, 2);
    EXPECT_EQ(item->GetValue(), "again");
}

} // namespace
