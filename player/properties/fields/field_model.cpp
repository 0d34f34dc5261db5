// The field settings, the multi-track field and the edit filter.
#include "player/properties/fields/field_model.h"

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"

#include <algorithm>

namespace MultiProperties {

namespace {

// Keeps the values of metadata fields over a group of tracks and carries them from the tracks'
// records into an editable list and back. build_field_list fills metaField_t objects from the
// records, and setValues and setFromText change them. field_edit_filter::apply then asks
// metadata_differs whether a record needs rewriting and writes the list out with writeTo. The
// parsed fieldInfo_t decides the leading rows and which texts split into several values. Names in
// the settings are compared without ASCII case, while names from records go through stricmp_utf8.
int ascii_nocase_compare(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that UTF-8 bytes above 7F sort after ASCII whether or not char
        // is signed.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The end of the text closes a piece just as a separator does, so there is at least one piece:
// "A;B;" gives A, B and an empty one, and null or empty text gives a single empty one. The
// settings parser skips empty pieces itself.
std::vector<std::string> split(const char* text, char separator) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = text ? text : "";; ++p) {
        if (*p == separator || *p == 0) {
            out.push_back(piece);
            piece.clear();
            if (*p == 0) break;
        } else {
            piece += *p;
        }
    }
    return out;
}

// Printable ASCII other than the characters that title formatting and the
// display form give a meaning of their own.
bool valid_field_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E || c == '%' || c == '<' || c == '>') return false;
    return true;
}

// metaField_t::values returns a reference, so a track without an entry needs an empty list that
// outlives the call.
const metaField_t::values_t g_no_values;

std::size_t utf8_chars(const std::string& text) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter
    // counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace

bool ascii_nocase_less::operator()(const std::string& a, const std::string& b) const {
    return ascii_nocase_compare(a, b) < 0;
}

fieldInfo_t fieldInfo_t::parse(const char* standard, const char* multiLine, const char* multiValue) {
    fieldInfo_t out;
    std::set<std::string, ascii_nocase_less> taken;
    for (const std::string& piece : split(standard, ';')) {
        if (piece.empty()) continue;
        // Only the first '=' separates: "Album artist=ALBUM ARTIST" shows the field ALBUM ARTIST
        // as "Album artist". A piece without '=' serves as both name and display.
        const std::size_t eq = piece.find('=');
        standard_field f;
        if (eq == std::string::npos) {
            f.name = f.display = piece;
        } else {
            f.display = piece.substr(0, eq);
            f.name = piece.substr(eq + 1);
        }
        // The name is validated first, so a rejected one never enters taken. Of two names that
        // differ only in ASCII case, the first stays, with its display text.
        if (!valid_field_name(f.name) || !taken.insert(f.name).second) continue;
        out.standardFields.push_back(std::move(f));
    }
    for (const std::string& piece : split(multiLine, ';'))
        if (!piece.empty()) out.multiLineFields.insert(piece);
    for (const std::string& piece : split(multiValue, ';'))
        if (!piece.empty()) out.multiValueFields.insert(piece);
    return out;
}

std::string field_display_name(const fieldInfo_t& info, const char* name) {
    for (const auto& f : info.standardFields)
        if (ascii_nocase_compare(f.name, name) == 0) return f.display;
    return std::string("<") + zcl::string_upper(name).c_str() + ">";
}

std::string field_editor_title(const fieldInfo_t& info, const char* name) {
    if (!name) return "Add new field";
    return "Edit value : " + field_display_name(info, name);
}

std::string properties_window_title(std::size_t trackCount, const std::string& formattedTitle) {
    if (trackCount == 1) return "Properties - " + formattedTitle;
    return "Properties - " + std::to_string(trackCount) + " items";
}

bool metaField_t::setValues(std::size_t t, const values_t& values) {
    if (t == allTracks) {
        bool changed = false;
        for (std::size_t i = 0; i < m_trackCount; ++i)
            changed = setValues(i, values) || changed;
        return changed;
    }
    if (this->values(t) == values) return false;
    // No values are stored as no entry, so a cleared track and one that was never set look the
    // same to values and to comparisons.
    if (values.empty())
        m_values.erase(t);
    else
        m_values[t] = values;
    return true;
}

