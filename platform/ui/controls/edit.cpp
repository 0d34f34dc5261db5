// The edit control: one or more lines of UTF-8 text with a caret and a
// selection, both byte offsets at character starts, and one step of undo.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/shared/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/caret.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/utf8.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

namespace ui {

namespace {

// What the text and selection were before the last change; undoing swaps
// them with the present ones, so a second undo does the change again.
struct undo_step {
    std::string text;
    size_t anchor = 0;
    size_t caret = 0;
};

struct edit_state {
    std::string text;
    size_t anchor = 0; // the fixed end of the selection
    size_t caret = 0;  // the moving end
    int left_margin = 1;
    int right_margin = 1;
    int scroll_x = 0; // pixels the single line is scrolled left
    HFONT font = nullptr;
    bool focused = false;
    bool dragging = false;
    mutable std::string mask; // what a password edit shows: a star per byte of text
    std::optional<undo_step> undo;
    // Set while characters typed one after another extend the change undo
    // takes back, so that it takes back the whole word; typed_end is where
    // the next one must go to extend it.
    bool typing = false;
    size_t typed_end = 0;
    std::string cue;
    bool cue_while_focused = false;
};

// Per thread, as the windows are; what a window left behind when its
// thread's windows were forgotten goes with the thread.
thread_local std::unordered_map<HWND, std::unique_ptr<edit_state>> edits;

edit_state* state_of(HWND hwnd) {
    auto it = edits.find(hwnd);
    return it == edits.end() ? nullptr : it->second.get();
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// The character start at or before pos.
size_t snap(const std::string& s, size_t pos) {
    pos = std::min(pos, s.size());
    while (pos > 0 && pos < s.size() && utf8_continuation(s[pos]))
        --pos;
    return pos;
}

size_t next_char(const std::string& s, size_t pos) {
    if (pos >= s.size()) return s.size();
    ++pos;
    while (pos < s.size() && utf8_continuation(s[pos]))
        ++pos;
    return pos;
}

size_t prev_char(const std::string& s, size_t pos) {
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && utf8_continuation(s[pos]))
        --pos;
    return pos;
}

std::string encode(char32_t c) {
    std::string out;
    uAppendUtf8(out, c);
    return out;
}

void notify(HWND hwnd, WORD code) {
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), code),
                    reinterpret_cast<LPARAM>(hwnd));
}

// Stores the text where the default window text is kept too, so that
// WM_GETTEXT answers it.
void store(HWND hwnd, edit_state& st) {
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(st.text.c_str()));
    InvalidateRect(hwnd, nullptr, TRUE);
}

size_t sel_start(const edit_state& st) {
    return std::min(st.anchor, st.caret);
}

size_t sel_end(const edit_state& st) {
    return std::max(st.anchor, st.caret);
}

// How a change is remembered for undo: as a step of its own, as more of
// the typing before it, as the step the caller already recorded (a deletion
// that widened the selection first), or not at all (the step before is
// forgotten).
enum class undo_kind { step, typing, recorded, none };

void record_step(edit_state& st) {
    st.undo = undo_step{st.text, st.anchor, st.caret};
}

// Replaces the selection; tells the parent when the text changed.
void replace_selection(HWND hwnd, std::string_view with, undo_kind kind = undo_kind::step) {
    edit_state* st = state_of(hwnd);
    if (!st) return;
    const size_t start = sel_start(*st);
    const size_t end = sel_end(*st);
    if (start == end && with.empty()) return;
    const bool extends =
        kind == undo_kind::typing && st->typing && st->undo && start == end && start == st->typed_end;
    if (kind == undo_kind::none)
        st->undo.reset();
    else if (kind != undo_kind::recorded && !extends)
        record_step(*st);
    st->typing = kind == undo_kind::typing;
    st->typed_end = start + with.size();
    st->text.replace(start, end - start, with);
    st->anchor = st->caret = start + with.size();
    store(hwnd, *st);
    notify(hwnd, EN_CHANGE);
}

