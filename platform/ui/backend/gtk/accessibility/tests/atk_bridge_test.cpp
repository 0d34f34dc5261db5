// The accessibility bridge read from outside: the test shows windows on a
// private X server with GTK, and a python3 AT-SPI client (pyatspi) in
// another process walks them over a private session bus, as a screen
// reader would. The test pumps the window loop while the client runs, and
// answers the client's "wait" lines by acting on the windows.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/accessibility/atk_bridge.h"
#include "platform/ui/backend/gtk/accessibility/atk_roles.h"
#include "platform/ui/backend/gtk/accessibility/tests/support/demo_windows.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

// The system's interpreter, where the Debian packages of the client are.
constexpr const char* python = "/usr/bin/python3";

// One message a window procedure heard, kept raw so that a test can take the command code, the id
// or the scroll position out of it later.
struct seen {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};
// Filled by dialog_proc and menus_proc while messages are dispatched and read by the tests
// afterwards. It is global because a window procedure has no way to the fixture; SetUp empties it,
// so one test's messages do not count in the next.
std::vector<seen> g_seen;

// The test's plain windows add no behaviour of their own, so what a reader finds in them comes
// from the controls inside and the default handling.
LRESULT frame_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Keeps the two messages by which the controls dialog hears of its children: WM_COMMAND from
// buttons and edits, WM_HSCROLL from the slider. TRUE for WM_INITDIALOG leaves the first focus to
// the dialog; controls() moves it afterwards.
INT_PTR dialog_proc(HWND, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND || msg == WM_HSCROLL) g_seen.push_back({msg, wparam, lparam});
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Starts argv[0] with argv (and the variable set to "1" when given), its
// standard input and output pipes to this process: to_child[1] and
// from_child[0] are this side's. The child's pid, or -1.
pid_t spawn(std::vector<std::string> argv, const char* set_variable, int to_child[2], int from_child[2]) {
    if (::pipe(to_child) != 0) return -1;
    // When the second pipe fails, the first is closed here, so a caller that gets -1 from this has
    // no descriptors to clean up.
    if (::pipe(from_child) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return -1;
    }
    const pid_t pid = ::fork();
    // In the child the pipe ends become descriptors 0 and 1. This process's ends are closed there
    // too: a child still holding the writing end of its own input would never see that input end
    // when the parent closes it.
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        // Set after the fork, so the variable reaches the started program and this process keeps
        // its own environment.
        if (set_variable) ::setenv(set_variable, "1", 1);
        // The pointers lead into the strings of argv, which is this function's own copy and
        // outlives the call to execv.
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        // execv needs a null pointer after the last argument. It returns only when it fails, and
        // the child then leaves through _exit with 127, without running the exit handlers or
        // flushing the output buffers it shares by copy with the parent.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    return pid;
}

