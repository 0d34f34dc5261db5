/*
 * Formats and combines ReplayGain values and gives the track info record its behaviour, both the
 * general operations and the standard storage. The general operations on file_info reach the
 * fields through the virtual interface, so they work on whatever implementation is behind it.
 * file_info_impl spreads its meta fields over ten slots inside the object and an overflow vector
 * that is used once those slots are full, and meta_at hides that split from the other methods.
 * Removal compacts the kept fields towards the front and then truncates, while copying resizes the
 * record first and overwrites its fields in place. Both vectors grow and shrink under one capacity
 * policy, shared by grow_for and shrink_after.
 */
#include "sdk/metadb/file_info.h"

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/utf8.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The sentinel means the text runs to its NUL; any other length is an upper bound. "artist" with
// length 3 gives 3, with length 20 it gives 6.
std::size_t bounded_length(const char* text, std::size_t length) {
    return length == text_zero_terminated ? std::strlen(text) : strnlen(text, length);
}

// Comparing the lengths first keeps a prefix from matching: "art" is not "artist", although the
// first three bytes agree.
bool name_equals(const char* stored, const char* name, std::size_t name_length) {
    const std::size_t n = bounded_length(name, name_length);
    return std::strlen(stored) == n && zcl::equals_nocase_ascii_counted(stored, n, name, n);
}

// Capacity for a count of n items: doubled from the current capacity (at
// least 1) until n fits, halved while n is below a quarter of it. Halving only
// below a quarter keeps alternating adds and removes from reallocating each
// time.
std::size_t policy_capacity(std::size_t current, std::size_t n) {
    // An empty vector that needs nothing stays without an allocation. Otherwise the result is at
    // least 1, even for n = 0.
    if (current == 0 && n == 0) return 0;
    std::size_t c = current ? current : 1;
    while (c < n) {
        // Checked before doubling, since c * 2 would wrap around to a small number and the loop
        // might not end.
        if (c > SIZE_MAX / 2) throw std::bad_alloc();
        c *= 2;
    }
    // With current 40 and n = 9, 9 < 10 halves to 20, and 9 < 5 fails, so the result is 20. With n
    // = 10 the capacity stays 40.
    while (n < c / 4)
        c /= 2;
    return c;
}

// Makes room for n items under the policy. Growing keeps the vector unchanged
// when the allocation fails.
template <typename T> void grow_for(std::vector<T>& v, std::size_t n) {
    const std::size_t c = policy_capacity(v.capacity(), n);
    // The policy may answer with less than the present capacity when few items are held; that is
    // ignored here, because giving memory back is the job of shrink_after.
    if (c > v.capacity()) v.reserve(c);
}

// After the vector has dropped to its final size: gives memory back under the
// policy. A failed allocation of the smaller block only means the larger one
// stays, which is still a consistent state, so the failure ends here.
template <typename T> void shrink_after(std::vector<T>& v) {
    const std::size_t c = policy_capacity(v.capacity(), v.size());
    if (c >= v.capacity()) return;
    try {
        std::vector<T> smaller;
        // The one allocation happens before the first move, and the target is at least as large as
        // the item count, so the push_back calls below do not reallocate.
        smaller.reserve(c);
        for (T& item : v)
            smaller.push_back(std::move(item));
        v.swap(smaller);
    } catch (const std::bad_alloc&) {
        // Moves of the items do not throw; only the reservation could, and
        // then nothing was moved yet.
    }
}

