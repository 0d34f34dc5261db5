// Cue sheets: the track record shared by reader and writer, the line parser
// with its event interface, the two consumers of those events (the track
// list and one track's metadata), the whole-sheet parse and the cue time
// format (minutes:seconds:frames, 75 frames a second).
//
// All text is UTF-8; keywords are compared without regard to ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/containers/chain_list.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"

// 100 positions in seconds from the start of the file; element n is INDEX n,
// 0.0 means not set.
struct t_cuesheet_index_list {
    double m_positions[100] = {};
    double& operator[](std::size_t n) { return m_positions[n]; }
    double operator[](std::size_t n) const { return m_positions[n]; }
    double start() const { return m_positions[1]; }
    double pregap() const { return m_positions[1] - m_positions[0]; }
    void reset() { *this = t_cuesheet_index_list{}; }
};

namespace cue_creator {

// One TRACK of a sheet.
struct t_entry {
    file_info_impl m_infos;      // metadata and technical fields; AUDIO tracks only
    std::string m_file;          // name on the FILE line in force
    std::string m_file_type;     // type word of that FILE line, as written
    std::string m_flags;         // text after FLAGS; empty without a FLAGS line
    std::string m_track_type;    // type word of the TRACK line, as written
    uint32_t m_track_number = 0; // 1 to 999
    t_cuesheet_index_list m_index_list;
};

using t_entry_list = zcl::chain_list<t_entry>;

} // namespace cue_creator

// A syntax or consistency error inside the parser.
class exception_cue : public std::runtime_error {
public:
    explicit exception_cue(const std::string& message) : std::runtime_error(message) {}
};

class exception_cue_tracktype : public exception_cue {
public:
    exception_cue_tracktype() : exception_cue("Not an audio track") {}
};

// The events of the line parser; texts are pointer and length, not
// terminated.
class cue_sheet_events {
public:
    virtual void on_file(const char* name, std::size_t name_length, const char* type, std::size_t type_length) {
        (void)name, (void)name_length, (void)type, (void)type_length;
    }
    virtual void on_track(uint32_t number, const char* type, std::size_t type_length) {
        (void)number, (void)type, (void)type_length;
    }
    virtual void on_pregap(uint32_t frames) { (void)frames; }
    virtual void on_index(uint32_t index, uint32_t frames) { (void)index, (void)frames; }
    virtual void on_title(const char* text, std::size_t length) { (void)text, (void)length; }
    virtual void on_performer(const char* text, std::size_t length) { (void)text, (void)length; }
    virtual void on_songwriter(const char* text, std::size_t length) { (void)text, (void)length; }
    virtual void on_isrc(const char* text, std::size_t length) { (void)text, (void)length; }
    virtual void on_catalog(const char* text, std::size_t length) { (void)text, (void)length; }
    // Everything after REM.
    virtual void on_rem(const char* text, std::size_t length) { (void)text, (void)length; }
    virtual void on_flags(const char* text, std::size_t length) { (void)text, (void)length; }
    // Not called by the parser; the metadata consumer routes into it.
    virtual void on_meta(const char* name, std::size_t name_length, const char* value, std::size_t value_length) {
        (void)name, (void)name_length, (void)value, (void)value_length;
    }

protected:
    ~cue_sheet_events() = default;
};

namespace cue_parser {

// The error that leaves the parser.
TLYN_DECLARE_EXCEPTION_WITHOUT_DEFAULT(exception_bad_cuesheet, tamberlyne_io::exception_io_data);

// Appends one record per TRACK line, in sheet order. Throws
// exception_bad_cuesheet; records appended before the error stay.
void parse_sheet(const char* sheet, cue_creator::t_entry_list& out);
// Splits the text into lines and parses each; an exception_cue gets
// " (line N)" added.
void parse_lines(const char* text, cue_sheet_events& events);
// One line; at most one event.
void parse_line(const char* line, std::size_t length, cue_sheet_events& events);

} // namespace cue_parser

// Frames of a cue time ("mm:ss:ff", "ss:ff" or "ff"); the text ends at its
// length or a NUL. Throws cue_parser::exception_bad_cuesheet
// "invalid INDEX time syntax", also for a value beyond 32 bits.
uint32_t cue_index_time_to_frames(const char* text, std::size_t length);
double cue_index_time_to_seconds(const char* text, std::size_t length);
// False for a missing text or any parse error.
bool cue_try_parse_index_time(const char* text, double& out);
// Rounded to the nearest frame, halves away from zero; at least two digits
// of minutes.
std::string cue_seconds_to_index_time(double seconds);

// The technical fields "referenced_offset", "pregap" and "index 02" to
// "index 99" of a track's positions; "index 00" and "index 01" are removed.
void cue_index_list_to_info(const t_cuesheet_index_list& list, file_info& info);
// The reverse, with the track's start (INDEX 01) in seconds. True when
// "pregap" or one of the index fields was read.
bool cue_index_list_from_info(t_cuesheet_index_list& list, const file_info& info, double start);
