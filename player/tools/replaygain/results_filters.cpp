// replaygain_results_filter and rg_remove_filter.
#include "player/tools/replaygain/results_filters.h"

#include <algorithm>

namespace {
// Edits the ReplayGain record in a track's info during a tag update, either merging in scanned
// values or clearing them. The merging filter builds a table sorted by handle pointer once and
// searches it for each track; the clearing one has no state. In both, false means the info was not
// touched and true that a new record was stored.
class replaygain_results_filter : public file_info_filter {
public:
    // Failed tracks are left out, even though album folding may have given them album values. The
    // pointer is just a key: it is compared, never followed.
    explicit replaygain_results_filter(const std::vector<replaygain_track_result>& results) {
        for (const auto& r : results)
            if (r.succeeded) m_items.push_back({r.track.get_ptr(), r.info});
        // Sorted by handle identity for the lookups from the update's worker.
        std::stable_sort(m_items.begin(), m_items.end(),
                         [](const item& a, const item& b) { return a.track < b.track; });
    }
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&,
                      file_info& info) override {
        const auto at = std::lower_bound(m_items.begin(), m_items.end(), handle.get_ptr(),
                                         [](const item& a, const metadb_handle* b) { return a.track < b; });
        // The search yields the first entry not below the handle, which may belong to another
        // track.
        if (at == m_items.end() || at->track != handle.get_ptr()) return false;
        // Starts from the file's own record, so a per-track scan, which sets no album values,
        // keeps an existing album gain.
        replaygain_record record = info.load_replaygain();
        const replaygain_record& scanned = at->values;
        if (replaygain_record::is_gain_set(scanned.album_gain)) record.album_gain = scanned.album_gain;
        if (replaygain_record::is_gain_set(scanned.track_gain)) record.track_gain = scanned.track_gain;
        if (replaygain_record::is_peak_set(scanned.album_peak)) record.album_peak = scanned.album_peak;
        if (replaygain_record::is_peak_set(scanned.track_peak)) record.track_peak = scanned.track_peak;
        info.store_replaygain(record);
        return true;
    }

private:
    struct item {
        const metadb_handle* track;
        replaygain_record values;
    };
    std::vector<item> m_items;
};

class rg_remove_filter : public file_info_filter {
public:
    bool apply_filter(const metadb_handle_ptr&, const tamberlyne_io::t_filestats&, file_info& info) override {
        // Leaves info that has no values unmodified.
        if (info.load_replaygain() == replaygain_record{}) return false;
        info.store_replaygain(replaygain_record{});
        return true;
    }
};
} // namespace

service_ptr_t<file_info_filter>
replaygain_results_filter_create(const std::vector<replaygain_track_result>& results) {
    return new service_impl_t<replaygain_results_filter>(results);
}

service_ptr_t<file_info_filter> rg_remove_filter_create() {
    return new service_impl_t<rg_remove_filter>();
}
