// One ReplayGain scan over a prepared list of tracks: tracks are decoded and
// measured on worker threads, one slot per hardware thread; finished tracks
// fold into album results in list order; at the end the results are shown,
// or, in quiet mode when every track succeeded, written into the tags.
//
// Threads: everything here runs on the main thread except the workers, which
// own their decoder and scan instance and report through the host's
// main-thread queue. Late reports after a cancel are dropped through a
// shared abort state that outlives the job.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/tools/replaygain/results_filters.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/replaygain_scanner.h"
#include "sdk/service/abort_callback.h"

struct rg_scan_job {
    bool quiet = false;
    std::vector<metadb_handle_ptr> tracks; // scan order; duplicates allowed
    std::vector<uint8_t> album_ends;       // 1 on each album's last track; empty per track
    std::string caption;
};

// A track opened for decoding. Worker thread.
class rg_track_decoder {
public:
    virtual ~rg_track_decoder() = default;
    // The next chunk; false at the end. Throws the decoder's errors.
    virtual bool run(audio_chunk& chunk, tamberlyne_io::abort_callback& abort) = 0;
};

// What the job asks of the program. Tests script it.
class rg_scan_host {
public:
    virtual ~rg_scan_host() = default;
    // Main thread, unless said otherwise.
    virtual unsigned hardware_threads() = 0;
    virtual double nominal_length(const metadb_handle_ptr& track) = 0;
    virtual std::string display_path(const metadb_handle_ptr& track) = 0;
    // Whether the track's decoder reads several files in parallel slowly.
    virtual bool parallel_reading_slow(const metadb_handle_ptr& track) = 0;
    // Worker thread: opens the track, reading ahead read_ahead_bytes when
    // above 0. Throws what opening throws.
    virtual std::unique_ptr<rg_track_decoder> open(const metadb_handle_ptr& track,
                                                   std::size_t read_ahead_bytes,
                                                   tamberlyne_io::abort_callback& abort) = 0;
    // Worker thread.
    virtual replaygain_scan_instance::ptr make_scanner() = 0;
    // Any thread: runs call on the main thread later.
    virtual void post_to_main(std::function<void()> call) = 0;
    virtual double now_seconds() = 0;
    virtual void console(const std::string& line) = 0;
    // The end of a scan: the results for the user, or the quiet tag update.
    // true_peak: whether peaks were measured on upsampled audio.
    virtual void show_results(const std::vector<replaygain_track_result>& results, bool album_mode,
                              double elapsed_seconds, double processed_audio, bool true_peak) = 0;
    virtual void update_tags(const std::vector<metadb_handle_ptr>& tracks,
                             service_ptr_t<file_info_filter> filter) = 0;
    // The scan has ended by itself: the progress window goes.
    virtual void job_ended() = 0;
};

// The scanner's advanced settings the job reads.
struct rg_scan_settings {
    int64_t thread_count = 0; // 0: every hardware thread
    int64_t thread_priority = 2;
    int64_t read_size_mb = 8;
    bool true_peak = false; // the true-peak option when the scan starts
};
rg_scan_settings rg_scan_settings_read();

// The nice value of a thread priority setting 1 to 7 (above 7 acts as 7).
int rg_nice_for_priority(int64_t priority);

// "12.05x" from a speed in hundredths.
std::string rg_speed_text(int64_t hundredths);

// The current-tracks line: paths joined by "; ", cut with "..." once past
// 200 bytes, "N/A" for none.
std::string rg_current_tracks_text(const std::vector<std::string>& paths);

class replaygain_process {
public:
    replaygain_process(rg_scan_job job, rg_scan_host& host, const rg_scan_settings& settings);
    // Cancels: joins every worker; nothing is written or shown afterwards.
    ~replaygain_process();

    // Starts the slots. False when the job ended at once.
    bool start();
    void cancel();

    std::size_t slot_count() const { return m_slots.size(); }
    bool slot_reads_ahead(std::size_t slot) const { return m_slots[slot]->read_ahead; }
    const std::vector<replaygain_track_result>& results() const { return m_results; }
    // The track each slot took, in order of taking (for tests and logs).
    const std::vector<std::pair<std::size_t, std::size_t>>& assignments() const { return m_assignments; }

    // The progress timer's work: bar 0 to 256 (-1 without a total), status
    // and current-tracks lines.
    struct progress {
        int bar = -1;
        std::string status;
        std::string tracks;
    };
    progress refresh();

private:
    struct abort_state {
        std::atomic<bool> set{false};
    };
    enum class outcome { failed, aborted, succeeded };
    struct slot {
        std::size_t track = SIZE_MAX;
        bool read_ahead = false;
        std::atomic<double> processed_seconds{0};
        replaygain_scan_result::ptr result;
        outcome result_outcome = outcome::failed;
        std::string message;
        std::unique_ptr<tamberlyne_io::abort_callback_impl> abort;
        std::thread worker;
        std::size_t cursor = 0;
    };

    bool start_thread(std::size_t slot);
    void run_worker(slot& s, metadb_handle_ptr track, std::shared_ptr<abort_state> state, std::size_t index);
    void on_track_done(std::size_t slot);
    void fold_albums();
    void finish();
    void stop_workers();

    rg_scan_job m_job;
    rg_scan_host& m_host;
    rg_scan_settings m_settings;
    std::vector<double> m_lengths;
    double m_total = 0;
    double m_finished_length = 0;
    double m_processed_audio = 0;
    std::vector<bool> m_taken, m_done;
    std::vector<replaygain_track_result> m_results;
    std::vector<replaygain_scan_result::ptr> m_kept;
    std::vector<std::unique_ptr<slot>> m_slots;
    std::size_t m_finished_slots = 0;
    std::size_t m_album_cursor = 0;
    double m_start = 0;
    std::vector<std::pair<double, double>> m_history;
    std::shared_ptr<abort_state> m_abort = std::make_shared<abort_state>();
    std::atomic<bool> m_priority_refused{false};
    bool m_priority_reported = false;
    bool m_ended = false;
    std::vector<std::pair<std::size_t, std::size_t>> m_assignments;
};

// The largest album of a job: the longest run up to an album end.
std::size_t rg_largest_album(const rg_scan_job& job);
