/*
 * Builds dialogs from templates and gives them keyboard navigation, default message handling and
 * modal loops. create_dialog makes the window and its controls and files a shared dialog_state
 * under the handle in a per-thread map, so a dialog has to be used on the thread that made it.
 * IsDialogMessage, called by the modal loop or by the platform window's dialog handler, turns keys
 * into focus moves, clicks and WM_COMMAND. Messages that reach the dialog window go to DefDlgProc,
 * which asks the dialog's own procedure first. EndDialog marks the state as ended, and the modal
 * loop then destroys the window.
 */
#include "platform/ui/controls/dialog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/system/window.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/theme.h"

namespace ui {

namespace {

// The dialog's own state beside its extra bytes; shared, so that a modal
// loop keeps it while the window goes.
struct dialog_state {
    // Borrowed, not copied: the template has to outlive the dialog, because dialog_template_id
    // still reads it.
    const DialogTemplate* tpl = nullptr;
    HFONT font = nullptr;
    // Pixels for 4 horizontal and 8 vertical dialog units.
    SIZE base{};
    HWND owner = nullptr;
    bool modal = false;
    // Set by EndDialog, by WM_NCDESTROY and by owner_watch; the modal loop stops once it is true.
    bool ended = false;
    INT_PTR result = 0;
    // The control that had the focus when the dialog was deactivated. It may be gone by the time
    // it is wanted, so it is checked before use.
    HWND saved_focus = nullptr;
    // Set by DM_SETDEFID. While it is 0, DM_GETDEFID looks for a default push button among the
    // controls.
    int def_id = 0;
    bool tab_texture = false;
};

// Templates are shared by the whole process and so need the mutex, while the map of live dialogs
// is per thread and needs none.
struct registry {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, int>, const DialogTemplate*> templates;
};

registry& templates() {
    // Built on the first call, so templates can be registered even from the initialisers of other
    // static objects.
    static registry r;
    return r;
}

thread_local std::unordered_map<HWND, std::shared_ptr<dialog_state>> dialogs;

// The colour of the tab body (TABP_BODY) in the classic look, for the
// brush of the colour requests.
constexpr int tab_body_color = COLOR_WINDOW;
thread_local detail::modal_idle_hook idle_hook;
thread_local int beeps = 0;

std::shared_ptr<dialog_state> state_of(HWND hwnd) {
    auto it = dialogs.find(hwnd);
    return it == dialogs.end() ? nullptr : it->second;
}

LRESULT dialog_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefDlgProc(hwnd, msg, wparam, lparam);
}

void register_dialog_class() {
    static const bool done = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = dialog_window_proc;
        // The extra bytes hold the dialog procedure and the message result that DefDlgProc works
        // with.
        wc.cbWndExtra = 24;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = WC_DIALOG;
        RegisterClass(&wc);
        return true;
    }();
    (void)done;
}

