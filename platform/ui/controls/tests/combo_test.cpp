/*
 * Fills a sorted drop-down list and uses it through messages, the mouse and the keyboard, checking
 * its items, its shown text and the notifications that reach the dialog. A second, unsorted list
 * shows insertion order and emptying. The tests keep apart what the program does, which sends no
 * selection change, and what the user does, which sends one if the selection really moves. The
 * fixture clears the record after filling, and tests clear it again between steps, so each count
 * covers only the actions since then.
 */
#include <gtest/gtest-spi.h>

#include <string>

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

enum : int { kCombos = 120, kSorted = 40, kPlain = 41 };

constexpr DialogItem kComboItems[] = {
    {kSorted, "ComboBox", "", 7, 7, 120, 100, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT},
    {kPlain, "ComboBox", "", 7, 27, 120, 100, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL},
    {IDOK, "Button", "OK", 140, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kComboTemplate{
    .id = kCombos, .cx = 200, .cy = 120, .style = WS_POPUP, .caption = "Combos", .items = kComboItems};

class ComboTest : public DialogTest {
protected:
    ComboTest() {
        static const bool registered = register_dialog(module(), &kComboTemplate);
        (void)registered;
        dlg = open(kCombos);
        for (const char* name : {"Mauve", "amber", "Cyan", "blue"}) {
            // In a sorted list the item lands where it belongs, so the data has to go to the
            // returned index. The four names land at 0, 0, 1 and 1, and not at 0 to 3.
            const LRESULT at =
                SendDlgItemMessage(dlg, kSorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            SendDlgItemMessage(dlg, kSorted, CB_SETITEMDATA, static_cast<WPARAM>(at), name[0]);
        }
        g_commands.clear();
    }

    int selchanges(int id) const {
        int n = 0;
        for (const command& c : g_commands)
            n += c.id == id && c.code == CBN_SELCHANGE;
        return n;
    }

    HWND dlg = nullptr;
};

TEST_F(ComboTest, ASortedListKeepsItsItemsInOrderWithTheirData) {
    EXPECT_EQ((std::vector<std::string>{"amber", "blue", "Cyan", "Mauve"}), drv.rows(kSorted));
    // "Cyan" was given its data at index 1 and moved to 2 when "blue" came in before it. The data
    // moved along.
    EXPECT_EQ('C', SendDlgItemMessage(dlg, kSorted, CB_GETITEMDATA, 2, 0));
    EXPECT_EQ(CB_ERR, SendDlgItemMessage(dlg, kSorted, CB_GETITEMDATA, 9, 0));
    EXPECT_EQ(CB_ERR, SendDlgItemMessage(dlg, kSorted, CB_GETCURSEL, 0, 0));
    SendDlgItemMessage(dlg, kPlain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("z"));
    SendDlgItemMessage(dlg, kPlain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    EXPECT_EQ((std::vector<std::string>{"z", "a"}), drv.rows(kPlain));
    SendDlgItemMessage(dlg, kPlain, CB_SETCURSEL, 1, 0);
    // Emptying a list without an edit field also drops the selection and the shown text, as there
    // is no item left to show.
    SendDlgItemMessage(dlg, kPlain, CB_RESETCONTENT, 0, 0);
    EXPECT_TRUE(drv.rows(kPlain).empty());
    EXPECT_EQ(CB_ERR, SendDlgItemMessage(dlg, kPlain, CB_GETCURSEL, 0, 0));
    EXPECT_EQ("", drv.text(kPlain));
}

TEST_F(ComboTest, OnlyTheUsersChoiceNotifies) {
    // The message answers with the index it selected, and the program's own choice is not
    // announced to the parent.
    EXPECT_EQ(1, SendDlgItemMessage(dlg, kSorted, CB_SETCURSEL, 1, 0));
    EXPECT_EQ("blue", drv.text(kSorted));
    EXPECT_EQ(0, selchanges(kSorted));

    drv.select(kSorted, "Mauve");
    EXPECT_EQ(3, SendDlgItemMessage(dlg, kSorted, CB_GETCURSEL, 0, 0));
    EXPECT_EQ("Mauve", drv.text(kSorted));
    EXPECT_EQ(1, selchanges(kSorted));
    EXPECT_FALSE(SendDlgItemMessage(dlg, kSorted, CB_GETDROPPEDSTATE, 0, 0));

    // Choosing the item already chosen changes nothing.
    drv.select(kSorted, "Mauve");
    EXPECT_EQ(1, selchanges(kSorted));

    SendDlgItemMessage(dlg, kSorted, CB_SETCURSEL, 0, 0);
    g_commands.clear();
    SetFocus(GetDlgItem(dlg, kSorted));
    // With the list closed an arrow changes the selection at once and notifies.
    drv.key("Down");
    EXPECT_EQ("blue", drv.text(kSorted));
    EXPECT_EQ(1, selchanges(kSorted));
    drv.key("Up");
    drv.key("Up"); // at the top already
    EXPECT_EQ("amber", drv.text(kSorted));
    // Down to "blue" and up to "amber" make two changes. The second Up has nowhere to go and sends
    // nothing.
    EXPECT_EQ(2, selchanges(kSorted));
    EXPECT_NONFATAL_FAILURE(drv.select(kSorted, "Teal"), "no item \"Teal\"");
}

// The keyboard alone: typing the start of an item chooses it (a letter
// again steps to the next item it starts), Alt+Down and Alt+Up open the
// list and close it with its choice.
TEST_F(ComboTest, TheKeyboardOpensTheListAndTypingChoosesAnItem) {
    HWND combo = GetDlgItem(dlg, kSorted);
    SetFocus(combo);
    // Each row starts from the state the row before left. The second "B" stays on "blue" because
    // no other item starts with it. The selection moves in four rows: to "Cyan", "blue", "Mauve"
    // and back to "Cyan".
    const struct {
        const char* keys;
        const char* shown;
        bool open;
    } steps[] = {
        {"C", "Cyan", false}, {"B", "blue", false}, {"B", "blue", false},
        {"Alt+Down", "blue", true}, {"M", "Mauve", true}, {"Alt+Up", "Mauve", false},
        {"Alt+Down", "Mauve", true}, {"Up", "Cyan", true}, {"Alt+Up", "Cyan", false},
    };
    for (const auto& step : steps) {
        drv.advance(1100); // each step a new search
        drv.key(step.keys);
        EXPECT_EQ(step.shown, drv.text(kSorted)) << step.keys;
        EXPECT_EQ(step.open, SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != 0) << step.keys;
    }
    // The choices notify; a list closed with Alt and an arrow keeps its
    // choice.
    EXPECT_EQ(4, selchanges(kSorted));
    // Only the two Alt+Up steps close an open list with its choice. Letters typed while it is
    // closed change the selection without such an end.
    int ends = 0;
    for (const command& c : g_commands)
        ends += c.id == kSorted && c.code == CBN_SELENDOK;
    EXPECT_EQ(2, ends);
    // Two letters typed together find the item they start.
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    // Time moves on before the first letter only, so "M" and "A" join into one search for "MA".
    // Taken alone, "A" would have chosen "amber".
    drv.advance(1100);
    drv.key("M");
    drv.key("A");
    EXPECT_EQ("Mauve", drv.text(kSorted));
    // "MAZ" starts no item, and a search that finds nothing keeps the selection.
    drv.key("Z");
    EXPECT_EQ("Mauve", drv.text(kSorted));
}

TEST_F(ComboTest, TheListOpensBelowTheFieldAndClosesWithEscape) {
    HWND combo = GetDlgItem(dlg, kSorted);
    SendMessage(combo, CB_SETCURSEL, 2, 0);
    drv.click(kSorted);
    EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The parent hears of the opening, before the list shows.
    EXPECT_EQ((std::vector<command>{{kSorted, CBN_DROPDOWN}}), g_commands);
    g_commands.clear();
    COMBOBOXINFO info;
    // The list's handle is needed below, even after the dialog is gone, so the test stops if it
    // cannot be had.
    ASSERT_TRUE(SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(combo, info.hwndCombo);
    RECT field;
    GetWindowRect(combo, &field);
    RECT list;
    GetWindowRect(info.hwndList, &list);
    // Both rectangles are in screen coordinates. The combo box's own window covers just the closed
    // field, so the list begins where it ends.
    EXPECT_EQ(field.bottom, list.top);
    EXPECT_EQ(field.left, list.left);
    drv.snapshot();
    // While open, Escape closes the list instead of cancelling the dialog;
    // the parent hears that the list ended without a choice.
    drv.key("Escape");
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ((std::vector<command>{{kSorted, CBN_SELENDCANCEL}}), g_commands);
    g_commands.clear();
    // With the list closed the same key reaches the dialog as IDCANCEL. The recording procedure
    // only notes it, so the dialog has to be destroyed by hand.
    drv.key("Escape");
    EXPECT_EQ((std::vector<command>{{IDCANCEL, BN_CLICKED}}), g_commands);
    DestroyWindow(dlg);
    // The list is a window of its own and must go when its combo box does.
    EXPECT_FALSE(IsWindow(info.hwndList));
}

} // namespace
} // namespace dialog_test
