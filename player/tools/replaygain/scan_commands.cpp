// Scan types, grouping and skip rules, the command settings and the
// replaygain_scanner_config service.
#include "player/tools/replaygain/scan_commands.h"

#include <algorithm>
#include <set>

#include "player/tools/replaygain/meters/meter_settings.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/cfg_var.h"

namespace {
// Turns a selection of tracks into a scan job and keeps the stored settings of the scan commands.
// rg_params_for maps a scan type to grouping and sort patterns, rg_prepare uses them to order the
// tracks, leave out scanned ones and mark album ends, and g_run_replaygain runs it once with
// skipping and, if nothing remains, perhaps again without. Track data comes in through
// rg_track_source, so the rules themselves do not touch the metadata store.
config_bool_value rg_cfg_quiet({0xD5E43E91, 0xD52A, 0x4417, {0x83, 0x8F, 0xA6, 0x3C, 0x1A, 0x38, 0xA9, 0xA4}},
                               false);
config_string_value
    rg_cfg_album_pattern({0xC0831B1C, 0x373A, 0x4DBC, {0x91, 0x92, 0x9E, 0x90, 0x9B, 0xCB, 0x5B, 0xF4}},
                         rg_album_pattern_default);

advconfig_integer_range_factory
    g_apply_gain_threads("Apply-gain thread count (0 = use all available)", "replayGain.applyGainThreads",
                         {0x558D3FC7, 0xC590, 0x4538, {0xA4, 0xA7, 0x24, 0x1D, 0xAE, 0x71, 0xD0, 0x6D}},
                         rg_advconfig_branch, 3.0, 4, 0, 256);
advconfig_checkbox_factory
    g_advanced_peak_format("Results dialog: advanced peak formatting", "replayGain.advancedPeakFormat",
                           {0x9BFDE5D7, 0xF60B, 0x4EC2, {0x94, 0x82, 0xC4, 0xCC, 0xA8, 0x46, 0x91, 0x31}},
                           rg_advconfig_branch, 5.0, false);
} // namespace

int64_t rg_apply_gain_threads_get() {
    return g_apply_gain_threads.get_static_instance().get_value();
}

bool rg_advanced_peak_format_get() {
    return g_advanced_peak_format.get_static_instance().get_state();
}
void rg_advanced_peak_format_set(bool on) {
    g_advanced_peak_format.get_static_instance().set_state(on);
}

bool rg_quiet_get() {
    return rg_cfg_quiet.get();
}
std::string rg_album_pattern_get() {
    return rg_cfg_album_pattern.get();
}
void rg_quiet_set(bool on) {
    rg_cfg_quiet.set(on);
}
void rg_album_pattern_set(const std::string& pattern) {
    rg_cfg_album_pattern.set(pattern.c_str());
}

run_rg_params_t rg_params_for(int type, const std::string& album_pattern,
                              std::vector<metadb_handle_ptr> tracks, bool quiet) {
    run_rg_params_t p;
    switch (type) {
    case scan_single_album:
        // A pattern without fields gives the same text for each track, so the whole selection
        // forms one album. With no sort pattern, rg_prepare keeps the selection's order and its
        // duplicates.
        p.grouping_pattern = "dummy";
        p.caption = "Single album";
        break;
    case scan_albums_by_tags:
        // An empty grouping pattern would mean a per-track scan to rg_prepare, so an empty stored
        // pattern becomes one album instead.
        p.grouping_pattern = album_pattern.empty() ? "dummy" : album_pattern;
        p.sort_pattern = "%path_sort%";
        p.caption = "Album, by tags";
        break;
    case scan_albums_by_folder:
        p.grouping_pattern = "$directory_path(%path%)";
        p.sort_pattern = "%filename_sort%";
        p.caption = "Album, by folder";
        break;
    default:
        // Both patterns stay empty, which selects the per-track path for scan_tracks and for an
        // unknown type.
        p.caption = "Tracks";
        break;
    }
    p.tracks = std::move(tracks);
    p.quiet = quiet;
    return p;
}

