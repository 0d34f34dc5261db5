// Per-file pipelines of the two gain jobs, their report and their workers.
#include "player/tools/gain/gain_jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <thread>

#include "foundation/zcl/format.h"
#include "foundation/zcl/paths.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"

namespace lossless_gain {
namespace {

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string gainText(double gain) {
    char text[16];
    replaygain_format_gain(static_cast<float>(gain), text);
    return text;
}

void checkAbort(abort_callback& abort) {
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
}

// The gain and peak of the mode: album or track values.
void valuesOfMode(const replaygain_record& values, const apply_gain_settings& settings, float& gain,
                  float& peak) {
    // Every mode other than album yields the track values, so callers must handle the specified
    // mode before they come here.
    const bool album = settings.mode == apply_gain_settings::mode_album;
    gain = album ? values.album_gain : values.track_gain;
    peak = album ? values.album_peak : values.track_peak;
}

} // namespace

// List the extensions without a dot. Case does not matter: "Song.OGG" matches "ogg".
bool path_has_extension(const char* path, std::initializer_list<const char*> list) {
    const zcl::stringLite ext = zcl::file_path_ext(path);
    for (const char* e : list)
        if (strcasecmp(ext.c_str(), e) == 0) return true;
    return false;
}

// The report gets the whole entry, the console only its first line. If the entry has no line
// break, find() returns npos and substr() takes all of it. Echoing under the lock keeps the
// console in the same order as the report.
void gain_report::add_failure(const std::string& display_path, const char* message, bool echo) {
    const std::string entry = failure_report_entry(display_path.c_str(), message);
    std::lock_guard<std::mutex> hold(m_lock);
    if (echo) console_broadcast(entry.substr(0, entry.find('\n')).c_str());
    m_text += entry;
    m_problems = true;
}

// Always goes to the console as well as the report, and counts as a problem, so a job with skipped
// files shows its report at the end.
void gain_report::add_skipped(const std::string& display_path, const std::string& reason) {
    const std::string line = quoted(display_path) + " : skipped: " + reason;
    console_broadcast(line.c_str());
    std::lock_guard<std::mutex> hold(m_lock);
    m_text += line + "\n\n";
    m_problems = true;
}

// Groups all lines of one file under its name in a single locked step, so entries from other
// workers cannot land between them.
void gain_report::add_problems(const std::string& display_path, const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text += quoted(display_path) + " :\n";
    for (const auto& line : lines)
        m_text += line + "\n";
    m_text += "\n";
    m_problems = true;
}

std::string gain_report::text() const {
    // Returns a copy made under the lock, so the caller's text does not change if a worker adds to
    // the report later.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
}

bool gain_report::has_problems() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_problems;
}

void apply_gain_progress::report(std::size_t track, double fraction, double start, double end) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_inWork[track] = std::min(1.0, std::clamp(fraction, 0.0, 1.0) * (end - start) + start);
    publish(hold);
}

// Call once per track. Counting the track and erasing its partial value happen under one lock, so
// no other report sees it counted twice or not at all. A track that never reported is counted all
// the same.
void apply_gain_progress::finish(std::size_t track) {
    std::unique_lock<std::mutex> hold(m_lock);
    ++m_finished;
    m_inWork.erase(track);
    publish(hold);
}

// Expects the lock to be held and returns with it released. With four tracks, one finished and two
// at 0.5 and 0.25, the overall value is 1.75 / 4 = 0.4375. Since the callback runs unlocked, calls
// from two workers can overlap, and the callback must do its own locking.
void apply_gain_progress::publish(std::unique_lock<std::mutex>& hold) {
    double sum = static_cast<double>(m_finished);
    std::vector<std::size_t> names;
    for (const auto& [track, value] : m_inWork) {
        sum += value;
        names.push_back(track);
    }
    const double overall = m_total == 0 ? 1.0 : sum / static_cast<double>(m_total);
    hold.unlock(); // the status is told outside the lock
    if (m_show) m_show(overall, names);
}

