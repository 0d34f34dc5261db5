// The metadata model of the Properties dialog: which fields are standard and
// how they are shown, which are multi-line or multi-value, the values of one
// field over every selected track (metaField_t), the field list built from
// the tracks' info records, and the filter that writes edited fields back.
//
// Fields, field lists and fieldInfo_t snapshots belong to the main thread.
// field_edit_filter only reads its own copies and may run on a tag-update
// thread.
#pragma once

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace MultiProperties {

// ASCII case-insensitive ordering of field names.
struct ascii_nocase_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

// A snapshot of the field settings, taken when a dialog or tool starts.
struct fieldInfo_t {
    struct standard_field {
        std::string name;
        std::string display;
    };
    std::vector<standard_field> standardFields;
    std::set<std::string, ascii_nocase_less> multiLineFields;
    std::set<std::string, ascii_nocase_less> multiValueFields;

    // Builds a snapshot from the three setting texts. Invalid and duplicate
    // standard names are skipped without a message.
    static fieldInfo_t parse(const char* standardFields, const char* multiLineFields,
                             const char* multiValueFields);
    // Reads the current settings.
    static fieldInfo_t load();

    bool isMultiValue(const std::string& name) const { return multiValueFields.count(name) != 0; }
    bool isMultiLine(const std::string& name) const { return multiLineFields.count(name) != 0; }
};

// The advanced-settings branch that holds the settings of the Properties
// dialog ("properties.titleDisplay" and the others).
inline constexpr GUID properties_settings_branch = {
    0x5D59D46E, 0x6B72, 0x48D1, {0xAE, 0xB4, 0x55, 0x86, 0x85, 0x10, 0x27, 0x0E}};

// The current "properties.titleDisplay" script text.
std::string properties_title_display();
// The "properties.autoAppendSuggested" setting: whether a suggested value is
// appended to what the user types in a value cell.
bool properties_auto_append_suggested();

// The field-name suggestion history, newest first (at most 256 names).
// Main thread.
std::vector<std::string> field_name_suggestions();
// Puts name first, dropping an equal entry.
void field_name_suggestions_add(const std::string& name);

// The display name of a field: its configured name when standard, else
// "<" + the name in upper case + ">".
std::string field_display_name(const fieldInfo_t& info, const char* name);

// "Edit value : <display name>", or "Add new field" without a field.
std::string field_editor_title(const fieldInfo_t& info, const char* nameOrNull);

// The text that opens a summary of differing values.
inline constexpr const char* multiple_values_marker = "\xC2\xAB"
                                                      "multiple values"
                                                      "\xC2\xBB";

// The window title for a selection: "Properties - N items", or for one track
// "Properties - " followed by formattedTitle.
std::string properties_window_title(std::size_t trackCount, const std::string& formattedTitle);

// One metadata field over the selected tracks.
class metaField_t {
public:
    using values_t = std::vector<std::string>;
    static constexpr std::size_t allTracks = SIZE_MAX;

    metaField_t(std::string name, std::size_t trackCount)
        : m_name(std::move(name)), m_trackCount(trackCount) {}

    const std::string& name() const { return m_name; }
    std::size_t trackCount() const { return m_trackCount; }

    // Replaces track t's values (every track for allTracks) when they differ;
    // returns whether anything changed. An empty list removes the entry.
    bool setValues(std::size_t t, const values_t& values);
    bool setValue(std::size_t t, const std::string& value) { return setValues(t, values_t{value}); }
    // Sets from the text of an editor: a multi-value field splits at every
    // ";", dropping leading spaces of each piece; otherwise a non-empty text
    // is one value and an empty text none.
    bool setFromText(std::size_t t, const std::string& text, const fieldInfo_t& info);
    // The values of track t; empty when it has none.
    const values_t& values(std::size_t t) const;
    std::string joined(std::size_t t) const;
    bool allTracksEqual() const;
    bool allTracksEmpty() const;
    std::string multipleValuesText() const;
    // The joined values of track 0 when all tracks agree, else the
    // multiple-values text.
    std::string displayText() const;
    void copyTrack0ToAll();
    void removeValues(std::size_t t) { m_values.erase(t); }
    // Adds track t's values under the field's name; nothing without values.
    void writeTo(std::size_t t, file_info& out) const;

private:
    std::string m_name;
    std::size_t m_trackCount;
    std::map<std::size_t, values_t> m_values;
};

using metaFieldPtr = std::shared_ptr<metaField_t>;
using fieldList_t = std::vector<metaFieldPtr>;

// The field list of the tracks' records (null entries stand for tracks
// without info): the standard fields first in their configured order, then
// every other field sorted by name ignoring case.
fieldList_t build_field_list(const std::vector<const file_info*>& infos, const fieldInfo_t& settings);

// Whether a record's metadata differs from what the list holds for track t.
bool metadata_differs(const fieldList_t& fields, std::size_t t, const file_info& info);

// Writes an edited field list back into the tracks' records.
class field_edit_filter {
public:
    // replayGain, when given, holds one record per track.
    field_edit_filter(const fieldList_t& fields, const metadb_handle_list_t& tracks,
                      std::optional<std::vector<replaygain_record>> replayGain, bool force);

    // Rewrites info for the track when needed and returns whether it did.
    // Tracks not in the list are left alone.
    bool apply(const metadb_handle_ptr& track, file_info& info) const;

private:
    fieldList_t m_fields;
    // (handle, track index), sorted by handle for the lookup.
    std::vector<std::pair<metadb_handle*, std::size_t>> m_index;
    std::optional<std::vector<replaygain_record>> m_replayGain;
    bool m_force;
};

} // namespace MultiProperties
