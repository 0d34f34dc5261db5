// The ReplayGain tab's menus and commands, and the tab's registration with
// the Properties dialog.
#include "player/tools/replaygain/ui/rg_tab.h"

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/window.h"
#include "player/properties/dialog/properties_window.h"
#include "player/tools/settings.h"
#include "sdk/playback/replaygain_scanner.h"
#include "sdk/service/initquit.h"

namespace MultiProperties {

// Counts by walking the whole enumeration, since an entry list gives no total up front. With 0
// entries, or with 2, the result is false and the menus offer no scan command; with exactly 1 it
// is true.
bool rg_tab_scanner_available() {
    service_enum_t<replaygain_scanner_entry> entries;
    replaygain_scanner_entry::ptr entry;
    std::size_t count = 0;
    while (entries.next(entry))
        ++count;
    return count == 1;
}

// Fills a menu the caller created and still owns. Clearing is offered in every case, while the
// scan items and the skip item need a scanner. The check mark is read from the setting at build
// time, so a menu has to be built anew to show a later toggle.
bool CListControlRGCommon::buildTabMenu(ui::HMENU menu, bool withoutSkip) {
    ui::AppendMenu(menu, ui::MF_STRING, cmdRgClearAll, "Clear ReplayGain info");
    if (!rg_tab_scanner_available()) return true;
    ui::AppendMenu(menu, ui::MF_STRING, cmdRgScanTracks, "Scan per-file track gain");
    ui::AppendMenu(menu, ui::MF_STRING, cmdRgScanSingleAlbum, "Scan as a single album");
    ui::AppendMenu(menu, ui::MF_STRING, cmdRgScanAlbumsByTags, "Scan as albums (by tags)");
    if (!withoutSkip) {
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING | (tag_tools::cfg_rg_tab_skip_existing.get() ? ui::MF_CHECKED : 0),
                       cmdRgSkipExisting, "Skip tracks/albums that already have ReplayGain info");
    }
    return true;
}

bool CListControlRGCommon::appendSelectionMenu(ui::HMENU menu) {
    return buildTabMenu(menu, false);
}

// The popup belongs to this method until AppendMenu attaches it with MF_POPUP; from then on it is
// destroyed together with its parent menu. That is why only the path that never attaches it calls
// DestroyMenu.
bool CListControlRGCommon::appendGlobalMenu(ui::HMENU menu) {
    ui::HMENU popup = ui::CreatePopupMenu();
    if (!buildTabMenu(popup, false)) {
        ui::DestroyMenu(popup);
        return false;
    }
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(popup), tabName().c_str());
    return true;
}

// Climbs from the list window through its parents to the first one that has a properties state,
// then looks for this object among that window's tabs. The tab is selected only when another one
// is current. A list that is not among the tabs leaves the selection alone.
void CListControlRGCommon::bringTabToFront() {
    for (ui::HWND w = m_list.m_hWnd; w; w = ui::GetParent(w)) {
        if (!properties_state_of(w)) continue;
        const auto tabs = properties_tabs(w);
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].get() == this) {
                if (properties_current_tab(w) != int(i)) properties_select_tab(w, int(i));
                return;
            }
        return;
    }
}

bool CListControlRGCommon::runCommand(unsigned id) {
    // The range test relies on the ids running without gaps from cmdRgClearAll (27) to
    // cmdRgSkipExisting (34). An id added outside that range would be reported as not handled.
    if (id < cmdRgClearAll || id > cmdRgSkipExisting) return false;
    // Toggling the skip setting changes nothing in the list, so it alone leaves the current tab in
    // place.
    if (id != cmdRgSkipExisting) bringTabToFront();
    switch (id) {
    case cmdRgClearAll:
        clearAll();
        break;
    case cmdRgClearSelection:
        requestRemoveSelection();
        break;
    case cmdRgSkipExisting:
        tag_tools::cfg_rg_tab_skip_existing.set(!tag_tools::cfg_rg_tab_skip_existing.get());
        break;
    // What remains is 28, 29, 30, 32 and 33, the scan commands, whose ids are passed on unchanged
    // as the scan mode. A new command that is not a scan needs its own case above.
    default:
        beginScan(int(id));
        break;
    }
    return true;
}

// The two selection modes build a mask over the tracks; the other modes pass null and scan them
// all. The mask is indexed by track and not by list row: with tracks 0 and 2 of three selected,
// bits 0 and 2 are set, wherever the summary rows put them in the list. A selection without a
// track starts no scan.
void CListControlRGCommon::beginScan(int mode) {
    const bool skip = tag_tools::cfg_rg_tab_skip_existing.get();
    if (mode != cmdRgScanSelectedTracks && mode != cmdRgScanSelectedAlbum) {
        CPropertiesV2ReplayGainScan::beginScan(m_state, mode, skip, nullptr);
        return;
    }
    const std::size_t n = m_state->tracks.get_count();
    zcl::bit_array_bytes mask(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i)
        if (isTrackSelected(i)) {
            mask.set(i, true);
            any = true;
        }
    if (any) CPropertiesV2ReplayGainScan::beginScan(m_state, mode, skip, &mask);
}

bool CListControlRG::buildContextMenu(ui::HMENU menu) {
    bool added = false;
    if (!selectedRows().empty()) {
        ui::AppendMenu(menu, ui::MF_STRING, cmdRgClearSelection, "Clear ReplayGain info");
        added = true;
        bool anyTrack = false;
        // Selected summary rows can be cleared but name no track to scan, so the scan items wait
        // for at least one selected track row.
        for (std::size_t i = 0; i < m_state->tracks.get_count() && !anyTrack; ++i)
            anyTrack = isTrackSelected(i);
        if (anyTrack && rg_tab_scanner_available()) {
            ui::AppendMenu(menu, ui::MF_STRING, cmdRgScanSelectedTracks, "Scan per-file track gain");
            ui::AppendMenu(menu, ui::MF_STRING, cmdRgScanSelectedAlbum, "Scan as a single album");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            ui::AppendMenu(menu,
                           ui::MF_STRING | (tag_tools::cfg_rg_tab_skip_existing.get() ? ui::MF_CHECKED : 0),
                           cmdRgSkipExisting, "Skip tracks/albums that already have ReplayGain info");
        }
    }
    ui::HMENU popup = ui::CreatePopupMenu();
    // Passing added drops the skip item from the submenu when the selection's own items stand
    // above it.
    if (!buildTabMenu(popup, added)) {
        ui::DestroyMenu(popup);
        return added;
    }
    if (added) ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    const std::string label = "All " + std::to_string(m_state->tracks.get_count()) + " tracks";
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(popup), label.c_str());
    return true;
}

// Clearing the selection here ends in clearAll, so it empties all four values whichever row is
// focused. The menu shows no skip item, but a scan started from it still follows the stored
// setting.
bool CListControlRGSingle::buildContextMenu(ui::HMENU menu) {
    ui::AppendMenu(menu, ui::MF_STRING, cmdRgClearSelection, "Clear ReplayGain info");
    if (rg_tab_scanner_available())
        ui::AppendMenu(menu, ui::MF_STRING, cmdRgScanSelectedTracks, "Scan per-file track gain");
    return true;
}

namespace {

// The tab joins every Properties dialog once the program is up.
service_factory_single_t<initquit_from_functions>
    g_register_tab([] { register_replaygain_tab(make_replaygain_tab); },
                   [] { register_replaygain_tab(nullptr); });

} // namespace

} // namespace MultiProperties
