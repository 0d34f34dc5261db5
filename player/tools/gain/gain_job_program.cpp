// The gain jobs inside the player: the program host, the threaded_process
// jobs and their start.
#include "player/tools/gain/gain_job_program.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/zcl/format.h"
#include "foundation/zcl/paths.h"
#include "player/tools/gain/gain_jobs.h"
#include "player/tools/replaygain/scan_commands.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/replaygain_scanner.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/threaded_process.h"

namespace lossless_gain {
namespace {

// The decoder entries whose info writers rewrite Opus headers, by extension.
constexpr GUID matroska_input = {
    0xB569A416, 0x72F2, 0x48A3, {0xB7, 0x97, 0x11, 0xFC, 0xAB, 0x1D, 0x3F, 0x4C}};
constexpr GUID ogg_input = {0x1D3EFE8C, 0xED22, 0x4E09, {0x99, 0xA3, 0x2F, 0x7A, 0x3B, 0x5F, 0xE4, 0x1A}};

bool isRemote(const char* path) {
    return tamberlyne_io::filesystem::g_is_remote_or_unrecognized(path);
}

// The entry for an Opus file: the Ogg or Matroska decoder when registered,
// else the first entry with a GUID that claims the path.
service_ptr_t<input_entry_v2> opusEntryFor(const char* path) {
    // Any name other than .mka or .mkv asks for the Ogg entry, so "a.opus" and "a.oga" take the
    // same path.
    const GUID wanted = path_has_extension(path, {"mka", "mkv"}) ? matroska_input : ogg_input;
    const zcl::stringLite ext = zcl::file_path_ext(path);
    service_ptr_t<input_entry_v2> claiming;
    service_enum_t<input_entry> e;
    service_ptr_t<input_entry> entry;
    // The walk goes on after an entry has claimed the path, because an entry with the wanted GUID
    // may still come later and takes precedence. Only the first claiming entry is remembered.
    while (e.next(entry)) {
        service_ptr_t<input_entry_v2> v2;
        // Entries without the v2 interface cannot be asked for a GUID here, so they take no part
        // in the choice.
        if (!entry->service_query_t(v2)) continue;
        if (v2->get_guid() == wanted) return v2;
        if (claiming.is_empty() && v2->is_our_path(path, ext.c_str())) claiming = v2;
    }
    if (claiming.is_empty()) throw std::runtime_error("The requested decoder service was not found");
    return claiming;
}

// Implements the job interface on top of the player's services. Both pipelines reach files, locks,
// tags and the scanner only through it. One instance serves all workers of a job, so its methods
// run concurrently. The hint list is the only state they share, and it is touched only under
// m_hintLock.
class program_host : public gain_job_host {
public:
    explicit program_host(service_ptr_t<metadb_hint_list> hints) : m_hints(std::move(hints)) {}

