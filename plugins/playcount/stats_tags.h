// The statistics as file tags: the fields that carry them, the writing of a
// record into a track's info record and its reading back. Pure functions on
// file_info; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"

namespace playcount {

// A date text that is not one, or names no valid local time.
TLYN_DECLARE_EXCEPTION(exception_time_error, tamberlyne_io::detail::exception_with_text, "Invalid time");

// Which values read_stats_from_tags found.
enum stats_tag_flags : uint32_t {
    tag_has_count = 1,
    tag_has_first_played = 2,
    tag_has_last_played = 4,
    tag_has_added = 8,
    tag_has_rating = 16,
};

struct stats_from_tags {
    t_playback_stats stats;
    uint32_t flags = 0;
};

// The decimal value of the digits text begins with; 0 when it begins with
// anything else. Saturates at the largest 64-bit value rather than wrapping.
uint64_t leading_digit_number(std::string_view text);

// "YYYY-MM-DD hh:mm:ss[.fff]" (dashes and colons optional, leading and
// inner whitespace allowed) as local time of the process's time zone, to a
// file time. Throws exception_time_error.
uint64_t filetime_from_date_text(std::string_view text);

// Writes the record into info: the three timestamps (removed when 0), the
// count (removed when 0, its two older names always), the rating in stars
// (removed when not rated).
void stamp_stats_into_tags(const t_playback_stats& stats, file_info& info);

// The record the tags of info hold. With text_dates, a missing timestamp is
// read from the older date-text field; an invalid one throws
// exception_time_error.
stats_from_tags read_stats_from_tags(const file_info& info, bool text_dates);

} // namespace playcount
