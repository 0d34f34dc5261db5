// The message box (dialog 292) and the popup window (dialog 256) on the
// window layer, driven as a user drives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "player/shell/tests/support/ui_session.h"
#include "player/shell/ui/message_box.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/ui/popup_message.h"

using namespace tlyn_shell;
using v3 = popup_message_v3;

namespace {

// Number of the dialog template; ask() hands it to expect_modal, and the modeless test compares it
// with the active window's template to be sure it found the box.
constexpr int kBox = 292;
constexpr int kCheck = 1165;
// The popup window uses the same number for its text box, so the popup tests address 1077 in a
// different dialog.
constexpr int kMessage = 1077;
constexpr int kIcon = 1339;

// The owner needs no behaviour of its own: the tests look only at its position, its enabled state
// and its lifetime, and default handling covers those.
ui::LRESULT plain_window(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// A top-level window of the layer to own boxes and popups.
ui::HWND make_owner(int x, int y, int cx, int cy) {
    // The fixtures call this function for every test, but a window class needs registering only
    // once per process. The initializer of a static local runs on the first call and is skipped
    // afterwards.
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = plain_window;
        wc.lpszClassName = "ShellTestOwner";
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    // The handle is returned unchecked, so a failed creation shows up as failing expectations in
    // the tests that use it.
    ui::HWND owner = ui::CreateWindowEx(0, "ShellTestOwner", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, x, y, cx,
                                        cy, nullptr, nullptr, nullptr, nullptr);
    return owner;
}

ui::RECT rect_of(ui::HWND hwnd) {
    ui::RECT r;
    ui::GetWindowRect(hwnd, &r);
    return r;
}

// Fixture that runs one box per ask() call against a fresh owner window. The order of the fields
// matters: drv is a reference into session, and owner_handle is computed from owner, so each must
// come after what it is built from.
class MessageBoxDialog : public ::testing::Test {
protected:
    // Shows a modal box and returns its answer code. The script does the user's part while
    // show_query is still running, so whatever a test wants to know about the open box must be
    // copied out through the lambda's captures.
    uint32_t ask(uint32_t buttons, uint32_t default_button, std::function<void(ui::test::Driver&)> script,
                 const char* message = "Go on?", uint32_t icon = 0) {
        // Registered before the box is shown, because show_query does not come back until the
        // modal box has ended; afterwards it would be too late to act on it.
        drv.expect_modal(kBox, std::move(script));
        v3::query q;
        q.title = "Question";
        q.message = message;
        q.buttons = buttons;
        q.defaultButton = default_button;
        q.icon = icon;
        q.parent = owner_handle;
        return service_get_checked<v3>()->show_query(q);
    }

    shell_test::ui_session session;
    ui::test::Driver& drv = session.drv;
    ui::HWND owner = make_owner(700, 400, 400, 300);
    // A copy of the handle taken at construction. A test that replaces owner must set this again,
    // or ask() would pass the old window as parent.
    platform::window_handle owner_handle = handle_of(owner);
};

} // namespace

TEST_F(MessageBoxDialog, AnswersFollowWhatTheUserDoes) {
    using D = ui::test::Driver;
    // Each row opens its own box. The answer is a mask in the same numbering as the offered
    // buttons; 0 means that no button was chosen, and a ticked check box adds 0x10000.
    const struct {
        const char* what;
        uint32_t buttons;
        uint32_t default_button;
        std::function<void(D&)> act;
        uint32_t answer;
    } cases[] = {
        {"Yes/No, Y", v3::buttonYes | v3::buttonNo, 0, [](D& d) { d.key("Y"); }, v3::buttonYes},
        {"Yes/No, N", v3::buttonYes | v3::buttonNo, 0, [](D& d) { d.key("N"); }, v3::buttonNo},
        {"Yes/No, A is Abort, not offered", v3::buttonYes | v3::buttonNo, 0, [](D& d) { d.key("A"); }, 0},
        {"Yes/No, Alt+Y", v3::buttonYes | v3::buttonNo, 0, [](D& d) { d.key("Alt+Y"); }, v3::buttonYes},
        {"Yes/No, click No", v3::buttonYes | v3::buttonNo, 0, [](D& d) { d.click(ui::IDNO); }, v3::buttonNo},
        {"OK only, Escape", v3::buttonOK, 0, [](D& d) { d.key("Escape"); }, 0},
        {"OK only, Enter", v3::buttonOK, 0, [](D& d) { d.key("Enter"); }, v3::buttonOK},
        {"OK with the check box ticked by its access key, Escape", v3::buttonOK | v3::flagDoNotAskAgain, 0,
         [](D& d) {
             // Escape chooses no button, yet the tick is still reported: the expected answer is
             // 0x10000 alone, without the OK bit.
             d.key("Alt+D");
             EXPECT_TRUE(d.checked(kCheck));
             d.key("Escape");
         },
         0x10000},
        {"OK/Cancel with the check box clicked twice, Enter",
         v3::buttonOK | v3::buttonCancel | v3::flagDoNotAskAgain, 0,
         [](D& d) {
             // Two clicks tick the box and clear it again, so Enter must return plain OK, without
             // 0x10000.
             d.click(kCheck);
             d.click(kCheck);
             d.key("Enter");
         },
         v3::buttonOK},
        {"Retry/Cancel, R", v3::buttonRetry | v3::buttonCancel, 0, [](D& d) { d.key("R"); }, v3::buttonRetry},
        {"Yes/No default No, Enter", v3::buttonYes | v3::buttonNo, v3::buttonNo, [](D& d) { d.key("Enter"); },
         v3::buttonNo},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.buttons, c.default_button, c.act), c.answer);
    }
}

