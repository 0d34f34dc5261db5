/*
 * Runs the modal dialog that edits the cookies file through a CookieListCtrl. Load reads the file
 * into m_loaded and gives the list a copy; the list's CLN_CHANGED notifications come back through
 * WM_NOTIFY, where the rows are compared with m_loaded to set the Flush button. WriteCookiesTxt
 * goes the other way, from the rows to the file and on to the manager. The list lives in State,
 * which exists only while DoModal runs, so the methods that need it test m_state first.
 */
#include "plugins/video/inet/ui/cookie_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/wtl/CDialogResize.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/ui/cookie_list_ctrl.h"
#include "plugins/video/inet/ui/cookie_paste_dlg.h"
#include "plugins/video/inet/ui/dialog_helpers.h"
#include "sdk/ui/modal_dialog.h"

namespace inet {

namespace {

// {6C237F43-25CB-422D-9010-AD222A6687FA} and {FD0E6BE3-191E-4D6D-A647-F9372C35FE4D}.
cfgex::int_t<int>
    g_sort_column(nullptr, {0x6C237F43, 0x25CB, 0x422D, {0x90, 0x10, 0xAD, 0x22, 0x2A, 0x66, 0x87, 0xFA}}, 0,
                  0, 7);
// Both sort settings are read when the dialog opens and written on a header click, so the next
// dialog starts with the same order.
cfgex::int_t<bool>
    g_sort_descending(nullptr, {0xFD0E6BE3, 0x191E, 0x4D6D, {0xA6, 0x47, 0xF9, 0x37, 0x2C, 0x35, 0xFE, 0x4D}},
                      false, false, true);

// The file is read whole; a larger one is refused.
constexpr uint32_t kMaxCookiesFile = 104'857'600;

// The list grows both ways, the three left buttons follow the bottom edge, and OK and Cancel
// follow the bottom right corner. The -1 row ends the table.
constexpr ui::_AtlDlgResizeMap kResizeMap[] = {
    {kEditorList, ui::DLSZ_SIZE_X | ui::DLSZ_SIZE_Y},
    {kEditorFlush, ui::DLSZ_MOVE_Y},
    {kEditorReload, ui::DLSZ_MOVE_Y},
    {kEditorPaste, ui::DLSZ_MOVE_Y},
    {ui::IDOK, ui::DLSZ_MOVE_X | ui::DLSZ_MOVE_Y},
    {ui::IDCANCEL, ui::DLSZ_MOVE_X | ui::DLSZ_MOVE_Y},
    {-1, 0},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool equal_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Drops one dot at most: "..h.test" becomes ".h.test".
std::string_view without_dot(std::string_view domain) {
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    return domain;
}

std::string system_text(int error) {
    char buffer[256];
    // This form of strerror_r returns the text, which need not be in buffer, so the return value
    // is used. Returning a std::string copies it before buffer goes away.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text && *text ? text : "Unknown error code";
}

// The whole file into out: 0, or the errno of the failure (ENOENT for a
// missing file, EFBIG above the limit).
int read_file(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a directory for reading succeeds, so it has to be told apart here and not by
        // open.
        error = EISDIR;
    } else if (static_cast<uint64_t>(st.st_size) > kMaxCookiesFile) {
        // Tested before the assign below, so an oversized file costs no memory.
        error = EFBIG;
    } else {
        out.assign(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR) continue;
            // A result of 0 means that the file became shorter after fstat. That counts as success
            // with the bytes read so far.
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                break;
            }
            done += static_cast<size_t>(got);
        }
        // Cuts off the zero bytes that were reserved but not filled by a short read.
        out.resize(done);
    }
    ::close(fd);
    return error;
}

} // namespace

bool DomainWithin(const std::string& row_domain, const std::string& pasted_domain) {
    const std::string_view row = without_dot(row_domain), pasted = without_dot(pasted_domain);
    // Without this test an empty pasted domain, or a lone ".", would match rows whose domain is
    // empty too.
    if (pasted.empty()) return false;
    if (equal_ascii(row, pasted)) return true;
    return row.size() > pasted.size() && row[row.size() - pasted.size() - 1] == '.' &&
           equal_ascii(row.substr(row.size() - pasted.size()), pasted);
}

