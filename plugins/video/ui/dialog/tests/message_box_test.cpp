// The plug-in's message boxes as a user meets them: the player's own box,
// modal, with the style's buttons, answering the button pressed once it
// closed; its first dialog window placed over the owner, or on the work area
// when the owner is minimised, never past the work area's left and top.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/shell/ui/message_box.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/message_box.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace ui;

constexpr int kBox = tlyn_shell::message_box::dialog_id;
// The Win32 answer for the No button (IDNO).
constexpr int kIdNo = 7;
// The Win32 style bits MB_YESNO and MB_ICONQUESTION. Together they make 0x24, a question with a
// Yes and a No button.
constexpr UINT kYesNo = 0x4, kQuestion = 0x20;

LRESULT plain_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// The address of a static variable serves as a module handle: it is never null and stays the same
// for the whole run. Registering the template and creating the dialog thus name the same module.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// A dialog ("#32770") made hidden.
constexpr DialogTemplate kOther{
    .id = 8841, .cx = 80, .cy = 40, .style = WS_POPUP | WS_CAPTION, .caption = "Other"};

// FALSE leaves the message to the dialog's default handling.
INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

RECT rect_of(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// The buffer starts zeroed, so a window without a title gives an empty string.
std::string title_of(HWND hwnd) {
    char text[256] = {};
    GetWindowText(hwnd, text, sizeof text);
    return text;
}

class PluginMessageBox : public ::testing::Test {
protected:
    // The old flag is read in the initialiser list, before the body sets it to true. The player's
    // side is then built up in steps: the callback scope, the prompt that shows the boxes, and the
    // driver's hook that passes a converted copy of a message through the player's pretranslate
    // step.
    PluginMessageBox() : m_services_before(services_available) {
        video_test::core();
        services_available = true;
        m_callbacks = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        tlyn_shell::set_message_box_prompt(&m_prompt);
        drv.set_pretranslate([](MSG& m) {
            platform::message msg = to_message(m);
            tlyn_core::pretranslate_message(msg);
            return true;
        });
    }
    // Takes things down in the reverse sense. The owner goes first and its messages are pumped
    // while the prompt and the callback scope still exist. The prompt is then unset before the
    // member it points to is destroyed. IsWindow covers an owner that is already gone.
    ~PluginMessageBox() override {
        if (owner && IsWindow(owner)) DestroyWindow(owner);
        drv.pump();
        tlyn_shell::set_message_box_prompt(nullptr);
        m_callbacks.reset();
        services_available = m_services_before;
    }
    HWND make_owner(int x, int y, int cx, int cy) {
        // A window class can be registered only once under a name, so the static keeps the result
        // of the first call for the later tests.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = plain_window;
            wc.lpszClassName = "VideoBoxOwner";
            return RegisterClass(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        // The handle is kept in the fixture, so the destructor destroys the window even when a
        // test stops at a failed ASSERT.
        owner = CreateWindowEx(0, "VideoBoxOwner", "Owner", WS_POPUP | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr,
                               nullptr, nullptr);
        drv.pump();
        return owner;
    }
    // The box's rectangle as the user sees it, and the button it then gets.
    RECT shown(const std::string& key) {
        RECT box{};
        drv.expect_modal(kBox, [&](test::Driver& d) {
            box = rect_of(d.current());
            d.key(key);
        });
        return box;
    }

    test::Driver drv;
    HWND owner = nullptr;

private:
    bool m_services_before;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> m_callbacks;
    tlyn_shell::window_prompt m_prompt;
};

TEST_F(PluginMessageBox, AYesNoQuestionWaitsForTheUsersNo) {
    // The handler is registered before the call, because MessageBox doesn't return until the box
    // is closed. It runs inside that call, which is why returned must still be false there. The
    // handle is kept outside, to check afterwards that the window is really gone.
    make_owner(200, 150, 600, 400);
    bool returned = false, visible = false;
    HWND box = nullptr;
    std::string title;
    drv.expect_modal(kBox, [&](test::Driver& d) {
        box = d.current();
        visible = IsWindowVisible(box);
        title = title_of(box);
        EXPECT_FALSE(returned) << "the call waits while the box shows";
        d.key("n");
    });
    const int answer = TheProgramStuff().MessageBox("Remove the item?", kYesNo | kQuestion, owner, "Remove");
    returned = true;
    EXPECT_EQ(answer, kIdNo);
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Remove");
    EXPECT_FALSE(IsWindow(box)) << "answered once the box closed";
}

TEST_F(PluginMessageBox, WithoutACaptionTheBoxIsTitledWithThePluginsName) {
    make_owner(200, 150, 600, 400);
    std::string title;
    drv.expect_modal(kBox, [&](test::Driver& d) {
        title = title_of(d.current());
        d.key("Enter");
    });
    // Style 0 gives a box with just an OK button, so Enter answers 1 (IDOK).
    EXPECT_EQ(TheProgramStuff().MessageBox("Done.", 0, owner, nullptr), 1);
    EXPECT_EQ(title, GetComponentName());
}

TEST_F(PluginMessageBox, TheBoxIsCentredOnItsOwnerOrOnTheWorkAreaOfAMinimisedOne) {
    // The owner covers 200 to 800 across and 150 to 550 down, so its centre is (500, 350). The
    // checks allow one pixel, since a box with an odd width or height can't be centred exactly.
    make_owner(200, 150, 600, 400);
    std::string text = "Remove the item?";
    RECT box{};
    drv.expect_modal(kBox, [&](test::Driver& d) {
        box = rect_of(d.current());
        d.key("n");
    });
    TheProgramStuff().MessageBox(text, kYesNo | kQuestion, owner, "Remove");
    EXPECT_NEAR((box.left + box.right) / 2.0, 500, 1.0);
    EXPECT_NEAR((box.top + box.bottom) / 2.0, 350, 1.0);

    ShowWindow(owner, SW_MINIMIZE);
    drv.pump();
    // Without a truly minimised owner the second half would only repeat the first.
    ASSERT_TRUE(IsIconic(owner));
    drv.expect_modal(kBox, [&](test::Driver& d) {
        box = rect_of(d.current());
        d.key("n");
    });
    TheProgramStuff().MessageBox(text, kYesNo | kQuestion, owner, "Remove");
    // The expected centre is taken from the monitor nearest to the owner, and from its work area
    // rather than the whole screen.
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_NEAR((box.left + box.right) / 2.0, (info.rcWork.left + info.rcWork.right) / 2.0, 1.0);
    EXPECT_NEAR((box.top + box.bottom) / 2.0, (info.rcWork.top + info.rcWork.bottom) / 2.0, 1.0);
}

TEST_F(PluginMessageBox, ABoxLargerThanTheWorkAreaKeepsItsLeftAndTopOnIt) {
    // The second monitor is tiny: its work area is 200 by 100 and starts at (1920, 20). The
    // owner's centre is at x 2000, so a box 300 wide, for example, would start at 1850 if it were
    // only centred. It has to be moved to 1920, and may stick out on the right.
    drv.backend().set_monitors({monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                                monitor{RECT{1920, 0, 2120, 120}, RECT{1920, 20, 2120, 120}, 96}});
    make_owner(1950, 30, 100, 60);
    RECT box{};
    drv.expect_modal(kBox, [&](test::Driver& d) {
        box = rect_of(d.current());
        d.key("n");
    });
    TheProgramStuff().MessageBox("A question longer than the small screen is wide, asked twice so that it wraps.",
                                 kYesNo | kQuestion, owner, "Remove");
    // This must hold for the checks below to mean something: a narrower box could fit the area
    // without being held at its left edge.
    ASSERT_GT(box.right - box.left, 200) << "the box is wider than the small work area";
    EXPECT_EQ(box.left, 1920);
    EXPECT_EQ(box.top, 20);
}

TEST_F(PluginMessageBox, OnlyTheBoxsOwnWindowIsPlacedNotADialogOpenedFromIt) {
    // The template is registered once for the whole run, with the same module handle that the
    // creation below uses.
    static const bool registered = register_dialog(module(), &kOther) != FALSE;
    ASSERT_TRUE(registered);
    make_owner(200, 150, 600, 400);
    RECT inside{};
    bool activated = false;
    drv.expect_modal(kBox, [&](test::Driver& d) {
        HWND box = d.current();
        // Put at (10, 10) while hidden, then shown and activated.
        HWND other = CreateDialogParam(module(), kOther.id, owner, plain_dialog, 0);
        // SWP_NOACTIVATE keeps the move from activating the dialog. That happens at SetFocus,
        // while the message box is still up, which is the moment when a placement meant for the
        // box could catch the wrong window.
        SetWindowPos(other, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(other, SW_SHOW);
        SetFocus(other);
        activated = GetActiveWindow() == other;
        // Read before the dialog is destroyed; its position is compared after the box has closed.
        inside = rect_of(other);
        DestroyWindow(other);
        d.pump();
        // Focus and the driver's target both go back to the box, so that the "n" reaches it and
        // ends the modal call.
        SetFocus(box);
        d.use(box);
        d.key("n");
    });
    EXPECT_EQ(TheProgramStuff().MessageBox("Remove the item?", kYesNo | kQuestion, owner, "Remove"), kIdNo);
    EXPECT_TRUE(activated);
    EXPECT_EQ(inside.left, 10) << "it stays where it opened";
    EXPECT_EQ(inside.top, 10);
}

TEST_F(PluginMessageBox, AnOwnerDestroyedWhileTheBoxShowsEndsItWithADefinedAnswer) {
    make_owner(200, 150, 600, 400);
    HWND box = nullptr;
    drv.expect_modal(kBox, [&](test::Driver& d) {
        box = d.current();
        // Destroying an owner also destroys the windows it owns, so the box goes without a button
        // being pressed. The call has to return all the same, with -1, which no button gives.
        DestroyWindow(owner);
        d.pump();
    });
    EXPECT_EQ(TheProgramStuff().MessageBox("Remove the item?", kYesNo | kQuestion, owner, "Remove"), -1)
        << "closed without a button";
    EXPECT_FALSE(IsWindow(box));
    // The window is already gone, so the destructor is left with nothing to destroy.
    owner = nullptr;
}

} // namespace
