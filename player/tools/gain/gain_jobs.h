// The per-file work of the apply-gain and Opus header gain jobs, the report
// their workers share, and the worker pool.
//
// What a file needs from the program (locks, files, the tag reader and
// writer, the loudness scanner) comes through gain_job_host, so the work is
// the same in the player and in tests. process_* run on a worker thread, one
// file each; the report is shared by all workers under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/tools/gain/apply_gain_settings.h"
#include "player/tools/gain/scale_engine.h"

namespace lossless_gain {

// A file lacks the ReplayGain values its mode needs, or its subsongs
// disagree.
class exception_no_rg_data : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct subsong_values {
    replaygain_record values;
    double length = 0; // seconds
};

struct measured_gain {
    float gain = replaygain_record::gain_unset;
    float peak = replaygain_record::peak_unset;
    double length = 0;
};

// Opus: subsong 0's info as the writer read it.
struct opus_header_info {
    uint32_t subsongs = 0;
    bool has_header_gain = false;
    double header_gain = 0;
    replaygain_record values;
};

// Worker threads call every operation, each for its own file.
class gain_job_host {
public:
    virtual ~gain_job_host() = default;
    virtual std::string display_path(const std::string& path) = 0;
    // A lock kept as long as the returned object lives. Honours abort.
    virtual std::shared_ptr<void> lock(const std::string& path, bool write, abort_callback& abort) = 0;
    virtual file_ptr open(const std::string& path, bool write, abort_callback& abort) = 0;
    // Whether the path names a file elsewhere (on a server), which is never
    // rewritten.
    virtual bool is_remote(const std::string&) { return false; }
    // The values and length of every subsong, read with file as hint.
    virtual std::vector<subsong_values> read_values(const std::string& path, file_ptr file,
                                                    abort_callback& abort) = 0;
    // Decodes and measures the file; peak too when with_peak.
    virtual measured_gain measure(const std::string& path, file_ptr file, bool with_peak,
                                  const std::function<void(double)>& progress, abort_callback& abort) = 0;
    // Whether the values of the file could be written back (an info writer
    // opens for it). Never aborts.
    virtual bool can_write_values(const std::string&) { return true; }
    // Writes the values after a change of x dB into every subsong that has
    // any; true when something was written. Never aborts.
    virtual bool shift_values(const std::string& path, double x) = 0;
    // Opus header gain: read subsong 0, and write "opus_set_header_gain" (and,
    // when values is given, the shifted values) back.
    virtual opus_header_info opus_read(const std::string& path, abort_callback& abort) = 0;
    virtual void opus_write(const std::string& path, float header_gain, const replaygain_record* values) = 0;
};

// The text both jobs end with, kept by their workers. Any thread.
class gain_report {
public:
    // A file whose handling failed: three lines; printed to the console too
    // when echo is set.
    void add_failure(const std::string& display_path, const char* message, bool echo);
    // A file left out of the job: one line with the reason, printed to the
    // console too.
    void add_skipped(const std::string& display_path, const std::string& reason);
    // A file that went through with problems: a heading and its lines.
    void add_problems(const std::string& display_path, const std::vector<std::string>& lines);
    std::string text() const;
    bool has_problems() const;

private:
    mutable std::mutex m_lock; // guards the two members below
    std::string m_text;
    bool m_problems = false;
};

// Progress of a job over all its files: each file in work reports its own
// fraction, finished files count whole. After every change the overall
// fraction and the names of the files in work go to show (called outside
// the lock). Any thread.
class apply_gain_progress {
public:
    using show_fn = std::function<void(double overall, const std::vector<std::size_t>& in_work)>;
    apply_gain_progress(std::size_t total, show_fn show) : m_total(total), m_show(std::move(show)) {}
    // The file's fraction of its own work (clamped to 0..1) mapped into
    // start..end.
    void report(std::size_t track, double fraction, double start = 0.0, double end = 1.0);
    void finish(std::size_t track);

private:
    void publish(std::unique_lock<std::mutex>& hold);
    std::mutex m_lock; // guards the three members below
    std::size_t m_finished = 0;
    std::map<std::size_t, double> m_inWork;
    std::size_t m_total;
    show_fn m_show;
};

// The ReplayGain values a mode needs from a file; exception_no_rg_data
// naming what is missing, or when the subsongs disagree. length gets the
// sum of the subsongs' positive lengths.
replaygain_record read_replaygain(const std::vector<subsong_values>& subsongs,
                                  const apply_gain_settings& settings, double& length, abort_callback& abort);

// Whether the path's extension is one of list (ASCII case-insensitive).
bool path_has_extension(const char* path, std::initializer_list<const char*> list);

// Why the apply-gain job leaves a file out, or an empty text when the file
// counts: a remote file, one that no decoder entry with an editor claims, one
// whose format has no scaler (the editor's query finds none), one that cannot
// be read (the error's text), and with with_values one that holds ReplayGain
// values no writer could shift after the change (its gain would then count
// twice in playback). Takes the file's read lock for the query. Blocks;
// honours abort (exception_aborted).
std::string apply_gain_skip_reason(gain_job_host& host, const scale_services& services,
                                   const std::string& path, bool with_values, abort_callback& abort);

// One file of the apply-gain job. progress takes this file's fraction.
void process_apply_gain_file(gain_job_host& host, const scale_services& services,
                             const apply_gain_settings& settings, const std::string& path,
                             const std::function<void(double)>& progress, event_logger& logger,
                             abort_callback& abort);

// One file of the Opus header gain job.
void process_opus_gain_file(gain_job_host& host, const apply_gain_settings& settings, const std::string& path,
                            event_logger& logger, abort_callback& abort);

// Runs work(index) for every index below count on workers threads (the
// calling thread is one of them), each index once, and fills the report:
// a failure entry for an exception, a problems entry for problem lines.
// file(index) gives the index's path.
void run_gain_workers(std::size_t count, std::size_t workers, gain_job_host& host,
                      const std::function<std::string(std::size_t)>& file, gain_report& report,
                      bool echo_failures, const std::function<void(std::size_t, event_logger&)>& work);

} // namespace lossless_gain
