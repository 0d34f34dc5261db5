/*
 * Opens files through the input manager and drives one decoder for playback or plain decoding. The
 * static opens of input_entry and input_helper share input_manager_open; input_helper also keeps
 * the decoder, its path and logger, so that a second open of the same path can reuse it. open()
 * must succeed before run() or get_info(), since these go straight to the decoder. For playback it
 * also sets up three info records, against which collect_live_info() works out what changed while
 * decoding.
 */
#include "sdk/input/input_helpers.h"

#include <chrono>

#include "foundation/zcl/paths.h"
#include "platform/shared/crash_info.h"
#include "sdk/service/abort_callback.h"
#include "sdk/ui/album_art.h"
#include "sdk/service/exceptions.h"
#include "sdk/metadb/file_info_delta.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/metadb_io.h"

namespace {

// Asks the input manager for an object of class cls; empty when it opens
// nothing. A manager without the second interface is the fatal check.
service_ptr input_manager_open(const GUID& cls, file_ptr hint, const char* path, bool pass_through,
                               const service_ptr_t<event_logger>& logger, abort_callback& abort) {
    service_ptr_t<input_manager> manager = service_get_checked<input_manager>();
    service_ptr_t<input_manager_v2> v2;
    service_query_forced(v2, manager);
    service_ptr result;
    // The last argument is null because callers here do not ask which input opened the path.
    v2->open_v2(result, cls, hint, path, pass_through, logger, abort, nullptr);
    return result;
}

template <typename I>
void static_open(service_ptr_t<I>& out, file_ptr hint, const char* path, abort_callback& abort,
                 const char* label) {
    uCallStackTracker tracker(label);
    service_ptr result = input_manager_open(I::class_guid, hint, path, false, nullptr, abort);
    service_query_forced(out, result);
}

} // namespace

void input_entry::g_open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                                      abort_callback& abort) {
    static_open(out, hint, path, abort, "input_entry::g_open_for_decoding");
}

void input_entry::g_open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                                       abort_callback& abort) {
    static_open(out, hint, path, abort, "input_entry::g_open_for_info_read");
}

void input_entry::g_open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint,
                                        const char* path, abort_callback& abort) {
    static_open(out, hint, path, abort, "input_entry::g_open_for_info_write");
}

void input_entry_open_info_write_retry(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                                       abort_callback& abort) {
    // Another program (a tagger, a virus scanner) usually lets go of a file
    // within a moment.
    constexpr double timeout = 0.5;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        try {
            input_entry::g_open_for_info_write(out, hint, path, abort);
            return;
        } catch (const tamberlyne_io::exception_io_sharing_violation&) {
            // The time is checked only after a failed try, so the limit is approximate: a failure
            // at 0.495 s still sleeps and tries again at about 0.505 s, and that failure is
            // thrown. Other exceptions are not caught and end the retries at once.
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed > timeout) throw;
        }
        tamberlyne_io::abort_sleep(abort, 0.01);
    }
}

bool input_entry_any_claims_path(const char* path) {
    const zcl::stringLite extension = zcl::file_path_ext(path);
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    // Stops at the first claim, so later entries are not asked, unlike in g_find_inputs_by_path,
    // which collects them all.
    while (entries.next(entry))
        if (entry->is_our_path(path, extension.c_str())) return true;
    return false;
}

GUID input_entry_get_input_guid(const service_ptr_t<input_entry>& entry) {
    service_ptr_t<input_entry_v2> v2;
    return entry.service_query_t(v2) ? v2->get_guid() : zcl::guid_null;
}

