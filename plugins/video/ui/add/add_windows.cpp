// The add-URLs and add-titles windows: their text rules, the stored texts
// and placements, and the hand-over to the loader.
#include "plugins/video/ui/add/add_windows.h"

#include <cctype>
#include <sstream>

#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/screen_reader.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/search/site_search_ex.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/item_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/message_loop.h"

namespace zu::add {

namespace {

// Text the URL window opens with. OnOk stores it after a URL has been accepted, so a cancelled
// window or a text without a usable address leaves the earlier value in place.
cfgex::string g_urls_text(nullptr,
                          GUID{0xF58FF0CF, 0x64A3, 0x4BFE, {0x81, 0x70, 0xFC, 0xD2, 0x69, 0xE2, 0x0B, 0x1D}},
                          "");
// Applied in WM_INITDIALOG and read back in WM_DESTROY. URL windows share this one record, so the
// window closed last decides where the next one opens.
page_settings::cfg_window_placement g_urls_placement(GUID{
    0x89BC663B, 0xB3F5, 0x4091, {0xA8, 0x82, 0x08, 0x6A, 0x73, 0x95, 0x5E, 0x78}});
// Text of the titles window, stored as typed and not as the trimmed titles, once it holds at least
// one title.
cfgex::string
    g_titles_text(nullptr, GUID{0x21BCD831, 0xB801, 0x469E, {0x8C, 0xB7, 0xCA, 0x03, 0x45, 0x59, 0x09, 0x4B}},
                  "");
page_settings::cfg_window_placement g_titles_placement(GUID{
    0x6744D42E, 0x7F31, 0x4BC4, {0x88, 0xF6, 0x1B, 0xBC, 0x0F, 0xC6, 0xC6, 0xD6}});

// Takes an unsigned char because std::isspace is undefined for negative values, which the bytes of
// non-ASCII text have where char is signed.
bool IsBlank(unsigned char c) {
    return std::isspace(c) != 0;
}

// Narrows a half-open range from both ends, so inner spaces stay: "  a b " gives "a b". For an
// all-blank text begin reaches end, the second loop does not run and the result is empty.
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

// The tests look the analysis service up again on every call instead of holding it, so they can be
// built before the service exists. While it is missing each test answers false and the address
// counts as refused.
UrlTests UrlTests::Defaults() {
    UrlTests tests;
    auto analysis = [] {
        service_ptr_t<sa::SiteAnalysis> service;
        std_api_try_get(service);
        return service;
    };
    tests.feed = [analysis](std::string& url) {
        auto service = analysis();
        return service.is_valid() && service->CanonicalFeedUrl(url);
    };
    tests.media = [analysis](std::string& url) {
        auto service = analysis();
        return service.is_valid() && service->CanonicalPageUrl(url, nullptr);
    };
    tests.page = [analysis](const std::string& url) {
        auto service = analysis();
        return service.is_valid() && service->IsPageUrl(url);
    };
    return tests;
}

// Built on the first call and returned by reference: assigning to it changes what OnOk asks from
// then on, in windows that are already open too.
UrlTests& TheUrlTests() {
    static UrlTests tests = UrlTests::Defaults();
    return tests;
}

// The order of the tests matters, because feed and media may rewrite url and the next test sees
// whatever they left there. The first that accepts ends the chain, and the text as it then stands
// is kept. An empty function counts as a refusal, and repeated addresses are kept as often as they
// occur.
std::vector<std::string> AcceptedUrls(const std::string& text, const UrlTests& tests) {
    std::vector<std::string> kept;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        util::Url parsed;
        parsed.Parse(word);
        if (!parsed.valid()) continue;
        std::string url = parsed.ToString();
        if ((tests.feed && tests.feed(url)) || (tests.media && tests.media(url)) ||
            (tests.page && tests.page(url)))
            kept.push_back(std::move(url));
    }
    return kept;
}

// Splits at control characters and not at blanks, so a title may hold spaces. For "A\r\nB" the CR
// flushes "A", the LF flushes an empty piece that is dropped, and the flush after the loop adds
// "B", which no line break follows.
std::vector<std::string> TitleQueries(const std::string& text) {
    std::vector<std::string> titles;
    std::string piece;
    auto flush = [&] {
        std::string trimmed = Trim(piece);
        if (!trimmed.empty()) titles.push_back(std::move(trimmed));
        piece.clear();
    };
    for (const char c : text) {
        if (std::iscntrl(static_cast<unsigned char>(c))) {
            flush();
        } else {
            piece += c;
        }
    }
    flush();
    return titles;
}

// Does nothing when either service is missing. A new playlist is made and activated when the
// request asks for one, and also when no playlist is active, which the manager reports as
// SIZE_MAX.
void AddAsEntries(const LoadRequest& request) {
    service_ptr_t<playlist_manager> manager;
    service_ptr_t<metadb> database;
    if (!std_api_try_get(manager) || !std_api_try_get(database)) return;
    std::size_t playlist = manager->get_active_playlist();
    if (request.destination.mode() == pb::DESTINATION_NEW_PLAYLIST || playlist == SIZE_MAX) {
        const char* name = "Deridod";
        playlist = manager->create_playlist(name, SIZE_MAX, SIZE_MAX);
        manager->set_active_playlist(playlist);
    }
    metadb_handle_list_t handles;
    for (const std::string& url : request.urls) {
        // rfind with position 0 can match only at the start, so this is a prefix test; an address
        // that already has the prefix does not get it twice.
        const std::string path = url.rfind("zu+", 0) == 0 ? url : "zu+" + url;
        handles.add_item(database->handle_create(path.c_str(), 0));
    }
    // The insert position: 0 puts the new items before the present ones, the item count puts them
    // after the last.
    const std::size_t base =
        request.destination.insert_in_front() ? 0 : manager->playlist_get_item_count(playlist);
    // The undo point has to be taken before the insertion, or undo would return to a list that
    // already holds the new items.
    manager->playlist_undo_backup(playlist);
    // The empty bit range marks none of the inserted items as selected.
    manager->playlist_insert_items(playlist, base, handles, zcl::bit_array_range(0, 0));
}

// Collections (searches, channels, site playlists) are fetched by the feed
// loading job; single items go in as they are.
void LoadCollectionsAndAddItems(const LoadRequest& request) {
    // Both halves start as full copies, so destination, properties and the progress flag go along;
    // then the URLs are shared out. Order is kept inside each half, but collections are handed on
    // before items, wherever they stood in the text.
    LoadRequest collections = request, items = request;
    collections.urls.clear();
    items.urls.clear();
    for (const std::string& url : request.urls)
        (zu::ItemInfo::IsFeedUrlText(url) ? collections : items).urls.push_back(url);
    if (!collections.urls.empty())
        zu::feed::LoadUrls(collections.urls, collections.destination, collections.properties);
    if (!items.urls.empty()) AddAsEntries(items);
}

// Replaceable through the reference. An empty function is allowed, since OnOk tests it before the
// call.
Loader& TheLoader() {
    static Loader loader = LoadCollectionsAndAddItems;
    return loader;
}

SearchItemBuilder& TheSearchItemBuilder() {
    static SearchItemBuilder builder = [](const pb::SearchIntegrated& settings, const std::string& title) {
        // The search object is given a copy, so the caller's settings stay as they are whatever it
        // does with them.
        pb::SearchIntegrated copy = settings;
        ss::SearchIntegrated search(copy);
        util::QueryParams params;
        params.SetString("query", title);
        util::Url url;
        search.MakeItems(url, params);
        url.SetScheme("zu+search");
        return url.ToString();
    };
    return builder;
}

namespace {

// Lays the controls out for the client size: the edit takes what the label
// (add-titles only), the options line and the buttons leave.
void Layout(ui::HWND dialog, int edit_id, bool with_titles) {
    // Mapping 4 x 8 dialog units yields the pixel size of one base unit, from which the other
    // sizes are scaled. With a base unit of 6 x 13 pixels the margin of 7 units is 6 * 7 / 4 = 10,
    // a button is 6 * 50 / 4 = 75 wide and 13 * 14 / 8 = 22 high.
    ui::RECT client{};
    ui::GetClientRect(dialog, &client);
    ui::RECT unit{0, 0, 4, 8};
    ui::MapDialogRect(dialog, &unit);
    const int margin = unit.right * 7 / 4, button_w = unit.right * 50 / 4, button_h = unit.bottom * 14 / 8;
    const int line = unit.bottom * 10 / 8;
    const int w = client.right - client.left, h = client.bottom - client.top;
    int top = margin;
    if (with_titles) {
        ui::SetWindowPos(ui::GetDlgItem(dialog, kTitlesLabel), nullptr, margin, top, w - 2 * margin, line,
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        top += line + 2;
    }
    const int buttons_y = h - margin - button_h;
    // The edit ends above the buttons; with titles, a further line plus 4 pixels is left for the
    // options control placed below it.
    const int edit_bottom = with_titles ? buttons_y - margin - line - 4 : buttons_y - margin;
    ui::SetWindowPos(ui::GetDlgItem(dialog, edit_id), nullptr, margin, top, w - 2 * margin, edit_bottom - top,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    if (with_titles)
        ui::SetWindowPos(ui::GetDlgItem(dialog, kTitlesOptions), nullptr, margin, edit_bottom + margin / 2,
                         w - 2 * margin, line + 4, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::SetWindowPos(ui::GetDlgItem(dialog, ui::IDCANCEL), nullptr, w - margin - button_w, buttons_y,
                     button_w, button_h, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::SetWindowPos(ui::GetDlgItem(dialog, ui::IDOK), nullptr, w - margin - 2 * button_w - unit.right,
                     buttons_y, button_w, button_h, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// What one window keeps between its messages.
struct WindowState {
    // Allocated in Open, reached through the dialog's DWLP_USER slot and deleted in WM_NCDESTROY.
    // The settings and the screen reader flag are filled for the titles window only.
    bool titles = false;
    bool screen_reader = false;
    pb::SearchIntegrated settings;
};

// The link control needs anchor markup while the combo box shows its text literally, hence the
// flag. A result without links reads "Search: options, skip 'next' track, new playlist".
std::string OptionsDescription(const pb::SearchIntegrated& settings, bool links) {
    std::string text = "Search: ";
    text += links ? "<a>options</a>" : "options";
    if (settings.skip_next()) text += ", skip 'next' track";
    const pb::Destination& d = settings.destination();
    text += d.mode() == pb::DESTINATION_NEW_PLAYLIST        ? ", new playlist"
            : d.mode() == pb::DESTINATION_SPECIFIC_PLAYLIST ? ", playlist " + d.playlist_name()
                                                            : ", active playlist";
    return text;
}

void Close(ui::HWND dialog) {
    ui::DestroyWindow(dialog);
}

// Returns false to keep the window open when the text yields no title or no accepted address;
// nothing is stored or loaded then. A title whose search item comes back empty is left out, while
// the others still go on.
bool OnOk(ui::HWND dialog, WindowState& state) {
    const std::string text = ui::get_dlg_item_text(dialog, state.titles ? kTitlesEdit : kUrlsEdit);
    LoadRequest request;
    if (state.titles) {
        const std::vector<std::string> queries = TitleQueries(text);
        if (queries.empty()) return false;
        g_titles_text.set(text);
        for (const std::string& query : queries) {
            std::string url = TheSearchItemBuilder()(state.settings, query);
            if (!url.empty()) request.urls.push_back(std::move(url));
        }
        request.destination =
            state.settings.has_destination() ? state.settings.destination() : pb::Destination();
    } else {
        request.urls = AcceptedUrls(text, TheUrlTests());
        if (request.urls.empty()) return false;
        g_urls_text.set(text);
        request.destination.set_mode(pb::DESTINATION_ACTIVE_PLAYLIST);
    }
    request.show_progress = request.urls.size() >= 2;
    if (TheLoader()) TheLoader()(request);
    return true;
}

// The state pointer is null until WM_INITDIALOG has stored it and again after WM_NCDESTROY.
// Windows sends some messages before WM_INITDIALOG, so the other cases test the pointer before
// they use it.
ui::INT_PTR WindowProc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* state = reinterpret_cast<WindowState*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    switch (msg) {
    case ui::WM_INITDIALOG: {
        state = reinterpret_cast<WindowState*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        // Paired with the call in WM_DESTROY that takes the dialog out of the registry again.
        modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), true);
        const int edit = state->titles ? kTitlesEdit : kUrlsEdit;
        ui::SetDlgItemText(dialog, edit, (state->titles ? g_titles_text : g_urls_text).get().c_str());
        if (state->titles) {
            ui::HWND options = ui::GetDlgItem(dialog, kTitlesOptions);
            if (state->screen_reader) {
                ui::SendMessage(options, ui::CB_RESETCONTENT, 0, 0);
                const std::string text = OptionsDescription(state->settings, false);
                ui::SendMessage(options, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
                ui::SendMessage(options, ui::CB_SETCURSEL, 0, 0);
            } else {
                ui::SetWindowText(options, OptionsDescription(state->settings, true).c_str());
            }
        }
        // The template's positions are replaced first; if the stored placement then changes the
        // size, WM_SIZE lays the controls out again. A placement that throws is logged and the
        // window opens where it is.
        Layout(dialog, edit, state->titles);
        try {
            deridod_sdk::cfg_window_placement_apply(state->titles ? g_titles_placement : g_urls_placement,
                                                    dialog);
        } catch (const std::exception& e) {
            util::log::Logger(util::log::Severity::debug) << "window placement not applied: " << e.what();
        }
        return ui::TRUE;
    }
    case ui::WM_SIZE:
        if (state) Layout(dialog, state->titles ? kTitlesEdit : kUrlsEdit, state->titles);
        return ui::FALSE;
    case ui::WM_COMMAND: {
        if (!state) return ui::FALSE;
        const int id = ui::LOWORD(wparam);
        if (id == ui::IDOK) {
            if (OnOk(dialog, *state)) Close(dialog);
            return ui::TRUE;
        }
        if (id == ui::IDCANCEL) {
            Close(dialog);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_CLOSE:
        Close(dialog);
        return ui::TRUE;
    case ui::WM_DESTROY:
        if (state) {
            // The options are kept whichever way the window closed.
            if (state->titles) stored::search_integrated.set(state->settings);
            try {
                // Read here because the window still has its rectangle during WM_DESTROY.
                deridod_sdk::cfg_window_placement_read(state->titles ? g_titles_placement : g_urls_placement,
                                                       dialog);
            } catch (const std::exception& e) {
                util::log::Logger(util::log::Severity::debug) << "window placement not stored: " << e.what();
            }
        }
        modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), false);
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        // WM_NCDESTROY is the last message a window gets, so the state can go now. Clearing the
        // slot keeps the freed pointer from being found again.
        delete state;
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

ui::HWND Open(ui::HWND owner, bool titles) {
    if (core_api::is_quiet_mode()) return nullptr;
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    // Enter in the URL list presses OK, as in a one-line prompt; the title
    // list takes line breaks.
    const ui::DWORD edit_style =
        child | ui::WS_BORDER | ui::WS_VSCROLL | ui::ES_MULTILINE | (titles ? ui::ES_WANTRETURN : 0);
    auto* state = new WindowState;
    state->titles = titles;
    std::vector<ui::DialogItem> items;
    if (titles) {
        state->screen_reader = IsScreenReaderRunning();
        state->settings = stored::search_integrated.get();
        items.push_back(
            {kTitlesLabel, "Static", "List of titles (one per line)", 7, 7, 286, 8, child & ~ui::WS_TABSTOP});
        items.push_back({kTitlesEdit, "Edit", "", 7, 18, 286, 120, edit_style});
        if (state->screen_reader)
            items.push_back({kTitlesOptions, "ComboBox", "", 7, 142, 286, 60, child | ui::CBS_DROPDOWNLIST});
        else
            items.push_back({kTitlesOptions, ui::WC_LINK, "", 7, 142, 286, 10, child});
    } else {
        items.push_back({kUrlsEdit, "Edit", "", 7, 7, 286, 140, edit_style});
    }
    items.push_back({ui::IDOK, "Button", "OK", 189, 160, 50, 14, child | ui::BS_DEFPUSHBUTTON});
    items.push_back({ui::IDCANCEL, "Button", "Cancel", 243, 160, 50, 14, child | ui::BS_PUSHBUTTON});
    // The menu's name without its "...".
    const char* caption = titles ? "Add titles" : "Add multiple URLs";
    const ui::DialogTemplate dialog{.cx = 300,
                                    .cy = 181,
                                    .style =
                                        ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME,
                                    .caption = caption,
                                    .items = items};
    // WM_INITDIALOG runs inside this call and reads the state, so its fields must be set before.
    // From there on the window owns the state.
    ui::HWND window = ui::CreateDialogIndirectParam(nullptr, &dialog, owner, WindowProc,
                                                    reinterpret_cast<ui::LPARAM>(state));
    if (!window) {
        delete state;
        return nullptr;
    }
    ui::ShowWindow(window, ui::SW_SHOW);
    return window;
}

} // namespace

ui::HWND OpenAddUrls(ui::HWND owner) {
    return Open(owner, false);
}

ui::HWND OpenAddTitles(ui::HWND owner) {
    // One list of titles at a time: a second command brings the open
    // window forward, its text and options as the user left them.
    static ui::HWND open = nullptr;
    // The remembered handle is not reset when the window closes, and Windows may give its value to
    // another window. So the window must exist, have a non-zero state slot and carry the caption;
    // that literal has to match the one Open uses.
    if (open && ui::IsWindow(open) && ui::GetWindowLongPtr(open, ui::DWLP_USER) != 0 &&
        ui::get_window_text(open) == "Add titles") {
        ui::SetForegroundWindow(open);
        return open;
    }
    open = Open(owner, true);
    return open;
}

} // namespace zu::add
