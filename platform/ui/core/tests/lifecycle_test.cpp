// Creating and destroying windows, subclasses, window procedures and longs,
// text, and registered message numbers.
#include <cerrno>

#include "platform/ui/core/last_error.h"
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

class Lifecycle : public UiFixture {};

const std::set<UINT> life = {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY};

// Subclass procedures that log their name and pass everything on.
std::vector<std::string> g_subclass_log;

LRESULT logging_subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    g_subclass_log.push_back("S" + std::to_string(id) + ":" + message_name(msg));
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Removes itself while it handles WM_USER, then passes the message on.
LRESULT self_removing_subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    g_subclass_log.push_back("S" + std::to_string(id) + ":" + message_name(msg));
    if (msg == WM_USER) RemoveWindowSubclass(hwnd, self_removing_subclass, id);
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

WNDPROC g_previous_proc = nullptr;
LRESULT replacing_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_USER + 5) return 55;
    return CallWindowProc(g_previous_proc, hwnd, msg, wparam, lparam);
}

} // namespace

TEST_F(Lifecycle, CreationSendsNcCreateCreateSizeAndMoveWithTheCreateParameters) {
    int param = 7;
    const CREATESTRUCT* seen_cs = nullptr;
    void* seen_param = nullptr;
    g_any_reaction = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
        if (msg == WM_CREATE) {
            seen_cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
            seen_param = seen_cs->lpCreateParams;
            EXPECT_STREQ(seen_cs->lpszName, "Title");
            EXPECT_EQ(seen_cs->cx, 120);
        }
        return std::nullopt;
    };
    HWND a = CreateWindowEx(0, test_class("UiTestWindow"), "Title", 0, 10, 20, 120, 80, nullptr, nullptr,
                            nullptr, &param);
    ASSERT_NE(a, nullptr);
    g_names[a] = "A";
    EXPECT_EQ(trace(), (std::vector<std::string>{"A:WM_NCCREATE", "A:WM_CREATE", "A:WM_SIZE", "A:WM_MOVE"}));
    EXPECT_EQ(seen_param, &param);
    EXPECT_EQ(get_window_text(a), "Title") << "default processing of WM_NCCREATE keeps the title";
    EXPECT_TRUE(IsWindow(a));
    EXPECT_FALSE(IsWindowVisible(a));
}

TEST_F(Lifecycle, RefusedCreationReturnsNullAndLeavesNoWindow) {
    struct case_t {
        const char* name;
        UINT refusing;
        LRESULT answer;
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"WM_NCCREATE 0", WM_NCCREATE, 0, {"?:WM_NCCREATE", "?:WM_NCDESTROY"}},
        {"WM_CREATE -1", WM_CREATE, -1, {"?:WM_NCCREATE", "?:WM_CREATE", "?:WM_DESTROY", "?:WM_NCDESTROY"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        HWND made = nullptr;
        g_any_reaction = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            made = hwnd;
            if (msg == c.refusing) return c.answer;
            return std::nullopt;
        };
        EXPECT_EQ(CreateWindowEx(0, test_class("UiTestWindow"), "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(trace(life), c.expected);
        EXPECT_FALSE(IsWindow(made));
    }
}

TEST_F(Lifecycle, DestroyingAParentGoesDownThenUp) {
    HWND p = make("P");
    HWND a = make("A", p);
    HWND b = make("B", p);
    make("A1", a);
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(p));
    EXPECT_EQ(trace(life), (std::vector<std::string>{"P:WM_DESTROY", "A:WM_DESTROY", "A1:WM_DESTROY",
                                                     "B:WM_DESTROY", "A1:WM_NCDESTROY", "A:WM_NCDESTROY",
                                                     "B:WM_NCDESTROY", "P:WM_NCDESTROY"}));
    for (HWND h : {p, a, b}) {
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
        EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    }
    g_seen.clear();
    EXPECT_FALSE(DestroyWindow(p)) << "a second time sends nothing";
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Lifecycle, WindowStaysValidUntilItsNcDestroyHasBeenHandled) {
    HWND a = make("A");
    BOOL valid_in_destroy = FALSE, valid_in_ncdestroy = FALSE;
    int destroy_again = -1;
    react(a, [&](HWND self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_DESTROY) {
            valid_in_destroy = IsWindow(self);
            destroy_again = DestroyWindow(self);
        }
        if (msg == WM_NCDESTROY) valid_in_ncdestroy = IsWindow(self);
        return std::nullopt;
    });
    DestroyWindow(a);
    EXPECT_TRUE(valid_in_destroy);
    EXPECT_TRUE(valid_in_ncdestroy);
    EXPECT_EQ(destroy_again, FALSE);
    EXPECT_EQ(count(a, WM_DESTROY), 1);
    EXPECT_EQ(count(a, WM_NCDESTROY), 1);
}

