// Auto-complete: a subclass of the edit that lists the folder's matching
// names after each change of the text, in a popup window of this layer.
#include "platform/ui/controls/auto_complete.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui {

namespace {

struct completion {
    HWND list = nullptr;
    std::string folder; // up to and including the last "/"
    std::vector<std::string> names;
    int selected = -1;
    // An auto-complete object's strings in place of the file system.
    com_ptr<IEnumString> source;
    DWORD options = ACO_AUTOSUGGEST;
    bool enabled = true;
};

// Per thread, as the windows are: by edit.
thread_local std::map<HWND, completion> completions;

constexpr const char* list_class = "Auto-Suggest Dropdown";
constexpr int row_height = 18;
constexpr size_t most_rows = 12;

HWND edit_of(HWND list) {
    for (const auto& [edit, c] : completions) {
        if (c.list == list) return edit;
    }
    return nullptr;
}

bool starts_with_ascii_nocase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The source's strings that start with the text, in the source's order.
void find_strings(const std::string& text, completion& c) {
    c.folder.clear();
    if (text.empty() || !c.source) return;
    c.source->Reset();
    for (;;) {
        char* item = nullptr;
        ULONG got = 0;
        if (c.source->Next(1, &item, &got) != S_OK || got != 1) {
            if (item) CoTaskMemFree(item);
            break;
        }
        std::string s = item;
        CoTaskMemFree(item);
        if (starts_with_ascii_nocase(s, text)) c.names.push_back(std::move(s));
    }
}

// The names in the folder of the text that start with the rest of it.
void find_names(const std::string& text, completion& c) {
    c.names.clear();
    c.selected = -1;
    if (c.source) {
        find_strings(text, c);
        return;
    }
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return;
    c.folder = text.substr(0, slash + 1);
    const std::string prefix = text.substr(slash + 1);
    if (prefix.empty()) return;
    std::error_code error;
    for (std::filesystem::directory_iterator it(c.folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) c.names.push_back(name);
    }
    std::sort(c.names.begin(), c.names.end());
}

void close_list(completion& c) {
    c.names.clear();
    c.selected = -1;
    if (c.list) ShowWindow(c.list, SW_HIDE);
}

void show_list(HWND edit, completion& c) {
    if (c.names.empty()) {
        close_list(c);
        return;
    }
    RECT r;
    GetWindowRect(edit, &r);
    const int rows = static_cast<int>(std::min(c.names.size(), most_rows));
    if (!c.list) {
        c.list = CreateWindowEx(0, list_class, "", WS_POPUP, r.left, r.bottom, r.right - r.left,
                                rows * row_height + 2, nullptr, nullptr, nullptr, nullptr);
    }
    SetWindowPos(c.list, HWND_TOP, r.left, r.bottom, r.right - r.left, rows * row_height + 2, SWP_NOACTIVATE);
    ShowWindow(c.list, SW_SHOWNOACTIVATE);
    InvalidateRect(c.list, nullptr, TRUE);
}

void take(HWND edit, int index) {
    completion& c = completions[edit];
    if (index < 0 || static_cast<size_t>(index) >= c.names.size()) return;
    const std::string path = c.folder + c.names[static_cast<size_t>(index)];
    close_list(c);
    SetWindowText(edit, path.c_str());
    SendMessage(edit, EM_SETSEL, path.size(), static_cast<LPARAM>(path.size()));
}

bool list_open(const completion& c) {
    return c.list && IsWindowVisible(c.list) && !c.names.empty();
}

LRESULT edit_subclass(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    completion& c = completions[edit];
    switch (msg) {
    case WM_GETDLGCODE: {
        LRESULT code = DefSubclassProc(edit, msg, wparam, lparam);
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (m && m->message == WM_KEYDOWN && list_open(c) &&
            (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE || m->wParam == VK_UP || m->wParam == VK_DOWN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_KEYDOWN:
        if (list_open(c)) {
            const int count = static_cast<int>(c.names.size());
            switch (wparam) {
            case VK_DOWN:
                c.selected = (c.selected + 1) % count;
                InvalidateRect(c.list, nullptr, TRUE);
                return 0;
            case VK_UP:
                c.selected = c.selected <= 0 ? count - 1 : c.selected - 1;
                InvalidateRect(c.list, nullptr, TRUE);
                return 0;
            case VK_RETURN:
                if (c.selected >= 0)
                    take(edit, c.selected);
                else
                    close_list(c);
                return 0;
            case VK_ESCAPE:
                close_list(c);
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_CHAR:
        // Enter and Escape were the list's.
        if ((wparam == '\r' || wparam == 0x1B) && c.list && IsWindowVisible(c.list)) return 0;
        break;
    case WM_KILLFOCUS:
        close_list(c);
        break;
    case WM_NCDESTROY: {
        HWND list = c.list;
        completions.erase(edit);
        RemoveWindowSubclass(edit, edit_subclass, id);
        if (list) DestroyWindow(list);
        return DefSubclassProc(edit, msg, wparam, lparam);
    }
    default:
        break;
    }
    // Only what the user does to the text brings the list; the program's
    // own WM_SETTEXT does not.
    const bool typing = msg == WM_CHAR || msg == WM_KEYDOWN || msg == WM_PASTE || msg == WM_CUT ||
                        msg == WM_CLEAR || msg == EM_REPLACESEL;
    if (!typing) return DefSubclassProc(edit, msg, wparam, lparam);
    const std::string before = get_window_text(edit);
    const LRESULT r = DefSubclassProc(edit, msg, wparam, lparam);
    if (!IsWindow(edit)) return r;
    const std::string after = get_window_text(edit);
    if (after != before) {
        completion& now = completions[edit];
        if (!now.enabled) return r;
        find_names(after, now);
        // Inline completion follows a typed character with the caret at the
        // end, never a deletion.
        DWORD caret = 0;
        SendMessage(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
        const bool typed_char = msg == WM_CHAR && wparam >= 0x20 && caret == after.size();
        if (now.source && (now.options & ACO_AUTOAPPEND) && typed_char && !now.names.empty() &&
            now.names.front().size() > after.size()) {
            const std::string whole = after + now.names.front().substr(after.size());
            SetWindowText(edit, whole.c_str());
            SendMessage(edit, EM_SETSEL, after.size(), static_cast<LPARAM>(whole.size()));
        }
        if (now.source && !(now.options & ACO_AUTOSUGGEST)) {
            now.names.clear();
            close_list(now);
            return r;
        }
        show_list(edit, now);
    }
    return r;
}

void paint_list(HWND list) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(list, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(list, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
    SetBkMode(dc, TRANSPARENT);
    if (HWND edit = edit_of(list)) {
        const completion& c = completions[edit];
        for (size_t i = 0; i < c.names.size() && i < most_rows; ++i) {
            RECT row{1, 1 + static_cast<int>(i) * row_height, rc.right - 1,
                     1 + static_cast<int>(i + 1) * row_height};
            const bool selected = static_cast<int>(i) == c.selected;
            if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            row.left += 4;
            DrawText(dc, c.names[i].c_str(), -1, &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    EndPaint(list, &ps);
}

LRESULT list_proc(HWND list, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    // A click in it leaves the window it belongs to active.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
        if (HWND edit = edit_of(list)) take(edit, (GET_Y_LPARAM(lparam) - 1) / row_height);
        return 0;
    case WM_PAINT:
        paint_list(list);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProc(list, msg, wparam, lparam);
    }
}

void register_list_class() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = list_proc;
        wc.lpszClassName = list_class;
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
}

// The object behind create_auto_complete: it keeps its options until Init
// attaches it, then writes them into the edit's completion.
class auto_complete_object : public ref_counted<auto_complete_object, IAutoComplete2> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IUnknown) && !(iid == IID_IAutoComplete2)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IAutoComplete2*>(this);
        return S_OK;
    }
    HRESULT Init(HWND edit, IUnknown* source, const char*, const char*) override {
        if (!edit || !IsWindow(edit) || !source) return E_INVALIDARG;
        // Throws for another thread's window before anything changes.
        if (!detail::find(edit)) return E_INVALIDARG;
        IEnumString* strings = nullptr;
        if (FAILED(source->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&strings))) || !strings)
            return E_INVALIDARG;
        register_list_class();
        completion& c = completions[edit];
        c.source = com_ptr<IEnumString>::attach(strings);
        c.options = options_;
        c.enabled = enabled_;
        edit_ = edit;
        SetWindowSubclass(edit, edit_subclass, 0, 0);
        return S_OK;
    }
    HRESULT Enable(BOOL enable) override {
        enabled_ = enable != FALSE;
        if (auto it = completions.find(edit_); edit_ && it != completions.end())
            it->second.enabled = enabled_;
        return S_OK;
    }
    HRESULT SetOptions(DWORD options) override {
        options_ = options;
        if (auto it = completions.find(edit_); edit_ && it != completions.end()) it->second.options = options;
        return S_OK;
    }
    HRESULT GetOptions(DWORD* options) override {
        if (!options) return E_POINTER;
        *options = options_;
        return S_OK;
    }

private:
    HWND edit_ = nullptr;
    DWORD options_ = ACO_AUTOSUGGEST;
    bool enabled_ = true;
};

} // namespace

HRESULT SHAutoComplete(HWND edit, DWORD) {
    register_list_class();
    if (!IsWindow(edit)) return static_cast<HRESULT>(0x80070057);
    completions[edit];
    SetWindowSubclass(edit, edit_subclass, 0, 0);
    return 0;
}

HRESULT create_auto_complete(IAutoComplete2** out) {
    if (!out) return E_POINTER;
    *out = new auto_complete_object();
    return S_OK;
}

void* CoTaskMemAlloc(std::size_t bytes) {
    return std::malloc(bytes ? bytes : 1);
}

void CoTaskMemFree(void* p) {
    std::free(p);
}

auto_complete_strings* auto_complete_strings::create() {
    return new auto_complete_strings();
}

void auto_complete_strings::add(const char* text, std::size_t length) {
    {
        std::lock_guard<std::mutex> guard(list_->lock);
        list_->items.emplace_back(text ? text : "", text ? length : 0);
    }
    Reset();
}

void auto_complete_strings::add(const char* text) {
    add(text, text ? std::strlen(text) : 0);
}

HRESULT auto_complete_strings::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IEnumString)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IEnumString*>(this);
    return S_OK;
}

HRESULT auto_complete_strings::Next(ULONG count, char** out, ULONG* fetched) {
    if (!out && count > 0) return E_POINTER;
    std::lock_guard<std::mutex> position_guard(position_lock_);
    std::lock_guard<std::mutex> guard(list_->lock);
    ULONG n = 0;
    while (n < count && position_ < list_->items.size()) {
        const std::string& s = list_->items[position_];
        auto* copy = static_cast<char*>(CoTaskMemAlloc(s.size() + 1));
        if (!copy) break;
        std::memcpy(copy, s.c_str(), s.size() + 1);
        out[n++] = copy;
        ++position_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT auto_complete_strings::Skip(ULONG count) {
    std::lock_guard<std::mutex> position_guard(position_lock_);
    std::lock_guard<std::mutex> guard(list_->lock);
    const std::size_t left = list_->items.size() - std::min(position_, list_->items.size());
    position_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT auto_complete_strings::Reset() {
    std::lock_guard<std::mutex> position_guard(position_lock_);
    position_ = 0;
    return S_OK;
}

HRESULT auto_complete_strings::Clone(IEnumString** out) {
    if (!out) return E_POINTER;
    auto* copy = new auto_complete_strings();
    copy->list_ = list_;
    {
        std::lock_guard<std::mutex> position_guard(position_lock_);
        copy->position_ = position_;
    }
    *out = copy;
    return S_OK;
}

namespace detail {

std::vector<std::string> auto_complete_items(HWND edit) {
    auto it = completions.find(edit);
    if (it == completions.end() || !list_open(it->second)) return {};
    return it->second.names;
}

} // namespace detail

} // namespace ui
