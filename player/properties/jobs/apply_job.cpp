// The write job: its filter, the art writer and the completion.
#include "player/properties/jobs/apply_job.h"

#include "player/metadb/metadb_info_record.h"
#include "player/properties/jobs/load_job.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/album_art.h"

namespace MultiProperties {

namespace {

// Writes the dialog's edits to the files and reports the outcome. apply builds a filter from the
// current state and wraps the tag-update task so that writeArt runs first on the same task. The
// filter then edits infos, gathers the re-read ones and prepares a fresh preload in the result
// object it shares with the completion. Errors from both passes meet in on_update_error, whose
// counters decide whether that preload is made. applyCompletion reads them under the filter's
// lock, sets the status text and installs the new data.
std::string display_path(const char* path) {
    zcl::stringLite out;
    tamberlyne_io::filesystem::g_get_display_path(path, out);
    return out.c_str();
}

} // namespace

file_info_filter_propsv2::file_info_filter_propsv2(CPropertiesState::ptr state,
                                                   std::shared_ptr<retFromPreload_t> result, bool rewrite)
    : m_state(std::move(state)), m_result(std::move(result)), m_rewrite(rewrite) {
    // The parameter has been moved from by now, so the state is reached through m_state.
    const CPropertiesState& s = *m_state;
    // Art is written only from a completed load: a map that was never
    // filled would remove every picture of the files.
    m_artToWrite = (s.artModified || rewrite) && s.artLoaded;
    if (m_artToWrite) {
        // The edits are copied, so changes made in the dialog while the write runs do not reach
        // it.
        m_artEdits = s.albumArt;
        m_artCleared = s.artCleared;
    }
    for (std::size_t i = 0; i < s.tracks.get_count(); ++i) {
        // The flags may be fewer than the tracks; a track without a flag counts as readable. The
        // log needs no lock here, as no other thread has the filter yet.
        if (i < s.unreadable.size() && s.unreadable[i]) {
            // Its info is the empty one; writing it would erase its tags.
            log += "Not updated, its info could not be read: " +
                   display_path(s.tracks[i]->get_location().get_path()) + "\r\n";
            continue;
        }
        m_writable.add_item(s.tracks[i]);
    }
    // Without changed fields, changed ReplayGain or a rewrite, m_metadata stays null, and that is
    // how the other methods recognise an art-only write.
    if ((rewrite || s.metadataModified || s.replayGainModified) && s.fields) {
        std::optional<std::vector<replaygain_record>> rg;
        if (s.replayGainModified || rewrite) rg = s.replayGainValues;
        // The edit filter receives the full track list, unreadable ones included; apply_filter is
        // what keeps those from being edited. An empty rg tells it that no ReplayGain values are
        // passed.
        m_metadata = std::make_unique<field_edit_filter>(*s.fields, s.tracks, rg, rewrite);
    }
}

bool file_info_filter_propsv2::apply_filter(const metadb_handle_ptr& handle,
                                            const tamberlyne_io::t_filestats&, file_info& info) {
    if (!m_metadata) return false;
    // A track missing from m_writable gets false and its info is left alone, which protects the
    // tags of tracks whose info could not be read.
    for (std::size_t i = 0; i < m_writable.get_count(); ++i)
        if (m_writable[i] == handle) return m_metadata->apply(handle, info);
    return false;
}

int file_info_filter_propsv2::before_tag_update(const char* path, tamberlyne_io::file_ptr& out,
                                                tamberlyne_io::abort_callback& abort) {
    out.release();
    (void)path;
    (void)abort;
    // An art-only write has no tags to change, so it asks for a reread instead of a write.
    return m_metadata ? before_update_write : before_update_reread;
}

void file_info_filter_propsv2::writeArt(tamberlyne_io::abort_callback& abort) {
    if (!m_artToWrite) return;
    // Tracks that are subsongs of one file share its path, so the set has each file's pictures
    // written once: twelve tracks in one file mean one call of processAA.
    std::set<std::string> paths;
    for (std::size_t i = 0; i < m_writable.get_count(); ++i)
        paths.insert(m_writable[i]->get_location().get_path());
    for (const std::string& path : paths) {
        tamberlyne_io::throw_exception_aborted(abort);
        try {
            processAA(path.c_str(), abort);
        } catch (const tamberlyne_io::exception_aborted&) {
            // An abort must pass ahead of the general handler, which would count it as a failed
            // file and go on to the next.
            throw;
        } catch (const std::exception& e) {
            on_update_error(path.c_str(), e.what());
        }
    }
}

void file_info_filter_propsv2::processAA(const char* path, tamberlyne_io::abort_callback& abort) {
    service_ptr_t<album_art_editor_instance> editor;
    // Both exceptions only mean that no editor exists, which the empty pointer reports below.
    // Others leave for writeArt, which records them against the file.
    try {
        editor = album_art_editor_open(path, nullptr, abort);
    } catch (const exception_album_art_unsupported_format&) {
    } catch (const tamberlyne_io::exception_io_unsupported_format&) {
    }
    if (editor.is_empty()) {
        on_update_error(path, "This file type does not support embedded image editing");
        return;
    }
    bool changed = false;
    for (const GUID& type : album_art_ids::all) {
        // A type has three outcomes. An entry with data is set. An entry without data stands for
        // pictures that differ between the files and is left as it is. A missing entry is removed
        // only when the user cleared it.
        const auto it = m_artEdits.find(type);
        if (it == m_artEdits.end()) {
            if (m_artCleared.count(type)) {
                editor->remove(type);
                changed = true;
            }
        } else if (it->second.data.is_valid()) {
            editor->set(type, it->second.data, abort);
            changed = true;
        }
    }
    // A file with nothing to change is not committed. The commit gets an abort that never fires,
    // so cancelling takes effect between files and not halfway through writing one.
    if (changed) {
        tamberlyne_io::abort_callback_impl never;
        editor->commit(never);
    }
}

void file_info_filter_propsv2::after_tag_update(const char* path, input_info_reader* reader,
                                                tamberlyne_io::abort_callback& abort) {
    std::map<uint32_t, std::size_t> tracks;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The first file to finish builds the index and an empty slot for every track of the
        // dialog; the lock keeps two files from both doing it.
        if (!m_newInfos) {
            m_newInfos = std::make_shared<infoList_t>(m_state->tracks.get_count());
            for (std::size_t i = 0; i < m_state->tracks.get_count(); ++i) {
                const playable_location& where = m_state->tracks[i]->get_location();
                m_fileIndex[where.get_path()][where.get_subsong()] = i;
            }
        }
        const auto it = m_fileIndex.find(path);
        if (it == m_fileIndex.end() || !reader) return;
        // The file's own entries are copied so that the reading below runs without the lock and
        // does not hold up other files.
        tracks = it->second;
    }
    const tamberlyne_io::t_filestats stats = reader->get_file_stats(abort);
    const uint32_t count = reader->get_subsong_count();
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t subsong = reader->get_subsong(k);
        const auto it = tracks.find(subsong);
        // A file may hold subsongs the dialog does not show; with 12 in the file and 3 selected,
        // only those 3 are read.
        if (it == tracks.end()) continue;
        file_info_impl info;
        reader->get_info(subsong, info, abort);
        auto record = metadb_info_record_create(info, stats);
        // The lock covers only the store, after the slow reading is done.
        std::lock_guard<std::mutex> guard(lock);
        (*m_newInfos)[it->second] = record;
    }
}