// One test of this program in a process of its own, as spawn starts it;
// -1 when the program cannot be found.
pid_t spawn_test(const char* test, const char* set_variable, int to_child[2], int from_child[2]) {
    char self[4096];
    // readlink writes no terminating zero, so one byte of the buffer is held back for it and the
    // zero is put at the length it returned.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    // The tests started this way have the DISABLED_ prefix, which keeps them out of an ordinary
    // run; the first flag lets the filter pick one all the same.
    return spawn({self, "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + test}, set_variable,
                 to_child, from_child);
}

// What run_client brings back: the client's exit status and its complete output lines in the order
// they came, the "wait" lines among them. The status starts at -1, so a client that could not be
// started fails a check for 0.
struct client_result {
    int status = -1;
    std::vector<std::string> lines;
    // Compares whole lines: "now 75" is not found in "now 750". A test that expects a line must
    // give it in full, trailing spaces included.
    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    // The whole output as one text, streamed into failure messages so that a failed check shows
    // what the client did say.
    std::string all() const {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }
};

// Brings up the toolkit with the GTK backend for each test and holds the helpers that build
// windows, pump messages and run the client. The usual course is to build windows, call run_client
// with the steps the client may ask for, then compare its lines and the messages in g_seen.
class Atspi : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Without a display the backend does not open; the fatal check then ends SetUp with the
        // error text, and gtest does not run the test's body.
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        // The clock is the real one, since the client is another process and its waiting takes
        // real time.
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
        WNDCLASS wc;
        wc.lpfnWndProc = frame_proc;
        wc.lpszClassName = "AtspiTestFrame";
        RegisterClass(&wc);
        g_seen.clear();
    }

    void TearDown() override {
        // A test may have destroyed a window itself, as the defunct test does, so each handle is
        // asked about before it is destroyed.
        for (HWND w : windows)
            if (IsWindow(w)) DestroyWindow(w);
    }

    // Makes a visible window without a parent and notes it for TearDown. The rectangle gives edges
    // while CreateWindowEx takes sizes: {50, 50, 350, 200} becomes a window at 50, 50 that is 300
    // wide and 150 high.
    HWND top(const char* title, RECT r) {
        HWND w = CreateWindowEx(0, "AtspiTestFrame", title, WS_POPUP | WS_CAPTION | WS_VISIBLE, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        windows.push_back(w);
        return w;
    }

    // Makes a visible child at a rectangle in the parent's client coordinates. For a child window
    // the menu argument carries the control's id, hence the cast; GetDlgItem finds the control by
    // it. The child is not noted in windows, because it goes with its parent.
    HWND child(HWND parent, const char* cls, const char* text, DWORD style, RECT r, int id = 0) {
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                              nullptr, nullptr);
    }

    // A small message box: a text and two buttons. The ampersands mark the access keys and are not
    // part of the names a reader gets, so the tests look for "Yes" and "No". The balloon test
    // finds the first button again by its id, 6.
    HWND question() {
        HWND q = top("Question", RECT{50, 50, 350, 200});
        child(q, "Static", "Delete the file?", SS_LEFT, RECT{10, 10, 280, 30});
        child(q, "Button", "&Yes", BS_PUSHBUTTON | WS_TABSTOP, RECT{60, 100, 140, 125}, 6);
        child(q, "Button", "&No", BS_PUSHBUTTON | WS_TABSTOP, RECT{160, 100, 240, 125}, 7);
        return q;
    }

    // The controls dialog with three rows selected, the edit focused.
    HWND controls() {
        // The dialog's notifications go to dialog_proc and so into g_seen. The handles kept in
        // check, edit and slider are valid from here on; in a test that does not call controls()
        // they stay null.
        HWND c = demo::controls_dialog(dialog_proc);
        windows.push_back(c);
        check = GetDlgItem(c, demo::check_id);
        edit = GetDlgItem(c, demo::edit_id);
        slider = GetDlgItem(c, demo::slider_id);
        HWND list = GetDlgItem(c, demo::list_id);
        // Rows 1, 2 and 4 are selected with a gap at 3 on purpose for the checks: the second
        // selected row is row 2, and row 3 is read as not selected.
        for (int row : {1, 2, 4}) {
            LVITEM it;
            // The mask names the one bit to change, so setting a row selected leaves its other
            // states, such as the focus, as they were.
            it.state = it.stateMask = LVIS_SELECTED;
            SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        }
        SetFocus(edit);
        return c;
    }

    // Takes and dispatches messages, Tab moving the focus among the
    // controls of the window that has it.
    void pump_once() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A message goes to the control itself, while IsDialogMessage wants the window that
            // holds the controls, so the parents are climbed to the top. A message without a
            // window leaves root null and goes straight to dispatch.
            HWND root = m.hwnd;
            while (root && GetParent(root))
                root = GetParent(root);
            // A message that IsDialogMessage took, such as a Tab that moved the focus, is already
            // handled; dispatching it again would handle the key twice.
            if (root && IsDialogMessage(root, &m)) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }

    // Pumps until done() holds or the time is up, and tells which. With a condition that is never
    // true it serves as a plain pause of the given seconds during which the windows still work,
    // and some tests use it so.
    template <class Done> bool pump_until(Done done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pump_once();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more after the deadline, so that something the last round of messages brought
        // about still counts.
        return done();
    }

    // The list_events scenario's steps: "down" presses Down in the list,
    // which has the focus; "select" selects the rows from the program.
    std::map<std::string, std::function<void()>> list_event_steps(HWND list, std::vector<int> rows) {
        // The steps run later, from inside run_client, so rows and list are captured by value. The
        // key goes to whatever has the focus, so the caller must have given it to the list first.
        return {{"down",
                 [this] {
                     input_key(VK_DOWN, true);
                     input_key(VK_DOWN, false);
                     pump_once();
                 }},
                {"select", [this, list, rows] {
                     // One message per row, in the order given, so the changes are told one by one
                     // and the client's list of them can be compared in that order.
                     for (int row : rows) {
                         LVITEM it;
                         it.state = it.stateMask = LVIS_SELECTED;
                         SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
                     }
                     pump_once();
                 }}};
    }

    // Runs the client on a scenario while the loop runs; a "wait WORD" line
    // calls on_wait[WORD] and answers WORD.
    client_result run_client(const std::string& scenario, std::vector<std::string> args = {},
                             std::map<std::string, std::function<void()>> on_wait = {}) {
        client_result r;
        // The client learns this process's pid to find the program on the bus, then the scenario's
        // name, then the scenario's own arguments.
        std::vector<std::string> argv{python, TAM_ATSPI_CLIENT, std::to_string(::getpid()), scenario};
        argv.insert(argv.end(), args.begin(), args.end());
        int to_child[2], from_child[2];
        const pid_t pid = spawn(argv, nullptr, to_child, from_child);
        // The result still has status -1 and no lines here, which the callers' check for 0 turns
        // into a failure.
        if (pid < 0) return r;
        std::string pending;
        bool open = true;
        // A limit on the whole conversation, so that a client that hangs fails its test and does
        // not hold up the run.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (open && std::chrono::steady_clock::now() < end) {
            // The client's questions are answered by this same thread's loop. Waiting for output
            // without pumping would leave both processes waiting for each other, so each round
            // pumps first and then polls for no more than 5 ms.
            pump_once();
            pollfd p{from_child[0], POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(from_child[0], buf, sizeof buf);
            // Zero bytes means the client closed its output, normally by ending. Clearing open
            // records that, so the client is not killed below.
            if (n <= 0) {
                open = false;
                break;
            }
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            // A read may end in the middle of a line or bring several. Complete lines are taken
            // off the front and the rest stays in pending for the next read: "now 7" followed by
            // "5\n" yields the single line "now 75".
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                r.lines.push_back(line);
                // rfind with position 0 tests for a prefix. "wait tab" gives the word "tab".
                if (line.rfind("wait ", 0) == 0) {
                    const std::string word = line.substr(5);
                    // The step runs to its end before the answer is written, so when the client
                    // reads the word back, the window has already been acted on. A word without a
                    // step is answered all the same, or the client would wait for good.
                    if (auto it = on_wait.find(word); it != on_wait.end()) it->second();
                    const std::string answer = word + "\n";
                    [[maybe_unused]] ssize_t w = ::write(to_child[1], answer.data(), answer.size());
                }
            }
        }
        ::close(from_child[0]);
        ::close(to_child[1]);
        int status = 0;
        // Still open here means the 90 seconds ran out with the client alive.
        if (open) ::kill(pid, SIGKILL);
        // The client may still be answering the last calls: keep the loop going.
        pump_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30);
        // A client ended by a signal, the SIGKILL above included, has no exit code and counts as
        // -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // Declared in the fixture, so it exists before SetUp opens the backend and outlives TearDown,
    // which still destroys windows.
    platform::message_loop loop;
    std::vector<HWND> windows;
    HWND check = nullptr, edit = nullptr, slider = nullptr;
};

// Every line is among what the client said.
void expect_lines(const client_result& r, std::initializer_list<const char*> lines) {
    // The checks do not stop at the first missing line, so one run reports every line that is
    // absent. The order of the lines is not checked; tests that care about it compare the lines
    // themselves.
    for (const char* line : lines)
        EXPECT_TRUE(r.has(line)) << "missing \"" << line << "\" in\n" << r.all();
}

// A WM_COMMAND holds the notification code in the high word of wparam and the id in the low word.
// A menu choice has code 0, so saw_command(0, 101) asks for the menu item 101.
bool saw_command(WORD code, int id) {
    for (const seen& s : g_seen)
        if (s.msg == WM_COMMAND && HIWORD(s.wparam) == code && LOWORD(s.wparam) == id) return true;
    return false;
}

} // namespace

// Two windows are shown, so the client has to tell frames apart by title. The question box is then
// read in full: its text as a label and each button with one action.
TEST_F(Atspi, ClientFindsFramesByTitleAndTheBoxesLabelAndButtons) {
    question();
    controls();
    const client_result r = run_client("tree", {"Question"});
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"frame frame Question", "frame frame Controls", "label Delete the file?",
                     "button Yes actions=1", "button No actions=1"});
}

TEST_F(Atspi, RolesAndStatesOfTheControls) {
    controls();
    const client_result r = run_client("controls");
    ASSERT_EQ(r.status, 0) << r.all();
    // The client toggles the check box through its action. The two checks that follow look at the
    // same click from inside: the parent was notified and the control holds the new state, as
    // after a click by hand.
    expect_lines(r, {"check before False", "check after True"});
    EXPECT_TRUE(saw_command(BN_CLICKED, 10)) << "the window heard of the click";
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    expect_lines(r, {"disabled enabled=False sensitive=False", "edit focused=True editable=True",
                     "list selected=3 second=row 2 multi=True", "item list item row 3 selected=False"});
    // Extents are compared in screen coordinates, which GetWindowRect gives; width and height are
    // taken from the edges as the client prints them.
    RECT rc;
    GetWindowRect(check, &rc);
    EXPECT_TRUE(r.has("check extents " + std::to_string(rc.left) + " " + std::to_string(rc.top) + " " +
                      std::to_string(rc.right - rc.left) + " " + std::to_string(rc.bottom - rc.top)))
        << r.all();
}

