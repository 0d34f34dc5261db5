// Turning locations into tracks, and tracks into playlist files.
//
// playlist_loader::g_process_path walks a location: a folder is listed with
// its subfolders, an archive is opened, a link is resolved, a playlist file
// is read by the playlist format that claims it, and every other file is
// indexed through its decoder, one track per subsong. The tracks go to a
// playlist_loader_callback that the caller supplies (adding to a playlist,
// the media library, the track database's path lookup).
// playlist_loader::g_save_playlist writes tracks in the playlist format that
// the file's extension names.
//
// Everything runs on the caller's thread (usually a worker behind a progress
// window) and calls the callback from there. Every function checks the abort
// token before each path, subsong and folder and ends with exception_aborted
// when it is set.
#pragma once

#include <vector>

#include "sdk/filesystem/file.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

class file_info;

// The receiver of the tracks a location turns into.
class playlist_loader_callback : public service_base {
    TAM_SERVICE_INTERFACE(playlist_loader_callback, service_base,
                          {0x924470A0, 0x1478, 0x4141, {0xA7, 0x5A, 0xC5, 0x2F, 0x1F, 0xFA, 0xEF, 0xEA}})
public:
    using ptr = service_ptr_t<playlist_loader_callback>;

    // How an entry was found.
    enum t_entry_type : unsigned {
        // The location the caller asked for.
        entry_user_requested = 0,
        // Found by listing a folder or an archive.
        entry_directory_enumerated = 1,
        // Found through a playlist or a link.
        entry_from_playlist = 2,
    };

    // Position 3. The location being worked on, for progress display.
    virtual void on_progress(const char* path) = 0;
    // Position 4. A track, without its info.
    virtual void on_entry(const metadb_handle_ptr& handle, t_entry_type type,
                          const tamberlyne_io::t_filestats& stats, bool fresh) = 0;
    // Position 5. Whether the track's info should be read and handed over.
    virtual bool want_info(const metadb_handle_ptr& handle, t_entry_type type,
                           const tamberlyne_io::t_filestats& stats, bool fresh) = 0;
    // Position 6. A track with the info just read.
    virtual void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type,
                               const tamberlyne_io::t_filestats& stats, const file_info& info,
                               bool fresh) = 0;
    // Position 7. The handle of a location.
    virtual void handle_create(metadb_handle_ptr& out, const playable_location& location) = 0;
    // Position 8. False skips the path.
    virtual bool is_path_wanted(const char* path, t_entry_type type) = 0;
    // Position 9.
    virtual bool want_browse_info() = 0;
    // Position 10.
    virtual void on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                                tamberlyne_io::t_filetimestamp time) = 0;
};

class playlist_loader_callback_v2 : public playlist_loader_callback {
    TAM_SERVICE_INTERFACE(playlist_loader_callback_v2, playlist_loader_callback,
                          {0xCB5941BB, 0x9085, 0x4D7E, {0x9B, 0xC2, 0x19, 0x71, 0xD3, 0x47, 0x96, 0x2A}})
public:
    // Position 11. A track with its info and the stats it was read with, in
    // place of on_entry_info.
    virtual void on_entry_info_v2(const metadb_handle_ptr& handle, t_entry_type type,
                                  const metadb_info_container::ptr& record,
                                  tamberlyne_io::abort_callback& abort) = 0;
};

// A receiver that takes an entry with all its records in one call.
class playlist_loader_callback_v3 : public playlist_loader_callback {
    TAM_SERVICE_INTERFACE(playlist_loader_callback_v3, playlist_loader_callback,
                          {0xA118A162, 0xE927, 0x44D5, {0x8B, 0x95, 0x84, 0x0A, 0xA3, 0x6B, 0x62, 0x91}})
public:
    // Position 11. A track with the info record and the browse-info record
    // that came with it, each empty when there was none or it was not
    // wanted; extra is the 64-bit value the source stored beside them (0
    // when it stored none, or when a record it held was not wanted). In
    // place of on_entry and on_entry_info.
    virtual void on_entry_records(const metadb_handle_ptr& handle, t_entry_type type,
                                  const metadb_info_container::ptr& info,
                                  const metadb_info_container::ptr& browse, bool fresh, uint64_t extra) = 0;
};

// One playlist format (M3U, PLS, ...).
class playlist_loader : public service_base {
    TAM_SERVICE_INTERFACE(playlist_loader, service_base,
                          {0x7103CAE9, 0x091C, 0x4D80, {0xBC, 0x1D, 0x28, 0x4A, 0xC1, 0x3F, 0x1E, 0x8C}})
public:
    using ptr = service_ptr_t<playlist_loader>;
    using t_entry_type = playlist_loader_callback::t_entry_type;