TEST_F(MessageBoxDialog, DefaultMaskFocusesItsButton) {
    int focus = 0;
    // The default is given as a mask (buttonNo), while the driver reports focus as a control id
    // (IDNO). The two numberings differ, so the comparison below also covers the mapping between
    // them.
    ask(v3::buttonYes | v3::buttonNo, v3::buttonNo, [&](ui::test::Driver& d) {
        focus = d.focus();
        d.key("Escape");
    });
    EXPECT_EQ(focus, ui::IDNO);
}

TEST_F(MessageBoxDialog, OnlyTheOfferedButtonsShowRightAlignedInTheirOrder) {
    std::vector<int> shown;
    std::vector<ui::RECT> rects;
    ui::RECT client{};
    // Starts as the opposite of the expected value, so a script that never ran makes the test fail
    // instead of passing by accident.
    bool check_visible = true;
    ask(v3::buttonCancel | v3::buttonYes | v3::buttonNo, 0, [&](ui::test::Driver& d) {
        // The ids are visited in the expected left-to-right order, so the order of shown proves
        // nothing about the screen by itself. The comparison of neighbouring rectangles further
        // down does that.
        for (int id : {ui::IDRETRY, ui::IDABORT, ui::IDIGNORE, ui::IDYES, ui::IDNO, ui::IDOK, ui::IDCANCEL}) {
            if (!d.visible(id)) continue;
            shown.push_back(id);
            ui::RECT r = rect_of(d.item(id));
            rects.push_back(r);
        }
        check_visible = d.visible(kCheck);
        // Despite its name this is the outer rectangle in screen coordinates, the same system
        // rect_of uses for the buttons, so the two can be subtracted directly.
        ui::GetWindowRect(d.current(), &client);
        d.lint_layout();
        d.key("Escape");
    });
    EXPECT_EQ(shown, (std::vector<int>{ui::IDYES, ui::IDNO, ui::IDCANCEL}));
    EXPECT_FALSE(check_visible);
    // Has to stop the test on a mismatch: the code below indexes rects and calls back(), which is
    // undefined on an empty vector.
    ASSERT_EQ(rects.size(), 3u);
    for (size_t i = 1; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].top, rects[0].top);
        // Strictly greater, so neighbours must neither overlap nor touch.
        EXPECT_GT(rects[i].left, rects[i - 1].right);
    }
    // The row ends one gap short of the right edge.
    EXPECT_LT(client.right - rects.back().right, 20);
    // Together with the upper bound this accepts a margin of 1 to 19 pixels, not one exact width.
    EXPECT_GT(client.right - rects.back().right, 0);
}