// Names and live settings given from outside reach a reader: the edit is
// read by its annotated name, and a live region by its politeness.
TEST_F(Atspi, AnnotatedNamesAndLiveRegionsReachTheReader) {
    HWND c = controls();
    com_ptr<IAccPropServices> props;
    ASSERT_EQ(S_OK, create_acc_prop_services(props.put()));
    ASSERT_EQ(S_OK, props->SetHwndPropStr(edit, OBJID_CLIENT, CHILDID_SELF, PROPID_UIA_NAME, "Port number"));
    // The live setting travels as an integer: 1 is read as polite and 2 as assertive. The button
    // "Disabled" gets none and must read as "-", which shows that a setting stays with the window
    // it was given to.
    VARIANT polite;
    polite.vt = VT_I4;
    polite.lVal = 1;
    ASSERT_EQ(S_OK, props->SetHwndProp(edit, OBJID_CLIENT, CHILDID_SELF, PROPID_UIA_LIVESETTING, polite));
    VARIANT assertive = polite;
    assertive.lVal = 2;
    ASSERT_EQ(S_OK, props->SetHwndProp(check, OBJID_CLIENT, CHILDID_SELF, PROPID_UIA_LIVESETTING, assertive));
    (void)c;
    const client_result r = run_client("named", {"Controls", "Port number", "Loud", "Disabled"});
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"named Port number text live=polite", "named Loud check box live=assertive",
                     "named Disabled push button live=-"});
}

TEST_F(Atspi, SliderValueIsSetAsAUserWouldAndOutOfRangeIsRefused) {
    controls();
    const client_result r = run_client("value");
    ASSERT_EQ(r.status, 0) << r.all();
    // The client reads 40, sets 75, then tries 150 on a scale of 0 to 100.
    expect_lines(r, {"slider 40 0..100", "set 75 True", "now 75"});
    // Out of the range: refused, nothing moves and the parent hears nothing.
    EXPECT_TRUE(r.has("after 150 75")) << r.all();
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 75);
    // Collects what the parent was told, in order. Exactly two messages are expected, both from
    // setting 75: the thumb's position and the end of tracking. A further pair would mean that the
    // refused 150 had been announced.
    std::vector<WORD> heard;
    for (const seen& s : g_seen) {
        if (s.msg == WM_HSCROLL && s.lparam == reinterpret_cast<LPARAM>(slider))
            heard.push_back(LOWORD(s.wparam));
        // The high word of wparam is looked at for the thumb message alone, because TB_ENDTRACK
        // carries no position there.
        if (s.msg == WM_HSCROLL && LOWORD(s.wparam) == TB_THUMBPOSITION) {
            EXPECT_EQ(HIWORD(s.wparam), 75);
        }
    }
    EXPECT_EQ(heard, (std::vector<WORD>{TB_THUMBPOSITION, TB_ENDTRACK}))
        << "the parent heard of the thumb's release";
}

TEST_F(Atspi, TextCountsCharactersAndEditingTellsTheParent) {
    controls();
    const client_result r = run_client("text");
    ASSERT_EQ(r.status, 0) << r.all();
    // Offsets count characters, not bytes: "Grüße €" is 7 characters but 11 bytes of UTF-8, as ü
    // and ß take two bytes each and € takes three. The inserted "!" lands between e and the space,
    // so a byte offset used by mistake would show here.
    expect_lines(r, {"count 7", "text Grüße €", "inserted Grüße! €"});
    // Text put in through the accessibility interface must reach the parent as EN_CHANGE, just as
    // typed text does.
    EXPECT_TRUE(saw_command(EN_CHANGE, 12));
    expect_lines(r, {"read-only editable=False", "read-only refuses editing"});
    // A password box reads as its mask.
    expect_lines(r, {"password 4 **** named Secret:"});
}

TEST_F(Atspi, TabGivesOneFocusEventPerStepNamingTheNewControl) {
    controls();
    // Starts at the check box, so three Tabs lead to the edit, the read-only edit and the slider,
    // which the client names by their labels.
    SetFocus(check);
    const client_result r = run_client("focus", {"3"}, {{"tab", [&] {
                                                             for (int i = 0; i < 3; ++i) {
                                                                 // Each key press is pumped before the next, so each
                                                                 // focus move is finished and told on its own. The
                                                                 // expected line has three names and no more, which
                                                                 // rules out a doubled event.
                                                                 input_key(VK_TAB, true);
                                                                 input_key(VK_TAB, false);
                                                                 pump_once();
                                                             }
                                                         }}});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(GetFocus(), slider);
    EXPECT_TRUE(r.has("focus Greeting:|Fixed:|Volume:")) << r.all();
}

TEST_F(Atspi, ObjectsOfAClosedWindowTurnDefunct) {
    HWND q = question();
    // The window is destroyed while the client holds objects it got from it. Those objects must
    // then answer as defunct, and the frame must leave the program's children.
    const client_result r = run_client("defunct", {}, {{"close", [&] { DestroyWindow(q); }}});
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"defunct True", "frame removed"});
    // The program goes on: a new window is read as before.
    question();
    const client_result again = run_client("tree", {"Question"});
    EXPECT_EQ(again.status, 0) << again.all();
}

TEST_F(Atspi, TreeBranchClosesByItsExpander) {
    HWND w = top("Tree", RECT{500, 300, 800, 600});
    HWND tree = child(w, WC_TREEVIEW, "", TVS_HASBUTTONS, RECT{0, 0, 300, 300}, 40);
    // Adds an item under a parent and returns its handle, which serves as the parent of further
    // items.
    auto add = [&](HTREEITEM parent, const char* text) {
        TVINSERTSTRUCT ins;
        ins.hParent = parent;
        ins.item.mask = TVIF_TEXT;
        ins.item.pszText = const_cast<char*>(text);
        return reinterpret_cast<HTREEITEM>(
            SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins)));
    };
    HTREEITEM music = add(TVI_ROOT, "Music");
    add(music, "Rock");
    add(music, "Jazz");
    add(TVI_ROOT, "Podcasts");
    // Opened before the client starts, so it first finds four items: Music, Rock, Jazz and
    // Podcasts. After it runs the item's Collapse action, two are left, with one children-changed
    // event for the closing.
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(music));
    const client_result r = run_client("tree_branch");
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"Music expanded=True collapsed=False action=Collapse", "items 4",
                     "Music expanded=False collapsed=True", "children-changed 1", "items 2"});
}

