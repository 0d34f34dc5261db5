// A watched folder's content store, content.sqlite: the folder tree as last
// seen (table files), the tracks each file yielded with the decoder that
// opened it (table media) and the store's settings (table config). Opening
// creates or upgrades the schema; the settings check invalidates the rows
// that a changed decoder set, filter text or root path makes stale.
//
// Owned by the folder's tree and used only on its watcher's thread. Every
// operation throws the SQLite wrapper's exceptions (sqliteError and its busy
// and corrupted kinds).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/core/config/sqlite.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn_library {

// Attribute bits kept in the files table.
enum : uint32_t {
    file_attrib_readonly = 1,
    file_attrib_hidden = 2,
    file_attrib_folder = 16,
};

struct stored_child {
    int64_t id = 0;
    std::string name;
    uint32_t attribs = 0;
    // 0 for NULL.
    uint64_t timestamp = 0;
};

struct stored_track {
    metadb_handle_ptr handle;
    GUID decoder{};
};

// What the settings check compares with the stored values.
struct content_store_settings {
    std::vector<GUID> decoders;
    std::string filter_text;
    std::string root_path;
};

class content_store {
public:
    content_store() = default;
    ~content_store() { close(); }
    content_store(const content_store&) = delete;
    content_store& operator=(const content_store&) = delete;

    // Opens data_folder + "/content.sqlite", creating it. After an unclean
    // end of the previous run a damaged file is set aside first. Throws
    // sqliteError, with "Unsupported revision" for a store written by a
    // newer revision.
    void open(const std::string& data_folder, bool unclean_exit);
    // Closes, sets the file aside as ".bad" and opens a new empty store.
    void recover(const std::string& data_folder);
    void close() noexcept;
    bool is_open() const noexcept { return m_db.IsOpen(); }
    CSQLite& db() { return m_db; }
    static std::string file_path(const std::string& data_folder);

    std::string get_config(const char* key);
    void set_config(const char* key, const std::string& value);
    void delete_config(const char* key);

    // 0 when absent.
    int64_t find_child(int64_t parent, const std::string& name);
    int64_t insert_child(int64_t parent, const std::string& name);
    std::vector<int64_t> list_child_ids(int64_t parent);
    std::vector<stored_child> list_children(int64_t parent);
    // 16 for id 0; 0 for a missing row.
    uint32_t get_attribs(int64_t id);
    void set_attribs(int64_t id, uint32_t bits);
    void set_timestamp(int64_t id, uint64_t time);
    // The row, its tracks and every row below it, at any depth.
    void delete_subtree(int64_t id);
    std::vector<std::string> list_file_track_names(int64_t file_id);
    // Names of the row's tracks and of every row below it.
    void collect_subtree_track_names(int64_t id, std::vector<std::string>& out);
    // Replaces the file's tracks; a name already stored for another file
    // keeps its old row.
    void replace_file_tracks(int64_t file_id, const std::vector<stored_track>& tracks);
    std::vector<std::string> all_track_names();

    // Brings the stored settings in line with current, invalidating the rows
    // that must be read again. Returns whether anything was stored.
    bool check_settings(const content_store_settings& current);

    // The stored "clean" flag; mark_* write it only when it changes.
    bool clean() const noexcept { return m_clean; }
    void mark_clean();
    void mark_not_clean();

    // The decoder list as stored in "decoders2": ascending raw bytes, ",".
    static std::string decoders_text(std::vector<GUID> decoders);

private:
    void prepare_schema();
    void create_tables();
    void exec_bound(const char* sql, int64_t a);
    // Calls visit for the row and every row below it.
    void visit_subtree(int64_t id, const std::function<void(int64_t)>& visit);

    // A scan runs the same few statements for every file and folder: each is
    // prepared once per connection and kept, found by the address of its
    // text (a literal). One in use when the same text is asked for again
    // (a nested walk) is not shared: the second use gets a statement of its
    // own.
    friend class store_statement;
    struct kept_statement {
        const char* sql;
        sqlite3_stmt* statement;
        bool in_use;
    };
    std::vector<kept_statement> m_statements;

    CSQLite m_db;
    bool m_clean = false;
};

// Whether a failed run must set the store aside and rebuild it: only for a
// damaged file (corrupted, or not a database at all) or a store written by a
// newer revision. A busy store (another
// process holding it) keeps its file; the next run tries again.
bool store_error_needs_recovery(const sqliteError& error);

// Parses a media row name ("<subsong>+<path>") and asks the track database
// for its handle. Throws zcl::exception_invalid_params or
// zcl::exception_overflow for a malformed name.
metadb_handle_ptr handle_from_track_name(const std::string& name);
// handle_from_track_name for each name, calling add with each handle; a
// malformed name is skipped with a console line.
void handles_from_track_names(const std::vector<std::string>& names,
                              const std::function<void(const metadb_handle_ptr&)>& add);

} // namespace tlyn_library