void file_info_filter_propsv2::after_all_tag_updates(tamberlyne_io::abort_callback& abort) {
    std::shared_ptr<infoList_t> infos;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Any failure, art included, leaves the result without infos, so applyCompletion installs
        // nothing.
        if (!m_newInfos || failures != 0) return;
        infos = m_newInfos;
    }
    // Tracks left out of the write keep what they had.
    for (std::size_t i = 0; i < infos->size(); ++i)
        if (!(*infos)[i] && m_state->infos && i < m_state->infos->size()) (*infos)[i] = (*m_state->infos)[i];
    // The infos and flags go in before fillPreload, which receives the same result object.
    m_result->infos = infos;
    m_result->unreadable = m_state->unreadable;
    auto state = m_state;
    auto result = m_result;
    callWithAbortRef(abort, [state, result](std::shared_ptr<tamberlyne_io::abort_callback_impl> inner) {
        fillPreload(*state, *result, *inner);
    });
}

bool file_info_filter_propsv2::on_update_error(const char* path, const char* message) {
    // The path is resolved before taking the lock, and the console is written after releasing it,
    // so other threads wait only for the counters and the log.
    const std::string shown = display_path(path);
    {
        std::lock_guard<std::mutex> guard(lock);
        ++failures;
        lastError = message;
        log += "Could not update info in:\r\n" + shown + "\r\nReason: " + message + "\r\n\r\n";
    }
    console_broadcast(("Tag update error: " + std::string(message)).c_str());
    console_broadcast(("In: " + shown).c_str());
    return true;
}

