// Shared by the window layer's tests: a window class whose procedure records
// every message and lets a test react to chosen ones, names for windows and
// messages so that traces read as text, and a fixture with a driver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace ui_test {

using namespace ui;

struct seen_message {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

// A reaction returns a result to answer the message itself, or nothing to
// pass it to DefWindowProc.
using reaction = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline std::vector<seen_message> g_seen;
inline std::map<HWND, std::string> g_names;
inline std::map<HWND, reaction> g_reactions;
// Called for windows without a reaction of their own (WM_NCCREATE, WM_CREATE
// come before a test knows the handle).
inline reaction g_any_reaction;

inline LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    g_seen.push_back(seen_message{hwnd, msg, wparam, lparam});
    if (auto it = g_reactions.find(hwnd); it != g_reactions.end() && it->second) {
        if (std::optional<LRESULT> r = it->second(hwnd, msg, wparam, lparam)) return *r;
    } else if (g_any_reaction) {
        if (std::optional<LRESULT> r = g_any_reaction(hwnd, msg, wparam, lparam)) return *r;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Registers once per process; the class name is returned for convenience.
inline const char* test_class(const char* name, UINT style = 0) {
    static std::set<std::string> done;
    if (done.insert(name).second) {
        WNDCLASS wc;
        wc.style = style;
        wc.lpfnWndProc = recording_proc;
        wc.cbWndExtra = 16;
        wc.lpszClassName = name;
        EXPECT_NE(RegisterClass(&wc), 0);
    }
    return name;
}

inline std::string message_name(UINT msg) {
    static const std::map<UINT, const char*> names = {
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"},
        {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_SETTEXT, "WM_SETTEXT"},
        {WM_GETTEXT, "WM_GETTEXT"},
        {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
        {WM_PAINT, "WM_PAINT"},
        {WM_ERASEBKGND, "WM_ERASEBKGND"},
        {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
        {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_NCCREATE, "WM_NCCREATE"},
        {WM_NCDESTROY, "WM_NCDESTROY"},
        {WM_NCPAINT, "WM_NCPAINT"},
        {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"},
        {WM_CHAR, "WM_CHAR"},
        {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
        {WM_SYSKEYUP, "WM_SYSKEYUP"},
        {WM_TIMER, "WM_TIMER"},
        {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"},
        {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
        {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
        {WM_RBUTTONUP, "WM_RBUTTONUP"},
        {WM_XBUTTONDOWN, "WM_XBUTTONDOWN"},
        {WM_XBUTTONUP, "WM_XBUTTONUP"},
        {WM_XBUTTONDBLCLK, "WM_XBUTTONDBLCLK"},
        {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
        {WM_MOUSELEAVE, "WM_MOUSELEAVE"},
        {WM_MOUSEHOVER, "WM_MOUSEHOVER"},
        {WM_SETCURSOR, "WM_SETCURSOR"},
        {WM_NCHITTEST, "WM_NCHITTEST"},
    };
    if (auto it = names.find(msg); it != names.end()) return it->second;
    if (msg >= WM_APP && msg < 0xC000) return "WM_APP+" + std::to_string(msg - WM_APP);
    if (msg >= WM_USER && msg < WM_APP) return "WM_USER+" + std::to_string(msg - WM_USER);
    return "0x" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X", msg);
        return std::string(buf);
    }();
}

inline std::string window_name(HWND hwnd) {
    if (auto it = g_names.find(hwnd); it != g_names.end()) return it->second;
    return hwnd ? "?" : "null";
}

// The trace as "name:MESSAGE", keeping only the messages listed (all when
// the list is empty).
inline std::vector<std::string> trace(const std::set<UINT>& only = {}) {
    std::vector<std::string> out;
    for (const seen_message& m : g_seen) {
        if (!only.empty() && !only.count(m.msg)) continue;
        out.push_back(window_name(m.hwnd) + ":" + message_name(m.msg));
    }
    return out;
}

inline int count(HWND hwnd, UINT msg) {
    int n = 0;
    for (const seen_message& m : g_seen)
        n += m.hwnd == hwnd && m.msg == msg;
    return n;
}

// A driver, a clean trace, and helpers to make named windows.
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_names.clear();
        g_reactions.clear();
        g_any_reaction = nullptr;
    }
    void TearDown() override {
        g_reactions.clear();
        g_any_reaction = nullptr;
    }

    HWND make(const std::string& name, HWND parent = nullptr, DWORD style = WS_VISIBLE,
              RECT r = {0, 0, 100, 100}, const char* cls = nullptr, DWORD ex_style = 0) {
        if (parent && parent != HWND_MESSAGE) style |= WS_CHILD;
        HWND hwnd =
            CreateWindowEx(ex_style, cls ? cls : test_class("UiTestWindow"), name.c_str(), style, r.left,
                           r.top, r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr) << name;
        g_names[hwnd] = name;
        return hwnd;
    }

    void react(HWND hwnd, reaction r) { g_reactions[hwnd] = std::move(r); }

    ui::test::Driver driver;
};

} // namespace ui_test
