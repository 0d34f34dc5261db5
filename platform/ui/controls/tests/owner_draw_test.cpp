// Owner-drawn buttons: the parent draws them whole, told when they are
// pressed.
#include <vector>

#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/core/paint.h"

namespace dialog_test {
namespace {

// Checks that an owner-drawn button, combo box and static hand their drawing to the parent, with
// the right ids and states. Each test registers its template, sets g_react and only then opens the
// dialog, so the handler is there for messages sent during creation and for the first paint. The
// handlers store copies of the structures they get, and the tests look at those after pumping. Two
// of them also fill the item with a colour of their own, which is then looked for in the dialog's
// pixels.
constexpr int kOwnerDialog = 142;
constexpr int kOwnerButton = 93;

constexpr DialogItem kOwnerItems[] = {
    {kOwnerButton, "Button", "Logo", 7, 7, 60, 20, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW},
};
constexpr DialogTemplate kOwnerTemplate{
    .id = kOwnerDialog, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Owner", .items = kOwnerItems};

TEST_F(DialogTest, AnOwnerDrawnButtonIsDrawnByItsParentAndShowsThePress) {
    register_dialog(module(), &kOwnerTemplate);
    std::vector<DRAWITEMSTRUCT> draws;
    const COLORREF mark = RGB(10, 200, 30);
    g_react = [&](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_DRAWITEM) return std::nullopt;
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        EXPECT_EQ(wparam, static_cast<WPARAM>(kOwnerButton));
        // The structure belongs to the sender and is good only during the message, so a copy is
        // kept. In the copies the ids, states and rectangles stay meaningful, but hDC is not to be
        // drawn on later.
        draws.push_back(*d);
        HBRUSH b = CreateSolidBrush(mark);
        FillRect(d->hDC, &d->rcItem, b);
        DeleteObject(b);
        return TRUE;
    };
    HWND dlg = open(kOwnerDialog);
    HWND button = GetDlgItem(dlg, kOwnerButton);
    drv.pump();
    // Has to be an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, ODT_BUTTON);
    EXPECT_EQ(draws.back().CtlID, static_cast<UINT>(kOwnerButton));
    EXPECT_EQ(draws.back().itemAction, ODA_DRAWENTIRE);
    // Only the pressed bit is tested, because itemState can carry others, such as the focus, at
    // the same time.
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(draws.back().hwndItem, button);
    // Nothing of the default face: the middle is the parent's colour.
    RECT b, d;
    GetWindowRect(button, &b);
    GetWindowRect(dlg, &d);
    EXPECT_EQ(pixel(dlg, b.left - d.left + 1, b.top - d.top + 1), mark);
    // Press and release are pumped separately so that each gets its own paint. With one pump after
    // both, the pressed state might not be drawn at all.
    drv.mouse_move(button, 5, 5);
    drv.mouse_down();
    drv.pump();
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, ODS_SELECTED);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(g_commands.back(), (command{kOwnerButton, BN_CLICKED}));
}


constexpr int kOwnerComboDialog = 143;
constexpr int kOwnerCombo = 94;

// CBS_OWNERDRAWFIXED means a single height for all items, so one question to the parent is enough.
// The height of 80 is that of the field with its list open.
constexpr DialogItem kOwnerComboItems[] = {
    {kOwnerCombo, "ComboBox", "", 7, 7, 100, 80, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED},
};
constexpr DialogTemplate kOwnerComboTemplate{.id = kOwnerComboDialog,
                                             .cx = 120,
                                             .cy = 100,
                                             .style = WS_POPUP,
                                             .caption = "Owner combo",
                                             .items = kOwnerComboItems};

TEST_F(DialogTest, AnOwnerDrawnComboBoxIsMeasuredOnceAndDrawsFieldAndItemsThroughItsParent) {
    register_dialog(module(), &kOwnerComboTemplate);
    std::vector<MEASUREITEMSTRUCT> measures;
    std::vector<DRAWITEMSTRUCT> draws;
    g_react = [&](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg == WM_MEASUREITEM) {
            EXPECT_EQ(wparam, static_cast<WPARAM>(kOwnerCombo));
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
            // The answer goes back through the structure itself; the copy is taken afterwards and
            // so holds the 24.
            m->itemHeight = 24;
            measures.push_back(*m);
            return TRUE;
        }
        if (msg != WM_DRAWITEM) return std::nullopt;
        draws.push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    };
    HWND dlg = open(kOwnerComboDialog);
    HWND combo = GetDlgItem(dlg, kOwnerCombo);
    // The question comes while the combo box is being created, before open() returns, which is why
    // g_react is set first.
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0].CtlType, ODT_COMBOBOX);
    // Without CBS_HASSTRINGS the added value is the item's data.
    for (LPARAM data : {11, 22, 33}) SendMessage(combo, CB_ADDSTRING, 0, data);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 22);
    SendMessage(combo, CB_SETCURSEL, 1, 0);
    // Earlier draws are dropped, so that the last one recorded shows the field with item 1 chosen:
    // itemID 1 and the data 22.
    draws.clear();
    drv.pump();
    ASSERT_FALSE(draws.empty());
    const DRAWITEMSTRUCT field = draws.back();
    EXPECT_EQ(field.CtlType, ODT_COMBOBOX);
    EXPECT_EQ(field.CtlID, static_cast<UINT>(kOwnerCombo));
    EXPECT_EQ(field.itemID, 1u);
    EXPECT_EQ(field.itemData, 22u);
    EXPECT_EQ(field.itemState & ODS_COMBOBOXEDIT, ODS_COMBOBOXEDIT);
    EXPECT_EQ(field.hwndItem, combo);
    // The open list: each item drawn in the measured height, the chosen one selected.
    draws.clear();
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    drv.pump();
    std::vector<DRAWITEMSTRUCT> items;
    // The field and the list items arrive through the same message; ODS_COMBOBOXEDIT marks the
    // field, and what is left are the list's items.
    for (const auto& d : draws) {
        if (!(d.itemState & ODS_COMBOBOXEDIT)) items.push_back(d);
    }
    // Three and no more: each item is drawn once, in order, when the list opens.
    ASSERT_EQ(items.size(), 3u);
    for (UINT i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].itemID, i);
        EXPECT_EQ(items[i].rcItem.bottom - items[i].rcItem.top, 24);
        EXPECT_EQ((items[i].itemState & ODS_SELECTED) != 0, i == 1);
    }
    // A handler that destroys the combo box ends the paint.
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (msg != WM_DRAWITEM) return std::nullopt;
        DestroyWindow(combo);
        return TRUE;
    };
    InvalidateRect(GetParent(combo), nullptr, TRUE);
    InvalidateRect(combo, nullptr, TRUE);
    drv.pump();
    EXPECT_FALSE(IsWindow(combo));
    // Neither the opened list nor the later paints asked for the height again.
    EXPECT_EQ(measures.size(), 1u);
}

