// Bad handles, the wrong thread, runaway nesting, procedures that throw or
// destroy their own window, and loops that end with windows alive.
#include <stdexcept>
#include <thread>

#include "platform/system/window.h"
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

// Adds nothing to UiFixture, whose driver, make and react the tests below use. The last test does
// without it, because it has to start and end a message loop of its own.
class BadInput : public UiFixture {};

// Global because a SUBCLASSPROC is a plain function pointer, so the lambda that counts here cannot
// capture. The test that uses it resets it first.
int g_subclass_seen = 0;

// Serves messages (and sends from other threads) until the window has seen
// the message n times.
void serve_until(HWND hwnd, UINT msg, int n) {
    // There is no time limit: if the message never arrives, the test hangs instead of failing.
    // Messages seen earlier count too, so a caller waiting for a second WM_USER passes 2, not 1.
    while (count(hwnd, msg) < n) {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
        std::this_thread::yield();
    }
}

// Every function that takes a window, called with it; each returns its
// failure value as a number (0 for FALSE and null).
struct call_t {
    // Also a key: the cross-thread test skips the permitted calls by comparing this text, so a
    // renamed entry is no longer skipped.
    const char* name;
    std::function<intptr_t(HWND)> call;
};

// Two tests run the whole list, so a new entry has to meet both: return 0 for a handle that names
// no window, and throw std::logic_error on a thread that does not own the window, unless that test
// skips it by name. The helper p turns returned handles into numbers so that null compares as 0.
std::vector<call_t> calls_with_a_window() {
    auto p = [](auto v) { return reinterpret_cast<intptr_t>(v); };
    return {
        {"DestroyWindow", [](HWND h) { return DestroyWindow(h); }},
        {"IsWindow", [](HWND h) { return IsWindow(h); }},
        {"GetParent", [p](HWND h) { return p(GetParent(h)); }},
        {"DefWindowProc", [](HWND h) { return DefWindowProc(h, WM_GETTEXTLENGTH, 0, 0); }},
        {"GetWindowLongPtr", [](HWND h) { return GetWindowLongPtr(h, GWL_STYLE); }},
        {"SetWindowLongPtr", [](HWND h) { return SetWindowLongPtr(h, GWLP_USERDATA, 5); }},
        {"SetWindowSubclass",
         [](HWND h) {
             // This procedure answers 0 to everything and passes nothing on. Were it installed
             // from the wrong thread, the window could no longer report its title length of 1.
             return SetWindowSubclass(
                 h, [](HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) -> LRESULT { return 0; }, 1, 0);
         }},
        {"RemoveWindowSubclass", [](HWND h) { return RemoveWindowSubclass(h, nullptr, 1); }},
        {"SetWindowText", [](HWND h) { return SetWindowText(h, "x"); }},
        {"GetWindowText",
         [](HWND h) {
             char b[8];
             return GetWindowText(h, b, 8);
         }},
        {"GetWindowTextLength", [](HWND h) { return GetWindowTextLength(h); }},
        {"PostMessage",
         [](HWND h) {
             // Posting to a null window means posting to the calling thread's own queue, which is
             // no failure, so the null case uses a never issued handle instead.
             return PostMessage(h == nullptr ? reinterpret_cast<HWND>(0x7FFFFFF0) : h, WM_USER, 0, 0);
         }},
        {"SendMessage", [](HWND h) { return SendMessage(h, WM_GETTEXTLENGTH, 0, 0); }},
        {"SetWindowPos", [](HWND h) { return SetWindowPos(h, nullptr, 0, 0, 1, 1, SWP_NOZORDER); }},
        {"GetWindowRect",
         [](HWND h) {
             RECT r;
             return GetWindowRect(h, &r);
         }},
        {"GetClientRect",
         [](HWND h) {
             RECT r;
             return GetClientRect(h, &r);
         }},
        {"ClientToScreen",
         [](HWND h) {
             POINT q;
             return ClientToScreen(h, &q);
         }},
        {"ScreenToClient",
         [](HWND h) {
             POINT q;
             return ScreenToClient(h, &q);
         }},
        {"ShowWindow", [](HWND h) { return ShowWindow(h, SW_SHOW); }},
        {"IsWindowVisible", [](HWND h) { return IsWindowVisible(h); }},
        {"EnableWindow", [](HWND h) { return EnableWindow(h, FALSE); }},
        {"IsWindowEnabled", [](HWND h) { return IsWindowEnabled(h); }},
        {"SetFocus", [p](HWND h) { return p(SetFocus(h)); }},
        {"SetCapture", [p](HWND h) { return p(SetCapture(h)); }},
        {"InvalidateRect", [](HWND h) { return InvalidateRect(h, nullptr, TRUE); }},
        {"ValidateRect", [](HWND h) { return ValidateRect(h, nullptr); }},
        {"GetUpdateRect",
         [](HWND h) {
             RECT r;
             return GetUpdateRect(h, &r, TRUE);
         }},
        {"UpdateWindow", [](HWND h) { return UpdateWindow(h); }},
        {"RedrawWindow",
         [](HWND h) { return RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }},
        {"BeginPaint",
         [p](HWND h) {
             PAINTSTRUCT ps;
             return p(BeginPaint(h, &ps));
         }},
        {"EndPaint",
         [](HWND h) {
             PAINTSTRUCT ps;
             return EndPaint(h, &ps);
         }},
        {"SetTimer", [](HWND h) { return static_cast<intptr_t>(SetTimer(h, 1, 100)); }},
        {"KillTimer", [](HWND h) { return KillTimer(h, 1); }},
        {"TrackMouseEvent",
         [](HWND h) {
             TRACKMOUSEEVENT t;
             t.dwFlags = TME_LEAVE;
             t.hwndTrack = h;
             return TrackMouseEvent(&t);
         }},
    };
}

} // namespace

