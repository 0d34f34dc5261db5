// A file that carries a cue sheet in its "cuesheet" tag, seen as one track
// per audio track of the sheet. Track edits go back into the file as the
// sheet plus per-track fields "cue_trackNN_<name>" for what the sheet cannot
// hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/sdk/cue/cue_parser.h"

// ASCII letters alike; bytes from 0x80 compared raw.
struct cue_field_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

// A detached copy of a file_info.
class info_record {
public:
    using meta_map = std::map<std::string, std::vector<std::string>, cue_field_name_less>;
    using info_map = std::map<std::string, std::string, cue_field_name_less>;

    void from_info(const file_info& info);
    void to_info(file_info& out) const;
    void overwrite_info_from(const file_info& info);
    // The named field's values := those of the field at index of info;
    // removed when that field has none.
    void set_meta_from(const std::string& name, const file_info& info, std::size_t index);

    meta_map m_meta;
    info_map m_info;
    replaygain_record m_replaygain;
    double m_length = 0;
};

struct cue_track_record {
    info_record m_info;
    std::string m_file;
    std::string m_flags;
    t_cuesheet_index_list m_index_list;
};

class cue_embedded_tracks {
public:
    // Rebuilds every record from the file's info. An unreadable sheet, or
    // one with an INDEX 01 beyond the end, is reported on the console and
    // leaves one track; an empty track range throws exception_io_data.
    void load_from_info(const file_info& info);
    // What is to be stored in the file: the sheet and the fields it cannot
    // hold.
    void store_to_info(file_info& out) const;
    // Track n's metadata := that of info. exception_io_data for a missing n.
    void set_track_meta(uint32_t n, const file_info& info);
    // Track 0 is the whole file. exception_io_data for a missing n.
    void track_info(uint32_t n, file_info& out) const;
    // Start (INDEX 01, seconds) and length.
    std::pair<double, double> track_range(uint32_t n) const;
    bool has_cue_sheet() const { return m_tracks.size() > 1; }
    std::size_t track_count() const { return m_tracks.empty() ? 0 : m_tracks.size() - 1; }
    // The track number of the index-th track; 0 when out of range.
    uint32_t track_number_at(std::size_t index) const;
    // Only the layout: one FILE "Image.wav", the tracks, flags and indexes.
    std::string layout_sheet_text() const;

private:
    const cue_track_record& record(uint32_t n) const;
    std::map<uint32_t, cue_track_record> m_tracks;
};
