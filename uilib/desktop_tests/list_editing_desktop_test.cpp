// The list control and its editors on a desktop under a window manager
// (openbox on the test's own X server, scripts/xvfb_run.sh): another program taking the
// activation takes the list's focus, a click in another window of the
// program ends an in-place edit and one in another program's leaves it open,
// Ctrl+Enter breaks a line of a multi-line editor, Escape ends an open combo
// list, a fill column fills the area a deleted column leaves, and a drag
// starts beyond the desktop's own drag threshold. Peers: xdotool presses keys and moves the pointer, xmessage is
// the other program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "uilib/edit/InPlaceEdit.h"
#include "uilib/list/CListControlWithSelection.h"

// Last: Xlib's macros would change the names above.
#include "platform/ui/backend/gtk/tests/window_manager.h"

// The toolkit's settings object, named here rather than through its
// headers, which the library's sources do not include (the test links the
// toolkit for the backend).
extern "C" void* gtk_settings_get_default();
extern "C" void g_object_set(void* object, const char* first_property, ...);

using namespace ui;

namespace {

class desktop_table : public CListControlWithSelectionBase {
public:
    size_t GetItemCount() const override { return 20; }
    bool GetSubItemText(size_t item, size_t column, std::string& out) const override {
        out = (column == 0 ? "Song " : "Artist ") + std::to_string(item);
        return true;
    }
    void RequestReorder(const size_t*, size_t) override {}
    void RequestRemoveSelection() override {}
    void ExecuteDefaultAction(size_t) override {}
    // The drag's start is what is checked: no drag loop runs.
    bool IsDragSupported() const override { return true; }
    void OnBeginDrag(POINT, bool) override { ++drags; }
    int drags = 0;
};

void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
}

std::string at(POINT p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// The commands a host window heard, as (control id, notification code).
std::vector<std::pair<int, int>> g_commands;

LRESULT host_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND) g_commands.emplace_back(LOWORD(wparam), HIWORD(wparam));
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// The colour of a client pixel of a window as its top-level window's
// backing store holds it.
COLORREF stored_pixel(HWND top, HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    RECT tr;
    GetWindowRect(top, &tr);
    std::shared_ptr<backing_store> store = detail::state().backend().store(top);
    const int px = p.x - tr.left, py = p.y - tr.top;
    if (!store || px < 0 || py < 0 || px >= store->width || py >= store->height) return CLR_INVALID;
    const uint32_t v = store->pixels[static_cast<size_t>(py) * store->width + px];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

class ListEditingUnderAWindowManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    void SetUp() override {
        ASSERT_TRUE(desktop_test::manager_runs()) << "openbox did not start";
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = host_proc;
            wc.lpszClassName = "ListEditingHost";
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_commands.clear();
        // The threshold the list reads once per process: set before any
        // press can ask for it.
        g_object_set(gtk_settings_get_default(), "gtk-dnd-drag-threshold", 10, nullptr);
    }
    void TearDown() override {
        for (HWND w : {top, other})
            if (w && IsWindow(w)) DestroyWindow(w);
        if (peer > 0) {
            ::kill(peer, SIGTERM);
            ::waitpid(peer, nullptr, 0);
        }
        pump_until([] { return false; }, 0);
    }
    // Dispatches messages (the desktop's events among them) until done says
    // so; false after a generous wait.
    template <class Done> bool pump_until(Done done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        MSG m;
        do {
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return done();
    }
    // A framed window of the program, shown, active and with the desktop's
    // focus.
    HWND framed(int x, int y, int width, int height, const char* title) {
        HWND w = CreateWindowEx(0, "ListEditingHost", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width,
                                height, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(w);
        EXPECT_TRUE(pump_until([&] { return gtk::native_window(w) != 0; }));
        xdotool("windowactivate --sync " + std::to_string(gtk::native_window(w)));
        EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == w; })) << title;
        return w;
    }
    // The list over the whole client area of a framed window, with a title
    // and an artist column, row 1 selected and the focus.
    HWND framed_list() {
        top = framed(100, 100, 420, 320, "List");
        RECT client;
        GetClientRect(top, &client);
        HWND hwnd = list.Create(top, client, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
        EXPECT_TRUE(hwnd);
        list.list_header_create(HDS_FULLDRAG);
        list.list_header_add_column("Title", 200);
        list.list_header_add_column("Artist", 150);
        list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(1));
        SetFocus(hwnd);
        return hwnd;
    }
    // xmessage, activated by the window manager as a user's click would.
    void activate_another_program() {
        peer = ::fork();
        if (peer == 0) {
            ::execlp("xmessage", "xmessage", "-geometry", "+700+600", "another program",
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ASSERT_GT(peer, 0);
        xdotool("search --sync --pid " + std::to_string(peer) + " --class xmessage windowactivate --sync");
    }

    static inline pid_t wm = -1;
    platform::message_loop loop;
    HWND top = nullptr;
    HWND other = nullptr;
    pid_t peer = -1;
    desktop_table list;
};

TEST_F(ListEditingUnderAWindowManager, AnotherProgramsActivationTakesTheFocusAndAClickBringsItBack) {
    HWND hwnd = framed_list();
    const RECT row = list.GetItemRect(1);
    const int x = row.right - 20, y = (row.top + row.bottom) / 2;
    ASSERT_TRUE(pump_until([&] { return stored_pixel(top, hwnd, x, y) != CLR_INVALID; }));
    const COLORREF focused = stored_pixel(top, hwnd, x, y);
    EXPECT_NE(RGB(217, 217, 217), focused);
    activate_another_program();
    EXPECT_TRUE(pump_until([&] { return GetFocus() == nullptr && GetActiveWindow() == nullptr; }))
        << "the list keeps the focus";
    EXPECT_TRUE(pump_until([&] { return stored_pixel(top, hwnd, x, y) == RGB(217, 217, 217); }))
        << "the selected row keeps the focused look";
    POINT p{row.left + 30, y};
    ClientToScreen(hwnd, &p);
    xdotool("mousemove " + at(p) + " click 1");
    EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == top && GetFocus() == hwnd; }));
    EXPECT_TRUE(pump_until([&] { return stored_pixel(top, hwnd, x, y) == focused; }));
}

