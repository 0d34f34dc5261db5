/*
 * Runs a search panel made of a query box, a description of the search options and a tip that can
 * be dismissed. Create builds the child windows and must come first; after it, ProcessMessage
 * turns the panel's messages into a layout, a suggestion request, the options menu or a search.
 * Enter in the box is posted to the panel as IDOK and leads to RunSearch, which builds one URL and
 * passes it to m_start. Whether a screen reader runs is decided once in Create, and it selects the
 * kind of options control, its text and its margins throughout.
 */
#include "plugins/video/ui/search/search_integrated_logic.h"

#include <algorithm>

#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/screen_reader.h"
#include "plugins/video/search/site_search_ex.h"
#include "plugins/video/search/ui/options_popup.h"
#include "plugins/video/search/ui/search_autocomplete.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/ui/add/add_windows.h"

namespace zu::search {

namespace {

// Enter in the box is the panel's OK.
ui::LRESULT query_proc(ui::HWND edit, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                       ui::DWORD_PTR) {
    // Posted rather than sent, so the search starts after the box has finished with this key. The
    // zero lparam is what ProcessMessage looks for beside IDOK. The character is swallowed because
    // a single-line edit would beep at it.
    if (msg == ui::WM_CHAR && wparam == '\r') {
        ui::PostMessage(ui::GetParent(edit), ui::WM_COMMAND, ui::IDOK, 0);
        return 0;
    }
    // Claims Enter for the box, which the dialog manager would otherwise take for the default
    // button. Other keys, Tab among them, keep their usual dialog handling. lparam is null when
    // the code is asked for without a message.
    if (msg == ui::WM_GETDLGCODE) {
        const auto* m = reinterpret_cast<const ui::MSG*>(lparam);
        if (m && (m->message == ui::WM_KEYDOWN || m->message == ui::WM_SYSKEYDOWN) && m->wParam == ui::VK_RETURN)
            return ui::DLGC_WANTALLKEYS | ui::DefSubclassProc(edit, msg, wparam, lparam);
    }
    // A subclass has to be removed before its window is gone, and this is the last message the
    // window receives.
    if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(edit, query_proc, 0);
    return ui::DefSubclassProc(edit, msg, wparam, lparam);
}

// Height in pixels that the text needs when wrapped to width. DT_CALCRECT measures without drawing
// and extends r.bottom, which is the height because the top is 0. The control's font has to be
// selected first, since a fresh DC carries the default one. A width of zero or less counts as 1.
int text_height(ui::HWND control, const std::string& text, int width) {
    ui::HDC dc = ui::GetDC(control);
    ui::HGDIOBJ old = ui::SelectObject(dc, reinterpret_cast<ui::HFONT>(ui::SendMessage(control, ui::WM_GETFONT, 0, 0)));
    ui::RECT r{0, 0, std::max(1, width), 0};
    ui::DrawText(dc, text.c_str(), -1, &r, ui::DT_CALCRECT | ui::DT_WORDBREAK);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(control, dc);
    return r.bottom;
}

// Drops the bare tags "<a>" and "</a>" so that the measured text is the one on screen: "(<a>Got
// it</a>)" becomes "(Got it)". A tag with attributes would be kept as text.
std::string without_links(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "<a>") == 0) {
            i += 3;
        } else if (text.compare(i, 4, "</a>") == 0) {
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Used both to create the tip and to measure it in TipRule, so both work from the same text.
const char* tip_text() {
    return "This space is unused. Search results go directly to playlist. (<a>Got it</a>)";
}

} // namespace

// The default start action hands a single URL to the loader. If there is no loader at that moment,
// nothing is started.
SearchIntegratedLogic::SearchIntegratedLogic()
    : m_start([](const std::string& url, const pb::Destination& destination,
                 const std::map<std::string, std::string>& properties) {
          zu::add::LoadRequest request;
          request.urls = {url};
          request.destination = destination;
          request.properties = properties;
          if (zu::add::TheLoader()) zu::add::TheLoader()(request);
      }) {}

SearchIntegratedLogic::~SearchIntegratedLogic() = default;

void SearchIntegratedLogic::Create(ui::HWND panel) {
    m_screenReader = IsScreenReaderRunning();
    m_panel = panel;
    ui::SetWindowText(panel, util::Tr(425, "Search (Integrated)").c_str());
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    m_query = ui::CreateWindowEx(0, "Edit", "", child | ui::WS_BORDER | ui::ES_AUTOHSCROLL, 0, 0,
                                 0, 0, panel, reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(kIntegratedQuery)),
                                 nullptr, nullptr);
    ui::SetWindowSubclass(m_query, query_proc, 0, 0);
    m_suggestions =
        std::make_unique<ss::SearchAutocomplete>(m_query, [] { return settings::search_autocomplete.get(); });
    const std::string cue = util::Tr(441, "Type a search query and press Enter");
    ui::SendMessage(m_query, ui::EM_SETCUEBANNER, ui::FALSE, reinterpret_cast<ui::LPARAM>(cue.c_str()));
    m_currentQuery = State().query_text();
    ui::SetWindowText(m_query, m_currentQuery.c_str());
    // Both kinds of control carry the same id, so ProcessMessage uses m_screenReader to tell which
    // notifications to expect.
    m_options = m_screenReader
                    ? ui::CreateWindowEx(0, "ComboBox", "", child | ui::CBS_DROPDOWNLIST, 0, 0, 0, 0, panel,
                                         reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(kIntegratedOptions)),
                                         nullptr, nullptr)
                    : ui::CreateWindowEx(0, ui::WC_LINK, "", child, 0, 0, 0, 0, panel,
                                         reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(kIntegratedOptions)),
                                         nullptr, nullptr);
    m_tipDismissed = State().hint_dismissed();
    if (!m_tipDismissed) {
        // Created without WS_VISIBLE: TipRule shows it once the layout has proved that it fits.
        m_tip = ui::CreateWindowEx(0, ui::WC_LINK, util::Tr(584, tip_text()).c_str(),
                                   ui::WS_CHILD | ui::WS_TABSTOP | ui::WS_BORDER, 0, 0, 0, 0, panel,
                                   reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(kUnusedSpaceTip)), nullptr,
                                   nullptr);
    }
    // Must exist before the two calls below, because both the options text and the layout ask it
    // for a description.
    m_search = std::make_shared<ss::SearchIntegrated>(*State().mutable_search());
    UpdateOptionsText();
    UpdateFonts();
}

