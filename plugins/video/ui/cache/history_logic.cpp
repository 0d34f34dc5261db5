/*
 * Shows the entries of a history cache as a two-level tree, a root per entry and under it a line
 * per medium that passes the chosen filter, and runs that tree in a modeless window of its own.
 * Attach fills the tree from a snapshot and then registers for changes; after that OnAddedAt
 * appends roots at the end and OnRemovedAt takes them from the front. Root order has to stay the
 * cache's order, because PropertiesText and Rebuild pair roots with entries by position alone. The
 * window procedure feeds messages to the logic and frees it in WM_NCDESTROY.
 */
#include "plugins/video/ui/cache/history_logic.h"

#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/popup_text.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/message_loop.h"

namespace zu::cache {

// The index ties three things together: the name kept in the settings, the label from filter_label
// and the menu id first + 2 + index. An entry moved here has to move in filter_label as well.
const char* const kFilters[10] = {"view.all",        "view.video",           "view.audio",
                                  "view.dash",       "view.dash.video",      "view.dash.audio",
                                  "view.subtitle",   "view.subtitle.regular", "view.subtitle.autogen",
                                  "view.subtitle.autotr"};

namespace {

using util::log::Logger;
using util::log::Severity;

std::string filter_label(int i) {
    const std::string video = util::Tr(11838, "Video"), audio = util::Tr(11839, "Audio"),
                      subtitles = util::Tr(11837, "Subtitles");
    switch (i) {
    case 0:
        return util::Tr(11836, "All");
    case 1:
        return video;
    case 2:
        return audio;
    case 3:
        return "DASH";
    case 4:
        return "DASH, " + video;
    case 5:
        return "DASH, " + audio;
    case 6:
        return subtitles;
    case 7:
        return subtitles + ", " + util::Tr(11840, "Regular");
    case 8:
        return subtitles + ", " + util::Tr(11841, "Auto-generated");
    default:
        return subtitles + ", " + util::Tr(11842, "Auto-translated");
    }
}

// The text of a root: the title property when it is there and not empty, else the last path
// segment of the location with its query put back, so segment "clip" with query "a=1" reads
// "clip?a=1".
std::string display_title(const history::Item& item) {
    const auto title = item.properties.find(sa::Property::title);
    if (title != item.properties.end() && !title->second.empty()) return title->second;
    const util::Url& item_url = item.info.GetUrl();
    if (item_url.scheme() == "file") {
        // A local file's location is its decoded path, which need not read
        // as a URL again (a blank does not): its last segment comes from the
        // item's own URL.
        const std::vector<std::string>& path = item_url.path();
        return path.empty() ? std::string() : util::UrlDecode(path.back());
    }
    util::Url url;
    url.Parse(item.info.GetLocation());
    const std::vector<std::string>& path = url.path();
    const std::string last = path.empty() ? std::string() : path.back();
    return url.query().empty() ? last : last + "?" + url.query();
}

ui::HTREEITEM next(ui::HWND tree, ui::UINT how, ui::HTREEITEM from) {
    return reinterpret_cast<ui::HTREEITEM>(
        ui::SendMessage(tree, ui::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(from)));
}

std::vector<ui::HTREEITEM> roots(ui::HWND tree) {
    std::vector<ui::HTREEITEM> out;
    for (ui::HTREEITEM r = next(tree, ui::TVGN_ROOT, nullptr); r; r = next(tree, ui::TVGN_NEXT, r))
        out.push_back(r);
    return out;
}

// Appends behind the last sibling, which is what keeps the roots in cache order.
ui::HTREEITEM insert(ui::HWND tree, ui::HTREEITEM parent, const std::string& text, ui::LPARAM data) {
    ui::TVINSERTSTRUCT ins;
    ins.hParent = parent;
    ins.hInsertAfter = ui::TVI_LAST;
    ins.item.mask = ui::TVIF_TEXT | ui::TVIF_PARAM;
    // The struct wants a writable pointer, hence the copy. It has to live until SendMessage
    // returns; the control keeps its own text after that.
    std::string copy = text;
    ins.item.pszText = copy.data();
    ins.item.lParam = data;
    return reinterpret_cast<ui::HTREEITEM>(
        ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&ins)));
}