TEST_F(Atspi, LargeListIsReadWithoutMakingEveryRow) {
    HWND big = top("Big", RECT{50, 300, 450, 700});
    HWND list = child(big, WC_LISTVIEW, "", LVS_REPORT, RECT{0, 0, 400, 400}, 20);
    // The client asks for the count and for a row in the middle, 49999 by numbers from zero. The
    // count must come from the list itself, for making an object per row would far exceed the
    // limit checked below.
    demo::fill_rows(list, 100000);
    const client_result r = run_client("biglist");
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"rows 100000 columns 1", "header Name", "cell row 49999", "row row 49999"});
    EXPECT_LT(gtk::a11y::objects_made(), 100) << "rows are made when asked for";
}

// Run by the next test in a process of its own, with accessibility off:
// shows a window and keeps the loop going until its input closes.
TEST_F(Atspi, DISABLED_ShowsAWindowWithAccessibilityOff) {
    question();
    // A second of pumping, as the condition never holds, gives the window time to show and would
    // give a bridge time to start.
    pump_until([] { return false; }, 1);
    // Type 0 is GLib's invalid type: the bridge's window type was not registered at all, and no
    // object was made for the window that shows.
    EXPECT_EQ(gtk::a11y::window_type(), 0u);
    EXPECT_EQ(gtk::a11y::objects_made(), 0u);
    std::printf("shown\n");
    // Standard output is a pipe here and so is buffered in blocks. Without the flush the parent
    // would wait for "shown" while the word sat in this process.
    std::fflush(stdout);
    pump_until(
        [] {
            // Descriptor 0 is the pipe from the parent. poll also reports a hang-up, so the
            // parent's closing of its end is enough to end the wait; nothing has to be written.
            pollfd p{0, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        },
        60);
}

TEST_F(Atspi, WithAccessibilityOffTheProgramIsNotOnTheBus) {
    int to_child[2], from_child[2];
    const pid_t pid = spawn_test("Atspi.DISABLED_ShowsAWindowWithAccessibilityOff", "NO_AT_BRIDGE", to_child,
                                 from_child);
    ASSERT_GT(pid, 0);
    std::string out;
    char buf[512];
    ssize_t got;
    // gtest prints lines of its own first, and a read may split the word, so the output is
    // gathered and searched. The read blocks, which is what is wanted: the client may look only
    // after the window is up.
    while (out.find("shown\n") == std::string::npos && (got = ::read(from_child[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    ASSERT_NE(out.find("shown\n"), std::string::npos) << out;
    // The client is given the child's pid as an argument, beside this process's own pid that
    // run_client passes. The child has to stay alive during the search, so its input is closed
    // only afterwards.
    const client_result r = run_client("absent", {std::to_string(pid)});
    ::close(to_child[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(from_child[0]);
    EXPECT_EQ(r.status, 0) << r.all();
    EXPECT_TRUE(r.has("absent")) << r.all();
    // The child's exit code is gtest's: 0 says that its own checks, made inside the process
    // without a bridge, held as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the program without the bridge passed its checks";
}

TEST_F(Atspi, ObjectsKnowTheirWindowAndTheLogIsFollowed) {
    controls();
    com_ptr<IAccessible> object;
    ASSERT_EQ(AccessibleObjectFromWindow(check, OBJID_CLIENT, IID_IAccessible,
                                         reinterpret_cast<void**>(object.put())),
              S_OK);
    // The way back from an object to its window: the object got from the check box must lead to
    // the same handle, and a null object is refused with an error.
    HWND found = nullptr;
    EXPECT_EQ(WindowFromAccessibleObject(object.get(), &found), S_OK);
    EXPECT_EQ(found, check);
    EXPECT_EQ(WindowFromAccessibleObject(nullptr, &found), E_INVALIDARG);

    // Beside the bridge's own sink, which the backend installed.
    static std::vector<acc::win_event> heard;
    // The sink's lambda captures nothing and can still reach a static vector. Being static, the
    // vector outlives the test's run, so it is emptied first.
    heard.clear();
    acc::set_event_sink([](const acc::win_event& e) { heard.push_back(e); });
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, check, OBJID_CLIENT, CHILDID_SELF);
    // The same event is sent again after the sink is taken away. Exactly one entry in heard shows
    // both that the sink was called and that it is called no longer.
    acc::set_event_sink(nullptr);
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, check, OBJID_CLIENT, CHILDID_SELF);
    EXPECT_EQ(heard,
              (std::vector<acc::win_event>{{EVENT_OBJECT_NAMECHANGE, check, OBJID_CLIENT, CHILDID_SELF}}));
}

// Run by the next test in a process of its own, which no client has read:
// focus moves and other events of windows nobody reads ask no window for
// its client object.
TEST_F(Atspi, DISABLED_EventsOfWindowsNobodyReadsTellNoClientSeen) {
    HWND c = controls();
    HWND status = child(c, STATUSCLASSNAME, "Ready", 0, RECT{0, 0, 100, 20}, 30);
    // Lets the start-up settle first, so that the focus moves and the text change below happen in
    // windows that are already shown.
    pump_until([] { return false; }, 1);
    SetFocus(check);
    SetWindowText(status, "Loaded 3 files");
    SetFocus(edit);
    // Gives any work queued by those events time to run before the flag is read; reading it at
    // once could miss a later request.
    pump_until([] { return false; }, 1);
    EXPECT_FALSE(acc::client_object_requested());
}

// The program takes a client for present only when one reads it.
TEST_F(Atspi, OnlyAClientReadingTheWindowsTellsThatAClientWasSeen) {
    int to_child[2], from_child[2];
    const pid_t pid =
        spawn_test("Atspi.DISABLED_EventsOfWindowsNobodyReadsTellNoClientSeen", nullptr, to_child, from_child);
    ASSERT_GT(pid, 0);
    ::close(to_child[1]);
    std::string out;
    char buf[512];
    ssize_t got;
    // Read to the end of the output before waiting for the process: a child blocked on a full pipe
    // would never exit. The text is shown if the child failed.
    while ((got = ::read(from_child[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    ::close(from_child[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    // The flag belongs to the whole process and may already be set, so it is cleared to make sure
    // that this client's reading is what sets it.
    acc::set_client_object_requested(false);
    question();
    const client_result r = run_client("tree", {"Question"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_TRUE(acc::client_object_requested());
}

TEST_F(Atspi, StatusTextChangeReachesTheClientAsANameChange) {
    HWND c = controls();
    HWND status = child(c, STATUSCLASSNAME, "Ready", 0, RECT{0, 0, 100, 20}, 30);
    // The bar itself tells its new text.
    const client_result r = run_client("status", {}, {{"status", [&] { SetWindowText(status, "Loaded 3 files"); }}});
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"before Ready", "changed Loaded 3 files"});
}

// A drop-down list is read as the choice it shows, and a reader hears a
// new choice as its new text.
TEST_F(Atspi, ADropDownsTextIsItsChoiceAndANewChoiceIsHeard) {
    HWND w = top("Drop-down", RECT{60, 60, 360, 200});
    child(w, "Static", "&Quality:", SS_LEFT, RECT{10, 10, 80, 30});
    HWND combo = child(w, "ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP, RECT{90, 10, 250, 110}, 20);
    for (const char* t : {"Best", "H.264", "Économe"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // Best, at index 0, is the choice at the start. One Down moves to index 1, H.264, without
    // opening the list.
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    SetFocus(combo);
    const client_result r = run_client("drop_down", {}, {{"choose", [&] {
                                                               input_key(VK_DOWN, true);
                                                               input_key(VK_DOWN, false);
                                                               pump_once();
                                                           }}});
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"text Best", "heard H.264", "now H.264"});
}

TEST_F(Atspi, DownMovesTheListsFocusItemAndEverySelectedRowTellsItsOwnChange) {
    controls();
    // controls() pushed its dialog last, so windows.back() is that dialog.
    HWND list = GetDlgItem(windows.back(), demo::list_id);
    LVITEM focus_item;
    // Puts the list's focus on row 0, so that one Down must land on row 1. The mask leaves the
    // selection made by controls() alone.
    focus_item.state = focus_item.stateMask = LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus_item));
    SetFocus(list);
    // Rows 3 and 5 are not among the rows 1, 2 and 4 that controls() selected, so selecting them
    // is a real change and each must be told.
    const client_result r = run_client("list_events", {}, list_event_steps(list, {3, 5}));
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"focused row 1", "active row 1", "selected row 3|row 5"});
}

// The rows a list gains after a reader has read it come before its header,
// which stays one object.
TEST_F(Atspi, RowsAddedAfterAReadComeBeforeTheHeaderAndTheHeaderStaysOne) {
    controls();
    HWND list = GetDlgItem(windows.back(), demo::list_id);
    // The list starts empty, so the client's first read finds the header as the sole child.
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    const client_result r = run_client("rows_added", {}, {{"grow", [&] {
                                                               for (int i = 0; i < 2; ++i) {
                                                                   std::string text = "row " + std::to_string(i);
                                                                   LVITEM it;
                                                                   it.mask = LVIF_TEXT;
                                                                   it.iItem = i;
                                                                   // The text lives in a local string; SendMessage
                                                                   // returns only after the list has handled the
                                                                   // message, so the pointer is good for as long as it
                                                                   // is used.
                                                                   it.pszText = text.data();
                                                                   SendMessage(list, LVM_INSERTITEM, 0,
                                                                               reinterpret_cast<LPARAM>(&it));
                                                               }
                                                               pump_once();
                                                           }}});
    ASSERT_EQ(r.status, 0) << r.all();
    // In the client's lines the header is the entry of role "list" with an empty name. It comes
    // once and last, after both new rows.
    expect_lines(r, {"before list ", "after list item row 0|list item row 1|list "});
}

// A report list of four columns, rows of a feed each: a reader hears every
// cell under its column's header, and with group view on, each group by its
// header with its rows under it.
class AtspiCells : public Atspi {
protected:
    HWND feeds() {
        HWND w = top("Feeds", RECT{600, 100, 1100, 400});
        list = child(w, WC_LISTVIEW, "", LVS_REPORT | WS_TABSTOP, RECT{0, 0, 500, 300}, 70);
        const char* titles[] = {"Name", "Next Run", "Last Run", "Interval"};
        for (int i = 0; i < 4; ++i) {
            LVCOLUMN col;
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            // Widths of 100, 110, 120 and 130 add up to 460, so the four columns fit in the list's
            // 500.
            col.cx = 100 + 10 * i;
            col.pszText = const_cast<char*>(titles[i]);
            SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
        }
        const char* rows[][4] = {{"Cats", "1h2m", "10:00:00", "1h"},
                                 {"Dogs", "", "", "2h"},
                                 {"Owls", "running", "09:00:00", "30m"}};
        for (int r = 0; r < 3; ++r) {
            LVITEM it;
            it.mask = LVIF_TEXT;
            it.iItem = r;
            it.pszText = const_cast<char*>(rows[r][0]);
            SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
            // Inserting the item set the text of column 0; the other cells are filled one by one.
            // The two empty texts of Dogs are there to show that an empty cell is still read,
            // under its header.
            for (int c = 1; c < 4; ++c) {
                LVITEM cell;
                cell.iSubItem = c;
                cell.pszText = const_cast<char*>(rows[r][c]);
                SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&cell));
            }
        }
        return w;
    }

    // Adds a group after those already there, which is what -1 as the position asks for. Rows
    // refer to it by id, not by place.
    void add_group(int id, const char* header) {
        LVGROUP g;
        g.mask = LVGF_GROUPID | LVGF_HEADER;
        g.iGroupId = id;
        g.pszHeader = const_cast<char*>(header);
        SendMessage(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&g));
    }

    // Moves a row to the group with this id. The mask names the group alone, so the row's text and
    // state stay as they are.
    void put(int row, int group) {
        LVITEM it;
        it.mask = LVIF_GROUPID;
        it.iItem = row;
        it.iGroupId = group;
        SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&it));
    }

    // The feeds in two groups: Cats and Owls in "PL1 songs", Dogs in "PL2
    // songs", shown grouped.
    void grouped() {
        // The groups are made before rows are put in them, and the view is switched on last. Rows
        // 0, 1 and 2 go to groups 1, 2 and 1, so they show as Cats, Owls, Dogs: an order different
        // from their numbers, which several checks depend on.
        add_group(1, "PL1 songs");
        add_group(2, "PL2 songs");
        put(0, 1);
        put(1, 2);
        put(2, 1);
        SendMessage(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    }

    // The client's lines from its first "group" or "row" line on.
    static std::vector<std::string> walked(const client_result& r) {
        std::vector<std::string> out;
        for (const std::string& l : r.lines) {
            // The fields of these lines are separated by tabs, since names hold spaces. Other
            // lines, such as the "chosen" ones, are left out.
            if (l.rfind("group\t", 0) == 0 || l.rfind("row\t", 0) == 0 || l.rfind("cell\t", 0) == 0 ||
                l.rfind("at\t", 0) == 0)
                out.push_back(l);
        }
        return out;
    }

    HWND list = nullptr;
};

TEST_F(AtspiCells, GroupedRowsAreReadUnderTheirGroupsHeaderEachCellUnderItsColumn) {
    feeds();
    // The groups show in their order whatever their rows' order.
    grouped();
    // Dogs and Owls are selected, one in each group, so a group that reported the whole list's
    // selection would be found out.
    for (int row : {1, 2}) {
        LVITEM it;
        it.state = it.stateMask = LVIS_SELECTED;
        SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    }
    // After the title come pairs of row and column for the table: 2 and 1 is Owls under Next Run,
    // "running"; 1 and 3 is Dogs under Interval, "2h". Owls is row 2 here though it shows second.
    const client_result r = run_client("cells", {"Feeds", "2", "1", "1", "3"});
    ASSERT_EQ(r.status, 0) << r.all();
    // Each group's selection holds its own selected rows.
    expect_lines(r, {"chosen\tPL1 songs\tOwls", "chosen\tPL2 songs\tDogs"});
    EXPECT_FALSE(r.has("chosen\tPL1 songs\tDogs")) << r.all();
    EXPECT_EQ(walked(r), (std::vector<std::string>{
                             "group\tPL1 songs",
                             "row\tPL1 songs\tCats",
                             "cell\tPL1 songs\tCats\tName\tCats",
                             "cell\tPL1 songs\tCats\tNext Run\t1h2m",
                             "cell\tPL1 songs\tCats\tLast Run\t10:00:00",
                             "cell\tPL1 songs\tCats\tInterval\t1h",
                             "row\tPL1 songs\tOwls",
                             "cell\tPL1 songs\tOwls\tName\tOwls",
                             "cell\tPL1 songs\tOwls\tNext Run\trunning",
                             "cell\tPL1 songs\tOwls\tLast Run\t09:00:00",
                             "cell\tPL1 songs\tOwls\tInterval\t30m",
                             "group\tPL2 songs",
                             "row\tPL2 songs\tDogs",
                             "cell\tPL2 songs\tDogs\tName\tDogs",
                             "cell\tPL2 songs\tDogs\tNext Run\t",
                             "cell\tPL2 songs\tDogs\tLast Run\t",
                             "cell\tPL2 songs\tDogs\tInterval\t2h",
                             // The table's cells by the rows' own numbers.
                             "at\t2\t1\trunning\t2\t1",
                             "at\t1\t3\t2h\t1\t3",
                         }))
        << r.all();

    // A reader selects a row through its group: the group's first row.
    const client_result chose = run_client("choose_in_group", {"Feeds", "PL1 songs", "0"});
    ASSERT_EQ(chose.status, 0) << chose.all();
    expect_lines(chose, {"chose True", "held True"});
    EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    // Owls, selected before the client ran, must still be selected: choosing a row through its
    // group adds to the selection and does not replace it.
    EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED))
        << "added to the selection of a list that takes several";

    // What the reader made answers for what is at its place now: a renamed
    // group, a row moved into it, a group gone, and then group view off.
    LVGROUP rename;
    rename.mask = LVGF_HEADER;
    rename.pszHeader = const_cast<char*>("Renamed");
    // The group is named by its id in wparam, and the mask limits the change to the header, so its
    // rows stay in it.
    SendMessage(list, LVM_SETGROUPINFO, 1, reinterpret_cast<LPARAM>(&rename));
    // Dogs moves to group 1 before group 2 is removed, so the row has a group at each step.
    put(1, 1);
    SendMessage(list, LVM_REMOVEGROUP, 2, 0);
    const client_result again = run_client("cells", {"Feeds"});
    ASSERT_EQ(again.status, 0) << again.all();
    std::vector<std::string> heads;
    // Keeps the group and row lines. Inside the one group that is left the rows come by number, so
    // Dogs now stands between Cats and Owls.
    for (const std::string& l : walked(again))
        if (l.rfind("cell", 0) != 0) heads.push_back(l);
    EXPECT_EQ(heads, (std::vector<std::string>{"group\tRenamed", "row\tRenamed\tCats", "row\tRenamed\tDogs",
                                               "row\tRenamed\tOwls"}))
        << again.all();
    EXPECT_TRUE(again.has("cell\tRenamed\tDogs\tInterval\t2h")) << again.all();

    SendMessage(list, LVM_ENABLEGROUPVIEW, FALSE, 0);
    const client_result flat = run_client("cells", {"Feeds"});
    ASSERT_EQ(flat.status, 0) << flat.all();
    heads.clear();
    for (const std::string& l : walked(flat))
        if (l.rfind("cell", 0) != 0) heads.push_back(l);
    // Without groups the rows hang directly under the list, and the field for the group's name is
    // empty, which leaves two tabs in a row.
    EXPECT_EQ(heads, (std::vector<std::string>{"row\t\tCats", "row\t\tDogs", "row\t\tOwls"})) << flat.all();
}

// In a grouped list the focus and the selection are still the rows': the
// list tells which row is active, not the row's group, and a row selected
// before any reader made it tells its own change.
TEST_F(AtspiCells, AGroupedListTellsItsActiveRowAndEachSelectedRow) {
    feeds();
    grouped();
    LVITEM focus_item;
    // Cats is focused and selected before any client reads the list, so Down starts from there.
    focus_item.state = focus_item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus_item));
    SetFocus(list);
    // The step selects Dogs and then Cats. Cats can be told as newly selected because Down had
    // moved the selection to Owls alone.
    const client_result r = run_client("list_events", {"Feeds"}, list_event_steps(list, {1, 0}));
    ASSERT_EQ(r.status, 0) << r.all();
    // Down goes to the next row shown, Owls after Cats in the first group,
    // and selects it alone; then the two rows selected from the program.
    // (The focus may come back to Cats first, as the window takes the
    // desktop's focus.)
    expect_lines(r, {"focused last Owls", "active last Owls", "active from list", "selected Owls|Dogs|Cats"});
    for (const std::string& l : r.lines)
        EXPECT_EQ(l.rfind("focused ", 0) == 0 ? l.find("Dogs") : std::string::npos, std::string::npos)
            << "Dogs, the next row by number, never has the focus: " << l;
}