bool read_only(HWND hwnd) {
    return (style_of(hwnd) & ES_READONLY) != 0;
}

// The lines as shown: a multi-line edit breaks at line feeds (a CR before
// one belongs to the break); a single-line edit shows one line.
struct line {
    size_t start;
    size_t end;
};

std::vector<line> lines_of(HWND hwnd, const std::string& s) {
    std::vector<line> out;
    if (!(style_of(hwnd) & ES_MULTILINE)) {
        out.push_back({0, s.size()});
        return out;
    }
    size_t start = 0;
    for (;;) {
        const size_t lf = s.find('\n', start);
        if (lf == std::string::npos) {
            out.push_back({start, s.size()});
            return out;
        }
        out.push_back({start, lf > start && s[lf - 1] == '\r' ? lf - 1 : lf});
        start = lf + 1;
    }
}

int width_of(HDC dc, const std::string& s, size_t from, size_t to) {
    SIZE size{};
    if (to > from) GetTextExtentPoint32(dc, s.data() + from, static_cast<int>(to - from), &size);
    return size.cx;
}

// A measuring DC with the edit's font.
class measure_dc {
public:
    explicit measure_dc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {
        if (edit_state* st = state_of(hwnd); st && st->font) SelectObject(dc_, st->font);
    }
    ~measure_dc() { ReleaseDC(hwnd_, dc_); }
    measure_dc(const measure_dc&) = delete;
    measure_dc& operator=(const measure_dc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

int line_height(HDC dc) {
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    return std::max<int>(1, tm.tmHeight);
}

// The text area: the client area less the margins.
RECT text_area(HWND hwnd, const edit_state& st) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    rc.left += st.left_margin;
    rc.right = std::max(rc.left, rc.right - st.right_margin);
    return rc;
}

// Where a line starts horizontally inside the text area.
// The text as drawn and measured: a password edit hides its characters.
const std::string& shown(HWND hwnd, const edit_state& st) {
    if (!(style_of(hwnd) & ES_PASSWORD)) return st.text;
    st.mask.assign(st.text.size(), '*');
    return st.mask;
}

int line_x(HWND hwnd, HDC dc, const edit_state& st, const line& l) {
    const RECT area = text_area(hwnd, st);
    const int width = width_of(dc, shown(hwnd, st), l.start, l.end);
    const DWORD align = style_of(hwnd) & 0x3;
    int x = area.left - st.scroll_x;
    if (align == ES_CENTER)
        x = area.left + ((area.right - area.left) - width) / 2;
    else if (align == ES_RIGHT)
        x = area.right - width;
    return x;
}

// Keeps the caret inside the text area of a single line.
void scroll_to_caret(HWND hwnd, edit_state& st) {
    if (style_of(hwnd) & ES_MULTILINE) return;
    measure_dc dc(hwnd);
    const RECT area = text_area(hwnd, st);
    const int caret = width_of(dc.get(), shown(hwnd, st), 0, st.caret);
    const int width = area.right - area.left;
    if (caret - st.scroll_x > width - 1) st.scroll_x = caret - width + 1;
    if (caret < st.scroll_x) st.scroll_x = caret;
    if (st.scroll_x < 0) st.scroll_x = 0;
}

size_t hit(HWND hwnd, edit_state& st, int x, int y) {
    measure_dc dc(hwnd);
    const std::vector<line> ls = lines_of(hwnd, st.text);
    const int h = line_height(dc.get());
    const size_t row = std::min<size_t>(ls.size() - 1, static_cast<size_t>(std::max(0, y) / h));
    const line& l = ls[row];
    const int origin = line_x(hwnd, dc.get(), st, l);
    size_t best = l.start;
    int best_distance = std::abs(x - origin);
    for (size_t p = next_char(st.text, l.start); p <= l.end; p = next_char(st.text, p)) {
        const int d = std::abs(x - (origin + width_of(dc.get(), shown(hwnd, st), l.start, p)));
        if (d < best_distance) {
            best = p;
            best_distance = d;
        }
        if (p == st.text.size()) break;
    }
    return best;
}

bool owns_caret(HWND hwnd) {
    return detail::caret().window == hwnd;
}

// The cue in grey italics of the GUI font, one line, vertically centred in
// the formatting rectangle.
void paint_cue(HDC dc, const edit_state& st, RECT area) {
    const int saved = SaveDC(dc);
    LOGFONT lf{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfItalic = TRUE;
    HFONT italic = CreateFontIndirect(&lf);
    SelectObject(dc, italic);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, st.cue.c_str(), -1, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, saved);
    DeleteObject(italic);
}

void paint(HWND hwnd) {
    edit_state* st = state_of(hwnd);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc || !st) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    const bool enabled = IsWindowEnabled(hwnd);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(dc, GetSysColor(enabled && !read_only(hwnd) ? COLOR_WINDOW : COLOR_BTNFACE));
    // Read-only and disabled edits are coloured like statics.
    const UINT request = enabled && !read_only(hwnd) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
    HWND parent = GetParent(hwnd);
    const LRESULT answer =
        parent ? SendMessage(parent, request, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))
               : 0;
    if (!IsWindow(hwnd)) return;
    HBRUSH brush = answer ? reinterpret_cast<HBRUSH>(answer)
                          : GetSysColorBrush(request == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
    FillRect(dc, &rc, brush);
    if (st->font) SelectObject(dc, st->font);
    SetBkMode(dc, TRANSPARENT);
    const RECT area = text_area(hwnd, *st);
    const int h = line_height(dc);
    const std::vector<line> ls = lines_of(hwnd, st->text);
    const size_t s0 = sel_start(*st);
    const size_t s1 = sel_end(*st);
    for (size_t i = 0; i < ls.size(); ++i) {
        const line& l = ls[i];
        const int x = line_x(hwnd, dc, *st, l);
        const int y = static_cast<int>(i) * h;
        // The selection, shown while focused.
        if (st->focused && s0 < s1 && s0 <= l.end && s1 >= l.start) {
            const size_t a = std::max(s0, l.start);
            const size_t b = std::min(s1, l.end);
            RECT sel{x + width_of(dc, shown(hwnd, *st), l.start, a), y,
                     x + width_of(dc, shown(hwnd, *st), l.start, b), y + h};
            sel.left = std::max(sel.left, area.left);
            sel.right = std::min(sel.right, area.right);
            if (sel.right > sel.left) FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        RECT clip{area.left, y, area.right, y + h};
        ExtTextOut(dc, x, y, ETO_CLIPPED, &clip, shown(hwnd, *st).data() + l.start,
                   static_cast<UINT>(l.end - l.start), nullptr);
        if (st->focused && (!owns_caret(hwnd) || detail::caret().shown) && st->caret >= l.start &&
            st->caret <= l.end) {
            const int cx = x + width_of(dc, shown(hwnd, *st), l.start, st->caret);
            if (cx >= area.left && cx < area.right) {
                RECT caret{cx, y, cx + 1, y + h};
                FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
    }
    if (enabled && st->text.empty() && !st->cue.empty() && (st->cue_while_focused || !st->focused))
        paint_cue(dc, *st, area);
    EndPaint(hwnd, &ps);
}

void move_caret(HWND hwnd, edit_state& st, size_t to, bool extend) {
    st.caret = to;
    if (!extend) st.anchor = to;
    scroll_to_caret(hwnd, st);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Puts the thread's caret where paint draws the caret bar: the left edge of
// the bar, the top of its line.
void place_caret(HWND hwnd, edit_state& st) {
    if (!st.focused || !owns_caret(hwnd)) return;
    measure_dc dc(hwnd);
    const std::vector<line> ls = lines_of(hwnd, st.text);
    size_t row = 0;
    for (size_t i = 0; i < ls.size(); ++i) {
        if (st.caret >= ls[i].start) row = i;
    }
    const line& l = ls[row];
    const size_t at = std::min(st.caret, l.end);
    SetCaretPos(line_x(hwnd, dc.get(), st, l) + width_of(dc.get(), shown(hwnd, st), l.start, at),
                static_cast<int>(row) * line_height(dc.get()));
}

// The caret of a focused edit is as high as a line of its font.
void make_caret(HWND hwnd, edit_state& st) {
    int height = 1;
    {
        measure_dc dc(hwnd);
        height = line_height(dc.get());
    }
    CreateCaret(hwnd, nullptr, 1, height);
    place_caret(hwnd, st);
    ShowCaret(hwnd);
}

void undo(HWND hwnd, edit_state& st) {
    if (!st.undo) return;
    std::swap(st.text, st.undo->text);
    std::swap(st.anchor, st.undo->anchor);
    std::swap(st.caret, st.undo->caret);
    st.typing = false;
    store(hwnd, st);
    notify(hwnd, EN_CHANGE);
    if (edit_state* now = state_of(hwnd)) scroll_to_caret(hwnd, *now);
}

void copy(HWND hwnd, const edit_state& st) {
    if (sel_start(st) == sel_end(st)) return;
    if (!OpenClipboard(hwnd)) return;
    EmptyClipboard();
    set_clipboard_text(st.text.substr(sel_start(st), sel_end(st) - sel_start(st)));
    CloseClipboard();
}

LRESULT edit_messages(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    edit_state* st = state_of(hwnd);
    switch (msg) {
    case WM_NCCREATE: {
        auto& fresh = edits[hwnd];
        fresh = std::make_unique<edit_state>();
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
        if (cs && cs->lpszName) fresh->text = cs->lpszName;
        fresh->text.resize(snap(fresh->text, fresh->text.size()));
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
    case WM_NCDESTROY:
        edits.erase(hwnd);
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, msg, wparam, lparam);
    const bool multiline = (style_of(hwnd) & ES_MULTILINE) != 0;
    switch (msg) {
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (multiline && (style_of(hwnd) & ES_WANTRETURN) && m &&
            ((m->message == WM_KEYDOWN && m->wParam == VK_RETURN) ||
             (m->message == WM_CHAR && m->wParam == '\r')))
            code |= DLGC_WANTALLKEYS;
        // Ctrl+Enter breaks the line whatever the style.
        if (multiline && m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN &&
            GetKeyState(VK_CONTROL) < 0)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        std::string text = lparam ? reinterpret_cast<const char*>(lparam) : "";
        // A text set is no step to take back.
        st->undo.reset();
        st->typing = false;
        if (text == st->text) return TRUE; // nothing changes, nothing to tell
        st->text = std::move(text);
        st->anchor = st->caret = 0;
        st->scroll_x = 0;
        store(hwnd, *st);
        notify(hwnd, EN_CHANGE);
        return TRUE;
    }
    case WM_SETFONT:
        st->font = reinterpret_cast<HFONT>(wparam);
        if (st->focused && owns_caret(hwnd)) make_caret(hwnd, *st);
        if (lparam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(st->font);
    case WM_SETFOCUS:
        st->focused = true;
        make_caret(hwnd, *st);
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        st->focused = false;
        if (owns_caret(hwnd)) DestroyCaret();
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETSEL: {
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(sel_start(*st));
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(sel_end(*st));
        return MAKELPARAM(static_cast<int>(sel_start(*st)), static_cast<int>(sel_end(*st)));
    }
    case EM_SETSEL: {
        const auto start = static_cast<intptr_t>(wparam);
        const auto end = static_cast<intptr_t>(lparam);
        if (start == -1) {
            st->anchor = st->caret;
        } else {
            st->anchor = snap(st->text, static_cast<size_t>(std::max<intptr_t>(0, start)));
            st->caret = end < 0 ? st->text.size() : snap(st->text, static_cast<size_t>(end));
        }
        scroll_to_caret(hwnd, *st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL:
        // wParam FALSE: a change that cannot be taken back.
        replace_selection(hwnd, lparam ? reinterpret_cast<const char*>(lparam) : "",
                          wparam ? undo_kind::step : undo_kind::none);
        if ((st = state_of(hwnd))) scroll_to_caret(hwnd, *st);
        return 0;
    case EM_SCROLLCARET:
        scroll_to_caret(hwnd, *st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case EM_LINEINDEX: {
        const std::vector<line> ls = lines_of(hwnd, st->text);
        auto n = static_cast<intptr_t>(wparam);
        if (n == -1) {
            for (size_t i = 0; i < ls.size(); ++i) {
                if (st->caret >= ls[i].start) n = static_cast<intptr_t>(i);
            }
        }
        if (n < 0 || static_cast<size_t>(n) >= ls.size()) return -1;
        return static_cast<LRESULT>(ls[static_cast<size_t>(n)].start);
    }
    case EM_SETCUEBANNER:
        st->cue = lparam ? reinterpret_cast<const char*>(lparam) : "";
        st->cue_while_focused = wparam != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case EM_GETCUEBANNER: {
        auto* out = reinterpret_cast<char*>(wparam);
        const auto size = static_cast<size_t>(lparam);
        if (st->cue.empty() || !out || size == 0) return FALSE;
        const size_t n = std::min(st->cue.size(), size - 1);
        std::memcpy(out, st->cue.data(), n);
        out[n] = '\0';
        return TRUE;
    }
    case EM_SETMARGINS:
        if (wparam & EC_LEFTMARGIN) st->left_margin = LOWORD(static_cast<uintptr_t>(lparam));
        if (wparam & EC_RIGHTMARGIN) st->right_margin = HIWORD(static_cast<uintptr_t>(lparam));
        scroll_to_caret(hwnd, *st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETMARGINS:
        return MAKELPARAM(st->left_margin, st->right_margin);
    case EM_CANUNDO:
        return st->undo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
        if (read_only(hwnd) || !st->undo) return FALSE;
        undo(hwnd, *st);
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        st->undo.reset();
        st->typing = false;
        return 0;
    case WM_COPY:
        // A password never leaves its edit.
        if (style_of(hwnd) & ES_PASSWORD) return 0;
        copy(hwnd, *st);
        return 0;
    case WM_CUT:
        if (read_only(hwnd) || (style_of(hwnd) & ES_PASSWORD)) return 0;
        copy(hwnd, *st);
        replace_selection(hwnd, "");
        return 0;
    case WM_CLEAR:
        if (!read_only(hwnd)) replace_selection(hwnd, "");
        return 0;
    case WM_PASTE: {
        if (read_only(hwnd) || !OpenClipboard(hwnd)) return 0;
        std::optional<std::string> text = get_clipboard_text();
        CloseClipboard();
        if (!text) return 0;
        // A single line takes the pasted text up to its first line break.
        if (!multiline) text->resize(std::min(text->size(), text->find_first_of("\r\n")));
        replace_selection(hwnd, *text);
        if ((st = state_of(hwnd))) scroll_to_caret(hwnd, *st);
        return 0;
    }
    case WM_CHAR: {
        const auto c = static_cast<char32_t>(wparam);
        // Control characters: Ctrl+A selects all, Ctrl+C/X/V go through the
        // clipboard messages, so a subclass sees them first.
        switch (c) {
        case 0x01:
            SendMessage(hwnd, EM_SETSEL, 0, -1);
            return 0;
        case 0x03:
            SendMessage(hwnd, WM_COPY, 0, 0);
            return 0;
        case 0x18:
            SendMessage(hwnd, WM_CUT, 0, 0);
            return 0;
        case 0x16:
            SendMessage(hwnd, WM_PASTE, 0, 0);
            return 0;
        case 0x1A:
            SendMessage(hwnd, WM_UNDO, 0, 0);
            return 0;
        case 0x08:
            if (read_only(hwnd) || (st->anchor == st->caret && st->caret == 0)) return 0;
            record_step(*st);
            if (st->anchor == st->caret) st->anchor = prev_char(st->text, st->caret);
            replace_selection(hwnd, "", undo_kind::recorded);
            if ((st = state_of(hwnd))) scroll_to_caret(hwnd, *st);
            return 0;
        case '\r':
            if (multiline && !read_only(hwnd) && (style_of(hwnd) & ES_WANTRETURN)) {
                replace_selection(hwnd, "\r\n");
            }
            return 0;
        case '\n': // Ctrl+Enter
            if (multiline && !read_only(hwnd)) replace_selection(hwnd, "\r\n");
            return 0;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F || read_only(hwnd)) return 0;
        if ((style_of(hwnd) & ES_NUMBER) && (c < '0' || c > '9')) {
            MessageBeep(0);
            return 0;
        }
        replace_selection(hwnd, encode(c), undo_kind::typing);
        if ((st = state_of(hwnd))) scroll_to_caret(hwnd, *st);
        return 0;
    }
    case WM_KEYDOWN: {
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        switch (wparam) {
        case VK_LEFT:
            move_caret(hwnd, *st,
                       !shift && st->anchor != st->caret ? sel_start(*st) : prev_char(st->text, st->caret),
                       shift);
            return 0;
        case VK_RIGHT:
            move_caret(hwnd, *st,
                       !shift && st->anchor != st->caret ? sel_end(*st) : next_char(st->text, st->caret),
                       shift);
            return 0;
        case VK_HOME: {
            // The start of the caret's line: after the line break before it.
            const size_t brk = st->caret == 0 ? std::string::npos : st->text.rfind('\n', st->caret - 1);
            move_caret(hwnd, *st, brk == std::string::npos ? 0 : brk + 1, shift);
            return 0;
        }
        case VK_END: {
            // The end of the caret's line: before its CR LF.
            size_t end = st->text.find('\n', st->caret);
            if (end == std::string::npos) end = st->text.size();
            if (end > st->caret && st->text[end - 1] == '\r') --end;
            move_caret(hwnd, *st, end, shift);
            return 0;
        }
        case VK_DELETE:
            if (read_only(hwnd) || (st->anchor == st->caret && st->caret == st->text.size())) return 0;
            record_step(*st);
            if (st->anchor == st->caret) st->caret = next_char(st->text, st->caret);
            replace_selection(hwnd, "", undo_kind::recorded);
            return 0;
        default:
            return 0;
        }
    }
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        if (!(st = state_of(hwnd))) return 0;
        move_caret(hwnd, *st, hit(hwnd, *st, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)),
                   (wparam & MK_SHIFT) != 0);
        st->dragging = true;
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->dragging && GetCapture() == hwnd)
            move_caret(hwnd, *st, hit(hwnd, *st, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)), true);
        return 0;
    case WM_LBUTTONUP:
        st->dragging = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        st->dragging = false;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

// Whatever a message changed (text, selection, scrolling, margins, font,
// size), the caret follows it.
LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    const LRESULT result = edit_messages(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_NCPAINT:
    case WM_GETDLGCODE:
    case WM_SETCURSOR:
    case WM_NCDESTROY:
        return result;
    default:
        break;
    }
    if (edit_state* st = state_of(hwnd)) place_caret(hwnd, *st);
    return result;
}

} // namespace

namespace detail {

void register_edit() {
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = edit_proc;
    wc.lpszClassName = "Edit";
    RegisterClass(&wc);
}

} // namespace detail

} // namespace ui
