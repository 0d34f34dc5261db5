// The in-place edit box: a host window over the cell, its "Edit" child with
// a keyboard filter, the host protocol (WM_USER + 1 hides, WM_USER with the
// code ends) and the mouse hook that ends editors when the user clicks
// elsewhere in their window.
#include "uilib/edit/InPlaceEdit.h"

#include <algorithm>
#include <vector>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/region.h"
#include "platform/ui/core/window.h"
#include "platform/ui/theme/theme.h"
#include "uilib/clipboard.h"
#include "uilib/dark_mode.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace InPlaceEdit {

namespace {

constexpr const char* host_class = "{54340C80-248C-4b8e-8CD4-D624A8E9377B}";
constexpr int child_id = 666;
constexpr UINT msg_end = WM_USER;
constexpr UINT msg_hide = WM_USER + 1;

struct host {
    HWND parent = nullptr;
    uint32_t flags = 0;
    std::shared_ptr<std::string> text;
    std::function<void(uint32_t)> callback;
    HWND edit = nullptr;
    UINT scan = 0; // the scan code of the key the filter handled last
    bool active = false;
    bool modified = false;
    bool ending = false;
    bool reported = false;
    bool destroyed = false;
};

// The live edit boxes, newest first, and the mouse hook while there are any.
// UI thread only.
std::vector<HWND> g_editors;
HHOOK g_hook = nullptr;

host* host_of(HWND hwnd) {
    return reinterpret_cast<host*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

HWND top_level(HWND w) {
    while (w && (GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD))
        w = GetParent(w);
    return w;
}

// Hides the host at once and posts the end; a disabled child cannot end twice.
void end_editor(HWND edit, uint32_t code) {
    if (!IsWindow(edit) || !IsWindowEnabled(edit)) return;
    HWND h = GetParent(edit);
    SendMessage(h, msg_hide, 0, 0);
    PostMessage(h, msg_end, code, 0);
    EnableWindow(edit, FALSE);
}

bool only_ctrl() {
    return GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0;
}

bool all_digits(const std::string& s, size_t from = 0) {
    return s.size() > from && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
}

// The edit's text as it would be with its selection replaced by insert.
std::string replaced(HWND edit, const std::string& insert) {
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    std::string text = get_window_text(edit);
    start = std::min<DWORD>(start, static_cast<DWORD>(text.size()));
    end = std::min<DWORD>(std::max(start, end), static_cast<DWORD>(text.size()));
    return text.substr(0, start) + insert + text.substr(end);
}

// Whether a typed character may go into a number box. A minus sign is
// judged on the text as it would be after the selection is replaced, so a
// selected value can be typed over with a negative number.
bool char_allowed(HWND edit, uint32_t flags, WPARAM c) {
    if (c >= '0' && c <= '9') return true;
    if ((flags & editFlagSignedNumber) && c == '-') {
        const std::string after = replaced(edit, "-");
        return after[0] == '-' && std::count(after.begin(), after.end(), '-') == 1;
    }
    return false;
}

// Whether a paste may go into a number box; a clipboard without text lets
// it through.
bool paste_allowed(HWND edit, uint32_t flags) {
    std::string pasted;
    {
        clipboard_scope scope(edit);
        if (!clipboard_get_text(pasted)) return true;
    }
    if (flags & editFlagSignedNumber) {
        const std::string after = replaced(edit, pasted);
        return all_digits(after) || (after.size() > 1 && after[0] == '-' && all_digits(after, 1));
    }
    return all_digits(pasted);
}

LRESULT edit_filter(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR host_ptr) {
    host* h = reinterpret_cast<host*>(host_ptr);
    const uint32_t number_flags = h->flags & (editFlagNumber | editFlagSignedNumber);
    switch (msg) {
    case WM_GETDLGCODE: {
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (m && (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN) &&
            (m->wParam == VK_TAB || m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
            return DLGC_WANTALLKEYS;
        break;
    }
    case WM_KEYDOWN: {
        h->scan = static_cast<UINT>((static_cast<uintptr_t>(lparam) >> 16) & 0xFF);
        if (wparam == VK_BACK && only_ctrl()) {
            edit_delete_word(edit, false);
            return 0;
        }
        if (wparam == VK_TAB) {
            end_editor(edit, GetKeyState(VK_SHIFT) < 0 ? endPrevious : endNext);
            return 0;
        }
        if (wparam == VK_RETURN && GetKeyState(VK_LCONTROL) >= 0 && GetKeyState(VK_RCONTROL) >= 0 &&
            GetKeyState(VK_CONTROL) >= 0) {
            end_editor(edit, endAccept);
            return 0;
        }
        if (wparam == VK_ESCAPE) {
            end_editor(edit, endCancel);
            return 0;
        }
        if (wparam == 'A' && only_ctrl()) {
            SendMessage(edit, EM_SETSEL, 0, -1);
            SendMessage(edit, EM_SCROLLCARET, 0, 0);
            return 0;
        }
        h->scan = 0;
        break;
    }
    case WM_CHAR:
        if (h->scan != 0 && ((static_cast<uintptr_t>(lparam) >> 16) & 0xFF) == h->scan) return 0;
        if (number_flags && wparam > 31 && !char_allowed(edit, h->flags, wparam)) {
            MessageBeep(0);
            return 0;
        }
        break;
    case WM_PASTE:
        if (number_flags && !paste_allowed(edit, h->flags)) return 0;
        break;
    case WM_KILLFOCUS:
        if (wparam) end_editor(edit, endLostFocus);
        break;
    case WM_MOUSEWHEEL: {
        // The wheel goes to the focus, the edit, wherever the pointer is: a
        // turn over the editor itself keeps it open, one over another window
        // of its top-level window ends it.
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        HWND under = WindowFromPoint(p);
        if (under != edit && top_level(under) == top_level(edit)) end_editor(edit, endLostFocus);
        return 0;
    }
    case WM_DESTROY: {
        g_editors.erase(std::remove(g_editors.begin(), g_editors.end(), edit), g_editors.end());
        if (g_editors.empty() && g_hook) {
            UnhookWindowsHookEx(g_hook);
            g_hook = nullptr;
        }
        RemoveWindowSubclass(edit, edit_filter, id);
        break;
    }
    default:
        break;
    }
    return DefSubclassProc(edit, msg, wparam, lparam);
}

bool button_down(WPARAM msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
}

LRESULT mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && lparam) {
        const auto* m = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
        const std::vector<HWND> editors = g_editors; // ending may change the list
        for (HWND e : editors) {
            if (!IsWindow(e)) continue;
            const bool same_top = top_level(e) == top_level(m->hwnd);
            if (button_down(wparam)) {
                if (e != m->hwnd && same_top) end_editor(e, endLostFocus);
            } else if (wparam == WM_MOUSEWHEEL) {
                if (e != m->hwnd && same_top) {
                    end_editor(e, endLostFocus);
                    continue;
                }
                HWND under = WindowFromPoint(m->pt);
                if (under != e && top_level(under) == top_level(e)) end_editor(e, endLostFocus);
            }
        }
    }
    return CallNextHookEx(g_hook, code, wparam, lparam);
}

LRESULT host_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    host* h = host_of(hwnd);
    if (!h) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wparam) == child_id && HIWORD(wparam) == EN_CHANGE && h->active && !h->ending) {
            *h->text = get_window_text(h->edit);
            h->modified = true;
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return SendMessage(h->parent, msg, wparam, lparam);
    case WM_MOUSEWHEEL:
        PostMessage(hwnd, msg_end, endLostFocus, 0);
        return 0;
    case msg_hide:
        ShowWindow(hwnd, SW_HIDE);
        UpdateWindow(h->parent);
        h->ending = true;
        return 0;
    case msg_end: {
        const auto c = static_cast<uint32_t>(wparam);
        if (c != endLostFocus && IsWindow(h->parent)) SetFocus(h->parent);
        if (h->modified && IsWindow(h->edit)) *h->text = get_window_text(h->edit);
        if (!h->reported) {
            h->reported = true;
            auto callback = h->callback;
            const uint32_t value = c | (h->modified && c != endCancel ? endModified : 0);
            // The callback may start the next editor; this one goes after.
            if (callback) callback(value);
        }
        if (!h->destroyed && IsWindow(hwnd)) DestroyWindow(hwnd);
        return 0;
    }
    case WM_DESTROY:
        h->destroyed = true;
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        delete h;
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

const char* register_host() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = host_proc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = host_class;
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return host_class;
}

} // namespace

