// The tag sanitizer's field side: which metadata fields survive a clean-up,
// and the fixes applied to the fields that do (dates cut to the year, the
// disc numbers of single-disc albums, ReplayGain kept or cleared).
//
// Threads: a keep_filter is built once per job and then only read, so it may
// be shared by pointer between threads.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

class file_info;

namespace tag_sanitizer {

// The options of one clean-up job, filled from the stored settings.
struct sanitizer_options {
    bool keep_front_cover_only = false;
    bool move_front_cover = false;
    bool keep_replaygain = true;   // the ReplayGain record and "iTunNORM"
    bool shorten_dates = true;     // "date" values to their four-digit year
    bool drop_single_disc = false; // "discnumber" and "totaldiscs" when totaldiscs is 1
    std::string fields_to_keep;    // comma-separated names and wildcard patterns
    std::string external_cover_names;
};

class keep_filter {
public:
    // Splits options->fields_to_keep at every ",". Blanks around each name are
    // dropped, so "title, artist" keeps the artist; names holding "*" or "?"
    // become wildcard patterns.
    explicit keep_filter(std::shared_ptr<const sanitizer_options> options);

    // True when name is on the list (ASCII letters compared without case) or
    // matches one of its patterns.
    bool is_field_kept(const char* name) const;
    // True when the list names at least one field or pattern.
    bool has_entries() const { return !m_names.empty() || !m_patterns.empty(); }
    const sanitizer_options& options() const { return *m_options; }

    // Applies the filter and the options to one record: ReplayGain cleared
    // unless kept, dates shortened, single-disc numbers dropped, every field
    // not kept removed.
    void fix_fields(file_info& info) const;

private:
    struct ascii_less {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::shared_ptr<const sanitizer_options> m_options;
    std::set<std::string, ascii_less> m_names;
    std::vector<std::string> m_patterns;
};

} // namespace tag_sanitizer
