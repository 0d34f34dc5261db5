// A small test dialog and a dialog procedure that records what reaches it
// and lets a test react to chosen messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"

namespace dialog_test {

using namespace ui;

// The module every test of the program registers its dialogs with. The
// registry keeps the first template of an id for the rest of the process and
// refuses a second one, so each test's dialogs take ids no other test of the
// program takes: a clash opens the other test's dialog once both have run.
inline HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

enum : int {
    kDialog = 100,
    kLargeFont = 101,
    kEmpty = 102,
    kNested = 103,
    kInner = 104,
    kPush = 10,
    kCheck = 11,
    kRadioA = 12,
    kRadioB = 13,
    kRadioC = 14,
    kHidden = 15,
    kDisabled = 16,
    kNoStop = 17,
    kLabel = 18,
    kYes = 19,
    kAfterGroup = 20,
};

inline constexpr DialogItem kItems[] = {
    {kLabel, "Static", "&Name:", 7, 7, 40, 8, WS_VISIBLE | SS_LEFT},
    {kPush, "Button", "&Push", 7, 20, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kCheck, "Button", "&Check", 7, 40, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kRadioA, "Button", "Radio A", 7, 55, 60, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {kRadioB, "Button", "Radio B", 7, 67, 60, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
    {kRadioC, "Button", "Radio C", 7, 79, 60, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
    {kAfterGroup, "Button", "After", 80, 55, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON},
    {kHidden, "Button", "Hidden", 80, 75, 50, 14, WS_TABSTOP | BS_PUSHBUTTON},
    {kDisabled, "Button", "Disabled", 80, 95, 50, 14, WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
    {kNoStop, "Button", "No stop", 80, 115, 50, 14, WS_VISIBLE | BS_PUSHBUTTON},
    {kYes, "Button", "&Yes", 140, 115, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IDOK, "Button", "OK", 140, 135, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 200, 135, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

inline constexpr DialogTemplate kTemplate{
    .id = kDialog,
    .cx = 344,
    .cy = 178,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .ex_style = WS_EX_DLGMODALFRAME,
    .caption = "Test dialog",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = kItems,
};

inline constexpr DialogTemplate kLargeTemplate{
    .id = kLargeFont,
    .cx = 344,
    .cy = 178,
    .style = WS_POPUP | DS_SETFONT,
    .caption = "Large",
    .font = "MS Shell Dlg",
    .point_size = 12,
    .items = kItems,
};

inline constexpr DialogItem kEmptyItems[] = {
    {kNoStop, "Button", "No stop", 7, 7, 50, 14, WS_VISIBLE | BS_PUSHBUTTON},
    {kDisabled, "Button", "Disabled", 7, 27, 50, 14, WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
};

inline constexpr DialogTemplate kEmptyTemplate{
    .id = kEmpty, .cx = 100, .cy = 60, .style = WS_POPUP, .caption = "No stops", .items = kEmptyItems};

// A page dialog that its parent walks into, holding a disabled control only.
inline constexpr DialogItem kInnerItems[] = {
    {kHidden, "Button", "Inner", 5, 5, 40, 14, WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
};

inline constexpr DialogTemplate kInnerTemplate{.id = kInner,
                                               .x = 5,
                                               .y = 30,
                                               .cx = 80,
                                               .cy = 30,
                                               .style = WS_CHILD | WS_VISIBLE | DS_CONTROL,
                                               .ex_style = WS_EX_CONTROLPARENT,
                                               .caption = "",
                                               .items = kInnerItems};

inline constexpr DialogTemplate kNestedTemplate{
    .id = kNested, .cx = 100, .cy = 80, .style = WS_POPUP, .caption = "Nested", .items = kEmptyItems};

inline void register_templates() {
    static const bool done = [] {
        for (const DialogTemplate* t :
             {&kTemplate, &kLargeTemplate, &kEmptyTemplate, &kInnerTemplate, &kNestedTemplate})
            register_dialog(module(), t);
        return true;
    }();
    (void)done;
}

struct command {
    int id;
    int code;
    friend bool operator==(const command&, const command&) = default;
};

inline void PrintTo(const command& c, std::ostream* os) {
    *os << "{" << c.id << ", " << c.code << "}";
}

// What the dialog procedure saw, and a test's reaction: a value answers the
// message (TRUE/FALSE as a dialog procedure does).
inline std::vector<command> g_commands;
inline std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> g_react;

inline INT_PTR recording_dialog(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND) g_commands.push_back({LOWORD(wparam), HIWORD(wparam)});
    if (g_react) {
        if (std::optional<INT_PTR> r = g_react(hwnd, msg, wparam, lparam)) return *r;
    }
    return FALSE;
}

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        register_templates();
        g_commands.clear();
        g_react = nullptr;
    }
    ~DialogTest() override { g_react = nullptr; }

    HWND open(int id = kDialog) {
        return drv.window({.dialog = id, .module = module(), .proc = recording_dialog});
    }

    // The colour at (x, y) of a top-level window (window coordinates).
    COLORREF pixel(HWND top, int x, int y) {
        auto store = drv.backend().store(top);
        if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
        const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    ui::test::Driver drv;
};

} // namespace dialog_test