TEST_F(BadInput, HandlesThatNameNoWindowFailAndReachNoOtherWindow) {
    HWND bystander = make("Bystander");
    HWND destroyed = make("Destroyed");
    DestroyWindow(destroyed);
    // A plain platform window of the loop is no window of this layer.
    platform::window outsider(
        [](platform::window&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 77; });
    // Drains what creating and destroying the windows left queued; otherwise the first pump in the
    // loop below would deliver it and the call under test would be blamed.
    driver.pump();
    const std::pair<const char*, HWND> handles[] = {
        {"null", nullptr},
        {"destroyed", destroyed},
        {"never issued", reinterpret_cast<HWND>(0x7FFFFFF0)},
    };
    for (const auto& [what, h] : handles) {
        for (const call_t& c : calls_with_a_window()) {
            SCOPED_TRACE(std::string(what) + " " + c.name);
            g_seen.clear();
            EXPECT_EQ(c.call(h), 0);
            // A call may leave work behind, such as a posted message or a paint request, that
            // reaches a window only when the loop runs. Pumping before the check catches that as
            // well as direct sends.
            driver.pump();
            EXPECT_TRUE(g_seen.empty()) << window_name(g_seen.empty() ? nullptr : g_seen[0].hwnd);
        }
    }
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(IsWindow(bystander));
    // The layer leaves windows made outside it alone, but messages still reach them.
    const HWND outside = reinterpret_cast<HWND>(static_cast<uintptr_t>(outsider.handle().value));
    // The outsider's procedure answers 77 to everything, so 0 here shows that it was not asked,
    // while 77 on the next line shows that the send did reach it.
    EXPECT_EQ(GetWindowTextLength(outside), 0);
    EXPECT_EQ(SendMessage(outside, WM_USER, 0, 0), 77);
    MSG key;
    key.hwnd = outside;
    key.message = WM_KEYDOWN;
    key.wParam = 'K';
    EXPECT_FALSE(TranslateMessage(&key));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "no character was posted for it";
}

