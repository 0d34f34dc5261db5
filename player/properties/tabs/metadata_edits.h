// The edits of the Metadata tab on the dialog's field list: removing and
// cropping rows, the bulk value commands, the disc-number clean-up and
// adding a field. They change only the shared state; the list window
// refreshes its rows from what they return.
//
// Main thread, like the state.
#pragma once

#include "player/properties/fields/value_transforms.h"
#include "player/properties/state/properties_state.h"

#include <string>
#include <vector>

namespace MultiProperties {

// Sets the metadata-modified flag, firing modifiedChanged when it turns on.
void mark_metadata_modified(CPropertiesState& state);

// The text of a Value cell: the display text cut at its first CR or LF or
// after 500 characters, with " (...)" when cut.
std::string metadata_value_cell_text(const metaField_t& field);

// Removes the rows (positions in state.fields): a standard field is emptied
// and keeps its row, any other row goes. Returns the removed positions in
// ascending order; the edit is marked when anything changed.
std::vector<std::size_t> remove_field_rows(CPropertiesState& state, const std::vector<std::size_t>& rows);
// Removes every row that is not in keep.
std::vector<std::size_t> crop_field_rows(CPropertiesState& state, const std::vector<std::size_t>& keep);

// Capitalize or clean up the values of the rows. Clean up then drops blank
// values, and rows left without any value (standard rows are kept,
// emptied). Returns the removed positions.
void capitalize_field_rows(CPropertiesState& state, const std::vector<std::size_t>& rows);
std::vector<std::size_t> clean_up_field_rows(CPropertiesState& state, const std::vector<std::size_t>& rows);

// Empties "discnumber" and "totaldiscs" of every track whose first
// totaldiscs value reads as 1, removes non-standard rows left empty and sets
// the status text. Returns the number of tracks changed.
std::size_t fix_bogus_disc_numbers(CPropertiesState& state);

// The number read from the start of a text as the C library reads a decimal
// integer: leading blanks, one sign, digits up to the first non-digit; 0
// without digits.
long long leading_integer(const std::string& text);

// The text shown for a new field's name until the user types one.
inline constexpr const char* new_field_prompt = "\xC2\xAB"
                                                "enter field name"
                                                "\xC2\xBB";

struct new_field_result {
    enum kind_t { added, prompt, invalid, exists } kind;
    // The new row, or the row of the field that already exists.
    std::size_t row = SIZE_MAX;
};
// Checks the name typed in the pending row and, when it is usable, appends
// a field with the value on every track. Invalid and existing names set the
// status text; the edit is marked only when a field was added.
new_field_result add_new_field(CPropertiesState& state, const std::string& name, const std::string& value);

// Whether a text is usable as a field name: not empty, printable ASCII, no
// "%", "<" or ">".
bool valid_new_field_name(const std::string& name);

// Fills new "tracknumber" and "totaltracks" fields from the tracks' folders
// and puts them into the list (replacing rows of those names, appending
// otherwise); the edit is marked.
void auto_track_numbers_into_list(CPropertiesState& state);

} // namespace MultiProperties