bool metaField_t::setFromText(std::size_t t, const std::string& text, const fieldInfo_t& info) {
    values_t values;
    if (!text.empty() && info.isMultiValue(m_name)) {
        // "Rock;  Pop" becomes Rock and Pop, and "Rock;" keeps an empty second value. A piece made
        // of spaces alone is erased to an empty value, which is why npos is handled separately
        // below.
        for (std::string piece : split(text.c_str(), ';')) {
            piece.erase(0, piece.find_first_not_of(' ') == std::string::npos ? piece.size()
                                                                             : piece.find_first_not_of(' '));
            values.push_back(std::move(piece));
        }
    } else if (!text.empty()) {
        values.push_back(text);
    }
    return setValues(t, values);
}

const metaField_t::values_t& metaField_t::values(std::size_t t) const {
    const auto it = m_values.find(t);
    return it == m_values.end() ? g_no_values : it->second;
}

std::string metaField_t::joined(std::size_t t) const {
    std::string out;
    const values_t& v = values(t);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // For a multi-value field setFromText undoes this, splitting at ";" and dropping the
        // space, as long as no value contains ";" or starts with a space.
        if (i > 0) out += "; ";
        out += v[i];
    }
    return out;
}

bool metaField_t::allTracksEqual() const {
    // Without tracks there is no track 0 to show, so displayText takes the multiple-values text
    // instead.
    if (m_trackCount == 0) return false;
    const values_t& first = values(0);
    for (std::size_t i = 1; i < m_trackCount; ++i)
        if (values(i) != first) return false;
    return true;
}

bool metaField_t::allTracksEmpty() const {
    // Tracks without an entry need no look, as they hold nothing. An entry with one empty string
    // still counts as a value, so the result is then false.
    for (const auto& [t, v] : m_values)
        if (!v.empty()) return false;
    return true;
}

std::string metaField_t::multipleValuesText() const {
    std::string out = std::string(multiple_values_marker) + " ";
    // Once out is longer than the marker and its blank, a value is already there and the next one
    // needs a separator. Tracks with A, B and A give the marker followed by "A; B".
    const std::size_t prefix = out.size();
    std::set<std::string> seen;
    for (std::size_t t = 0; t < m_trackCount; ++t) {
        for (const std::string& v : values(t)) {
            if (v.empty() || seen.count(v)) continue;
            // Reached only with another new value waiting, so the dots mean that something was
            // left out. Up to 101 different values pass the first test. The 200 characters include
            // the marker, and the value that crosses the limit is still shown whole.
            if (seen.size() > 100 || utf8_chars(out) > 200) return out + " ...";
            if (out.size() > prefix) out += "; ";
            out += v;
            seen.insert(v);
        }
    }
    return out;
}

std::string metaField_t::displayText() const {
    return allTracksEqual() ? joined(0) : multipleValuesText();
}

void metaField_t::copyTrack0ToAll() {
    const values_t first = values(0);
    // An empty track 0 leaves the other tracks as they are instead of clearing them.
    if (first.empty()) return;
    for (std::size_t t = 1; t < m_trackCount; ++t)
        m_values[t] = first;
}

void metaField_t::writeTo(std::size_t t, file_info& out) const {
    const values_t& v = values(t);
    if (v.empty()) return;
    // The first value creates the field and yields its index; the rest are inserted behind it at
    // positions 1, 2 and so on.
    const std::size_t index =
        out.append_meta_field(m_name.c_str(), text_zero_terminated, v[0].c_str(), text_zero_terminated);
    for (std::size_t i = 1; i < v.size(); ++i)
        out.insert_meta_value(index, i, v[i].c_str(), text_zero_terminated);
}

namespace {
struct utf8_nocase_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return stricmp_utf8(a.c_str(), b.c_str()) < 0;
    }
};
} // namespace