// The worker has no message loop and does not own the window. Functions that touch window state
// must throw there, and the owner then checks that none of them changed anything before throwing.
TEST_F(BadInput, OtherThreadsMayOnlyPostSendAndAsk) {
    HWND a = make("A");
    SetTimer(a, 1, 100);
    const DWORD style_before = static_cast<DWORD>(GetWindowLongPtr(a, GWL_STYLE));
    std::vector<std::string> not_thrown;
    std::thread worker([&] {
        EXPECT_TRUE(IsWindow(a));
        EXPECT_TRUE(PostMessage(a, WM_USER + 1, 0, 0));
        for (const call_t& c : calls_with_a_window()) {
            const std::string name = c.name;
            if (name == "IsWindow" || name == "PostMessage" || name == "SendMessage") continue;
            // Names are collected, not asserted one by one, so a single failure lists every
            // function that returned. Only std::logic_error is caught: any other exception would
            // leave the thread function and terminate the program.
            try {
                c.call(a);
                not_thrown.push_back(name);
            } catch (const std::logic_error&) {
            }
        }
        try {
            // These two take no existing window but still need the calling thread's window state,
            // which a thread without a loop cannot have.
            GetFocus();
            not_thrown.push_back("GetFocus");
        } catch (const std::logic_error&) {
        }
        try {
            CreateWindowEx(0, test_class("UiTestWindow"), "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
            not_thrown.push_back("CreateWindowEx");
        } catch (const std::logic_error&) {
        }
        // Has to stay the worker's last send. The owner stops serving once it has counted one
        // WM_GETTEXTLENGTH and then joins, so a later send would wait for a thread that is itself
        // waiting.
        EXPECT_EQ(SendMessage(a, WM_GETTEXTLENGTH, 0, 0), 1) << "the title \"A\"";
    });
    serve_until(a, WM_GETTEXTLENGTH, 1);
    worker.join();
    EXPECT_EQ(not_thrown, std::vector<std::string>{});
    // EnableWindow and ShowWindow would show up as changed style bits, and SetWindowLongPtr as
    // user data of 5.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(a, GWL_STYLE)), style_before);
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), 0);
    EXPECT_TRUE(IsWindowEnabled(a));
    // The posted message may already have been dispatched while the owner was serving the send;
    // pumping covers the other case, and the count is 1 either way.
    driver.pump();
    EXPECT_EQ(count(a, WM_USER + 1), 1);
}

TEST_F(BadInput, RunawayNestingStopsAtTheBoundAndUnwinds) {
    struct case_t {
        const char* name;
        bool through_call_window_proc;
    };
    for (const case_t& c : {case_t{"sending to itself", false}, case_t{"CallWindowProc chain", true}}) {
        SCOPED_TRACE(c.name);
        HWND a = make(c.name);
        // Static because the window procedure below cannot capture. Statics outlive a pass of the
        // loop, hence the reset for each case.
        static int calls;
        static int depth_results_zero;
        calls = 0;
        depth_results_zero = 0;
        static WNDPROC self_proc;
        self_proc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
            if (msg != WM_USER) return DefWindowProc(hwnd, msg, wparam, lparam);
            ++calls;
            // wparam picks the route and is handed on unchanged, so every level nests the same
            // way: 1 through CallWindowProc, 0 through SendMessage.
            const LRESULT inner = wparam ? CallWindowProc(self_proc, hwnd, msg, wparam, lparam)
                                         : SendMessage(hwnd, msg, wparam, lparam);
            if (inner == 0) ++depth_results_zero;
            return inner + 1;
        };
        SetWindowLongPtr(a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self_proc));
        const LRESULT result = SendMessage(a, WM_USER, c.through_call_window_proc ? 1 : 0, 0);
        // Call 128 gets 0 from the refused 129th and returns 1, call 127 returns 2, and so on up
        // to 128 from the first. Only the deepest level sees a 0. Both routes count towards the
        // same bound.
        EXPECT_EQ(calls, 128);
        EXPECT_EQ(result, 128) << "each level added one to the refused call's 0";
        EXPECT_EQ(depth_results_zero, 1);
        EXPECT_EQ(SendMessage(a, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(std::string(c.name).size()))
            << "usable afterwards";
        DestroyWindow(a);
    }
}