void input_info_reader_get_stats2(input_info_reader& reader, t_filestats2& out, const char* path,
                                  uint32_t flags, abort_callback& abort) {
    // Clears whatever the caller had in the record, so that parts no source fills in below do not
    // show old values.
    out = t_filestats2();
    out.m_timestamp_created = 0;
    service_ptr_t<input_info_reader_v2> v2;
    // A version 2 reader answers for any flags. For an older one the flags decide: size and
    // timestamp, alone or together, or no flags at all, go to get_file_stats, while one further
    // bit sends the whole request to the file system.
    if (reader.service_query_t(v2)) {
        out = v2->get_file_stats_ex(flags, abort);
    } else if (flags & ~uint32_t(tamberlyne_io::stats2_size | tamberlyne_io::stats2_timestamp)) {
        // The reader knows size and time only; ask the file system for more.
        try {
            auto fs = tamberlyne_io::filesystem::g_get_interface(path);
            if (fs.is_valid())
                out = tamberlyne_io::filesystem::g_get_stats2(fs.get_ptr(), path, flags, abort);
        } catch (const tamberlyne_io::exception_io&) {
            // Statistics are a courtesy here; the record stays unknown.
        }
    } else {
        const t_filestats stats = reader.get_file_stats(abort);
        out.m_size = stats.m_size;
        out.m_timestamp = stats.m_timestamp;
    }
}

// ---- input_helper ----

void input_helper::open_decoder(file_ptr file, const char* path, bool pass_through, abort_callback& abort) {
    uCallStackTracker tracker("input_entry::g_open_for_decoding");
    service_ptr result =
        input_manager_open(input_decoder::class_guid, file, path, pass_through, m_logger, abort);
    service_query_forced(m_decoder, result);
}

// Returns true when a decoder was opened for the path and false when the present one was kept. The
// result of the manager may be empty, which is not an error here; open() turns it into one.
bool input_helper::open_path(const char* path, abort_callback& abort, const decodeOpen_t& params) {
    // Checked before any member changes, so an abort at this point leaves the present decoder in
    // place.
    tamberlyne_io::throw_exception_aborted(abort);
    m_logger = params.logger;
    // close() leaves m_path as it was, so the path counts only together with a valid decoder.
    // Going from one subsong to another of the same file ends here, without running the hooks or
    // the notification again.
    if (m_decoder.is_valid() && m_path == path) {
        service_ptr_t<input_decoder_v2> v2;
        if (params.logger.is_valid() && m_decoder.service_query_t(v2)) v2->set_logger(params.logger);
        return false;
    }
    // The old decoder goes before the new open, so the two do not exist side by side, and a failed
    // open does not leave the previous file's decoder behind.
    m_decoder.release();

    file_ptr file = params.file;
    for (const auto& hook : params.fileHooks)
        if (hook(file, path, abort)) break;
    // Asked after the hooks, the first of which to return true ends their loop, so that it
    // describes the file actually handed to the decoder.
    m_fileInMemory = file.is_valid() && file->is_in_memory();

    open_decoder(file, path, params.passThroughFlag, abort);
    try {
        if (m_decoder.is_valid()) {
            if (params.onOpened) {
                params.onOpened(m_decoder, path, abort);
            } else {
                // The track database takes the info of the freshly opened
                // file, so nobody has to open it again just to read it.
                service_ptr_t<input_info_reader> reader = m_decoder;
                service_get_checked<metadb_io>()->hint_from_reader(reader, path, abort);
            }
        }
    } catch (const tamberlyne_io::exception_io_data&) {
        // The notification read the file and found it damaged; decoding may
        // still work from a fresh start.
        m_decoder.release();
        // The same file object serves the second open, so it has to be reopened after the reading
        // done so far. The notification is not repeated, and a data error from this second open
        // goes to the caller.
        if (file.is_valid()) file->reopen(abort);
        open_decoder(file, path, params.passThroughFlag, abort);
    }
    // Wrapping comes last, so onOpened and the track database see the decoder as the manager gave
    // it.
    if (params.wrapDecoder) m_decoder = params.wrapDecoder(m_decoder, path, abort);
    m_path = path;
    return true;
}