TEST_F(ListEditingUnderAWindowManager, CtrlEnterBreaksTheEditorsLineAndAClickInAnotherWindowEndsTheEdit) {
    other = framed(700, 100, 300, 200, "Other");
    top = framed(100, 100, 420, 320, "Editor");
    auto text = std::make_shared<std::string>("value");
    std::vector<uint32_t> ends;
    HWND edit = InPlaceEdit::startEditor(top, RECT{10, 10, 210, 70}, InPlaceEdit::editFlagMultiLine, text,
                                         [&](uint32_t code) { ends.push_back(code); });
    ASSERT_TRUE(edit);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == edit; }));
    xdotool("type --delay 50 a");
    xdotool("key --delay 50 ctrl+Return");
    xdotool("type --delay 50 b");
    EXPECT_TRUE(pump_until([&] { return *text == "a\r\nb"; })) << *text;
    EXPECT_TRUE(ends.empty());
    RECT r;
    GetWindowRect(other, &r);
    xdotool("mousemove " + at(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}) + " click 1");
    EXPECT_TRUE(pump_until([&] { return !ends.empty(); })) << "the edit stays open";
    EXPECT_EQ((std::vector<uint32_t>{InPlaceEdit::endLostFocus | InPlaceEdit::endModified}), ends);
    EXPECT_EQ(other, GetActiveWindow());
    EXPECT_EQ("a\r\nb", *text);
}