TEST_F(MessageBoxDialog, ShortMessagesNarrowTheBoxAndLongOnesWrapInsideIt) {
    ui::RECT narrow{};
    ui::RECT wide{};
    ui::RECT long_text{};
    ask(v3::buttonOK, 0, [&](ui::test::Driver& d) {
        narrow = rect_of(d.current());
        d.key("Enter");
    });
    // Sixty copies of a 15-character phrase make 900 characters without a line break, so any extra
    // height must come from wrapping.
    const std::string words = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "wrapping words ";
        return s;
    }();
    ask(
        v3::buttonOK, 0,
        [&](ui::test::Driver& d) {
            wide = rect_of(d.current());
            long_text = rect_of(d.item(kMessage));
            d.lint_layout();
            d.key("Enter");
        },
        words.c_str());
    // Both directions are compared: the long message must widen the box and also make it taller,
    // which rules out one endless line.
    EXPECT_LT(narrow.right - narrow.left, wide.right - wide.left);
    EXPECT_GT(wide.bottom - wide.top, narrow.bottom - narrow.top);
    // Several lines of text, all inside the box.
    EXPECT_GT(long_text.bottom - long_text.top, 40);
    EXPECT_LE(long_text.right, wide.right);
}

TEST_F(MessageBoxDialog, IconShowsAndTheMessageMakesRoomForIt) {
    ui::RECT icon{};
    ui::RECT message{};
    bool icon_visible = false;
    ui::RECT plain_message{};
    // The first box asks for icon 3 and the second leaves the icon at 0. The rectangles are kept
    // outside the scripts because the two boxes are never open together.
    ask(
        v3::buttonOK, 0,
        [&](ui::test::Driver& d) {
            icon_visible = d.visible(kIcon);
            icon = rect_of(d.item(kIcon));
            message = rect_of(d.item(kMessage));
            d.lint_layout();
            d.key("Enter");
        },
        "With an icon", 3);
    ask(v3::buttonOK, 0, [&](ui::test::Driver& d) {
        EXPECT_FALSE(d.visible(kIcon));
        plain_message = rect_of(d.item(kMessage));
        d.key("Enter");
    });
    EXPECT_TRUE(icon_visible);
    EXPECT_EQ(icon.right - icon.left, 32);
    EXPECT_EQ(icon.bottom - icon.top, 32);
    // The message may begin exactly at the icon's right edge, but not underneath it.
    EXPECT_GE(message.left, icon.right);
    // Without an icon the message starts where the icon would be.
    EXPECT_LT(plain_message.left - rect_of(owner).left, message.left - rect_of(owner).left);
}

// The sample mixes three line endings: a lone LF becomes CR LF, an existing CR LF is not doubled,
// and a lone CR stays as it is.
TEST_F(MessageBoxDialog, CtrlCCopiesTheMessageWithCrLfAndTheBoxStaysOpen) {
    bool open_after = false;
    ask(
        v3::buttonOK | v3::buttonCancel, 0,
        [&](ui::test::Driver& d) {
            d.key("Ctrl+C");
            // Read between the copy and the Escape, the only moment that shows whether Ctrl+C
            // closed the box.
            open_after = ui::IsWindowVisible(d.current());
            d.key("Escape");
        },
        "one\ntwo\r\nthree\rfour");
    EXPECT_TRUE(open_after);
    // The clipboard must be open before its text can be read and closed again afterwards, or it
    // stays held for later users.
    ASSERT_TRUE(ui::OpenClipboard(owner));
    EXPECT_EQ(ui::get_clipboard_text(), std::optional<std::string>("one\r\ntwo\r\nthree\rfour"));
    ui::CloseClipboard();
}

TEST_F(MessageBoxDialog, OwnerIsDisabledWhileTheBoxRunsAndEnabledAfter) {
    bool enabled_inside = true;
    ask(v3::buttonOK, 0, [&](ui::test::Driver& d) {
        // Must be sampled inside the script: once ask() returns, the owner is expected to be
        // enabled again.
        enabled_inside = ui::IsWindowEnabled(owner);
        d.key("Enter");
    });
    EXPECT_FALSE(enabled_inside);
    EXPECT_TRUE(ui::IsWindowEnabled(owner));
}

