/*
 * Builds the catalogue of columns a track list may show, and turns a shown set into text and back.
 * available_columns starts from the module's own entries and appends the providers', asking
 * find_column each time so that an id appears once. decode_columns reads what encode_columns
 * writes and takes the whole text or nothing, so a caller never has to deal with half a set.
 * Nothing is kept between calls: the providers are asked anew each time.
 */
#include "plugins/ui-std/column_set.h"

#include <charconv>

#include "foundation/zcl/format.h"
#include "sdk/ui/track_list_columns.h"

namespace ui_std {

namespace {

constexpr int default_title_width = 520;
constexpr int default_length_width = 70;
// Widths outside this are damage, not a user's choice.
constexpr int max_width = 10000;

} // namespace

std::vector<column_def> available_columns() {
    std::vector<column_def> out = {
        {pattern_title_column, "Title", "", "%title%", false},
        {"artist", "Artist", "%artist%", "%artist%", false},
        {"album", "Album", "%album%", "%album%", false},
        {"date", "Date", "%date%", "%date%", false},
        {"genre", "Genre", "%genre%", "%genre%", false},
        {"tracknumber", "Track", "%tracknumber%", "%tracknumber%", true},
        {pattern_length_column, "Length", "", "%length_seconds%", true},
    };
    service_ptr_t<track_list_columns> provider;
    for (service_enum_t<track_list_columns> e; e.next(provider);) {
        const uint32_t count = provider->get_column_count();
        for (uint32_t i = 0; i < count; ++i) {
            column_def c;
            // The id has to be filled in first, since the duplicate test needs it; a skipped
            // column costs no further provider calls.
            c.id = zcl::guid_to_text(provider->get_column_guid(i)).c_str();
            // Two providers naming one GUID: the first one's column counts.
            if (find_column(out, c.id)) continue;
            zcl::stringLite text;
            provider->get_name(i, text);
            c.name = text.c_str();
            provider->get_display_spec(i, text);
            c.display = text.c_str();
            provider->get_sort_spec(i, text);
            c.sort = text.c_str();
            out.push_back(std::move(c));
        }
    }
    return out;
}

// The result points into the caller's vector, so it goes stale as soon as that vector grows or is
// destroyed.
const column_def* find_column(const std::vector<column_def>& columns, std::string_view id) {
    for (const column_def& c : columns)
        if (c.id == id) return &c;
    return nullptr;
}

std::vector<shown_column> default_columns() {
    return {{pattern_title_column, default_title_width}, {pattern_length_column, default_length_width}};
}

// An empty set gives empty text, which decode_columns refuses.
std::string encode_columns(const std::vector<shown_column>& set) {
    std::string out;
    for (const shown_column& c : set)
        out += c.id + '\t' + std::to_string(c.width) + '\n';
    return out;
}

std::optional<std::vector<shown_column>> decode_columns(std::string_view text) {
    std::vector<shown_column> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Every line ends with a newline: a missing one is a cut-off write.
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const size_t tab = line.find('\t');
        // The first tab ends the id, so a second one falls into the width and fails there.
        if (tab == 0 || tab == std::string_view::npos) return std::nullopt;
        shown_column c;
        c.id = std::string(line.substr(0, tab));
        const std::string_view width = line.substr(tab + 1);
        const auto [at, error] = std::from_chars(width.data(), width.data() + width.size(), c.width);
        // The number must fill the rest of the line: "artist<TAB>180" gives 180, while "180px"
        // stops early and "-5" is below zero. 0 and 10000 still pass.
        if (error != std::errc() || at != width.data() + width.size() || c.width < 0 || c.width > max_width)
            return std::nullopt;
        for (const shown_column& before : out)
            if (before.id == c.id) return std::nullopt;
        out.push_back(std::move(c));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace ui_std
