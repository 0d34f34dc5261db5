// The ReplayGain tab's scan: tracks are grouped, decoded and measured on
// worker threads of the dialog's job; the values come back into the
// dialog as unsaved edits. No file is written here.
#include "player/tools/replaygain/ui/rg_tab.h"

#include "foundation/zcl/format.h"
#include "player/properties/jobs/load_job.h"
#include "player/tools/replaygain/scan_program.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/replaygain_scanner.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/md5_hasher.h"
#include "sdk/titleformat/titleformat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace MultiProperties {

namespace {

using scanArg_t = CPropertiesV2ReplayGainScan::scanArg_t;
using scanTaskRet_t = CPropertiesV2ReplayGainScan::scanTaskRet_t;

// Passed to the host's open call for the tracks when no replaygain_scanner_config service is
// found. The value is 8 * 1024 * 1024.
constexpr uint64_t default_read_size = 8388608;
const char* const default_album_pattern = "%album artist% | %date% | %album%";

// The static lives inside the function so that it is built on first use, whichever caller comes
// first. An empty function means that no host was set; rg_tab_scan_host then falls back to the
// program's own.
std::function<std::shared_ptr<rg_scan_host>()>& host_maker() {
    static std::function<std::shared_ptr<rg_scan_host>()> make;
    return make;
}

// These three modes go through addAlbum and yield album values. Other modes are treated as plain
// track scans.
bool is_album_mode(int mode) {
    return mode == cmdRgScanAlbumsByTags || mode == cmdRgScanSingleAlbum || mode == cmdRgScanSelectedAlbum;
}

// One album of an album scan: its tracks in list order, a result slot for
// each, and the count of tracks done.
struct album_t {
    std::vector<std::size_t> tracks;
    std::vector<replaygain_scan_result::ptr> results;
    // Raised by workers on different threads. Whichever of them brings it to tracks.size() does
    // the album's final step, so no worker has to wait for another.
    std::atomic<std::size_t> done{0};
};

// One unit of work, a single track to decode. Tasks of the same album share one album_t through
// the pointer, which keeps it alive as long as the task list exists.
struct task_t {
    std::size_t track;
    std::shared_ptr<album_t> album; // null in track modes
    std::size_t slot = 0;           // the track's place in its album
    double length = 0;
};

// Runs one scan from start to end. group() turns the selected tracks into m_tasks on the calling
// thread; after that the list is not changed, so workers read it without a lock and claim entries
// through m_next. Track results go straight into m_arg.rgValues, album results first into the
// album's slots. m_lock guards what workers share beyond that: m_running, m_finished and the
// report, failures and sample counts in m_ret. The object keeps references, so arg, ret, status
// and abort must outlive run().
class scan_run {
public:
    scan_run(scanArg_t& arg, scanTaskRet_t& ret, threaded_process_status& status,
             tamberlyne_io::abort_callback& abort)
        : m_arg(arg), m_ret(ret), m_status(status), m_abort(abort), m_host(*arg.host) {}