// The cells come in the order the columns show, each still under its own
// column's header; the table counts columns by where they show too.
TEST_F(AtspiCells, CellsFollowTheColumnsShownOrder) {
    feeds();
    // Read as what shows from left to right: Last Run, Name, Interval, Next Run.
    int order[] = {2, 0, 3, 1};
    SendMessage(list, LVM_SETCOLUMNORDERARRAY, 4, reinterpret_cast<LPARAM>(order));
    const client_result r = run_client("cells", {"Feeds", "0", "0", "2", "3"});
    ASSERT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> lines = walked(r);
    // Each row gives one "row" line and four "cell" lines, five in all, and there are no group
    // lines. Cats takes 0 to 4, Dogs 5 to 9, and Owls 10 to 14.
    const std::vector<std::string> owls(lines.begin() + 10, lines.begin() + 15);
    EXPECT_EQ(owls, (std::vector<std::string>{"row\t\tOwls", "cell\t\tOwls\tLast Run\t09:00:00",
                                              "cell\t\tOwls\tName\tOwls", "cell\t\tOwls\tInterval\t30m",
                                              "cell\t\tOwls\tNext Run\trunning"}))
        << r.all();
    // Columns are counted as shown: place 0 of Cats is Last Run, "10:00:00", and place 3 of Owls
    // is Next Run, "running".
    expect_lines(r, {"at\t0\t0\t10:00:00\t0\t0", "at\t2\t3\trunning\t2\t3"});
}

