// The windows of the preset dialogs over their cores: the preset editor
// (101), the export (102) and import (130) dialogs with check boxes per
// preset, and the two tag-writing warnings (103, 131). Each runs modal over
// its parent and follows the player's dark mode; the editor, the export and
// the import dialog stand among the running modal dialogs while open. Main
// thread.
#pragma once

#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/ffmpeg-decoder/preset_dialogs.h"

namespace ffmpeg_decoder {

// What the dialogs ask of the screen, with parent as the owner of every
// window: the default beep, the warnings, the player's message boxes and
// complaint popup, and the file dialogs for XML files.
dialogHost windowDialogHost(ui::HWND parent);

// The editor on the preset; true with the edited preset on OK.
bool editDecoderDesc(ui::HWND parent, decoderDesc_t& preset);
// The export dialog over the working list.
void exportDecoders(ui::HWND parent, const std::vector<decoderDesc_t>& working);
// Asks for a file, reads it and runs the import dialog; true when presets
// were merged into working.
bool importDecoders(ui::HWND parent, std::vector<decoderDesc_t>& working);

// Runs the editor window on a core (the page's editor for its rows).
bool runDecoderSetup(ui::HWND parent, decoderSetupCore& core);
// Runs the import window on a core read from a file.
bool runImportDialog(ui::HWND parent, importDecodersCore& core);

} // namespace ffmpeg_decoder