    void run() {
        group();
        // Reached when nothing was selected or when skipping left no track. Returning here also
        // keeps publish() from dividing by a task count of zero.
        if (m_tasks.empty()) {
            m_ret.report += "Nothing was scanned.\r\n";
            return;
        }
        // A single track that the host calls slow to read in parallel puts the whole scan on one
        // thread, not just that track.
        bool oneThread = false;
        for (const task_t& t : m_tasks)
            oneThread = oneThread || m_host.parallel_reading_slow(m_arg.items[t.track]);
        std::size_t threads = 1;
        if (!oneThread && m_tasks.size() >= 2)
            threads = std::min<std::size_t>(m_tasks.size(), std::max(1u, m_host.hardware_threads()));
        m_readSize = default_read_size;
        replaygain_scanner_config::ptr config;
        if (std_api_try_get(config)) m_readSize = config->get_read_size();

        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> extra;
        // Counting starts at 1 because the calling thread works too: threads == 3 creates two
        // extra ones.
        for (std::size_t i = 1; i < threads; ++i)
            extra.emplace_back([this] { workerLoop(); });
        workerLoop();
        // The extra threads use this object and m_ret, so they must be joined before the report is
        // extended without the lock.
        for (auto& t : extra)
            t.join();
        // Workers leave quietly on an abort. Throwing here, after the join, is what tells the
        // caller that the results are incomplete.
        tamberlyne_io::throw_exception_aborted(m_abort);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_ret.report +=
            std::string("Scan finished in ") + zcl::format_time_span_fraction(elapsed, 6).c_str() + "\r\n";
        const double audio = m_ret.audioSeconds();
        // Guards the division, and leaves the speed out when no samples were counted. For example,
        // 600 seconds of audio in 4 seconds prints 150.0000000x.
        if (elapsed > 0 && audio > 0) {
            char speed[64];
            std::snprintf(speed, sizeof(speed), "%.7fx realtime\r\n", audio / elapsed);
            m_ret.report += speed;
        }
    }

private:
    // Without a mask, each track is selected. With one, an index past its end counts as not
    // selected.
    bool selected(std::size_t i) const { return !m_arg.hasMask || (i < m_arg.mask.size() && m_arg.mask[i]); }
    const replaygain_record& record(std::size_t i) const { return m_arg.rgValues[i]; }

    // The path in quotes, with the subsong index added when it is not 0, so that several tracks in
    // one file can be told apart in the report.
    std::string quoted(std::size_t i) {
        const playable_location& where = m_arg.items[i]->get_location();
        std::string text = "\"" + m_host.display_path(m_arg.items[i]) + "\"";
        if (where.get_subsong() != 0) text += " / index: " + std::to_string(where.get_subsong());
        return text;
    }

    // Takes the pattern from the scanner's configuration service if there is one, else the default
    // above. A pattern that does not compile is replaced by %filename%, so that grouping still has
    // a script to work with.
    service_ptr_t<titleformat_object> albumPattern() {
        std::string pattern = default_album_pattern;
        replaygain_scanner_config::ptr config;
        if (std_api_try_get(config)) {
            zcl::stringLite configured;
            config->get_album_pattern(configured);
            pattern = configured.c_str();
        }
        service_ptr_t<titleformat_object> script;
        auto compiler = titleformat_compiler::get();
        if (!compiler->compile(script, pattern.c_str()) || !script.is_valid())
            compiler->compile(script, "%filename%");
        return script;
    }

    // Formats the album pattern for one track and hashes the text. Tracks whose text is identical
    // get the same key and so land in the same album.
    uint64_t albumKey(std::size_t i, titleformat_object* script, md5_hasher& hasher) {
        const metadb_handle_ptr& track = m_arg.items[i];
        file_info_impl info;
        track->get_info(info);
        // Applies the dialog's field edits to a local copy of the info, so grouping follows what
        // the dialog holds while the track itself is left as it is.
        if (m_arg.editFilter) m_arg.editFilter->apply(track, info);
        zcl::stringLite text;
        track->format_title_from_info(info, nullptr, text, script, nullptr);
        const md5_hasher_result digest = hasher.process_single(text.c_str(), text.length());
        uint64_t low = 0, high = 0;
        // Builds two 64-bit numbers from the 16 digest bytes, lowest byte first, and folds them
        // with XOR. Assembling them by shifts gives the same key whatever the byte order of the
        // machine.
        for (int b = 0; b < 8; ++b) {
            low |= uint64_t(digest[b]) << (8 * b);
            high |= uint64_t(digest[8 + b]) << (8 * b);
        }
        return low ^ high;
    }