// A balloon tip over a control shows to a reader as a tool tip among the
// program's windows, named by its text, and goes when it is hidden.
TEST_F(Atspi, ABalloonTipIsAToolTipNamedByItsTextWhileItShows) {
    HWND q = question();
    HWND yes = GetDlgItem(q, 6);
    HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_BALLOON, 0, 0, 0, 0,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip);
    // The tip has no owner that would take it along, so it is noted for TearDown like the other
    // top windows.
    windows.push_back(tip);
    std::string text = "Name is taken";
    TOOLINFO tool{};
    // A tracked tip shows and hides when told to and not by the mouse, so the client's steps
    // decide exactly when it is there.
    tool.uFlags = TTF_IDISHWND | TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    tool.hwnd = yes;
    // With TTF_IDISHWND the tool's id is the control's handle. The same structure is sent again to
    // show and hide the tip, since hwnd and uId together identify the tool.
    tool.uId = reinterpret_cast<UINT_PTR>(yes);
    tool.lpszText = text.data();
    ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
    RECT r{};
    GetWindowRect(yes, &r);
    const client_result res =
        run_client("tip", {text}, {{"show", [&] {
                                        // The position is set before the tip is activated, so it
                                        // first shows at its place: under the middle of the
                                        // button.
                                        SendMessage(tip, TTM_TRACKPOSITION, 0, MAKELPARAM((r.left + r.right) / 2, r.bottom));
                                        SendMessage(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
                                        pump_once();
                                    }},
                                    {"hide", [&] {
                                        SendMessage(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
                                        pump_once();
                                    }}});
    ASSERT_EQ(res.status, 0) << res.all();
    expect_lines(res, {"tips Name is taken", "windows named so 0", "tip gone"});
}

// A tab control's pages switched by their parent, as a dialog of pages
// does, each page a labelled list; a status bar below.
class AtspiPages : public Atspi {
protected:
    static LRESULT pages_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_NOTIFY) {
            const auto* n = reinterpret_cast<const NMHDR*>(lparam);
            // Tells the tab control's page change from its other notifications. By then the
            // control has its new selection, so TCM_GETCURSEL gives the page to show, and the page
            // with the other index is hidden.
            if (n->code == TCN_SELCHANGE) {
                const auto shown = static_cast<int>(SendMessage(n->hwndFrom, TCM_GETCURSEL, 0, 0));
                for (int i = 0; i < 2; ++i)
                    ShowWindow(GetDlgItem(hwnd, 100 + i), i == shown ? SW_SHOW : SW_HIDE);
            }
            return 0;
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }

    HWND pages() {
        WNDCLASS wc;
        wc.lpfnWndProc = pages_proc;
        wc.lpszClassName = "AtspiTestPages";
        RegisterClass(&wc);
        HWND w = CreateWindowEx(0, "AtspiTestPages", "Pages", WS_POPUP | WS_CAPTION | WS_VISIBLE, 400, 100, 400,
                                360, nullptr, nullptr, nullptr, nullptr);
        windows.push_back(w);
        // Keeps the control's handle for the test that asks for the current tab once the client
        // has switched it.
        tabs = child(w, WC_TABCONTROL, "", WS_TABSTOP, RECT{0, 0, 400, 300}, 50);
        for (const char* t : {"&Tracks", "ReplayGain"}) {
            TCITEM it;
            it.mask = TCIF_TEXT;
            it.pszText = const_cast<char*>(t);
            // The item is inserted at the present count, which is the end: first at 0, then at 1.
            // The tab's index thus matches the page's id, 100 plus the index, that pages_proc
            // relies on.
            SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0),
                        reinterpret_cast<LPARAM>(&it));
        }
        const char* labels[] = {"&Tracks:", "&Gains:"};
        for (int i = 0; i < 2; ++i) {
            HWND page = child(w, "AtspiTestFrame", "", 0, RECT{10, 30, 390, 290}, 100 + i);
            // The first tab is the current one at the start and pages_proc has not run yet, so the
            // second page is hidden by hand to match.
            if (i != 0) ShowWindow(page, SW_HIDE);
            // The label is made just before the list box, and the client knows the list by it: the
            // two lists are told apart as "Tracks:" and "Gains:".
            child(page, "Static", labels[i], SS_LEFT, RECT{0, 0, 100, 20});
            HWND list = child(page, "ListBox", "", WS_TABSTOP, RECT{0, 24, 300, 200});
            (void)list;
        }
        status = child(w, STATUSCLASSNAME, "", 0, RECT{0, 300, 400, 320}, 60);
        // A right edge of -1 makes the one part reach to the end of the bar.
        const int edges[] = {-1};
        SendMessage(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(edges));
        SendMessage(status, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Stopped"));
        return w;
    }

    HWND tabs = nullptr, status = nullptr;
};