// Formatting of ReplayGain values follows the processor's rounding mode, so
// it is pinned to round-to-nearest and restored however the scope is left.
class round_to_nearest_scope {
public:
    round_to_nearest_scope() : m_saved(std::fegetround()) {
        // The mode is changed just when it differs, and the destructor tests the same saved value,
        // so a thread already rounding to nearest has its mode neither set nor restored.
        if (m_saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~round_to_nearest_scope() {
        if (m_saved != FE_TONEAREST) std::fesetround(m_saved);
    }
    // A copy would restore the saved mode a second time, at the end of its own lifetime.
    round_to_nearest_scope(const round_to_nearest_scope&) = delete;
    round_to_nearest_scope& operator=(const round_to_nearest_scope&) = delete;

private:
    int m_saved;
};

// Fixed-point text of value into out, cut to 15 bytes. The digit writer
// works on a 64-bit integer, so values it cannot hold (an infinite gain read
// from "1e999", a NaN, absurdly large numbers) go through printf instead;
// their text is cut off anyway.
void format_fixed(float value, unsigned decimals, bool sign, const char* suffix, char (&out)[16]) {
    // The number is limited to 64 bytes with its NUL, which leaves 32 bytes for the suffix that
    // strcat adds.
    char text[96];
    // With the six decimals of the peak form, a value just under 1e12 scales to about 1e18, which
    // still fits in 64 bits.
    if (std::isfinite(value) && std::fabs(value) < 1e12f)
        zcl::float_to_text_buffer(text, 64, value, decimals, sign);
    else
        std::snprintf(text, 64, sign ? "%+.*f" : "%.*f", int(decimals), double(value));
    std::strcat(text, suffix);
    // The cut comes after the suffix is added, so the suffix is what goes first: a gain of 1e10
    // gives "+10000000000.00", already 15 characters, and " dB" is lost.
    const std::size_t n = strnlen(text, sizeof(out) - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Code points that can take part in canonical composition; a value without
// any of them is already in form C as far as this record is concerned.
struct code_point_range {
    // Both ends belong to the range; a single code point has first equal to last.
    uint32_t first, last;
};
// Must stay sorted and free of overlaps, because is_composing_mark searches it by halving.
constexpr code_point_range composing_marks[] = {
    {0x0300, 0x0304}, {0x0306, 0x030C}, {0x030F, 0x030F}, {0x0311, 0x0311}, {0x0313, 0x0314},
    {0x031B, 0x031B}, {0x0323, 0x0328}, {0x032D, 0x032E}, {0x0330, 0x0331}, {0x0338, 0x0338},
    {0x0342, 0x0342}, {0x0345, 0x0345}, {0x05B4, 0x05B4}, {0x05B7, 0x05B9}, {0x05BC, 0x05BC},
    {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x0653, 0x0655}, {0x093C, 0x093C}, {0x09BC, 0x09BC},
    {0x09BE, 0x09BE}, {0x09D7, 0x09D7}, {0x0A3C, 0x0A3C}, {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B3E},
    {0x0B56, 0x0B57}, {0x0BBE, 0x0BBE}, {0x0BD7, 0x0BD7}, {0x0C56, 0x0C56}, {0x0CC2, 0x0CC2},
    {0x0CD5, 0x0CD6}, {0x0D3E, 0x0D3E}, {0x0D57, 0x0D57}, {0x0DCA, 0x0DCA}, {0x0DCF, 0x0DCF},
    {0x0DDF, 0x0DDF}, {0x0F72, 0x0F72}, {0x0F74, 0x0F74}, {0x0F80, 0x0F80}, {0x0FB5, 0x0FB5},
    {0x0FB7, 0x0FB7}, {0x102E, 0x102E}, {0x1161, 0x1175}, {0x11A8, 0x11C2}, {0x1B35, 0x1B35},
    {0x3099, 0x309A},
};

bool is_composing_mark(uint32_t cp) {
    // Quick exit for ASCII and the Latin letters below the first range, which spares ordinary text
    // the search.
    if (cp < 0x300) return false;
    const auto* end = std::end(composing_marks);
    // Finds the first range that ends at or after cp; cp is a mark if that range also starts at or
    // before it. For 0x0301 this is 0x0300 to 0x0304, a hit. For 0x0305 it is 0x0306 to 0x030C,
    // which starts too late.
    const auto* it = std::lower_bound(std::begin(composing_marks), end, cp,
                                      [](const code_point_range& r, uint32_t c) { return r.last < c; });
    return it != end && it->first <= cp;
}

bool needs_composition(const char* text) {
    uint32_t cp;
    // A decoded length of 0 ends the scan; otherwise the text advances by the bytes just used.
    for (std::size_t used; (used = zcl::utf8_decode(text, cp)) != 0; text += used) {
        if (is_composing_mark(cp)) return true;
    }
    return false;
}

} // namespace

// ---- ReplayGain ----

bool replaygain_format_gain(float gain, char (&out)[16]) {
    // Cleared before the test, so the caller has a valid empty text when false is returned.
    out[0] = 0;
    if (!replaygain_record::is_gain_set(gain)) return false;
    round_to_nearest_scope rounding;
    format_fixed(gain, 2, true, " dB", out);
    return true;
}

bool replaygain_format_peak(float peak, char (&out)[16]) {
    out[0] = 0;
    if (!replaygain_record::is_peak_set(peak)) return false;
    round_to_nearest_scope rounding;
    format_fixed(peak, 6, false, "", out);
    return true;
}

bool replaygain_format_peak_db(float peak, char (&out)[16]) {
    out[0] = 0;
    // The limit keeps zero and negative peaks away from the logarithm, and writing it as a negated
    // comparison turns NaN away too. The smallest accepted peak, 2^-24, comes to about -144.49 dB.
    if (!replaygain_record::is_peak_set(peak) || !(peak >= 1.0f / 16777216.0f)) return false;
    // A peak of 0.5 gives 20 * log10(0.5) = -6.0206, written as "-6.02 dB". The results stay far
    // above gain_unset, so a computed gain is not mistaken for an unset one.
    return replaygain_format_gain(float(20.0 * std::log10(double(peak))), out);
}

float replaygain_parse_gain(const char* text) {
    if (text == nullptr || *text == 0) return replaygain_record::gain_unset;
    // Covers the narrowing to float as well: the return value is computed before the scope ends
    // and the caller's mode comes back.
    round_to_nearest_scope rounding;
    return float(zcl::text_to_float(text));
}

unsigned replaygain_count_set(const replaygain_record& info) {
    return unsigned(info.is_album_gain_set()) + unsigned(info.is_track_gain_set()) +
           unsigned(info.is_album_peak_set()) + unsigned(info.is_track_peak_set());
}

// Each value is decided by itself, so the result can mix a gain from one record with a peak from
// the other.
replaygain_record replaygain_merge(const replaygain_record& base, const replaygain_record& overrides) {
    replaygain_record out = base;
    if (overrides.is_album_gain_set()) out.album_gain = overrides.album_gain;
    if (overrides.is_track_gain_set()) out.track_gain = overrides.track_gain;
    if (overrides.is_album_peak_set()) out.album_peak = overrides.album_peak;
    if (overrides.is_track_peak_set()) out.track_peak = overrides.track_peak;
    return out;
}

double replaygain_mode_settings::scale_for(const replaygain_record& info) const {
    bool have_gain = false, have_peak = false;
    double gain = 0, peak = 0;
    // Gain and peak fall back separately: a track gain may be paired with the album peak when the
    // track peak is unset. If both candidates are unset, the have_ flag stays false.
    auto pick = [&](float first_gain, float second_gain, float first_peak, float second_peak) {
        if (replaygain_record::is_gain_set(first_gain)) {
            gain = first_gain;
            have_gain = true;
        } else if (replaygain_record::is_gain_set(second_gain)) {
            gain = second_gain;
            have_gain = true;
        }
        if (replaygain_record::is_peak_set(first_peak)) {
            peak = first_peak;
            have_peak = true;
        } else if (replaygain_record::is_peak_set(second_peak)) {
            peak = second_peak;
            have_peak = true;
        }
    };
    // With source_none, or a mode outside the enum, nothing is picked. The record then counts as
    // having no ReplayGain information, so preamp_without_rg applies and there is no peak to limit
    // by.
    if (source_mode == source_track)
        pick(info.track_gain, info.album_gain, info.track_peak, info.album_peak);
    else if (source_mode == source_album)
        pick(info.album_gain, info.track_gain, info.album_peak, info.track_peak);

    const double preamp = have_gain ? preamp_with_rg : preamp_without_rg;
    if (!have_gain) gain = 0;

    // The factor 0.05 is 1/20, from decibels to a linear amplitude: a gain of -6 dB with no preamp
    // gives 10^-0.3, about 0.501.
    double scale = 1.0;
    if (processing_mode == processing_apply_gain ||
        processing_mode == processing_apply_gain_and_prevent_clipping)
        scale = std::pow(10.0, (gain + preamp) * 0.05);
    // Lowers the scale so that the peak lands exactly on full scale. A gain of +6 dB gives 1.995;
    // with a peak of 0.8 the product is 1.596, so 1 / 0.8 = 1.25 is returned. In
    // processing_prevent_clipping the scale is 1, so just peaks above 1.0 are affected. The test
    // also rules out a division by zero, since a zero peak cannot exceed 1.
    if ((processing_mode == processing_apply_gain_and_prevent_clipping ||
         processing_mode == processing_prevent_clipping) &&
        have_peak && scale * peak > 1.0)
        return 1.0 / peak;
    return scale;
}

// ---- file_info: base behaviour ----

std::size_t file_info::find_meta_field(const char* name, std::size_t name_length) const {
    const std::size_t n = count_meta_fields();
    for (std::size_t i = 0; i < n; ++i) {
        if (name_equals(meta_field_name_at(i), name, name_length)) return i;
    }
    return field_not_found;
}

std::size_t file_info::find_info_field(const char* name, std::size_t name_length) const {
    const std::size_t n = count_info_fields();
    for (std::size_t i = 0; i < n; ++i) {
        if (name_equals(info_field_name_at(i), name, name_length)) return i;
    }
    return field_not_found;
}

// Takes out the first match alone; further fields of that name, which append_meta_field can
// create, stay. The removal runs before the append, so name and value must not point into the
// field being replaced. Indices above the removed field drop by one.
std::size_t file_info::replace_meta_field(const char* name, std::size_t name_length, const char* value,
                                          std::size_t value_length) {
    const std::size_t found = find_meta_field(name, name_length);
    if (found != field_not_found) remove_meta_fields(zcl::bit_array_one(found));
    return append_meta_field(name, name_length, value, value_length);
}

// Same steps and same conditions on name and value as replace_meta_field.
std::size_t file_info::replace_info_field(const char* name, std::size_t name_length, const char* value,
                                          std::size_t value_length) {
    const std::size_t found = find_info_field(name, name_length);
    if (found != field_not_found) remove_info_fields(zcl::bit_array_one(found));
    return append_info_field(name, name_length, value, value_length);
}

// The two field copies are virtual, so an implementation can replace them with a faster way and
// keep this sequence.
void file_info::copy_from(const file_info& source) {
    if (&source == this) return;
    copy_meta_fields_from(source);
    copy_info_fields_from(source);
    set_duration(source.get_duration());
    store_replaygain(source.load_replaygain());
}

// General version, built from removal and appending. The self check matters because the first step
// empties this record, which would then also be the source.
void file_info::copy_meta_fields_from(const file_info& source) {
    if (&source == this) return;
    remove_meta_fields(zcl::bit_array_true());
    const std::size_t n = source.count_meta_fields();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t values = source.count_meta_values(i);
        if (values == 0) continue; // a field without values holds nothing to copy
        const std::size_t index = append_meta_field(source.meta_field_name_at(i), text_zero_terminated,
                                                    source.meta_value_at(i, 0), text_zero_terminated);
        // Starts at 1 because the append has already stored value 0; inserting at v each time
        // keeps the source's order.
        for (std::size_t v = 1; v < values; ++v)
            insert_meta_value(index, v, source.meta_value_at(i, v), text_zero_terminated);
    }
}

void file_info::copy_info_fields_from(const file_info& source) {
    if (&source == this) return;
    remove_info_fields(zcl::bit_array_true());
    const std::size_t n = source.count_info_fields();
    for (std::size_t i = 0; i < n; ++i)
        append_info_field(source.info_field_name_at(i), text_zero_terminated, source.info_value_at(i),
                          text_zero_terminated);
}

// ---- file_info: conveniences ----

const char* file_info::meta_value_by_name(const char* name, std::size_t value_index) const {
    const std::size_t index = find_meta_field(name);
    // The missing field is tested first, since field_not_found is no valid index for
    // count_meta_values.
    if (index == field_not_found || value_index >= count_meta_values(index)) return "";
    return meta_value_at(index, value_index);
}

void file_info::append_meta_value(std::size_t index, const char* value, std::size_t value_length) {
    insert_meta_value(index, count_meta_values(index), value, value_length);
}

void file_info::set_info_number(const char* name, int64_t value) {
    // The temporary text lives until the end of the full expression, so its pointer stays valid
    // throughout the call.
    replace_info_field(name, zcl::int_to_text(value).c_str());
}

void file_info::join_meta_values(std::size_t index, zcl::string_base& out) const {
    out.shorten(0);
    const std::size_t n = count_meta_values(index);
    for (std::size_t v = 0; v < n; ++v) {
        // The separator goes in front of each value but the first: "A", "B", "C" give "A, B, C",
        // and a single value appears unchanged.
        if (v > 0) out.add_string(", ");
        out.add_string(meta_value_at(index, v));
    }
}

// The field names play no part. Order and letter case do: "A", "B" differs from "B", "A".
bool file_info::meta_values_equal(std::size_t index, const file_info& other, std::size_t other_index) const {
    const std::size_t n = count_meta_values(index);
    if (n != other.count_meta_values(other_index)) return false;
    for (std::size_t v = 0; v < n; ++v) {
        if (std::strcmp(meta_value_at(index, v), other.meta_value_at(other_index, v)) != 0) return false;
    }
    return true;
}

void file_info::clear_all() {
    remove_info_fields(zcl::bit_array_true());
    remove_meta_fields(zcl::bit_array_true());
    set_duration(0);
    store_replaygain(replaygain_record());
}

bool file_info::codec_text(zcl::string_base& out, const char* separator) const {
    // Emptied before the search, so out is blank when false is returned. With "codec" = "AAC",
    // "codec_profile" = "LC" and the separator " / " the result is "AAC / LC".
    out.shorten(0);
    std::size_t index = find_info_field("codec_long");
    if (index != field_not_found) {
        out.add_string(info_value_at(index));
        return true;
    }
    index = find_info_field("codec");
    if (index == field_not_found) return false;
    out.add_string(info_value_at(index));
    const std::size_t profile = find_info_field("codec_profile");
    if (profile != field_not_found) {
        out.add_string(separator);
        out.add_string(info_value_at(profile));
    }
    return true;
}

uint32_t file_info::channel_mask_from_info() const {
    const std::size_t index = find_info_field("WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
    if (index == field_not_found) return 0;
    const char* text = info_value_at(index);
    // An empty text fails on its first character, so the second is not read. The prefix needs a
    // lower-case x.
    if (text[0] != '0' || text[1] != 'x') return 0;
    uint64_t value = 0;
    for (const char* p = text + 2; *p; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = unsigned(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = unsigned(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = unsigned(*p - 'A' + 10);
        else
            return 0;
        // "0x3F" runs 3, then 3 * 16 + 15 = 63. The limit is tested after each digit, so value is
        // below 2^32 before the shift and the 64-bit number cannot overflow, however many digits
        // follow. Leading zeros do no harm.
        value = (value << 4) | digit;
        if (value > UINT32_MAX) return 0;
    }
    return uint32_t(value);
}

bool file_info::is_valid_field_name(const char* name) {
    if (name == nullptr || *name == 0) return false;
    // Read as unsigned so that bytes from 128 up compare above 126 and are refused; with a signed
    // char they would be negative.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p < 32 || *p > 126 || *p == '%' || *p == '<' || *p == '>') return false;
    }
    return true;
}

bool file_info::normalize_meta_values_nfc() {
    bool changed = false;
    const std::size_t n = count_meta_fields();
    for (std::size_t i = 0; i < n; ++i) {
        // The counts can be taken once, because change_meta_value replaces a text without adding
        // or removing values.
        const std::size_t values = count_meta_values(i);
        for (std::size_t v = 0; v < values; ++v) {
            const char* value = meta_value_at(i, v);
            // Skips the normalisation call for values without a mark, which is the case for plain
            // ASCII text.
            if (!needs_composition(value)) continue;
            zcl::stringLite composed = zcl::normalize_nfc(value);
            // An empty result means normalisation failed (the value held a mark,
            // so it was not empty); the original text is kept then.
            if (composed.length() == 0 || composed == value) continue;
            change_meta_value(i, v, composed.c_str(), composed.length());
            changed = true;
        }
    }
    return changed;
}

// ---- file_info_impl ----

file_info_impl::file_info_impl() = default;

// The members already hold their defaults here, and the virtual calls inside copy_from reach this
// class's own overrides, since the object has its final type in the constructor body.
file_info_impl::file_info_impl(const file_info& source) : file_info() {
    copy_from(source);
}

// Needed next to the file_info constructor, which does not count as a copy constructor; the
// compiler would otherwise supply its own.
file_info_impl::file_info_impl(const file_info_impl& source) : file_info() {
    copy_from(source);
}

file_info_impl::~file_info_impl() = default;

// Index 3 is slot 3 inside the object, index 12 is overflow item 2. There is no range check. A
// reference to an overflow item is valid until that vector reallocates or the item is erased.
file_info_impl::meta_entry& file_info_impl::meta_at(std::size_t index) {
    return index < inline_meta_count ? m_meta_inline[index] : m_meta_overflow[index - inline_meta_count];
}

const file_info_impl::meta_entry& file_info_impl::meta_at(std::size_t index) const {
    return index < inline_meta_count ? m_meta_inline[index] : m_meta_overflow[index - inline_meta_count];
}

// The overflow holds items just when all ten inline slots are in use; append_meta_field,
// truncate_meta and set_meta_count keep it that way, and index arithmetic in meta_at depends on
// it.
std::size_t file_info_impl::count_meta_fields() const {
    return m_meta_inline_count + m_meta_overflow.size();
}

const char* file_info_impl::meta_field_name_at(std::size_t index) const {
    return meta_at(index).name.c_str();
}

// At least 1, because the first value is stored apart from the list. The tests for zero values in
// the copy methods matter for sources of another implementation.
std::size_t file_info_impl::count_meta_values(std::size_t index) const {
    return 1 + meta_at(index).more_values.size();
}

const char* file_info_impl::meta_value_at(std::size_t index, std::size_t value_index) const {
    const meta_entry& e = meta_at(index);
    return value_index == 0 ? e.first_value.c_str() : e.more_values[value_index - 1].c_str();
}

void file_info_impl::insert_meta_value(std::size_t index, std::size_t position, const char* value,
                                       std::size_t value_length) {
    meta_entry& e = meta_at(index);
    // Built before the field is touched, so a failure here leaves the values as they were.
    zcl::stringLite text(value, value_length);
    // With two values, position 9 becomes 2, which is the end of the list.
    position = std::min(position, 1 + e.more_values.size());
    // A new first value pushes the old one into the list: "a", "b" with "x" inserted at 0 becomes
    // "x", "a", "b". The blank item is inserted first, so if the list cannot grow the old first
    // value has not been moved yet.
    if (position == 0) {
        e.more_values.insert(e.more_values.begin(), zcl::stringLite());
        e.more_values.front() = std::move(e.first_value);
        e.first_value = std::move(text);
    } else {
        e.more_values.insert(e.more_values.begin() + std::ptrdiff_t(position - 1), std::move(text));
    }
}

// Does nothing when count is not below the present number, so it cannot lengthen the record.
void file_info_impl::truncate_meta(std::size_t count) {
    if (count >= count_meta_fields()) return;
    if (count < inline_meta_count) {
        // Dropped slots are reset to blank entries, which releases their strings. set_meta_count
        // relies on this when it later takes the slots into use again.
        for (std::size_t i = count; i < m_meta_inline_count; ++i)
            m_meta_inline[i] = meta_entry();
        m_meta_inline_count = count;
        m_meta_overflow.clear();
    } else {
        m_meta_overflow.erase(m_meta_overflow.begin() + std::ptrdiff_t(count - inline_meta_count),
                              m_meta_overflow.end());
    }
    shrink_after(m_meta_overflow);
}

void file_info_impl::remove_meta_fields(const zcl::bit_array& mask) {
    const std::size_t n = count_meta_fields();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (mask.get(i)) continue;
        // The test avoids moving an entry onto itself. Removing fields 1 and 3 of five puts 2 into
        // slot 1 and 4 into slot 2, then truncates to three. Entries cross from the overflow into
        // the object in the same way.
        if (kept != i) meta_at(kept) = std::move(meta_at(i));
        ++kept;
    }
    truncate_meta(kept);
}

// Goes through a temporary vector, since moving in place would overwrite fields still to be read.
// On A, B, C the order 2, 0, 1 gives C, A, B. An index given twice would fetch an entry whose
// contents have already been moved away.
void file_info_impl::reorder_meta_fields(const std::size_t* order) {
    const std::size_t n = count_meta_fields();
    std::vector<meta_entry> moved;
    // Reserved up front, so the allocation is done before any field has been moved.
    moved.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        moved.push_back(std::move(meta_at(order[k])));
    for (std::size_t k = 0; k < n; ++k)
        meta_at(k) = std::move(moved[k]);
}

std::size_t file_info_impl::remove_meta_values(std::size_t index, const zcl::bit_array& mask) {
    meta_entry& e = meta_at(index);
    const std::size_t n = 1 + e.more_values.size();
    std::vector<zcl::stringLite> kept;
    kept.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
        if (!mask.get(v)) kept.push_back(std::move(v == 0 ? e.first_value : e.more_values[v - 1]));
    }
    // Reached when all values were marked, so none has been moved. The whole field goes, later
    // fields shift down by one, and the reference e must not be used after this.
    if (kept.empty()) {
        remove_meta_fields(zcl::bit_array_one(index));
        return 0;
    }
    // The first survivor takes the separate first slot and the rest form the list: removing value
    // 0 of "a", "b", "c" leaves "b" first, "c" in the list, and returns 2.
    e.first_value = std::move(kept.front());
    kept.erase(kept.begin());
    e.more_values = std::move(kept);
    // The list was reserved for the old number of values; this asks for the excess to be released.
    e.more_values.shrink_to_fit();
    return 1 + e.more_values.size();
}

void file_info_impl::change_meta_value(std::size_t index, std::size_t value_index, const char* value,
                                       std::size_t value_length) {
    meta_entry& e = meta_at(index);
    (value_index == 0 ? e.first_value : e.more_values[value_index - 1]).set_bounded(value, value_length);
}

// The same compaction as for meta fields, on a single vector.
void file_info_impl::remove_info_fields(const zcl::bit_array& mask) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_info.size(); ++i) {
        if (mask.get(i)) continue;
        if (kept != i) m_info[kept] = std::move(m_info[i]);
        ++kept;
    }
    m_info.erase(m_info.begin() + std::ptrdiff_t(kept), m_info.end());
    shrink_after(m_info);
}

