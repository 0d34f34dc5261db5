// Edits of the Metadata tab on the shared field list.
#include "player/properties/tabs/metadata_edits.h"

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace MultiProperties {

namespace {

constexpr std::size_t max_cell_chars = 500;

bool is_blank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// True for an empty string too, so clean_up_field_rows drops empty values along with blank ones.
bool blank_only(const std::string& text) {
    return std::all_of(text.begin(), text.end(), is_blank);
}

// Erases the positions (ascending, unique) from the list in one pass.
void erase_rows(fieldList_t& fields, const std::vector<std::size_t>& rows) {
    // out trails i and closes the gaps: erasing 1 and 3 from five fields moves 2 and 4 to
    // positions 1 and 2, then cuts the list to three. Unsorted positions would be passed over and
    // stay.
    std::size_t next = 0, out = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (next < rows.size() && rows[next] == i) {
            ++next;
            continue;
        }
        fields[out++] = std::move(fields[i]);
    }
    fields.resize(out);
}

std::vector<std::size_t> sorted_rows(const CPropertiesState& state, const std::vector<std::size_t>& rows) {
    // The set gives erase_rows the order it needs and drops repeats; positions past the end are
    // left out: 3, 1, 3, 9 on a list of five becomes 1, 3.
    std::set<std::size_t> unique;
    for (std::size_t row : rows)
        if (state.fields && row < state.fields->size()) unique.insert(row);
    return {unique.begin(), unique.end()};
}

std::size_t find_row(const fieldList_t& fields, const char* name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (stricmp_utf8(fields[i]->name().c_str(), name) == 0) return i;
    return SIZE_MAX;
}

} // namespace

void mark_metadata_modified(CPropertiesState& state) {
    // modifiedChanged fires only on the change from unmodified to modified, so the edits below may
    // call this once per row.
    if (state.metadataModified) return;
    state.metadataModified = true;
    state.modifiedChanged->fire();
}

std::string metadata_value_cell_text(const metaField_t& field) {
    const std::string text = field.displayText();
    std::size_t cut = text.find_first_of("\r\n");
    const std::size_t limit = zcl::utf8_offset_of_char(text.c_str(), max_cell_chars);
    // limit is a byte offset at a character boundary, so the cut does not split a UTF-8 sequence.
    // Without a line break cut is npos, the largest value, and min picks limit; a text of 600
    // characters with a break at byte 80 is cut at 80.
    if (limit < text.size()) cut = std::min(cut, limit);
    return cut == std::string::npos ? text : text.substr(0, cut) + " (...)";
}

// Standard fields keep their row and lose only their values; the returned positions count from
// before the erase.
std::vector<std::size_t> remove_field_rows(CPropertiesState& state, const std::vector<std::size_t>& rows) {
    std::vector<std::size_t> removed;
    bool changed = false;
    for (std::size_t row : sorted_rows(state, rows)) {
        if (state.isStandardField(row)) {
            // setValues stands left of || so that it runs for every standard row; the other way
            // round, the first change would skip the rest.
            changed = (*state.fields)[row]->setValues(metaField_t::allTracks, {}) || changed;
        } else {
            removed.push_back(row);
        }
    }
    erase_rows(*state.fields, removed);
    if (changed || !removed.empty()) mark_metadata_modified(state);
    return removed;
}

std::vector<std::size_t> crop_field_rows(CPropertiesState& state, const std::vector<std::size_t>& keep) {
    if (!state.fields) return {};
    const std::set<std::size_t> kept(keep.begin(), keep.end());
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < state.fields->size(); ++i)
        if (!kept.count(i)) others.push_back(i);
    return remove_field_rows(state, others);
}

void capitalize_field_rows(CPropertiesState& state, const std::vector<std::size_t>& rows) {
    for (std::size_t row : sorted_rows(state, rows)) {
        metaField_t& field = *(*state.fields)[row];
        for (std::size_t t = 0; t < field.trackCount(); ++t) {
            // A copy, changed and then written back through setValues. Tracks without values are
            // skipped, so nothing is written for them.
            metaField_t::values_t values = field.values(t);
            if (values.empty()) continue;
            capitalize_values(values);
            field.setValues(t, values);
        }
        mark_metadata_modified(state);
    }
}

