// The scan job: slots, workers, album folding and the progress texts.
#include "player/tools/replaygain/scan_job.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "foundation/zcl/threads/threads.h"
#include "platform/shared/crash_info.h"
#include "player/tools/replaygain/meters/loudness_meter.h"
#include "player/tools/replaygain/meters/meter_settings.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/exceptions.h"

// Scans a list of tracks on several threads and derives track and album values. Each slot runs one
// worker at a time: start_thread claims a track, run_worker decodes and measures it and leaves the
// outcome in the slot, then posts on_track_done to the main thread, which records it, folds
// finished albums and starts the slot's next track. Once all slots have run out of tracks, finish
// shows the results or writes the tags. The job's bookkeeping has no lock, so it must be touched
// on the main thread only.
static advconfig_integer_range_factory
    g_thread_count("Scan thread count (0 = use all available)", "replayGain.scanThreadCount",
                   {0x20F5A6E6, 0x260E, 0x48F7, {0x94, 0x10, 0x24, 0x7B, 0x61, 0xB2, 0x7F, 0x7E}},
                   rg_advconfig_branch, 1.0, 0, 0, 256);
static advconfig_integer_range_factory
    g_thread_priority("Scan thread priority (1-7)", "replayGain.threadPriority",
                      {0x027F7FBC, 0x2702, 0x48C7, {0x99, 0xD5, 0x5E, 0xBF, 0xA7, 0xA1, 0xAF, 0xDD}},
                      rg_advconfig_branch, 1.0, 2, 1, 7);
static advconfig_integer_range_factory
    g_read_size("Read size for multi-threaded scanning (MB)", "replayGain.multiThreadReadSizeMB",
                {0x3676220E, 0xCAC5, 0x4D01, {0xA0, 0xA1, 0x4C, 0xB0, 0xDE, 0x63, 0x4D, 0x0E}},
                rg_advconfig_branch, 4.0, 8, 0, 256);

rg_scan_settings rg_scan_settings_read() {
    rg_scan_settings s;
    s.thread_count = g_thread_count.get_static_instance().get_value();
    s.thread_priority = g_thread_priority.get_static_instance().get_value();
    s.read_size_mb = g_read_size.get_static_instance().get_value();
    s.true_peak = rg_meter_settings_read().true_peak;
    return s;
}

// Maps the setting to a nice value, where lower means more processor time: 1 gives 19, 4 gives the
// normal 0 and 7 gives -10. Values outside 1 to 7 are clamped so the table index stays valid.
int rg_nice_for_priority(int64_t priority) {
    static constexpr int nice[] = {19, 10, 5, 0, -2, -5, -10};
    return nice[std::clamp<int64_t>(priority, 1, 7) - 1];
}

std::string rg_speed_text(int64_t hundredths) {
    // The fraction is padded to two digits, so 1205 reads "12.05x" and not "12.5x".
    std::string fraction = std::to_string(hundredths % 100);
    if (fraction.size() < 2) fraction.insert(0, "0");
    return std::to_string(hundredths / 100) + "." + fraction + "x";
}

std::string rg_current_tracks_text(const std::vector<std::string>& paths) {
    if (paths.empty()) return "N/A";
    std::string text;
    for (const auto& path : paths) {
        if (!text.empty()) text += "; ";
        // Tested before a path is added, so the text may pass 200 characters by one whole path,
        // and the first path is always shown in full.
        if (text.size() > 200) {
            text += "...";
            break;
        }
        text += path;
    }
    return text;
}

// A track counts only once its album's end flag is reached: 0, 1, 0, 0, 1 gives 3. A per-track job
// has no flags and gives 0.
std::size_t rg_largest_album(const rg_scan_job& job) {
    std::size_t largest = 0, run = 0;
    for (uint8_t end : job.album_ends) {
        ++run;
        if (end) {
            largest = std::max(largest, run);
            run = 0;
        }
    }
    return largest;
}

