// The ends of a combo box's open list: a choice (CBN_SELENDOK) or none
// (CBN_SELENDCANCEL).
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

enum : int { kSelendDialog = 211, kFormats = 45 };

constexpr DialogItem kSelendItems[] = {
    {kFormats, "ComboBox", "", 7, 7, 120, 100, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {IDOK, "Button", "OK", 140, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate kSelendTemplate{
    .id = kSelendDialog, .cx = 200, .cy = 120, .style = WS_POPUP, .caption = "Ends", .items = kSelendItems};

class ComboEnds : public DialogTest {
protected:
    ComboEnds() {
        // Registered on the first test only, because the template stays in the registry for the
        // rest of the process.
        static const bool registered = register_dialog(module(), &kSelendTemplate);
        (void)registered;
        dlg = open(kSelendDialog);
        for (const char* name : {"MP3", "AAC", "FLAC"})
            SendDlgItemMessage(dlg, kFormats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // Each test counts from zero, whatever opening and filling the combo box sent.
        g_commands.clear();
    }
    // Counts one notification code from the combo box alone, so commands from the OK button do not
    // disturb the totals.
    int count(WORD code) const {
        int n = 0;
        for (const command& c : g_commands)
            n += c.id == kFormats && c.code == code;
        return n;
    }
    HWND dlg = nullptr;
};

TEST_F(ComboEnds, AChoiceEndsOkAndLeavingTheOpenListEndsCancel) {
    drv.select(kFormats, "FLAC");
    EXPECT_EQ(1, count(CBN_SELENDOK));
    EXPECT_EQ(0, count(CBN_SELENDCANCEL));
    HWND combo = GetDlgItem(dlg, kFormats);
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // Enter accepts the current item. The selection does not change, yet the list still ends with
    // a choice, so the count goes from 1 to 2.
    drv.key("Enter");
    EXPECT_EQ(2, count(CBN_SELENDOK));
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // Taking the focus away closes the open list without a choice, even though "FLAC" stays
    // selected from before.
    SetFocus(GetDlgItem(dlg, IDOK));
    drv.pump();
    EXPECT_EQ(1, count(CBN_SELENDCANCEL));
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    SetFocus(combo);
    SetFocus(GetDlgItem(dlg, IDOK)); // closed: no end to tell
    EXPECT_EQ(1, count(CBN_SELENDCANCEL));
}

TEST_F(ComboEnds, EscapeInTheOpenListEndsCancel) {
    HWND combo = GetDlgItem(dlg, kFormats);
    // Opening the list by message does not stand in for giving the focus, and Escape goes to the
    // focused window.
    SetFocus(combo);
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    drv.key("Escape");
    EXPECT_EQ(1, count(CBN_SELENDCANCEL));
    // A cancelled list sends only the cancel; the two ends exclude each other.
    EXPECT_EQ(0, count(CBN_SELENDOK));
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(IsWindow(dlg)) << "the open list took Escape, not the dialog";
}

} // namespace
} // namespace dialog_test