    // Position 3. Reads the playlist at path from f and reports every entry
    // as entry_from_playlist. exception_io_unsupported_format when the
    // content is not this format's.
    virtual void open(const char* path, const tamberlyne_io::file_ptr& f, playlist_loader_callback& callback,
                      tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. Writes the tracks into f, which is open for writing.
    virtual void write(const char* path, const tamberlyne_io::file_ptr& f,
                       const metadb_handle_list_t& handles, tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Without the dot: "m3u".
    virtual const char* get_extension() = 0;
    // Position 6.
    virtual bool can_write() = 0;
    // Position 7.
    virtual bool is_our_content_type(const char* content_type) = 0;
    // Position 8.
    virtual bool is_associatable() = 0;

    // Reads path as a playlist when a format claims it: by the content type
    // of the file (opened here when f is empty and path's file system knows
    // content types; f then holds it), else by the extension. A format that
    // raises exception_io_unsupported_format lets the next one read the
    // rewound file. True when a format read it; false when none claims it or
    // the file cannot be opened for the content-type test. Other failures of
    // a format pass unchanged.
    static bool open(tamberlyne_io::file_ptr& f, const char* path, playlist_loader_callback& callback,
                     tamberlyne_io::abort_callback& abort);
    // Walks the location and reports its tracks (see the file's comment).
    // Failures inside one item of a folder or archive are written to the
    // console and the walk goes on; only exception_aborted ends it early.
    static void g_process_path(const char* path, playlist_loader_callback& callback,
                               tamberlyne_io::abort_callback& abort, t_entry_type type);
    // open, and when no format read the path, g_process_path on it (reusing
    // the file open opened). True when a format read it.
    static bool g_try_open_or_process(const char* path, playlist_loader_callback& callback,
                                      tamberlyne_io::abort_callback& abort, t_entry_type type);
    // Writes the tracks to the file at path in the first format, in
    // registration order, that can write and whose extension is path's (case
    // ignored). No such format: exception_io_data, and nothing is written.
    // The new content replaces the file only once it is complete; on any
    // failure the file stays as it was (or absent) and the failure passes.
    static void g_save_playlist(const char* path, const metadb_handle_list_t& handles,
                                tamberlyne_io::abort_callback& abort);
};

// Resolves link files (shortcuts) into the location they point at.
class link_resolver : public service_base {
    TAM_SERVICE_INTERFACE(link_resolver, service_base,
                          {0x3296219B, 0xEBA5, 0x4C32, {0xA1, 0x93, 0xC9, 0xBB, 0x17, 0x48, 0x01, 0xDA}})
public:
    using ptr = service_ptr_t<link_resolver>;

    // Position 3. extension without the dot.
    virtual bool is_our_path(const char* path, const char* extension) = 0;
    // Position 4. reader may be empty (the resolver opens path then).
    virtual void resolve(const tamberlyne_io::file_ptr& reader, const char* path, zcl::string_base& out,
                         tamberlyne_io::abort_callback& abort) = 0;

    // The first resolver, in registration order, that claims the path.
    static bool g_find(ptr& out, const char* path);
};

// The receiver the track database's path lookup uses: collects the handle of
// every entry, hands the info read meanwhile to the track database's hint
// list, and commits the hints when it is destroyed.
class playlist_loader_handle_collector : public playlist_loader_callback {
public:
    playlist_loader_handle_collector(const service_ptr_t<metadb>& database,
                                     const service_ptr_t<metadb_hint_list>& hints);
    ~playlist_loader_handle_collector();

    const metadb_handle_list_t& handles() const { return m_handles; }

    void on_progress(const char*) override {}
    void on_entry(const metadb_handle_ptr& handle, t_entry_type type, const tamberlyne_io::t_filestats& stats,
                  bool fresh) override;
    bool want_info(const metadb_handle_ptr&, t_entry_type, const tamberlyne_io::t_filestats&, bool) override {
        return true;
    }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type,
                       const tamberlyne_io::t_filestats& stats, const file_info& info, bool fresh) override;
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override;
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    bool want_browse_info() override { return true; }
    void on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                        tamberlyne_io::t_filetimestamp time) override;

private:
    service_ptr_t<metadb> m_database;
    service_ptr_t<metadb_hint_list> m_hints;
    metadb_handle_list_t m_handles;
};