void input_helper::open(const playable_location& location, abort_callback& abort,
                        const decodeOpen_t& params) {
    // Any failure, an empty result included, closes the helper, so no decoder stays behind under a
    // path that m_path does not yet name.
    try {
        open_path(location.get_path(), abort, params);
        if (m_decoder.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
    } catch (...) {
        close();
        throw;
    }
    // Sent before initialize, so the decoder knows the value when it prepares the subsong. Zero
    // means there is nothing to send, and the answer is not looked at.
    if (params.extendedValue != 0) extended_call(extended_value_request, params.extendedValue, nullptr, 0);
    const uint32_t subsong = location.get_subsong();
    // All three records start out equal: the info at opening, the latest track info and the latest
    // stream info. They are filled before initialize, so the first collect_live_info() has
    // something to compare with.
    if (params.flags & input_flag_playback) {
        end_info_tracking();
        m_initialInfo = std::make_unique<file_info_impl>();
        m_trackInfo = std::make_unique<file_info_impl>();
        m_dynamicInfo = std::make_unique<file_info_impl>();
        m_decoder->get_info(subsong, *m_initialInfo, abort);
        m_trackInfo->copy_from(*m_initialInfo);
        m_dynamicInfo->copy_from(*m_trackInfo);
    }
    uCallStackTracker tracker("input_decoder::initialize");
    // Runs for a reused decoder too, which is what takes it to the start of the requested subsong.
    m_decoder->initialize(subsong, params.flags, abort);
}

void input_helper::open_handle(file_ptr file, const metadb_handle_ptr& track, abort_callback& abort) {
    decodeOpen_t params;
    params.file = file;
    // The two flags give 0x1 | 0x2 = 0x3, without the playback bit 0x4, so open() builds no info
    // records for this use.
    params.flags = input_flag_simpledecode;
    open(track->get_location(), abort, params);
}

void input_helper::end_info_tracking() {
    m_dynamicInfo.reset();
    m_trackInfo.reset();
    m_initialInfo.reset();
}

// Drops the decoder and the info records but keeps m_path and m_logger. open() also calls it after
// a failure, when there may be no decoder.
void input_helper::close() {
    m_decoder.release();
    end_info_tracking();
}

std::size_t input_helper::extended_call(const GUID& type, std::size_t arg1, void* arg2,
                                        std::size_t arg2_size) {
    service_ptr_t<input_decoder_v4> v4;
    // A decoder older than version 4 gives 0, the same answer as one that does not know the
    // request, so callers cannot tell the two apart.
    if (!m_decoder.service_query_t(v4)) return 0;
    return v4->extended_param(type, arg1, arg2, arg2_size);
}

bool input_helper::run(audio_chunk& chunk, abort_callback& abort) {
    uCallStackTracker tracker("input_decoder::run");
    return m_decoder->run(chunk, abort);
}

void input_helper::get_info(uint32_t subsong, file_info& info, abort_callback& abort) {
    uCallStackTracker tracker("input_decoder::get_info");
    m_decoder->get_info(subsong, info, abort);
}

void input_helper::collect_live_info(const std::function<void(const input_live_info_t&)>& receiver,
                                     abort_callback& abort) {
    // The three records are created and dropped together, so testing the first one covers the
    // other two used below.
    if (m_decoder.is_empty() || !m_initialInfo) return;
    service_ptr_t<input_decoder_v5> v5;
    if (m_decoder.service_query_t(v5)) {
        input_live_info_list list;
        v5->get_live_info(list, abort);
        for (const auto& item : list.items)
            receiver(item);
    }
    {
        uCallStackTracker tracker("input_decoder::get_dynamic_info_track");
        double offset = 0;
        // The decoder updates m_trackInfo in place, so the record keeps the latest track info
        // between calls.
        if (m_decoder->get_dynamic_info_track(*m_trackInfo, offset)) {
            const std::size_t cover = m_trackInfo->find_info_field("cover_url");
            if (cover != field_not_found)
                receiver({album_art_from_url(m_trackInfo->info_value_at(cover)),
                          input_live_info_t::kind_track, offset});
            // The new track info becomes the starting point for the stream info before
            // get_dynamic_info is asked, so values left from the previous track do not show up as
            // changes.
            m_dynamicInfo->copy_from(*m_trackInfo);
            // Compared with the info at opening, not with the last report: if the title was A at
            // opening, then B and now C, this delta leads from A to C.
            receiver({file_info_delta_create(*m_initialInfo, *m_trackInfo), input_live_info_t::kind_track,
                      offset});
        }
    }
    uCallStackTracker tracker("input_decoder::get_dynamic_info");
    double offset = 0;
    // Stream changes are measured against the current track info, so this delta adds to the track
    // delta and does not repeat it.
    if (m_decoder->get_dynamic_info(*m_dynamicInfo, offset))
        receiver(
            {file_info_delta_create(*m_trackInfo, *m_dynamicInfo), input_live_info_t::kind_dynamic, offset});
}