TEST_F(Lifecycle, SubclassesRunNewestFirstThenTheWindowProcedure) {
    HWND a = make("A");
    g_subclass_log.clear();
    ASSERT_TRUE(SetWindowSubclass(a, logging_subclass, 1, 0));
    ASSERT_TRUE(SetWindowSubclass(a, logging_subclass, 2, 0));
    g_seen.clear();
    SendMessage(a, WM_USER, 0, 0);
    EXPECT_EQ(g_subclass_log, (std::vector<std::string>{"S2:WM_USER+0", "S1:WM_USER+0"}));
    EXPECT_EQ(trace(), (std::vector<std::string>{"A:WM_USER+0"})) << "the class procedure comes last";

    g_subclass_log.clear();
    DestroyWindow(a);
    EXPECT_EQ(std::count(g_subclass_log.begin(), g_subclass_log.end(), "S2:WM_NCDESTROY"), 1);
    EXPECT_EQ(std::count(g_subclass_log.begin(), g_subclass_log.end(), "S1:WM_NCDESTROY"), 1);
    EXPECT_EQ(count(a, WM_NCDESTROY), 1);
}

TEST_F(Lifecycle, ASubclassRemovingItselfMidMessageSeesNothingAfterwards) {
    HWND a = make("A");
    g_subclass_log.clear();
    SetWindowSubclass(a, self_removing_subclass, 1, 0);
    SetWindowSubclass(a, logging_subclass, 2, 0);
    SendMessage(a, WM_USER, 0, 0);
    SendMessage(a, WM_USER + 1, 0, 0);
    EXPECT_EQ(g_subclass_log, (std::vector<std::string>{"S2:WM_USER+0", "S1:WM_USER+0", "S2:WM_USER+1"}));
    EXPECT_EQ(count(a, WM_USER), 1);
    EXPECT_EQ(count(a, WM_USER + 1), 1);
    EXPECT_FALSE(RemoveWindowSubclass(a, self_removing_subclass, 1)) << "already gone";
}

TEST_F(Lifecycle, InstallingTheSameSubclassAgainOnlyReplacesItsData) {
    HWND a = make("A");
    static std::vector<DWORD_PTR> data_seen;
    data_seen.clear();
    auto sub = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR ref) -> LRESULT {
        if (msg == WM_USER) data_seen.push_back(ref);
        return DefSubclassProc(hwnd, msg, wparam, lparam);
    };
    SetWindowSubclass(a, sub, 1, 10);
    SetWindowSubclass(a, sub, 1, 20);
    SendMessage(a, WM_USER, 0, 0);
    EXPECT_EQ(data_seen, std::vector<DWORD_PTR>{20});
    EXPECT_TRUE(RemoveWindowSubclass(a, sub, 1));
    SendMessage(a, WM_USER, 0, 0);
    EXPECT_EQ(data_seen.size(), 1u);
}

TEST_F(Lifecycle, ReplacedWindowProcedureReachesThePreviousOneThroughCallWindowProc) {
    HWND a = make("A");
    g_previous_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacing_proc)));
    EXPECT_EQ(g_previous_proc, recording_proc);
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(replacing_proc));
    g_seen.clear();
    EXPECT_EQ(SendMessage(a, WM_USER + 5, 0, 0), 55);
    EXPECT_TRUE(g_seen.empty());
    SendMessage(a, WM_USER + 6, 0, 0);
    EXPECT_EQ(trace(), (std::vector<std::string>{"A:WM_USER+6"}));
}

TEST_F(Lifecycle, LongsKeepStylesDataAndExtraBytes) {
    HWND a = make("A", nullptr, WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 10, 10}, nullptr, WS_EX_STATICEDGE);
    struct case_t {
        int index;
        LONG_PTR value;
    };
    const case_t cases[] = {
        {GWL_STYLE, static_cast<LONG_PTR>(WS_VISIBLE | WS_CLIPSIBLINGS)},
        {GWL_EXSTYLE, 0},
        {GWLP_USERDATA, 0x1234},
        {GWLP_ID, 9},
        {0, -1},
        {8, 42},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.index);
        const LONG_PTR before = GetWindowLongPtr(a, c.index);
        EXPECT_EQ(SetWindowLongPtr(a, c.index, c.value), before);
        EXPECT_EQ(GetWindowLongPtr(a, c.index), c.value);
    }
    EXPECT_EQ(SetWindowLongPtr(a, 16, 1), 0) << "past the class's 16 extra bytes";
    EXPECT_EQ(GetWindowLongPtr(a, 16), 0);
    EXPECT_EQ(SetWindowLongPtr(a, 4, 1), 0) << "not a slot boundary";
}

