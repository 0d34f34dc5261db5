/*
 * Tests how dialogs start, run modally and end, with a plain visible window as their owner. A
 * modal test sets up its script and g_react before calling run(), which blocks until the dialog
 * has ended; the script acts inside that call and leaves what it saw in locals. g_react supplies
 * the dialog procedure's answer: an engaged optional is the answer even when it holds FALSE, and
 * nullopt leaves the message unhandled.
 */
#include "platform/ui/controls/tests/dialog_fixture.h"

#include <gtest/gtest-spi.h>

#include <string>

namespace dialog_test {
namespace {

// A plain window that owns the dialogs.
LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

class DialogLifeTest : public DialogTest {
protected:
    DialogLifeTest() {
        // The constructor runs for every test, but a window class name can be registered just
        // once, so a static initialiser does it on the first run.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = owner_proc;
            wc.lpszClassName = "DialogTestOwner";
            RegisterClass(&wc);
            return true;
        }();
        (void)registered;
        owner = CreateWindowEx(0, "DialogTestOwner", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400,
                               nullptr, nullptr, nullptr, nullptr);
    }

    INT_PTR run(int id = kDialog) { return DialogBoxParam(module(), id, owner, recording_dialog, 42); }

    HWND owner = nullptr;
};

TEST_F(DialogLifeTest, TheModalLoopDisablesTheOwnerUntilItEnds) {
    // Starts as true, and shown_inside as false, so that a script that never ran would fail the
    // checks below.
    bool owner_enabled_inside = true;
    bool shown_inside = false;
    std::string title;
    drv.expect_modal(kDialog, [&](ui::test::Driver& box) {
        owner_enabled_inside = IsWindowEnabled(owner) != FALSE;
        shown_inside = IsWindowVisible(box.current()) != FALSE;
        title = box.title();
        EXPECT_EQ(kPush, box.focus());
        box.click(IDOK);
    });
    g_react = [](HWND dlg, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
            EndDialog(dlg, 77);
            return TRUE;
        }
        return std::nullopt;
    };
    EXPECT_EQ(77, run());
    EXPECT_FALSE(owner_enabled_inside);
    EXPECT_TRUE(shown_inside);
    EXPECT_EQ("Test dialog", title);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// No script is registered: EndDialog during WM_INITDIALOG ends the dialog before it waits for
// input, and run() still returns the 5 given there.
TEST_F(DialogLifeTest, InitDialogGetsTheParameterAndMayEndTheDialogUnseen) {
    LPARAM param = 0;
    bool shown = false;
    g_react = [&](HWND dlg, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg == WM_INITDIALOG) {
            param = lparam;
            EndDialog(dlg, 5);
            return TRUE;
        }
        // The dialog is gone once run() returns, so even a brief appearance has to be caught here.
        if (msg == WM_WINDOWPOSCHANGED && IsWindowVisible(dlg)) shown = true;
        return std::nullopt;
    };
    EXPECT_EQ(5, run());
    EXPECT_EQ(42, param);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogLifeTest, InitDialogAnsweringFalseKeepsItsOwnFocus) {
    g_react = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (msg != WM_INITDIALOG) return std::nullopt;
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        // FALSE tells the dialog manager that the procedure has set the focus itself; TRUE would
        // let it focus the first tab stop.
        return FALSE;
    };
    open();
    EXPECT_EQ(IDCANCEL, drv.focus());
}

