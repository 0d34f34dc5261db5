/*
 * Splits cue sheet text into lines, turns each line into a call on a cue_sheet_events handler, and
 * builds track entries with files, index positions and metadata from those calls. parse_sheet
 * drives it: a first pass over the text builds the list of tracks, then each AUDIO entry gets a
 * further pass over the same text to collect its metadata. A handler keeps the current track
 * between calls, so lines must arrive in sheet order, and finish() has to follow the last one.
 * Errors raised while a line is handled gain its line number in parse_lines, and parse_sheet turns
 * them into exception_bad_cuesheet. Positions are counted in frames of 1/75 second while reading
 * and kept as seconds in the index lists, which can also be written to and read back from info
 * fields.
 */
#include "plugins/video/sdk/cue/cue_parser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Works on ASCII only and does not depend on the locale, so the bytes of a UTF-8 name pass through
// unchanged.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

// A run of decimal digits as a number; false when it is empty, holds another
// byte or exceeds 32 bits.
bool digits_value(std::string_view digits, uint32_t& out) {
    // The range test runs after each digit: value is at most UINT32_MAX before the multiplication,
    // so the 64-bit sum cannot wrap however long the run is. out is written only on success.
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        value = value * 10 + uint64_t(c - '0');
        if (value > UINT32_MAX) return false;
    }
    out = uint32_t(value);
    return true;
}

// A cursor over one line.
struct line_reader {
    // A view into the caller's text. The words cut from it are not NUL-terminated, which is why
    // the events take a pointer together with a length.
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    std::size_t skip_blanks() {
        const std::size_t from = pos;
        while (!at_end() && is_blank(text[pos]))
            ++pos;
        return pos - from;
    }
    std::string_view word() {
        const std::size_t from = pos;
        while (!at_end() && !is_blank(text[pos]))
            ++pos;
        return text.substr(from, pos - from);
    }
    std::string_view rest() const { return text.substr(pos); }
};

// The rest trimmed at both ends; a pair of enclosing double quotes removed.
std::string_view trimmed_unquoted(std::string_view s) {
    // Blanks go first and quotes second, so blanks inside the quotes survive: a tab followed by "
    // a " in quotes yields the a with a space on both sides. A lone quote is kept, because the
    // pair test needs two characters.
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::string_view after_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    return s;
}

// Checks the character set only and accepts an empty token, so callers test for emptiness
// themselves. The number of colons and the range are checked later by cue_index_time_to_frames.
bool is_time_token(std::string_view s) {
    for (char c : s)
        if (!is_digit(c) && c != ':') return false;
    return true;
}

// "TRACK n type": the number and the type word, nothing more.
void parse_track(line_reader& r, cue_sheet_events& events) {
    r.skip_blanks();
    const std::string_view number = r.word();
    r.skip_blanks();
    const std::string_view type = r.word();
    r.skip_blanks();
    if (number.empty() || type.empty() || !r.at_end()) throw exception_cue("invalid TRACK syntax");
    // Separates two errors: a letter in the number is a syntax error, while an all-digit number
    // such as 0, 1000 or one beyond 32 bits reaches the range check below and is reported as an
    // invalid track number.
    for (char c : number)
        if (!is_digit(c)) throw exception_cue("invalid TRACK syntax");
    uint32_t value = 0;
    if (!digits_value(number, value) || value < 1 || value > 999) throw exception_cue("invalid track number");
    events.on_track(value, type.data(), type.size());
}

