#include "player/filesystems/local_filesystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "foundation/zcl/threads/scope_guards.h"
#include "player/filesystems/local_file.h"
#include "player/filesystems/relative_path_filesystem.h"
#include "sdk/filesystem/fileBuffered.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/console.h"

namespace tamberlyne_io {

namespace {

service_factory_single_t<local_filesystem, filesystem> g_local_filesystem_factory;

// Buffer size in bytes (64 KiB) for each file opened through local_open_file.
constexpr std::size_t open_cache_size = 65536;

// The hidden flag comes from the name alone, so a null name leaves it unset. Read-only means that
// no write bit is set for anyone: mode 0444 counts, 0644 does not.
t_filestats2 stats_from(const struct stat& st, const char* name) {
    t_filestats2 out;
    out.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<t_filesize>(st.st_size);
    out.m_timestamp = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.m_timestamp_created = filetime_from_unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    uint32_t attribs = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribs |= attr_readonly;
    if (S_ISDIR(st.st_mode)) attribs |= attr_folder;
    if (name != nullptr && name[0] == '.') attribs |= attr_hidden;
    out.m_attribs = attribs;
    // The system, remote and network bits are listed as valid though never set above, so a caller
    // reads them as a definite no rather than as unknown.
    out.m_attribs_valid =
        attr_readonly | attr_folder | attr_hidden | attr_system | attr_remote | attr_network;
    return out;
}

// The entries "." and "..", and any name made only of dots and slashes.
bool is_dots_name(const char* name) {
    for (const char* p = name; *p; ++p) {
        if (*p != '.' && *p != '/' && *p != '\\') return false;
    }
    return true;
}

// Copies a regular file's content and times to a new file at to, for moves
// between discs; the half-made copy goes when anything fails.
void copy_across_devices(const char* from, const char* to, bool overwrite) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) exception_io_from_last_error();
    // Guards run in reverse order of declaration on every way out, including a throw, so the
    // target is closed before the source.
    zcl::scope_call close_in([&] { ::close(in); });
    struct stat st;
    if (::fstat(in, &st) != 0) exception_io_from_last_error();
    if (S_ISDIR(st.st_mode)) throw exception_io("Source and destination must be on the same device");
    // Without overwrite, O_EXCL makes an existing target fail the open. The guard that unlinks the
    // target is set up only after this succeeded, so a refused target is not deleted.
    const int out =
        ::open(to, O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL), st.st_mode & 07777);
    if (out < 0) exception_io_from_last_error();
    bool done = false;
    zcl::scope_call close_out([&] {
        ::close(out);
        if (!done) ::unlink(to);
    });
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            exception_io_from_last_error();
        }
        if (n == 0) break;
        // A write may take fewer bytes than offered. If 300000 of 1048576 are taken, the next pass
        // offers the remaining 748576 from that point.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                exception_io_from_last_error();
            }
            written += w;
        }
    }
    // Set after the last write, since writing would move the modification time again, and before
    // fsync, which then covers the times too.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0) exception_io_from_last_error();
    // From here the guard keeps the copy. It is set only after fsync succeeded, because
    // rename_checked deletes the source next.
    done = true;
}

void rename_checked(const char* from, const char* to, bool overwrite) {
    // With RENAME_NOREPLACE the kernel tests for an existing target and renames in one step, so no
    // other program can create the target in between.
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) == 0) return;
    const int error = errno;
    // EXDEV means that the two paths lie on different devices, where no rename is possible. Any
    // other error is final.
    if (error != EXDEV) exception_io_from_errno(error);
    copy_across_devices(from, to, overwrite);
    if (::unlink(from) != 0) exception_io_from_last_error();
}