// Redrawing held off while a visible tree changes.
class HeldRedraw {
public:
    // In Win32, WM_SETREDRAW with TRUE makes a hidden window visible, so a tree that is hidden at
    // this point is left out of both calls.
    explicit HeldRedraw(ui::HWND tree) : m_tree(ui::IsWindowVisible(tree) ? tree : nullptr) {
        if (m_tree) ui::SendMessage(m_tree, ui::WM_SETREDRAW, ui::FALSE, 0);
    }
    // Runs on an exception too, so a throw from AddMedia does not leave the tree frozen.
    ~HeldRedraw() {
        if (m_tree && ui::IsWindow(m_tree)) ui::SendMessage(m_tree, ui::WM_SETREDRAW, ui::TRUE, 0);
    }

private:
    ui::HWND m_tree;
};

} // namespace

// One hook for the whole process, empty by default. Attach runs it after the snapshot is in the
// tree and before the callback is registered.
std::function<void()>& Logic::AttachHook() {
    static std::function<void()> hook;
    return hook;
}

Logic::Logic(int tree_id, history::History& cache) : m_treeId(tree_id), m_cache(cache) {
    m_show = [](ui::HWND owner, const std::string& text, ui::HFONT font) {
        deridod_ui::ShowPopupText(owner, text, util::Tr(93, "Deridod"), font);
    };
}

// In the page this runs from WM_NCDESTROY, when the tree as a child window is already gone, so the
// font is no longer in use when it is deleted.
Logic::~Logic() {
    Detach();
    if (m_fixed) ui::DeleteObject(m_fixed);
}

// Kept apart from the constructor because it calls GetConfig and GetFont, whose overrides are not
// reachable while the base is being built. The fixed font has to exist before ApplyFont, which may
// pick it.
void Logic::Attach(ui::HWND host) {
    m_host = host;
    ui::SetWindowText(host, util::Tr(11843, "Analysis Cache").c_str());
    ui::RECT client{};
    ui::GetClientRect(host, &client);
    m_tree = ui::CreateWindowEx(0, ui::WC_TREEVIEW, "",
                                ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::TVS_HASBUTTONS |
                                    ui::TVS_HASLINES | ui::TVS_LINESATROOT,
                                0, 0, client.right, client.bottom, host,
                                reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(m_treeId)), nullptr, nullptr);
    util::MakeCourierFont(m_fixed, GetFont());
    ApplyFont();
    // The snapshot and the changes after it: a change posted before the
    // registration but run after it is already in the snapshot.
    std::vector<history::Item> all;
    // A failed snapshot is logged and the tree still registers below, so later changes are shown.
    try {
        HeldRedraw held(m_tree);
        all = m_cache.GetAllAt(m_seen);
        for (const history::Item& item : all)
            AppendItem(item);
    } catch (const std::exception& e) {
        Logger(Severity::error) << "analysis cache UIE: failed to initialize cache items tree: " << e.what();
    }
    if (AttachHook()) AttachHook()();
    m_cache.AddCallback(this);
}

// m_host doubles as the "attached" mark: a second call, such as the destructor's after WM_DESTROY,
// does nothing.
void Logic::Detach() {
    if (!m_host) return;
    m_cache.RemoveCallback(this);
    m_host = nullptr;
}

// Aligned lines need a fixed-width font for their columns to match up; the plain list takes the
// host's font.
void Logic::ApplyFont() {
    const ui::HFONT font = GetConfig().plain_list() ? GetFont() : m_fixed;
    ui::SendMessage(m_tree, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(font), ui::TRUE);
}

// Tells whether a change is newer than what the tree holds, and records it as seen. With m_seen at
// 7, change 7 is dropped, while 8 passes and moves m_seen to 8. Call it once per change: a second
// call with the same nonzero number returns false.
bool Logic::Fresh(uint64_t change) {
    if (change == 0) return true; // a cache that does not count its changes
    if (change <= m_seen) return false;
    m_seen = change;
    return true;
}