void parse_file(line_reader& r, cue_sheet_events& events) {
    r.skip_blanks();
    std::string_view name;
    // A name with blanks needs quotes. Without them the name ends at the first blank: in FILE my
    // song.wav WAVE the name is "my", the type is "song.wav", and the leftover WAVE makes the line
    // invalid.
    if (!r.at_end() && r.text[r.pos] == '"') {
        const std::size_t close = r.text.find('"', r.pos + 1);
        if (close == std::string_view::npos) throw exception_cue("invalid FILE syntax");
        name = r.text.substr(r.pos + 1, close - r.pos - 1);
        r.pos = close + 1;
    } else {
        name = r.word();
    }
    r.skip_blanks();
    const std::string_view type = r.word();
    r.skip_blanks();
    if (name.empty() || type.empty() || !r.at_end()) throw exception_cue("invalid FILE syntax");
    events.on_file(name.data(), name.size(), type.data(), type.size());
}

void parse_index(line_reader& r, cue_sheet_events& events) {
    r.skip_blanks();
    const std::string_view index = r.word();
    r.skip_blanks();
    const std::string_view time = r.word();
    r.skip_blanks();
    uint32_t value = 0;
    // digits_value comes after the emptiness tests and fills value before it is compared. Numbers
    // from 100 to 999 are valid syntax here; the handlers in this file then ignore them.
    if (index.empty() || time.empty() || !r.at_end() || !is_time_token(time) || !digits_value(index, value) ||
        value > 999)
        throw exception_cue("invalid INDEX syntax");
    events.on_index(value, cue_index_time_to_frames(time.data(), time.size()));
}

void parse_pregap(line_reader& r, cue_sheet_events& events) {
    r.skip_blanks();
    const std::string_view time = r.word();
    r.skip_blanks();
    if (time.empty() || !r.at_end() || !is_time_token(time)) throw exception_cue("invalid PREGAP syntax");
    events.on_pregap(cue_index_time_to_frames(time.data(), time.size()));
}

} // namespace

namespace cue_parser {

// The line must start at its keyword, since word() does not skip blanks; a leading blank would
// give an empty keyword and end in the "unknown cuesheet item" error. parse_lines strips them
// beforehand. Keywords match in either case.
void parse_line(const char* line, std::size_t length, cue_sheet_events& events) {
    line_reader r{std::string_view(line, length)};
    const std::string_view keyword = r.word();
    auto is = [&](const char* k) { return equals_nocase(keyword, k); };

    if (is("FILE")) return parse_file(r, events);
    if (is("TRACK")) return parse_track(r, events);
    if (is("INDEX")) return parse_index(r, events);
    if (is("PREGAP")) return parse_pregap(r, events);
    if (is("TITLE") || is("PERFORMER") || is("SONGWRITER")) {
        const std::string_view text = trimmed_unquoted(r.rest());
        // An empty PERFORMER is passed on, unlike an empty TITLE or SONGWRITER.
        // cue_track_info_builder needs it: a track with an empty performer differs from the disc's
        // performer and must not inherit it.
        if (is("PERFORMER")) return events.on_performer(text.data(), text.size());
        if (text.empty()) return;
        if (is("TITLE")) return events.on_title(text.data(), text.size());
        return events.on_songwriter(text.data(), text.size());
    }
    if (is("ISRC") || is("CATALOG")) {
        const std::string_view text = after_blanks(r.rest());
        if (is("ISRC")) {
            if (text.empty()) throw exception_cue("invalid ISRC syntax");
            return events.on_isrc(text.data(), text.size());
        }
        if (text.empty()) throw exception_cue("invalid CATALOG syntax");
        return events.on_catalog(text.data(), text.size());
    }
    if (is("FLAGS") || is("REM")) {
        // Quotes stay in the text here because on_rem looks for them itself to find where a value
        // ends.
        const std::string_view text = after_blanks(r.rest());
        if (text.empty()) return;
        if (is("FLAGS")) return events.on_flags(text.data(), text.size());
        return events.on_rem(text.data(), text.size());
    }
    // POSTGAP and unknown keywords make the whole sheet fail, whereas CDTEXTFILE is accepted and
    // has no effect.
    if (is("POSTGAP")) throw exception_cue("POSTGAP is not supported");
    if (is("CDTEXTFILE")) return;
    throw exception_cue("unknown cuesheet item");
}

// The text must be NUL-terminated. Every handled line is non-empty, starts at a non-blank
// character and excludes its line break; lines made up of blanks are passed over.
void parse_lines(const char* text, cue_sheet_events& events) {
    unsigned line_number = 1;
    const char* p = text;
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (*p == 0) break;
        const char* end = p;
        while (*end != 0 && *end != '\r' && *end != '\n')
            ++end;
        if (end > p) {
            try {
                parse_line(p, std::size_t(end - p), events);
            } catch (const exception_cue& e) {
                // Handlers run inside parse_line, so what they throw is also given the line
                // number. A track is completed by the next TRACK line, so a missing INDEX 01 is
                // reported with the number of that later line.
                throw exception_cue(std::string(e.what()) + " (line " + std::to_string(line_number) + ")");
            }
        }
        p = end;
        while (*p == '\r' || *p == '\n') {
            // Only the newline character counts, so a CR LF pair advances the number by one. Empty
            // lines are consumed by this loop and still counted.
            if (*p == '\n') ++line_number;
            ++p;
        }
    }
}

} // namespace cue_parser