void SearchIntegratedLogic::Destroy() {
    // The suggestions are bound to the query box, so they go before its window does. The box may
    // already have been destroyed with the panel, hence the IsWindow check.
    m_suggestions.reset();
    if (m_query && ui::IsWindow(m_query)) ui::DestroyWindow(m_query);
    m_query = m_options = m_tip = nullptr;
    m_panel = nullptr;
}

void SearchIntegratedLogic::UpdateFonts() {
    ui::HFONT font = Font();
    const auto f = reinterpret_cast<ui::WPARAM>(font);
    ui::SendMessage(m_query, ui::WM_SETFONT, f, ui::TRUE);
    if (m_suggestions) m_suggestions->UpdateFont();
    ui::SendMessage(m_options, ui::WM_SETFONT, f, ui::TRUE);
    if (m_tip) ui::SendMessage(m_tip, ui::WM_SETFONT, f, ui::TRUE);
    // The options text and the tip are measured in their fonts, so a new font needs a new layout.
    Layout();
}

void SearchIntegratedLogic::Layout() {
    if (!m_panel) return;
    ui::RECT client{};
    ui::GetClientRect(m_panel, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    // A rectangle of 4 by 8 dialog units maps to one base unit in pixels. With a base of 8 by 16,
    // v(8.5) is 17, so the box is 23 high, and m is 4.
    ui::RECT unit{0, 0, 4, 8};
    ui::MapDialogRect(m_panel, &unit);
    const auto v = [&](double x) { return static_cast<int>(x * unit.bottom / 8); };
    const int m = unit.right / 2;
    ui::SetWindowPos(m_query, nullptr, 0, 0, client.right, v(8.5) + 6, ui::SWP_NOZORDER);
    ui::RECT box{};
    ui::GetWindowRect(m_query, &box);
    int left = 0, right = client.right;
    if (!m_screenReader) {
        left += m;
        right -= m;
    }
    const int top = (box.bottom - box.top) + v(1);
    // The combo has a fixed height, while the link is as tall as its wrapped text. For measuring,
    // the description is asked for in the form the combo would show.
    int height = v(10);
    if (!m_screenReader) {
        std::string text;
        m_search->Describe(text, true);
        height = text_height(m_options, text, right - left);
    }
    ui::SetWindowPos(m_options, nullptr, left, top, right - left, height, ui::SWP_NOZORDER);
    if (m_tip) {
        // The tip takes what is left below the options. With the 8 by 16 base, top 25, height 20
        // and a client height of 100, it starts at 50 and is 46 high. Its side margins are the
        // same in both modes, as the combo has none of its own.
        const int tip_top = top + height + v(2.5);
        const int tip_left = m_screenReader ? left + m : left, tip_right = m_screenReader ? right - m : right;
        ui::SetWindowPos(m_tip, nullptr, tip_left, tip_top, std::max(0, tip_right - tip_left),
                         std::max(0, client.bottom - v(2) - tip_top), ui::SWP_NOZORDER);
        TipRule();
    }
}

void SearchIntegratedLogic::TipRule() {
    if (!m_tip) return;
    ui::RECT r{};
    ui::GetClientRect(m_tip, &r);
    const std::string text = without_links(util::Tr(584, tip_text()));
    // The tip is shown whole or not at all. Layout has to place it first, because the test reads
    // its current client size.
    const bool fits = r.right > 0 && r.bottom >= text_height(m_tip, text, r.right);
    ui::ShowWindow(m_tip, !m_tipDismissed && fits ? ui::SW_SHOWNA : ui::SW_HIDE);
}

bool SearchIntegratedLogic::TipVisible() const {
    return m_tip && ui::IsWindowVisible(m_tip);
}

void SearchIntegratedLogic::DismissTip() {
    m_tipDismissed = true;
    // TipRule reads the flag set above, so this hides the tip at once; the state then keeps the
    // choice for the next Create.
    TipRule();
    State().set_hint_dismissed(true);
}

void SearchIntegratedLogic::RunSearch() {
    m_currentQuery = ui::get_window_text(m_query);
    const pb::SearchIntegrated& search = State().search();
    const pb::Destination destination = search.destination();
    const ItemInfo item = ItemInfo::Parse(m_currentQuery, false);
    // Text that parses as a known item skips the search: its own URL is started, with the
    // post-processing options added to the query parameters it already has.
    if (item.valid()) {
        util::Url url;
        url.Parse(item.GetSchemeUrl());
        auto params = util::QueryParams::Parse(url.query());
        ss::AddPostprocessParams(params, search.site_search());
        url.SetQuery(params.ToString());
        m_start(url.ToString(), destination, {});
        return;
    }
    util::QueryParams params;
    params.SetString("query", m_currentQuery);
    util::Url url;
    // MakeItems fills the URL from the query and the options; the scheme is set afterwards so that
    // it is the one that goes out.
    m_search->MakeItems(url, params);
    url.SetScheme("zu+search");
    m_start(url.ToString(), destination, m_search->ExtraProperties());
}

void SearchIntegratedLogic::ShowOptionsMenu() {
    // A negative key state means the key is down, so holding Shift gives the same inline lists as
    // a screen reader does.
    const bool inline_lists = m_screenReader || ui::GetKeyState(ui::VK_SHIFT) < 0;
    if (ss::ShowOptionsMenu(*m_search, m_options, inline_lists, ui::POINT{-1, -1})) UpdateOptionsText();
}

void SearchIntegratedLogic::UpdateOptionsText() {
    std::string text;
    m_search->Describe(text, m_screenReader);
    if (m_screenReader) {
        // The combo serves as a label with one entry, so the old text is cleared before the new
        // one is added and selected.
        ui::SendMessage(m_options, ui::CB_RESETCONTENT, 0, 0);
        ui::SendMessage(m_options, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
        ui::SendMessage(m_options, ui::CB_SETCURSEL, 0, 0);
    } else {
        ui::SetWindowText(m_options, text.c_str());
        // A new text may wrap to another number of lines, which moves the tip below it.
        Layout();
    }
}

bool SearchIntegratedLogic::ProcessMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    result = 0;
    switch (msg) {
    case ui::WM_SIZE:
        // A minimised panel has no useful size, so the children keep their places.
        if (wparam == ui::SIZE_MINIMIZED) return false;
        Layout();
        return true;
    case ui::WM_COMMAND: {
        const int id = ui::LOWORD(wparam);
        const int code = ui::HIWORD(wparam);
        if (id == ui::IDOK && lparam == 0) {
            RunSearch();
            return true;
        }
        if (id == kIntegratedQuery && code == ui::EN_CHANGE) {
            if (m_suggestions) m_suggestions->Request();
            return true;
        }
        // Opening the combo brings up the options menu, which takes the place of a real drop-down
        // list.
        if (m_screenReader && id == kIntegratedOptions && code == ui::CBN_DROPDOWN) {
            ShowOptionsMenu();
            return true;
        }
        return false;
    }
    case ui::WM_NOTIFY: {
        const auto* n = reinterpret_cast<const ui::NMHDR*>(lparam);
        // Covers the mouse and Enter on a focused link, for the options link and the tip alike.
        if (!n || (n->code != ui::NM_CLICK && n->code != ui::NM_RETURN)) return false;
        if (!m_screenReader && n->idFrom == static_cast<ui::UINT_PTR>(kIntegratedOptions)) {
            ShowOptionsMenu();
            return true;
        }
        if (n->idFrom == static_cast<ui::UINT_PTR>(kUnusedSpaceTip)) {
            DismissTip();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace zu::search