// What one run of the dialog needs. modal wants a window, so it is made in WM_INITDIALOG and
// dropped in WM_DESTROY, while that window still exists.
struct CookieEditor::State {
    explicit State(WindowSizeStore* sizes) : frame(kResizeMap, sizes) {}
    CookieListCtrl list;
    SizableDialogFrame frame;
    std::unique_ptr<modal_dialog_switch> modal;
};

CookieEditor::CookieEditor(WindowSizeStore* sizes, WindowSizeStore* paste_sizes)
    : m_sizes(sizes), m_paste_sizes(paste_sizes) {}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
CookieEditor::~CookieEditor() = default;

ui::INT_PTR CookieEditor::DoModal(ui::HWND owner) {
    const std::string caption = util::Tr(12135, "Cookies"), flush = util::Tr(12103, "Flush"),
                      reload = util::Tr(12104, "Reload"), paste = util::Tr(12102, "Paste"),
                      ok = util::Tr(12131, "OK"), cancel = util::Tr(12132, "Cancel");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    // The items keep the c_str() pointers of the strings above, so those must stay in scope until
    // the dialog call returns.
    const ui::DialogItem items[] = {
        {kEditorList, ui::WC_LISTVIEW, "", 7, 7, 584, 165,
         child | ui::WS_BORDER | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS},
        {kEditorFlush, "Button", flush.c_str(), 7, 179, 50, 14, child | ui::BS_PUSHBUTTON},
        {kEditorReload, "Button", reload.c_str(), 61, 179, 50, 14, child | ui::BS_PUSHBUTTON},
        {kEditorPaste, "Button", paste.c_str(), 127, 179, 50, 14, child | ui::BS_PUSHBUTTON},
        {ui::IDOK, "Button", ok.c_str(), 489, 179, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 543, 179, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate dialog = SizableDialogTemplate(kEditorDialog, 600, 200, caption, items);
    // Made before the dialog, as WM_INITDIALOG arrives inside the call below and proc forwards
    // nothing without a State.
    m_state = std::make_unique<State>(m_sizes);
    const ui::INT_PTR answer =
        ui::DialogBoxIndirectParam(nullptr, &dialog, owner, proc, reinterpret_cast<ui::LPARAM>(this));
    m_state.reset();
    m_hwnd = nullptr;
    return answer;
}

// WM_INITDIALOG brings this in lparam; it is stored in the window, and m_hwnd is set before
// on_message uses it. Messages that come earlier find no pointer and get FALSE, the default
// handling.
ui::INT_PTR CookieEditor::proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        reinterpret_cast<CookieEditor*>(lparam)->m_hwnd = dialog;
    }
    auto* self = reinterpret_cast<CookieEditor*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    return self && self->m_state ? self->on_message(msg, wparam, lparam) : ui::FALSE;
}