// Reads mm:ss:ff, ss:ff or a bare frame count, stopping at length or at a NUL, whichever comes
// first. "02:03:04" gives 2 * 4500 + 3 * 75 + 4 = 9229, and "1:2" gives 77. Seconds and frames
// have no upper limit of 59 or 74: "00:90:00" is 6750. Empty text gives 0.
uint32_t cue_index_time_to_frames(const char* text, std::size_t length) {
    const cue_parser::exception_bad_cuesheet bad("invalid INDEX time syntax");
    std::size_t n = 0;
    while (n < length && text[n] != 0)
        ++n;
    uint64_t parts[3] = {0, 0, 0};
    unsigned colons = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == ':') {
            // The count is tested before it is used as an index, so a third colon throws instead
            // of writing past parts[2].
            if (++colons > 2) throw bad;
            parts[colons] = 0;
            continue;
        }
        if (!is_digit(c)) throw bad;
        uint64_t& part = parts[colons];
        part = part * 10 + uint64_t(c - '0');
        if (part > UINT32_MAX) throw bad;
    }
    // parts[0..colons] from the left: the last is frames.
    uint64_t minutes = 0, seconds = 0, frames = 0;
    if (colons == 0) frames = parts[0];
    else if (colons == 1) seconds = parts[0], frames = parts[1];
    else minutes = parts[0], seconds = parts[1], frames = parts[2];
    // Each part fits in 32 bits, so this 64-bit sum cannot overflow and the check below sees the
    // true total.
    const uint64_t total = frames + 75 * seconds + 4500 * minutes;
    if (total > UINT32_MAX) throw bad;
    return uint32_t(total);
}

double cue_index_time_to_seconds(const char* text, std::size_t length) {
    return double(cue_index_time_to_frames(text, length)) / 75.0;
}