HWND startEditor(HWND parent, const RECT& cell, uint32_t flags, std::shared_ptr<std::string> text,
                 std::function<void(uint32_t)> callback, IEnumString* source, uint32_t options) {
    if (!text) text = std::make_shared<std::string>();
    RECT client{};
    GetClientRect(parent, &client);
    RECT r = intersect(client, cell);
    AdjustWindowRect(&r, WS_CHILD | WS_BORDER, FALSE);
    auto* h = new host();
    h->parent = parent;
    h->flags = flags;
    h->text = text;
    h->callback = callback;
    HWND hwnd = CreateWindowEx(0, register_host(), "", WS_CHILD | WS_BORDER, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    if (!hwnd) {
        delete h;
        if (callback) callback(endCancel);
        return nullptr;
    }
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(h));
    DWORD style = (flags & editFlagMultiLine) ? WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE
                                              : WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    if (flags & editFlagReadOnly) style |= ES_READONLY;
    if (flags & editFlagAlignCenter)
        style |= ES_CENTER;
    else if (flags & editFlagAlignRight)
        style |= ES_RIGHT;
    RECT inside{};
    GetClientRect(hwnd, &inside);
    HWND edit = CreateWindowEx(0, "Edit", "", style, 0, 0, inside.right, inside.bottom, hwnd,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(child_id)), nullptr, nullptr);
    if (!edit) {
        PostMessage(hwnd, msg_end, endCancel, 0);
        return nullptr;
    }
    h->edit = edit;
    try {
        SendMessage(edit, WM_SETFONT, static_cast<WPARAM>(SendMessage(parent, WM_GETFONT, 0, 0)), FALSE);
        if ((flags & editFlagDark) && dark_mode_supported())
            SetWindowTheme(edit, "DarkMode_Explorer", nullptr);
        if (source) auto_complete_attach(edit, source, options);
        SetWindowSubclass(edit, edit_filter, 0, reinterpret_cast<DWORD_PTR>(h));
        g_editors.insert(g_editors.begin(), edit);
        if (!g_hook) g_hook = SetWindowsHookEx(WH_MOUSE, mouse_hook, nullptr, 0);
        SetWindowText(edit, text->c_str());
        SendMessage(edit, EM_SETSEL, 0, -1);
        SendMessage(edit, EM_SCROLLCARET, 0, 0);
        ShowWindow(hwnd, SW_SHOW);
        SetFocus(edit);
        h->active = true;
    } catch (const std::exception&) {
        PostMessage(hwnd, msg_end, endCancel, 0);
    }
    return edit;
}