TEST_F(Lifecycle, AWindowSeesItsExtendedStyleChangeFirstAndMayAlterIt) {
    HWND a = make("A", nullptr, WS_VISIBLE, {0, 0, 10, 10}, nullptr, WS_EX_STATICEDGE);
    std::vector<std::string> seen;
    g_any_reaction = [&](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
        if (msg != WM_STYLECHANGING && msg != WM_STYLECHANGED) return std::nullopt;
        auto* change = reinterpret_cast<STYLESTRUCT*>(lparam);
        const char* what = msg == WM_STYLECHANGING ? "changing" : "changed";
        seen.push_back(std::string(what) + " " + std::to_string(static_cast<int>(wparam)) + " " +
                       std::to_string(change->styleOld) + "->" + std::to_string(change->styleNew) + " now " +
                       std::to_string(GetWindowLongPtr(hwnd, GWL_EXSTYLE)));
        // The window keeps its static edge whatever the caller asks.
        if (msg == WM_STYLECHANGING) change->styleNew |= WS_EX_STATICEDGE;
        return 0;
    };
    const DWORD edge = WS_EX_STATICEDGE, parent = WS_EX_CONTROLPARENT;
    EXPECT_EQ(SetWindowLongPtr(a, GWL_EXSTYLE, static_cast<LONG_PTR>(parent)), static_cast<LONG_PTR>(edge));
    EXPECT_EQ(GetWindowLongPtr(a, GWL_EXSTYLE), static_cast<LONG_PTR>(edge | parent));
    const std::string ex = std::to_string(GWL_EXSTYLE);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "changing " + ex + " " + std::to_string(edge) + "->" + std::to_string(parent) + " now " +
                            std::to_string(edge),
                        "changed " + ex + " " + std::to_string(edge) + "->" + std::to_string(edge | parent) +
                            " now " + std::to_string(edge | parent),
                    }));

    // The plain style changes without a word.
    seen.clear();
    SetWindowLongPtr(a, GWL_STYLE, static_cast<LONG_PTR>(WS_VISIBLE | WS_CLIPCHILDREN));
    EXPECT_TRUE(seen.empty());

    // A window destroyed while it hears of the change is left alone after.
    g_any_reaction = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_STYLECHANGING) DestroyWindow(hwnd);
        if (msg == WM_STYLECHANGED) seen.push_back("changed");
        return std::nullopt;
    };
    EXPECT_EQ(SetWindowLongPtr(a, GWL_EXSTYLE, 0), static_cast<LONG_PTR>(edge | parent));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_TRUE(seen.empty());
}

TEST_F(Lifecycle, TextIsUtf8AndNeverCutInsideACharacter) {
    HWND a = make("A");
    EXPECT_TRUE(SetWindowText(a, "Grüße"));
    EXPECT_EQ(GetWindowTextLength(a), 7);
    EXPECT_EQ(get_window_text(a), "Grüße");
    char buffer[5];
    EXPECT_EQ(GetWindowText(a, buffer, 4), 2) << "the first byte of \"ü\" alone is no character";
    EXPECT_STREQ(buffer, "Gr");
    EXPECT_EQ(GetWindowText(a, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Grü");
}

TEST_F(Lifecycle, ClassesAreRegisteredOncePerName) {
    test_class("UiTestWindow");
    WNDCLASS wc;
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "uitestwindow";
    EXPECT_EQ(RegisterClass(&wc), 0) << "names compare without case";
    wc.lpszClassName = "";
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    HWND a = CreateWindowEx(0, "UITESTWINDOW", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(a, nullptr) << "found whatever the case";
}

TEST_F(Lifecycle, AClassIsUnregisteredOnlyOnceItsWindowsAreGone) {
    WNDCLASS wc;
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "UiTestPassingClass";
    const ATOM atom = RegisterClass(&wc);
    ASSERT_NE(atom, 0);
    HWND a = CreateWindowEx(0, "UiTestPassingClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(UnregisterClass(atom, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
    EXPECT_EQ(RegisterClass(&wc), 0) << "still registered";
    DestroyWindow(a);
    EXPECT_TRUE(UnregisterClass(atom, nullptr));
    EXPECT_EQ(CreateWindowEx(0, "UiTestPassingClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_FALSE(UnregisterClass(atom, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_NE(RegisterClass(&wc), 0) << "the name is free again";
}

TEST(RegisteredMessages, OneNumberPerNameWhateverTheCase) {
    const UINT dark = RegisterWindowMessage("libKVUI:msgSetDarkMode");
    EXPECT_GE(dark, 0xC000u);
    EXPECT_LE(dark, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("LIBKVUI:MSGSETDARKMODE"), dark);
    const UINT other = RegisterWindowMessage("another message");
    EXPECT_GE(other, 0xC000u);
    EXPECT_NE(other, dark);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(Lifecycle, DefaultProcessingAnswersARegisteredMessageWithZero) {
    HWND a = make("A");
    EXPECT_EQ(SendMessage(a, RegisterWindowMessage("libKVUI:msgSetDarkMode"), 1, 0), 0);
}

TEST_F(Lifecycle, MessageOnlyWindowHasNoParentAndIsNeverVisible) {
    HWND m = make("M", HWND_MESSAGE, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, {0, 0, 0, 0});
    EXPECT_EQ(GetParent(m), nullptr);
    EXPECT_FALSE(IsWindowVisible(m));
    EXPECT_EQ(WindowFromPoint(POINT{0, 0}), nullptr);
    EXPECT_EQ(driver.backend().find(m), nullptr) << "the backend never hears of it";
}