namespace {
// "1:05" style whole seconds.
std::string duration_text(double seconds) {
    // Fractions of a second are cut off, not rounded: 3725.9 becomes "1:02:05".
    const auto total = static_cast<int64_t>(seconds);
    const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
    char out[32];
    if (h > 0)
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", (long long)h, (long long)m, (long long)s);
    else
        std::snprintf(out, sizeof out, "%lld:%02lld", (long long)m, (long long)s);
    return out;
}
} // namespace

replaygain_process::replaygain_process(rg_scan_job job, rg_scan_host& host, const rg_scan_settings& settings)
    : m_job(std::move(job)), m_host(host), m_settings(settings) {
    std::size_t n = std::max(1u, m_host.hardware_threads());
    // The setting can only lower the count: with 8 hardware threads, 3 gives 3 slots, while 0 and
    // 12 both give 8.
    if (m_settings.thread_count > 0 && static_cast<std::size_t>(m_settings.thread_count) < n)
        n = static_cast<std::size_t>(m_settings.thread_count);
    for (std::size_t i = 0; i < n; ++i) {
        m_slots.push_back(std::make_unique<slot>());
        m_slots.back()->read_ahead = n > 1;
    }
    const std::size_t count = m_job.tracks.size();
    m_taken.assign(count, false);
    m_done.assign(count, false);
    m_kept.resize(count);
    for (const auto& track : m_job.tracks) {
        m_results.push_back({});
        m_results.back().track = track;
        // A negative length counts as 0, so it cannot shrink the total the progress is divided by.
        const double length = std::max(0.0, m_host.nominal_length(track));
        m_lengths.push_back(length);
        m_total += length;
    }
}

replaygain_process::~replaygain_process() {
    // Workers use this object and its slots, so they must be joined before the members go away.
    cancel();
}

void replaygain_process::stop_workers() {
    for (auto& s : m_slots) {
        // The abort comes before the join, so the wait lasts only until the worker notices it.
        if (s->abort) s->abort->abort();
        if (s->worker.joinable()) s->worker.join();
    }
}

void replaygain_process::cancel() {
    // Set before the workers are stopped, so that one finishing meanwhile posts nothing and
    // completions already queued return without touching this object.
    m_abort->set.store(true);
    stop_workers();
    m_ended = true;
}

bool replaygain_process::start() {
    m_start = m_host.now_seconds();
    // False comes back only for a job without tracks, when the last slot finds nothing to do and
    // finish has already run.
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (!start_thread(i)) return false;
    return true;
}

bool replaygain_process::start_thread(std::size_t index) {
    slot& s = *m_slots[index];
    const std::size_t count = m_job.tracks.size();
    // Each slot has its own cursor because they skip different tracks. Slot 0 passes only tracks
    // already taken, so those the others leave behind still get scanned.
    for (; s.cursor < count; ++s.cursor) {
        const std::size_t t = s.cursor;
        if (m_taken[t]) continue;
        // Tracks whose decoder reads in parallel slowly are left to slot 0.
        if (index != 0 && m_host.parallel_reading_slow(m_job.tracks[t])) continue;
        ++s.cursor;
        m_taken[t] = true;
        s.track = t;
        // The slot's previous worker must be joined before its thread object is assigned again, as
        // assigning to a joinable std::thread ends the program. The abort object is replaced only
        // after the join, because the worker uses it.
        if (s.abort) s.abort->abort();
        if (s.worker.joinable()) s.worker.join();
        s.abort = std::make_unique<tamberlyne_io::abort_callback_impl>();
        s.processed_seconds.store(0, std::memory_order_relaxed);
        s.result.release();
        m_assignments.emplace_back(index, t);
        // The track and the abort state are copied into the thread. The slot is held by reference,
        // which stays valid because slots are allocated one by one.
        s.worker = std::thread([this, &s, track = m_job.tracks[t], state = m_abort, index] {
            run_worker(s, track, state, index);
        });
        return true;
    }
    // This slot is out of tracks but others still work, so the job goes on; only the last slot to
    // run dry calls finish and returns false.
    if (++m_finished_slots < m_slots.size()) return true;
    finish();
    return false;
}

