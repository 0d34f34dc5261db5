// The columns a track list can show and the set it shows. A column is the
// module's own (an id such as "artist") or one a track_list_columns
// provider offers (its GUID's text as the id); each has a name, a display
// script and a sort script. The shown set is kept in the configuration
// store as text: one line per column, "id<TAB>width", in the order shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui_std {

// The two columns of the playlist's display pattern: the text before its
// tab and the text after it, whatever the user's pattern says.
inline constexpr const char* pattern_title_column = "title";
inline constexpr const char* pattern_length_column = "length";

struct column_def {
    std::string id;
    std::string name;
    // Title-formatting scripts; the pattern columns have no display script
    // (their text is their part of the display pattern).
    std::string display;
    std::string sort;
    bool right_aligned = false;
};

struct shown_column {
    std::string id;
    int width = 0;
    bool operator==(const shown_column&) const = default;
};

// The module's own columns and then every column of every provider, in the
// providers' order. Main thread.
std::vector<column_def> available_columns();
// The column of the id among columns; null when none has it.
const column_def* find_column(const std::vector<column_def>& columns, std::string_view id);
// What a list shows before anyone chose: the display pattern's two columns.
std::vector<shown_column> default_columns();

// The stored text of a set.
std::string encode_columns(const std::vector<shown_column>& set);
// The set of a stored text; nothing for text that is not a whole, well
// formed set (a truncated last line, a bad width, an empty id, a column
// twice, no column at all), so that the caller falls back to the default.
std::optional<std::vector<shown_column>> decode_columns(std::string_view text);

// The configuration store's key of the playlist view's set.
inline constexpr const char* playlist_columns_key = "ui_std.playlist.columns";

} // namespace ui_std