// Lexical clean-up of an absolute path: "." segments dropped, each ".."
// taking the segment before it with it.
std::string normalize(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    // Using <= lets the empty piece after a final slash through, where it is dropped. "/a/b/../c"
    // collects a and b, loses b at "..", adds c and gives "/a/c"; "/.." has nothing to lose and
    // gives "/".
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string part = path.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    std::string out;
    for (const auto& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

} // namespace

// ---- Direct calls ----

filesystem::ptr local_filesystem_get() {
    return static_cast<filesystem*>(&g_local_filesystem_factory.get_static_instance());
}

bool local_strip_scheme(const char*& path) {
    return filesystem::strip_file_scheme(path);
}

// The pointer is a copy, so stripping the scheme here does not move the caller's own. Text without
// the scheme comes back as it is.
zcl::stringLite local_native_path(const char* path) {
    local_strip_scheme(path);
    return zcl::stringLite(path);
}

t_filestats2 local_default_item_stats() {
    t_filestats2 out;
    out.m_attribs_valid = attr_remote | attr_network;
    return out;
}

t_filestats2 local_get_stats2(const char* path) {
    const zcl::stringLite native = local_native_path(path);
    struct stat st;
    // stat follows links, so a link to a folder is reported as a folder. The name, and with it the
    // hidden flag, is still that of the path asked about.
    if (::stat(native.c_str(), &st) != 0) exception_io_from_last_error();
    const zcl::stringLite name = zcl::file_path_filename_of(native.c_str());
    return stats_from(st, name.c_str());
}

bool local_directory_exists(const char* path) {
    const zcl::stringLite native = local_native_path(path);
    struct stat st;
    // A failed stat, whether from a missing path or from lack of access, counts as a plain no;
    // nothing is thrown.
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool local_file_exists(const char* path) {
    const zcl::stringLite native = local_native_path(path);
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool local_create_directory(const char* path) {
    const zcl::stringLite native = local_native_path(path);
    if (::mkdir(native.c_str(), 0777) == 0) return true;
    // False means that the name was already taken. mkdir reports this for an existing object of
    // any kind, not just for a folder.
    if (errno == EEXIST) return false;
    exception_io_from_last_error();
}

void local_move_object(const char* from, const char* to) {
    rename_checked(local_native_path(from).c_str(), local_native_path(to).c_str(), false);
}

void local_move_overwrite(const char* from, const char* to) {
    rename_checked(local_native_path(from).c_str(), local_native_path(to).c_str(), true);
}

void local_remove_object(const char* path) {
    const zcl::stringLite native = local_native_path(path);
    struct stat st;
    // lstat looks at a link itself, not at its target, so removing a link to a folder goes to
    // unlink and leaves the folder alone.
    if (::lstat(native.c_str(), &st) != 0) exception_io_from_last_error();
    // An item nobody may write to counts as read-only and is left alone.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw exception_io_denied_readonly();
    // rmdir refuses a folder that still has entries, so a full folder ends in an exception and
    // keeps its content.
    if (S_ISDIR(st.st_mode)) {
        if (::rmdir(native.c_str()) != 0) exception_io_from_last_error();
    } else if (::unlink(native.c_str()) != 0) {
        exception_io_from_last_error();
    }
}

void local_open_file(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort,
                     const t_filestats2& stats_hint) {
    throw_exception_aborted(abort);
    const zcl::stringLite native = local_native_path(path);
    // Opened into a local first, so that out keeps its old value if the open or the buffering
    // throws.
    file_ptr f;
    switch (mode) {
    case open_mode_read:
        f = local_file_open_read(native.c_str(), stats_hint);
        break;
    case open_mode_write_existing:
        f = local_file_open_write(native.c_str(), local_create_mode::open_existing, stats_hint);
        break;
    case open_mode_write_new:
        f = local_file_open_write(native.c_str(), local_create_mode::create_always, stats_hint);
        break;
    default:
        throw zcl::exception_invalid_params();
    }
    out = fileBuffered::create(f, abort, open_cache_size);
}

bool local_make_canonical(const char* path, zcl::string_base& out) {
    const char* rest = path;
    if (!local_strip_scheme(rest) && std::strstr(path, "://") != nullptr) return false;
    std::string text(rest);
    if (text.empty()) return false;
    char resolved[PATH_MAX];
    // realpath needs the path to exist; it then also resolves links. For a path that does not
    // exist yet, the branch below works on the text alone, after putting the current folder before
    // a relative one.
    if (::realpath(text.c_str(), resolved) != nullptr) {
        text = resolved;
    } else {
        if (text[0] != '/') {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof(cwd)) == nullptr) return false;
            text = std::string(cwd) + "/" + text;
        }
        text = normalize(text);
    }
    zcl::stringLite result("file://");
    result += text.c_str();
    out.set_bounded(result.c_str(), result.length());
    return true;
}

// ---- The service ----

bool local_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    zcl::stringLite canonical;
    if (!local_make_canonical(path, canonical)) return false;
    // A portable installation keeps files outside its profile relative to
    // the program folder, so that it still finds them after a move.
    if (!make_file_relative_url(canonical.c_str(), out))
        out.set_bounded(canonical.c_str(), canonical.length());
    return true;
}