// Adds the lines of one entry under its root. Each line carries the medium's index in the
// unfiltered list, so PropertiesText finds the right medium whatever the filter hides: if media 0
// and 2 of three pass, the lines carry 0 and 2.
void Logic::AddMedia(void* root_item, const history::Item& item) {
    auto root = static_cast<ui::HTREEITEM>(root_item);
    const std::string name = stored::HistoryView(GetConfig());
    sa::MediaList shown = item.media;
    cr::repo::MgrImpl::GetCriteria(name)->Apply(shown);
    // Fitting is done on a clone, for the shown media only, so the shared describer stays as it
    // was for other entries.
    auto describer = cr::mdesc::MediaSummary().Clone();
    describer->Fit(shown);
    const bool aligned = !GetConfig().plain_list();
    for (const sa::MediaPtr& medium : shown) {
        // Matches by pointer, so the filter has to hand back the same media objects, not copies.
        std::size_t index = 0;
        while (index < item.media.size() && item.media[index] != medium)
            ++index;
        if (index == item.media.size()) throw std::logic_error("filtered media not found in original list");
        insert(m_tree, root, describer->Describe(*medium, aligned, ", "), static_cast<ui::LPARAM>(index));
    }
}

// The root goes in before its media. If AddMedia throws, the root stays, perhaps with fewer lines,
// and root positions still agree with the cache.
void Logic::AppendItem(const history::Item& item) {
    try {
        HeldRedraw held(m_tree);
        // Taken before the insertion, after which the last root would be the new one. Collapsing
        // it at the end leaves the newest entry open and closes the one before it.
        const ui::HTREEITEM before = roots(m_tree).empty() ? nullptr : roots(m_tree).back();
        const ui::HTREEITEM root = insert(m_tree, ui::TVI_ROOT, display_title(item), 0);
        AddMedia(root, item);
        ui::SendMessage(m_tree, ui::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(root));
        ui::SendMessage(m_tree, ui::TVM_EXPAND, ui::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(root));
        if (before) ui::SendMessage(m_tree, ui::TVM_EXPAND, ui::TVE_COLLAPSE, reinterpret_cast<ui::LPARAM>(before));
    } catch (const std::exception& e) {
        Logger(Severity::error) << "analysis cache UIE: failed to append cache item: " << e.what();
    }
}

// Fresh comes last in the test, so a call without a tree or an item does not mark the change as
// seen.
void Logic::OnAddedAt(const std::shared_ptr<const history::Item>& item, uint64_t change) {
    if (!m_tree || !item || !Fresh(change)) return;
    AppendItem(*item);
}

// Drops the first n roots with their lines, as removal takes the oldest entries first. It stops
// early when the tree runs empty; n of zero or less removes nothing but still counts the change as
// seen.
void Logic::OnRemovedAt(int32_t n, uint64_t change) {
    if (!m_tree || !Fresh(change)) return;
    HeldRedraw held(m_tree);
    for (int32_t i = 0; i < n; ++i) {
        const ui::HTREEITEM first = next(m_tree, ui::TVGN_ROOT, nullptr);
        if (!first) break;
        ui::SendMessage(m_tree, ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(first));
    }
}

// Replaces the lines under each root after a change of filter or layout. The roots themselves
// stay, so their order and number hold. An exception ends the loop, and the roots not yet reached
// keep their old lines.
void Logic::Rebuild() {
    ++m_rebuilds;
    try {
        HeldRedraw held(m_tree);
        const std::vector<history::Item> all = m_cache.GetAll();
        const std::vector<ui::HTREEITEM> at = roots(m_tree);
        for (std::size_t i = 0; i < at.size(); ++i) {
            // More roots than entries means the pairing by position no longer holds. Fewer roots
            // is accepted: the surplus entries are left alone here.
            if (i >= all.size()) throw std::out_of_range("more roots than cache entries");
            while (ui::HTREEITEM child = next(m_tree, ui::TVGN_CHILD, at[i]))
                ui::SendMessage(m_tree, ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(child));
            AddMedia(at[i], all[i]);
        }
    } catch (const std::exception& e) {
        Logger(Severity::error) << "analysis cache UIE: failed to update cache items tree: " << e.what();
    }
}