fieldList_t build_field_list(const std::vector<const file_info*>& infos, const fieldInfo_t& settings) {
    const std::size_t count = infos.size();
    fieldList_t standard;
    std::map<std::string, metaFieldPtr, utf8_nocase_less> byName;
    for (const auto& f : settings.standardFields) {
        // List and lookup map share this object, so values set through byName appear in the
        // returned row.
        auto field = std::make_shared<metaField_t>(f.name, count);
        standard.push_back(field);
        byName.emplace(f.name, field);
    }
    std::map<std::string, metaFieldPtr, utf8_nocase_less> others;
    for (std::size_t t = 0; t < count; ++t) {
        // A track without a record still keeps its number; it just has no values in any field.
        if (!infos[t]) continue;
        const file_info& info = *infos[t];
        for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
            const std::string name = info.meta_field_name_at(i);
            auto it = byName.find(name);
            if (it == byName.end()) {
                auto field = std::make_shared<metaField_t>(name, count);
                it = byName.emplace(name, field).first;
                // Kept apart from byName, which also holds the standard fields, so that the loop
                // at the end can append just these in name order.
                others.emplace(name, field);
            }
            metaField_t::values_t values;
            for (std::size_t v = 0; v < info.count_meta_values(i); ++v)
                values.emplace_back(info.meta_value_at(i, v));
            if (values.empty())
                it->second->removeValues(t);
            else
                it->second->setValues(t, values);
        }
    }
    for (auto& [name, field] : others)
        standard.push_back(field);
    return standard;
}

bool metadata_differs(const fieldList_t& fields, std::size_t t, const file_info& info) {
    std::map<std::string, std::size_t, utf8_nocase_less> present;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
        present.emplace(info.meta_field_name_at(i), i);
    for (const metaFieldPtr& field : fields) {
        const metaField_t::values_t& values = field->values(t);
        const auto it = present.find(field->name());
        if (it == present.end()) {
            // A field missing from the record matches a row without values, such as a standard
            // field the track never had, and forces no rewrite.
            if (!values.empty()) return true;
            continue;
        }
        const std::size_t index = it->second;
        if (info.count_meta_values(index) != values.size()) return true;
        for (std::size_t v = 0; v < values.size(); ++v)
            if (values[v] != info.meta_value_at(index, v)) return true;
        // Matched names are struck off, so whatever remains at the end is a field of the record
        // without a row in the list, and that counts as a difference.
        present.erase(it);
    }
    return !present.empty();
}

field_edit_filter::field_edit_filter(const fieldList_t& fields, const metadb_handle_list_t& tracks,
                                     std::optional<std::vector<replaygain_record>> replayGain, bool force)
    : m_fields(fields), m_replayGain(std::move(replayGain)), m_force(force) {
    // Pairs each handle's address with its position in tracks, which must be the track number used
    // in fields and in the replay gain records. The addresses are only compared, never followed.
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        m_index.emplace_back(tracks[i].get_ptr(), i);
    std::sort(m_index.begin(), m_index.end());
}

bool field_edit_filter::apply(const metadb_handle_ptr& track, file_info& info) const {
    // Zero is the lowest possible index, so the search lands on the first entry for this handle;
    // for a handle listed twice that is the lower track number.
    const auto it =
        std::lower_bound(m_index.begin(), m_index.end(), std::make_pair(track.get_ptr(), std::size_t{0}));
    if (it == m_index.end() || it->first != track.get_ptr()) return false;
    const std::size_t t = it->second;
    const replaygain_record* rg = m_replayGain && t < m_replayGain->size() ? &(*m_replayGain)[t] : nullptr;
    // The field-by-field comparison comes last, so it is skipped when force or a changed replay
    // gain has already decided.
    const bool rewrite =
        m_force || (rg && !(*rg == info.load_replaygain())) || metadata_differs(m_fields, t, info);
    if (!rewrite) return false;
    // writeTo appends, so the old fields must go first or they would stay beside the new ones. A
    // field without a row in the list is dropped here, so the list has to hold whatever should
    // survive.
    info.remove_meta_fields(zcl::bit_array_true());
    for (const metaFieldPtr& field : m_fields)
        field->writeTo(t, info);
    if (rg) info.store_replaygain(*rg);
    return true;
}

} // namespace MultiProperties