TEST_F(AtspiPages, TabsArePageTabsSwitchedByNameAndHiddenPagesDoNotShow) {
    pages();
    const client_result r = run_client("pages");
    ASSERT_EQ(r.status, 0) << r.all();
    // A page is hidden as a window, and the list in it must read as not showing although the list
    // itself was never hidden. After the client selects the second tab, the first page's list must
    // read the same way.
    expect_lines(r, {"tabs Tracks|ReplayGain page-tabs=True", "list Gains: showing=False",
                     "list Tracks: showing=True", "switched selected=True tracks-showing=False"});
    // The switch made from outside reached the control itself. The page followed because the
    // parent got TCN_SELCHANGE, as it does after a click.
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
}

TEST_F(AtspiPages, StatusBarReadsAsTextAndTellsItsNewTextItself) {
    pages();
    const client_result r = run_client("status_text", {}, {{"status", [&] {
                                                                // The text is changed in the bar's part and not as
                                                                // the window's text, so the part's own change must
                                                                // reach the client.
                                                                SendMessage(status, SB_SETTEXT, 0,
                                                                            reinterpret_cast<LPARAM>("Playing"));
                                                            }}});
    ASSERT_EQ(r.status, 0) << r.all();
    expect_lines(r, {"text Stopped", "inserted Playing", "now Playing"});
}