std::size_t file_info_impl::append_meta_field(const char* name, std::size_t name_length, const char* value,
                                              std::size_t value_length) {
    // The strings are made before any storage changes, so a failed allocation leaves the record as
    // it was.
    meta_entry entry{zcl::stringLite(name, name_length), zcl::stringLite(value, value_length), {}};
    const std::size_t index = count_meta_fields();
    // Below ten, the total equals the inline count, because the overflow is empty then; index is
    // therefore the next free slot.
    if (index < inline_meta_count) {
        m_meta_inline[index] = std::move(entry);
        ++m_meta_inline_count;
    } else {
        // Makes room under the shared policy first, so push_back does not apply the library's own
        // growth.
        grow_for(m_meta_overflow, m_meta_overflow.size() + 1);
        m_meta_overflow.push_back(std::move(entry));
    }
    return index;
}

std::size_t file_info_impl::append_info_field(const char* name, std::size_t name_length, const char* value,
                                              std::size_t value_length) {
    info_entry entry{zcl::stringLite(name, name_length), zcl::stringLite(value, value_length)};
    grow_for(m_info, m_info.size() + 1);
    m_info.push_back(std::move(entry));
    return m_info.size() - 1;
}

// Sets just the number of fields. Those kept still have their old contents and new ones are blank,
// so the caller must fill them all.
void file_info_impl::set_meta_count(std::size_t count) {
    if (count <= inline_meta_count) {
        // Shortens when needed. Going from 4 to 7 it returns at once, and slots 4 to 6 are already
        // blank.
        truncate_meta(count);
        m_meta_inline_count = count;
        return;
    }
    const std::size_t overflow = count - inline_meta_count;
    if (overflow > m_meta_overflow.size()) {
        grow_for(m_meta_overflow, overflow);
        m_meta_overflow.resize(overflow);
    } else {
        truncate_meta(count);
    }
    // Set last, after the steps that can fail: going from 5 to 13 fields, a failed allocation
    // leaves five inline and an empty overflow.
    m_meta_inline_count = inline_meta_count;
}

