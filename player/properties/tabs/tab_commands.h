// What the Properties tabs share apart from their windows: the command ids
// of their menus with the texts shown for them, the colour scheme they read
// from the user-interface configuration, and the stored column widths.
#pragma once

#include "player/properties/state/properties_state.h"

#include <cstdint>
#include <string>

class ui_config_manager;

namespace MultiProperties {

// Command ids of the tabs' menus and the dialog's Tools menu.
enum tabCommand_t : unsigned {
    cmdArtImport = 1,
    cmdArtExport = 2,
    cmdArtClear = 3,
    cmdReload = 4,
    cmdRewrite = 5,
    cmdRemoveTags = 6,
    cmdOptimize = 7,
    cmdFont = 8,
    cmdAdvanced = 9,
    cmdDetailsCopy = 10,
    cmdEdit = 11,
    cmdEditInPlace = 12,
    cmdRemove = 13,
    cmdCrop = 14,
    cmdCut = 15,
    cmdCopy = 16,
    cmdPaste = 17,
    cmdCapitalize = 18,
    cmdCleanUp = 19,
    cmdFixDiscNumbers = 20,
    cmdSplit = 21,
    cmdFormatFromOther = 22,
    cmdAddField = 23,
    cmdPasteFields = 24,
    cmdAutoTrackNumbers = 25,
    cmdAutoFill = 26,
    cmdShowStatusLog = 35,
};

// The description shown while a menu item is highlighted; null for ids
// without one.
const char* commandDescription(unsigned id);

// The colours a tab list takes from the user-interface configuration.
struct tabColorScheme_t {
    bool dark = false;
    bool option = false; // the light-mode option
    uint32_t color = 0;  // the dark-mode colour, 24 bits

    bool operator==(const tabColorScheme_t&) const = default;
};
// Reads the scheme: dark when the dark-mode value answers 0, with the
// dark-mode colour masked to 24 bits; light otherwise, with the option on
// when its value answers non-zero. Unanswered values count as 0.
tabColorScheme_t read_tab_color_scheme(ui_config_manager& config);

// Column widths are stored in 1/384 inch: pixels = value x dpi / 384 and
// back, rounding half away from zero.
int mul_div(int64_t value, int64_t numerator, int64_t denominator);
int column_width_pixels(int64_t stored, int dpi);
int64_t column_width_stored(int pixels, int dpi);

// The Details tab's copy: "name : value" of each row, joined by CR LF.
std::string details_copy_text(const detailGroups_t* table, const std::vector<std::size_t>& rows);
// The header of a row's group: empty for group 0 and ids past the names.
std::string details_group_name(const detailGroups_t& table, std::size_t group);

} // namespace MultiProperties