    void group() {
        const std::size_t n = m_arg.items.get_count();
        // Only the by-tags mode sets up a script and a hasher. The other two album modes leave the
        // script null, so their tracks all get key 0 and form one album.
        if (is_album_mode(m_arg.mode)) {
            service_ptr_t<titleformat_object> script;
            service_ptr_t<md5_hasher> hasher;
            if (m_arg.mode == cmdRgScanAlbumsByTags) {
                script = albumPattern();
                hasher = service_get_checked<md5_hasher>();
            }
            // The map orders albums by key, not by their place in the list. Within an album the
            // indices stay in list order, since i only rises.
            std::map<uint64_t, std::vector<std::size_t>> albums;
            for (std::size_t i = 0; i < n; ++i) {
                if (!selected(i)) continue;
                tamberlyne_io::throw_exception_aborted(m_abort);
                albums[script.is_valid() ? albumKey(i, script.get_ptr(), *hasher) : 0].push_back(i);
            }
            for (auto& [key, tracks] : albums)
                addAlbum(tracks);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!selected(i)) continue;
            const replaygain_record& r = record(i);
            // Gain and peak must both be present for a skip; a track with just one of them is
            // measured again. Album values play no part here.
            if (m_arg.skipExisting && r.is_track_gain_set() && r.is_track_peak_set()) {
                ++m_ret.skippedTracks;
                // The report is written without m_lock because group() runs before any worker
                // thread exists.
                m_ret.report += "Skipped track (already has ReplayGain info):\r\n" + quoted(i) + "\r\n\r\n";
                continue;
            }
            m_tasks.push_back({i, nullptr, 0, m_host.nominal_length(m_arg.items[i])});
        }
        // Longest first, so that a long track is not left to start last and run alone after the
        // other threads are done. The stable sort keeps list order for equal lengths.
        std::stable_sort(m_tasks.begin(), m_tasks.end(),
                         [](const task_t& a, const task_t& b) { return a.length > b.length; });
    }