void file_info_impl::copy_meta_fields_from(const file_info& source) {
    if (&source == this) return;
    const std::size_t n = source.count_meta_fields();
    // Fields without values are counted out first, so that the new size matches exactly the
    // entries the loop below writes.
    std::size_t with_values = 0;
    for (std::size_t i = 0; i < n; ++i)
        with_values += source.count_meta_values(i) > 0;
    set_meta_count(with_values);
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t values = source.count_meta_values(i);
        if (values == 0) continue;
        // The output index falls behind i after each skipped field. Each entry has its name and
        // all its values overwritten, so nothing of the old contents remains.
        meta_entry& e = meta_at(out++);
        e.name.set_bounded(source.meta_field_name_at(i));
        e.first_value.set_bounded(source.meta_value_at(i, 0));
        e.more_values.resize(values - 1);
        for (std::size_t v = 1; v < values; ++v)
            e.more_values[v - 1].set_bounded(source.meta_value_at(i, v));
    }
}

void file_info_impl::copy_info_fields_from(const file_info& source) {
    if (&source == this) return;
    const std::size_t n = source.count_info_fields();
    // Brings the vector to n items in either direction; all of them are then overwritten in place,
    // in the source's order.
    if (n > m_info.size()) {
        grow_for(m_info, n);
        m_info.resize(n);
    } else {
        m_info.erase(m_info.begin() + std::ptrdiff_t(n), m_info.end());
        shrink_after(m_info);
    }
    for (std::size_t i = 0; i < n; ++i) {
        m_info[i].name.set_bounded(source.info_field_name_at(i));
        m_info[i].value.set_bounded(source.info_value_at(i));
    }
}