constexpr int kOwnerStaticDialog = 144;
constexpr int kOwnerStatic = 95;
constexpr int kPlainStatic = 96;

// Both statics are owner-drawn and differ in SS_NOTIFY, which decides whether a click reaches the
// parent.
constexpr DialogItem kOwnerStaticItems[] = {
    {kOwnerStatic, "Static", "", 7, 7, 40, 40, WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY},
    {kPlainStatic, "Static", "plain", 55, 7, 40, 10, WS_VISIBLE | SS_OWNERDRAW},
};
constexpr DialogTemplate kOwnerStaticTemplate{.id = kOwnerStaticDialog,
                                              .cx = 100,
                                              .cy = 60,
                                              .style = WS_POPUP,
                                              .caption = "Owner static",
                                              .items = kOwnerStaticItems};

TEST_F(DialogTest, AnOwnerDrawnStaticIsDrawnByItsParentAndReportsClicksOnlyWithNotify) {
    register_dialog(module(), &kOwnerStaticTemplate);
    std::vector<DRAWITEMSTRUCT> draws;
    const COLORREF mark = RGB(200, 20, 90);
    // Serves both statics: each is filled with the same colour, and CtlID tells their records
    // apart.
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_DRAWITEM) return std::nullopt;
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        draws.push_back(*d);
        HBRUSH b = CreateSolidBrush(mark);
        FillRect(d->hDC, &d->rcItem, b);
        DeleteObject(b);
        return TRUE;
    };
    HWND dlg = open(kOwnerStaticDialog);
    HWND logo = GetDlgItem(dlg, kOwnerStatic);
    drv.pump();
    ASSERT_FALSE(draws.empty());
    // The order in which the two statics are painted is not assumed; the loop only asks that the
    // first was among them.
    bool drew_logo = false;
    for (const DRAWITEMSTRUCT& d : draws) {
        EXPECT_EQ(d.CtlType, ODT_STATIC);
        EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
        if (d.CtlID == static_cast<UINT>(kOwnerStatic)) {
            drew_logo = true;
            EXPECT_EQ(d.hwndItem, logo);
        }
    }
    EXPECT_TRUE(drew_logo);
    RECT l, d;
    GetWindowRect(logo, &l);
    GetWindowRect(dlg, &d);
    EXPECT_EQ(pixel(dlg, l.left - d.left + 2, l.top - d.top + 2), mark);
    // Emptied here so that the counts below cover nothing but the clicks.
    g_commands.clear();
    drv.mouse_move(logo, 5, 5);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands.back(), (command{kOwnerStatic, STN_CLICKED}));
    // Without SS_NOTIFY a press tells the parent nothing.
    drv.mouse_move(GetDlgItem(dlg, kPlainStatic), 3, 3);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // Still the one command from the first static.
    EXPECT_EQ(g_commands.size(), 1u);
}

} // namespace
} // namespace dialog_test
