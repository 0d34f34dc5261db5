// In-place boxes as a user meets them over a panel: Enter commits once, Tab
// and Escape cancel, a click elsewhere commits, the number box's spin range
// and refusal of letters, a box without spin buttons, and a parent
// destroyed while the box is open.
#include "plugins/video/ui/cfgtree/inplace_edit.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// What one call of the end callback reported. Whether the window existed is sampled inside the
// callback, as it can't be told afterwards.
struct ending {
    HWND editor;
    bool cancelled;
    bool existed;
};

// Acts out a failed creation of the spin buttons by returning no window for them.
class NoSpin : public CInplaceEditNumberT {
public:
    using CInplaceEditNumberT::CInplaceEditNumberT;

protected:
    HWND create_up_down(HWND) override { return nullptr; }
};

class InplaceEdit : public ::testing::Test {
protected:
    void SetUp() override {
        register_controls();
        detail::register_up_down();
        panel = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
        // A second control that can take the focus. It starts 150 down the panel, below the boxes
        // the tests open, so a click reaches it and not a box.
        other = CreateWindowEx(0, "Button", "Other", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 150, 80, 20, panel,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
        SetActiveWindow(panel);
        drv.pump();
    }
    void TearDown() override {
        // One test destroys the panel itself, so the handle may be null here.
        if (IsWindow(panel)) DestroyWindow(panel);
    }
    // The callback holds a pointer to the fixture, so a box must not end after the fixture is
    // gone. TearDown destroys the panel, and an open box with it, while the list still exists.
    CInplaceEditT::end_callback recorder() {
        return [this](HWND editor, bool cancelled) { ends.push_back({editor, cancelled, IsWindow(editor) != FALSE}); };
    }
    HWND text_box(const char* text) { return CreateInplaceTextEdit(recorder(), panel, RECT{10, 10, 200, 30}, text); }
    // The character goes as its own message between press and release. A box may close at one of
    // these steps, and a message sent to a destroyed window just fails.
    void press(HWND to, UINT vk, char ch) {
        SetFocus(to);
        drv.key_down(vk);
        SendMessage(to, WM_CHAR, static_cast<WPARAM>(ch), 0);
        drv.key_up(vk);
        drv.pump();
    }

    test::Driver drv;
    HWND panel = nullptr, other = nullptr;
    std::vector<ending> ends;
};

TEST_F(InplaceEdit, EnterCommitsOnceAndTheBoxCloses) {
    HWND box = text_box("Rock");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetFocus(), box);
    // Both start at values that are wrong for the expected selection, so a message that filled in
    // nothing would fail the checks. "Rock" has four characters, hence 0 to 4.
    DWORD start = 1, end = 0;
    SendMessage(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u) << "all selected";
    // With this answer a dialog's keyboard handling leaves Enter, Tab and Escape to the box
    // instead of pressing a button or moving the focus.
    EXPECT_EQ(SendMessage(box, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
    press(box, VK_RETURN, '\r');
    ASSERT_EQ(ends.size(), 1u) << "the focus loss of its own end adds nothing";
    EXPECT_FALSE(ends[0].cancelled);
    EXPECT_TRUE(ends[0].existed) << "the callback runs while the box is there";
    EXPECT_FALSE(IsWindow(box));
}

TEST_F(InplaceEdit, TabAndEscapeCancelAndAClickElsewhereCommits) {
    struct Case {
        UINT vk;
        char ch;
    };
    // The list is emptied before each box opens, so a size of one means one end for this key and
    // not a sum over both.
    for (const Case& c : {Case{VK_TAB, '\t'}, Case{VK_ESCAPE, '\x1b'}}) {
        ends.clear();
        HWND box = text_box("x");
        press(box, c.vk, c.ch);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(ends[0].cancelled) << c.vk;
        EXPECT_FALSE(IsWindow(box));
    }
    ends.clear();
    HWND box = text_box("x");
    // Points the driver at the panel, so that id 5 means the Other button; clicking it takes the
    // focus from the box.
    drv.use(panel);
    drv.click(5);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].cancelled) << "losing the focus commits";
    EXPECT_FALSE(IsWindow(box));
}

TEST_F(InplaceEdit, TheNumberBoxHoldsItsRange) {
    // The test neither deletes the editor nor uses the pointer after the key that closes it. The
    // two window handles are fetched first for the checks that follow.
    auto* editor = new CInplaceEditNumberT(recorder());
    ASSERT_TRUE(editor->Create(panel, RECT{10, 10, 100, 30}, 7, 0, 100));
    HWND box = editor->window();
    HWND spin = editor->up_down();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(get_window_text(box), "7");
    DWORD start = 1, end = 0;
    SendMessage(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end - start, 1u) << "all selected";
    // Preset to values outside the expected range, so an unanswered message can't pass for 0 and
    // 100.
    int low = -1, high = -1;
    SendMessage(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    // The range is 0 to 100, so 500 is held at 100 and, below, -5 at 0.
    SendMessage(spin, UDM_SETPOS32, 0, 500);
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 100) << "stops at the top";
    SendMessage(spin, UDM_SETPOS32, 0, -5);
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 0) << "and at the bottom";
    // The box is emptied first, so a letter let through would stand there alone as "a".
    SendMessage(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    SetFocus(box);
    SendMessage(box, WM_CHAR, 'a', 0);
    EXPECT_EQ(get_window_text(box), "") << "letters are refused";
    // Enter is pressed with no number in the box; it must close all the same.
    press(box, VK_RETURN, '\r');
    EXPECT_FALSE(IsWindow(spin)) << "the spin buttons go with the box";
}

TEST_F(InplaceEdit, WithoutSpinButtonsTheBoxOpensEmpty) {
    auto* editor = new NoSpin(recorder());
    // Create still succeeds without spin buttons, but the starting value 7 doesn't appear in the
    // text.
    ASSERT_TRUE(editor->Create(panel, RECT{10, 10, 100, 30}, 7, 0, 100));
    EXPECT_EQ(editor->up_down(), nullptr);
    EXPECT_EQ(get_window_text(editor->window()), "");
    press(editor->window(), VK_ESCAPE, '\x1b');
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(InplaceEdit, AParentDestroyedWhileTheBoxIsOpenEndsIt) {
    HWND box = text_box("open");
    // Opening a second box can take the focus from the first and so end it before the panel goes.
    // That is why the count below is an upper bound and not an exact number.
    auto* editor = new CInplaceEditNumberT(recorder());
    ASSERT_TRUE(editor->Create(panel, RECT{10, 40, 100, 60}, 1, 0, 9));
    DestroyWindow(panel);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_LE(ends.size(), 2u) << "each box ends at most once";
    // Keeps TearDown from working on a handle that is already destroyed.
    panel = nullptr;
}

TEST_F(InplaceEdit, AMillionDigitsInANumberBoxStayAString) {
    auto* editor = new CInplaceEditNumberT(recorder());
    ASSERT_TRUE(editor->Create(panel, RECT{10, 10, 100, 30}, 7, 0, 100));
    // 1,048,576 nines, far more than a 32-bit number holds. The same length read back shows that
    // the text was not squeezed through a number on the way.
    const std::string digits(1 << 20, '9');
    SetWindowText(editor->window(), digits.c_str());
    EXPECT_EQ(get_window_text(editor->window()).size(), digits.size());
    // The value is also far above the top of 100, yet Enter ends the box once as usual.
    press(editor->window(), VK_RETURN, '\r');
    EXPECT_EQ(ends.size(), 1u);
}

} // namespace