std::vector<std::size_t> clean_up_field_rows(CPropertiesState& state, const std::vector<std::size_t>& rows) {
    std::vector<std::size_t> emptied;
    for (std::size_t row : sorted_rows(state, rows)) {
        metaField_t& field = *(*state.fields)[row];
        bool anyLeft = false;
        for (std::size_t t = 0; t < field.trackCount(); ++t) {
            metaField_t::values_t values = field.values(t);
            if (values.empty()) continue;
            clean_up_values(values);
            values.erase(std::remove_if(values.begin(), values.end(), blank_only), values.end());
            field.setValues(t, values); // an empty list drops the track's entry
            anyLeft = anyLeft || !values.empty();
        }
        // Only noted here and erased after the loop, because erasing now would shift the positions
        // still to come. A row that had no values to begin with counts too.
        if (!anyLeft) emptied.push_back(row);
        mark_metadata_modified(state);
    }
    std::vector<std::size_t> removed;
    for (std::size_t row : emptied)
        if (!state.isStandardField(row)) removed.push_back(row);
    erase_rows(*state.fields, removed);
    return removed;
}

// Text after the digits is ignored and text without leading digits gives 0: "1/2" gives 1, "x"
// gives 0.
long long leading_integer(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::size_t fix_bogus_disc_numbers(CPropertiesState& state) {
    if (!state.fields) return 0;
    fieldList_t& fields = *state.fields;
    const std::size_t disc = find_row(fields, "discnumber");
    const std::size_t total = find_row(fields, "totaldiscs");
    if (disc == SIZE_MAX || total == SIZE_MAX) return 0;
    std::size_t changed = 0;
    for (std::size_t t = 0; t < state.tracks.get_count(); ++t) {
        const metaField_t::values_t& totals = fields[total]->values(t);
        // Only tracks whose first total is 1 count, so "1" and "01" are cleared, while "2" or no
        // total leaves both fields alone.
        if (totals.empty() || leading_integer(totals[0]) != 1) continue;
        fields[disc]->setValues(t, {});
        fields[total]->setValues(t, {});
        ++changed;
    }
    if (changed == 0) {
        state.setStatusText("No disc number information was removed.");
        return 0;
    }
    std::vector<std::size_t> removed;
    // Sorted as erase_rows requires: disc at 7 and total at 4 are visited as 4, 7. A field goes
    // only if it is now empty for all tracks and is not a standard one.
    for (std::size_t row : {std::min(disc, total), std::max(disc, total)})
        if (fields[row]->allTracksEmpty() && !state.isStandardField(row)) removed.push_back(row);
    erase_rows(fields, removed);
    mark_metadata_modified(state);
    state.setStatusText(changed == 1
                            ? "Removed disc number information from 1 track."
                            : "Removed disc number information from " + std::to_string(changed) + " tracks.");
    return changed;
}

bool valid_new_field_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Leaves printable ASCII without the three signs: a space passes, while the UTF-8 bytes of
        // an accented letter are above 0x7E and fail.
        if (u < 0x20 || u > 0x7E || c == '%' || c == '<' || c == '>') return false;
    }
    return true;
}

new_field_result add_new_field(CPropertiesState& state, const std::string& name, const std::string& value) {
    // Checked first and without a status text, so a name still holding the prompt is not reported
    // as invalid.
    if (name.find(new_field_prompt) != std::string::npos) return {new_field_result::prompt};
    if (!valid_new_field_name(name)) {
        state.setStatusText("\"" + name + "\" is not a valid field name.");
        return {new_field_result::invalid};
    }
    if (!state.fields) state.fields = std::make_shared<fieldList_t>();
    const std::size_t existing = find_row(*state.fields, name.c_str());
    if (existing != SIZE_MAX) {
        state.setStatusText("A field named \"" + name + "\" already exists.");
        return {new_field_result::exists, existing};
    }
    state.addedFields.insert(name);
    auto field = std::make_shared<metaField_t>(name, state.tracks.get_count());
    field->setFromText(metaField_t::allTracks, value, state.fieldInfo);
    state.fields->push_back(std::move(field));
    mark_metadata_modified(state);
    return {new_field_result::added, state.fields->size() - 1};
}

void auto_track_numbers_into_list(CPropertiesState& state) {
    if (!state.fields) state.fields = std::make_shared<fieldList_t>();
    const std::size_t count = state.tracks.get_count();
    auto number = std::make_shared<metaField_t>("tracknumber", count);
    auto total = std::make_shared<metaField_t>("totaltracks", count);
    auto_track_numbers(state.tracks, *number, *total);
    // A field already in the list is replaced in place, with its values for all tracks; a missing
    // one is appended, tracknumber first.
    for (const metaFieldPtr& made : {number, total}) {
        const std::size_t row = find_row(*state.fields, made->name().c_str());
        if (row == SIZE_MAX)
            state.fields->push_back(made);
        else
            (*state.fields)[row] = made;
    }
    mark_metadata_modified(state);
}

} // namespace MultiProperties