    std::string display_path(const std::string& path) override {
        zcl::stringLite out;
        tamberlyne_io::filesystem::g_get_display_path(path.c_str(), out);
        return out.c_str();
    }
    // The lock is handed out as an untyped shared_ptr that owns the lock object, so callers hold
    // it by keeping the pointer and give it up by reset() or by leaving the scope. Declare it
    // before the file it guards: locals are destroyed in reverse order, which closes the file
    // first.
    std::shared_ptr<void> lock(const std::string& path, bool write, abort_callback& abort) override {
        auto granted = tamberlyne_io::file_lock_manager::get()->acquire(
            path.c_str(),
            write ? tamberlyne_io::file_lock_manager::lock_write
                  : tamberlyne_io::file_lock_manager::lock_read,
            abort);
        return std::make_shared<tamberlyne_io::file_lock::ptr>(granted);
    }
    bool is_remote(const std::string& path) override { return isRemote(path.c_str()); }
    // Write mode opens the existing file, since the jobs change the contents of a file that is
    // already there.
    file_ptr open(const std::string& path, bool write, abort_callback& abort) override {
        file_ptr out;
        tamberlyne_io::filesystem::g_open(
            out, path.c_str(),
            write ? tamberlyne_io::open_mode_write_existing : tamberlyne_io::open_mode_read, abort);
        return out;
    }
    // Returns one entry per subsong, in the reader's order. A file without subsongs gives an empty
    // vector, which read_replaygain rejects.
    std::vector<subsong_values> read_values(const std::string& path, file_ptr file,
                                            abort_callback& abort) override {
        service_ptr_t<input_info_reader> reader;
        input_entry::g_open_for_info_read(reader, file, path.c_str(), abort);
        if (reader.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
        std::vector<subsong_values> out;
        for (uint32_t i = 0; i < reader->get_subsong_count(); ++i) {
            file_info_impl info;
            reader->get_info(reader->get_subsong(i), info, abort);
            out.push_back({info.load_replaygain(), info.get_duration()});
        }
        return out;
    }
    // Decodes every subsong into a single scanner, so the result is one gain and one peak for the
    // whole file, not one per subsong. The length returned is counted from decoded samples and
    // does not rely on the duration in the tags.
    measured_gain measure(const std::string& path, file_ptr file, bool with_peak,
                          const std::function<void(double)>& progress, abort_callback& abort) override {
        service_ptr_t<input_decoder> decoder;
        input_entry::g_open_for_decoding(decoder, file, path.c_str(), abort);
        if (decoder.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
        auto entry = replaygain_scanner_entry::get();
        replaygain_scan_instance::ptr scanner;
        service_ptr_t<replaygain_scanner_entry_v2> v2;
        // The v2 scanner entry lets the peak be left out when the caller does not need it. The
        // older interface takes no flags, so with_peak has no effect there.
        if (entry->service_query_t(v2))
            scanner = v2->instantiate(replaygain_scan_instance::flag_gain |
                                      (with_peak ? replaygain_scan_instance::flag_peak : 0));
        else
            scanner = entry->instantiate();
        const uint32_t count = decoder->get_subsong_count();
        // Without this check a file with no subsongs would reach finalize() with nothing scanned.
        if (count == 0) throw tamberlyne_io::exception_io_data();
        // Samples are summed as integers per rate and divided once at the end, so no rounding
        // builds up over many chunks, and a file whose subsongs differ in rate still gets a
        // correct length. For example, 441000 samples at 44100 and 480000 at 48000 give 10 + 10 =
        // 20 seconds.
        std::map<uint32_t, uint64_t> samplesByRate;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t subsong = decoder->get_subsong(i);
            file_info_impl info;
            decoder->get_info(subsong, info, abort);
            const double expected = info.get_duration();
            decoder->initialize(subsong, 3, abort);
            audio_chunk_impl chunk;
            double decoded = 0;
            for (uint64_t n = 1; decoder->run(chunk, abort); ++n) {
                scanner->process_chunk(chunk);
                samplesByRate[chunk.get_sample_rate()] += chunk.get_sample_count();
                // A chunk with rate 0 cannot be turned into time; the test keeps the division
                // defined.
                if (chunk.get_sample_rate() > 0)
                    decoded += double(chunk.get_sample_count()) / chunk.get_sample_rate();
                // Abort and progress are looked at once per 128 chunks to keep the cost off the
                // decoding loop. The decoder also receives the abort callback with each chunk.
                if (n % 128 == 0) {
                    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
                    // Each subsong fills an equal part of the bar. With two subsongs, 30 of 120
                    // seconds into the second gives (1 + 0.25) / 2 = 0.625. The cap at 1.0 covers
                    // audio that runs longer than its stated duration, and an unknown duration
                    // reports nothing.
                    if (expected > 0 && progress) progress((i + std::min(1.0, decoded / expected)) / count);
                }
            }
        }
        auto result = scanner->finalize();
        measured_gain out{result->get_gain(), result->get_peak(), 0};
        for (const auto& [rate, samples] : samplesByRate)
            if (rate > 0) out.length += double(samples) / rate;
        return out;
    }
    // Tries the writer by opening it and letting it go without a commit, so the file's tags stay
    // as they are. A failed open becomes false plus a console line instead of an exception,
    // because apply_gain_skip_reason turns the answer into a reason for skipping the file.
    bool can_write_values(const std::string& path) override {
        try {
            service_ptr_t<input_info_writer> writer;
            input_entry::g_open_for_info_write(writer, nullptr, path.c_str(), tamberlyne_io::g_abort_dummy);
            return writer.is_valid();
        } catch (const std::exception& e) {
            console_broadcast(("No tag writer for " + display_path(path) + ": " + e.what()).c_str());
            return false;
        }
    }
    // Moves the stored values by x dB and returns whether anything was written. It runs after the
    // audio has been changed, so every call uses the dummy abort callback: a cancelled job must
    // not leave tags that no longer match the frames.
    bool shift_values(const std::string& path, double x) override {
        // A file without stored values needs no writer, and formats this
        // program cannot tag (MP4 through the external decoder) would refuse
        // one after their audio was already changed.
        {
            service_ptr_t<input_info_reader> reader;
            input_entry::g_open_for_info_read(reader, nullptr, path.c_str(), tamberlyne_io::g_abort_dummy);
            // True once one subsong has values that the shift would alter. The loop stops there,
            // since a single such subsong already requires the writer.
            bool anySet = false;
            for (uint32_t i = 0; reader.is_valid() && i < reader->get_subsong_count() && !anySet; ++i) {
                file_info_impl info;
                reader->get_info(reader->get_subsong(i), info, tamberlyne_io::g_abort_dummy);
                const auto values = info.load_replaygain();
                anySet = shift_replaygain_values(values, x) != values;
            }
            // Only a reader that opened and found nothing to shift ends the work here. If no
            // reader was returned, the question is left to the writer below.
            if (reader.is_valid() && !anySet) return false;
        }
        service_ptr_t<input_info_writer> writer;
        input_entry::g_open_for_info_write(writer, nullptr, path.c_str(), tamberlyne_io::g_abort_dummy);
        if (writer.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
        bool changed = false;
        for (uint32_t i = 0; i < writer->get_subsong_count(); ++i) {
            const uint32_t subsong = writer->get_subsong(i);
            file_info_impl info;
            writer->get_info(subsong, info, tamberlyne_io::g_abort_dummy);
            const auto before = info.load_replaygain();
            const auto after = shift_replaygain_values(before, x);
            // Subsongs whose values do not move are not updated. If that holds for all of them,
            // commit() is not called either and the file's tags are left untouched.
            if (after == before) continue;
            info.store_replaygain(after);
            writer->update_info(subsong, info, tamberlyne_io::g_abort_dummy);
            changed = true;
        }
        if (changed) {
            writer->commit(tamberlyne_io::g_abort_dummy);
            // The hint follows the commit, so the writer, passed on as a reader, describes the
            // tags as they now stand.
            hint(path, writer.get_ptr());
        }
        return changed;
    }
    // Reads the header gain through a writer from the same entry that opus_write uses. Nothing is
    // committed, so the file is not changed. A missing gain is reported by has_header_gain instead
    // of an exception; the caller decides what that means.
    opus_header_info opus_read(const std::string& path, abort_callback& abort) override {
        auto entry = opusEntryFor(path.c_str());
        service_ptr_t<input_info_writer> writer;
        entry->open_for_info_write(writer, nullptr, path.c_str(), abort);
        opus_header_info out;
        out.subsongs = writer->get_subsong_count();
        if (!path_has_extension(path.c_str(), {"ogg", "opus", "oga"}) && out.subsongs > 0) out.subsongs = 1;
        // With no subsong there is nothing to ask for below; the caller sees the count of 0 and
        // refuses the file.
        if (out.subsongs == 0) return out;
        file_info_impl info;
        writer->get_info(writer->get_subsong(0), info, abort);
        const std::size_t field = info.find_info_field("opus_header_gain");
        const char* text = field == field_not_found ? nullptr : info.info_value_at(field);
        // An empty field counts as missing, so it is not mistaken for a gain of 0 dB.
        out.has_header_gain = text != nullptr && *text != 0;
        // strtod stops at the first character that is not part of the number, so "-3.50 dB" gives
        // -3.5.
        if (out.has_header_gain) out.header_gain = std::strtod(text, nullptr);
        out.values = info.load_replaygain();
        return out;
    }
    // Sets the header gain and, when values is not null, the ReplayGain values in one commit, so
    // the two reach the writer together. The dummy abort callback keeps the write from being
    // cancelled halfway.
    void opus_write(const std::string& path, float header_gain, const replaygain_record* values) override {
        auto entry = opusEntryFor(path.c_str());
        service_ptr_t<input_info_writer> writer;
        entry->open_for_info_write(writer, nullptr, path.c_str(), tamberlyne_io::g_abort_dummy);
        const uint32_t subsong = writer->get_subsong(0);
        file_info_impl info;
        writer->get_info(subsong, info, tamberlyne_io::g_abort_dummy);
        const std::size_t field = info.find_info_field("opus_header_gain");
        // The field with the current gain is dropped before the request field is added, so the
        // info passed to the writer does not carry the old gain beside the new one.
        if (field != field_not_found) info.remove_info_fields(zcl::bit_array_one(field));
        char text[16];
        replaygain_format_gain(header_gain, text);
        // The formatter can leave the buffer empty. An explicit zero is put in its place so that
        // the request always carries a gain.
        if (text[0] == 0) std::snprintf(text, sizeof text, "0.00 dB");
        info.replace_info_field("opus_set_header_gain", text);
        if (values) info.store_replaygain(*values);
        writer->update_info(subsong, info, tamberlyne_io::g_abort_dummy);
        writer->commit(tamberlyne_io::g_abort_dummy);
        hint(path, writer.get_ptr());
    }

private:
    // Both writing methods end here after their commit. Calls come from several worker threads,
    // and the mutex lets them into the list one at a time.
    void hint(const std::string& path, input_info_reader* reader) {
        std::lock_guard<std::mutex> hold(m_hintLock);
        m_hints->add_hint_reader(path.c_str(), reader, tamberlyne_io::g_abort_dummy);
    }
    std::mutex m_hintLock; // the hint list is shared by the workers
    service_ptr_t<metadb_hint_list> m_hints;
};

// Selects the pipeline, the worker planning and whether failures are echoed to the console in
// gain_job::run.
enum class job_kind { apply_gain, opus };

// Shared by both jobs: the tracks, the report and the summary.
class gain_job : public threaded_process_callback {
public:
    // Copies the settings and the paths, because the job goes on after the caller's references
    // have ended.
    gain_job(job_kind kind, const metadb_handle_list_t& tracks, const apply_gain_settings& settings)
        : m_kind(kind), m_settings(settings), m_hints(metadb_io::get()->create_hint_list()), m_host(m_hints) {
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            m_paths.push_back(tracks[i]->get_location().get_path());
    }
    void on_start(platform::window_handle) override { m_started = std::chrono::steady_clock::now(); }
    // Runs the chosen pipeline over all paths and returns when every worker has finished. Errors
    // of single files end up in m_report; only an abort leaves this method as an exception from
    // the pipelines.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        const std::size_t count = m_paths.size();
        std::mutex statusLock; // workers tell the status one at a time
        // Called by whichever worker has just reported, so it takes statusLock before touching the
        // status. The names are joined before that, to keep the lock short: two files in work
        // appear as "a.mp3; b.mp3".
        apply_gain_progress progress(count, [&](double overall, const std::vector<std::size_t>& inWork) {
            std::string names;
            for (std::size_t i : inWork)
                names += (names.empty() ? "" : "; ") + m_host.display_path(m_paths[i]);
            std::lock_guard<std::mutex> hold(statusLock);
            threaded_process_status_set_progress_fraction(status, overall);
            status.show_item_path(names.c_str());
        });
        // Counts a file as finished however its work ended.
        struct finished_mark {
            apply_gain_progress& progress;
            std::size_t track;
            ~finished_mark() { progress.finish(track); }
        };
        if (m_kind == job_kind::apply_gain) {
            // Gathered once and shared by all workers of the job, instead of once per file.
            const scale_services services = scale_services::from_registry();
            const std::size_t workers = apply_gain_worker_count(
                m_settings.use_multiple_threads, count, gain_hardware_threads(), rg_apply_gain_threads_get());
            run_gain_workers(
                count, workers, m_host, [&](std::size_t i) { return m_paths[i]; }, m_report, false,
                [&](std::size_t i, event_logger& logger) {
                    // Created before the skip check, so skipped files, failed files and aborted
                    // ones all count towards the total and the bar can reach its end.
                    finished_mark mark{progress, i};
                    const std::string reason =
                        apply_gain_skip_reason(m_host, services, m_paths[i], true, abort);
                    if (!reason.empty()) {
                        m_report.add_skipped(m_host.display_path(m_paths[i]), reason);
                        return;
                    }
                    process_apply_gain_file(
                        m_host, services, m_settings, m_paths[i], [&](double f) { progress.report(i, f); },
                        logger, abort);
                });
        } else {
            const std::size_t workers =
                opus_gain_worker_count(m_settings.use_multiple_threads, count, gain_hardware_threads());
            // Passes true for echo_failures where the other job passes false, so failures also
            // reach the console as they happen. No file progress is reported here; the bar moves
            // as files finish.
            run_gain_workers(
                count, workers, m_host, [&](std::size_t i) { return m_paths[i]; }, m_report, true,
                [&](std::size_t i, event_logger& logger) {
                    finished_mark mark{progress, i};
                    process_opus_gain_file(m_host, m_settings, m_paths[i], logger, abort);
                });
        }
        // run_gain_workers absorbs the abort exception to stop its loops, so it is raised again
        // here; otherwise the process would see a normal return.
        if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    }
    void on_finish(platform::window_handle, bool aborted) override {
        // An aborted job shows neither the summary nor the report. The file count in the summary
        // is the number of paths given, including skipped and failed ones.
        if (!aborted) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            const std::string line = "Gain change in " + std::to_string(m_paths.size()) +
                                     " files finished in " +
                                     zcl::format_time_span_fraction(elapsed, 3).c_str();
            console_broadcast(line.c_str());
            if (m_report.has_problems()) popup_message_show(m_report.text().c_str(), "Information", 1);
        }
        // Runs for aborted jobs too: files finished before the abort have been changed, and their
        // hints must still be delivered.
        m_hints->on_done();
    }

private:
    job_kind m_kind;
    apply_gain_settings m_settings;
    std::vector<std::string> m_paths;
    // Must stay declared before m_host. Members are initialised in declaration order, and m_host
    // is built from this pointer.
    service_ptr_t<metadb_hint_list> m_hints;
    program_host m_host;
    gain_report m_report;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

void startJob(job_kind kind, const metadb_handle_list_t& tracks, const apply_gain_settings& settings,
              const char* title) {
    service_ptr_t<threaded_process_callback> job =
        new service_impl_main_thread_t<gain_job>(kind, tracks, settings);
    // Modeless, so the call does not wait for the job; the service pointer keeps the job alive
    // while it runs.
    threaded_process::g_run_modeless(job,
                                     threaded_process::flag_allow_abort |
                                         threaded_process::flag_progress_bar |
                                         threaded_process::flag_item_line,
                                     core_api::get_main_window(), title);
}

} // namespace

bool apply_gain_eligible(const metadb_handle_list_t& tracks) {
    const scale_services services = scale_services::from_registry();
    // A null hint list is enough here: the skip check uses none of the methods that add hints.
    program_host host({});
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        if (apply_gain_skip_reason(host, services, tracks[i]->get_location().get_path(), false,
                                   tamberlyne_io::g_abort_dummy)
                .empty())
            return true;
    return false;
}

bool opus_gain_eligible(const metadb_handle_list_t& tracks) {
    // Without this an empty selection would fall through the loop and count as eligible.
    if (tracks.get_count() == 0) return false;
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const char* path = tracks[i]->get_location().get_path();
        // The .opus extension is accepted by itself. The other containers can hold different
        // codecs, so their codec field must say Opus, compared without regard to case. A track
        // whose info is not available is refused.
        bool ok = path_has_extension(path, {"opus"});
        if (!ok && path_has_extension(path, {"ogg", "oga", "mka", "mkv"})) {
            file_info_impl info;
            if (tracks[i]->get_info(info)) {
                const std::size_t field = info.find_info_field("codec");
                ok = field != field_not_found && strcasecmp(info.info_value_at(field), "opus") == 0;
            }
        }
        // One unsuitable track refuses the whole selection, unlike apply_gain_eligible, where one
        // suitable track is enough.
        if (!ok || isRemote(path)) return false;
    }
    return true;
}

void start_apply_gain_job(const metadb_handle_list_t& tracks, const apply_gain_settings& settings) {
    startJob(job_kind::apply_gain, tracks, settings, "Applying ReplayGain to files...");
}

void start_opus_gain_job(const metadb_handle_list_t& tracks, const apply_gain_settings& settings) {
    startJob(job_kind::opus, tracks, settings, "Processing Opus headers...");
}

std::size_t gain_hardware_threads() {
    // hardware_concurrency() returns 0 when the count is unknown; the planning then gets 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace lossless_gain
