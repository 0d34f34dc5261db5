// Retagging one file for the tag sanitizer.
#include "player/tools/sanitizer/retag.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/id3v2_strip.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/input/tag_processor.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/md5_hasher.h"

namespace tag_sanitizer {

namespace {

using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;
using clock_type = std::chrono::steady_clock;

// Mixed into the copy's digest so that its name is the sanitizer's own.
constexpr char kTempLabel[] = "tamberlyne tag sanitizer";
// Leaves out the terminating zero, which is not hashed either. The label is part of each copy's
// name, so changing its text changes the names.
static_assert(sizeof kTempLabel - 1 == 24);

// Formats whose tags sit at the start and end of the file (ID3v2, APEv2,
// ID3v1), so that they can be removed without knowing the format.
bool has_plain_tag_extension(const char* path) {
    // Decides by the name alone, without looking into the file. In retag_file a match makes a
    // one-track file strippable even when its writer cannot remove tags.
    const zcl::stringLite extension = zcl::file_path_ext(path);
    for (const char* known : {"mp3", "mp2", "mp1", "mpc", "wv", "ape", "tak"})
        if (zcl::stricmp_ascii_equal(extension.c_str(), known)) return true;
    return false;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The errors that move_into_place tries again after. "Already exists" is among them because
// move_once picks the plain move when it finds no target, and a file may appear there in between.
bool is_busy(const tamberlyne_io::exception_io& e) {
    return dynamic_cast<const tamberlyne_io::exception_io_sharing_violation*>(&e) ||
           dynamic_cast<const tamberlyne_io::exception_io_denied*>(&e) ||
           dynamic_cast<const tamberlyne_io::exception_io_already_exists*>(&e);
}

// A token set when the time is up or the outer token is set.
class deadline_abort {
public:
    // The thread starts inside the initializer list and uses the lock, the flag and the token at
    // once. m_thread must therefore stay the last member, so that the others are constructed
    // before it runs.
    deadline_abort(double seconds, abort_callback& outer)
        : m_outer(outer), m_thread([this, end = clock_type::now() + std::chrono::duration<double>(seconds)] {
              std::unique_lock<std::mutex> hold(m_lock);
              while (!m_done) {
                  if (clock_type::now() >= end || m_outer.is_aborting()) {
                      token.abort();
                      return;
                  }
                  // The outer token does not wake this thread, so it is polled about every 20 ms;
                  // the destructor's notification ends the wait early.
                  m_wake.wait_for(hold, std::chrono::milliseconds(20));
              }
          }) {}
    ~deadline_abort() {
        {
            // The flag is set under the lock so that the thread cannot miss it between its test
            // and its wait. The join then makes sure that the thread no longer uses the token or
            // the outer callback when they go away.
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    tamberlyne_io::abort_callback_impl token;

private:
    abort_callback& m_outer;
    std::mutex m_lock; // guards m_done
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

// The copy's path, created exclusively and then opened for writing.
class temp_copy {
public:
    temp_copy(const char* path, double createSeconds, abort_callback& abort) : m_path(retag_temp_path(path)) {
        zcl::stringLite native;
        // A path without a native form is created through its own filesystem, with neither the
        // waiting nor the copied permissions below.
        if (!tamberlyne_io::filesystem::g_get_native_path(m_path.c_str(), native)) {
            tamberlyne_io::filesystem::g_open(m_file, m_path.c_str(), tamberlyne_io::open_mode_write_new, abort);
            m_made = true;
            return;
        }
        const auto start = clock_type::now();
        for (;;) {
            // O_EXCL makes the creation fail when the name exists, so two jobs on the same file,
            // which get the same name, never write into one copy.
            const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            // Kept at once, since later calls may change errno. Only an existing file is waited
            // for; with the default of one second that means about 20 tries, 0.05 seconds apart.
            const int error = errno;
            if (error != EEXIST) tamberlyne_io::exception_io_from_errno(error);
            if (seconds_since(start) > createSeconds) throw tamberlyne_io::exception_io_already_exists();
            tamberlyne_io::abort_sleep(abort, 0.05);
        }
        m_made = true;
        // The copy takes the original's place, so it takes its permissions.
        zcl::stringLite original;
        struct stat st;
        // The mask drops the file type and keeps the permission bits: a regular file's mode
        // 0100640 gives 0640. chmod is used because the mode given to open is narrowed by the
        // umask. If the original cannot be examined, the copy keeps the mode it was created with.
        if (tamberlyne_io::filesystem::g_get_native_path(path, original) && ::stat(original.c_str(), &st) == 0)
            ::chmod(native.c_str(), st.st_mode & 07777);
        tamberlyne_io::filesystem::g_open(m_file, m_path.c_str(), tamberlyne_io::open_mode_write_existing, abort);
    }
    ~temp_copy() {
        // The handle is closed before the file is removed. The removal runs with the dummy token,
        // so that a cancelled job still cleans up its copy.
        m_file.release();
        if (!m_made) return;
        try {
            tamberlyne_io::filesystem::g_remove(m_path.c_str(), tamberlyne_io::g_abort_dummy);
        } catch (const std::exception&) {
            // Already gone, or it cannot be removed: nothing more to do here.
        }
    }
    const std::string& path() const { return m_path; }
    file_ptr& file() { return m_file; }
    // Flushes and closes the copy, keeping its name.
    void close(abort_callback& abort) {
        // Does nothing when the handle is already gone, so it may be called again.
        if (m_file.is_valid()) {
            tamberlyne_io::file::g_io_control(m_file.get_ptr(), tamberlyne_io::guid_file_control_flush, nullptr, 0,
                                              abort);
            m_file.release();
        }
    }
    // The copy has become the file.
    void moved() { m_made = false; }

private:
    std::string m_path;
    file_ptr m_file;
    bool m_made = false;
};

// Another program holding the file: an exclusive advisory lock cannot be
// had (the program's own files are opened with advisory locks).
class held_exclusively {
public:
    explicit held_exclusively(const char* path) {
        zcl::stringLite native;
        if (!tamberlyne_io::filesystem::g_get_native_path(path, native)) return;
        // O_NONBLOCK keeps the open from hanging on a special file such as a FIFO. Reading access
        // is enough for flock.
        m_fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) return;
        // On success the descriptor stays open, and with it the lock, until the object is
        // destroyed; move_once thus holds it across the rename.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
        // Saved first, because close may overwrite errno. A lock held elsewhere becomes a sharing
        // violation, which is_busy accepts for another try.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error == EWOULDBLOCK) throw tamberlyne_io::exception_io_sharing_violation();
        tamberlyne_io::exception_io_from_errno(error);
    }
    ~held_exclusively() {
        if (m_fd >= 0) ::close(m_fd);
    }
    held_exclusively(const held_exclusively&) = delete;
    held_exclusively& operator=(const held_exclusively&) = delete;

private:
    int m_fd = -1;
};

// One attempt at the move: the write lock (busy while another user of the
// program holds the file), the file free of other programs, then a rename
// over the file, or over nothing when it has gone meanwhile.
void move_once(const std::string& from, const char* to, double budget, abort_callback& abort) {
    tamberlyne_io::file_lock::ptr lock;
    tamberlyne_io::file_lock_manager::ptr locks;
    // Without a lock manager the move goes on with the advisory lock alone.
    if (std_api_try_get(locks)) {
        deadline_abort deadline(budget, abort);
        try {
            lock = locks->acquire(to, tamberlyne_io::file_lock_manager::lock_write, deadline.token);
        } catch (const tamberlyne_io::exception_aborted&) {
            // The token fires for two reasons. A cancelled job must pass through as an abort,
            // while a spent budget turns into a sharing violation, so that the caller sees a busy
            // file and not a cancellation.
            if (abort.is_aborting()) throw;
            throw tamberlyne_io::exception_io_sharing_violation();
        }
    }
    // Named, so that it lives to the end of the function; a temporary would drop the lock before
    // the move.
    held_exclusively unheld(to);
    tamberlyne_io::filesystem::ptr fs = tamberlyne_io::filesystem::g_get_interface_checked(to);
    service_ptr_t<tamberlyne_io::filesystem_v2> v2;
    if (!tamberlyne_io::filesystem::g_exists(to, abort))
        fs->move(from.c_str(), to, abort);
    else if (fs->service_query_t(v2))
        v2->move_overwrite(from.c_str(), to, abort);
    else
        fs->move_overwrite_(from.c_str(), to, abort);
}

void move_into_place(const std::string& from, const char* to, double seconds, abort_callback& abort) {
    const auto start = clock_type::now();
    for (;;) {
        try {
            // Each try gets what is left of the time, but at least 0.05 seconds. With 10 seconds
            // allowed, a try that starts after 3 gets 7, and one that starts after 9.98 still gets
            // 0.05; if that one fails as busy past the 10 seconds, its error goes to the caller.
            move_once(from, to, std::max(0.05, seconds - seconds_since(start)), abort);
            return;
        } catch (const tamberlyne_io::exception_io& e) {
            if (!is_busy(e) || seconds_since(start) >= seconds) throw;
        }
        tamberlyne_io::abort_sleep(abort, 0.05);
    }
}

// Copies the file into the copy without its leading ID3v2 tags; the copy
// is left at its end.
void copy_without_leading_tags(const char* path, file_ptr& target, abort_callback& abort) {
    file_ptr source = tamberlyne_io::filesystem::g_open_read(path, abort);
    const tamberlyne_io::t_filesize size = source->get_size_ex(abort);
    tamberlyne_io::t_filesize leading = 0;
    // Several ID3v2 tags may follow one another. Tags of 1000 and 500 bytes move the offset from 0
    // to 1000 to 1500, where a size of 0 ends the loop.
    for (tamberlyne_io::t_filesize n; (n = tamberlyne_io::id3v2_tag_size_at(source.get_ptr(), leading)) > 0;)
        leading += n;
    // Nothing lies behind the tags, so the copy stays empty.
    if (leading >= size) return;
    source->seek(leading, abort);
    tamberlyne_io::file::g_copy_bytes(source.get_ptr(), target.get_ptr(), size - leading, abort);
}

void copy_whole(const char* path, file_ptr& target, abort_callback& abort) {
    file_ptr source = tamberlyne_io::filesystem::g_open_read(path, abort);
    tamberlyne_io::file::g_copy_bytes(source.get_ptr(), target.get_ptr(), source->get_size_ex(abort), abort);
}

// Lets a file without fields and ReplayGain values stay without tags, instead of getting an empty
// one written back.
bool nothing_to_write(const file_info& info) {
    const replaygain_record rg = info.load_replaygain();
    return info.count_meta_fields() == 0 && !rg.is_album_gain_set() && !rg.is_track_gain_set() &&
           !rg.is_album_peak_set() && !rg.is_track_peak_set();
}

void throw_if_aborted(abort_callback& abort) {
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
}

} // namespace

std::string retag_temp_path(const char* path) {
    const std::string text(path);
    // The folder keeps its separator: "/music/a.flac" gives "/music/", and a bare "a.flac" gives
    // an empty folder.
    const std::size_t cut = text.find_last_of("/\\:|");
    const std::string folder = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    // The digest covers the full path, so files of the same name in different folders get
    // different names, while the same path gives the same name each time.
    std::vector<char> hashed(text.begin(), text.end());
    hashed.insert(hashed.end(), {'t', 'm', 'p'});
    hashed.insert(hashed.end(), kTempLabel, kTempLabel + sizeof kTempLabel - 1);
    const md5_hasher_result digest = service_get_checked<md5_hasher>()->process_single(hashed.data(), hashed.size());
    static const char digits[] = "0123456789ABCDEF";
    std::string name = "temp-";
    for (uint8_t byte : digest) {
        // High half first: the byte 0x3F becomes "3F", and the 16 bytes give 32 digits.
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    name += ".tmp";
    const zcl::stringLite extension = zcl::file_path_ext(path);
    if (*extension.c_str() != 0) name += std::string(".") + extension.c_str();
    return folder + name;
}

service_ptr_t<input_info_writer> retag_file(const char* path, const keep_filter& filter, bool& allStripped,
                                            abort_callback& abort, const retag_timing& timing) {
    allStripped = false;
    const bool plainTags = has_plain_tag_extension(path);
    service_ptr_t<input_info_writer> writer;
    input_entry::g_open_for_info_write(writer, nullptr, path, abort);
    if (writer.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
    const uint32_t count = writer->get_subsong_count();
    if (count == 0) throw std::runtime_error("Invalid subsong count");

    std::vector<file_info_impl> infos(count);
    std::vector<uint32_t> subsongs(count);
    // With no entries in the list and ReplayGain not kept, no field would survive the filter, so
    // the old info is not even read.
    const bool rewrite = filter.has_entries() || filter.options().keep_replaygain;
    for (uint32_t i = 0; i < count; ++i) {
        subsongs[i] = writer->get_subsong(i);
        if (!rewrite) continue;
        writer->get_info(subsongs[i], infos[i], abort);
        filter.fix_fields(infos[i]);
    }
    throw_if_aborted(abort);

    service_ptr_t<input_info_writer_v2> remover;
    // One track only, because the copy gets just infos[0] back; the other tracks of a larger file
    // would lose their fields.
    const bool strippable = count == 1 && (writer->service_query_t(remover) || plainTags);
    // Used both directly and as the fallback after a failed strip. By then the first writer has
    // been released, so it is opened again and the track count checked, since the infos belong to
    // the earlier count.
    auto writeInPlace = [&]() -> service_ptr_t<input_info_writer> {
        if (writer.is_empty()) input_entry::g_open_for_info_write(writer, nullptr, path, abort);
        if (writer.is_empty() || writer->get_subsong_count() != count)
            throw std::runtime_error("Unexpected subsong count change!");
        if (rewrite) {
            for (uint32_t i = 0; i < count; ++i)
                writer->update_info(subsongs[i], infos[i], abort);
            writer->commit(abort);
        }
        return writer;
    };
    if (!strippable) return writeInPlace();

    // The original stays as it is until the finished copy replaces it.
    const bool throughWriter = remover.is_valid();
    remover.release();
    writer.release();
    temp_copy copy(path, timing.create_seconds, abort);
    service_ptr_t<input_info_writer> copyWriter;
    bool stripped = false;
    if (throughWriter) {
        copy_whole(path, copy.file(), abort);
        // Closed so that the tag writer can open the finished copy by its path.
        copy.close(abort);
        input_entry::g_open_for_info_write(copyWriter, nullptr, copy.path().c_str(), abort);
        service_ptr_t<input_info_writer_v2> copyRemover;
        if (copyWriter.is_valid() && copyWriter->service_query_t(copyRemover)) {
            try {
                copyRemover->strip_tags(abort);
                stripped = true;
            } catch (const zcl::exception_not_implemented&) {
                // Counts as a writer that cannot remove tags.
            }
        }
        // The writer removes the tag types it writes; formats of plain
        // leading and trailing tags lose the others here too.
        if (plainTags) {
            // The writer lets go of the copy before the tags are cut from it directly. This also
            // makes copyWriter empty, so the code below opens a new one that sees the file as it
            // is now.
            copyWriter.release();
            file_ptr file = tamberlyne_io::filesystem::g_open(copy.path().c_str(),
                                                              tamberlyne_io::open_mode_write_existing, abort);
            tag_processor::remove_trailing(file, abort);
            tag_write_callback_dummy inPlace;
            tag_processor::remove_id3v2(inPlace, file, abort);
            stripped = true;
        }
        if (!stripped) {
            copyWriter.release();
            // allStripped is still false here, and the unused copy is removed when the function
            // returns.
            return writeInPlace();
        }
    } else {
        copy_without_leading_tags(path, copy.file(), abort);
        tag_processor::remove_trailing(copy.file(), abort);
        copy.close(abort);
    }
    // From here on the copy holds no tags. sanitize_files relies on this to skip the removal of
    // pictures.
    allStripped = true;
    throw_if_aborted(abort);

    if (rewrite && !nothing_to_write(infos[0])) {
        if (copyWriter.is_empty()) {
            input_entry::g_open_for_info_write(copyWriter, nullptr, copy.path().c_str(), abort);
            if (copyWriter.is_empty() || copyWriter->get_subsong_count() != count)
                throw std::runtime_error("Unexpected subsong count change!");
        }
        copyWriter->update_info(copyWriter->get_subsong(0), infos[0], abort);
        copyWriter->commit(abort);
    }
    // The commit is done and the copy closed before it is renamed. The abort check that follows is
    // the last one before the move; leaving there removes the copy and keeps the original.
    copyWriter.release();
    throw_if_aborted(abort);

    move_into_place(copy.path(), path, timing.move_seconds, abort);
    // Must come right after the move: it stops the destructor from removing a file at the copy's
    // path, which is no longer this object's.
    copy.moved();
    return {};
}

} // namespace tag_sanitizer