    void addAlbum(const std::vector<std::size_t>& tracks) {
        // An album counts as scanned only when all four values are there:
        // one without its album peak is scanned again to get it.
        const bool complete = std::all_of(tracks.begin(), tracks.end(), [&](std::size_t i) {
            const replaygain_record& r = record(i);
            return r.is_album_gain_set() && r.is_track_gain_set() && r.is_track_peak_set() &&
                   r.is_album_peak_set();
        });
        if (m_arg.skipExisting && complete) {
            ++m_ret.skippedAlbums;
            m_ret.report += "Skipped album (already has ReplayGain info):\r\n";
            // Tracks of one file share a path, so it is listed once. The linear search keeps the
            // paths in the order they were first seen.
            std::vector<std::string> paths;
            for (std::size_t i : tracks) {
                const std::string path = m_host.display_path(m_arg.items[i]);
                if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
            }
            for (const std::string& path : paths)
                m_ret.report += path + "\r\n";
            m_ret.report += "\r\n";
            return;
        }
        auto album = std::make_shared<album_t>();
        album->tracks = tracks;
        // The slots are sized before any worker runs. Each task then fills its own slot, and the
        // vector is not resized again.
        album->results.resize(tracks.size());
        std::vector<task_t> tasks;
        for (std::size_t k = 0; k < tracks.size(); ++k)
            tasks.push_back({tracks[k], album, k, m_host.nominal_length(m_arg.items[tracks[k]])});
        // Sorts within the album only, so the album's tasks stay together in m_tasks. Each task
        // carries its slot number, which is why the new order does not mix up the results.
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const task_t& a, const task_t& b) { return a.length > b.length; });
        m_tasks.insert(m_tasks.end(), tasks.begin(), tasks.end());
    }

    void workerLoop() {
        for (;;) {
            // The atomic add hands each index to one worker. The counter may run past the end:
            // with 5 tasks and 3 threads it stops at 8, and each value from 5 up just ends its
            // thread.
            const std::size_t index = m_next.fetch_add(1);
            if (index >= m_tasks.size()) return;
            try {
                runTask(index);
            } catch (const tamberlyne_io::exception_aborted&) {
                return;
            } catch (...) {
            }
            std::lock_guard<std::mutex> guard(m_lock);
            // Removing the running fraction and raising the finished count happen under one lock,
            // so a task is never counted twice in the progress.
            m_running.erase(index);
            ++m_finished;
            publish();
        }
    }

    // Under m_lock.
    void publish() {
        // Finished tasks count as 1 and running ones as their fraction. With 4 tasks, one finished
        // and one half done, the value is 1.5 / 4 = 0.375, reported as 1875 of 5000.
        double sum = double(m_finished);
        for (const auto& [task, fraction] : m_running)
            sum += fraction;
        const double value = std::clamp(sum / double(m_tasks.size()), 0.0, 1.0);
        m_status.report_progress(uint32_t(value * 5000));
    }

    void progress(std::size_t task, double fraction) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running[task] = fraction;
        publish();
    }

    // Scans one task and files its result. An abort passes through to workerLoop; a failure caught
    // here as std::exception is reported and leaves the result null.
    void runTask(std::size_t index) {
        const task_t& task = m_tasks[index];
        replaygain_scan_result::ptr result;
        try {
            result = scanTrack(index, task.track);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const std::exception& e) {
            fail(task.track, e.what());
        }
        if (!task.album) {
            // Each track index belongs to one task, so two workers do not write the same record.
            // The written mark is what lets complete() copy the record back; a failed track stays
            // unmarked and keeps the dialog's values.
            if (result.is_valid()) {
                replaygain_record& r = m_arg.rgValues[task.track];
                r.track_gain = result->get_gain();
                r.track_peak = result->get_peak();
                m_arg.written[task.track] = 1;
            }
            return;
        }
        album_t& album = *task.album;
        // A null result is stored and counted too. Without that, an album with a failed track
        // would not reach its full count, and its other tracks would get no values.
        album.results[task.slot] = result;
        // fetch_add returns the count before the add. In an album of 3, the last worker gets 2,
        // and 2 + 1 == 3 starts the completion, once. The atomic step also makes the slots filled
        // by the other workers visible to it.
        if (album.done.fetch_add(1) + 1 == album.tracks.size()) completeAlbum(album);
    }

    // Writes the track values of the tracks that were measured, and joins their results into one
    // for the album.
    void completeAlbum(album_t& album) {
        replaygain_scan_result::ptr merged;
        bool all = true;
        for (std::size_t k = 0; k < album.tracks.size(); ++k) {
            const auto& result = album.results[k];
            if (!result.is_valid()) {
                all = false;
                continue;
            }
            replaygain_record& r = m_arg.rgValues[album.tracks[k]];
            r.track_gain = result->get_gain();
            r.track_peak = result->get_peak();
            m_arg.written[album.tracks[k]] = 1;
            // The first valid result starts the chain and later ones are merged into it in list
            // order, not in the order the workers finished.
            merged = merged.is_valid() ? merged->merge(result) : result;
        }
        // Album values need every track. If one has no result, the others still get their track
        // values, and their records keep the album values they came with.
        if (!all || !merged.is_valid()) return;
        const float gain = merged->get_gain(), peak = merged->get_peak();
        for (std::size_t i : album.tracks) {
            m_arg.rgValues[i].album_gain = gain;
            m_arg.rgValues[i].album_peak = peak;
        }
    }

    void fail(std::size_t track, const std::string& message) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ret.report += "Could not scan track:\r\n" + quoted(track) + "\r\nReason: " + message + "\r\n\r\n";
        m_ret.failures.emplace_back(m_arg.items[track], message);
    }

    // Decodes one track on the calling worker, feeding its own scanner instance chunk by chunk,
    // and returns the finalized result.
    replaygain_scan_result::ptr scanTrack(std::size_t task, std::size_t index) {
        const metadb_handle_ptr& track = m_arg.items[index];
        tamberlyne_io::file_lock::ptr lock;
        tamberlyne_io::file_lock_manager::ptr locks;
        // The read lock is held by the local pointer until this method returns, including when
        // decoding throws. Without a lock manager the track is scanned without one.
        if (std_api_try_get(locks))
            lock = locks->acquire(track->get_location().get_path(),
                                  tamberlyne_io::file_lock_manager::lock_read, m_abort);
        replaygain_scan_instance::ptr instance = m_host.make_scanner();
        auto decoder = m_host.open(track, std::size_t(m_readSize), m_abort);
        const double length = m_host.nominal_length(track);
        // Counted locally per sample rate, so that the decoding loop does not need m_lock for it.
        // A file may change its rate midway.
        std::map<uint32_t, uint64_t> samples;
        double decoded = 0;
        audio_chunk_impl chunk;
        for (uint64_t chunks = 1;; ++chunks) {
            tamberlyne_io::throw_exception_aborted(m_abort);
            if (!decoder->run(chunk, m_abort)) break;
            instance->process_chunk(chunk);
            const uint32_t rate = chunk.get_sample_rate();
            const std::size_t count = chunk.get_sample_count();
            if (rate != 0 && count != 0) {
                samples[rate] += count;
                decoded += double(count) / double(rate);
            }
            // Reports at chunks 1, 11, 21 and so on, to keep the lock and the status updates from
            // being taken for every chunk. Tracks without a known length show no partial progress.
            // The cap covers a track that decodes longer than its nominal length.
            if (chunks % 10 == 1 && length > 0) progress(task, std::min(1.0, decoded / length));
        }
        replaygain_scan_result::ptr result = instance->finalize();
        // Reached only after finalize() has returned, so a track that fails adds nothing to the
        // audio total.
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [rate, count] : samples)
            m_ret.samplesPerRate[rate] += count;
        return result;
    }

    scanArg_t& m_arg;
    scanTaskRet_t& m_ret;
    threaded_process_status& m_status;
    tamberlyne_io::abort_callback& m_abort;
    rg_scan_host& m_host;
    std::vector<task_t> m_tasks;
    std::atomic<std::size_t> m_next{0};
    std::mutex m_lock;
    // The fraction done of each running task, by task index rather than track index.
    std::map<std::size_t, double> m_running;
    std::size_t m_finished = 0;
    uint64_t m_readSize = default_read_size;
};

} // namespace

