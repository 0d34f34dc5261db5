// The optimizer job with its size report, and tag removal.
#include "player/properties/jobs/optimize_job.h"

#include "foundation/zcl/format.h"
#include "foundation/zcl/paths.h"
#include "player/metadb/metadb_info_record.h"
#include "player/properties/jobs/apply_job.h"
#include "player/properties/jobs/load_job.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/threads/main_thread_calls.h"

namespace MultiProperties {

namespace {

std::string size_text(uint64_t bytes) {
    return zcl::format_file_size(bytes).c_str();
}

// The sizes are unsigned, so the smaller is taken from the larger and the sign is added by hand.
// 1000 to 900 gives "-100", 900 to 1000 gives "100" without a plus sign, and equal sizes give "0".
std::string delta_text(uint64_t before, uint64_t after) {
    return after >= before ? std::to_string(after - before) : "-" + std::to_string(before - after);
}

} // namespace

// Tracks are grouped by path, so a file with several subsongs is optimized once and its new infos
// are then spread over its tracks. An error is logged and counted for its file and the loop goes
// on, while an abort leaves the function. At the end the infos not read back are filled from the
// state and fillPreload prepares the result for install.
void optimizeFiles(const CPropertiesState& state, optimizeReport_t& report, metadb_hint_list* hints,
                   threaded_process_status* status, tamberlyne_io::abort_callback& abort) {
    std::map<std::string, std::map<uint32_t, std::size_t>> index;
    for (std::size_t i = 0; i < state.tracks.get_count(); ++i) {
        const playable_location& where = state.tracks[i]->get_location();
        index[where.get_path()][where.get_subsong()] = i;
    }
    auto infos = std::make_shared<infoList_t>(state.tracks.get_count());
    report.result.infos = infos;
    std::size_t m = 0;
    for (const auto& [path, subsongs] : index) {
        zcl::stringLite display;
        tamberlyne_io::filesystem::g_get_display_path(path.c_str(), display);
        report.log += std::string("File: ") + display.c_str() + "\r\n";
        if (status) {
            status->report_progress(static_cast<uint32_t>(m * 5000 / index.size()));
            status->show_item_path(path.c_str());
        }
        ++m;
        // Counts files that are tried, including those that fail or have no optimizer.
        ++report.processed;
        try {
            tamberlyne_io::filesystem::ptr fs;
            // The throw lands in the handler at the end of this loop body, so the file is logged
            // as failed and the next one follows.
            if (!tamberlyne_io::filesystem_for_path(fs, path.c_str()))
                throw tamberlyne_io::exception_io_no_handler_for_path();
            tamberlyne_io::t_filestats stats;
            bool writable = false;
            fs->get_stats(path.c_str(), stats, writable, abort);
            const uint64_t before = stats.m_size;
            const zcl::stringLite extension = zcl::file_path_ext(path.c_str());
            service_ptr_t<file_optimizer> chosen;
            {
                service_enum_t<file_optimizer> optimizers;
                service_ptr_t<file_optimizer> optimizer;
                // The first optimizer that accepts the file is used, so the order of enumeration
                // decides when several could.
                while (optimizers.next(optimizer))
                    if (optimizer->can_optimize(path.c_str(), extension.c_str())) {
                        chosen = optimizer;
                        break;
                    }
            }
            // A format without an optimizer is logged but not counted as failed, and its tracks
            // keep the infos they had.
            if (chosen.is_empty()) {
                report.log += "Not processed, cleaning up this file format is not supported.\r\n";
            } else {
                chosen->optimize(path.c_str(), true, abort);
                fs->get_stats(path.c_str(), stats, writable, abort);
                const uint64_t after = stats.m_size;
                // The invalid marker is no size and would spoil the totals, so such a file is left
                // out of both. The totals change only here, after the optimizer has returned, so
                // they stay balanced when it throws.
                if (before != tamberlyne_io::filesize_invalid && after != tamberlyne_io::filesize_invalid) {
                    report.before += before;
                    report.after += after;
                    report.log += "File size: " + size_text(before) + " >> " + size_text(after) +
                                  ", delta: " + delta_text(before, after) + " bytes\r\n";
                }
                service_ptr_t<input_info_reader> reader;
                // The file has changed on disk, so its stats and infos are read again for the
                // hints and the result.
                input_entry::g_open_for_info_read(reader, nullptr, path.c_str(), abort);
                if (reader.is_valid()) {
                    const tamberlyne_io::t_filestats now = reader->get_file_stats(abort);
                    for (uint32_t k = 0; k < reader->get_subsong_count(); ++k) {
                        const auto it = subsongs.find(reader->get_subsong(k));
                        // Subsongs that no track of the dialog refers to are passed over.
                        if (it == subsongs.end()) continue;
                        file_info_impl info;
                        reader->get_info(it->first, info, abort);
                        if (hints)
                            hints->add_hint(state.tracks[it->second], info,
                                            tamberlyne_io::t_filestats2::from_legacy(now), false);
                        (*infos)[it->second] = metadb_info_record_create(info, now);
                    }
                }
            }
        } catch (const tamberlyne_io::exception_aborted&) {
            // A cancel must leave the loop and not be counted below as a failed file.
            throw;
        } catch (const std::exception& e) {
            report.log += std::string("Failed: ") + e.what() + "\r\n";
            ++report.failed;
        }
        report.log += "\r\n";
    }
    // Tracks that were not read back, because their file failed or has no optimizer, keep the info
    // the dialog already had. Without this fillPreload would show them as empty.
    for (std::size_t i = 0; i < infos->size(); ++i)
        if (!(*infos)[i] && state.infos && i < state.infos->size()) (*infos)[i] = (*state.infos)[i];
    // The flags go along with the infos carried over above: a track whose info could not be loaded
    // before may still hold just the empty one.
    report.result.unreadable = state.unreadable;
    report.log += "Total size: " + size_text(report.before) + " >> " + size_text(report.after) +
                  ", delta: " + delta_text(report.before, report.after) + " bytes\r\n";
    fillPreload(state, report.result, abort);
}

// Failures take precedence over the size: with 2 failed of 10 processed the text is "2 of 10 files
// were not processed.", whatever was saved. The sizes are subtracted only when the total shrank,
// so the unsigned difference cannot wrap.
std::string optimizeStatusText(const optimizeReport_t& report) {
    if (report.failed > 0)
        return std::to_string(report.failed) + " of " + std::to_string(report.processed) +
               " files were not processed.";
    if (report.after < report.before)
        return "Total file size reduced by " + size_text(report.before - report.after);
    return "Total file size was not reduced.";
}

// Starts without a question; OptimizeSize, which differs only in its first letter, asks about
// unsaved edits and then calls this. The report is shared by the two callbacks: run fills it and
// onDone installs it.
void optimizeSize(const CPropertiesState::ptr& state) {
    if (!state->window) return;
    service_ptr_t<metadb_io> io;
    service_ptr_t<metadb_hint_list> hints;
    if (std_api_try_get(io)) hints = io->create_hint_list();
    auto report = std::make_shared<optimizeReport_t>();
    taskDesc_t desc;
    desc.title = "Optimize file size";
    desc.run = [state, report, hints](threaded_process_status& status,
                                      std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
        optimizeFiles(*state, *report, hints.get_ptr(), &status, *abort);
    };
    desc.onDone = [state, report, hints](CPropertiesV2*, bool aborted) {
        // Called after a cancel too, since files optimized before it may have added hints.
        if (hints.is_valid()) hints->on_done();
        if (aborted) return;
        install(*state, report->result, false);
        // Must follow install, which writes a status and log of its own. The report carries no
        // load errors, so install would leave "Ready." and an empty log.
        state->statusLog = report->log;
        state->setStatusText(optimizeStatusText(*report));
    };
    state->window->runTask(std::move(desc));
}

void OptimizeSize(const CPropertiesState::ptr& state) {
    if (!state->window) return;
    if (!state->anyModified()) {
        optimizeSize(state);
        return;
    }
    properties_host::question_t q;
    q.text = "Save changes?";
    q.title = "Properties";
    q.buttons = {properties_host::answerYes, properties_host::answerNo, properties_host::answerCancel};
    q.defaultButton = properties_host::answerYes;
    q.questionIcon = true;
    // Yes saves first and passes the optimizing run on as the follow-up. No starts it at once, and
    // the install at its end replaces the field list, so unsaved tag edits are lost. Other answers
    // do nothing.
    state->window->host().ask(q, [state](properties_host::answer_t answer) {
        if (answer == properties_host::answerYes)
            apply(
                state, [state] { optimizeSize(state); }, false);
        else if (answer == properties_host::answerNo)
            optimizeSize(state);
    });
}

// Refused while a job runs. The task gets the track list as it stands when the question is
// answered.
void RemoveTags(const CPropertiesState::ptr& state) {
    if (!state->window || state->window->jobRunning()) return;
    properties_host::question_t q;
    q.text = "This operation will remove the tag information of the selected tracks and cannot be undone. "
             "Continue?";
    q.title = "Warning";
    q.buttons = {properties_host::answerYes, properties_host::answerNo};
    q.defaultButton = properties_host::answerNo;
    state->window->host().ask(q, [state](properties_host::answer_t answer) {
        // The window is tested again because it may have gone while the question was open.
        if (answer != properties_host::answerYes || !state->window) return;
        // The result code is ignored, so the reload follows however the task ended. It is forced
        // because cached infos could still show the removed tags.
        auto notify = tlyn::callback_from_function([state](uint32_t) {
            if (!state->closing.is_aborting()) reload(state, true);
        });
        auto task = metadb_io::get()->make_remove_tags_task(state->tracks, 0, notify);
        state->window->runTask(makeTaskDesc(task, "Remove tags"));
    });
}

} // namespace MultiProperties