// Lays out ids that OnMenuCommand decodes with the same first: Properties at first, the layout
// switch at first + 1, the ten filters at first + 2 to first + 11, the wipe at first + 12. With
// first = 1 they run from 1 to 13.
void Logic::BuildMenu(ui::HMENU menu, uint32_t first) const {
    const bool selected = next(m_tree, ui::TVGN_CARET, nullptr) != nullptr;
    ui::AppendMenu(menu, ui::MF_STRING | (selected ? 0 : ui::MF_GRAYED), first,
                   util::Tr(11833, "Properties").c_str());
    // Setting the state replaces the whole of it, so the grayed flag from AppendMenu has to be
    // given again along with the default mark.
    ui::MENUITEMINFO bold;
    bold.fMask = ui::MIIM_STATE;
    bold.fState = ui::MFS_DEFAULT | (selected ? 0 : ui::MFS_GRAYED);
    ui::SetMenuItemInfo(menu, first, ui::FALSE, &bold);
    ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    auto& config = const_cast<Logic*>(this)->GetConfig();
    ui::AppendMenu(menu, ui::MF_STRING | (config.plain_list() ? 0 : ui::MF_CHECKED), first + 1,
                   util::Tr(11832, "Pseudo-table").c_str());
    ui::HMENU filters = ui::CreatePopupMenu();
    const std::string current = stored::HistoryView(config);
    for (int i = 0; i < 10; ++i)
        ui::AppendMenu(filters, ui::MF_STRING | (current == kFilters[i] ? ui::MF_CHECKED : 0),
                       first + 2 + static_cast<uint32_t>(i), filter_label(i).c_str());
    // From here the submenu belongs to the menu, and destroying the menu destroys it too.
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(filters), util::Tr(11834, "Filter").c_str());
    ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    ui::AppendMenu(menu, ui::MF_STRING, first + 12, util::Tr(11835, "Wipe cache").c_str());
}

void Logic::OnMenuCommand(uint32_t command, uint32_t first) {
    if (command == first) {
        ShowProperties();
    } else if (command == first + 1) {
        // The layout is part of each line's text, so the lines are made anew as well as the font
        // changed.
        GetConfig().set_plain_list(!GetConfig().plain_list());
        Rebuild();
        ApplyFont();
    } else if (command >= first + 2 && command <= first + 11) {
        // With first = 1, command 5 gives index 2, "view.audio". Choosing the filter already in
        // force returns without a rebuild.
        const std::string chosen = kFilters[command - first - 2];
        if (chosen == stored::HistoryView(GetConfig())) return;
        GetConfig().set_view(chosen);
        Rebuild();
    } else if (command == first + 12) {
        // The tree is not touched here; roots are deleted in OnRemovedAt.
        m_cache.Wipe();
    }
}

// Builds the text for the selected line: a medium's details for a child, the title, address and
// statistics for a root. Without a selection it is empty, and ShowProperties then shows nothing.
std::string Logic::PropertiesText() {
    ui::HTREEITEM selected = next(m_tree, ui::TVGN_CARET, nullptr);
    if (!selected) return {};
    ui::HTREEITEM root = selected;
    bool medium = false;
    if (ui::HTREEITEM parent = next(m_tree, ui::TVGN_PARENT, selected)) {
        root = parent;
        medium = true;
    }
    // The root's position is the entry's index in the cache, and the number of its children is the
    // number of media the filter let through.
    std::size_t index = 0;
    int shown = 0;
    for (ui::HTREEITEM r : roots(m_tree)) {
        if (r == root) break;
        ++index;
    }
    for (ui::HTREEITEM c = next(m_tree, ui::TVGN_CHILD, root); c; c = next(m_tree, ui::TVGN_NEXT, c))
        ++shown;
    const history::Item entry = m_cache.GetAt(index);
    std::ostringstream out;
    if (medium) {
        ui::TVITEM item;
        item.mask = ui::TVIF_PARAM;
        item.hItem = selected;
        ui::SendMessage(m_tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
        const auto at = static_cast<std::size_t>(item.lParam);
        if (at < entry.media.size() && entry.media[at]) cr::mdesc::WriteDetails(*entry.media[at], out);
        return out.str();
    }
    const auto title = entry.properties.find(sa::Property::title);
    if (title != entry.properties.end() && !title->second.empty()) out << title->second << "\n";
    out << entry.info.GetCanonicalUrl() << "\n\n";
    std::vector<std::pair<std::string, std::string>> extra;
    // With 3 lines shown of 8 media the statistics get "Filtered" 3; when nothing is hidden the
    // row is left out.
    if (static_cast<std::size_t>(shown) != entry.media.size()) extra.emplace_back("Filtered", std::to_string(shown));
    cr::mdesc::WriteStatistics(entry.media, extra, out);
    return out.str();
}

// A failure, such as one from the cache lookup, is shown to the user in the same popup instead of
// leaving the message handler as an exception.
void Logic::ShowProperties() {
    try {
        const std::string text = PropertiesText();
        if (!text.empty() && m_show) m_show(m_host, text, GetConfig().plain_list() ? GetFont() : m_fixed);
    } catch (const std::exception& e) {
        if (m_show) m_show(m_host, "Failed to get item properties\n" + std::string(e.what()), GetFont());
    }
}

// Returns true when the message is fully dealt with and result is to be handed back. WM_SIZE
// resizes the tree yet returns false, so the host can still act on it.
bool Logic::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    result = 0;
    if (msg == ui::WM_SIZE && wparam != ui::SIZE_MINIMIZED && m_tree) {
        ui::SetWindowPos(m_tree, nullptr, 0, 0, ui::LOWORD(static_cast<uintptr_t>(lparam)),
                         ui::HIWORD(static_cast<uintptr_t>(lparam)), ui::SWP_NOZORDER | ui::SWP_NOMOVE);
        return false;
    }
    if (msg == ui::WM_NOTIFY) {
        const auto* n = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (n && n->idFrom == static_cast<ui::UINT_PTR>(m_treeId) && n->code == ui::NM_DBLCLK) {
            ShowProperties();
            // A nonzero answer to NM_DBLCLK keeps the tree from also expanding or collapsing the
            // line.
            result = 1;
            return true;
        }
    }
    return false;
}

