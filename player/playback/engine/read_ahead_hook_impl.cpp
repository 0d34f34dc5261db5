/*
 * Chooses how a file is buffered for playback and applies the choice: the whole file in memory,
 * read-ahead of a set size, or no buffering. The choice depends only on the settings, on whether
 * the file is remote and on its size. wrap_file applies it to a file that is already open, while
 * open_file can also open the path itself. When loading into memory fails, wrap_file falls back to
 * the plain file, but open_file lets the error out.
 */
#include "player/playback/engine/read_ahead_hook_impl.h"

#include <algorithm>
#include <vector>

#include "sdk/config/config_store.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/fileReadAhead.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"

namespace tlyn {

using namespace tamberlyne_io;

namespace {

// Another program that holds a file open for writing usually lets go of it
// within a moment.
constexpr double sharing_violation_timeout = 0.5;

// Clamping comes before the cast, so a negative setting becomes 0 instead of a huge unsigned
// number. The largest limit used here, 1073741824 KB, is 2^40 bytes and fits easily.
uint64_t kilobytes_setting(configStore& store, const char* key, int64_t default_kb, int64_t max_kb) {
    return static_cast<uint64_t>(std::clamp<int64_t>(store.getConfigInt(key, default_kb), 0, max_kb)) * 1024;
}

service_factory_single_t<read_ahead_hook_impl, read_ahead_hook> g_read_ahead_hook;

} // namespace

buffering_settings buffering_settings::read() {
    auto store = configStore::get();
    buffering_settings out;
    out.remote_bytes = kilobytes_setting(*store, "buffering.readAhead.remote", 2048, 262144);
    out.local_bytes = kilobytes_setting(*store, "buffering.readAhead.local", 0, 262144);
    out.full_buffer_bytes = kilobytes_setting(*store, "buffering.fullBufferUpToKB", 0, 1073741824);
    return out;
}

// The memory limit is inclusive and applies to local files only. With a limit of 1024 KB, a file
// of 1048576 bytes is loaded whole; one byte more and it gets local read-ahead, or none if that
// setting is 0.
read_ahead_plan read_ahead_plan_for(const buffering_settings& settings, bool remote, uint64_t size) {
    if (!remote && settings.full_buffer_bytes != 0 && size != filesize_invalid &&
        size <= settings.full_buffer_bytes)
        return {read_ahead_plan::in_memory, 0};
    const uint64_t bytes = remote ? settings.remote_bytes : settings.local_bytes;
    if (bytes == 0) return {};
    return {read_ahead_plan::read_ahead, static_cast<std::size_t>(bytes)};
}

file_ptr file_load_into_memory(file& f, abort_callback& abort) {
    const t_filesize size = f.get_size(abort);
    // Without a known length the buffer cannot be sized.
    if (size == filesize_invalid) throw exception_io_no_length();
    const t_filetimestamp timestamp = f.get_timestamp(abort);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    // The file may have been read from already, and the copy has to hold it from the first byte.
    f.seek(0, abort);
    f.read_object(bytes.data(), bytes.size(), abort);
    return reader_membuffer_copy(bytes.data(), bytes.size(), timestamp);
}

read_ahead_plan read_ahead_hook_impl::plan(file& f, abort_callback& abort) {
    try {
        const bool remote = f.is_remote();
        const buffering_settings settings = buffering_settings::read();
        // The size is asked for only when it can matter: a stream may not
        // know it.
        const uint64_t size =
            !remote && settings.full_buffer_bytes != 0 ? f.get_size(abort) : filesize_invalid;
        return read_ahead_plan_for(settings, remote, size);
    } catch (const std::exception&) {
        // Buffering is a help; a file that cannot say what it is plays as it is.
        return {};
    }
}

// A non-zero size from the caller skips the plan altogether, so even a small local file is then
// read ahead and not loaded into memory.
file_ptr read_ahead_hook_impl::wrap_file(const file_ptr& f, std::size_t bytes, abort_callback& abort) {
    if (bytes == 0) {
        const read_ahead_plan decided = plan(*f, abort);
        if (decided.kind == read_ahead_plan::in_memory) {
            t_filesize position = 0;
            try {
                // The position is noted before the load moves it, for the way back if the load
                // fails.
                position = f->get_position(abort);
                return file_load_into_memory(*f, abort);
            } catch (const exception_aborted&) {
                throw;
            } catch (const std::exception&) {
                // The reader goes on from where the file stood.
                try {
                    f->seek(position, abort);
                } catch (const exception_io&) {
                    // A file that cannot even seek back fails on its own first read.
                }
                return f;
            }
        }
        bytes = decided.bytes;
    }
    if (bytes == 0) return f;
    return fileReadAhead::create(f, bytes, abort);
}

// When f comes in empty it can also stay empty without an error: no filesystem takes the path, or
// the settings ask for no buffering.
void read_ahead_hook_impl::open_file(file_ptr& f, const char* path, abort_callback& abort) {
    bool remote;
    if (f.is_empty()) {
        filesystem::ptr fs = filesystem::g_get_interface(path);
        if (fs.is_empty()) return;
        remote = fs->is_remote(path);
    } else {
        remote = f->is_remote();
    }
    const buffering_settings settings = buffering_settings::read();
    // Opening is skipped when f is already set, so the second call below reuses a file opened for
    // the size check.
    auto open = [&] {
        if (f.is_empty()) filesystem::g_open_timed(f, path, open_mode_read, sharing_violation_timeout, abort);
    };
    if (!remote && settings.full_buffer_bytes != 0) {
        open();
        if (read_ahead_plan_for(settings, false, f->get_size(abort)).kind == read_ahead_plan::in_memory) {
            f = file_load_into_memory(*f, abort);
            return;
        }
    }
    const uint64_t bytes = remote ? settings.remote_bytes : settings.local_bytes;
    if (bytes == 0) return;
    open();
    f = fileReadAhead::create(f, static_cast<std::size_t>(bytes), abort);
}

// False therefore does not always mean a failure: it covers denied access and a file left
// unopened. Other exceptions reach the caller.
bool open_for_playback(file_ptr& file, const char* path, abort_callback& abort) {
    try {
        read_ahead_hook::get()->open_file(file, path, abort);
    } catch (const exception_io_denied&) {
        return false;
    }
    return file.is_valid();
}

} // namespace tlyn