HFONT make_font(const DialogTemplate& t) {
    LOGFONT lf;
    // Points become pixels at 96 per inch: 8 points give MulDiv(8, 96, 72) = 11, so lfHeight is
    // -11. The negative sign asks for a character height, not a cell height.
    lf.lfHeight = -MulDiv(t.point_size, 96, 72);
    std::strncpy(lf.lfFaceName, t.font ? t.font : "", LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

SIZE measure(HFONT font) {
    static constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32(dc, alphabet, 52, &extent);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // The width is the average over the 52 letters, rounded to the nearest pixel: an extent of 338
    // gives 338 / 26 = 13, then (13 + 1) / 2 = 7 for a true average of 6.5.
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

RECT map_units(SIZE base, int x, int y, int cx, int cy) {
    // The right and bottom edges are mapped from the sums, not from the mapped size, so neighbours
    // meet without a gap. With a base width of 7, an item at x 3 with cx 3 spans pixels 5 to 11,
    // and an item at x 6 starts at 11 as well.
    return RECT{MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(x + cx, base.cx, 4),
                MulDiv(y + cy, base.cy, 8)};
}

bool is_child_of(HWND parent, HWND hwnd) {
    for (HWND p = GetParent(hwnd); p; p = GetParent(p)) {
        if (p == parent) return true;
    }
    return false;
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

bool shown_and_enabled(HWND hwnd) {
    // Tests the control's own visible bit and not that of its parents, so controls already count
    // as shown while create_dialog still keeps the dialog hidden.
    return (style_of(hwnd) & WS_VISIBLE) && IsWindowEnabled(hwnd);
}

// The controls of the dialog in z-order, nested control-parent dialogs
// walked into in their place. Each window once.
void collect(HWND parent, std::vector<HWND>& out) {
    detail::window* w = detail::live(parent);
    if (!w) return;
    std::vector<HWND> kids;
    for (detail::window* c : w->children)
        kids.push_back(c->hwnd);
    for (HWND c : kids) {
        if (!IsWindow(c)) continue;
        // A control-parent window is not listed itself, only what lies inside it; when it is
        // hidden or disabled, its whole subtree is left out.
        if (GetWindowLongPtr(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            if (shown_and_enabled(c)) collect(c, out);
        } else {
            out.push_back(c);
        }
    }
}

std::vector<HWND> controls_of(HWND dialog) {
    std::vector<HWND> out;
    collect(dialog, out);
    return out;
}

LRESULT dlg_code(HWND control, MSG* msg) {
    // With a message, the control can answer for that particular key; with null, it tells only its
    // general kind.
    return SendMessage(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

void focus_control(HWND control) {
    SetFocus(control);
    // The range 0 to -1 selects the whole text, so typing after a Tab replaces it.
    if (dlg_code(control, nullptr) & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, -1);
}

HWND first_tab_stop(HWND dialog) {
    return GetNextDlgTabItem(dialog, nullptr, FALSE);
}

int default_id(HWND dialog) {
    // The answer carries the id in its low word and the marker DC_HASDEFID in its high word.
    // Without the marker IDOK is used, so Enter sends a command even in a dialog that has no
    // default button.
    const LRESULT r = SendMessage(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<uintptr_t>(r)) == DC_HASDEFID) return LOWORD(static_cast<uintptr_t>(r));
    return IDOK;
}

void send_command(HWND dialog, int id) {
    // lParam is null when no control has this id: Escape still sends IDCANCEL in a dialog without
    // a Cancel button.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The access key of a caption ("&Yes" gives 'y'), 0 without one.
char access_key(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        // A doubled ampersand is a literal one and both characters are passed over: "A && B &Go"
        // gives 'g'.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        const char c = text[i + 1];
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return 0;
}

// The index among the dialog's controls of the first shown, enabled one
// whose access key is c, or -1.
int control_with_access_key(const std::vector<HWND>& all, char32_t c) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    // Captions are compared byte by byte, so only ASCII characters can match.
    if (c == 0 || c > 0x7F) return -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (shown_and_enabled(all[i]) && access_key(get_window_text(all[i])) == static_cast<char>(c))
            return static_cast<int>(i);
    return -1;
}

bool press_access_key(HWND dialog, char32_t c) {
    const std::vector<HWND> all = controls_of(dialog);
    const int found = control_with_access_key(all, c);
    if (found < 0) return false;
    const size_t i = static_cast<size_t>(found);
    HWND control = all[i];
    const LRESULT code = dlg_code(control, nullptr);
    if (code & DLGC_STATIC) {
        // A label gives the focus to the control after it.
        for (size_t j = i + 1; j < all.size(); ++j) {
            if (shown_and_enabled(all[j]) && (style_of(all[j]) & WS_TABSTOP)) {
                focus_control(all[j]);
                break;
            }
        }
    } else if (code & DLGC_BUTTON) {
        // Push buttons are clicked without being given the focus first; check boxes and radio
        // buttons take it before the click.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            SendMessage(control, BM_CLICK, 0, 0);
        } else {
            SetFocus(control);
            SendMessage(control, BM_CLICK, 0, 0);
        }
    } else {
        focus_control(control);
    }
    // The key counts as used once a control matched, even if a label had no tab stop after it.
    return true;
}

// The next control of the focus's group (between WS_GROUP marks), wrapping.
HWND next_in_group(HWND dialog, HWND control, bool previous) {
    const std::vector<HWND> all = controls_of(dialog);
    size_t at = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == control) at = i;
    }
    if (at == all.size()) return nullptr;
    // The group runs from the nearest WS_GROUP control at or before this one up to, but not
    // including, the next one. With A (WS_GROUP), B, C, D (WS_GROUP), the group of B is A to C.
    size_t first = at;
    while (first > 0 && !(style_of(all[first]) & WS_GROUP))
        --first;
    size_t last = at + 1;
    while (last < all.size() && !(style_of(all[last]) & WS_GROUP))
        ++last;
    const size_t n = last - first;
    for (size_t step = 1; step < n; ++step) {
        // Adding n before subtracting keeps the unsigned value from wrapping below zero. In a
        // group of three, going back from the first gives (0 + 3 - 1) % 3 = 2, and going forward
        // from the last gives (2 + 1) % 3 = 0.
        const size_t i = first + (previous ? (at - first + n - step) % n : (at - first + step) % n);
        if (shown_and_enabled(all[i])) return all[i];
    }
    return nullptr;
}

} // namespace

BOOL register_dialog(HINSTANCE module, const DialogTemplate* dialog) {
    if (!dialog) return FALSE;
    registry& r = templates();
    std::lock_guard lock(r.mutex);
    // The first template registered for a module and id stays; a second one is refused with FALSE.
    // The pointer alone is stored, so the template has to live as long as it can be looked up.
    return r.templates.emplace(std::pair{module, dialog->id}, dialog).second ? TRUE : FALSE;
}

const DialogTemplate* find_dialog(HINSTANCE module, int id) {
    registry& r = templates();
    std::lock_guard lock(r.mutex);
    auto it = r.templates.find({module, id});
    return it == r.templates.end() ? nullptr : it->second;
}

SIZE dialog_base_units(const DialogTemplate& dialog) {
    HFONT font = make_font(dialog);
    const SIZE base = measure(font);
    DeleteObject(font);
    return base;
}

namespace {

// A window made outside this layer (a bare platform window of this thread)
// may own a dialog: the dialog is centred in the work area and that owner is
// never disabled.
bool outside_owner(HWND owner) {
    return owner && !IsWindow(owner) && platform::is_window(detail::to_handle(owner));
}

// Creates the window hidden, adds the controls, then sends WM_INITDIALOG, and shows a modeless
// dialog last, when it is complete. A modal one is left hidden for its caller to show. Returns
// null when the window could not be made or was destroyed during WM_INITDIALOG.
HWND create_dialog(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    register_dialog_class();
    register_controls();
    auto st = std::make_shared<dialog_state>();
    st->tpl = &t;
    st->font = make_font(t);
    st->base = measure(st->font);
    st->owner = owner;
    st->modal = modal;
    const RECT client = map_units(st->base, 0, 0, t.cx, t.cy);
    const bool child = (t.style & WS_CHILD) != 0;
    DWORD style = t.style & ~WS_VISIBLE;
    if (modal) style &= ~WS_CHILD;
    // Where the dialog goes: over its owner's client area, or centred in the
    // work area; the frame is added around the client area.
    RECT outer = client;
    AdjustWindowRectEx(&outer, style, FALSE, t.ex_style);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    int x = 0;
    int y = 0;
    HWND parent = child ? owner : nullptr;
    // A child dialog goes where its template says, in dialog units; a pop-up ignores the
    // template's position and is centred.
    if (child) {
        const RECT at = map_units(st->base, t.x, t.y, 0, 0);
        x = at.left;
        y = at.top;
    } else {
        // Stands in when the backend reports no monitors.
        RECT work{0, 0, 1920, 1040};
        const auto monitors = detail::state().backend().monitors();
        if (!monitors.empty()) work = monitors.front().work_area;
        RECT around = work;
        if (owner) GetWindowRect(owner, &around);
        x = around.left + ((around.right - around.left) - width) / 2;
        y = around.top + ((around.bottom - around.top) - height) / 2;
        // The max is applied last, so a dialog larger than the work area keeps its top left
        // corner, and with it the start of its caption, inside.
        x = std::max(work.left, std::min(x, work.right - width));
        y = std::max(work.top, std::min(y, work.bottom - height));
    }
    HWND dlg = CreateWindowEx(t.ex_style, WC_DIALOG, t.caption, style, x, y, width, height, parent, nullptr,
                              nullptr, nullptr);
    if (!dlg) {
        // The state has not been entered in the map yet, so WM_NCDESTROY cannot free the font; it
        // has to be done here.
        DeleteObject(st->font);
        return nullptr;
    }
    // Entered after CreateWindowEx returns, so messages sent during creation find no state and
    // DefDlgProc has to cope with a null one.
    dialogs[dlg] = st;
    if (!child && owner) detail::set_owner(dlg, owner);
    SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    // The keyboard navigation of the dialog is its platform window's dialog
    // handler, so a loop that offers messages to platform dialogs (the
    // program's modeless registry) drives it.
    if (detail::window* w = detail::live(dlg)) {
        // The handler captures the handle alone; once the dialog has left the map, IsDialogMessage
        // returns FALSE for it.
        w->host->set_dialog_handler([dlg](const platform::message& m) {
            MSG msg = to_msg(m);
            return IsDialogMessage(dlg, &msg) != FALSE;
        });
    }
    for (const DialogItem& item : t.items) {
        const RECT r = map_units(st->base, item.x, item.y, item.cx, item.cy);
        // The id travels in the menu parameter, as usual for child windows; GetDlgItem finds the
        // control by it later. A control that cannot be created is skipped and the dialog goes on
        // without it.
        HWND control = CreateWindowEx(
            item.ex_style, item.class_name, item.text, item.style | WS_CHILD, r.left, r.top, r.right - r.left,
            r.bottom - r.top, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
        if (control) SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
    }
    HWND first = first_tab_stop(dlg);
    // TRUE from WM_INITDIALOG lets the manager set the focus. The handler may also have destroyed
    // the dialog or called EndDialog, and in both cases the focus is left alone.
    if (SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg) &&
        !st->ended) {
        // Looked up again, since the handler may have hidden, disabled or added controls.
        if (HWND f = first_tab_stop(dlg)) focus_control(f);
    }
    if (!IsWindow(dlg)) return nullptr;
    if ((t.style & WS_VISIBLE) && !modal && !st->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

// Ends the owner's modal dialogs and destroys its modeless pop-up dialogs
// before the owner goes, as owned windows go with their owner.
LRESULT owner_watch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_DESTROY) {
        // The handles are gathered first because DestroyWindow makes WM_NCDESTROY erase entries
        // from the map, which would break a loop running over it.
        std::vector<HWND> owned;
        for (auto& [dlg, st] : dialogs) {
            if (st->owner != hwnd) continue;
            // A modal dialog counts while it has not ended, a modeless one when it has no parent
            // window; child dialogs go with their parent anyway.
            if (st->modal ? !st->ended : GetParent(dlg) == nullptr) owned.push_back(dlg);
        }
        for (HWND dlg : owned) {
            // Looked up afresh, since destroying one dialog may already have taken another with
            // it.
            if (auto st = state_of(dlg); st && st->modal) {
                st->ended = true;
                // DialogBoxParam returns 0 when the owner was destroyed under the dialog.
                st->result = 0;
            }
            DestroyWindow(dlg);
        }
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// A modeless pop-up dialog goes when its owner goes.
HWND watch_owner(HWND dlg, HWND owner, const DialogTemplate& t) {
    if (dlg && owner && !(t.style & WS_CHILD) && IsWindow(dlg)) SetWindowSubclass(owner, owner_watch, 0, 0);
    return dlg;
}

} // namespace

HWND CreateDialogParam(HINSTANCE module, int template_id, HWND owner, DLGPROC proc, LPARAM param) {
    const DialogTemplate* t = find_dialog(module, template_id);
    if (!t) return nullptr;
    // Has to come before the IsWindow test, which would otherwise refuse such an owner and create
    // nothing.
    if (outside_owner(owner)) owner = nullptr;
    if (owner && !IsWindow(owner)) return nullptr;
    return watch_owner(create_dialog(*t, owner, proc, param, false), owner, *t);
}

HWND CreateDialogIndirectParam(HINSTANCE, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM param) {
    if (!dialog) return nullptr;
    if (outside_owner(owner)) owner = nullptr;
    if (owner && !IsWindow(owner)) return nullptr;
    return watch_owner(create_dialog(*dialog, owner, proc, param, false), owner, *dialog);
}

INT_PTR DialogBoxParam(HINSTANCE module, int template_id, HWND owner, DLGPROC proc, LPARAM param) {
    // An unknown id gives a null template, which is answered with -1.
    return DialogBoxIndirectParam(module, find_dialog(module, template_id), owner, proc, param);
}

// Runs a nested message loop until the dialog ends or its window goes. Returns EndDialog's result,
// -1 without a template or when the dialog could not be created or did not survive WM_INITDIALOG,
// and 0 for an owner that is no longer a window.
INT_PTR DialogBoxIndirectParam(HINSTANCE, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param) {
    if (!t) return -1;
    const int template_id = t->id;
    if (outside_owner(owner)) owner = nullptr;
    if (owner && !IsWindow(owner)) return 0;
    HWND dlg = create_dialog(*t, owner, proc, param, true);
    if (!dlg) return -1;
    // This shared copy keeps the result readable after the window's destruction has erased the map
    // entry.
    std::shared_ptr<dialog_state> st = state_of(dlg);
    // EndDialog was called during WM_INITDIALOG: the dialog is never shown and the owner never
    // disabled.
    if (st->ended) {
        const INT_PTR result = st->result;
        DestroyWindow(dlg);
        return result;
    }
    const bool disabled = owner && IsWindowEnabled(owner);
    if (owner) {
        SetWindowSubclass(owner, owner_watch, 0, 0);
        if (disabled) EnableWindow(owner, FALSE);
    }
    ShowWindow(dlg, SW_SHOWNORMAL);
    bool hook_ran = false;
    const std::function<void()> idle = [dlg, template_id] {
        detail::modal_idle_hook hook = idle_hook; // may be replaced while it runs
        if (hook) hook(dlg, template_id);
    };
    MSG m;
    while (!st->ended && IsWindow(dlg)) {
        // The hook is tested on every turn, so one that is set or removed while the dialog runs
        // takes effect at the next turn.
        const detail::modal_turn turn =
            detail::modal_next(m, idle_hook ? idle : std::function<void()>(), hook_ran);
        if (turn == detail::modal_turn::quit) break;
        // An idle turn brought no message, so there is nothing in m to dispatch.
        if (turn == detail::modal_turn::idle) continue;
        // The loop serves all windows of the thread, so the message may belong to another dialog,
        // whose own navigation then applies. Anything outside a dialog, or refused by it, is
        // dispatched normally.
        HWND d = dialog_of(m.hwnd);
        if (!d || !IsDialogMessage(d, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    if (owner && IsWindow(owner)) {
        if (disabled) EnableWindow(owner, TRUE);
    }
    const INT_PTR result = st->result;
    // EndDialog only hid the window. It may also be gone already, if the owner or a handler
    // destroyed it.
    if (IsWindow(dlg)) DestroyWindow(dlg);
    // The owner takes the focus back, as it had it before the dialog.
    if (owner && IsWindow(owner) && !GetFocus()) SetFocus(owner);
    return result;
}

// Marks the dialog as ended and hides it but does not destroy it, so the calling handler can go on
// using its controls. The modal loop destroys a modal dialog afterwards; a modeless one stays
// until someone calls DestroyWindow. If called twice, the later result counts.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::shared_ptr<dialog_state> st = state_of(dialog);
    if (!st) return FALSE;
    st->result = result;
    st->ended = true;
    if (st->modal && st->owner && IsWindow(st->owner)) EnableWindow(st->owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    // Wakes a modal loop waiting for a message.
    PostMessage(dialog, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWLP_DLGPROC))) {
        // Cleared so that an earlier message's result is not returned for this one. A message sent
        // to the same dialog from inside the procedure clears it too, so a handler should set its
        // result just before it returns.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 0);
        const INT_PTR r = proc(hwnd, msg, wparam, lparam);
        // FALSE here asks the manager to leave the focus alone.
        if (msg == WM_INITDIALOG) return r;
        if (r) {
            switch (msg) {
            case WM_INITDIALOG:
            // For the colour messages the procedure's return value is itself the answer, a brush;
            // the others answer through DWLP_MSGRESULT.
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLOREDIT:
                return r;
            default:
                return IsWindow(hwnd) ? GetWindowLongPtr(hwnd, DWLP_MSGRESULT) : 0;
            }
        }
        // The procedure may have destroyed the window, in which case no default handling follows.
        if (!IsWindow(hwnd)) return 0;
    }
    std::shared_ptr<dialog_state> st = state_of(hwnd);
    switch (msg) {
    case WM_INITDIALOG:
        // Reached only when there is no dialog procedure; with one, its answer was returned above.
        return TRUE;
    case WM_CLOSE:
        // Closing becomes the same command as Escape. It is posted, so it runs after WM_CLOSE has
        // returned, and a dialog that ignores IDCANCEL stays open.
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_SETFONT:
        if (st) st->font = reinterpret_cast<HFONT>(wparam);
        return 0;
    case WM_GETFONT:
        return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    case DM_GETDEFID:
        if (st && st->def_id) return MAKELPARAM(st->def_id, DC_HASDEFID);
        for (HWND c : controls_of(hwnd)) {
            // The style bits mean something else in other classes: a centred label's SS_CENTER is
            // 1, just like BS_DEFPUSHBUTTON. The control's own dialog code settles whether it is a
            // button.
            if ((style_of(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
                (dlg_code(c, nullptr) & DLGC_DEFPUSHBUTTON))
                return MAKELPARAM(GetDlgCtrlID(c), DC_HASDEFID);
        }
        return 0;
    case DM_SETDEFID:
        if (st) {
            // The old default button loses its look, the new one gains it.
            const int old = default_id(hwnd);
            if (HWND b = GetDlgItem(hwnd, old); b && (dlg_code(b, nullptr) & DLGC_DEFPUSHBUTTON))
                SendMessage(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            // Stored between the two steps, because default_id above must still find the old
            // button.
            st->def_id = static_cast<int>(wparam);
            if (HWND b = GetDlgItem(hwnd, st->def_id); b && (dlg_code(b, nullptr) & DLGC_UNDEFPUSHBUTTON))
                SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        return TRUE;
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        // A nonzero low word means that wParam is the control to focus; otherwise wParam tells the
        // direction, nonzero for backwards.
        if (LOWORD(static_cast<uintptr_t>(lparam))) {
            target = reinterpret_cast<HWND>(wparam);
        } else {
            HWND focus = GetFocus();
            // A focus outside this dialog is no starting point; the search then begins at the
            // first or last tab stop.
            if (!is_child_of(hwnd, focus)) focus = nullptr;
            target = GetNextDlgTabItem(hwnd, focus, wparam != 0);
        }
        if (target && is_child_of(hwnd, target)) focus_control(target);
        return 0;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        if (st && st->tab_texture) {
            // The text background is set to match the brush, so that text drawn opaque does not
            // show a box of another colour.
            SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(tab_body_color));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(tab_body_color));
        }
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLORDLG:
        // The DC's colours stay as the caller set them.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_ERASEBKGND:
        if (st && st->tab_texture) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            HTHEME tab = OpenThemeData(nullptr, "TAB");
            DrawThemeBackground(tab, reinterpret_cast<HDC>(wparam), TABP_BODY, 0, &rc, nullptr);
            CloseThemeData(tab);
            // Nonzero tells the caller that the background has been erased.
            return 1;
        }
        // The dialog's surface takes the brush its colour message answers,
        // so a dialog that answers with a palette of its own (a dark one)
        // is filled with it, not with its class's light face.
        if (auto brush = reinterpret_cast<HBRUSH>(
                SendMessage(hwnd, WM_CTLCOLORDLG, wparam, reinterpret_cast<LPARAM>(hwnd)))) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wparam), &rc, brush);
            return 1;
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_SETFOCUS: {
        // The dialog passes the focus on to its control.
        HWND f = st && IsWindow(st->saved_focus) && is_child_of(hwnd, st->saved_focus) ? st->saved_focus
                                                                                       : first_tab_stop(hwnd);
        if (f) SetFocus(f);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            // Remembered for the next activation, but only if the focus was inside this dialog.
            if (st && is_child_of(hwnd, GetFocus())) st->saved_focus = GetFocus();
        } else {
            HWND f = st && IsWindow(st->saved_focus) && is_child_of(hwnd, st->saved_focus) ? st->saved_focus
                                                                                           : nullptr;
            // Nothing was saved and one of the controls already has the focus, so it stays there.
            if (!f && is_child_of(hwnd, GetFocus())) return 0;
            if (!f) f = first_tab_stop(hwnd);
            if (f)
                SetFocus(f);
            else
                SetFocus(hwnd);
        }
        return 0;
    case WM_NCDESTROY:
        if (st) {
            if (st->font) DeleteObject(st->font);
            st->font = nullptr;
            // Ends a modal loop that still shares this state, also when the window was destroyed
            // without EndDialog. The local pointer keeps the state alive past the erase below.
            st->ended = true;
            dialogs.erase(hwnd);
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

HWND dialog_of(HWND hwnd) {
    HWND found = nullptr;
    for (HWND w = hwnd; w; w = GetParent(w)) {
        // Keeps climbing after a match, so the outermost dialog wins: for a control in a child
        // dialog, Tab can move through the whole top dialog.
        if (dialogs.count(w)) found = w;
    }
    return found;
}

// TRUE means that the message is finished with, since whatever is not navigation is translated and
// dispatched here; the caller must not dispatch it again. FALSE means that it does not belong to
// this dialog.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    if (!msg || !state_of(dialog)) return FALSE;
    if (msg->hwnd != dialog && !is_child_of(dialog, msg->hwnd)) return FALSE;
    HWND target = msg->hwnd;
    switch (msg->message) {
    case WM_KEYDOWN: {
        const LRESULT code = target != dialog ? dlg_code(target, msg) : 0;
        // Leaves the navigation, and the key is dispatched to the control like any other message.
        if (code & DLGC_WANTALLKEYS) break;
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) break;
            if (HWND next =
                    GetNextDlgTabItem(dialog, target == dialog ? nullptr : target, shift ? TRUE : FALSE))
                focus_control(next);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if ((code & DLGC_WANTARROWS) || target == dialog) break;
            if (HWND next = next_in_group(dialog, target, msg->wParam == VK_LEFT || msg->wParam == VK_UP)) {
                SetFocus(next);
                // Moving onto a radio button also chooses it; other controls of the group just get
                // the focus.
                if (dlg_code(next, nullptr) & DLGC_RADIOBUTTON) SendMessage(next, BM_CLICK, 0, 0);
            }
            // The arrow key is used up even when the group has nowhere to move to.
            return TRUE;
        case VK_RETURN: {
            const LRESULT focus_code = target != dialog ? code : 0;
            // Enter presses the push button that has the focus; from any other control it presses
            // the default one.
            if (focus_code & DLGC_DEFPUSHBUTTON || focus_code & DLGC_UNDEFPUSHBUTTON) {
                send_command(dialog, GetDlgCtrlID(target));
            } else {
                send_command(dialog, default_id(dialog));
            }
            return TRUE;
        }
        case VK_ESCAPE:
            send_command(dialog, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        const LRESULT code = target != dialog ? dlg_code(target, msg) : 0;
        // A control that takes no characters lets a plain letter act as an access key: 'y' presses
        // "&Yes" while a button has the focus.
        if (code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS)) break;
        // The characters of Tab, Enter and Escape were handled as keys.
        if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B) return TRUE;
        if (press_access_key(dialog, static_cast<char32_t>(msg->wParam))) return TRUE;
        break;
    }
    case WM_SYSCHAR:
        // Alt with a letter works whatever control has the focus, since its dialog code is not
        // asked. A letter that matches nothing beeps and goes no further.
        if (press_access_key(dialog, static_cast<char32_t>(msg->wParam))) return TRUE;
        MessageBeep(0);
        return TRUE;
    default:
        break;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!state_of(dialog)) return nullptr;
    const std::vector<HWND> all = controls_of(dialog);
    // A window inside a control (a button within an edit box) counts as that
    // control.
    while (control && std::find(all.begin(), all.end(), control) == all.end())
        control = GetParent(control);
    std::vector<HWND> stops;
    for (HWND c : all) {
        // The starting control is kept even if it is no tab stop, because it marks the place: from
        // a label between A and B, the next stop is B.
        if (c == control || ((style_of(c) & WS_TABSTOP) && shown_and_enabled(c))) stops.push_back(c);
    }
    if (stops.empty()) return nullptr;
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i) {
        if (stops[i] == control) at = i;
    }
    const size_t n = stops.size();
    // Going up to n comes full circle, so a control that is the only tab stop is returned itself.
    for (size_t step = 1; step <= n; ++step) {
        size_t i;
        // Without a starting control, forward begins at the first stop and backward at the last.
        if (at == n)
            i = previous ? n - step : step - 1;
        else
            i = previous ? (at + n - step) % n : (at + step) % n;
        HWND c = stops[i];
        // Checked again because the starting control may have entered the list without being a tab
        // stop.
        if ((style_of(c) & WS_TABSTOP) && shown_and_enabled(c)) return c;
    }
    return nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    detail::window* w = detail::live(dialog);
    if (!w) return nullptr;
    for (detail::window* c : w->children) {
        // Direct children only: a control inside a nested dialog has to be asked for through that
        // dialog. The first match wins, and children being destroyed no longer count.
        if (c->id == id && !c->destroying) return c->hwnd;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    return static_cast<int>(GetWindowLongPtr(control, GWLP_ID));
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        // A missing control leaves an empty string, so the caller does not read old buffer
        // contents.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowText(c, buffer, size));
}

std::string get_dlg_item_text(HWND dialog, int id) {
    return get_window_text(GetDlgItem(dialog, id));
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
    HWND c = GetDlgItem(dialog, id);
    // A missing control also gives 0, which cannot be told from a control's own answer of 0.
    return c ? SendMessage(c, msg, wparam, lparam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    // Converts in place with the units measured for this dialog's font: with a base of 6 by 13, a
    // right edge of 50 becomes 75 and a bottom edge of 14 becomes 23.
    std::shared_ptr<dialog_state> st = state_of(dialog);
    if (!st || !rect) return FALSE;
    *rect = RECT{MulDiv(rect->left, st->base.cx, 4), MulDiv(rect->top, st->base.cy, 8),
                 MulDiv(rect->right, st->base.cx, 4), MulDiv(rect->bottom, st->base.cy, 8)};
    return TRUE;
}

int dialog_template_id(HWND dialog) {
    std::shared_ptr<dialog_state> st = state_of(dialog);
    return st ? st->tpl->id : 0;
}

HRESULT EnableThemeDialogTexture(HWND dialog, DWORD flags) {
    std::shared_ptr<dialog_state> st = state_of(dialog);
    if (!st) return static_cast<HRESULT>(0x80070006);
    if (flags & ETDT_DISABLE) st->tab_texture = false;
    // Needs all bits of ETDT_ENABLETAB, and being tested last it wins over ETDT_DISABLE when both
    // are given.
    if ((flags & ETDT_ENABLETAB) == ETDT_ENABLETAB) st->tab_texture = true;
    InvalidateRect(dialog, nullptr, TRUE);
    return 0;
}

BOOL MessageBeep(UINT) {
    // Makes no sound; it counts the calls per thread for beep_count.
    ++beeps;
    return TRUE;
}

namespace detail {

void set_modal_idle_hook(modal_idle_hook hook) {
    idle_hook = std::move(hook);
}

void modal_idle(HWND dialog, int template_id) {
    if (!idle_hook) return;
    // The hook may be replaced while it runs.
    modal_idle_hook hook = idle_hook;
    hook(dialog, template_id);
}

bool dialog_has_access_key(HWND dialog, char32_t c) {
    // Finds the same control press_access_key would, but neither clicks nor focuses it.
    return state_of(dialog) && control_with_access_key(controls_of(dialog), c) >= 0;
}

int beep_count() {
    return beeps;
}

void reset_beeps() {
    beeps = 0;
}

bool modal_running(HWND dialog) {
    std::shared_ptr<dialog_state> st = state_of(dialog);
    // Already true during WM_INITDIALOG, before the dialog is shown, and false from EndDialog on,
    // even while the window still exists.
    return st && st->modal && !st->ended;
}

} // namespace detail

} // namespace ui
