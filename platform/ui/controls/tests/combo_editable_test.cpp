// The editable drop-down: typing goes to its field, the list fills the
// field, and the window text and selection messages reach the field.
#include <string>

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

enum : int { kEditableCombos = 121, kEditable = 42 };

constexpr DialogItem kEditableItems[] = {
    {kEditable, "ComboBox", "", 7, 7, 120, 100, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {IDOK, "Button", "OK", 140, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kEditableTemplate{.id = kEditableCombos,
                                           .cx = 200,
                                           .cy = 60,
                                           .style = WS_POPUP,
                                           .caption = "Editable",
                                           .items = kEditableItems};

class EditableComboTest : public DialogTest {
protected:
    EditableComboTest() {
        // The constructor runs for every test, but the registry outlives them all and refuses an
        // id it already has. The static makes the call happen once.
        static const bool registered = register_dialog(module(), &kEditableTemplate);
        (void)registered;
        dlg = open(kEditableCombos);
        for (const char* name : {"http://a/", "http://b/"})
            SendDlgItemMessage(dlg, kEditable, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    HWND dlg = nullptr;
};

TEST_F(EditableComboTest, TypingAndChoosingFillTheField) {
    drv.type(kEditable, "http://x/");
    EXPECT_EQ("http://x/", drv.text(kEditable));
    // Typed text that is no item's text leaves the list without a selection.
    EXPECT_EQ(CB_ERR, SendDlgItemMessage(dlg, kEditable, CB_GETCURSEL, 0, 0));
    drv.select(kEditable, "http://b/");
    EXPECT_EQ("http://b/", drv.text(kEditable));
    EXPECT_EQ(1, SendDlgItemMessage(dlg, kEditable, CB_GETCURSEL, 0, 0));
    // Emptying the list keeps what the field shows.
    SendDlgItemMessage(dlg, kEditable, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ("http://b/", drv.text(kEditable));
}

TEST_F(EditableComboTest, TheWindowTextAndSelectionAreTheFields) {
    SetDlgItemText(dlg, kEditable, "initial text");
    EXPECT_EQ("initial text", drv.text(kEditable));
    // The message goes to the combo box, which has to pass it on to its field; 0 to -1 selects the
    // whole text.
    SendDlgItemMessage(dlg, kEditable, EM_SETSEL, 0, -1);
    COMBOBOXINFO info;
    SendDlgItemMessage(dlg, kEditable, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The field's handle is used from here on, so the test stops if there is none.
    ASSERT_NE(info.hwndItem, nullptr);
    // Both start with values other than the expected ones, so an EM_GETSEL that writes nothing is
    // noticed.
    DWORD start = 1, end = 0;
    SendMessage(info.hwndItem, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // "initial text" has 12 characters, so the selection runs from 0 to 12.
    EXPECT_EQ(end, 12u);
    // Focus given to the combo box lands in its field; disabling it
    // disables the field.
    SetFocus(GetDlgItem(dlg, kEditable));
    // The combo box itself does not keep the focus; otherwise keys would miss the field.
    EXPECT_EQ(GetFocus(), info.hwndItem);
    EnableWindow(GetDlgItem(dlg, kEditable), FALSE);
    EXPECT_FALSE(IsWindowEnabled(info.hwndItem));
}

} // namespace
} // namespace dialog_test