// A bare name such as "song.mp3" is claimed, but "music/song.mp3" is not, since a relative path
// with a slash could belong elsewhere. An absolute path is accepted before the test for '|', so it
// may contain one.
bool local_filesystem::is_our_path(const char* path) {
    if (std::strncmp(path, "file://", 7) == 0) return true;
    if (std::strstr(path, "://") != nullptr) return false;
    if (path[0] == '/') return true;
    return std::strchr(path, '/') == nullptr && std::strchr(path, '|') == nullptr;
}

bool local_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    const char* rest = path;
    if (!local_strip_scheme(rest)) return false;
    out.set_bounded(rest);
    return true;
}

void local_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    t_filestats2 hint = local_default_item_stats();
    // Certain in advance: the open refuses folders, so a file object that carries this hint cannot
    // be one.
    hint.set_attrib(attr_folder, false);
    local_open_file(out, path, mode, abort, hint);
}

void local_filesystem::remove(const char* path, abort_callback& abort) {
    throw_exception_aborted(abort);
    local_remove_object(path);
}

void local_filesystem::move(const char* from, const char* to, abort_callback& abort) {
    throw_exception_aborted(abort);
    local_move_object(from, to);
}

void local_filesystem::move_overwrite(const char* from, const char* to, abort_callback& abort) {
    throw_exception_aborted(abort);
    local_move_overwrite(from, to);
}

namespace {
// The folder of a base path: up to and including its last separator.
std::size_t base_folder_length(const char* base) {
    const std::size_t cut = zcl::string_base_find_last_of(zcl::stringLite(base), "/\\:|");
    return cut == zcl::npos ? 0 : cut + 1;
}
} // namespace

bool local_filesystem::relative_path_create(const char* path, const char* base, zcl::string_base& out) {
    if (std::strncmp(path, "file://", 7) != 0 || std::strncmp(base, "file://", 7) != 0) return false;
    const std::size_t folder = base_folder_length(base);
    if (folder <= 7) return false;
    // File names are case-sensitive here: a folder that differs in case is
    // another folder.
    if (std::strncmp(path, base, folder) != 0) return false;
    zcl::stringLite result("file://");
    result += path + folder;
    out.set_bounded(result.c_str(), result.length());
    return true;
}

bool local_filesystem::relative_path_parse(const char* relative, const char* base, zcl::string_base& out) {
    if (std::strncmp(relative, "file://", 7) != 0) return false;
    const std::size_t folder = base_folder_length(base);
    zcl::stringLite result(base, folder);
    result += relative + 7;
    out.set_bounded(result.c_str(), result.length());
    return true;
}

void local_filesystem::create_directory(const char* path, abort_callback& abort) {
    throw_exception_aborted(abort);
    // Here a taken name is an error, while make_directory reports the same case by returning
    // false.
    if (!local_create_directory(path)) throw exception_io_already_exists();
}

