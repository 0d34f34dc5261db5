#include "plugins/playcount/stats_fields.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "plugins/playcount/stats_keys.h"
#include "sdk/service/exceptions.h"

namespace playcount {

namespace {

constexpr const char* field_names[] = {"first_played", "last_played", "play_count",   "played_per_day",
                                       "added",        "rating",      "rating_stars", "rating_stars_fixed"};
constexpr uint32_t field_count = 8;

constexpr const char* black_star = "\xE2\x98\x85";
constexpr const char* white_star = "\xE2\x98\x86";

void check_index(uint32_t index) {
    if (index >= field_count) tlyn_bug_check("playcount fields: no such field");
}

void write(titleformat_text_out* out, const char* text) {
    out->write(titleformat_inputtypes::unknown, text);
}

bool write_time(titleformat_text_out* out, uint64_t filetime) {
    if (filetime == 0) {
        write(out, "N/A");
        return false;
    }
    write(out, zcl::filetime_to_text(filetime).c_str());
    return true;
}

bool write_per_day(titleformat_text_out* out, const t_playback_stats& s) {
    double per_day = 0;
    if (s.first_played != 0 && s.last_played != 0 && s.count != 0) {
        const double span = s.last_played * 1e-7 - s.first_played * 1e-7;
        if (span > 0) {
            const double count = static_cast<double>(s.count);
            per_day = std::fmin(count, (count - 1) * (86400 / span));
        }
    }
    if (!(per_day > 0)) {
        write(out, "?");
        return false;
    }
    const long long hundredths = std::llround(per_day * 100);
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%02lld", hundredths / 100, hundredths % 100);
    write(out, text);
    return true;
}

bool write_rating(titleformat_text_out* out, uint32_t index, uint32_t rating) {
    if (rating == rating_none) {
        write(out, "");
        return false;
    }
    const uint32_t stars = stars_of_rating(rating);
    std::string text;
    if (index == 5) {
        text = std::to_string(stars);
    } else {
        for (uint32_t i = 0; i < stars; ++i)
            text += black_star;
        if (index == 7)
            for (uint32_t i = stars; i < 5; ++i)
                text += white_star;
    }
    write(out, text.c_str());
    return true;
}

} // namespace

uint32_t stats_field_provider::get_field_count() {
    return field_count;
}

void stats_field_provider::get_field_name(uint32_t index, zcl::string_base& out) {
    check_index(index);
    out.set_bounded(field_names[index]);
}

bool stats_field_provider::process_field(uint32_t index, metadb_handle* handle, titleformat_text_out* out) {
    check_index(index);
    const t_playback_stats s = stats_for_handle(*handle);
    switch (index) {
    case 0:
        return write_time(out, s.first_played);
    case 1:
        return write_time(out, s.last_played);
    case 2:
        write(out, std::to_string(s.count).c_str());
        return s.count != 0;
    case 3:
        return write_per_day(out, s);
    case 4:
        return write_time(out, s.added);
    default:
        return write_rating(out, index, s.rating);
    }
}

} // namespace playcount
