/*
 * Computes what changed between two track info records and replays it on another one. The
 * constructor matches fields by name, ignoring ASCII case, and sorts them into removed names and
 * changed values; an empty optional or a name in neither group means no change. apply first drops
 * every removed or changed field from the target and then appends the changed ones with their new
 * values. The service object at the end wraps one such delta behind the file_info_change
 * interface.
 */
#include "sdk/metadb/file_info_delta.h"

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/utf8.h"

#include <cstring>

namespace {

// An ordered comparison, so that a NaN on either side never counts as a change.
template <typename T> bool differs(T a, T b) {
    return a < b || a > b;
}

// A name of the new record: where it is (the later field wins for duplicate
// names) and whether some field of the old record holds the same values.
struct new_field {
    std::size_t index;
    bool unchanged = false;
};
using new_field_map = std::map<zcl::stringLite, new_field, file_info_delta::name_less>;

// The records are read only while m_delta is built; being const, it gives the same changes on each
// apply.
class info_change_impl : public file_info_change {
public:
    info_change_impl(const file_info& old_info, const file_info& new_info) : m_delta(old_info, new_info) {}
    void apply(file_info& info) const override { m_delta.apply(info); }

private:
    const file_info_delta m_delta;
};

} // namespace

// Two names are the same when neither sorts before the other, so "Artist" finds "ARTIST". Taking
// plain pointers lets find and count search without building a string.
bool file_info_delta::name_less::operator()(const char* a, const char* b) const {
    return zcl::strcmp_nocase_ascii(a, b) < 0;
}

// Example: from artist=A, title=T, date=1999 to artist=B, title=T, removedMeta becomes {date} and
// changedMeta becomes {artist: B}; title is recorded nowhere.
file_info_delta::file_info_delta(const file_info& a, const file_info& b) {
    if (differs(a.get_duration(), b.get_duration())) length = b.get_duration();

    new_field_map meta;
    // For a repeated name insert_or_assign replaces the position but keeps the first key: "Artist"
    // at 0 and "ARTIST" at 3 leave the key "Artist" with index 3.
    for (std::size_t j = 0, n = b.count_meta_fields(); j < n; ++j)
        meta.insert_or_assign(zcl::stringLite(b.meta_field_name_at(j)), new_field{j});
    // One equal old field is enough to mark the name unchanged, and a later duplicate cannot undo
    // it. With old Genre=Rock and GENRE=Jazz against new genre=Jazz, the first comparison fails,
    // the second succeeds and nothing is recorded.
    for (std::size_t i = 0, n = a.count_meta_fields(); i < n; ++i) {
        const char* name = a.meta_field_name_at(i);
        auto it = meta.find(name);
        // A name the new record still has is never "removed", even when the
        // old record held it twice: removing it would drop the field from
        // the target although it is unchanged.
        if (it == meta.end())
            removedMeta.insert(zcl::stringLite(name));
        else if (!it->second.unchanged && a.meta_values_equal(i, b, it->second.index))
            it->second.unchanged = true;
    }
    // What is left is either new or has different values. A field without values is stored with an
    // empty list, which apply treats as a removal.
    for (const auto& [name, field] : meta) {
        if (field.unchanged) continue;
        std::vector<zcl::stringLite> values;
        const std::size_t count = b.count_meta_values(field.index);
        values.reserve(count);
        for (std::size_t v = 0; v < count; ++v)
            values.emplace_back(b.meta_value_at(field.index, v));
        changedMeta.emplace(name, std::move(values));
    }

    // Same scheme for info fields, which have one value each. Names ignore case but values do not,
    // so "MP3" turning into "mp3" is a change.
    new_field_map info;
    for (std::size_t j = 0, n = b.count_info_fields(); j < n; ++j)
        info.insert_or_assign(zcl::stringLite(b.info_field_name_at(j)), new_field{j});
    for (std::size_t i = 0, n = a.count_info_fields(); i < n; ++i) {
        const char* name = a.info_field_name_at(i);
        auto it = info.find(name);
        if (it == info.end())
            removedInfo.insert(zcl::stringLite(name));
        else if (!it->second.unchanged &&
                 std::strcmp(a.info_value_at(i), b.info_value_at(it->second.index)) == 0)
            it->second.unchanged = true;
    }
    for (const auto& [name, field] : info) {
        if (!field.unchanged) changedInfo.emplace(name, zcl::stringLite(b.info_value_at(field.index)));
    }

    // The four values are compared separately, so a new track gain alone leaves the other three
    // optionals empty.
    const replaygain_record ra = a.load_replaygain(), rb = b.load_replaygain();
    if (differs(ra.track_gain, rb.track_gain)) trackGain = rb.track_gain;
    if (differs(ra.album_gain, rb.album_gain)) albumGain = rb.album_gain;
    if (differs(ra.track_peak, rb.track_peak)) trackPeak = rb.track_peak;
    if (differs(ra.album_peak, rb.album_peak)) albumPeak = rb.album_peak;
}

void file_info_delta::apply(file_info& f) const {
    if (length) f.set_duration(*length);

    {
        // Positions are collected in a mask and removed in one call, because removing fields one
        // at a time would shift the positions still to be checked. Changed fields go too, which
        // also clears duplicates of the name in the target.
        const std::size_t n = f.count_meta_fields();
        zcl::bit_array_bytes mask(n);
        bool any = false;
        for (std::size_t j = 0; j < n; ++j) {
            const char* name = f.meta_field_name_at(j);
            if (removedMeta.count(name) || changedMeta.count(name)) {
                mask.set(j, true);
                any = true;
            }
        }
        if (any) f.remove_meta_fields(mask);
    }
    {
        const std::size_t n = f.count_info_fields();
        zcl::bit_array_bytes mask(n);
        bool any = false;
        for (std::size_t j = 0; j < n; ++j) {
            const char* name = f.info_field_name_at(j);
            if (removedInfo.count(name) || changedInfo.count(name)) {
                mask.set(j, true);
                any = true;
            }
        }
        if (any) f.remove_info_fields(mask);
    }

    // The names were removed above, so the fields are appended without a search.
    for (const auto& [name, values] : changedMeta) {
        // The old field is already gone, so skipping here leaves the target without it.
        if (values.empty()) continue;
        // The first value creates the field; the returned index is where the remaining values are
        // appended, in order.
        const std::size_t index =
            f.append_meta_field(name.c_str(), name.length(), values[0].c_str(), values[0].length());
        for (std::size_t v = 1; v < values.size(); ++v)
            f.append_meta_value(index, values[v].c_str(), values[v].length());
    }
    for (const auto& [name, value] : changedInfo)
        f.append_info_field(name.c_str(), name.length(), value.c_str(), value.length());

    // Loads the target's values, replaces just the recorded ones and stores the whole, so a delta
    // with only trackGain keeps the target's album gain and both peaks.
    if (trackGain || albumGain || trackPeak || albumPeak) {
        replaygain_record rg = f.load_replaygain();
        if (trackGain) rg.track_gain = *trackGain;
        if (albumGain) rg.album_gain = *albumGain;
        if (trackPeak) rg.track_peak = *trackPeak;
        if (albumPeak) rg.album_peak = *albumPeak;
        f.store_replaygain(rg);
    }
}

service_ptr_t<file_info_change> file_info_delta_create(const file_info& old_info, const file_info& new_info) {
    return service_ptr_t<file_info_change>(new service_impl_t<info_change_impl>(old_info, new_info));
}
