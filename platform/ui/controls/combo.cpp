// The drop-down list combo box: a field showing the chosen item and a list
// that opens below it as a popup window. The editable drop-down puts an edit
// control in the field. From the keyboard, Alt+Down and Alt+Up open and
// close the list, the arrows step through the items, and typing the
// start of an item's text chooses it.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/shared/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

namespace ui {

namespace {

// Implements two window classes that work as a pair: the combo box, handled by combo_proc, and its
// popup list, handled by list_proc. The items and the selection live in one combo_state per combo
// box, and the popup keeps just the handle of its combo box, through which it finds that state.
// Choices by mouse or keyboard pass through choose(), which updates the selection and the shown
// text before telling the parent. Messages to the parent are sent synchronously and its handler
// may destroy the combo box, so code that goes on after one checks the window or looks the state
// up again.
struct item {
    std::string text;
    LPARAM data = 0;
};

// Made in WM_NCCREATE and erased in WM_NCDESTROY, so it is there for the messages in between.
struct combo_state {
    std::vector<item> items;
    // An index into items, or -1 for no choice. Drawing and put_current index with it after
    // testing only for -1, so whatever adds or removes items must keep it in range.
    int current = -1;
    // A popup without a parent, destroyed by hand in WM_DESTROY; null from then on.
    HWND list = nullptr;
    HWND edit = nullptr; // the field of an editable drop-down
    HFONT font = nullptr;
    // Zero until the parent was asked; item_height uses it only when it is positive.
    int owner_height = 0; // owner drawn: the parent's answer
    // While set, EN_CHANGE from the edit control is not passed on as CBN_EDITCHANGE.
    bool setting_text = false; // the field's text is being set by the program
    std::string typed; // what was typed to find an item, and when
    DWORD typed_at = 0;
};

// Each thread sees its own combo boxes. The states are held by pointer, so a combo_state* stays
// valid when other combo boxes are added and the map grows; it dies only with its own entry.
thread_local std::unordered_map<HWND, std::unique_ptr<combo_state>> combos;

// Null for a window that is not a combo box or has already gone, which is how callers notice a
// combo box destroyed during a message.
combo_state* state_of(HWND hwnd) {
    auto it = combos.find(hwnd);
    return it == combos.end() ? nullptr : it->second.get();
}

constexpr const char* list_class = "ComboLBox";
// Limits both the height show_list gives the popup and the rows paint_list draws.
constexpr int max_rows = 30;
// A pause in typing longer than this starts a new search.
constexpr DWORD typing_pause_ms = 1000;

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// The comparison of sorted lists: without regard to ASCII case.
bool before(const std::string& a, const std::string& b) {
    // A strict ordering, as upper_bound needs. Two texts count as equal when neither comes before
    // the other, which CB_FINDSTRINGEXACT relies on. Only A to Z are folded; other bytes are
    // compared as they are.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) < lower(y);
    });
}

constexpr int edit_id = 1001;

bool editable(HWND hwnd) {
    // The low two bits hold the kind as a number, not as separate flags: CBS_DROPDOWNLIST is 3 and
    // contains the bit of CBS_DROPDOWN, 2, so testing that bit alone would take both for editable.
    return (style_of(hwnd) & 0x3) == CBS_DROPDOWN;
}

bool owner_drawn(HWND hwnd) {
    return (style_of(hwnd) & CBS_OWNERDRAWFIXED) != 0;
}