// Reports failure by its result instead of an exception, and leaves out as it was in that case.
// Null counts as failure, so the result of a field lookup can be passed in directly.
bool cue_try_parse_index_time(const char* text, double& out) {
    if (text == nullptr) return false;
    try {
        out = cue_index_time_to_seconds(text, std::strlen(text));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Rounds to the nearest frame, since a frame position divided by 75 and multiplied back may land
// just below the whole number and truncation would lose a frame. About 123.0533 seconds becomes
// 9229 frames and is written "02:03:04". Minutes are not wrapped and can take more than two
// digits.
std::string cue_seconds_to_index_time(double seconds) {
    // A negative time has no cue form; it is written as the start.
    const long long rounded = std::llround(seconds * 75.0);
    const unsigned long long frames = rounded > 0 ? static_cast<unsigned long long>(rounded) : 0;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu", frames / 4500, (frames / 75) % 60, frames % 75);
    return buffer;
}

// Stores positions relative to INDEX 01, which itself goes to "referenced_offset" when above 0.
// With INDEX 00 at 8, INDEX 01 at 10 and INDEX 02 at 70 seconds, the fields are pregap "00:02:00",
// referenced_offset "00:10:00" and index 02 "01:00:00".
void cue_index_list_to_info(const t_cuesheet_index_list& list, file_info& info) {
    if (list[1] > 0) info.replace_info_field("referenced_offset", cue_seconds_to_index_time(list[1]).c_str());
    auto remove = [&](const char* name) {
        const std::size_t found = info.find_info_field(name);
        if (found != field_not_found) info.remove_info_fields(zcl::bit_array_one(found));
    };
    const double pregap = list[1] - list[0];
    if (pregap > 0) info.replace_info_field("pregap", cue_seconds_to_index_time(pregap).c_str());
    else remove("pregap");
    // These two have no field of their own: the pregap and the referenced offset carry their
    // positions, so leftovers are removed.
    remove("index 00");
    remove("index 01");
    for (unsigned n = 2; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "index %02u", n);
        // An index that is unset, and so 0, gives an offset of 0 or less; its field is then
        // removed, so no value from an earlier layout remains.
        const double offset = list[n] - list[1];
        if (offset > 0) info.replace_info_field(name, cue_seconds_to_index_time(offset).c_str());
        else remove(name);
    }
}

// The counterpart of cue_index_list_to_info: start becomes INDEX 01 and the stored offsets are
// added to it. With start 10 and pregap "00:02:00", INDEX 00 is 8. Fields that are missing or do
// not parse are skipped. The result tells whether at least one field was read; the list is filled
// in either way.
bool cue_index_list_from_info(t_cuesheet_index_list& list, const file_info& info, double start) {
    auto value_of = [&](const char* name) -> const char* {
        const std::size_t found = info.find_info_field(name);
        return found == field_not_found ? nullptr : info.info_value_at(found);
    };
    bool found_any = false;
    list.reset();
    list[1] = start;
    double pregap = 0;
    if (cue_try_parse_index_time(value_of("pregap"), pregap)) found_any = true;
    else pregap = 0;
    list[0] = start - pregap;
    for (unsigned n = 2; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "index %02u", n);
        double offset = 0;
        if (cue_try_parse_index_time(value_of(name), offset)) {
            list[n] = start + offset;
            found_any = true;
        }
    }
    return found_any;
}

namespace {

constexpr const char* kFileTypes[] = {"WAVE", "MP3", "AIFF", "APE", "FLAC", "WV", "WAVPACK", "BINARY"};

// The position of INDEX 00 when the sheet gives none, and the order checks.
void finish_index_list(t_cuesheet_index_list& list, bool index0_seen, double pregap) {
    // An INDEX 00 in the sheet takes precedence over PREGAP. With INDEX 01 at 10 seconds and a
    // pregap of 2, INDEX 00 becomes 8; with neither given, it equals INDEX 01.
    if (!index0_seen) list[0] = list[1] - pregap;
    if (list[0] > list[1]) throw exception_cue("invalid index list");
    // Checking ends at the first index that is not above 0, which marks the end of the indexes in
    // use. Equal neighbours are allowed.
    for (unsigned n = 2; n < 100 && list[n] > 0; ++n)
        if (list[n] < list[n - 1]) throw exception_cue("invalid index list");
}

// Builds the list of tracks with their files and index positions.
class cue_track_list_builder final : public cue_sheet_events {
public:
    explicit cue_track_list_builder(cue_creator::t_entry_list& out) : m_out(out) {}

