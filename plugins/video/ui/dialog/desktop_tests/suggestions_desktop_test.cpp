// The suggestion list on a real desktop (scripts/xvfb_run.sh with openbox,
// which the suite starts): typed with xdotool into a search box, the list
// opens under the box, kept above and out of the task bar, while the box's
// window stays the active one and the box keeps the keyboard focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/search/ui/search_autocomplete.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;
using desktop_test::xdisplay;
using desktop_test::active_window;
using desktop_test::has_state;

// Whether the X server's keyboard focus is in w or a window inside it. The
// keys xdotool types go where the server has its focus: the layer's own
// active window can be the box's before the window manager gave the server's
// focus to it, and under load keys typed then were lost.
bool x_focus_in(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(xdisplay(), &focus, &revert);
    while (focus != None && focus != PointerRoot) {
        if (focus == w) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(xdisplay(), focus, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

class SuggestionsOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    static LRESULT HostProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<SuggestionsOnTheDesktop*>(data);
        if (msg == WM_COMMAND && HIWORD(w) == EN_CHANGE && self->ac) self->ac->Request();
        return DefSubclassProc(hwnd, msg, w, l);
    }

    std::vector<inet::Request> requests;
    std::unique_ptr<ss::SearchAutocomplete> ac;
};

TEST_F(SuggestionsOnTheDesktop, TheListOpensUnderTheBoxWhileTheBoxKeepsTheFocus) {
    HWND host = CreateWindowEx(0, "Static", "Search", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 300, 300,
                               420, 140, nullptr, nullptr, nullptr, nullptr);
    HWND edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 10, 10, 300, 24, host,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(3101)), nullptr, nullptr);
    SetWindowSubclass(host, HostProc, 0, reinterpret_cast<DWORD_PTR>(this));
    ac = std::make_unique<ss::SearchAutocomplete>(edit, [] { return true; }, [this](const inet::Request& r) {
        requests.push_back(r);
        return true;
    });
    SetForegroundWindow(host);
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == host; })) << "the box's window is not active";
    ASSERT_TRUE(desktop_test::pump_until([&] { return x_focus_in(gtk::native_window(host)); }))
        << "the desktop's keyboard focus is not in the box's window";
    SetFocus(edit);
    desktop_test::xdotool("type --delay 30 ab");
    ASSERT_TRUE(desktop_test::pump_until([&] {
        return !requests.empty() && requests.back().url.size() >= 5 &&
               requests.back().url.compare(requests.back().url.size() - 5, 5, "&q=ab") == 0;
    })) << "no request for \"ab\"";
    const std::string reply = R"js(cb(["ab",[["abc"],["abd"]]]))js";
    bool pause = false;
    requests.back().get_data->Write(reply.data(), reply.size(), pause);
    inet::Result result;
    result.kind = requests.back().get_data->Finish() ? 0 : 1;
    requests.back().result->OnResult(result);
    ASSERT_TRUE(desktop_test::pump_until([&] { return ac->List() && IsWindowVisible(ac->List()); }));
    const Window xl = gtk::native_window(ac->List()), xh = gtk::native_window(host);
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xl, "_NET_WM_STATE_SKIP_TASKBAR"); }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xl, "_NET_WM_STATE_ABOVE"); }));
    // A moment for the manager to act on the new window.
    desktop_test::pump_until([] { return false; }, 1);
    EXPECT_EQ(active_window(), xh) << "the list took the activation";
    EXPECT_EQ(GetFocus(), edit);
    RECT er{}, lr{};
    GetWindowRect(edit, &er);
    GetWindowRect(ac->List(), &lr);
    EXPECT_EQ(lr.top, er.bottom);
    EXPECT_EQ(lr.left, er.left);
    ac.reset();
    DestroyWindow(host);
    desktop_test::pump_until([] { return true; });
}

} // namespace