int item_height(HWND hwnd) {
    combo_state* st = state_of(hwnd);
    // The parent's answer wins; otherwise the height comes from the font, so a text height of 16
    // gives rows of 18. The field, the popup, its rows and the hit test in list_proc all use this
    // number and so stay in step.
    if (st && st->owner_height > 0) return st->owner_height;
    HDC dc = GetDC(hwnd);
    if (st && st->font) SelectObject(dc, st->font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight + 2;
}

// Asks the parent the height of the owner-drawn items.
void measure(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    MEASUREITEMSTRUCT mis;
    mis.CtlType = ODT_COMBOBOX;
    mis.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    mis.itemID = 0;
    // The height by font is offered as the starting value, so it stands if the parent leaves the
    // record alone.
    mis.itemHeight = static_cast<UINT>(item_height(hwnd));
    SendMessage(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    if (combo_state* st = state_of(hwnd)) st->owner_height = static_cast<int>(mis.itemHeight);
}

// Asks the parent to draw item index (-1: none) of the combo box at r;
// false when the combo box went meanwhile.
bool owner_draws(HWND hwnd, HDC dc, int index, UINT state, const RECT& r) {
    combo_state* st = state_of(hwnd);
    HWND parent = GetParent(hwnd);
    // Without a parent there is nobody to draw, which is no failure: the result tells only whether
    // the combo box still exists.
    if (!st || !parent) return st != nullptr;
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    // An index of -1 becomes the largest UINT, the usual mark for an empty field in WM_DRAWITEM.
    dis.itemID = static_cast<UINT>(index);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = r;
    if (index >= 0 && static_cast<size_t>(index) < st->items.size())
        dis.itemData = static_cast<DWORD_PTR>(st->items[static_cast<size_t>(index)].data);
    SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    // The parent's handler may have destroyed the combo box; callers must stop using their state
    // pointer when this is false.
    return IsWindow(hwnd) && state_of(hwnd);
}

// Shows the current item as the window text, so that WM_GETTEXT reads it.
void put_current(HWND hwnd, combo_state& st) {
    const char* text = st.current >= 0 ? st.items[static_cast<size_t>(st.current)].text.c_str() : "";
    // An editable field keeps what was typed until an item is chosen.
    if (st.edit) {
        if (st.current >= 0) {
            // SetWindowText makes the edit control report a change; the flag keeps that from
            // reaching the parent as the user's typing.
            st.setting_text = true;
            SetWindowText(st.edit, text);
            st.setting_text = false;
        }
        if (st.list) InvalidateRect(st.list, nullptr, TRUE);
        return;
    }
    // Goes straight to the default handler, because combo_proc itself refuses WM_SETTEXT for a
    // drop-down list.
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    InvalidateRect(hwnd, nullptr, TRUE);
    if (st.list) InvalidateRect(st.list, nullptr, TRUE);
}

// The shown text is the control's value: a reader hears of each new one,
// whoever chose it, and of none when the choice stays.
void show_current(HWND hwnd, combo_state& st) {
    // Read before put_current replaces it. Comparing texts and not indexes means that moving
    // between two items with the same text raises no event.
    const std::string was = get_window_text(hwnd);
    put_current(hwnd, st);
    if (IsWindow(hwnd) && get_window_text(hwnd) != was)
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
}

void notify(HWND hwnd, WORD code) {
    // The id travels in the low word and the code in the high word. The call returns after the
    // parent has handled it, so the combo box may be gone by then.
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), code),
                    reinterpret_cast<LPARAM>(hwnd));
}

// A choice by the user: notifies only when the selection moves.
void choose(HWND hwnd, int index) {
    combo_state* st = state_of(hwnd);
    // The range check lets callers pass an index one past the end or below the list, as the Down
    // key and a click under the last row do.
    if (!st || index < 0 || index >= static_cast<int>(st->items.size()) || index == st->current) return;
    // Stored before the notification, so that a parent asking CB_GETCURSEL in its handler gets the
    // new choice.
    st->current = index;
    show_current(hwnd, *st);
    notify(hwnd, CBN_SELCHANGE);
}

