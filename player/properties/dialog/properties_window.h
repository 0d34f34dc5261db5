// The Properties window: dialog 288 with its tab host, progress panel,
// status bar and Tools menu, over one shared dialog state. Any number may be
// open at once. It is the state's properties_host and owns the job runner
// (CPropertiesV2) for as long as the window exists.
//
// Main thread.
#pragma once

#include "platform/ui/controls/fonts/font_description.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "player/properties/dialog/properties_tab.h"
#include "player/properties/state/properties_state.h"

#include <vector>

namespace MultiProperties {

// Opens a dialog on the tracks at the tab (a propertiesTab_t); null for an
// empty list. Throws exception_win32 when the window cannot be made.
ui::HWND open_properties(const metadb_handle_list_t& tracks, int tab, ui::HWND owner = nullptr);

// The open dialogs, in the order they were opened.
std::vector<ui::HWND> properties_open_windows();

// What tests and the program's loop reach of an open dialog.
class CPropertiesWindow;
CPropertiesWindow* properties_window_of(ui::HWND dialog);
// The state of an open dialog; null for other windows.
CPropertiesState::ptr properties_state_of(ui::HWND dialog);
// The tab host's current tab position and tab count, and the tab objects.
int properties_current_tab(ui::HWND dialog);
std::vector<IPropertiesTab::ptr> properties_tabs(ui::HWND dialog);
// Selects the tab at a position as a tab change does (the art load starts
// for the Artwork tab).
void properties_select_tab(ui::HWND dialog, int position);
// Whether the Tools menu offers Optimize size (asked once per window).
bool properties_offers_optimize(ui::HWND dialog);

// The window's accelerators (next and previous tab) for a message of any
// open Properties window; true when one took it. The program's message loop
// calls it through a message filter.
bool properties_translate_accelerator(const ui::MSG& msg);

// The font of every tab of every open dialog, made from the dialog-font
// setting (the system's message font until one is stored). The record is
// read again when a dialog opens while none is open.
ui::HFONT properties_tab_font();
// The dialog-font setting as stored now.
ui::t_font_description properties_font();
// Stores the record in the setting; every open dialog applies the new font.
void properties_set_font(const ui::t_font_description& font);

// The text of the status bar part.
std::string properties_status_text(ui::HWND dialog);

} // namespace MultiProperties