std::optional<rg_scan_job> rg_prepare(const run_rg_params_t& params, bool skip_scanned,
                                      rg_track_source& source) {
    std::vector<metadb_handle_ptr> list = params.tracks;
    // Stays empty for a per-track scan; replaygain_process takes an empty vector to mean that
    // there are no albums.
    std::vector<uint8_t> ends;
    if (!params.grouping_pattern.empty()) {
        if (!params.sort_pattern.empty()) {
            std::set<const metadb_handle*> seen;
            // Keeps the first occurrence of each handle, so a track selected twice is neither
            // scanned twice nor counted twice in its album.
            std::erase_if(list, [&](const metadb_handle_ptr& t) { return !seen.insert(t.get_ptr()).second; });
            // The group text leads the key, so tracks of one album become neighbours and the sort
            // pattern orders them within it. The later steps find albums by comparing neighbours.
            const std::string key = params.grouping_pattern + " | " + params.sort_pattern;
            std::vector<std::pair<std::string, metadb_handle_ptr>> keyed;
            for (auto& t : list)
                keyed.emplace_back(source.format(t, key), t);
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            list.clear();
            for (auto& [k, t] : keyed)
                list.push_back(t);
        }
        // An unusable pattern falls back to the file name, so tracks with different file names
        // become separate albums.
        const std::string grouping =
            source.pattern_compiles(params.grouping_pattern) ? params.grouping_pattern : "%filename%";
        std::vector<std::string> groups;
        // Runs parallel to list; whatever removes tracks from one must remove the same entries
        // from the other.
        for (const auto& t : list)
            groups.push_back(source.format(t, grouping));
        if (skip_scanned) {
            std::vector<metadb_handle_ptr> kept;
            std::vector<std::string> kept_groups;
            for (std::size_t first = 0; first < list.size();) {
                std::size_t last = first;
                while (last + 1 < list.size() && groups[last + 1] == groups[first])
                    ++last;
                // An album is skipped only if each of its tracks has an album gain. One track
                // without it, or without available info, keeps the whole album, since album values
                // need all its tracks.
                bool scanned = true;
                for (std::size_t i = first; i <= last && scanned; ++i) {
                    const auto info = source.replaygain(list[i]);
                    scanned = info && info->is_album_gain_set();
                }
                if (!scanned) {
                    kept.insert(kept.end(), list.begin() + first, list.begin() + last + 1);
                    kept_groups.insert(kept_groups.end(), groups.begin() + first, groups.begin() + last + 1);
                }
                first = last + 1;
            }
            list = std::move(kept);
            groups = std::move(kept_groups);
        }
        ends.assign(list.size(), 0);
        // Marks the last track of each run of equal groups: A, A, B gives 0, 1, 1. The last track
        // of the list is always marked, so no album stays open.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (i + 1 == list.size() || groups[i + 1] != groups[i]) ends[i] = 1;
    } else if (skip_scanned) {
        // Without albums the track gain decides, and each track is judged alone. Tracks whose info
        // is not available stay in.
        std::erase_if(list, [&](const metadb_handle_ptr& t) {
            const auto info = source.replaygain(t);
            return info && info->is_track_gain_set();
        });
    }
    if (list.empty()) return std::nullopt;
    rg_scan_job job;
    job.quiet = params.quiet;
    job.tracks = std::move(list);
    job.album_ends = std::move(ends);
    job.caption = params.caption;
    return job;
}

std::optional<rg_scan_job> g_run_replaygain(const run_rg_params_t& params, rg_track_source& source,
                                            const std::function<bool()>& ask_rescan) {
    if (params.tracks.empty()) return std::nullopt;
    // The selection is not empty here, so getting no job means that skipping removed everything,
    // in other words all of it is already scanned.
    if (auto job = rg_prepare(params, true, source)) return job;
    // A quiet scan rescans without asking; a missing prompt counts as a refusal.
    if (params.quiet || (ask_rescan && ask_rescan())) return rg_prepare(params, false, source);
    return std::nullopt;
}

bool rg_remove_greyed(const std::vector<metadb_handle_ptr>& selection, rg_track_source& source) {
    // Large selections are not examined, which bounds the cost of showing the command; it then
    // stays enabled even if no track has a value.
    if (selection.size() > 1000) return false;
    for (const auto& t : selection) {
        const auto info = source.replaygain(t);
        if (info && replaygain_count_set(*info) > 0) return false;
    }
    // Also reached for an empty selection and for tracks whose info is not available.
    return true;
}

namespace {
class scanner_config_impl : public replaygain_scanner_config {
public:
    void get_album_pattern(zcl::string_base& out) override {
        out.set_bounded(rg_cfg_album_pattern.get().c_str());
    }
    uint64_t get_read_size() override {
        // A negative setting counts as 0 before the unsigned cast, which would otherwise make it
        // huge. The shift turns megabytes into bytes: 8 becomes 8388608.
        return static_cast<uint64_t>(std::max<int64_t>(rg_scan_settings_read().read_size_mb, 0)) << 20;
    }
};
service_factory_single_t<scanner_config_impl> g_scanner_config;
} // namespace