void replaygain_process::run_worker(slot& s, metadb_handle_ptr track, std::shared_ptr<abort_state> state,
                                    std::size_t index) {
    uCallStackTracker tracker("ReplayGain thread");
    const int nice = rg_nice_for_priority(m_settings.thread_priority);
    // On Linux, PRIO_PROCESS with a thread id changes that one thread, so the rest of the player
    // keeps its priority.
    if (nice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
        m_priority_refused.store(true); // a raise needs a privilege; the thread stays at 0
    try {
        // Read-ahead is used only when several slots compete for the disk; 0 turns it off.
        const std::size_t read_ahead = s.read_ahead && m_settings.read_size_mb > 0
                                           ? static_cast<std::size_t>(m_settings.read_size_mb) << 20
                                           : 0;
        auto decoder = m_host.open(track, read_ahead, *s.abort);
        auto scanner = m_host.make_scanner();
        audio_chunk_impl chunk;
        for (;;) {
            {
                uCallStackTracker decoding("input_decoder::run");
                if (!decoder->run(chunk, *s.abort)) break;
            }
            scanner->process_chunk(chunk);
            // A separate load and store is enough because only the worker writes while a track
            // runs. Relaxed order will do, since refresh reads the value just for display.
            s.processed_seconds.store(s.processed_seconds.load(std::memory_order_relaxed) +
                                          audio_chunk_duration(chunk),
                                      std::memory_order_relaxed);
            if (s.abort->is_aborting()) throw tamberlyne_io::exception_aborted();
        }
        s.result = scanner->finalize();
        s.message.clear();
        s.result_outcome = outcome::succeeded;
    } catch (const tamberlyne_io::exception_aborted& e) {
        s.message = e.what();
        s.result_outcome = outcome::aborted;
        return;
    } catch (const std::exception& e) {
        // A failing track is still posted, so one unreadable file does not stop its slot; the
        // message becomes the track's status.
        s.message = e.what();
        s.result_outcome = outcome::failed;
    }
    if (state->set.load()) return;
    // The callback may run after this object is gone, so it owns a share of the abort state and
    // asks it before using this.
    m_host.post_to_main([this, state, index] {
        if (!state->set.load()) on_track_done(index);
    });
}

void replaygain_process::on_track_done(std::size_t index) {
    slot& s = *m_slots[index];
    const std::size_t t = s.track;
    if (t == SIZE_MAX) return;
    m_done[t] = true;
    replaygain_track_result& r = m_results[t];
    r.succeeded = s.result_outcome == outcome::succeeded;
    r.not_processed = s.result_outcome == outcome::aborted;
    r.status = s.message;
    r.info = replaygain_record{};
    const double processed = s.processed_seconds.load(std::memory_order_relaxed);
    m_processed_audio += processed;
    // The full nominal length is added even if decoding ended early or failed, so the bar still
    // reaches its end.
    m_finished_length += m_lengths[t];
    // The seconds have just moved to the finished totals; clearing them and the slot's track keeps
    // refresh from counting them twice.
    s.processed_seconds.store(0, std::memory_order_relaxed);
    s.track = SIZE_MAX;
    if (r.succeeded) {
        r.info.track_peak = s.result.is_valid() ? s.result->get_peak() : 0.0f;
        r.info.track_gain = s.result.is_valid() ? s.result->get_gain() : 0.0f;
    }
    if (!m_job.album_ends.empty()) {
        // Kept for the album merge only; a per-track scan has no further use for the result.
        if (r.succeeded) m_kept[t] = s.result;
        fold_albums();
    }
    if (m_priority_refused.load() && !m_priority_reported) {
        m_priority_reported = true;
        m_host.console(
            "ReplayGain scan: the thread priority could not be raised; scanning at normal priority");
    }
    if (!start_thread(index)) m_host.job_ended();
}

void replaygain_process::fold_albums() {
    const std::size_t count = m_job.tracks.size();
    // m_album_cursor is the first track of the oldest unfolded album, and the walk stops at the
    // first unfinished track. With ends 0, 1, 0, 1 and the last two tracks done first, nothing
    // happens; once the first two are done, one call folds both albums.
    for (std::size_t t = m_album_cursor; t < count && m_done[t]; ++t) {
        if (!m_job.album_ends[t]) continue;
        replaygain_scan_result::ptr merged;
        bool any = false;
        for (std::size_t i = m_album_cursor; i <= t; ++i) {
            // A failed track adds nothing to the merge, yet gets the album values of the tracks
            // that succeeded. If all failed, the values stay unset.
            if (!m_results[i].succeeded) continue;
            any = true;
            if (m_kept[i].is_valid()) merged = merged.is_valid() ? merged->merge(m_kept[i]) : m_kept[i];
            // Releases the track's measurement data as soon as it is merged, so memory is held
            // only for unfolded albums.
            m_kept[i].release();
        }
        if (any) {
            for (std::size_t i = m_album_cursor; i <= t; ++i) {
                m_results[i].info.album_gain = merged.is_valid() ? merged->get_gain() : 0.0f;
                m_results[i].info.album_peak = merged.is_valid() ? merged->get_peak() : 0.0f;
            }
        }
        m_album_cursor = t + 1;
    }
}

void replaygain_process::finish() {
    m_ended = true;
    const bool all_good = std::all_of(m_results.begin(), m_results.end(),
                                      [](const replaygain_track_result& r) { return r.succeeded; });
    // A quiet job writes its tags without showing anything only if every track succeeded; a single
    // failure brings up the results instead, and nothing is written here.
    if (!m_job.quiet || !all_good) {
        m_host.show_results(m_results, !m_job.album_ends.empty(), m_host.now_seconds() - m_start,
                            m_processed_audio, m_settings.true_peak);
        return;
    }
    std::vector<metadb_handle_ptr> tracks;
    for (const auto& r : m_results)
        tracks.push_back(r.track);
    m_host.update_tags(tracks, replaygain_results_filter_create(m_results));
}

replaygain_process::progress replaygain_process::refresh() {
    progress p;
    double done = m_finished_length, audio = m_processed_audio;
    std::vector<std::string> paths;
    for (const auto& s : m_slots) {
        if (s->track == SIZE_MAX) continue;
        const double seconds = std::max(s->processed_seconds.load(std::memory_order_relaxed), 0.0);
        // A track that runs longer than its nominal length is capped, so the bar cannot pass its
        // end. The uncapped seconds go into audio, which measures the speed.
        done += std::min(m_lengths[s->track], seconds);
        audio += seconds;
        paths.push_back(m_host.display_path(m_job.tracks[s->track]));
    }
    p.tracks = rg_current_tracks_text(paths);
    // Without known lengths there is no fraction to compute, so only the current tracks are
    // reported.
    if (m_total <= 0) return p;
    const double fraction = done / m_total;
    // The bar runs from 0 to 256; half the audio gives 128.
    p.bar = static_cast<int>(fraction * 256);
    const double elapsed = m_host.now_seconds() - m_start;
    if (audio > 0 && elapsed > 0) {
        // Drops samples older than ten seconds, so the speed follows recent work and not the whole
        // run; one entry always stays as a base.
        while (m_history.size() > 1 && m_history.front().first < elapsed - 10)
            m_history.erase(m_history.begin());
        m_history.emplace_back(elapsed, audio);
        const auto& oldest = m_history.front();
        const double dt = elapsed - oldest.first;
        // Hundredths of real time: 500 seconds of audio in 10 seconds gives 5000, shown as
        // "50.00x". The first sample is its own base, so the speed starts at 0.
        const int64_t speed = dt > 0 ? std::llround((audio - oldest.second) * 100 / dt) : 0;
        // Projects the pace so far onto the whole job: 900 of 3600 seconds done after 30 gives
        // 120, shown as "2:00".
        const double estimate = done > 0 ? m_total / done * elapsed : 0;
        p.status = "Time elapsed: " + duration_text(elapsed) +
                   ", estimated total: " + duration_text(estimate) + ", speed: " + rg_speed_text(speed);
    }
    return p;
}