namespace {

constexpr const char* combo_class = "{18D85006-0CDB-49AB-A563-6A42014309A3}";

struct combo_host {
    HWND parent = nullptr;
    std::function<void(uint32_t, uint32_t)> callback;
    HWND combo = nullptr;
    bool active = false;
    bool reported = false;
    bool destroyed = false;
};

// The live drop-down lists and their mouse hook. UI thread only.
std::vector<HWND> g_combos;
HHOOK g_combo_hook = nullptr;

LRESULT combo_mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && lparam) {
        const auto* m = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
        const std::vector<HWND> combos = g_combos;
        for (HWND e : combos) {
            if (!IsWindow(e)) continue;
            const bool same_top = top_level(e) == top_level(m->hwnd);
            // Clicks in the combo's own list are its own.
            COMBOBOXINFO info;
            SendMessage(e, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
            if (m->hwnd == info.hwndList) continue;
            if ((button_down(wparam) || wparam == WM_MOUSEWHEEL) && e != m->hwnd && same_top)
                end_editor(e, endLostFocus);
        }
    }
    return CallNextHookEx(g_combo_hook, code, wparam, lparam);
}

LRESULT combo_filter(HWND combo, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    switch (msg) {
    case WM_GETDLGCODE: {
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (m && (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN) &&
            (m->wParam == VK_TAB || m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
            return DLGC_WANTALLKEYS;
        break;
    }
    case WM_KEYDOWN:
        if (wparam == VK_TAB) {
            end_editor(combo, GetKeyState(VK_SHIFT) < 0 ? endPrevious : endNext);
            return 0;
        }
        if (wparam == VK_ESCAPE) {
            end_editor(combo, endCancel);
            return 0;
        }
        break;
    case WM_DESTROY:
        g_combos.erase(std::remove(g_combos.begin(), g_combos.end(), combo), g_combos.end());
        if (g_combos.empty() && g_combo_hook) {
            UnhookWindowsHookEx(g_combo_hook);
            g_combo_hook = nullptr;
        }
        RemoveWindowSubclass(combo, combo_filter, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(combo, msg, wparam, lparam);
}

LRESULT combo_host_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* h = reinterpret_cast<combo_host*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!h) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wparam) == child_id &&
            (HIWORD(wparam) == CBN_SELENDOK || HIWORD(wparam) == CBN_SELENDCANCEL) && h->active)
            end_editor(h->combo, endLostFocus);
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return SendMessage(h->parent, msg, wparam, lparam);
    case WM_MOUSEWHEEL:
        PostMessage(hwnd, msg_end, endLostFocus, 0);
        return 0;
    case msg_hide:
        ShowWindow(hwnd, SW_HIDE);
        UpdateWindow(h->parent);
        return 0;
    case msg_end: {
        const auto c = static_cast<uint32_t>(wparam);
        if (c != endLostFocus && IsWindow(h->parent)) SetFocus(h->parent);
        if (!h->reported) {
            h->reported = true;
            const auto selection = IsWindow(h->combo)
                                       ? static_cast<uint32_t>(SendMessage(h->combo, CB_GETCURSEL, 0, 0))
                                       : static_cast<uint32_t>(-1);
            auto callback = h->callback;
            if (callback) callback(c, selection);
        }
        if (!h->destroyed && IsWindow(hwnd)) DestroyWindow(hwnd);
        return 0;
    }
    case WM_DESTROY:
        h->destroyed = true;
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        delete h;
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

const char* register_combo_host() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = combo_host_proc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = combo_class;
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return combo_class;
}

} // namespace