void show_list(HWND hwnd, bool show) {
    combo_state* st = state_of(hwnd);
    if (!st || !st->list) return;
    if (!show) {
        ShowWindow(st->list, SW_HIDE);
        return;
    }
    // The parent hears of the opening first, so that it may refill the list.
    if (!IsWindowVisible(st->list)) {
        notify(hwnd, CBN_DROPDOWN);
        // Looked up again, since the handler may have destroyed the combo box. The rows are
        // counted after this point and so include items it added.
        st = state_of(hwnd);
        if (!st || !st->list) return;
    }
    RECT r;
    GetWindowRect(hwnd, &r);
    const int h = item_height(hwnd);
    // An empty list still opens with one blank row. With rows of 18, five items give a height of 5
    // * 18 + 2 = 92, the 2 being the frame's top and bottom lines; a hundred items are held to 30
    // rows, 542.
    const int rows = std::clamp(static_cast<int>(st->items.size()), 1, max_rows);
    SetWindowPos(st->list, HWND_TOP, r.left, r.bottom, r.right - r.left, rows * h + 2,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool dropped(HWND hwnd) {
    combo_state* st = state_of(hwnd);
    return st && st->list && IsWindowVisible(st->list);
}

// Alt+arrow: an open list closes with its choice, a closed one opens.
void toggle_list(HWND hwnd) {
    // Read before the notification, whose handler could change the list's state and so reverse
    // what the key does.
    const bool open = dropped(hwnd);
    if (open) notify(hwnd, CBN_SELENDOK);
    if (IsWindow(hwnd)) SendMessage(hwnd, CB_SHOWDROPDOWN, open ? FALSE : TRUE, 0);
}

// The item whose text starts with what was typed (letters in either case):
// a first character looks from the item after the chosen one, so that
// typing it again steps through the items it starts; more characters look
// from the chosen one. The search wraps; -1 when no item starts so.
int typed_item(const combo_state& st) {
    const int n = static_cast<int>(st.items.size());
    // With item 2 chosen, typing "b" starts at item 3, while "br" starts at item 2 again, so a
    // choice that still fits is kept. When the last item is chosen, the start equals n and the
    // remainder below brings it to 0.
    const int from = st.current < 0 ? 0 : st.current + (st.typed.size() == 1 ? 1 : 0);
    for (int k = 0; k < n; ++k) {
        const int i = (from + k) % n;
        const char* text = st.items[static_cast<size_t>(i)].text.c_str();
        if (stricmp_utf8_partial(text, st.typed.c_str()) == 0) return i;
    }
    return -1;
}

// The height given at creation counts the open list; the field itself is
// one item high with its border.
void fit_field(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // Item height 18 gives a field 24 high. This must run again whenever the font changes, as
    // WM_SETFONT does.
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, item_height(hwnd) + 6,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    combo_state* st = state_of(hwnd);
    if (!st || !st->edit) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int button = rc.bottom - rc.top - 4;
    // The edit control ends just short of the arrow button: in a field 100 wide and 24 high the
    // button takes 20 and starts at 78, and the edit control covers 3 to 76.
    SetWindowPos(st->edit, nullptr, rc.left + 3, rc.top + 3, rc.right - button - 7, rc.bottom - rc.top - 6,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void paint_combo(HWND hwnd) {
    combo_state* st = state_of(hwnd);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc || !st) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Set before the parent is asked, so that its WM_CTLCOLORSTATIC handler can choose another
    // text colour for the same DC.
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    HWND parent = GetParent(hwnd);
    const LRESULT brush = parent ? SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                               reinterpret_cast<LPARAM>(hwnd))
                                 : 0;
    if (!IsWindow(hwnd)) return;
    FillRect(dc, &rc, brush ? reinterpret_cast<HBRUSH>(brush) : GetSysColorBrush(COLOR_WINDOW));
    DrawEdge(dc, &rc, EDGE_SUNKEN, BF_RECT);
    if (st->font) SelectObject(dc, st->font);
    SetBkMode(dc, TRANSPARENT);
    const int button = rc.bottom - rc.top - 4;
    RECT text{rc.left + 4, rc.top + 2, rc.right - button - 4, rc.bottom - 2};
    if (st->edit) {
        // The edit control shows the text.
    } else if (owner_drawn(hwnd)) {
        // The flags tell the parent that it draws the field and not a list row, and whether to
        // show it as focused.
        const UINT state = ODS_COMBOBOXEDIT | (GetFocus() == hwnd ? ODS_SELECTED | ODS_FOCUS : 0);
        if (!owner_draws(hwnd, dc, st->current, state, text)) {
            EndPaint(hwnd, &ps);
            return;
        }
    } else {
        const std::string shown = st->current >= 0 ? st->items[static_cast<size_t>(st->current)].text : "";
        DrawText(dc, shown.c_str(), -1, &text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    RECT arrow{rc.right - button - 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
    DrawFrameControl(dc, &arrow, DFC_BUTTON, DFCS_BUTTONPUSH | (dropped(hwnd) ? DFCS_PUSHED : 0));
    // The arrow: a small triangle pointing down.
    const int cx = (arrow.left + arrow.right) / 2;
    const int cy = (arrow.top + arrow.bottom) / 2 - 1;
    HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
    // Four rows, each a pixel shorter at both ends: 7, 5, 3 and 1 pixels wide around cx.
    for (int i = 0; i < 4; ++i) {
        RECT row{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};
        FillRect(dc, &row, ink);
    }
    // An owner-drawn field was told of the focus by ODS_FOCUS, and in an editable one the edit
    // control takes the focus, so neither gets the rectangle here.
    if (GetFocus() == hwnd && !owner_drawn(hwnd) && !st->edit) {
        RECT focus{text.left - 2, text.top + 1, text.right, text.bottom - 1};
        DrawFocusRect(dc, &focus);
    }
    EndPaint(hwnd, &ps);
}

LRESULT combo_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        combos[hwnd] = std::make_unique<combo_state>();
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
    combo_state* st = state_of(hwnd);
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no state and get the
    // default handling.
    if (!st) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_CREATE:
        st->list =
            CreateWindowEx(0, list_class, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The way back from the popup to its combo box, read by combo_of; without it the list
        // could neither paint nor choose.
        if (st->list) SetWindowLongPtr(st->list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hwnd));
        if (editable(hwnd)) {
            const DWORD scroll = (style_of(hwnd) & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0;
            st->edit =
                CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | scroll, 0, 0, 10, 10, hwnd,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(edit_id)), nullptr, nullptr);
            // Creating the edit control sends messages, so the state is checked before st is used
            // again; -1 makes the creation fail.
            if (!state_of(hwnd)) return -1;
        }
        // Comes before fit_field, which sizes the field from the height the parent answers.
        if (owner_drawn(hwnd)) measure(hwnd);
        if (!state_of(hwnd)) return -1;
        fit_field(hwnd);
        return 0;
    case WM_DESTROY:
        if (st->list) {
            HWND list = st->list;
            // Cleared before the window is destroyed, so that messages handled meanwhile find no
            // list to use.
            st->list = nullptr;
            DestroyWindow(list);
        }
        return 0;
    case WM_NCDESTROY:
        // Done here and not in WM_DESTROY, because further messages arrive between the two and
        // still need the state. From here on st points to nothing.
        combos.erase(hwnd);
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE: {
        // Keeps a dialog from using the arrows and characters to move between its controls. While
        // the list is open it must not take Enter for its default button or Escape for Cancel
        // either.
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        // An open list takes Enter and Escape itself.
        if (dropped(hwnd)) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT:
        if (st->edit) {
            st->setting_text = true;
            const LRESULT done = SendMessage(st->edit, msg, wparam, lparam);
            // The state is looked up again, since the change may have led to the end of the combo
            // box.
            if (combo_state* still = state_of(hwnd)) still->setting_text = false;
            return done;
        }
        return CB_ERR; // a drop-down list shows its items only
    case WM_COMMAND:
        // Typing in the field; text the program sets is not news to it.
        if (st->edit && reinterpret_cast<HWND>(lparam) == st->edit && HIWORD(wparam) == EN_CHANGE &&
            !st->setting_text)
            notify(hwnd, CBN_EDITCHANGE);
        return 0;
    case CB_DELETESTRING: {
        // A negative index turns into a huge unsigned one, so the single comparison below refuses
        // both ends.
        const auto index = static_cast<size_t>(wparam);
        if (index >= st->items.size()) return CB_ERR;
        st->items.erase(st->items.begin() + static_cast<std::ptrdiff_t>(index));
        // The selection follows its item: with item 4 chosen, deleting item 2 makes it 3, and
        // deleting item 4 itself leaves nothing chosen.
        if (st->current == static_cast<int>(index))
            st->current = -1;
        else if (st->current > static_cast<int>(index))
            --st->current;
        if (st->list) InvalidateRect(st->list, nullptr, TRUE);
        return static_cast<LRESULT>(st->items.size());
    }
    case CB_FINDSTRINGEXACT: {
        // Without regard to ASCII case, from the item after wparam, wrapping.
        if (!lparam || st->items.empty()) return CB_ERR;
        const std::string wanted(reinterpret_cast<const char*>(lparam));
        const size_t n = st->items.size();
        const auto after = static_cast<intptr_t>(wparam);
        // For five items and wparam 2 the order is 3, 4, 0, 1, 2, so the given item is tried last.
        // A wparam of -1 starts at 0.
        const size_t start = after < 0 || after >= static_cast<intptr_t>(n) ? 0 : static_cast<size_t>(after) + 1;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (start + k) % n;
            if (!before(st->items[i].text, wanted) && !before(wanted, st->items[i].text))
                return static_cast<LRESULT>(i);
        }
        return CB_ERR;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case EM_SETSEL:
        // In an editable drop-down the text and its selection live in the edit control, so these
        // are answered there.
        if (st->edit) return SendMessage(st->edit, msg, wparam, lparam);
        if (msg == EM_SETSEL) return CB_ERR;
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_SETFONT:
        // Just the handle is kept and nothing here deletes it, so the caller must keep the font
        // alive while the combo box uses it.
        st->font = reinterpret_cast<HFONT>(wparam);
        if (st->edit) SendMessage(st->edit, WM_SETFONT, wparam, lparam);
        fit_field(hwnd);
        if (lparam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(st->font);
    case CB_ADDSTRING: {
        // Owner-drawn items without CBS_HASSTRINGS have no text: lparam is then the item's data
        // and must not be read as a string.
        const bool strings = !owner_drawn(hwnd) || (style_of(hwnd) & CBS_HASSTRINGS);
        item it{strings && lparam ? reinterpret_cast<const char*>(lparam) : "", strings ? 0 : lparam};
        size_t at = st->items.size();
        if (style_of(hwnd) & CBS_SORT) {
            // upper_bound puts a new item after those equal to it, so equal texts keep the order
            // they were added in: "pear" added to "apple", "Pear" lands at 2.
            at = static_cast<size_t>(
                std::upper_bound(st->items.begin(), st->items.end(), it,
                                 [](const item& a, const item& b) { return before(a.text, b.text); }) -
                st->items.begin());
        }
        st->items.insert(st->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
        // An item put at or before the chosen one pushes it down: current 2 with a new item at 2
        // becomes 3. With no choice, -1 is below any position and stays.
        if (st->current >= static_cast<int>(at)) ++st->current;
        if (st->list) InvalidateRect(st->list, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case CB_GETCOUNT:
        return static_cast<LRESULT>(st->items.size());
    case CB_GETCURSEL:
        return st->current;
    case CB_SETCURSEL: {
        // Set by the program: no notification.
        const auto index = static_cast<intptr_t>(wparam);
        // An index of -1 ends up here too and serves to clear the choice; it is answered with
        // CB_ERR although the clearing was done.
        if (index < 0 || index >= static_cast<intptr_t>(st->items.size())) {
            st->current = -1;
            show_current(hwnd, *st);
            return CB_ERR;
        }
        st->current = static_cast<int>(index);
        show_current(hwnd, *st);
        return index;
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT: {
        const auto index = static_cast<size_t>(wparam);
        if (index >= st->items.size()) return CB_ERR;
        const std::string& text = st->items[index].text;
        if (msg == CB_GETLBTEXT && lparam) {
            char* out = reinterpret_cast<char*>(lparam);
            // There is no limit on the copy: the caller's buffer must hold the length plus one
            // byte. CB_GETLBTEXTLEN gives that length, without the terminator.
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = '\0';
        }
        return static_cast<LRESULT>(text.size());
    }
    case CB_SETITEMDATA:
    case CB_GETITEMDATA: {
        const auto index = static_cast<size_t>(wparam);
        if (index >= st->items.size()) return CB_ERR;
        if (msg == CB_SETITEMDATA) st->items[index].data = lparam;
        return st->items[index].data;
    }
    case CB_RESETCONTENT:
        st->items.clear();
        // Must come before show_current, which would otherwise look for the old index in the
        // emptied list. An editable field keeps its text.
        st->current = -1;
        show_current(hwnd, *st);
        return 0;
    case CB_SHOWDROPDOWN:
        show_list(hwnd, wparam != 0);
        // The arrow button is drawn pushed while the list is open, so the field has to be painted
        // again on either change.
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return dropped(hwnd) ? TRUE : FALSE;
    case CB_GETCOMBOBOXINFO: {
        auto* info = reinterpret_cast<COMBOBOXINFO*>(lparam);
        if (!info) return FALSE;
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The same measures as in paint_combo, so that the rectangles reported match what is
        // drawn; change them together.
        const int button = rc.bottom - rc.top - 4;
        info->rcItem = RECT{rc.left + 2, rc.top + 2, rc.right - button - 2, rc.bottom - 2};
        info->rcButton = RECT{rc.right - button - 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        info->hwndCombo = hwnd;
        info->hwndItem = st->edit;
        info->hwndList = st->list;
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        SendMessage(hwnd, CB_SHOWDROPDOWN, dropped(hwnd) ? FALSE : TRUE, 0);
        return 0;
    case WM_SYSKEYDOWN:
        if (wparam == VK_DOWN || wparam == VK_UP) {
            toggle_list(hwnd);
            return 0;
        }
        // Other Alt combinations go on to the default handler, so that system keys such as Alt+F4
        // keep working.
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_CHAR: {
        const auto c = static_cast<char32_t>(wparam);
        // Enter, Escape, Tab and Backspace also arrive as characters and must not become part of
        // the search text.
        if (st->edit || c < 0x20 || c == 0x7F) return 0;
        const DWORD now = GetMessageTime();
        // Unsigned subtraction gives the right distance even when the message clock wraps round to
        // zero between two keys.
        if (now - st->typed_at > typing_pause_ms) st->typed.clear();
        st->typed_at = now;
        // Added even if no item matches, so further keys within the pause extend the same failed
        // text; after the pause the search starts afresh.
        uAppendUtf8(st->typed, c);
        const int found = typed_item(*st);
        if (found >= 0) choose(hwnd, found);
        return 0;
    }
    case WM_KEYDOWN:
        switch (wparam) {
        case VK_DOWN:
            // With nothing chosen this is -1 + 1, the first item; after the last item choose
            // refuses the index and nothing happens.
            choose(hwnd, st->current + 1);
            return 0;
        case VK_UP:
            if (st->current > 0) choose(hwnd, st->current - 1);
            return 0;
        case VK_RETURN:
        case VK_ESCAPE:
            // Enter ends the open list with its choice, Escape without one.
            if (dropped(hwnd)) notify(hwnd, wparam == VK_RETURN ? CBN_SELENDOK : CBN_SELENDCANCEL);
            if (IsWindow(hwnd)) SendMessage(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
            return 0;
        default:
            return 0;
        }
    case WM_KILLFOCUS:
        // Reported as a cancel, though a choice already made with the arrows stays, since choose()
        // stored it at once.
        if (dropped(hwnd)) notify(hwnd, CBN_SELENDCANCEL);
        if (IsWindow(hwnd)) SendMessage(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
        return 0;
    case WM_SETFOCUS:
        // Typing goes to the field of an editable drop-down.
        if (st->edit) SetFocus(st->edit);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ENABLE:
        if (st->edit) EnableWindow(st->edit, wparam ? TRUE : FALSE);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erasing as done; WM_PAINT fills the whole client area, so erasing first would
        // only flicker.
        return 1;
    case WM_PAINT:
        paint_combo(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

HWND combo_of(HWND list) {
    return reinterpret_cast<HWND>(GetWindowLongPtr(list, GWLP_USERDATA));
}

void paint_list(HWND list) {
    HWND combo = combo_of(list);
    combo_state* st = state_of(combo);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(list, &ps);
    if (!dc || !st) {
        if (dc) EndPaint(list, &ps);
        return;
    }
    RECT rc;
    GetClientRect(list, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
    if (st->font) SelectObject(dc, st->font);
    SetBkMode(dc, TRANSPARENT);
    const int h = item_height(combo);
    for (size_t i = 0; i < st->items.size() && static_cast<int>(i) < max_rows; ++i) {
        // Row i starts one pixel below the frame plus i heights: with rows of 18, row 2 covers 37
        // to 55. list_proc turns a click back into an index by the same measures.
        RECT row{rc.left + 1, rc.top + 1 + static_cast<int>(i) * h, rc.right - 1,
                 rc.top + 1 + static_cast<int>(i + 1) * h};
        const bool selected = static_cast<int>(i) == st->current;
        if (owner_drawn(combo)) {
            // Leaving the loop still reaches EndPaint below, but st must not be touched any more.
            if (!owner_draws(combo, dc, static_cast<int>(i), selected ? ODS_SELECTED : 0, row)) break;
            // Fetched again after the parent's handler ran; the loop also reads the item count
            // anew, in case the handler changed the list.
            st = state_of(combo);
            continue;
        }
        if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text{row.left + 3, row.top, row.right - 2, row.bottom};
        DrawText(dc, st->items[i].text.c_str(), -1, &text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    EndPaint(list, &ps);
}

LRESULT list_proc(HWND list, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    // A click in it leaves the window it belongs to active.
    case WM_MOUSEACTIVATE:
        // Were the popup activated, the focus would leave the combo box, whose WM_KILLFOCUS closes
        // the list before the button is released.
        return MA_NOACTIVATE;
    case WM_LBUTTONUP: {
        HWND combo = combo_of(list);
        if (!state_of(combo)) return 0;
        // Takes off the frame's pixel and divides by the row height: a click at y 40 with rows of
        // 18 gives 39 / 18 = 2.
        const int index = (GET_Y_LPARAM(lparam) - 1) / item_height(combo);
        choose(combo, index);
        // Sent even when the click was on the item already chosen, where choose() stays silent, so
        // the parent still learns that the list was ended with a choice.
        notify(combo, CBN_SELENDOK);
        if (IsWindow(combo)) SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint_list(list);
        return 0;
    default:
        return DefWindowProc(list, msg, wparam, lparam);
    }
}

} // namespace

namespace detail {

// Both classes have to be registered before a combo box is created, because its WM_CREATE creates
// a window of the list's class.
void register_combo() {
    WNDCLASS combo;
    combo.lpfnWndProc = combo_proc;
    combo.lpszClassName = "ComboBox";
    RegisterClass(&combo);
    WNDCLASS list;
    list.lpfnWndProc = list_proc;
    list.lpszClassName = list_class;
    RegisterClass(&list);
}

} // namespace detail

} // namespace ui
