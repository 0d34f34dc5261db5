#include "plugins/video/inet/ui/cookie_paste_dlg.h"

#include <boost/regex.hpp>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/wtl/CDialogResize.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/annotator.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/inet/ui/cookie_list_ctrl.h"
#include "plugins/video/inet/ui/ctrl_a_edit.h"
#include "plugins/video/inet/ui/dialog_helpers.h"
#include "plugins/video/inet/ui/registrable_domain.h"
#include "sdk/threads/main_thread_calls.h"

namespace inet {

namespace {

// A command line as browsers copy it: the quoted URL as curl's first
// argument, a "cookie:" header given with -H or --header later on.
constexpr char kQuotedUrl[] = R"(^curl\s+("|')(.+?)\1.*\s(?:-H|--header)\s+("|')cookie:\s*(.+?)\3)";
// The same with the URL unquoted.
constexpr char kBareUrl[] = R"(^curl\s+([^\s]+).*\s(?:-H|--header)\s+("|')cookie:\s*(.+?)\2)";
static_assert(sizeof kQuotedUrl - 1 == 64 && sizeof kBareUrl - 1 == 60);

// Case-insensitive, "^" at every line start, "." across line breaks.
const boost::regex& pattern(const char* text) {
    static const boost::regex quoted(kQuotedUrl,
                                     boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    static const boost::regex bare(kBareUrl, boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    return text == kQuotedUrl ? quoted : bare;
}

// Whether the pattern matches; the matcher giving up on its own work limit
// means the text is not one it can recognise.
bool search(std::string_view text, const char* which,
            boost::match_results<std::string_view::const_iterator>& m) {
    try {
        return boost::regex_search(text.begin(), text.end(), m, pattern(which));
    } catch (const std::runtime_error&) {
        throw DomainError("text not recognised");
    }
}

// The host as a message can show it: control bytes (a NUL among them) as
// "?".
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// The registrable domain of a host, or a refusal naming it: a public suffix
// or a text that is no host name never scopes a cookie.
std::string scoped_domain(const std::string& host) {
    std::string domain = RegistrableDomain(host);
    if (domain.empty()) throw DomainError("no cookie can belong to '" + printable(host) + "'");
    return domain;
}

std::string domain_of_url(const std::string& url_text) {
    util::Url url;
    url.Parse(url_text);
    if (!url.valid()) throw DomainError(util::Tr(12137, "invalid URL") + "\n\n" + url_text);
    return scoped_domain(url.host());
}

// Every piece between two "; " counts, an empty one too; the piece after the
// last one only when it is not empty.
std::vector<std::string_view> split_header(std::string_view header) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at; (at = header.find("; ", start)) != std::string_view::npos; start = at + 2)
        pieces.push_back(header.substr(start, at - start));
    if (start < header.size()) pieces.push_back(header.substr(start));
    return pieces;
}

// What the dialog keeps for the next opening in this run.
struct Remembered {
    int sort_column = 0;
    bool descending = false;
    bool remove_existing = false;
};
Remembered g_remembered; // main thread

constexpr ui::_AtlDlgResizeMap kResizeMap[] = {
    {kPasteList, ui::DLSZ_SIZE_X | ui::DLSZ_SIZE_Y},
    {kPasteRemoveExisting, ui::DLSZ_MOVE_Y},
    {ui::IDOK, ui::DLSZ_MOVE_X | ui::DLSZ_MOVE_Y},
    {ui::IDCANCEL, ui::DLSZ_MOVE_X | ui::DLSZ_MOVE_Y},
    {-1, 0},
};

} // namespace

bool ticked(ui::HWND dialog) {
    return ui::SendMessage(ui::GetDlgItem(dialog, kPasteRemoveExisting), ui::BM_GETCHECK, 0, 0) ==
           static_cast<ui::LRESULT>(ui::BST_CHECKED);
}