namespace {

// Whether CachePageInit opens the page at the next start. OpenCachePage sets it; kCloseLater and
// CloseCachePage clear it. A window destroyed along with its owner leaves it set, so the page
// comes back.
cfg_var_legacy::cfg_bool g_page_visible({0x65D6F2BD, 0xF38B, 0x4695, {0xB7, 0xF4, 0x82, 0x8A, 0x1B, 0x94, 0x58, 0x75}},
                                        false);
page_settings::cfg_window_placement g_page_position(GUID{
    0xCE4C9AFC, 0x6DB2, 0x48D2, {0xAA, 0x19, 0x21, 0xBD, 0xAD, 0xF0, 0xB0, 0xFD}});

// Works on its own copy of the settings, read at construction and written back at destruction;
// menu changes reach the store when the page is deleted.
class PageLogic : public Logic {
public:
    explicit PageLogic(history::History& cache) : Logic(kTreeId, cache), config(stored::history_logic.get()) {}
    ~PageLogic() override { stored::history_logic.set(config); }
    pb::HistoryLogic config;

protected:
    pb::HistoryLogic& GetConfig() override { return config; }
    ui::HFONT GetFont() override { return reinterpret_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)); }
};

// Member order matters: logic holds a reference to the cache and is destroyed first, while the
// service pointer still keeps the cache alive.
struct Page {
    service_ptr_t<history::History> cache;
    std::unique_ptr<PageLogic> logic;
};

ui::HWND g_page = nullptr;
constexpr ui::UINT kCloseLater = ui::WM_APP + 1;

