// The link control: the markup parsed into runs of plain text and links,
// laid out in one line; links drawn in the hot-light colour and underlined.
#include "platform/ui/controls/common/sys_link.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui {

namespace {

// Turns the window's text into runs and a list of links, and works from those for drawing, clicks
// and keys. parse runs at WM_CREATE and after WM_SETTEXT. paint and link_at both take their
// positions from spans, so a click hits the link that is drawn there. focused picks the link that
// Tab moves between and that Enter or Space reports to the parent through notify.
struct run {
    std::string text;
    int link = -1; // index among the links, -1 for plain text
};

// Its place in links is the number that run::link, focused and the notification's iLink use.
struct link_info {
    std::string id;
    std::string url;
};

struct link_state {
    std::vector<run> runs;
    std::vector<link_info> links;
    int focused = -1;
    HFONT font = nullptr;
};

// Per thread, as the windows are.
thread_local std::map<HWND, link_state> controls;

// The value of attribute name in an <a ...> tag, quoted with " or '.
std::string attribute(const std::string& tag, const char* name) {
    // tag comes without its closing '>'. A missing attribute gives an empty string.
    const std::string key = std::string(name) + "=";
    size_t at = 0;
    while ((at = tag.find(key, at)) != std::string::npos) {
        // The name must stand at the start or after a blank, so that looking for id doesn't stop
        // at the end of "data-id=".
        if (at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t') break;
        ++at;
    }
    if (at == std::string::npos) return {};
    at += key.size();
    if (at >= tag.size()) return {};
    const char quote = tag[at];
    // An unquoted value ends at the next blank: href=abc id=2 gives abc for href.
    if (quote != '"' && quote != '\'') {
        const size_t end = tag.find_first_of(" \t>", at);
        return tag.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    const size_t end = tag.find(quote, at + 1);
    return end == std::string::npos ? std::string{} : tag.substr(at + 1, end - at - 1);
}

// tag must be given in lower case, since only the characters of s are lowered; "<A" then matches
// "<a".
bool starts_tag(const std::string& s, size_t at, const char* tag) {
    const size_t n = std::strlen(tag);
    if (at + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != tag[i]) return false;
    }
    return true;
}

// Text outside tags is shown as it is; an <a> without its </a> runs to the
// end.
void parse(const std::string& markup, link_state& st) {
    // For example, See <a id="x">here</a>. becomes the runs "See ", "here" and ".", with links -1,
    // 0 and -1, and one entry in links with the id x.
    st.runs.clear();
    st.links.clear();
    std::string plain;
    size_t i = 0;
    while (i < markup.size()) {
        // The character after "<a" decides, so that a tag such as <abbr> stays plain text.
        if (starts_tag(markup, i, "<a") && i + 2 < markup.size() &&
            (markup[i + 2] == '>' || markup[i + 2] == ' ' || markup[i + 2] == '\t')) {
            const size_t close = markup.find('>', i);
            if (close == std::string::npos) break;
            // The text collected so far must go in before the link to keep the runs in reading
            // order; the exchange empties plain for what follows.
            if (!plain.empty()) st.runs.push_back(run{std::exchange(plain, {}), -1});
            const std::string tag = markup.substr(i, close - i);
            size_t end = close + 1;
            while (end < markup.size() && !starts_tag(markup, end, "</a>"))
                ++end;
            // Pushed before its run, so that the run's number is the size of the list minus 1.
            // Other tags inside the link stay in its text.
            st.links.push_back(link_info{attribute(tag, "id"), attribute(tag, "href")});
            st.runs.push_back(
                run{markup.substr(close + 1, end - close - 1), static_cast<int>(st.links.size()) - 1});
            // Skips the 4 characters of "</a>". Without that tag end is already the size, and the
            // min keeps i from passing it.
            i = std::min(markup.size(), end + 4);
            continue;
        }
        plain += markup[i++];
    }
    if (!plain.empty()) st.runs.push_back(run{plain, -1});
    // New text may have fewer links: focus on link 2 moves to 0 when just one is left, and to -1
    // when there are none.
    st.focused = st.links.empty() ? -1 : std::clamp(st.focused, -1, static_cast<int>(st.links.size()) - 1);
}

// The x range of each run in the one line.
std::vector<std::pair<int, int>> spans(HWND hwnd, const link_state& st) {
    // The result has one entry per run in the same order, which callers rely on to index both
    // alike. Widths of 30 and 24 give 0 to 30 and 30 to 54.
    std::vector<std::pair<int, int>> out;
    HDC dc = GetDC(hwnd);
    // The widths must be measured in the font that paint draws with, or clicks and underlines
    // would be off.
    if (st.font) SelectObject(dc, st.font);
    int x = 0;
    for (const run& r : st.runs) {
        SIZE size{};
        GetTextExtentPoint32(dc, r.text.c_str(), static_cast<int>(r.text.size()), &size);
        out.emplace_back(x, x + size.cx);
        x += size.cx;
    }
    ReleaseDC(hwnd, dc);
    return out;
}

int link_at(HWND hwnd, const link_state& st, int x) {
    const auto xs = spans(hwnd, st);
    for (size_t i = 0; i < st.runs.size(); ++i) {
        // The right end is exclusive, so an x on the border of two runs belongs to the second. The
        // height of the click plays no part.
        if (st.runs[i].link >= 0 && x >= xs[i].first && x < xs[i].second) return st.runs[i].link;
    }
    return -1;
}

// index must be a valid link; the callers pass focused or a result of link_at that they have
// tested. Ids and addresses too long for their arrays are cut.
void notify(HWND hwnd, UINT code, int index) {
    const link_state& st = controls[hwnd];
    NMLINK n;
    n.item.mask = LIF_ITEMINDEX | LIF_ITEMID | LIF_URL;
    n.item.iLink = index;
    const link_info& l = st.links[static_cast<size_t>(index)];
    std::strncpy(n.item.szID, l.id.c_str(), sizeof(n.item.szID) - 1);
    std::strncpy(n.item.szUrl, l.url.c_str(), sizeof(n.item.szUrl) - 1);
    detail::notify_parent(hwnd, code, n.hdr);
}

void paint(HWND hwnd, const link_state& st) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The parent may choose the background by returning a brush; otherwise the button face colour
    // is used.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessage(
        GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    if (st.font) SelectObject(dc, st.font);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const auto xs = spans(hwnd, st);
    for (size_t i = 0; i < st.runs.size(); ++i) {
        const run& r = st.runs[i];
        const bool link = r.link >= 0;
        SetTextColor(dc, GetSysColor(link ? COLOR_HOTLIGHT : COLOR_BTNTEXT));
        ExtTextOut(dc, xs[i].first, 0, 0, nullptr, r.text.c_str(), static_cast<UINT>(r.text.size()), nullptr);
        if (link) {
            HBRUSH line = CreateSolidBrush(GetSysColor(COLOR_HOTLIGHT));
            // One pixel high, just below the baseline, which lies tmAscent below the top of the
            // line.
            RECT under{xs[i].first, tm.tmAscent + 1, xs[i].second, tm.tmAscent + 2};
            FillRect(dc, &under, line);
            // The brush is made anew for each link, so it has to be deleted here or every paint
            // would leave some behind.
            DeleteObject(line);
            if (r.link == st.focused && GetFocus() == hwnd) {
                RECT focus{xs[i].first, 0, xs[i].second, tm.tmHeight};
                DrawFocusRect(dc, &focus);
            }
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT link_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    link_state& st = controls[hwnd];
    switch (msg) {
    case WM_CREATE:
        parse(get_window_text(hwnd), st);
        return 0;
    case WM_SETTEXT: {
        // The default handling goes first, because parse reads the new text back from the window.
        const LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
        parse(get_window_text(hwnd), controls[hwnd]);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_GETDLGCODE: {
        // lparam holds the key message that the dialog asks about, or null. Enter is claimed only
        // while a link has the focus, so otherwise it is left to the dialog.
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (m && m->message == WM_KEYDOWN) {
            if (m->wParam == VK_RETURN && st.focused >= 0) return DLGC_WANTALLKEYS;
            if (m->wParam == VK_TAB) {
                // Tab stays inside while another link lies that way.
                const int next = st.focused + (GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
                // With two links and the focus on 0, Tab gives next = 1 and is kept; on 1 it gives
                // 2, and the dialog moves on to the next control. WM_KEYDOWN computes next the
                // same way.
                if (st.focused >= 0 && next >= 0 && next < static_cast<int>(st.links.size()))
                    return DLGC_WANTTAB;
            }
        }
        return 0;
    }
    case WM_SETFOCUS:
        // Arriving with Shift held starts at the last link, otherwise at the first. A link that is
        // already chosen stays, as after a click.
        if (!st.links.empty() && st.focused < 0)
            st.focused = GetKeyState(VK_SHIFT) < 0 ? static_cast<int>(st.links.size()) - 1 : 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_KILLFOCUS:
        st.focused = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_TAB && st.focused >= 0) {
            const int next = st.focused + (GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
            if (next >= 0 && next < static_cast<int>(st.links.size())) st.focused = next;
            InvalidateRect(hwnd, nullptr, TRUE);
        } else if ((wparam == VK_RETURN || wparam == VK_SPACE) && st.focused >= 0) {
            notify(hwnd, NM_RETURN, st.focused);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        const int index = link_at(hwnd, st, GET_X_LPARAM(lparam));
        if (index < 0) return 0;
        // Set before SetFocus, so that WM_SETFOCUS finds a link chosen and doesn't replace it with
        // the first or last.
        st.focused = index;
        SetFocus(hwnd);
        // Changing the focus runs other handlers, which may destroy this window; its links would
        // then be gone.
        if (IsWindow(hwnd)) notify(hwnd, NM_CLICK, index);
        return 0;
    }
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &st.font, [&] { paint(hwnd, st); });
    }
}

} // namespace

namespace detail {

void register_sys_link() {
    // Removes the window's entry from controls, and with it the runs and links.
    register_control_class(WC_LINK, link_proc, [](HWND hwnd) { controls.erase(hwnd); });
}

} // namespace detail

} // namespace ui
