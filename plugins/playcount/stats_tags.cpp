// Reading and writing the statistics tag fields.
#include "plugins/playcount/stats_tags.h"

#include <ctime>
#include <limits>
#include <string>

#include "foundation/zcl/containers/bit_array.h"

namespace playcount {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t filetime_epoch_offset = 11644473600;
constexpr uint64_t filetime_per_second = 10000000;

// Null when the field is missing or has no value; further values of the field are ignored. The
// pointer belongs to info, so use it before info is changed.
const char* first_value(const file_info& info, const char* name) {
    const std::size_t index = info.find_meta_field(name);
    if (index == field_not_found || info.count_meta_values(index) == 0) return nullptr;
    return info.meta_value_at(index, 0);
}

void remove_field(file_info& info, const char* name) {
    const std::size_t index = info.find_meta_field(name);
    if (index != field_not_found) info.remove_meta_fields(zcl::bit_array_one(index));
}

// 0 means not set in a record, so it is expressed by the absence of the field, never by a written
// "0".
void set_or_remove(file_info& info, const char* name, uint64_t value) {
    if (value == 0)
        remove_field(info, name);
    else
        info.replace_meta_field(name, std::to_string(value).c_str());
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A cursor that only moves forward over the text. The skipping methods and take accept a missing
// character, while digits and fraction throw exception_time_error when the text does not fit. It
// views the text without owning it, so the text must outlive the reader.
class date_reader {
public:
    explicit date_reader(std::string_view text) : m_text(text) {}

    void skip_spaces() {
        while (m_pos < m_text.size() && is_space(m_text[m_pos]))
            ++m_pos;
    }
    void skip_optional(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) ++m_pos;
    }
    bool take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Demands exactly n digits: a month written as "1-" fails at the dash instead of being read as
    // January.
    int digits(int n) {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (m_pos >= m_text.size() || m_text[m_pos] < '0' || m_text[m_pos] > '9')
                throw exception_time_error();
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        return value;
    }
    // The fraction as milliseconds: at most three digits count, more would
    // name a value above 999.
    int fraction() {
        int value = 0;
        int count = 0;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos++] - '0');
            // A fourth digit makes the whole text invalid; it is not cut off.
            if (++count > 3) throw exception_time_error();
        }
        // A point must be followed by a digit, so "12:30:45." is refused.
        if (count == 0) throw exception_time_error();
        return value;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

uint64_t read_time(const file_info& info, const char* timestamp_field, const char* text_field,
                   bool text_dates) {
    const char* stamp = first_value(info, timestamp_field);
    uint64_t value = stamp ? leading_digit_number(stamp) : 0;
    // The timestamp field wins. The text is parsed only when the timestamp is missing, 0 or does
    // not start with a digit, so a bad date text beside a good timestamp does no harm.
    if (value == 0 && text_dates) {
        const char* text = first_value(info, text_field);
        if (text) value = filetime_from_date_text(text);
    }
    return value;
}

} // namespace

uint64_t leading_digit_number(std::string_view text) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (char c : text) {
        // Stops at the first other character: "12 plays" gives 12, and "abc" or an empty text
        // gives 0.
        if (c < '0' || c > '9') break;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the product itself could wrap. A number too large for 64
        // bits becomes the maximum instead of a small wrong value.
        if (value > (max - digit) / 10) return max;
        value = value * 10 + digit;
    }
    return value;
}

uint64_t filetime_from_date_text(std::string_view text) {
    date_reader r(text);
    r.skip_spaces();
    std::tm tm{};
    const int year = r.digits(4);
    // Separators and spaces are optional, so "2024-01-05 12:30:45" and "20240105123045" read
    // alike.
    r.skip_optional('-');
    const int month = r.digits(2);
    r.skip_optional('-');
    const int day = r.digits(2);
    r.skip_spaces();
    const int hour = r.digits(2);
    r.skip_optional(':');
    const int minute = r.digits(2);
    r.skip_optional(':');
    const int second = r.digits(2);
    int ms = 0;
    if (r.take('.')) ms = r.fraction();
    // File times start in 1601, hence the lower limit on the year.
    if (year <= 1600 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59 || ms > 999)
        throw exception_time_error();
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // let the zone's rules decide summer time at that date
    // mktime takes the fields as local time, so the same text gives different file times in
    // different time zones.
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) throw exception_time_error();
    // Moves the origin from 1970 to 1601: t = 0 becomes 11644473600 seconds, or 116444736000000000
    // units.
    const int64_t seconds = static_cast<int64_t>(t) + filetime_epoch_offset;
    // A local time at the very start of 1601 can lie before the origin in UTC; the cast below
    // would turn it into a huge value.
    if (seconds < 0) throw exception_time_error();
    return static_cast<uint64_t>(seconds) * filetime_per_second + static_cast<uint64_t>(ms) * 10000;
}

void stamp_stats_into_tags(const t_playback_stats& stats, file_info& info) {
    set_or_remove(info, "last_played_timestamp", stats.last_played);
    set_or_remove(info, "first_played_timestamp", stats.first_played);
    set_or_remove(info, "added_timestamp", stats.added);
    // All three names that reading accepts are cleared first. Otherwise a count of 0 would leave
    // an old playback_counter behind, and the next read would bring that count back.
    remove_field(info, "play_count");
    remove_field(info, "play_counter");
    remove_field(info, "playback_counter");
    if (stats.count != 0) info.replace_meta_field("play_count", std::to_string(stats.count).c_str());
    // The tag holds whole stars, not the stored value: 160 is written as "3" and reads back as
    // 149.
    if (stats.rating == rating_none)
        remove_field(info, "rating");
    else
        info.replace_meta_field("rating",
                                std::to_string(stars_of_rating(rating_of_stored(stats.rating))).c_str());
}

stats_from_tags read_stats_from_tags(const file_info& info, bool text_dates) {
    stats_from_tags out;
    t_playback_stats& s = out.stats;
    s.last_played = read_time(info, "last_played_timestamp", "last_played", text_dates);
    s.first_played = read_time(info, "first_played_timestamp", "first_played", text_dates);
    s.added = read_time(info, "added_timestamp", "added", text_dates);
    // The first name present decides, even when its value is 0; the later ones are then not
    // consulted.
    for (const char* name : {"play_count", "play_counter", "playback_counter"}) {
        if (const char* v = first_value(info, name)) {
            s.count = leading_digit_number(v);
            out.flags |= tag_has_count;
            break;
        }
    }
    if (const char* v = first_value(info, "rating")) {
        const uint64_t n = leading_digit_number(v);
        // Limited before the cast to 32 bits, so a huge number cannot wrap to a low rating: "100"
        // counts as 5 stars and gives 234. "0" gives 21, a rating of zero stars.
        s.rating = rating_of_stars(static_cast<uint32_t>(n < 5 ? n : 5));
        out.flags |= tag_has_rating;
    }
    // This step must precede the next, which builds on first_played. With only a last-played time
    // of 500, first played becomes 500 and then added does too; an added time of 900 would also be
    // lowered to 500.
    if (s.first_played == 0 && s.last_played != 0) s.first_played = s.last_played;
    if (s.first_played != 0 && (s.added == 0 || s.added > s.first_played)) s.added = s.first_played;
    // Set after the times were filled in, so a derived time is flagged, and imported, like one
    // read from a field.
    if (s.first_played) out.flags |= tag_has_first_played;
    if (s.last_played) out.flags |= tag_has_last_played;
    if (s.added) out.flags |= tag_has_added;
    return out;
}

} // namespace playcount
