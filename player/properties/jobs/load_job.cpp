// The load job, fillPreload, installing a result and the chapter question.
#include "player/properties/jobs/load_job.h"

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "player/metadb/metadb_info_record.h"
#include "player/properties/dialog/properties_commands.h"
#include "player/properties/jobs/art_load.h"
#include "player/properties/provider/track_property_provider_std.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/metadb/track_property.h"
#include "sdk/ui/menu_helpers.h"

#include <algorithm>
#include <thread>

namespace MultiProperties {

namespace {

using file_index_t = std::map<std::string, std::map<uint32_t, std::size_t>>;

// The result is for log and dialog text only; the maps in this file stay keyed by the raw path.
std::string display_path(const char* path) {
    zcl::stringLite out;
    tamberlyne_io::filesystem::g_get_display_path(path, out);
    return out.c_str();
}

// Records of the dialog's tracks with the loaded info in place of the
// database's.
class tpp_infoSource final : public track_property_provider_v5_info_source {
public:
    // The info list must have at least as many entries as there are tracks, because both are read
    // by the same index. Abort is checked per track, so building the records for a long list can
    // be cancelled.
    tpp_infoSource(const metadb_handle_list_t& tracks, const infoList_t& infos,
                   tamberlyne_io::abort_callback& abort)
        : m_records(tracks.get_count()) {
        for (std::size_t i = 0; i < tracks.get_count(); ++i) {
            tamberlyne_io::throw_exception_aborted(abort);
            m_records[i].info = infos[i];
        }
    }
    // There is no bounds check: index must be below the count of the tracks given to the
    // constructor.
    metadb_v2_rec_t get_info(std::size_t index) override { return m_records[index]; }

private:
    std::vector<metadb_v2_rec_t> m_records;
};

const char* const g_multiple_values = replaygain_multiple_values;

} // namespace

// The check comes first because an unset gain is a marker value that would otherwise be formatted
// like a real number.
std::string summary_gain_text(float gain) {
    if (!replaygain_record::is_gain_set(gain)) return "n/a";
    char text[16];
    replaygain_format_gain(gain, text);
    return text;
}

// One pass over the records finds whether the gains differ, the two extremes and the highest peak;
// the rows then follow in a fixed order. For track gains of -6, -3.5 and unset, the first row says
// multiple values, the lowest gain is -6 and the highest is -3.5.
std::vector<std::pair<std::string, std::string>>
replaygain_summary_rows(const std::vector<replaygain_record>& values) {
    std::vector<std::pair<std::string, std::string>> rows;
    if (values.size() >= 2) {
        const replaygain_record& first = values[0];
        bool trackDiffer = false, albumDiffer = false;
        // Both extremes start as unset, so the first set gain replaces them whatever its sign. If
        // no track has a gain they stay unset and end as "n/a".
        float lowest = replaygain_record::gain_unset, highest = replaygain_record::gain_unset, peak = 0;
        for (const auto& v : values) {
            // The comparison is exact and takes in the unset marker, so a set gain beside an unset
            // one counts as different.
            if (v.track_gain != first.track_gain) trackDiffer = true;
            if (v.album_gain != first.album_gain) albumDiffer = true;
            if (v.is_track_gain_set()) {
                if (!replaygain_record::is_gain_set(lowest) || v.track_gain < lowest) lowest = v.track_gain;
                if (!replaygain_record::is_gain_set(highest) || v.track_gain > highest)
                    highest = v.track_gain;
            }
            if (v.is_track_peak_set() && v.track_peak > peak) peak = v.track_peak;
        }
        char peakText[16];
        replaygain_format_peak(peak, peakText);
        rows.emplace_back("Track gain",
                          trackDiffer ? g_multiple_values : summary_gain_text(first.track_gain));
        rows.emplace_back("Album gain",
                          albumDiffer ? g_multiple_values : summary_gain_text(first.album_gain));
        // The peak starts at 0 and rises only for a set, larger value, so 0 here means that
        // nothing above zero was found.
        rows.emplace_back("Total peak", peak > 0 ? std::string(peakText) : "n/a");
        rows.emplace_back("Lowest gain (loudest track)", summary_gain_text(lowest));
        rows.emplace_back("Highest gain (quietest track)", summary_gain_text(highest));
    }
    return rows;
}

// The first pass takes over cached infos and collects the paths to read; the second opens each of
// those paths once and hands the infos to the tracks through the index. An error in one file is
// recorded and the loop goes on. Missing infos must be marked unreadable before fillPreload runs,
// since it puts the empty info in their place and the gap can no longer be seen.
void loadInfos(const CPropertiesState& state, retFromPreload_t& result, bool force, metadb_hint_list* hints,
               threaded_process_status* status, tamberlyne_io::abort_callback& abort) {
    const std::size_t n = state.tracks.get_count();
    result.infos = std::make_shared<infoList_t>(n);
    result.unreadable.assign(n, false);
    file_index_t index;
    std::set<std::string> toRead;
    for (std::size_t i = 0; i < n; ++i) {
        tamberlyne_io::throw_exception_aborted(abort);
        const playable_location& where = state.tracks[i]->get_location();
        index[where.get_path()][where.get_subsong()] = i;
        // A partial info is not taken from the cache, so that file is read. With force the cache
        // is not asked at all, which RemoveTags relies on to show the files as they are after the
        // removal.
        if (!force) {
            metadb_info_container::ptr cached;
            if (state.tracks[i]->info_record(cached) && !cached->isInfoPartial()) {
                (*result.infos)[i] = cached;
                continue;
            }
        }
        toRead.insert(where.get_path());
    }
    std::size_t e = 0;
    for (const std::string& path : toRead) {
        tamberlyne_io::throw_exception_aborted(abort);
        if (status) {
            status->show_item_path(path.c_str());
            // Progress runs on a scale of 5000: four files report 0, 1250, 2500 and 3750. The
            // divisor cannot be zero inside the loop over the same set.
            status->report_progress(static_cast<uint32_t>(e * 5000 / toRead.size()));
        }
        ++e;
        // This refers to the index entry itself. Subsongs are erased from it as they are read, so
        // what remains after the loop are the tracks that the file did not serve.
        auto& subsongs = index[path];
        try {
            service_ptr_t<input_info_reader> reader;
            input_entry::g_open_for_info_read(reader, nullptr, path.c_str(), abort);
            if (reader.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
            const tamberlyne_io::t_filestats stats = reader->get_file_stats(abort);
            std::vector<uint32_t> present;
            const uint32_t count = reader->get_subsong_count();
            for (uint32_t k = 0; k < count; ++k) {
                tamberlyne_io::throw_exception_aborted(abort);
                const uint32_t subsong = reader->get_subsong(k);
                // Noted before the lookup, so the list also holds subsongs that no track refers
                // to; the chapter question builds the new track list from it.
                present.push_back(subsong);
                const auto it = subsongs.find(subsong);
                if (it == subsongs.end()) continue;
                file_info_impl info;
                reader->get_info(subsong, info, abort);
                if (hints)
                    hints->add_hint(state.tracks[it->second], info,
                                    tamberlyne_io::t_filestats2::from_legacy(stats), true);
                (*result.infos)[it->second] = metadb_info_record_create(info, stats);
                subsongs.erase(it);
            }
            // Reached only when the file was read without an error, so a failed file is not taken
            // for a mismatch. With tracks on subsongs 1, 2 and 3 and a file that reports 1 and 2,
            // subsong 3 is left over and {1, 2} is stored.
            if (!subsongs.empty()) result.chapterMismatches[path] = present;
        } catch (const tamberlyne_io::exception_aborted&) {
            // A cancel ends the whole load and must not be recorded by the next handler as an
            // error of this file.
            throw;
        } catch (const std::exception& ex) {
            result.loadErrors[path] = ex.what();
        }
        // Tracks of this file still without info (the file failed, or their
        // subsong is gone) hold the empty info: writing them would erase
        // their tags.
        for (const auto& [subsong, track] : subsongs)
            if (!(*result.infos)[track]) result.unreadable[track] = true;
    }
    fillPreload(state, result, abort);
}

// Both loadInfos and optimizeFiles end here. A second thread builds the field list while this one
// enumerates the property providers; both only read the infos. The field list is complete only
// when this function has returned, because the thread is joined on the way out.
void fillPreload(const CPropertiesState& state, retFromPreload_t& result,
                 tamberlyne_io::abort_callback& abort) {
    infoList_t& infos = *result.infos;
    for (auto& info : infos)
        if (!info) info = empty_info_container();
    // Flags added here are false; flags that are already present keep their value.
    if (result.unreadable.size() != infos.size()) result.unreadable.resize(infos.size(), false);

    // The field list is built beside the provider enumeration.
    result.fields = std::make_shared<fieldList_t>();
    // These are plain pointers into the infos, which must stay alive and unchanged until the
    // thread has been joined.
    std::vector<const file_info*> records;
    for (const auto& info : infos)
        records.push_back(&info->info());
    std::thread metadata([&] { *result.fields = build_field_list(records, state.fieldInfo); });
    // Joins on every way out, including an abort thrown by the enumeration. Destroying a joinable
    // std::thread would end the process, and the thread still uses records by reference. It is
    // declared last of the three so that it is destroyed first.
    struct joiner {
        std::thread& t;
        ~joiner() {
            if (t.joinable()) t.join();
        }
    } join{metadata};

    tpp_infoSource source(state.tracks, infos, abort);
    track_property_callback_impl rows;
    // False for the ReplayGain section alone, whatever its ASCII case; that data gets its own
    // summary below.
    rows.groupFilter = [](const char* group) { return !zcl::stricmp_ascii_equal(group, section_replaygain); };
    enumerateTrackProperties_(
        rows, [&] { return state.tracks; },
        [&]() -> track_property_provider_v5_info_source* { return &source; },
        [&]() -> tamberlyne_io::abort_callback& { return abort; });

    auto groups = std::make_shared<detailGroups_t>();
    std::vector<std::string> order;
    for (const char* first : {section_location, section_general})
        if (rows.groups.count(first)) order.push_back(first);
    std::vector<std::string> rest;
    for (const auto& [name, r] : rows.groups)
        if (name != section_location && name != section_general) rest.push_back(name);
    std::stable_sort(rest.begin(), rest.end(), [](const std::string& a, const std::string& b) {
        const int c = uStringCompare(a.c_str(), b.c_str());
        // Names that compare as equal fall back to byte order, which keeps the group order the
        // same from load to load.
        return c != 0 ? c < 0 : a < b;
    });
    order.insert(order.end(), rest.begin(), rest.end());
    for (const std::string& name : order) {
        const auto& r = rows.groups.at(name);
        // Skipped before the name is added, so an empty group takes no number.
        if (r.empty()) continue;
        groups->groups.push_back(name);
        // The group number is the count after the name was added and so starts at 1: rows of the
        // first group carry 1, those of the second 2.
        for (const auto& [key, row] : r)
            groups->rows.push_back({groups->groups.size(), row.name, row.value});
    }
    result.detailGroups = groups;

    auto rg = std::make_shared<replayGainData_t>();
    for (const auto& info : infos)
        rg->values.push_back(info->info().load_replaygain());
    rg->rows = replaygain_summary_rows(rg->values);
    result.replayGain = rg;
}

// The data is replaced first and the events fire afterwards, so listeners find the new data in
// place. The ReplayGain vectors are moved out of the result, which should therefore be installed
// only once. After closing has begun nothing is touched.
void install(CPropertiesState& state, retFromPreload_t& result, bool silent) {
    if (state.closing.is_aborting()) return;
    state.fields = result.fields;
    state.infos = result.infos;
    state.detailGroups = result.detailGroups;
    state.unreadable = result.unreadable;
    if (result.replayGain) {
        state.replayGainRows = std::move(result.replayGain->rows);
        state.replayGainValues = std::move(result.replayGain->values);
    }
    // The new field list replaces the edits, so the flags go too. A flag is cleared before its
    // event fires, and up to three events can follow each other.
    for (bool* flag : {&state.artModified, &state.metadataModified, &state.replayGainModified})
        if (*flag) {
            *flag = false;
            state.modifiedChanged->fire();
        }
    state.fieldsReset->fire();
    // A silent install has replaced the data and fired the events like a loud one, but leaves the
    // status text and log as they were.
    if (silent) return;
    const auto& errors = result.loadErrors;
    if (errors.empty())
        state.setStatusText("Ready.");
    else if (errors.size() == 1)
        state.setStatusText("Could not load info from 1 file: " + errors.begin()->second);
    else
        state.setStatusText("Could not load info from " + std::to_string(errors.size()) + " files");
    std::string log;
    for (const auto& [path, error] : errors)
        log += "Could not load info from:\r\n" + display_path(path.c_str()) + "\r\nReason: " + error +
               "\r\n\r\n";
    // Stored even when empty, so the errors of an earlier load do not linger.
    state.statusLog = log;
}

void trigger_rechapter_warning(const CPropertiesState::ptr& state,
                               const std::map<std::string, std::vector<uint32_t>>& mismatches,
                               std::function<void(const metadb_handle_list_t&)> reopen) {
    if (!state->window) return;
    std::string text = "Chapter layout mismatch detected in the following locations:\n\n";
    // Keeps a file with several tracks from being listed more than once; the order is that of the
    // tracks.
    std::set<std::string> listed;
    for (std::size_t i = 0; i < state->tracks.get_count(); ++i) {
        const std::string path = state->tracks[i]->get_location().get_path();
        if (mismatches.count(path) && listed.insert(path).second) text += display_path(path.c_str()) + "\n";
    }
    text += "\nDo you want to reopen Properties with the correct chapter references?";
    properties_host::question_t q;
    q.text = text;
    q.title = "Properties";
    q.buttons = {properties_host::answerYes, properties_host::answerNo};
    q.questionIcon = true;
    // The state, the map and the callback are captured by copy, because the answer may arrive
    // after this function has returned.
    state->window->host().ask(q, [state, mismatches, reopen](properties_host::answer_t answer) {
        if (answer != properties_host::answerYes || !reopen) return;
        metadb_handle_list_t list;
        std::set<std::string> done;
        for (std::size_t i = 0; i < state->tracks.get_count(); ++i) {
            const std::string path = state->tracks[i]->get_location().get_path();
            const auto it = mismatches.find(path);
            if (it == mismatches.end()) {
                list.add_item(state->tracks[i]);
                continue;
            }
            // The first track of a mismatched file is replaced by the file's real subsongs and its
            // later tracks are dropped. Tracks a, b1, b2 and b3, with b reporting 1 and 2, become
            // a, b1 and b2.
            if (!done.insert(path).second) continue;
            for (uint32_t subsong : it->second)
                list.add_item(metadb::get()->handle_create(playable_location(path.c_str(), subsong)));
        }
        reopen(list);
    });
}

void reload(const CPropertiesState::ptr& state, bool force) {
    if (!state->window) return;
    // Without a track database (a tool run on its own) nothing is hinted.
    service_ptr_t<metadb_io> io;
    service_ptr_t<metadb_hint_list> hints;
    if (std_api_try_get(io)) hints = io->create_hint_list();
    auto result = std::make_shared<retFromPreload_t>();
    taskDesc_t desc;
    desc.title = "Loading track info";
    desc.run = [state, result, hints, force](threaded_process_status& status,
                                             std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
        loadInfos(*state, *result, force, hints.get_ptr(), &status, *abort);
    };
    desc.onDone = [state, result, hints](CPropertiesV2* window, bool aborted) {
        // Comes before the early return, so the hints gathered up to a cancel are finished as
        // well.
        if (hints.is_valid()) hints->on_done();
        // After a cancel the partly filled result is dropped, and the dialog keeps its data and
        // edits.
        if (aborted || state->closing.is_aborting()) return;
        install(*state, *result, false);
        // A running art load belongs to the data just replaced, so it is told to stop before the
        // art state is reset.
        if (state->artAbort) {
            state->artAbort->abort();
            state->artAbort.reset();
        }
        // Cleared before LoadArtworkTrigger below, which starts one load per data set. Until that
        // load is in, art edits are refused again.
        state->artLoaded = state->artLoadStarted = false;
        state->albumArt.clear();
        state->artCleared.clear();
        state->albumArtChanged->fire();
        if (state->window && state->window->host().currentTabWantsAlbumArt()) LoadArtworkTrigger(state);
        if (!result->chapterMismatches.empty())
            trigger_rechapter_warning(state, result->chapterMismatches, [](const metadb_handle_list_t& list) {
                // A dialog of its own on the corrected tracks; this one stays.
                menu_helpers::run_command(properties_command_guid, zcl::guid_null, list);
            });
        (void)window;
    };
    state->window->runTask(std::move(desc));
}

} // namespace MultiProperties