void rg_tab_set_scan_host(std::function<std::shared_ptr<rg_scan_host>()> make) {
    host_maker() = std::move(make);
}

std::shared_ptr<rg_scan_host> rg_tab_scan_host() {
    // The maker is called anew for each scan, so scans share a host only if the maker returns the
    // same one.
    return host_maker() ? host_maker()() : rg_program_host_create();
}

// Sums the decoded time over the sample rates: 441000 samples at 44100 Hz add 10 seconds. The scan
// stores no rate of 0, so the division holds.
double CPropertiesV2ReplayGainScan::scanTaskRet_t::audioSeconds() const {
    double seconds = 0;
    for (const auto& [rate, count] : samplesPerRate)
        seconds += double(count) / double(rate);
    return seconds;
}

// Gathers what the scan needs into an argument object, then hands the window a task. The worker
// part gets copies of the values, and the completion step writes back into the dialog's state.
void CPropertiesV2ReplayGainScan::beginScan(std::shared_ptr<CPropertiesState> state, int mode,
                                            bool skipExisting, const zcl::bit_array* mask) {
    const std::size_t n = state->tracks.get_count();
    auto arg = std::make_shared<scanArg_t>();
    arg->mode = mode;
    arg->items = state->tracks;
    arg->rgValues = state->replayGainValues;
    if (state->fields) {
        std::optional<std::vector<replaygain_record>> values;
        // Gain values are given to the filter only if the dialog has changed them; otherwise it
        // gets none.
        if (state->replayGainModified) values = state->replayGainValues;
        arg->editFilter = std::make_shared<field_edit_filter>(*state->fields, state->tracks, values, false);
    }
    arg->skipExisting = skipExisting;
    if (mask) {
        // Mask positions are track indices, so a mask is accepted only when the dialog has one
        // record per track.
        if (state->replayGainValues.size() != n) return;
        arg->mask.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            arg->mask[i] = mask->get(i);
        arg->hasMask = true;
    }
    // Gives each track a record and a cleared mark, so that workers can index both by track
    // without checking.
    arg->rgValues.resize(n);
    arg->written.assign(n, 0);
    auto ret = std::make_shared<scanTaskRet_t>();
    if (!state->window) return;
    arg->host = rg_tab_scan_host();

    taskDesc_t desc;
    desc.title = "Scanning ReplayGain info";
    desc.run = [arg, ret](threaded_process_status& status,
                          std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
        try {
            *ret = scanTaskMain(arg, status, abort);
        } catch (const tamberlyne_io::exception_aborted&) {
            ret->aborted = true;
        }
    };
    // A weak pointer, so that a running scan does not keep the dialog's state alive. If the state
    // is gone when the scan ends, the results are dropped.
    std::weak_ptr<CPropertiesState> weak = state;
    desc.onDone = [arg, ret, weak](CPropertiesV2* window, bool aborted) {
        auto state = weak.lock();
        if (!window || aborted || ret->aborted || !state) return;
        complete(*state, *arg, *ret);
    };
    state->window->runTask(std::move(desc));
}

