// Location processing: from a path to tracks (folders, archives, links,
// files) and the reading and writing of playlist files by their formats.
#include "sdk/playlist/playlist_loader.h"

#include <sys/stat.h>

#include <deque>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/file_info.h"
#include "sdk/net/location_key.h"
#include "sdk/service/console.h"

using namespace tamberlyne_io;
using t_entry_type = playlist_loader_callback::t_entry_type;

namespace {

// Archives nest no deeper than this: an archive inside a folder is opened, an
// archive inside that archive is indexed as a file.
constexpr unsigned archive_depth = 2;

// Playlists open playlists (a shortcut names a playlist, which names another
// shortcut); a file or a server can make that chain endless. This many
// playlists may be open inside one another on a thread.
constexpr std::size_t playlist_nesting_limit = 8;

// The playlists that formats are reading on this thread, outermost first.
class playlist_nesting {
public:
    // Refuses a location already open further out, and one more level than
    // the limit, with exception_io_data naming it.
    explicit playlist_nesting(const char* location) {
        for (const std::string& open : t_open)
            if (open == location) throw exception_io_data("Playlist loop: " + open + " opens itself");
        if (t_open.size() >= playlist_nesting_limit)
            throw exception_io_data("Playlists nested too deeply at " + std::string(location));
        t_open.emplace_back(location);
    }
    ~playlist_nesting() { t_open.pop_back(); }
    playlist_nesting(const playlist_nesting&) = delete;
    playlist_nesting& operator=(const playlist_nesting&) = delete;

private:
    static thread_local std::vector<std::string> t_open;
};

thread_local std::vector<std::string> playlist_nesting::t_open;

// The advanced setting core.seeHiddenFiles; off while nobody registered it.
bool see_hidden_files() {
    service_ptr_t<advconfig_checkbox_item> entry;
    return advconfig_find_by_guid(advconfig_see_hidden_files_guid, entry) && entry->get_state();
}

void print_failure(const char* what, const char* message, const char* path) {
    console_line line;
    line << what << " (" << message << "): " << path;
}

// The info record handed to playlist_loader_callback_v2: the info just read
// with the stats it was read with.
class loaded_info_record : public metadb_info_container_v2 {
public:
    loaded_info_record(const file_info& info, const t_filestats2& stats)
        : m_info(info), m_stats2(stats), m_stats(stats.as_legacy()) {}
    const file_info& info() override { return m_info; }
    const t_filestats& stats() override { return m_stats; }
    bool isInfoPartial() override { return false; }
    t_filestats2 stats2() override { return m_stats2; }

private:
    file_info_impl m_info;
    t_filestats2 m_stats2;
    t_filestats m_stats;
};

// Where a folder lives on disc, so that one reached again through a symbolic
// link is not listed twice; false for folders that have no local form.
bool folder_identity(const char* path, std::pair<dev_t, ino_t>& out, abort_callback& abort) {
    zcl::stringLite native;
    if (!filesystem::has_scheme(path, "file") && std::strstr(path, "://") != nullptr) return false;
    if (!filesystem::g_get_native_path(path, native, abort)) return false;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

struct found_file {
    std::string path;
    t_filestats stats;
};

// Lists a folder and everything below it, breadth first: the folder's own
// files in listing order, then those of its subfolders level by level.
class folder_walk : private directory_callback {
public:
    explicit folder_walk(abort_callback& abort) : m_abort(abort) {
        m_flags = listMode_files | listMode_folders;
        if (see_hidden_files()) m_flags |= listMode_hidden;
    }

    // Failures listing the top folder pass to the caller; failures below it
    // are written to the console and the walk goes on.
    std::vector<found_file> run(const char* path) {
        m_seen_paths.insert(path);
        list(path, filesystem::g_get_interface_checked(path));
        while (!m_queue.empty()) {
            auto [folder, fs] = std::move(m_queue.front());
            m_queue.pop_front();
            throw_exception_aborted(m_abort);
            try {
                list(folder.c_str(), fs);
            } catch (const exception_io& e) {
                print_failure("Could not walk directory", e.what(), folder.c_str());
            }
        }
        return std::move(m_files);
    }

private:
    void list(const char* folder, const filesystem::ptr& fs) {
        std::pair<dev_t, ino_t> id;
        if (folder_identity(folder, id, m_abort) && !m_seen_folders.insert(id).second) return;
        m_lister = fs;
        filesystem_v2::ptr v2;
        if (fs->service_query_t(v2))
            v2->list_directory_ex(folder, *this, m_flags, m_abort);
        else
            fs->list_directory(folder, *this, m_abort);
    }

    bool on_entry(filesystem*, abort_callback&, const char* path, bool is_folder,
                  const t_filestats& stats) override {
        if (!m_seen_paths.insert(path).second) return true;
        // Folders are listed here, not processed one by one, so a folder
        // whose name is on the skip list must be left out here.
        if (is_folder && is_never_indexed_name(filesystem::g_get_file_name(path).c_str())) return true;
        if (is_folder)
            m_queue.push_back({path, m_lister});
        else
            m_files.push_back({path, stats});
        return true;
    }

    abort_callback& m_abort;
    unsigned m_flags;
    filesystem::ptr m_lister; // the file system listing now
    std::unordered_set<std::string> m_seen_paths;
    std::set<std::pair<dev_t, ino_t>> m_seen_folders;
    std::deque<std::pair<std::string, filesystem::ptr>> m_queue;
    std::vector<found_file> m_files;
};

void report_plain(playlist_loader_callback& callback, const char* path, t_entry_type type,
                  const t_filestats& stats) {
    metadb_handle_ptr handle;
    callback.handle_create(handle, playable_location(path, 0));
    callback.on_entry(handle, type, stats, true);
}

void index_tracks_helper(const char* path, const file_ptr& reader, const t_filestats& given_stats,
                         t_entry_type type, playlist_loader_callback& callback, abort_callback& abort,
                         bool& reported) {
    uCallStackTracker label("index_tracks_helper");
    if (reader.is_empty() && filesystem::g_is_remote(path)) {
        // A stream is not opened just to be listed.
        uCallStackTracker remote("remote");
        report_plain(callback, path, type, given_stats);
        reported = true;
        return;
    }
    uCallStackTracker hintable("hintable");
    service_ptr_t<input_info_reader> info_reader;
    try {
        input_entry::g_open_for_info_read(info_reader, reader, path, abort);
    } catch (const exception_io_unsupported_format&) {
        throw;
    } catch (const exception_io& e) {
        // A file that cannot be read now is still a track the user may fix;
        // one a playlist names is said so, or it would vanish without a word.
        if (type == playlist_loader_callback::entry_from_playlist) {
            zcl::stringLite display;
            filesystem::g_get_display_path(path, display);
            print_failure("Could not open playlist entry", e.what(), display.c_str());
        }
        report_plain(callback, path, type, given_stats);
        reported = true;
        return;
    }
    if (info_reader.is_empty()) throw exception_io_unsupported_format();

    t_filestats2 stats2;
    input_info_reader_get_stats2(*info_reader, stats2, path, stats2_size | stats2_timestamp, abort);
    const t_filestats stats = stats2.as_legacy();
    service_ptr_t<playlist_loader_callback_v2> v2;
    callback.service_query_t(v2);

    bool info_failed = false;
    uCallStackTracker loop("subsong-loop");
    const uint32_t count = info_reader->get_subsong_count();
    for (uint32_t i = 0; i < count; ++i) {
        throw_exception_aborted(abort);
        const uint32_t subsong = info_reader->get_subsong(i);
        metadb_handle_ptr handle;
        callback.handle_create(handle, playable_location(path, subsong));
        reported = true;
        if (!info_failed && callback.want_info(handle, type, stats, true)) {
            file_info_impl info;
            bool read = false;
            try {
                uCallStackTracker get_info("get_info");
                info_reader->get_info(subsong, info, abort);
                read = true;
            } catch (const exception_aborted&) {
                throw;
            } catch (const std::exception&) {
                // Later subsongs would most likely fail the same way.
                info_failed = true;
            }
            if (!read) {
                callback.on_entry(handle, type, stats, true);
            } else if (v2.is_valid()) {
                metadb_info_container::ptr record = new service_impl_t<loaded_info_record>(info, stats2);
                v2->on_entry_info_v2(handle, type, record, abort);
            } else {
                callback.on_entry_info(handle, type, stats, info, true);
            }
        } else {
            callback.on_entry(handle, type, stats, true);
        }
    }
}

void index_tracks(const char* path, const file_ptr& reader, const t_filestats& stats, t_entry_type type,
                  playlist_loader_callback& callback, abort_callback& abort) {
    bool reported = false;
    try {
        index_tracks_helper(path, reader, stats, type, callback, abort, reported);
    } catch (const exception_aborted&) {
        throw;
    } catch (const exception_io_unsupported_format&) {
        // Not a track; below, what the user asked for is listed anyway.
    } catch (const std::exception& e) {
        zcl::stringLite display;
        filesystem::g_get_display_path(path, display);
        console_line line;
        line << "Could not enumerate tracks (" << e.what() << "):\n" << display;
    }
    if (!reported && !abort.is_aborting() && type == playlist_loader_callback::entry_user_requested)
        report_plain(callback, path, type, stats);
}

void process_path_internal(const char* path, const file_ptr& reader, playlist_loader_callback& callback,
                           abort_callback& abort, t_entry_type type, const t_filestats& stats,
                           unsigned depth);

// Archive members, each processed as found.
class archive_members : public archive_callback {
public:
    archive_members(playlist_loader_callback& callback, abort_callback& abort, unsigned depth)
        : m_callback(callback), m_abort(abort), m_depth(depth) {}
    bool is_aborting() const override { return m_abort.is_aborting(); }
    platform::event& get_abort_event() const override { return m_abort.get_abort_event(); }
    bool on_entry(archive*, const char* member, const t_filestats& stats, const file_ptr& reader) override {
        process_path_internal(member, reader, m_callback, m_abort,
                              playlist_loader_callback::entry_directory_enumerated, stats, m_depth);
        return true;
    }

private:
    playlist_loader_callback& m_callback;
    abort_callback& m_abort;
    unsigned m_depth;
};

bool process_as_folder(const char* path, playlist_loader_callback& callback, abort_callback& abort,
                       unsigned depth) {
    std::vector<found_file> files;
    try {
        files = folder_walk(abort).run(path);
    } catch (const exception_aborted&) {
        throw;
    } catch (const exception_io_not_directory&) {
        return false;
    } catch (const exception_io_not_found&) {
        return false;
    } catch (const std::exception& e) {
        print_failure("Could not walk directory", e.what(), path);
        return false;
    } catch (...) {
        print_failure("Could not walk directory", "exception", path);
        return false;
    }
    for (const found_file& f : files) {
        try {
            process_path_internal(f.path.c_str(), nullptr, callback, abort,
                                  playlist_loader_callback::entry_directory_enumerated, f.stats, depth);
        } catch (const exception_aborted&) {
            throw;
        } catch (const std::exception& e) {
            print_failure("Could not walk path", e.what(), f.path.c_str());
        } catch (...) {
            print_failure("Could not walk path", "exception", f.path.c_str());
        }
    }
    return true;
}

bool process_as_archive(const char* path, const file_ptr& reader, playlist_loader_callback& callback,
                        abort_callback& abort, unsigned depth) {
    service_enum_t<filesystem> systems;
    filesystem::ptr fs;
    while (systems.next(fs)) {
        archive::ptr arch;
        if (!fs->service_query_t(arch)) continue;
        archive_v2::ptr v2;
        const bool has_v2 = arch->service_query_t(v2);
        if (has_v2 && !v2->is_our_archive(path)) continue;
        try {
            if (reader.is_valid()) reader->reopen(abort);
            archive_members members(callback, abort, depth - 1);
            uCallStackTracker label("archive::archive_list");
            arch->archive_list(path, reader, members, true);
            return true;
        } catch (const exception_aborted&) {
            throw;
        } catch (...) {
            if (has_v2) throw;
            // An older archive service cannot say beforehand whether the file
            // is its own; its failure only means it is not.
        }
    }
    return false;
}

bool process_as_link(const char* path, const file_ptr& reader, playlist_loader_callback& callback,
                     abort_callback& abort) {
    link_resolver::ptr resolver;
    if (!link_resolver::g_find(resolver, path)) return false;
    zcl::stringLite target;
    try {
        if (reader.is_valid()) reader->reopen(abort);
        uCallStackTracker label("link_resolver::resolve");
        resolver->resolve(reader, path, target, abort);
    } catch (const exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        // A broken link: the path is treated as a plain file below.
        return false;
    }
    index_tracks(target.c_str(), nullptr, t_filestats(), playlist_loader_callback::entry_from_playlist,
                 callback, abort);
    return true;
}

void process_path_internal(const char* path, const file_ptr& reader, playlist_loader_callback& callback,
                           abort_callback& abort, t_entry_type type, const t_filestats& stats,
                           unsigned depth) {
    if (depth == 0) return;
    throw_exception_aborted(abort);
    if (is_never_indexed_name(filesystem::g_get_file_name(path).c_str())) return;
    callback.on_progress(path);

    if (type != playlist_loader_callback::entry_directory_enumerated) {
        bool as_folder = reader.is_empty();
        if (!as_folder) {
            // An HTTP address that answers with a page is a folder index.
            zcl::stringLite content_type;
            as_folder = reader->get_content_type(content_type) &&
                        content_type_equals(content_type.c_str(), "text/html");
        }
        // A local file is no folder: asking the system spares walking it,
        // which fails only by an exception.
        if (as_folder && !filesystem::g_local_path_is_file(path) && process_as_folder(path, callback, abort, depth))
            return;
    }
    if (depth > 1 && process_as_archive(path, reader, callback, abort, depth)) return;
    if (process_as_link(path, reader, callback, abort)) return;
    if (callback.is_path_wanted(path, type)) index_tracks(path, reader, stats, type, callback, abort);
}

// The formats in registration order.
std::vector<playlist_loader::ptr> all_loaders() {
    std::vector<playlist_loader::ptr> out;
    service_enum_t<playlist_loader> loaders;
    playlist_loader::ptr loader;
    while (loaders.next(loader))
        out.push_back(loader);
    return out;
}

bool extension_equals(playlist_loader& loader, const char* extension) {
    return zcl::stricmp_utf8(loader.get_extension(), extension) == 0;
}

// Lets the format read; false when it says the content is not its own (the
// file is rewound for the next one).
bool try_loader(playlist_loader& loader, const char* path, const file_ptr& f,
                playlist_loader_callback& callback, abort_callback& abort) {
    try {
        const playlist_nesting nesting(path);
        uCallStackTracker label("playlist_loader::open");
        loader.open(path, f, callback, abort);
        return true;
    } catch (const exception_io_unsupported_format&) {
        f->reopen(abort);
        return false;
    }
}

} // namespace

bool playlist_loader::open(file_ptr& f, const char* path, playlist_loader_callback& callback,
                           abort_callback& abort) {
    zcl::stringLite canonical;
    filesystem::g_get_canonical_path(path, canonical);
    zcl::stringLite extension = filesystem::g_get_extension(canonical.c_str());

    if (f.is_empty()) {
        filesystem::ptr fs = filesystem::g_get_interface(canonical.c_str());
        if (fs.is_valid() && fs->supports_content_types()) {
            try {
                filesystem::g_open(f, canonical.c_str(), open_mode_read, abort);
            } catch (const exception_io&) {
                return false;
            }
        }
    }
    const std::vector<ptr> loaders = all_loaders();
    if (f.is_valid()) {
        // A redirected download is named by where it really came from.
        const std::string url = file::g_get_final_url(f.get_ptr(), abort);
        if (!url.empty()) extension = filesystem::g_get_extension(url.c_str());
        zcl::stringLite content_type;
        if (f->get_content_type(content_type)) {
            for (const ptr& loader : loaders)
                if (loader->is_our_content_type(content_type.c_str()) &&
                    try_loader(*loader, canonical.c_str(), f, callback, abort))
                    return true;
        }
    }
    if (extension.is_empty()) return false;
    for (const ptr& loader : loaders) {
        if (!extension_equals(*loader, extension.c_str())) continue;
        if (f.is_empty()) filesystem::g_open(f, canonical.c_str(), open_mode_read, abort);
        if (try_loader(*loader, canonical.c_str(), f, callback, abort)) return true;
    }
    return false;
}

void playlist_loader::g_process_path(const char* path, playlist_loader_callback& callback,
                                     abort_callback& abort, t_entry_type type) {
    uCallStackTracker label("playlist_loader::g_process_path");
    zcl::stringLite canonical;
    filesystem::g_get_canonical_path(path, canonical);
    process_path_internal(canonical.c_str(), nullptr, callback, abort, type, t_filestats(), archive_depth);
}

bool playlist_loader::g_try_open_or_process(const char* path, playlist_loader_callback& callback,
                                            abort_callback& abort, t_entry_type type) {
    file_ptr f;
    if (open(f, path, callback, abort)) return true;
    zcl::stringLite canonical;
    filesystem::g_get_canonical_path(path, canonical);
    process_path_internal(canonical.c_str(), f, callback, abort, type, t_filestats(), archive_depth);
    return false;
}

void playlist_loader::g_save_playlist(const char* path, const metadb_handle_list_t& handles,
                                      abort_callback& abort) {
    uCallStackTracker label("playlist_loader::g_save_playlist");
    zcl::stringLite canonical;
    filesystem::g_get_canonical_path(path, canonical);
    const zcl::stringLite extension = filesystem::g_get_extension(canonical.c_str());
    ptr format;
    for (const ptr& loader : all_loaders()) {
        if (loader->can_write() && extension_equals(*loader, extension.c_str())) {
            format = loader;
            break;
        }
    }
    // Chosen before anything is written, so that an unknown extension never
    // touches a file that is already there.
    if (format.is_empty()) throw exception_io_data();
    // Written beside the target and moved over it only when complete: a
    // failed save leaves the playlist that was there (or none) as it was.
    filesystem::ptr fs = filesystem::g_get_interface_checked(canonical.c_str());
    fs->rewrite_file(canonical.c_str(), abort, 0, [&](file_ptr f) {
        uCallStackTracker write_label("playlist_loader::write");
        format->write(canonical.c_str(), f, handles, abort);
    });
}

bool link_resolver::g_find(ptr& out, const char* path) {
    const zcl::stringLite extension = filesystem::g_get_extension(path);
    service_enum_t<link_resolver> resolvers;
    ptr resolver;
    while (resolvers.next(resolver)) {
        if (resolver->is_our_path(path, extension.c_str())) {
            out = resolver;
            return true;
        }
    }
    return false;
}

// ---- The track database's collector ----

playlist_loader_handle_collector::playlist_loader_handle_collector(
    const service_ptr_t<metadb>& database, const service_ptr_t<metadb_hint_list>& hints)
    : m_database(database), m_hints(hints) {}

playlist_loader_handle_collector::~playlist_loader_handle_collector() {
    m_hints->on_done();
}

void playlist_loader_handle_collector::on_entry(const metadb_handle_ptr& handle, t_entry_type,
                                                const t_filestats&, bool) {
    m_handles.add_item(handle);
}

void playlist_loader_handle_collector::on_entry_info(const metadb_handle_ptr& handle, t_entry_type,
                                                     const t_filestats& stats, const file_info& info,
                                                     bool fresh) {
    m_handles.add_item(handle);
    m_hints->add_hint(handle, info, t_filestats2::from_legacy(stats), fresh);
}

void playlist_loader_handle_collector::handle_create(metadb_handle_ptr& out,
                                                     const playable_location& location) {
    m_database->handle_create(out, location);
}

void playlist_loader_handle_collector::on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                                                      t_filetimestamp time) {
    service_ptr_t<metadb_hint_list_v3> browse;
    if (m_hints->service_query_t(browse)) browse->add_hint_browse(handle, info, time);
}
