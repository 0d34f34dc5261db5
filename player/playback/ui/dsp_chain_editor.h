// The DSP chain editor: the chain being built, the installed DSPs beside it
// and a row of chain presets (template 676), as a child of any dialog; and
// the modal DSP settings dialog around it (template 677). The editor works on
// its own copy of a chain, tells its parent of every change with WM_COMMAND
// (low word its id, lParam its window) and never sets the active chain
// itself. Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/playback/dsp_chain_config.h"

class CListControlOwnerData;

namespace tlyn {

class dsp_config_manager_impl;
class guid_list_setting;

// lParam: a dsp_chain_config that is emptied and filled with the edited
// chain; wParam 0 refills the names from the installed DSPs, 1 keeps the
// stored names. Returns 0.
inline constexpr ui::UINT dsp_editor_retrieve = 0x8000;
// lParam: a dsp_chain_config whose presets replace the edited chain; no
// change notice follows.
inline constexpr ui::UINT dsp_editor_change = 0x8001;

// The editor's window, with the id given, or null when it cannot be made.
// from_modal: the editor sits in a modal dialog of its own, so its own
// questions need not wait for other modal dialogs.
ui::HWND dsp_chain_editor_create(dsp_config_manager_impl& manager, const dsp_chain_config& chain,
                                 ui::HWND parent, int id, bool from_modal);

// Runs the modal DSP settings dialog on chain; true when the user pressed OK
// (chain then holds the edit). The title, when not empty, follows the words
// "DSP settings - ".
bool dsp_settings_dialog_run(dsp_config_manager_impl& manager, dsp_chain_config& chain, ui::HWND parent,
                             const char* title);

// The editor's chain list (active) or its list of installed DSPs; null when
// editor is not an editor.
CListControlOwnerData* dsp_chain_editor_list(ui::HWND editor, bool active);

// The user's order of the installed DSPs.
guid_list_setting& dsp_available_order();

} // namespace tlyn