CPropertiesV2ReplayGainScan::scanTaskRet_t
CPropertiesV2ReplayGainScan::scanTaskMain(std::shared_ptr<scanArg_t> arg, threaded_process_status& status,
                                          std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
    scanTaskRet_t ret;
    scan_run(*arg, ret, status, *abort).run();
    return ret;
}

void CPropertiesV2ReplayGainScan::complete(CPropertiesState& state, scanArg_t& arg, scanTaskRet_t& ret) {
    if (state.closing.is_aborting()) return;
    // Only the records the scan wrote replace the dialog's: edits made to
    // other tracks while it ran stay.
    auto& values = state.replayGainValues;
    const std::size_t n = std::min(arg.rgValues.size(), state.tracks.get_count());
    // The dialog may hold fewer records than tracks; the list grows so that written indices exist.
    if (values.size() < n) values.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        if (arg.written[i]) values[i] = arg.rgValues[i];
    auto rows = replaygain_summary_rows(values);
    if (rows != state.replayGainRows) state.replayGainRows = std::move(rows);
    // Listeners are told on the first change only. When the values were already marked as
    // modified, just the fields are refreshed.
    if (!state.replayGainModified) {
        state.replayGainModified = true;
        state.modifiedChanged->fire();
    }
    state.fieldsReset->fire();
    state.setStatusText(summary(ret));
    state.statusLog = std::move(ret.report);
}

// Picks one line for the status text. Failures come before skipped tracks, and those before
// skipped albums; the full account is in the report.
std::string CPropertiesV2ReplayGainScan::summary(const scanTaskRet_t& ret) {
    const auto plural = [](std::size_t n, const char* one, const char* many) {
        return n == 1 ? std::string(one) : std::to_string(n) + many;
    };
    if (ret.failures.size() == 1) {
        const char* path = ret.failures[0].first->get_location().get_path();
        // Shows the part after the last slash, or the whole path if there is none.
        const char* slash = std::strrchr(path, '/');
        return std::string("Could not scan ") + (slash ? slash + 1 : path) + ": " + ret.failures[0].second;
    }
    if (ret.failures.size() > 1) return "Could not scan " + std::to_string(ret.failures.size()) + " tracks";
    if (ret.skippedTracks > 0)
        return plural(ret.skippedTracks, "1 track already had ReplayGain info and was not scanned",
                      " tracks already had ReplayGain info and were not scanned");
    if (ret.skippedAlbums > 0)
        return plural(ret.skippedAlbums, "1 album already had ReplayGain info and was not scanned",
                      " albums already had ReplayGain info and were not scanned");
    return "ReplayGain scan successful";
}

} // namespace MultiProperties