// Until WM_INITDIALOG stores the Page there is no logic to ask, so earlier messages go straight to
// the switch.
ui::INT_PTR page_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* page = reinterpret_cast<Page*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (page && page->logic) {
        ui::LRESULT result = 0;
        if (page->logic->HandleMessage(msg, wparam, lparam, result)) {
            // A dialog procedure's return value says only whether the message was handled; the
            // result itself travels through DWLP_MSGRESULT.
            ui::SetWindowLongPtr(dialog, ui::DWLP_MSGRESULT, result);
            return ui::TRUE;
        }
    }
    switch (msg) {
    case ui::WM_INITDIALOG:
        page = reinterpret_cast<Page*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), true);
        page->logic = std::make_unique<PageLogic>(*page->cache);
        page->logic->Attach(dialog);
        ui::SetWindowTheme(page->logic->Tree(), "explorer", nullptr);
        try {
            // Applied after Attach, so the WM_SIZE it may cause finds a tree to resize.
            deridod_sdk::cfg_window_placement_apply(g_page_position, dialog);
        } catch (const std::exception& e) {
            Logger(Severity::debug) << "window placement not applied: " << e.what();
        }
        return ui::TRUE;
    case ui::WM_CONTEXTMENU: {
        if (!page) return ui::FALSE;
        ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        // A position of (-1, -1) means the menu was asked for by keyboard; it then opens at the
        // middle of the window that was asked.
        if (at.x == -1 && at.y == -1) {
            ui::RECT r{};
            ui::GetWindowRect(reinterpret_cast<ui::HWND>(wparam), &r);
            at = ui::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
        ui::HMENU menu = ui::CreatePopupMenu();
        // Ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed.
        page->logic->BuildMenu(menu, 1);
        const auto command = static_cast<uint32_t>(ui::TrackPopupMenu(
            menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr));
        ui::DestroyMenu(menu);
        // The menu runs its own message loop, in which the window can be destroyed and page
        // deleted, so the window is checked before page is touched.
        if (command && ui::IsWindow(dialog)) page->logic->OnMenuCommand(command, 1);
        return ui::TRUE;
    }
    case ui::WM_COMMAND:
        // Covers the standard ids from IDCANCEL (2), which Esc sends, to IDNO (7). IDOK (1) is
        // outside, so Enter does not close the page.
        if (ui::LOWORD(wparam) >= 2 && ui::LOWORD(wparam) <= 7) {
            ui::PostMessage(dialog, kCloseLater, 0, 0);
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_CLOSE:
        ui::PostMessage(dialog, kCloseLater, 0, 0);
        return ui::TRUE;
    // Posted rather than done on the spot, so the window is destroyed after the handler that asked
    // for it has returned.
    case kCloseLater:
        g_page_visible.set(false);
        ui::DestroyWindow(dialog);
        return ui::TRUE;
    // The placement is read while the window still exists, and the callback is removed before the
    // tree goes, so no change is delivered to a dead tree.
    case ui::WM_DESTROY:
        if (page) {
            try {
                deridod_sdk::cfg_window_placement_read(g_page_position, dialog);
            } catch (const std::exception& e) {
                Logger(Severity::debug) << "window placement not stored: " << e.what();
            }
            page->logic->Detach();
        }
        modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), false);
        return ui::FALSE;
    // The last message a window gets, hence the place to free the Page. Clearing the user data
    // first keeps a stale pointer out of reach.
    case ui::WM_NCDESTROY:
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        if (g_page == dialog) g_page = nullptr;
        delete page;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

class CachePageInit : public initquit {
public:
    void on_init() override {
        if (g_page_visible.get()) OpenCachePage(false);
    }
};
service_factory_single_t<CachePageInit> g_init;

} // namespace

ui::HWND CachePageWindow() {
    return g_page && ui::IsWindow(g_page) ? g_page : nullptr;
}

// Opens the page or returns the one already open, which comes forward only when activate is set.
// Returns null in quiet mode, without the cache service or when the window cannot be made.
ui::HWND OpenCachePage(bool activate) {
    if (core_api::is_quiet_mode()) return nullptr;
    if (ui::HWND open = CachePageWindow()) {
        if (activate) ui::SetForegroundWindow(open);
        return open;
    }
    auto* page = new Page;
    if (!std_api_try_get(page->cache)) {
        delete page;
        return nullptr;
    }
    const std::string caption = util::Tr(11843, "Analysis Cache");
    const ui::DialogTemplate dialog{.cx = 300,
                                    .cy = 200,
                                    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME |
                                             ui::WS_MAXIMIZEBOX | ui::WS_CLIPCHILDREN,
                                    .caption = caption.c_str(),
                                    .items = {}};
    g_page = ui::CreateDialogIndirectParam(nullptr, &dialog, ui::detail::to_hwnd(core_api::get_main_window()),
                                           page_proc, reinterpret_cast<ui::LPARAM>(page));
    if (!g_page) {
        delete page;
        return nullptr;
    }
    // The template has no WS_VISIBLE, so the window appears here, already filled and placed.
    ui::ShowWindow(g_page, activate ? ui::SW_SHOWNORMAL : ui::SW_SHOWNOACTIVATE);
    g_page_visible.set(true);
    return g_page;
}

// Destroys at once instead of posting, so the window is gone on return. The flag is cleared even
// when no page is open.
void CloseCachePage() {
    g_page_visible.set(false);
    if (ui::HWND open = CachePageWindow()) ui::DestroyWindow(open);
}

} // namespace zu::cache