struct CookiePasteDlg::State {
    explicit State(WindowSizeStore* sizes) : frame(kResizeMap, sizes) {}
    CookieListCtrl list;
    CCtrlAEdit edit;
    ui::HFONT font = nullptr;
    SizableDialogFrame frame;
    acc::Annotator annotator;
    bool shown = false;
    // Cleared as the window goes: the queued first update finds it empty.
    std::shared_ptr<CookiePasteDlg*> token;
    ~State() {
        if (font) ui::DeleteObject(font);
    }
};

ui::INT_PTR CookiePasteDlg::DoModal(ui::HWND owner) {
    const std::string caption = util::Tr(12102, "Paste"), update = util::Tr(12112, "Update"),
                      remove = util::Tr(12114, "Remove existing cookies for the same domain"),
                      ok = util::Tr(12131, "OK"), cancel = util::Tr(12132, "Cancel");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kPasteSource, "Edit", "", 7, 7, 584, 48, child | ui::WS_VSCROLL | ui::WS_BORDER | ui::ES_MULTILINE},
        {kPasteUpdate, "Button", update.c_str(), 7, 59, 50, 14, child | ui::BS_PUSHBUTTON},
        {kPasteList, ui::WC_LISTVIEW, "", 7, 78, 584, 165,
         child | ui::WS_BORDER | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS},
        {kPasteRemoveExisting, "Button", remove.c_str(), 7, 251, 480, 10, child | ui::BS_AUTOCHECKBOX},
        {ui::IDOK, "Button", ok.c_str(), 489, 249, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 543, 249, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate dialog = SizableDialogTemplate(kPasteDialog, 600, 270, caption, items);
    m_state = std::make_shared<State>(m_sizes);
    m_state->token = std::make_shared<CookiePasteDlg*>(this);
    const ui::INT_PTR answer =
        ui::DialogBoxIndirectParam(nullptr, &dialog, owner, proc, reinterpret_cast<ui::LPARAM>(this));
    *m_state->token = nullptr;
    m_state.reset();
    return answer;
}

ui::INT_PTR CookiePasteDlg::proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        reinterpret_cast<CookiePasteDlg*>(lparam)->m_hwnd = dialog;
    }
    auto* self = reinterpret_cast<CookiePasteDlg*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    return self ? self->on_message(msg, wparam, lparam) : ui::FALSE;
}