TEST_F(DialogLifeTest, CloseArrivesAsCancel) {
    HWND dlg = open();
    SendMessage(dlg, WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_EQ((std::vector<command>{{IDCANCEL, BN_CLICKED}}), g_commands);
}

TEST_F(DialogLifeTest, ANotifyAnswerSetInMsgResultReachesTheSender) {
    HWND dlg = open();
    g_react = [](HWND d, UINT msg, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        // For WM_NOTIFY the procedure's TRUE just means handled; the sender's result is taken from
        // DWLP_MSGRESULT.
        SetWindowLongPtr(d, DWLP_MSGRESULT, 1234);
        return TRUE;
    };
    EXPECT_EQ(1234, SendMessage(dlg, WM_NOTIFY, kPush, 0));
    // Unhandled, the answer is 0 whatever an earlier message left there.
    g_react = nullptr;
    EXPECT_EQ(0, SendMessage(dlg, WM_NOTIFY, kPush, 0));
}

TEST_F(DialogLifeTest, AnUnscriptedModalDialogFailsAndIsCancelled) {
    INT_PTR result = 0;
    // The macro passes if the statement raises exactly one non-fatal failure containing this text.
    // run() must still return instead of waiting for input.
    EXPECT_NONFATAL_FAILURE(result = run(), "unexpected modal dialog 100: \"Test dialog\"");
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogLifeTest, BadOwnersAndTemplates) {
    EXPECT_EQ(-1, DialogBoxParam(module(), 9999, owner, recording_dialog, 0));
    EXPECT_EQ(nullptr, CreateDialogParam(module(), 9999, owner, recording_dialog, 0));
    EXPECT_EQ(-1, DialogBoxParam(nullptr, kDialog, owner, recording_dialog, 0)); // another module
    HWND gone = owner;
    DestroyWindow(gone);
    // A dead owner gives 0, unlike the -1 for an unknown template or module; CreateDialogParam
    // answers null either way.
    EXPECT_EQ(0, DialogBoxParam(module(), kDialog, gone, recording_dialog, 0));
    EXPECT_EQ(nullptr, CreateDialogParam(module(), kDialog, gone, recording_dialog, 0));
    EXPECT_FALSE(register_dialog(module(), &kTemplate)); // the id is taken
}

TEST_F(DialogLifeTest, DestroyingTheOwnerEndsItsModalDialogFirst) {
    HWND dialog = nullptr;
    drv.expect_modal(kDialog, [&](ui::test::Driver& box) {
        dialog = box.current();
        // Destroys the owner from inside the modal loop. The dialog must be gone before this call
        // returns, and run() then gives 0 because no EndDialog supplied a result.
        DestroyWindow(owner);
        EXPECT_FALSE(IsWindow(dialog));
    });
    EXPECT_EQ(0, run());
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogLifeTest, NestedModalDialogsEndInOrder) {
    std::vector<std::string> order;
    HWND outer = nullptr;
    g_react = [&](HWND dlg, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        if (msg != WM_COMMAND || LOWORD(wparam) == 0) return std::nullopt;
        if (dialog_template_id(dlg) == kDialog && LOWORD(wparam) == kPush) {
            // Runs the inner loop inside the outer dialog's command handler, so the outer script's
            // click returns only after the inner dialog has ended. Escape there logs "inner ends"
            // and gives 2, this call returns and "inner 2" is logged, then the outer script's
            // Escape logs "outer ends" and gives 1.
            const INT_PTR inner = DialogBoxParam(module(), kEmpty, dlg, recording_dialog, 0);
            order.push_back("inner " + std::to_string(inner));
            EXPECT_TRUE(IsWindowEnabled(dlg));
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            order.push_back(dialog_template_id(dlg) == kDialog ? "outer ends" : "inner ends");
            EndDialog(dlg, dialog_template_id(dlg) == kDialog ? 1 : 2);
            return TRUE;
        }
        return std::nullopt;
    };
    drv.expect_modal(kDialog, [&](ui::test::Driver& box) {
        outer = box.current();
        box.click(kPush);
        box.key("Escape");
    });
    drv.expect_modal(kEmpty, [&](ui::test::Driver& box) {
        EXPECT_FALSE(IsWindowEnabled(outer));
        EXPECT_FALSE(IsWindowEnabled(owner));
        box.key("Escape");
    });
    EXPECT_EQ(1, run());
    EXPECT_EQ((std::vector<std::string>{"inner ends", "inner 2", "outer ends"}), order);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogLifeTest, AClickHandlerThatDestroysItsDialogFinishesCleanly) {
    HWND dlg = open();
    g_react = [](HWND d, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        if (msg == WM_COMMAND && LOWORD(wparam) == kPush) {
            // The dialog and its button go away while the click is still being handled; afterwards
            // no window may hold the mouse capture.
            DestroyWindow(d);
            return TRUE;
        }
        return std::nullopt;
    };
    drv.click(kPush);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(DialogLifeTest, MessageBeepIsCounted) {
    // Cleared first, so that the 1 below counts this key alone.
    detail::reset_beeps();
    open();
    drv.key("Alt+Q"); // no control answers to Q
    EXPECT_EQ(1, detail::beep_count());
}

} // namespace
} // namespace dialog_test