bool local_filesystem::make_directory(const char* path, abort_callback& abort, bool* created) {
    throw_exception_aborted(abort);
    const bool made = local_create_directory(path);
    if (created) *created = made;
    return made;
}

bool local_filesystem::directory_exists(const char* path, abort_callback& abort) {
    throw_exception_aborted(abort);
    return local_directory_exists(path);
}

bool local_filesystem::file_exists(const char* path, abort_callback& abort) {
    throw_exception_aborted(abort);
    return local_file_exists(path);
}

t_filesystem_free_space local_filesystem::get_free_space(const char* path, abort_callback& abort) {
    t_filesystem_free_space out;
    throw_exception_aborted(abort);
    const zcl::stringLite native = local_native_path(path);
    struct statvfs vfs;
    if (::statvfs(native.c_str(), &vfs) != 0) exception_io_from_last_error();
    // The block counts are in units of f_frsize and are widened to 64 bits before multiplying.
    // f_bfree includes blocks reserved for the superuser, which f_bavail leaves out.
    out.free_bytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    out.total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    out.available_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return out;
}

// The flags argument is ignored: one stat call yields all the fields at once, so there is nothing
// to save by asking for fewer.
t_filestats2 local_filesystem::get_stats2(const char* path, uint32_t, abort_callback& abort) {
    throw_exception_aborted(abort);
    t_filestats2 out = local_get_stats2(path);
    out.set_attrib(attr_remote, false);
    out.set_attrib(attr_network, false);
    return out;
}

void local_filesystem::list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                                         abort_callback& abort) {
    const zcl::stringLite native = local_native_path(path);
    throw_exception_aborted(abort);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) {
        // A file where a folder was expected is as good as no folder.
        if (errno == ENOTDIR) throw exception_io_not_found();
        exception_io_from_last_error();
    }
    // Closes the folder on every exit below, including an abort or an exception thrown by the
    // callback.
    zcl::scope_call close_dir([&] { ::closedir(dir); });
    zcl::stringLite folder(native);
    zcl::string_base_add_char(folder, '/');
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) exception_io_from_last_error();
            break;
        }
        throw_exception_aborted(abort);
        const char* name = entry->d_name;
        if (name[0] == 0 || is_dots_name(name)) continue;
        // The first lookup follows links, so a link to a folder is listed as a folder. An entry
        // deleted since it was read fails both lookups and is skipped.
        struct stat st;
        // A dangling link still shows, as what it is.
        if (::fstatat(::dirfd(dir), name, &st, 0) != 0 &&
            ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Named pipes, sockets and devices are no media: reading one would
        // block the scan or never end.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            console_broadcast(
                ("Skipped " + std::string(folder.c_str()) + name + ": not a regular file or folder").c_str());
            continue;
        }
        const t_filestats2 stats = stats_from(st, name);
        if ((stats.m_attribs & attr_hidden) && !(flags & listMode_hidden)) continue;
        // Folders and files are asked for by separate flags; an entry whose kind was not requested
        // is passed over.
        if (stats.is_folder() ? !(flags & listMode_folders) : !(flags & listMode_files)) continue;
        zcl::stringLite url("file://");
        url << folder << name;
        // A false answer from the callback ends the listing early, without an error.
        if (!callback.on_entry(url.c_str(), stats)) break;
    }
}

tlyn::string::ptr local_filesystem::get_native_path(const char* path, abort_callback&) {
    if (has_scheme(path, "file")) return tlyn::makeString(path + 7);
    if (std::strstr(path, "://") != nullptr) return {};
    return tlyn::makeString(path);
}

// Answers without touching the disk, so the path need not exist.
t_filestats2 local_filesystem::get_attribute_hints(const char*) {
    return local_default_item_stats();
}

} // namespace tamberlyne_io