    void on_file(const char* name, std::size_t name_length, const char* type, std::size_t type_length) override {
        const std::string_view t(type, type_length);
        bool known = false;
        for (const char* k : kFileTypes)
            known = known || equals_nocase(t, k);
        if (!known) throw exception_cue("expected WAVE, MP3 or AIFF, got : \"" + std::string(t) + "\"");
        m_file.assign(name, name_length);
        m_file_type.assign(type, type_length);
    }
    void on_track(uint32_t number, const char* type, std::size_t type_length) override {
        // Must come first: it stores the previous track from the members that the lines below
        // overwrite, and clears the per-track state for the new one.
        finish();
        m_track_type.assign(type, type_length);
        if (m_file.empty()) throw exception_cue("declaring a track with no file set");
        // The file is fixed when the track begins. A FILE line for the next track arrives before
        // the TRACK line that completes this one, and reading m_file at that point would give this
        // track the wrong file.
        m_track_file = m_file;
        m_track_file_type = m_file_type;
        m_number = number;
    }
    void on_pregap(uint32_t frames) override { m_pregap = double(frames) / 75.0; }
    void on_index(uint32_t index, uint32_t frames) override {
        if (index > 99) return;
        // Seen flags are kept apart from the positions because 00:00:00 is a valid position and
        // could not be told from an index that was not given.
        if (index == 0) m_index0_seen = true;
        if (index == 1) m_index1_seen = true;
        m_list[index] = double(frames) / 75.0;
    }
    void on_flags(const char* text, std::size_t length) override { m_flags.assign(text, length); }

    // The pending track, if any, goes to the list.
    void finish() {
        // A number of 0 means that no track has begun. The last track has no TRACK line after it,
        // so the caller must call finish() once at the end; a second call would throw, as m_number
        // stays set while the INDEX 01 flag is cleared.
        if (m_number != 0) {
            if (m_number < 1 || m_number > 999) throw exception_cue("track number out of range");
            if (!m_index1_seen) throw exception_cue("INDEX 01 not set");
            finish_index_list(m_list, m_index0_seen, m_pregap);
            // The entry is added after the checks, so a track that fails them leaves no partly
            // filled entry behind.
            auto entry = m_out.insert_last();
            entry->m_track_number = m_number;
            entry->m_file = m_track_file;
            entry->m_file_type = m_track_file_type;
            entry->m_index_list = m_list;
            entry->m_flags = m_flags;
            entry->m_track_type = m_track_type;
        }
        // Runs without a pending track too, so a PREGAP, INDEX or FLAGS line ahead of the first
        // TRACK does not carry over into it.
        m_pregap = 0;
        m_list.reset();
        m_index0_seen = m_index1_seen = false;
        m_flags.clear();
        m_track_type.clear();
    }

private:
    cue_creator::t_entry_list& m_out;
    std::string m_file, m_file_type;
    uint32_t m_number = 0;
    std::string m_track_file, m_track_file_type, m_flags, m_track_type;
    t_cuesheet_index_list m_list;
    bool m_index0_seen = false, m_index1_seen = false;
    double m_pregap = 0;
};

// REM lines with another first word are dropped without an error. The accepted word itself becomes
// the field name, in the sheet's own case.
constexpr const char* kRemWords[] = {"genre",
                                     "date",
                                     "discid",
                                     "comment",
                                     "replaygain_track_gain",
                                     "replaygain_track_peak",
                                     "replaygain_album_gain",
                                     "replaygain_album_peak"};

// Collects the metadata of one wanted track.
class cue_track_info_builder final : public cue_sheet_events {
public:
    // Writes into out only in finish(). Until then the values are gathered, because whether the
    // performers differ is known only after the last track.
    cue_track_info_builder(file_info& out, uint32_t wanted) : m_out(out), m_wanted(wanted) {}