HWND startCombo(HWND parent, const RECT& cell, uint32_t flags, const std::vector<std::string>& choices,
                uint32_t initialSelection, std::function<void(uint32_t, uint32_t)> callback) {
    RECT client{};
    GetClientRect(parent, &client);
    RECT r = intersect(client, cell);
    AdjustWindowRect(&r, WS_CHILD | WS_BORDER, FALSE);
    HWND hwnd = CreateWindowEx(0, register_combo_host(), "", WS_CHILD | WS_BORDER, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    if (!hwnd) raise_last_win32_error();
    auto* h = new combo_host();
    h->parent = parent;
    h->callback = std::move(callback);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(h));
    RECT inside{};
    GetClientRect(hwnd, &inside);
    HWND combo = CreateWindowEx(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0,
                                inside.right, inside.bottom + 200, hwnd,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(child_id)), nullptr, nullptr);
    if (!combo) {
        PostMessage(hwnd, msg_end, endCancel, 0);
        return nullptr;
    }
    h->combo = combo;
    SendMessage(combo, WM_SETFONT, static_cast<WPARAM>(SendMessage(parent, WM_GETFONT, 0, 0)), FALSE);
    if ((flags & editFlagDark) && dark_mode_supported()) {
        SetWindowTheme(combo, "DarkMode_CFD", nullptr);
        COMBOBOXINFO info;
        if (SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)) && info.hwndList)
            SetWindowTheme(info.hwndList, "DarkMode_Explorer", nullptr);
    }
    SetWindowSubclass(combo, combo_filter, 0, 0);
    g_combos.insert(g_combos.begin(), combo);
    if (!g_combo_hook) g_combo_hook = SetWindowsHookEx(WH_MOUSE, combo_mouse_hook, nullptr, 0);
    for (const std::string& c : choices)
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.c_str()));
    if (initialSelection < choices.size()) SendMessage(combo, CB_SETCURSEL, initialSelection, 0);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(combo);
    h->active = true;
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    return combo;
}

namespace detail {

std::size_t open_combos() {
    return g_combos.size();
}

std::size_t open_editors() {
    return g_editors.size();
}

bool hook_installed() {
    return g_hook != nullptr;
}

} // namespace detail

} // namespace InPlaceEdit
