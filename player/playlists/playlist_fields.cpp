/*
 * Answers the playlist and queue fields for one entry of a playlist. process_field looks the name
 * up without regard to ASCII case, works out position and total from its arguments and m_count,
 * and turns to the playlist manager only for the queue fields. Its return value tells whether the
 * name was handled, while found tells whether the field has a value.
 */
#include "player/playlists/playlist_fields.h"

#include <map>
#include <string>
#include <string_view>

#include "player/playlists/playlist_manager_impl.h"

namespace {

enum class field { list_index, playlist_number, playlist_total, queue_index, queue_indexes, queue_total };

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares by ASCII-folded bytes, so that a lookup needs no folded copy.
struct folded_less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t k = 0; k < n; ++k)
            if (fold(a[k]) != fold(b[k])) return fold(a[k]) < fold(b[k]);
        return a.size() < b.size();
    }
};

// Built on the first call; the string_view keys point at literals, so they stay valid.
// playlist_number shares the padded form of list_index, while _playlist_number is written without
// padding.
const std::map<std::string_view, field, folded_less>& field_table() {
    static const std::map<std::string_view, field, folded_less> table = {
        {"list_index", field::list_index},
        {"playlist_number", field::list_index},
        {"_playlist_number", field::playlist_number},
        {"list_total", field::playlist_total},
        {"_playlist_total", field::playlist_total},
        {"queue_index", field::queue_index},
        {"queue_indexes", field::queue_indexes},
        {"queue_total", field::queue_total},
    };
    return table;
}

// Zero counts as one digit.
std::size_t digits(std::size_t value) {
    std::size_t n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

void write(titleformat_text_out* out, const std::string& text) {
    out->write(titleformat_inputtypes::unknown, text.c_str(), text.size());
}

} // namespace

bool playlist_fields::process_field(std::size_t playlist, std::size_t item, titleformat_text_out* out,
                                    const char* name, std::size_t name_length, bool& found) {
    const auto it = field_table().find(std::string_view(name, name_length));
    if (it == field_table().end()) return false;
    const std::string number = std::to_string(item + 1);
    switch (it->second) {
    case field::list_index:
        // Pads with zeros to the width of the total: item 6 of 120 gives "007". The comparison
        // keeps the unsigned subtraction from wrapping when number is the longer one.
        write(out, std::string(digits(m_count) > number.size() ? digits(m_count) - number.size() : 0, '0') +
                       number);
        found = true;
        return true;
    case field::playlist_number:
        write(out, number);
        found = true;
        return true;
    case field::playlist_total:
        write(out, std::to_string(m_count));
        found = true;
        return true;
    default:
        break;
    }
    zcl::stringLite positions;
    // Below level 1 the queue is not asked at all. Returning true with found false keeps the name
    // from being passed on although it has no value.
    if (m_level < 1 || !m_manager.queue_positions_text({m_handle, playlist, item}, positions)) {
        write(out, "?");
        found = false;
        return true;
    }
    std::string text = positions.c_str();
    // Positions "2,5" give "2"; without a comma, find returns npos and the whole text stays.
    if (it->second == field::queue_index) text = text.substr(0, text.find(','));
    // Here the positions only served to tell that the entry is queued; the total replaces them.
    if (it->second == field::queue_total) text = std::to_string(m_manager.queue_count());
    write(out, text);
    found = true;
    return true;
}