// Another program's window, clicked, takes the activation and the focus to
// no window of this program: the edit stays open, its text kept, and a
// click back on its window lets the typing go on.
TEST_F(ListEditingUnderAWindowManager, AClickInAnotherProgramsWindowLeavesTheEditOpen) {
    top = framed(100, 100, 420, 320, "Editor");
    auto text = std::make_shared<std::string>("value");
    std::vector<uint32_t> ends;
    HWND edit = InPlaceEdit::startEditor(top, RECT{10, 10, 210, 70}, 0, text,
                                         [&](uint32_t code) { ends.push_back(code); });
    ASSERT_TRUE(edit);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == edit; }));
    xdotool("type --delay 50 a");
    EXPECT_TRUE(pump_until([&] { return *text == "a"; })) << *text;
    const std::string typed = *text;
    activate_another_program();
    xdotool("search --sync --pid " + std::to_string(peer) + " --class xmessage mousemove --window %1 10 10 click 1");
    EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == nullptr; })) << "the program stays active";
    // Long enough for a posted end to arrive.
    pump_until([] { return false; }, 1);
    EXPECT_TRUE(ends.empty()) << ends.front();
    EXPECT_TRUE(IsWindow(edit));
    EXPECT_EQ(typed, *text);
    RECT r;
    GetWindowRect(edit, &r);
    xdotool("mousemove " + at(POINT{r.left + 5, r.top + 5}) + " click 1");
    EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == top && GetFocus() == edit; }));
    xdotool("key --delay 50 Return");
    EXPECT_TRUE(pump_until([&] { return !ends.empty(); })) << "Enter ends nothing";
    EXPECT_EQ((std::vector<uint32_t>{InPlaceEdit::endAccept | InPlaceEdit::endModified}), ends);
}

TEST_F(ListEditingUnderAWindowManager, EscapeInAnOpenComboListEndsItWithoutAChoice) {
    top = framed(100, 100, 300, 200, "Combo");
    HWND combo = CreateWindowEx(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 150, 24,
                                top, reinterpret_cast<HMENU>(static_cast<intptr_t>(45)), nullptr, nullptr);
    ASSERT_TRUE(combo);
    for (const char* name : {"MP3", "AAC", "FLAC"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    POINT p{75, 12};
    ClientToScreen(combo, &p);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(combo); }));
    xdotool("mousemove " + at(p) + " click 1");
    ASSERT_TRUE(pump_until([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    g_commands.clear();
    xdotool("key Escape");
    EXPECT_TRUE(pump_until([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{45, CBN_SELENDCANCEL}}), g_commands);
}

TEST_F(ListEditingUnderAWindowManager, TheFillColumnFillsTheAreaTheDeletedFixedColumnLeaves) {
    top = framed(100, 100, 340, 240, "Columns");
    HWND hwnd = list.Create(top, RECT{0, 0, 300, 200}, nullptr, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(hwnd);
    list.list_header_create(HDS_FULLDRAG);
    list.list_header_add_column("Fixed", 100);
    list.list_header_add_column("Fill", -1);
    const RECT area = list.GetItemsArea();
    const int a = area.right - area.left;
    ASSERT_TRUE(pump_until([&] { return list.GetColumnWidth(1) == a - 100; }));
    list.DeleteColumns(zcl::bit_array_one(0));
    EXPECT_TRUE(pump_until([&] { return list.GetColumnCount() == 1 && list.GetColumnWidth(0) == a; }))
        << list.GetColumnWidth(0);
}

TEST_F(ListEditingUnderAWindowManager, ADragStartsOnlyBeyondTheDesktopsThreshold) {
    HWND hwnd = framed_list();
    EXPECT_EQ(10, GetSystemMetrics(SM_CXDRAG));
    const RECT row = list.GetItemRect(1);
    POINT p{row.left + 40, (row.top + row.bottom) / 2};
    ClientToScreen(hwnd, &p);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) && gtk::native_window(top) != 0; }));
    xdotool("mousemove " + at(p) + " mousedown 1");
    xdotool("mousemove " + at(POINT{p.x + 10, p.y}));
    pump_until([] { return false; }, 1);
    EXPECT_EQ(0, list.drags) << "a drag within the threshold";
    xdotool("mousemove " + at(POINT{p.x + 11, p.y}));
    EXPECT_TRUE(pump_until([&] { return list.drags == 1; })) << "no drag beyond the threshold";
    xdotool("mouseup 1");
    pump_until([] { return false; }, 0);
}

} // namespace