TEST_F(BadInput, AnExceptionPassesToTheDispatcherAndTheWindowStaysUsable) {
    HWND a = make("A");
    g_subclass_seen = 0;
    SetWindowSubclass(
        a,
        [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) -> LRESULT {
            ++g_subclass_seen;
            return DefSubclassProc(hwnd, msg, wparam, lparam);
        },
        1, 0);
    react(a, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_USER) throw std::runtime_error("boom");
        return std::nullopt;
    });
    PostMessage(a, WM_USER, 0, 0);
    // The posted message is dispatched inside pump on this thread, so the exception comes out of
    // pump itself.
    EXPECT_THROW(driver.pump(), std::runtime_error);
    EXPECT_EQ(SendMessage(a, WM_GETTEXTLENGTH, 0, 0), 1) << "subclass and procedure still reached";

    // For a send from another thread the exception belongs to the sender: the owner's serve_until
    // returns normally and the worker catches it. It is stored and rethrown after the join, on the
    // test's own thread.
    std::exception_ptr from_worker;
    std::thread worker([&] {
        try {
            SendMessage(a, WM_USER, 0, 0);
        } catch (...) {
            from_worker = std::current_exception();
        }
    });
    serve_until(a, WM_USER, 2);
    worker.join();
    ASSERT_TRUE(from_worker);
    EXPECT_THROW(std::rethrow_exception(from_worker), std::runtime_error);
    EXPECT_TRUE(IsWindow(a));
    // The posted WM_USER, the WM_GETTEXTLENGTH and the sent WM_USER make three; other messages may
    // pass through the subclass too, so this is a lower bound.
    EXPECT_GE(g_subclass_seen, 3);
}

TEST_F(BadInput, AProcedureDestroyingItsOwnWindowInASendReturnsNormally) {
    HWND a = make("A");
    static std::vector<std::string> log;
    log.clear();
    // Both subclasses are on the stack while the window goes; each touches
    // the window after the call below it has returned.
    auto outer = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) -> LRESULT {
        const LRESULT r = DefSubclassProc(hwnd, msg, wparam, lparam);
        if (msg == WM_USER) {
            log.push_back("outer after, window " + std::to_string(IsWindow(hwnd)));
            log.push_back("outer sends: " + std::to_string(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)));
        }
        return r;
    };
    auto inner = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) -> LRESULT {
        const LRESULT r = DefSubclassProc(hwnd, msg, wparam, lparam);
        // Limited to WM_USER because destroying the window sends further messages through the same
        // subclasses, which would add lines to the log.
        if (msg == WM_USER) log.push_back("inner after, result " + std::to_string(r));
        return r;
    };
    // The last one installed is called first, so WM_USER runs through outer, then inner, then the
    // procedure, and the log fills in the reverse order as the calls return.
    SetWindowSubclass(a, inner, 1, 0);
    SetWindowSubclass(a, outer, 2, 0);
    react(a, [](HWND self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_USER) return std::nullopt;
        DestroyWindow(self);
        return 42;
    });
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 42);
    EXPECT_EQ(
        log, (std::vector<std::string>{"inner after, result 42", "outer after, window 0", "outer sends: 0"}));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(a));
}

TEST(BadInputLoop, ALoopEndingWithWindowsAliveForgetsThemWithoutMessages) {
    g_seen.clear();
    g_reactions.clear();
    g_any_reaction = nullptr;
    HWND a = nullptr;
    HWND child = nullptr;
    {
        platform::message_loop loop;
        a = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
        child = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a,
                               nullptr, nullptr, nullptr);
        SetTimer(a, 1, 10);
        ASSERT_TRUE(IsWindow(child));
        // Drops the messages of creation, so anything found after the block was sent while the
        // loop was ending.
        g_seen.clear();
    }
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
    EXPECT_THROW(
        CreateWindowEx(0, test_class("UiTestWindow"), "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        std::logic_error)
        << "no loop, no windows";
    // A new loop on the same thread starts with fresh window state: the old handle still names
    // nothing, and GetFocus, which throws without a loop, answers null.
    platform::message_loop again;
    EXPECT_EQ(GetWindowTextLength(a), 0);
    EXPECT_EQ(GetFocus(), nullptr);
}