void applyCompletion(const CPropertiesState::ptr& state, file_info_filter_propsv2& filter,
                     const std::shared_ptr<retFromPreload_t>& result, const std::function<void()>& onSuccess,
                     uint32_t code) {
    if (state->closing.is_aborting() || code == 1) return;
    uint64_t failures;
    std::string lastError, log;
    {
        // The values are copied so that the status calls and onSuccess run without the lock.
        std::lock_guard<std::mutex> guard(filter.lock);
        failures = filter.failures;
        lastError = filter.lastError;
        log = filter.log;
    }
    if (failures == 0)
        state->setStatusText("Tag update complete.");
    else if (failures == 1)
        state->setStatusText("One file could not be updated: " + lastError);
    else
        state->setStatusText(std::to_string(failures) + " files could not be updated.");
    state->statusLog = log;
    if (failures == 0 && onSuccess) onSuccess();
    // The infos are present only after a write without failures, so after a failed one the dialog
    // keeps what it had.
    if (result->infos && result->fields) install(*state, *result, true);
}

void beginApplyClosing(const CPropertiesState::ptr& state) {
    apply(
        state,
        [state] {
            // Closing is posted instead of done in place, because applyCompletion still uses the
            // state after onSuccess returns. The window is tested again when the posted call runs,
            // as it may be gone by then.
            tlyn::postToMainThread([state] {
                if (!state->closing.is_aborting() && state->window) state->window->host().closeWindow();
            });
        },
        false);
}

void apply(const CPropertiesState::ptr& state, std::function<void()> onSuccess, bool rewrite) {
    if (!state->window) return;
    if (!state->addedFields.empty() && state->fields)
        for (const metaFieldPtr& field : *state->fields)
            if (state->addedFields.count(field->name())) field_name_suggestions_add(field->name());
    auto result = std::make_shared<retFromPreload_t>();
    service_ptr_t<file_info_filter_propsv2> filter =
        new service_impl_t<file_info_filter_propsv2>(state, result, rewrite);
    // The callback holds the filter and the result, keeping both alive until the completion has
    // read them.
    auto notify = tlyn::callback_from_function([state, filter, result, onSuccess](uint32_t code) {
        applyCompletion(state, *filter, result, onSuccess, code);
    });
    auto task = metadb_io::get()->make_update_task(filter->writableTracks(), filter, 8, notify);
    taskDesc_t desc = makeTaskDesc(task, "Updating tags");
    // The original run is moved into the wrapper before desc.run is replaced. If writeArt throws
    // on an abort, the tag update does not start.
    desc.run = [filter, run = std::move(desc.run)](threaded_process_status& status,
                                                   std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
        filter->writeArt(*abort);
        run(status, abort);
    };
    state->window->runTask(std::move(desc));
}

} // namespace MultiProperties