TEST_F(MessageBoxDialog, BoxStaysInsideTheWorkAreaWhenItsOwnerSitsAtTheBottomEdge) {
    ui::DestroyWindow(owner);
    // The new owner spans 1700 to 1920 across and 1000 to 1080 down, so it touches the right edge
    // and reaches 40 pixels below the limit of 1040 checked for the box. A box placed purely by
    // its owner could leave the area.
    owner = make_owner(1700, 1000, 220, 80);
    owner_handle = handle_of(owner);
    ui::RECT box{};
    ask(v3::buttonYes | v3::buttonNo | v3::buttonCancel | v3::flagDoNotAskAgain, 0, [&](ui::test::Driver& d) {
        box = rect_of(d.current());
        d.key("Escape");
    });
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.right, 1920);
    EXPECT_LE(box.bottom, 1040);
    // An empty rectangle at 0,0 would pass the four checks above, so this one proves that the
    // script really measured a box.
    EXPECT_GT(box.right - box.left, 0);
}

// The box loses its owner while its modal loop runs. show_query must still return, with 0 as if no
// button had been pressed, and the box must not outlive the owner.
TEST_F(MessageBoxDialog, AModalBoxWhoseOwnerIsDestroyedEndsWithNoAnswer) {
    ui::HWND box = nullptr;
    const uint32_t answer = ask(v3::buttonYes | v3::buttonNo, 0, [&](ui::test::Driver& d) {
        box = d.current();
        ui::DestroyWindow(owner);
        d.pump();
    });
    EXPECT_EQ(answer, 0u) << "closed without a button";
    EXPECT_FALSE(ui::IsWindow(box));
}

TEST_F(MessageBoxDialog, ModelessBoxAnswersItsReplyOnceClicked) {
    std::vector<uint32_t> replies;
    v3::query q;
    q.message = "Delete?";
    q.buttons = v3::buttonYes | v3::buttonNo;
    q.parent = owner_handle;
    q.reply = tlyn::callback_from_function([&](uint32_t code) { replies.push_back(code); });
    // Returns while the box is still open, so no script is registered; the answer arrives later
    // through the reply callback. That callback writes to the local vector, which is why the test
    // finishes the box before leaving.
    service_get_checked<v3>()->show_query_async(q);
    drv.pump();
    ui::HWND box = ui::GetActiveWindow();
    ASSERT_EQ(ui::dialog_template_id(box), kBox);
    // A modeless box leaves its owner alone.
    EXPECT_TRUE(ui::IsWindowEnabled(owner));
    // The driver was not led to this box by expect_modal, so it has to be pointed at it before it
    // can click.
    drv.use(box);
    drv.click(ui::IDYES);
    drv.pump();
    // Comparing the whole vector checks the count as well: one click gives exactly one reply.
    EXPECT_EQ(replies, std::vector<uint32_t>{v3::buttonYes});
    EXPECT_FALSE(ui::IsWindow(box));
}

class PopupWindowDialog : public ::testing::Test {
protected:
    // Shows a popup, points the driver at it and returns its window, or null when none is open;
    // callers assert on the result before going on. The last entry of the open list is taken as
    // the one just shown.
    ui::HWND open(const char* text, const char* title = "Popup") {
        service_get_checked<popup_message_v2>()->show(handle_of(owner), text, -1, title, -1);
        drv.pump();
        if (popup_window::open_windows().empty()) return nullptr;
        ui::HWND popup = hwnd_of(popup_window::open_windows().back()->handle());
        drv.use(popup);
        return popup;
    }

    shell_test::ui_session session;
    ui::test::Driver& drv = session.drv;
    ui::HWND owner = make_owner(700, 400, 400, 300);
};

TEST_F(PopupWindowDialog, ShowsTheLinesALoneCrJoins) {
    ASSERT_TRUE(open("one\r\ntwo\rthree\n", "Report"));
    // CR LF is kept, the lone CR vanishes and so joins "two" and "three", and the lone LF grows to
    // CR LF. The message box differs here: its copied text keeps a lone CR.
    EXPECT_EQ(drv.text(1077), "one\r\ntwothree\r\n");
    EXPECT_EQ(drv.title(), "Report");
    // The second line starts at character 5: three letters of "one" plus CR and LF.
    EXPECT_EQ(ui::SendMessage(drv.item(1077), ui::EM_LINEINDEX, 1, 0), 5);
}

