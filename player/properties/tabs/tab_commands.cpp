// Command texts, colour scheme and column widths of the Properties tabs.
#include "player/properties/tabs/tab_commands.h"

#include "sdk/ui/user_interface.h"

namespace MultiProperties {

namespace {

// The light-mode option and the dark-mode colour of the configuration.
constexpr GUID light_option_guid = {
    0x42A283C1, 0x6C30, 0x4319, {0x9F, 0xD3, 0x05, 0xD9, 0xB9, 0x7A, 0x0D, 0x5A}};
constexpr GUID dark_color_guid = {
    0xAB614919, 0x7273, 0x4C88, {0x8A, 0x69, 0x91, 0xB6, 0xC2, 0x52, 0x83, 0xEB}};

// Shared by ids 10 and 16, which show the same text.
constexpr const char* copy_description =
    "Copies the names and values of the selected fields to the clipboard.";

} // namespace

// The ids are written as plain numbers, so a renumbered command needs its case changed here too.
// The result points to a string literal: it stays valid and must not be freed. Ids without a case,
// such as 0 or 9, give nullptr, which callers have to expect.
const char* commandDescription(unsigned id) {
    switch (id) {
    case 1:
        return "Reads album art from an image file.";
    case 2:
        return "Writes album art to an image file.";
    case 3:
        return "Clears this album art type.";
    case 4:
        return "Discards all edits and reloads all information from the tracks.";
    case 5:
        return "Rewrites the tags of the tracks' files with the information shown.";
    case 6:
        return "Discards all metadata and removes known tag types from the tracks.";
    case 7:
        return "Optimizes file size by removing padding that was inserted for quick tag updates. Recommended "
               "only when the tags will not be edited again.";
    case 8:
        return "Configures the fonts of the Properties dialog and its sub-dialogs.";
    case 10:
        return copy_description;
    case 11:
        return "Opens the field value editing dialog.";
    case 12:
        return "Edits the field value in place.";
    case 13:
        return "Removes the selected fields.";
    case 14:
        return "Removes the fields that are not selected.";
    case 15:
        return "Copies the names and values of the selected fields to the clipboard, then removes them.";
    case 16:
        return copy_description;
    case 17:
        return "Replaces the values of the selected fields with the clipboard's content.";
    case 18:
        return "Capitalizes the selected field values.";
    case 19:
        return "Cleans up the selected values: underscores become blanks, surplus blanks are removed.";
    case 20:
        return "Removes needless disc number information (discnumber, totaldiscs=1) from single-disc albums.";
    case 21:
        return "Splits the selected values at the given separators.";
    case 22:
        return "Formats the selected field's value from other fields by a pattern.";
    case 23:
        return "Adds a new field.";
    case 24:
        return "Replaces the values of the fields of the same names with those on the clipboard, ignoring "
               "the "
               "selection.";
    case 25:
        return "Fills the track number and total tracks fields automatically.";
    case 26:
        return "Fills field values from file names or other fields by a pattern.";
    case 27:
        return "Clears the ReplayGain information of all tracks.";
    case 28:
        return "Scans the track gain of all tracks.";
    case 29:
        return "Scans track and album gain of all tracks, telling albums apart by their metadata.";
    case 30:
        return "Scans track and album gain of all tracks as one album.";
    case 31:
        return "Clears the ReplayGain information of the selected tracks.";
    case 32:
        return "Scans the track gain of the selected tracks.";
    case 33:
        return "Scans track and album gain of the selected tracks as one album.";
    case 34:
        return "Toggles whether tracks that already have ReplayGain information are left out of scans.";
    case 35:
        return "Shows detailed diagnostic information of the last operation.";
    default:
        return nullptr;
    }
}

tabColorScheme_t read_tab_color_scheme(ui_config_manager& config) {
    tabColorScheme_t scheme;
    uint32_t mode = 0;
    // Dark mode is recognised by a successful query that yields 0. A failed query counts as light,
    // the same as any other value.
    if (!config.query_color(ui_config_colors::dark_mode, mode) || mode != 0) {
        uint32_t option = 0;
        // True only if the option can be read and is not 0; a configuration that does not know it
        // gives false.
        scheme.option = config.query_color(light_option_guid, option) && option != 0;
        return scheme;
    }
    scheme.dark = true;
    uint32_t color = 0;
    // The mask keeps the three colour bytes and drops the top one, so 0xFF202020 becomes 0x202020.
    // If the query fails, the scheme keeps its default colour.
    if (config.query_color(dark_color_guid, color)) scheme.color = color & 0xFFFFFF;
    return scheme;
}

// Computes value * numerator / denominator, rounded to the nearest integer with halves away from
// zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3. A zero denominator gives -1, which can also be
// a regular result. The product must fit into 64 bits and the result into an int.
int mul_div(int64_t value, int64_t numerator, int64_t denominator) {
    if (denominator == 0) return -1;
    const int64_t product = value * numerator;
    // The sign is taken off first because integer division cuts towards zero; adding half the
    // divisor rounds correctly only for positive numbers.
    const bool negative = (product < 0) != (denominator < 0);
    const int64_t a = product < 0 ? -product : product;
    const int64_t b = denominator < 0 ? -denominator : denominator;
    const int64_t rounded = (a + b / 2) / b;
    return static_cast<int>(negative ? -rounded : rounded);
}

// 384 is four times 96, so a stored unit is a quarter pixel at 96 dpi: 400 gives 100 pixels there
// and 150 at 144 dpi.
int column_width_pixels(int64_t stored, int dpi) {
    return mul_div(stored, dpi, 384);
}

// The inverse of column_width_pixels(). A dpi of 0 or less is taken as 96, which also keeps the
// division away from a zero denominator. At 96 dpi, 100 pixels become 400 and convert back to 100.
int64_t column_width_stored(int pixels, int dpi) {
    return mul_div(pixels, 384, dpi > 0 ? dpi : 96);
}

std::string details_copy_text(const detailGroups_t* table, const std::vector<std::size_t>& rows) {
    std::string out;
    if (!table) return out;
    bool first = true;
    // Rows appear in the order given, and positions beyond the table are skipped. The flag, not
    // the loop position, decides about the line break, so a skipped first row leaves no empty line
    // and the text does not end with a break.
    for (std::size_t row : rows) {
        if (row >= table->rows.size()) continue;
        if (!first) out += "\r\n";
        first = false;
        out += table->rows[row].name;
        out += " : ";
        out += table->rows[row].value;
    }
    return out;
}

std::string details_group_name(const detailGroups_t& table, std::size_t group) {
    // Group numbers start at 1, and 0 stands for no group. With three groups, 1 gives groups[0], 3
    // gives groups[2], and 0 or 4 give an empty name. Testing for 0 first also keeps group - 1
    // from wrapping around.
    if (group == 0 || group > table.groups.size()) return {};
    return table.groups[group - 1];
}

} // namespace MultiProperties