    void on_track(uint32_t number, const char* type, std::size_t type_length) override {
        // The type matters for the wanted track only. Other tracks of any type are still counted,
        // so totaltracks includes them.
        if (number == m_wanted && !equals_nocase(std::string_view(type, type_length), "audio"))
            throw exception_cue_tracktype();
        ++m_track_count;
        m_current = number;
    }
    void on_pregap(uint32_t frames) override {
        if (m_current == m_wanted) m_pregap = double(frames) / 75.0;
    }
    void on_index(uint32_t index, uint32_t frames) override {
        if (m_current != m_wanted || index > 99) return;
        if (index == 0) m_index0_seen = true;
        if (index == 1) m_index1_seen = true;
        m_list[index] = double(frames) / 75.0;
    }
    void on_title(const char* t, std::size_t n) override { on_meta("title", 5, t, n); }
    void on_performer(const char* t, std::size_t n) override { on_meta("artist", 6, t, n); }
    void on_songwriter(const char* t, std::size_t n) override { on_meta("songwriter", 10, t, n); }
    void on_isrc(const char* t, std::size_t n) override { on_meta("isrc", 4, t, n); }
    void on_catalog(const char* t, std::size_t n) override { on_meta("catalog", 7, t, n); }
    void on_rem(const char* text, std::size_t length) override {
        line_reader r{std::string_view(text, length)};
        const std::string_view word = r.word();
        bool known = false;
        for (const char* k : kRemWords)
            known = known || equals_nocase(word, k);
        if (!known) return;
        r.skip_blanks();
        std::string_view value;
        // A quoted value ends at the next quote and anything after it is ignored; an unquoted one
        // takes the rest of the line.
        if (!r.at_end() && r.text[r.pos] == '"') {
            const std::size_t close = r.text.find('"', r.pos + 1);
            if (close == std::string_view::npos) throw exception_cue("invalid REM syntax");
            value = r.text.substr(r.pos + 1, close - r.pos - 1);
        } else {
            value = r.rest();
        }
        if (value.empty()) return;
        on_meta(word.data(), word.size(), value.data(), value.size());
    }
    void on_meta(const char* name, std::size_t name_length, const char* value, std::size_t value_length) override {
        std::string n(name, name_length), v(value, value_length);
        // A current number of 0 means that no TRACK line has come yet, so the value describes the
        // disc. That is why a title there becomes "album", while a title under a track stays
        // "title".
        if (m_current == 0) {
            if (equals_nocase(n, "title")) n = "album";
            else if (equals_nocase(n, "artist")) m_disc_performer = v;
            m_disc.emplace_back(std::move(n), std::move(v));
            return;
        }
        // Looks at every track, not just the wanted one, so all tracks of a sheet are treated
        // alike. With disc performer A, track 1 by A and track 2 by B, track 1 also gets "album
        // artist" A besides "artist" A.
        if (!m_performer_differs && equals_nocase(n, "artist") && !m_disc_performer.empty() &&
            !equals_nocase(v, m_disc_performer))
            m_performer_differs = true;
        if (m_current == m_wanted) m_track.emplace_back(std::move(n), std::move(v));
    }

