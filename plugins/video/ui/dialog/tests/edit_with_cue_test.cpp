// The cue field as a user meets it: "URL" in grey while the field is empty,
// enabled and unfocused, gone while something is typed, back after the last
// character is deleted, never on a disabled field, and not while focused
// unless asked.
#include "plugins/video/extbin/ui/edit_with_cue.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// Paints a cue edit field inside a real dialog and counts the grey pixels in the dialog's backing
// store, so the checks see what is drawn and not only what the control reports. The fixture opens
// the dialog and attaches the field to its edit control; the test then changes text, focus or
// enabled state and calls grey(), which pumps messages before it reads pixels. Registration and
// window creation both pass the same module handle, which is just the address of a static.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kUrl = 71;
constexpr DialogItem kItems[] = {
    {kUrl, "Edit", "", 7, 7, 150, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {IDOK, "Button", "OK", 7, 25, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate kDialog{
    .id = 8831, .cx = 170, .cy = 45, .style = WS_POPUP, .caption = "Address", .items = kItems};

INT_PTR plain(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class EditWithCue : public ::testing::Test {
protected:
    void SetUp() override {
        // The static runs the registration once per process, while SetUp runs again for each test.
        static const bool registered = register_dialog(module(), &kDialog) != FALSE;
        ASSERT_TRUE(registered);
        dialog = drv.window({.dialog = 8831, .module = module(), .proc = plain});
        drv.use(dialog);
        ASSERT_TRUE(field.Attach(GetDlgItem(dialog, kUrl)));
    }
    void TearDown() override { DestroyWindow(dialog); }
    // Counts the pixels in the field's rectangle that have exactly the system's grey text colour.
    // Both rectangles are in screen coordinates, so the dialog's corner is subtracted to index its
    // store: a field at 110 in a dialog at 100 starts at column 10.
    int grey() {
        drv.pump();
        RECT er, dr;
        GetWindowRect(field.m_hWnd, &er);
        GetWindowRect(dialog, &dr);
        auto store = drv.backend().store(dialog);
        int n = 0;
        for (int y = er.top - dr.top; y < er.bottom - dr.top; ++y)
            for (int x = er.left - dr.left; x < er.right - dr.left; ++x) {
                const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
                // The store keeps red in bits 16 to 23, while RGB() puts red in the lowest byte,
                // so the channels are taken apart and rebuilt before the comparison.
                n += RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) == GetSysColor(COLOR_GRAYTEXT);
            }
        return n;
    }

    test::Driver drv;
    HWND dialog = nullptr;
    CEditWithCue field;
};

TEST_F(EditWithCue, TheCueComesAndGoesWithTheText) {
    SetFocus(GetDlgItem(dialog, IDOK));
    // The count without a cue is the baseline for every later check, so grey that is there anyway
    // does not matter.
    const int none = grey();
    ASSERT_TRUE(field.SetCueBannerText("URL"));
    EXPECT_EQ(field.GetCueBannerText(), "URL");
    EXPECT_GT(grey(), none);
    drv.type(kUrl, "h");
    // With the focus away again, only the typed text can be what hides the cue.
    SetFocus(GetDlgItem(dialog, IDOK));
    EXPECT_EQ(grey(), none) << "typing hides it";
    SetFocus(field.m_hWnd);
    drv.key("Backspace");
    SetFocus(GetDlgItem(dialog, IDOK));
    EXPECT_GT(grey(), none) << "back after the last character";
    SetFocus(field.m_hWnd);
    EXPECT_EQ(grey(), none) << "focused, show-while-focused off";
    SetFocus(GetDlgItem(dialog, IDOK));
    // The field is empty and unfocused here, so being disabled is the one reason left for no cue.
    EnableWindow(field.m_hWnd, FALSE);
    EXPECT_EQ(grey(), none) << "disabled";
    EXPECT_EQ(field.Detach(), GetDlgItem(dialog, kUrl));
    EXPECT_FALSE(field.SetCueBannerText("URL")) << "detached";
}

} // namespace
