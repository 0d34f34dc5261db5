// The auto-fill pattern engine: turns one source text per track (its file
// name, one clipboard line, or a script's result) into field values, read out
// by a pattern such as "%tracknumber% - %artist% - %title%".
//
// Paths are the display form of the program's file:// paths, with "/"; both
// "/" and "\" separate folder levels in patterns and in sources (":" and "|"
// count as separators too).
//
// Threads: CAutoFillCommon belongs to the thread of the dialog that owns it;
// only fetchAllData runs rows on worker threads, each row on exactly one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace autofill {

// The standard-fields table the pattern's tokens are looked up in: a field
// name with the name shown for it.
struct field_entry {
    std::string field_name;
    std::string display_name;
};

struct AutoFillPattern {
    std::size_t separatorCount = 0; // '/', '\', ':' and '|' in the whole text
    std::string text;
    std::vector<std::string> fieldNames;        // canonical names, in order, repeats kept
    std::map<std::string, std::string> aliases; // token as typed -> canonical name
};

struct AutoFillRow {
    std::string source;
    std::map<std::string, std::string> values;
    bool computed = false;
};

enum class AutoFillSource : int32_t { fileName = 0, clipboardLines = 1, otherFields = 2 };

using value_map = std::map<std::string, std::string>;

// Parses pattern text; tokens whose name is a display name of the table map
// to that entry's field name.
AutoFillPattern parsePattern(const std::string& text, const std::vector<field_entry>& table);

// The last separatorCount + 1 components of path, never past a doubled
// separator or the start of the text.
std::string pathTail(const std::string& path, std::size_t separatorCount);

// The file-name source of one path: its tail, in form C, without the
// extension and with blanks and underscores folded to single spaces.
std::string fileNameSource(const std::string& path, std::size_t separatorCount);

// Leading spaces, tabs and underscores dropped, inner runs become one space,
// a trailing run dropped.
std::string normalizeBlanks(const std::string& text);

// Reads text by pattern from the front; unmatched = bytes of text left after
// the last field.
value_map matchForward(const AutoFillPattern& pattern, const std::string& text, std::size_t& unmatched);
// The same from the end.
value_map matchBackward(const AutoFillPattern& pattern, const std::string& text, std::size_t& unmatched);
// Forward matching, replaced by backward matching when only that one
// consumes the whole text.
value_map matchValues(const AutoFillPattern& pattern, const std::string& text);

// Clipboard text in lines: split at LF, a CR before each LF dropped; the text
// after the last LF is a line too.
std::vector<std::string> splitClipboardLines(const std::string& text);

// Words start after blanks and punctuation; their first letter is upper-cased,
// every other letter lower-cased.
std::string capitalizeValue(const std::string& value);

// Threads that compute rows: one per 2000 rows, at least 1, at most the
// hardware's (0 counts as 1).
unsigned workerCount(std::size_t rows, unsigned hardwareThreads);

// The engine of one dialog. The source of a track is asked through
// sourceOfTrack (index, source kind, clipboard lines) so that the track list,
// its paths and its scripts stay with the caller; it must be safe to call from
// worker threads.
class CAutoFillCommon {
public:
    using source_function = std::function<std::string(std::size_t track, AutoFillSource kind,
                                                      const std::vector<std::string>& clipboardLines)>;

    // trackCount rows; fieldTable is the standard-fields table; readClipboard
    // returns the clipboard text (empty when it cannot be read).
    CAutoFillCommon(std::size_t trackCount, std::vector<field_entry> fieldTable,
                    source_function sourceOfTrack, std::function<std::string()> readClipboard);

    void setSourceKind(AutoFillSource kind) { m_sourceKind = kind; }
    AutoFillSource sourceKind() const { return m_sourceKind; }
    void forgetClipboard() { m_clipboardRead = false; }
    void setCapitalize(bool on) { m_capitalize = on; }
    bool capitalize() const { return m_capitalize; }

    // Drops every row and parses the pattern; reads the clipboard once in
    // clipboard mode. Turns capitalisation off.
    void setPatternAndSource(const std::string& pattern);

    std::size_t rowCount() const { return m_rows.size(); }
    // Computes the row on first use. The reference holds until the next reset.
    const AutoFillRow& getRow(std::size_t index);
    // The same row for changing its values in place (a corrected cell, a
    // re-cased row).
    AutoFillRow& editRow(std::size_t index) {
        computeRow(index);
        return m_rows[index];
    }
    // Whether the row was computed since the last reset; computes nothing.
    bool isComputed(std::size_t index) const { return index < m_rows.size() && m_rows[index].computed; }
    // Computes every row, on several threads from 4000 rows on.
    void fetchAllData(unsigned hardwareThreads);
    // Re-cases every value of a row; true when one changed.
    bool capitalizeValues(AutoFillRow& row);

    const std::vector<std::string>& fieldNames() const { return m_pattern.fieldNames; }
    // Display titles of the pattern's fields: the table's display name, else
    // the name upper-cased between "<" and ">".
    std::vector<std::string> columnTitles() const;

private:
    void computeRow(std::size_t index);

    std::vector<AutoFillRow> m_rows;
    std::vector<field_entry> m_fieldTable;
    source_function m_sourceOfTrack;
    std::function<std::string()> m_readClipboard;
    AutoFillPattern m_pattern;
    bool m_capitalize = false;
    AutoFillSource m_sourceKind = AutoFillSource::fileName;
    std::vector<std::string> m_clipboardLines;
    bool m_clipboardRead = false;
    std::string m_clipboardText;
};

} // namespace autofill