    void finish() {
        if (!m_index1_seen) throw exception_cue("INDEX 01 not set");
        if (!m_index0_seen) m_list[0] = m_list[1] - m_pregap;
        cue_index_list_to_info(m_list, m_out);
        replaygain_record rg;
        auto is_artist = [](const std::pair<std::string, std::string>& p) { return equals_nocase(p.first, "artist"); };
        if (m_performer_differs) {
            const pair_t* disc_artist = first_of(m_disc, "artist");
            // A performer the track names wins over an empty one it also
            // names, whatever their order.
            const pair_t* track_artist = first_named_of(m_track, "artist");
            if (!track_artist) track_artist = first_of(m_track, "artist");
            if (disc_artist && !disc_artist->second.empty())
                m_out.replace_meta_field("album artist", disc_artist->second.c_str());
            // A track without a PERFORMER line takes the disc's artist. One whose PERFORMER is
            // empty gets no artist written.
            if (track_artist) {
                if (!track_artist->second.empty()) m_out.replace_meta_field("artist", track_artist->second.c_str());
            } else if (disc_artist && !disc_artist->second.empty()) {
                m_out.replace_meta_field("artist", disc_artist->second.c_str());
            }
            // Keeps the loop below from writing artists again, which would give the disc's artist
            // to a track with an empty PERFORMER. disc_artist and track_artist point into these
            // vectors and must not be used from here on.
            std::erase_if(m_disc, is_artist);
            std::erase_if(m_track, is_artist);
        }
        // Disc values go first so that the track's own replace them: a REM DATE of 1999 for the
        // disc and 2001 for the track ends as 2001.
        for (const auto* pairs : {&m_disc, &m_track}) {
            for (const auto& [name, value] : *pairs) {
                // ReplayGain values are collected in rg and stored separately, not as metadata.
                // Peaks below 0 are raised to 0.
                if (equals_nocase(name, "replaygain_album_gain")) rg.album_gain = float(zcl::text_to_float(value.c_str()));
                else if (equals_nocase(name, "replaygain_track_gain"))
                    rg.track_gain = float(zcl::text_to_float(value.c_str()));
                else if (equals_nocase(name, "replaygain_album_peak"))
                    rg.album_peak = std::max(0.0f, float(zcl::text_to_float(value.c_str())));
                else if (equals_nocase(name, "replaygain_track_peak"))
                    rg.track_peak = std::max(0.0f, float(zcl::text_to_float(value.c_str())));
                else if (!value.empty())
                    m_out.replace_meta_field(name.c_str(), value.c_str());
            }
        }
        m_out.replace_meta_field("tracknumber", std::to_string(m_wanted).c_str());
        // Counts TRACK lines instead of using the highest number: a sheet with tracks 5, 6 and 7
        // gives 3.
        m_out.replace_meta_field("totaltracks", std::to_string(m_track_count).c_str());
        m_out.store_replaygain(rg);
    }

private:
    using pair_t = std::pair<std::string, std::string>;
    // The result points into the vector and is valid only until that vector changes; null when no
    // name matches.
    static const pair_t* first_of(const std::vector<pair_t>& pairs, const char* name) {
        for (const auto& p : pairs)
            if (equals_nocase(p.first, name)) return &p;
        return nullptr;
    }
    // The first one with a value that is not empty.
    static const pair_t* first_named_of(const std::vector<pair_t>& pairs, const char* name) {
        for (const auto& p : pairs)
            if (equals_nocase(p.first, name) && !p.second.empty()) return &p;
        return nullptr;
    }

    file_info& m_out;
    const uint32_t m_wanted;
    uint32_t m_current = 0;
    unsigned m_track_count = 0;
    std::vector<pair_t> m_disc, m_track;
    std::string m_disc_performer;
    bool m_performer_differs = false;
    t_cuesheet_index_list m_list;
    bool m_index0_seen = false, m_index1_seen = false;
    double m_pregap = 0;
};

} // namespace

namespace cue_parser {

// out should be empty on entry, since the loop visits every entry in it, including any that were
// there before. On an exception, tracks completed earlier remain in it.
void parse_sheet(const char* sheet, cue_creator::t_entry_list& out) {
    try {
        cue_track_list_builder tracks(out);
        parse_lines(sheet, tracks);
        tracks.finish();
        for (auto& entry : out) {
            // Other track types keep their entry but get no metadata; collecting it would throw
            // exception_cue_tracktype.
            if (!equals_nocase(entry.m_track_type, "AUDIO")) continue;
            cue_track_info_builder info(entry.m_infos, entry.m_track_number);
            // The whole sheet is read again for each audio track, because the disc fields, the
            // track count and the performer comparison depend on lines outside the track.
            parse_lines(sheet, info);
            info.finish();
        }
    } catch (const exception_bad_cuesheet&) {
        // Caught ahead of the handler below so that an error already of this type passes through
        // without the added prefix.
        throw;
    } catch (const exception_cue& e) {
        throw exception_bad_cuesheet(std::string("Error parsing cuesheet: ") + e.what());
    }
}

} // namespace cue_parser