ui::INT_PTR CookieEditor::on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    State& st = *m_state;
    switch (msg) {
    case ui::WM_INITDIALOG:
        st.frame.Init(m_hwnd);
        st.modal = std::make_unique<modal_dialog_switch>(m_hwnd);
        st.list.Attach(ui::GetDlgItem(m_hwnd, kEditorList));
        // After Attach, so that the header can show the arrow, and before Load, so that its rows
        // are made in this order at once. The clamp keeps the column within the table.
        st.list.SetSort(std::clamp(g_sort_column.get(), 0, 7), g_sort_descending.get());
        Load();
        return ui::TRUE;
    case ui::WM_SIZE:
    case ui::WM_GETMINMAXINFO:
        st.frame.Handle(m_hwnd, msg, wparam, lparam);
        return ui::FALSE;
    case ui::WM_NOTIFY: {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (header->idFrom != kEditorList) return ui::FALSE;
        if (header->code == CLN_CHANGED) {
            UpdateFlushButton();
            return ui::TRUE;
        }
        if (header->code == ui::LVN_COLUMNCLICK) {
            const int column = reinterpret_cast<const ui::NMLISTVIEW*>(lparam)->iSubItem;
            // A click on the sorted column turns the direction round; another column takes over
            // the present direction. Sorted by 4 descending, a click on 0 gives 0 descending.
            if (column == g_sort_column.get())
                g_sort_descending.set(!g_sort_descending.get());
            else
                g_sort_column.set(column);
            st.list.SetSort(g_sort_column.get(), g_sort_descending.get());
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_COMMAND:
        switch (ui::LOWORD(wparam)) {
        case kEditorFlush:
            WriteCookiesTxt(true);
            return ui::TRUE;
        case kEditorReload:
            Load();
            return ui::TRUE;
        case kEditorPaste:
            Paste();
            return ui::TRUE;
        case ui::IDOK:
            // Closed after a failed write too, once the user has read why.
            WriteCookiesTxt(false);
            ui::EndDialog(m_hwnd, ui::IDOK);
            return ui::TRUE;
        case ui::IDCANCEL:
            ui::EndDialog(m_hwnd, ui::IDCANCEL);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    case ui::WM_DESTROY:
        st.modal.reset();
        st.frame.Handle(m_hwnd, msg, wparam, lparam);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// The flush comes first so that the file holds the manager's present cookies. m_loaded is emptied
// before the read, so a missing or unreadable file shows an empty list.
void CookieEditor::Load() {
    TheManager().FlushCookies();
    m_loaded.clear();
    std::vector<std::string> errors;
    const std::string path = CookiesFilePath();
    std::string text;
    const int error = read_file(path, text);
    if (error == ENOENT) {
        // No file yet: no cookies.
    } else if (error != 0) {
        errors.push_back(system_text(error) + "\n\n" + path);
    } else {
        ReadCookiesTxt(text, m_loaded, errors);
    }
    if (!errors.empty()) {
        std::string joined;
        for (const std::string& e : errors)
            joined += (joined.empty() ? "" : "\n") + e;
        ShowDialogMessage(m_hwnd, joined);
    }
    // m_loaded stays behind as the state to compare with, and must be complete here: SetCookies
    // sends CLN_CHANGED before it returns, which runs UpdateFlushButton.
    if (m_state) m_state->list.SetCookies(m_loaded);
}

bool CookieEditor::WriteCookiesTxt(bool reload) {
    if (!m_state) return false;
    // The inet:: is needed: inside this class the plain name finds the member and not the function
    // that makes the text. An empty failure means that the file was replaced.
    const std::string failure =
        ReplaceCookiesFile(CookiesFilePath(), inet::WriteCookiesTxt(m_state->list.Cookies()));
    // A failed write leaves m_loaded and the manager alone, so the edits still count as unsaved.
    if (!failure.empty()) {
        ShowDialogMessage(m_hwnd, failure);
        return false;
    }
    // The worker clears its store before it reads the file, so removed
    // cookies stay removed; no flush comes between.
    TheManager().ReloadCookies();
    if (reload) Load();
    return true;
}

void CookieEditor::UpdateFlushButton() {
    if (!m_state || !m_hwnd) return;
    // Equal as collections: the same records as often, in any order. Both
    // sorted by every field byte by byte, so a list of many cookies costs
    // n log n and not a search per record.
    std::vector<Cookie> rows = m_state->list.Cookies();
    // Different counts settle it without sorting. rows is a copy, so sorting it does not move the
    // list's rows. Loaded {A, B} equals rows {B, A}, but differs from rows {A, A}.
    bool differ = rows.size() != m_loaded.size();
    if (!differ) {
        std::vector<Cookie> loaded = m_loaded;
        const auto key = [](const Cookie& c) {
            return std::tie(c.domain, c.name, c.path, c.value, c.expires, c.subdomains, c.secure, c.httpOnly);
        };
        const auto before = [&](const Cookie& a, const Cookie& b) { return key(a) < key(b); };
        std::sort(rows.begin(), rows.end(), before);
        std::sort(loaded.begin(), loaded.end(), before);
        differ = !std::equal(rows.begin(), rows.end(), loaded.begin(), CookiesEqual);
    }
    ui::EnableWindow(ui::GetDlgItem(m_hwnd, kEditorFlush), differ);
}

void CookieEditor::Paste() {
    if (!m_state) return;
    CookiePasteDlg paste(m_paste_sizes);
    if (paste.DoModal(m_hwnd) != ui::IDOK) return;
    CookieListCtrl& list = m_state->list;
    if (paste.RemoveExisting()) {
        // Removal comes before the adding, so pasted cookies of one domain do not remove each
        // other. Rows are walked from the end because RemoveRow moves the later ones up: after row
        // 3 goes, rows 2 to 0 keep their numbers.
        for (const Cookie& pasted : paste.Result())
            for (int row = list.size() - 1; row >= 0; --row)
                if (DomainWithin(list.CookieAt(row).domain, pasted.domain)) list.RemoveRow(row);
    }
    list.AddCookies(paste.Result());
}

} // namespace inet