ui::INT_PTR CookiePasteDlg::on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    State& st = *m_state;
    switch (msg) {
    case ui::WM_INITDIALOG: {
        st.frame.Init(m_hwnd);
        ui::HWND list = ui::GetDlgItem(m_hwnd, kPasteList);
        st.list.Attach(list);
        st.list.SetSort(g_remembered.sort_column, g_remembered.descending);
        ui::HWND edit = ui::GetDlgItem(m_hwnd, kPasteSource);
        util::MakeCourierFont(st.font,
                              reinterpret_cast<ui::HFONT>(ui::SendMessage(m_hwnd, ui::WM_GETFONT, 0, 0)));
        if (st.font) ui::SendMessage(edit, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(st.font), ui::TRUE);
        // The window layer's edit box has no length limit to lift.
        std::string text;
        if (ui::OpenClipboard(m_hwnd)) {
            text = ui::get_clipboard_text().value_or("");
            ui::CloseClipboard();
        }
        ui::SetWindowText(edit, text.c_str());
        st.edit.SubclassWindow(edit);
        ui::SendMessage(ui::GetDlgItem(m_hwnd, kPasteRemoveExisting), ui::BM_SETCHECK,
                        g_remembered.remove_existing ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
        st.annotator.Add(m_hwnd, acc::TextAnnotation{kPasteSource, util::Tr(12136, "Source")});
        st.annotator.Apply();
        ui::SetFocus(list);
        return ui::FALSE;
    }
    case ui::WM_WINDOWPOSCHANGED:
        // Parsed once the dialog can be seen, so a question for the domain
        // comes over it.
        if (!st.shown && ui::IsWindowVisible(m_hwnd)) {
            st.shown = true;
            std::weak_ptr<CookiePasteDlg*> token = st.token;
            tlyn::postToMainThread([token] {
                if (auto self = token.lock(); self && *self) (*self)->Update();
            });
        }
        return ui::FALSE;
    case ui::WM_SIZE:
    case ui::WM_GETMINMAXINFO:
        st.frame.Handle(m_hwnd, msg, wparam, lparam);
        return ui::FALSE;
    case ui::WM_NOTIFY: {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (header->idFrom == kPasteList && header->code == ui::LVN_COLUMNCLICK) {
            const int column = reinterpret_cast<const ui::NMLISTVIEW*>(lparam)->iSubItem;
            if (column == g_remembered.sort_column)
                g_remembered.descending = !g_remembered.descending;
            else
                g_remembered.sort_column = column;
            st.list.SetSort(g_remembered.sort_column, g_remembered.descending);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_COMMAND:
        switch (ui::LOWORD(wparam)) {
        case kPasteUpdate:
            Update();
            return ui::TRUE;
        case ui::IDOK:
            m_result = st.list.Cookies();
            m_remove_existing = ticked(m_hwnd);
            remember();
            ui::EndDialog(m_hwnd, ui::IDOK);
            return ui::TRUE;
        case ui::IDCANCEL:
            remember();
            ui::EndDialog(m_hwnd, ui::IDCANCEL);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    case ui::WM_DESTROY:
        st.frame.Handle(m_hwnd, msg, wparam, lparam);
        *st.token = nullptr;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

void CookiePasteDlg::remember() {
    g_remembered.sort_column = m_state->list.SortColumn();
    g_remembered.descending = m_state->list.SortDescending();
    g_remembered.remove_existing = ticked(m_hwnd);
}

void CookiePasteDlg::Update() {
    if (!m_hwnd || !m_state) return;
    const std::string text = ui::get_window_text(ui::GetDlgItem(m_hwnd, kPasteSource));
    try {
        ui::HWND owner = m_hwnd;
        std::optional<std::vector<Cookie>> cookies =
            ParseText(text, [owner] { return DomainDlg::Run(owner); });
        if (cookies) m_state->list.SetCookies(std::move(*cookies));
    } catch (const DomainError& error) {
        ShowDialogMessage(m_hwnd, ErrorMessage(error));
    }
}

std::optional<std::vector<Cookie>> CookiePasteDlg::ParseText(std::string_view text,
                                                             const DomainQuestion& ask) {
    std::string domain;
    std::string_view header;
    boost::match_results<std::string_view::const_iterator> m;
    if (search(text, kQuotedUrl, m)) {
        domain = domain_of_url(m.str(2));
        header = std::string_view(m[4].first, m[4].second);
    } else if (search(text, kBareUrl, m)) {
        domain = domain_of_url(m.str(1));
        header = std::string_view(m[3].first, m[3].second);
    } else {
        std::optional<std::string> entered = ask ? ask() : std::nullopt;
        if (!entered) return std::nullopt;
        util::Url check;
        check.Parse("https://" + *entered);
        // "https://" alone reads as a URL without host: no domain either.
        if (!check.valid() || check.host().empty()) throw DomainError("");
        // A NUL would end the text the URL parser reads before the rest.
        if (printable(*entered) != *entered) throw DomainError("");
        // ".h.test", as cookie files write a domain, names the host h.test.
        const std::string& host = check.host();
        domain = scoped_domain(!host.empty() && host[0] == '.' ? host.substr(1) : host);
        header = text;
    }
    std::vector<Cookie> cookies;
    for (std::string_view piece : split_header(header)) {
        try {
            cookies.push_back(CookieFromSetCookie(domain, piece));
        } catch (const std::logic_error&) {
            // A piece the engine refuses is simply not one of the cookies.
        }
    }
    return cookies;
}

std::string CookiePasteDlg::ErrorMessage(const DomainError& error) {
    std::string text = util::TrFormat(12138, "Error parsing '%s' field", util::Tr(12151, "Domain"));
    if (!error.text().empty()) text += ": " + error.text();
    return text;
}

} // namespace inet