// Reduces the values of all subsongs to one record for the file and adds up their lengths. The
// gain is applied to the file as a whole, so the subsongs must agree on the values the mode uses.
// Missing or differing values throw exception_no_rg_data, which callers in track mode answer by
// measuring the file.
replaygain_record read_replaygain(const std::vector<subsong_values>& subsongs,
                                  const apply_gain_settings& settings, double& length,
                                  abort_callback& abort) {
    if (subsongs.empty()) throw tamberlyne_io::exception_io_data();
    const bool album = settings.mode == apply_gain_settings::mode_album;
    // With a specified gain the stored values are not used, so they are neither required nor
    // compared.
    const bool needed = settings.mode == apply_gain_settings::mode_track || album;
    length = 0;
    replaygain_record first;
    for (std::size_t i = 0; i < subsongs.size(); ++i) {
        checkAbort(abort);
        const replaygain_record& v = subsongs[i].values;
        if (needed) {
            if (album && !v.is_album_gain_set()) throw exception_no_rg_data("Missing album gain value");
            // The peak is required only when clipping is to be prevented; a file without one
            // passes otherwise.
            if (album && settings.prevent_clipping && !v.is_album_peak_set())
                throw exception_no_rg_data("Missing album peak value");
            if (!album && !v.is_track_gain_set()) throw exception_no_rg_data("Missing track gain value");
            if (!album && settings.prevent_clipping && !v.is_track_peak_set())
                throw exception_no_rg_data("Missing track peak value");
        }
        if (i == 0) {
            first = v;
        } else if (needed) {
            // The comparison is exact: -6.50 and -6.48 count as different. Peaks are compared even
            // when clipping prevention is off.
            const bool gainDiffers =
                album ? v.album_gain != first.album_gain : v.track_gain != first.track_gain;
            const bool peakDiffers =
                album ? v.album_peak != first.album_peak : v.track_peak != first.track_peak;
            if (gainDiffers || peakDiffers)
                throw exception_no_rg_data(
                    "ReplayGain values of the subsongs are inconsistent; the file cannot be processed");
        }
        // Subsongs of unknown length add nothing. After an exception the total may be partial and
        // must not be used.
        if (subsongs[i].length > 0) length += subsongs[i].length;
    }
    return first;
}