// Notes the chosen commands and then passes them on to the default handling.
LRESULT menus_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND) g_seen.push_back({msg, wparam, lparam});
    // Like the player's bar, the Edit menu is filled only when a menu opens.
    if (msg == WM_INITMENU) {
        const auto items = detail::menu_items(reinterpret_cast<HMENU>(wparam));
        // A popup's own menu may have fewer than two items, so the size is checked before the
        // second is used. Undo is added only while the menu is empty, so opening the menus again
        // does not add it twice.
        if (items.size() > 1 && GetMenuItemCount(items[1].submenu) == 0)
            AppendMenu(items[1].submenu, MF_STRING, 201, "&Undo");
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(Atspi, MenuBarAndItsMenusAreReadAndChosenFromClosedAndOpenMenus) {
    WNDCLASS wc;
    wc.lpfnWndProc = menus_proc;
    wc.lpszClassName = "AtspiTestMenus";
    RegisterClass(&wc);
    HWND w = CreateWindowEx(0, "AtspiTestMenus", "Menus", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 200, 400, 300,
                            nullptr, nullptr, nullptr, nullptr);
    windows.push_back(w);
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu(), edit = CreatePopupMenu();
    // The ampersand marks the access key and the tab sets off the shortcut. The client gets the
    // name without either, and both keys in their own field: "O, Ctrl+O".
    AppendMenu(file, MF_STRING, 101, "&Open\u2026\tCtrl+O");
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(recent, MF_STRING, 110, "one.flac");
    AppendMenu(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "&Recent");
    AppendMenu(file, MF_STRING | MF_CHECKED, 102, "&Shuffle");
    AppendMenu(file, MF_STRING | MF_GRAYED, 103, "&Close");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
    SetMenu(w, bar);
    int commands_at_ask = 0;
    const client_result r = run_client("menus", {}, {{"command", [&] {
                                                          // The choice may arrive as a posted message, so the
                                                          // loop runs until it is seen, for 5 seconds at most.
                                                          // The result is noted at this moment, before the
                                                          // client goes on to choose from an open menu.
                                                          pump_until([] { return saw_command(0, 101); }, 5);
                                                          commands_at_ask = saw_command(0, 101) ? 1 : 0;
                                                      }}});
    ASSERT_EQ(r.status, 0) << r.all();
    // The Edit menu was empty when it was appended, so "edit Undo" shows that reading it sent
    // WM_INITMENU first. A greyed item keeps its action but reads as not enabled, and the
    // separator and the submenu have none.
    expect_lines(r, {"bar File|Edit", "file keys=Alt+F", "edit Undo",
                     "item menu-item Open\u2026 enabled=True checked=False actions=1 keys=O, Ctrl+O",
                     "item separator  enabled=True checked=False actions=0 keys=",
                     "item menu Recent enabled=True checked=False actions=0 keys=",
                     "item menu-item Shuffle enabled=True checked=True actions=1 keys=S",
                     "item menu-item Close enabled=False checked=False actions=1 keys=C", "recent one.flac",
                     "open done=True", "popup item Open\u2026", "recent placed=True", "file placed=True",
                     "popup closed"});
    EXPECT_EQ(commands_at_ask, 1) << "chosen from the closed menu";
    // Both choices send the same command, 101, so the second one is recognised by the count
    // reaching 2. The check after the wait also fails if a choice was sent twice.
    pump_until([] { return std::count_if(g_seen.begin(), g_seen.end(), [](const seen& s) {
                               return s.msg == WM_COMMAND && LOWORD(s.wparam) == 101;
                           }) == 2; },
               5);
    EXPECT_EQ(std::count_if(g_seen.begin(), g_seen.end(),
                            [](const seen& s) { return s.msg == WM_COMMAND && LOWORD(s.wparam) == 101; }),
              2)
        << "and from the open one";
    // The menu is taken off the window before it is destroyed, so the window is not left with a
    // dead handle when TearDown destroys it. Destroying the bar destroys its submenus with it.
    SetMenu(w, nullptr);
    DestroyMenu(bar);
}

// The role and state tests use no fixture: the mappings are plain functions of their arguments and
// need neither a window nor a client.
TEST(AtkRoles, ModelRolesMapToTheirAtkRoles) {
    struct row {
        LONG model;
        AtkRole atk;
    };
    // The last entry, 0x7777, is no role of the model and covers the fallback to unknown.
    const row rows[] = {
        {ROLE_SYSTEM_PUSHBUTTON, ATK_ROLE_PUSH_BUTTON}, {ROLE_SYSTEM_CHECKBUTTON, ATK_ROLE_CHECK_BOX},
        {ROLE_SYSTEM_OUTLINEITEM, ATK_ROLE_TREE_ITEM},  {ROLE_SYSTEM_GROUPING, ATK_ROLE_PANEL},
        {ROLE_SYSTEM_CLIENT, ATK_ROLE_FILLER},          {ROLE_SYSTEM_STATICTEXT, ATK_ROLE_LABEL},
        {ROLE_SYSTEM_GRIP, ATK_ROLE_SEPARATOR},         {0x7777, ATK_ROLE_UNKNOWN},
    };
    for (const row& r : rows)
        EXPECT_EQ(gtk::a11y::atk_role_for(r.model), r.atk) << r.model;
}

TEST(AtkRoles, DisabledAndInvisibleDropEnabledSensitiveAndShowing) {
    auto has = [](const std::vector<AtkStateType>& v, AtkStateType s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    const auto off = gtk::a11y::atk_states_for(STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE,
                                               ROLE_SYSTEM_PUSHBUTTON, false, false);
    EXPECT_FALSE(has(off, ATK_STATE_ENABLED));
    EXPECT_FALSE(has(off, ATK_STATE_SENSITIVE));
    EXPECT_FALSE(has(off, ATK_STATE_SHOWING));
    // A collapsed item must also say that it can be expanded, for a reader learns from that state
    // that there is a branch at all.
    const auto item = gtk::a11y::atk_states_for(STATE_SYSTEM_COLLAPSED | STATE_SYSTEM_SELECTED,
                                                ROLE_SYSTEM_OUTLINEITEM, false, false);
    EXPECT_TRUE(has(item, ATK_STATE_EXPANDABLE));
    EXPECT_TRUE(has(item, ATK_STATE_COLLAPSED));
    EXPECT_FALSE(has(item, ATK_STATE_EXPANDED));
    EXPECT_TRUE(has(item, ATK_STATE_SELECTED));
    // The whole vector is compared: with the window gone, neither the focus nor being editable may
    // show beside defunct.
    EXPECT_EQ(gtk::a11y::atk_states_for(STATE_SYSTEM_FOCUSED, ROLE_SYSTEM_TEXT, true, true),
              std::vector<AtkStateType>{ATK_STATE_DEFUNCT});
}
