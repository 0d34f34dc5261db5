/*
 * Each text change goes from Request to the HTTP manager. The reply's body collects in a
 * GetJsonAutocomplete, and ResultToHwnd then sends the outcome to the edit box, whose subclass
 * procedure EditProc passes it to OnReply and on to Show. m_sink and m_handler stand for the
 * current request, and a non-null m_list means the list is open. Cancel drops both, so a late
 * reply finds no matching handler and is ignored. The list never takes the focus: EditProc handles
 * the keys for it, while ListProc handles the mouse.
 */
#include "plugins/video/search/ui/search_autocomplete.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/service/service.h"

namespace ss {

// The loop variable is unsigned so that bytes from 0x80 up are valid for isalnum and index hex
// without going negative. A space gives "%20", and the two UTF-8 bytes C3 A9 give "%C3%A9".
std::string PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string SuggestionUrl(const std::string& text) {
    return std::string(site::suggest_origin) + "/complete/search?client=deridod&ds=yt&q=" + PercentEncode(text);
}

// For cb(["ab",[["abc",0],["abd",0]]]) the text "ab" is skipped as no array, and the next element
// yields "abc" and "abd". An empty vector means a well-formed reply without suggestions; nullopt
// means the reply could not be read.
std::optional<std::vector<std::string>> ParseSuggestions(const std::string& reply) {
    // The call's "(": the first one right after a name of letters and dots.
    std::size_t open = std::string::npos;
    for (std::size_t i = 1; i < reply.size(); ++i) {
        const auto before = static_cast<unsigned char>(reply[i - 1]);
        if (reply[i] == '(' && (std::isalpha(before) || before == '.')) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos) return std::nullopt;
    // Up to the last ")", so that a suggestion holding one stays whole.
    const std::size_t close = reply.rfind(')');
    // With "f()" open is 1 and close is 2, so there is nothing to parse. The test also keeps the
    // length below from wrapping when the last ")" stands before the "(".
    if (close == std::string::npos || close <= open + 1) return std::nullopt;
    // The plug-in's reader: its nesting is bounded and its stacks sound.
    util::json::Value json;
    try {
        json = util::json::read(std::string_view(reply).substr(open + 1, close - open - 1));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : json.get_array()) {
        if (!element.is_array()) continue;
        for (const auto& entry : element.get_array()) {
            if (!entry.is_array()) continue;
            for (const auto& part : entry.get_array()) {
                if (part.is_string()) {
                    out.push_back(part.get_str());
                    break;
                }
            }
        }
        break;
    }
    return out;
}

// Chunks can end in the middle of a token, so they are just gathered here and parsed in Finish.
uint64_t GetJsonAutocomplete::Write(const void* data, uint64_t size, bool&) {
    m_text.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    return size;
}

// The raw text is dropped whether or not it parses; after a failure m_suggestions keeps its former
// value.
bool GetJsonAutocomplete::Finish() {
    auto parsed = ParseSuggestions(m_text);
    m_text.clear();
    if (!parsed) return false;
    m_suggestions = std::move(*parsed);
    return true;
}

// SendMessage returns after the box has handled the message, so the pointers to this handler and
// to result stay valid meanwhile. A posted message would outlive them.
void ResultToHwnd::OnResult(const inet::Result& result) {
    if (ui::IsWindow(m_window))
        ui::SendMessage(m_window, kSuggestionsReady, reinterpret_cast<ui::WPARAM>(this),
                        reinterpret_cast<ui::LPARAM>(&result));
}

namespace {

bool submit_to_manager(const inet::Request& request) {
    service_ptr_t<inet::Manager> manager;
    return std_api_try_get(manager) && manager->Submit(request, 0);
}

// The buffer has one byte more than the reported length for the terminator, and the final size
// comes from the count really copied: "cat" takes 4 bytes and is cut back to 3.
std::string text_of(ui::HWND window) {
    const int length = ui::GetWindowTextLength(window);
    std::string text(static_cast<std::size_t>(std::max(0, length)) + 1, '\0');
    const int got = ui::GetWindowText(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return text;
}

} // namespace

// The subclass keeps a raw pointer to this object, through which EditProc finds it, so the object
// must stay at its address until the subclass is removed.
SearchAutocomplete::SearchAutocomplete(ui::HWND edit, std::function<bool()> enabled, Submit submit)
    : m_edit(edit), m_enabled(std::move(enabled)), m_submit(submit ? std::move(submit) : Submit(submit_to_manager)) {
    ui::SetWindowSubclass(m_edit, EditProc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
}

// m_edit is already null if the box was destroyed first. Otherwise the subclass has to go, or the
// box's next message would reach a dead object.
SearchAutocomplete::~SearchAutocomplete() {
    if (m_edit && ui::IsWindow(m_edit)) ui::RemoveWindowSubclass(m_edit, EditProc, 0);
    if (m_list && ui::IsWindow(m_list)) ui::DestroyWindow(m_list);
}

void SearchAutocomplete::Request() {
    // m_settingText is set while CopyEntry writes a suggestion into the box; without this test,
    // walking the list would itself ask for new suggestions.
    if (!m_edit || !ui::IsWindow(m_edit) || ui::GetFocus() != m_edit || m_settingText) return;
    if (m_enabled && !m_enabled()) return;
    const std::string text = text_of(m_edit);
    if (text.empty()) {
        Cancel();
        return;
    }
    if (text == m_lastText) return;
    m_lastText = text;
    inet::Request request;
    request.method = 0;
    request.url = SuggestionUrl(text);
    // Each request gets its own sink and handler, so data still arriving for an older one cannot
    // mix with the new reply.
    auto sink = std::make_shared<GetJsonAutocomplete>();
    auto handler = std::make_shared<ResultToHwnd>(m_edit);
    request.get_data = sink;
    request.result = handler;
    if (!m_submit(request)) return;
    // Set after a successful submit. A reply sent from the worker is taken when this thread next
    // handles messages, so the members are in place by then, provided m_submit itself dispatches
    // none.
    m_sink = std::move(sink);
    m_handler = std::move(handler);
}

// Does not stop the transfer; clearing m_handler is what makes OnReply turn its result away.
void SearchAutocomplete::Cancel() {
    m_sink.reset();
    m_handler.reset();
    if (m_list) {
        // m_list is cleared first because DestroyWindow sends messages before it returns, and code
        // they reach must not see a list that is going away.
        ui::HWND list = std::exchange(m_list, nullptr);
        if (ui::IsWindow(list)) ui::DestroyWindow(list);
    }
}

// The list borrows the box's font handle instead of owning a copy, so this has to run again when
// the box gets another font.
void SearchAutocomplete::UpdateFont() {
    if (m_edit && m_list)
        ui::SendMessage(m_list, ui::WM_SETFONT, static_cast<ui::WPARAM>(ui::SendMessage(m_edit, ui::WM_GETFONT, 0, 0)),
                        ui::TRUE);
}

void SearchAutocomplete::OnReply(ui::WPARAM handler, const inet::Result& result) {
    // The address is compared, not dereferenced. A handler is still alive while it sends, so a
    // newer one cannot share its address.
    if (!m_handler || handler != reinterpret_cast<ui::WPARAM>(m_handler.get())) return; // an older request's
    if (result.kind != 0 || result.status >= 400) {
        if (result.kind != 0)
            util::log::Logger(util::log::Severity::debug) << "search suggestions: " << result.ToString();
        Cancel();
        return;
    }
    // Copied because Show may call Cancel, which releases the sink that owns the vector.
    const std::vector<std::string> suggestions = m_sink ? m_sink->Suggestions() : std::vector<std::string>{};
    if (suggestions.empty()) {
        Cancel();
        return;
    }
    Show(suggestions);
}

// Reuses an open list or creates a hidden one of zero size, which the last call shows once size
// and place are known.
void SearchAutocomplete::Show(const std::vector<std::string>& suggestions) {
    if (ui::GetFocus() != m_edit) {
        Cancel();
        return;
    }
    if (m_list) {
        ui::SendMessage(m_list, ui::LB_RESETCONTENT, 0, 0);
    } else {
        m_list = ui::CreateWindowEx(ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE, ui::WC_LISTBOX, "",
                                    ui::WS_POPUP | ui::WS_BORDER, 0, 0, 0, 0, ui::GetAncestor(m_edit, ui::GA_ROOT),
                                    nullptr, nullptr, nullptr);
        if (!m_list) return;
        ui::SetWindowSubclass(m_list, ListProc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
        UpdateFont();
    }
    ui::HDC dc = ui::GetDC(m_list);
    const auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_list, ui::WM_GETFONT, 0, 0));
    // A fresh device context does not carry the list's font, so it is selected for measuring and
    // the old one put back before the release.
    ui::HGDIOBJ old = font ? ui::SelectObject(dc, font) : nullptr;
    int widest = 0;
    for (const std::string& s : suggestions) {
        ui::SendMessage(m_list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(s.c_str()));
        ui::SIZE size{};
        ui::GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &size);
        widest = std::max<int>(widest, size.cx);
    }
    if (font) ui::SelectObject(dc, old);
    ui::ReleaseDC(m_list, dc);
    // A widest text of 120 pixels gives 130, and ten items of 15 pixels give a height of 160.
    const int width = widest + 10;
    const int height =
        static_cast<int>(suggestions.size()) * static_cast<int>(ui::SendMessage(m_list, ui::LB_GETITEMHEIGHT, 0, 0)) +
        10;
    ui::RECT edit{};
    ui::GetWindowRect(m_edit, &edit);
    ui::RECT r{edit.left, edit.bottom, edit.left + width, edit.bottom + height};
    ui::MONITORINFO info;
    if (ui::GetMonitorInfo(ui::MonitorFromRect(&r, ui::MONITOR_DEFAULTTONEAREST), &info)) {
        // A list from 1800 to 2000 on a work area ending at 1920 has an excess of 80 and moves to
        // 1720 to 1920.
        if (r.right > info.rcWork.right) {
            const int excess = r.right - info.rcWork.right;
            r.left -= excess;
            r.right -= excess;
        }
        // Without room below, the list goes above the box, its bottom on the box's top edge, so
        // that it does not cover the typed text.
        if (r.bottom > info.rcWork.bottom) {
            r.top = edit.top - height;
            r.bottom = edit.top;
        }
    }
    ui::SetWindowPos(m_list, ui::HWND_TOPMOST, r.left, r.top, width, height,
                     ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW | ui::SWP_NOOWNERZORDER);
}

// An index without an entry gives a negative length and leaves the box alone. Otherwise the caret
// ends up behind the text, so typing continues there.
void SearchAutocomplete::CopyEntry(int index) {
    const auto length = ui::SendMessage(m_list, ui::LB_GETTEXTLEN, static_cast<ui::WPARAM>(index), 0);
    if (length < 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ui::SendMessage(m_list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    m_settingText = true;
    ui::SetWindowText(m_edit, text.c_str());
    ui::SendMessage(m_edit, ui::EM_SETSEL, static_cast<ui::WPARAM>(text.size()), static_cast<ui::LPARAM>(text.size()));
    ui::SendMessage(m_edit, ui::EM_SCROLLCARET, 0, 0);
    m_settingText = false;
}

// Wraps at both ends. With 5 entries, Down goes from 4 or from no selection to 0, and Up goes from
// 0 or from no selection to 4.
void SearchAutocomplete::Step(int direction) {
    const auto count = static_cast<int>(ui::SendMessage(m_list, ui::LB_GETCOUNT, 0, 0));
    if (count <= 0) return;
    const auto current = static_cast<int>(ui::SendMessage(m_list, ui::LB_GETCURSEL, 0, 0));
    int next;
    if (direction > 0)
        next = current < 0 || current >= count - 1 ? 0 : current + 1;
    else
        next = current <= 0 ? count - 1 : current - 1;
    ui::SendMessage(m_list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(next), 0);
    CopyEntry(next);
}

ui::LRESULT SearchAutocomplete::EditProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                         ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<SearchAutocomplete*>(data);
    switch (msg) {
    case ui::WM_KEYDOWN:
        if (!self->m_list) break;
        if (wparam == ui::VK_RETURN) {
            // Unlike Escape and the arrows, Enter is passed on after the list closes, so the box's
            // normal handling still sees it.
            self->Cancel();
            break;
        }
        if (wparam == ui::VK_ESCAPE) {
            self->Cancel();
            return 0;
        }
        if (wparam == ui::VK_DOWN || wparam == ui::VK_UP) {
            self->Step(wparam == ui::VK_DOWN ? 1 : -1);
            return 0;
        }
        break;
    case ui::WM_GETDLGCODE: {
        const auto* m = reinterpret_cast<const ui::MSG*>(lparam);
        // In a dialog, Escape would otherwise be taken as Cancel before the box gets it. Claiming
        // all keys while the list is visible brings it to the WM_KEYDOWN case above.
        if (self->m_list && ui::IsWindowVisible(self->m_list) && m && m->message == ui::WM_KEYDOWN &&
            m->wParam == ui::VK_ESCAPE)
            return ui::DLGC_WANTALLKEYS | ui::DefSubclassProc(hwnd, msg, wparam, lparam);
        break;
    }
    case ui::WM_KILLFOCUS:
        // Later, so that a click on the list is taken first.
        ui::PostMessage(hwnd, kHideSuggestions, 0, 0);
        break;
    case kHideSuggestions:
        self->Cancel();
        return 0;
    case kSuggestionsReady:
        if (lparam) self->OnReply(wparam, *reinterpret_cast<const inet::Result*>(lparam));
        return 0;
    // The window's last message: clearing m_edit keeps later calls and the destructor away from
    // the dead handle.
    case ui::WM_NCDESTROY:
        ui::RemoveWindowSubclass(hwnd, EditProc, 0);
        self->m_edit = nullptr;
        self->Cancel();
        break;
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

ui::LRESULT SearchAutocomplete::ListProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                         ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<SearchAutocomplete*>(data);
    switch (msg) {
    case ui::WM_MOUSEACTIVATE:
        return ui::MA_NOACTIVATE;
    case ui::WM_MOUSEMOVE: {
        // The low word is the nearest item and a nonzero high word means the point is outside:
        // 0x00000002 selects item 2, 0x00010004 clears the selection.
        const ui::LRESULT hit = ui::SendMessage(hwnd, ui::LB_ITEMFROMPOINT, 0, lparam);
        ui::SendMessage(hwnd, ui::LB_SETCURSEL, ui::HIWORD(static_cast<uintptr_t>(hit)) ? static_cast<ui::WPARAM>(-1)
                                                                   : ui::LOWORD(static_cast<uintptr_t>(hit)), 0);
        return 0;
    }
    // Takes the entry selected by the preceding mouse move. Enter is posted, not sent, so the list
    // is not destroyed while its own procedure is still running.
    case ui::WM_LBUTTONDOWN: {
        const auto current = static_cast<int>(ui::SendMessage(hwnd, ui::LB_GETCURSEL, 0, 0));
        if (current >= 0 && self->m_edit) {
            self->CopyEntry(current);
            ui::PostMessage(self->m_edit, ui::WM_KEYDOWN, ui::VK_RETURN, 0x001C0001);
        }
        return 0;
    }
    case ui::WM_NCDESTROY:
        ui::RemoveWindowSubclass(hwnd, ListProc, 0);
        // Covers a list destroyed other than through Cancel, such as together with its owner
        // window.
        if (self->m_list == hwnd) self->m_list = nullptr;
        break;
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace ss