// An empty string means that the file can be processed; any other text is the reason shown to the
// user. The checks that need no file access come first, so remote files and unknown types are
// refused before a lock is taken.
std::string apply_gain_skip_reason(gain_job_host& host, const scale_services& services,
                                   const std::string& path, bool with_values, abort_callback& abort) {
    if (host.is_remote(path)) return "files on a server are not changed";
    if (!services.has_editor_for(path.c_str())) return "no lossless gain editor takes this file type";
    try {
        auto readLock = host.lock(path, false, abort);
        file_ptr file = host.open(path, false, abort);
        // Only whether the query succeeds matters here, so the step it returns is dropped. A
        // format without a scaler throws and is turned into a reason below.
        query_format_specific_scale(services, path.c_str(), file, abort);
        if (!with_values) return {};
        // The query has read from this handle, so it is reopened before the info reader gets it.
        file->reopen(abort);
        bool stored = false;
        for (const auto& subsong : host.read_values(path, file, abort))
            stored = stored || subsong.values != replaygain_record{};
        if (stored && !host.can_write_values(path)) return "its ReplayGain values cannot be written";
        return {};
    } catch (const tamberlyne_io::exception_aborted&) {
        // Passed on before the general handler can turn the abort into a skip reason;
        // run_gain_workers needs the exception to stop the job.
        throw;
    } catch (const tamberlyne_io::exception_io_unsupported_format&) {
        return "its audio format has no lossless gain";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Works in two phases: under a read lock it finds the gain, from the tags or by a scan, and under
// a write lock it changes the frames and then the tags. Errors leave as exceptions for
// run_gain_workers to report. An abort is honoured until the rewrite begins.
void process_apply_gain_file(gain_job_host& host, const scale_services& services,
                             const apply_gain_settings& settings, const std::string& path,
                             const std::function<void(double)>& progress, event_logger& logger,
                             abort_callback& abort) {
    // The destructor reports 1.0 on every way out, including the unchanged return and exceptions.
    struct finish_progress {
        const std::function<void(double)>& report;
        ~finish_progress() {
            if (report) report(1.0);
        }
    } finishing{progress};
    const std::string display = host.display_path(path);
    double share = 0; // where the rewrite's progress begins
    float gain = 0, peak = 0, step = 0;
    double length = 0;
    {
        auto readLock = host.lock(path, false, abort);
        file_ptr file = host.open(path, false, abort);
        if (!file->can_seek()) throw tamberlyne_io::exception_io_object_not_seekable();
        step = query_format_specific_scale(services, path.c_str(), file, abort);
        file->reopen(abort);
        // With a specified gain nothing is read or scanned. The length then stays 0, and the speed
        // line at the end is left out.
        if (settings.mode != apply_gain_settings::mode_specified) {
            try {
                valuesOfMode(read_replaygain(host.read_values(path, file, abort), settings, length, abort),
                             settings, gain, peak);
            } catch (const exception_no_rg_data&) {
                // An album gain depends on the other files of the album and cannot be measured
                // from this one, so only track mode goes on to the scan.
                if (settings.mode == apply_gain_settings::mode_album) throw;
                logger.log("Analysing track gain of " + quoted(display), event_logger::severity_info);
                // Reading the values has used the handle, so decoding starts from a reopened file.
                file->reopen(abort);
                const measured_gain m = host.measure(
                    path, file, settings.prevent_clipping,
                    [&](double f) {
                        // The scan takes the first half of the file's progress and the rewrite the
                        // second: a scan fraction of 0.4 is reported as 0.2. Without a scan share
                        // stays 0 and the rewrite takes the whole range.
                        if (progress) progress(std::clamp(f, 0.0, 1.0) * 0.5);
                    },
                    abort);
                char peakText[16];
                replaygain_format_peak(m.peak, peakText);
                logger.log("Calculated ReplayGain: " + gainText(m.gain) + ", peak: " + peakText,
                           event_logger::severity_info);
                gain = m.gain;
                peak = m.peak;
                length = m.length;
                share = 0.5;
            }
        }
    }
    // Turns the wanted gain into a whole number of the format's steps. A gain too small for one
    // step can give 0, and the file is then never opened for writing.
    const int32_t steps = apply_gain_steps(settings, gain, peak, step, logger);
    checkAbort(abort);
    if (steps == 0) {
        logger.log("Gain adjustment of " + quoted(display) + " - unchanged.", event_logger::severity_info);
        return;
    }

    // Taken before the write lock, so the reported time includes waiting for it but not the scan.
    const auto started = std::chrono::steady_clock::now();
    // The read lock ended with the block above, so the job does not ask for write access while
    // still holding its own read lock.
    auto writeLock = host.lock(path, true, abort);
    file_ptr file = host.open(path, true, abort);
    if (progress) progress(share);
    // From here on the file is rewritten to its end, whatever happens to the
    // job.
    const gain_adjustment adjustment{steps, step};
    const apply_result result = apply_format_specific_scale(
        services, path.c_str(), file, adjustment,
        [&](float f) {
            if (progress) progress(share + std::clamp(double(f), 0.0, 1.0) * (1.0 - share));
        },
        logger);
    // The change really made, not the one asked for: -3 steps of 1.5 dB give -4.5 dB. The tags and
    // the log line both use it.
    const double x = steps * double(step);
    // The tag writer opens the file for writing itself: the rewrite's handle
    // is closed first, the write lock held until the tags match the frames.
    file.release();
    // When no frame changed, the stored values still describe the audio.
    const bool changed = result.frames > result.failed_frames;
    if (changed && host.shift_values(path, x))
        logger.log("Updating ReplayGain tags of " + quoted(display), event_logger::severity_info);
    writeLock.reset();
    // A file with frames left unchanged already has its problem line; it is
    // never reported as changed successfully.
    if (result.failed_frames > 0) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    logger.log("Gain adjustment of " + quoted(display) + " - changed successfully by " + gainText(x) +
                   " in " + zcl::format_time_span_fraction(elapsed, 3).c_str() + ".",
               event_logger::severity_info);
    // Needs a known length. For example, 240 seconds of audio rewritten in 2 seconds logs
    // 120.0000000 x realtime.
    if (length > 0 && elapsed > 0) {
        char speed[64];
        std::snprintf(speed, sizeof speed, "%.7f x realtime", length / elapsed);
        logger.log(speed, event_logger::severity_info);
    }
}

// Changes only the gain in the header and the stored values; the audio packets are not rescaled
// here. The values come from the tags or a scan, opus_new_header_gain works out the new header
// gain, and opus_write stores it together with the shifted values.
void process_opus_gain_file(gain_job_host& host, const apply_gain_settings& settings, const std::string& path,
                            event_logger& logger, abort_callback& abort) {
    (void)logger;
    if (!path_has_extension(path.c_str(), {"ogg", "opus", "oga"}))
        throw tamberlyne_io::exception_io_unsupported_format();
    // These stay as they are in the specified mode, where an unset peak tells the calculation that
    // none is known.
    float gain = 0, peak = replaygain_record::peak_unset;
    const bool replaygainMode =
        settings.mode == apply_gain_settings::mode_track || settings.mode == apply_gain_settings::mode_album;
    if (replaygainMode) {
        auto readLock = host.lock(path, false, abort);
        file_ptr file = host.open(path, false, abort);
        double length = 0;
        try {
            valuesOfMode(read_replaygain(host.read_values(path, file, abort), settings, length, abort),
                         settings, gain, peak);
        } catch (const exception_no_rg_data&) {
            if (settings.mode == apply_gain_settings::mode_album) throw;
            file->reopen(abort);
            // The peak is always measured here, whatever the clipping setting, and no progress is
            // passed on.
            const measured_gain m = host.measure(path, file, true, nullptr, abort);
            gain = m.gain;
            peak = m.peak;
        }
    }
    const opus_header_info info = host.opus_read(path, abort);
    if (info.subsongs != 1) throw std::runtime_error("Files with several audio streams are not supported");
    if (!info.has_header_gain) throw std::runtime_error("The \"opus_header_gain\" value was not returned");
    const float current = static_cast<float>(info.header_gain);
    const auto wanted = opus_new_header_gain(settings, gain, peak, current);
    // No value means that the header needs no change, so the file is not written.
    if (!wanted) return;
    // The last point at which an abort leaves the file as it was; opus_write cannot be cancelled.
    checkAbort(abort);
    // Stored values measured on the decoded output move with the header.
    const replaygain_record shifted = shift_replaygain_values(info.values, double(*wanted) - current);
    // The shift is the difference between the headers: going from -2 to +1 dB passes +3 to the
    // shift.
    host.opus_write(path, *wanted, &shifted);
}

// Runs work once for each index below count and returns when all workers are done. work is called
// from several threads at once with different indexes, so whatever it shares must be locked. A
// failing file is reported and the loop goes on to the next.
void run_gain_workers(std::size_t count, std::size_t workers, gain_job_host& host,
                      const std::function<std::string(std::size_t)>& file, gain_report& report,
                      bool echo_failures, const std::function<void(std::size_t, event_logger&)>& work) {
    std::atomic<std::size_t> next{0};
    auto loop = [&] {
        // fetch_add returns the value before the addition, so each index goes to exactly one
        // worker, and a slow file does not hold up the others.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            // A fresh logger per file keeps its problem lines apart from those of other files.
            event_logger logger;
            try {
                work(i, logger);
            } catch (const tamberlyne_io::exception_aborted&) {
                // The job ends; files not started stay as they are.
                next = count;
            } catch (const std::exception& e) {
                report.add_failure(host.display_path(file(i)), e.what(), echo_failures);
            }
            // Also reached after a failure, so a file can have both a failure entry and its logged
            // problems in the report.
            if (!logger.problems().empty())
                report.add_problems(host.display_path(file(i)), logger.problems());
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is one of the workers: 4 workers start 3 threads, and 0 or 1 start none.
    for (std::size_t w = 1; w < std::max<std::size_t>(workers, 1); ++w)
        threads.emplace_back(loop);
    loop();
    // The threads use next and loop by reference, so they must end before this function returns.
    for (auto& t : threads)
        t.join();
}

} // namespace lossless_gain