TEST_F(PopupWindowDialog, TextBoxFillsTheWindowAsItIsResized) {
    ui::HWND popup = open("text");
    ASSERT_TRUE(popup);
    // A larger size followed by a smaller one, so the text box has to shrink as well as grow.
    for (const ui::SIZE size : {ui::SIZE{500, 300}, ui::SIZE{260, 140}}) {
        ui::SetWindowPos(popup, nullptr, 0, 0, size.cx, size.cy, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
        ui::RECT client;
        ui::GetClientRect(popup, &client);
        ui::RECT edit;
        ui::GetClientRect(drv.item(1077), &edit);
        ui::RECT outer = rect_of(drv.item(1077));
        // A client rectangle starts at 0,0, so its right and bottom are the width and height the
        // text box must match, borders included.
        EXPECT_EQ(outer.right - outer.left, client.right);
        EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    }
}

TEST_F(PopupWindowDialog, FocusLeavesTheTextUnselectedAndCtrlASelectsIt) {
    ASSERT_TRUE(open("some report text"));
    EXPECT_EQ(drv.focus(), 1077);
    ui::DWORD start = 1;
    ui::DWORD end = 1;
    ui::SendMessage(drv.item(1077), ui::EM_GETSEL, reinterpret_cast<ui::WPARAM>(&start),
                    reinterpret_cast<ui::LPARAM>(&end));
    // Only an empty selection is required; where the caret stands is left open.
    EXPECT_EQ(end - start, 0u);
    drv.key("Ctrl+A");
    ui::SendMessage(drv.item(1077), ui::EM_GETSEL, reinterpret_cast<ui::WPARAM>(&start),
                    reinterpret_cast<ui::LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // "some report text" has 16 characters, so the selection runs from 0 to 16.
    EXPECT_EQ(end, 16u);
    // Ctrl+A typed nothing into the read-only text.
    EXPECT_EQ(drv.text(1077), "some report text");
}

TEST_F(PopupWindowDialog, EnterOrEscapeClosesIt) {
    for (const char* key : {"Enter", "Escape"}) {
        SCOPED_TRACE(key);
        ui::HWND popup = open("bye");
        ASSERT_TRUE(popup);
        drv.key(key);
        EXPECT_FALSE(ui::IsWindow(popup));
        // The list must be empty before the next round, since open() takes its last entry for the
        // new popup.
        EXPECT_TRUE(popup_window::open_windows().empty());
    }
}

TEST(UiMessageBoxDemo, YesNoCancelBoxWithIconAndCheckBoxThenThePopup) {
    shell_test::ui_session session;
    ui::test::Driver& drv = session.drv;
    ui::HWND owner = make_owner(560, 300, 800, 500);
    drv.expect_modal(kBox, [](ui::test::Driver& d) {
        // The picture is taken before any input, so it shows the box with the check box still
        // clear.
        d.snapshot(nullptr, "UiMessageBoxDemo");
        d.lint_layout();
        EXPECT_TRUE(d.visible(kIcon));
        EXPECT_EQ(d.title(), "Save changes");
        d.click(kCheck);
        EXPECT_TRUE(d.checked(kCheck));
        d.key("N");
    });
    v3::query q;
    q.title = "Save changes";
    q.message = "The playlist \"Evening\" has changed. Do you want to keep the changes before the "
                "program closes? Choosing No drops them for good.";
    q.buttons = v3::buttonYes | v3::buttonNo | v3::buttonCancel | v3::flagDoNotAskAgain;
    q.icon = 2;
    q.parent = handle_of(owner);
    // 0x10000 for the ticked check box plus 8 for No.
    EXPECT_EQ(service_get_checked<v3>()->show_query(q), 0x10008u);

    service_get_checked<popup_message_v2>()->show(
        handle_of(owner), "Could not open 3 files:\n/music/a.flac\n/music/b.flac\n/music/c.flac\n", -1,
        "Failed files", -1);
    drv.pump();
    // The box has closed by now and only the popup counts as an open window, so front() is certain
    // to be it.
    ASSERT_EQ(popup_window::open_windows().size(), 1u);
    drv.use(hwnd_of(popup_window::open_windows().front()->handle()));
    drv.snapshot(drv.current(), "UiMessageBoxDemo_popup");
    drv.lint_layout();
    drv.key("Escape");
}
