// The content store's file, schema revisions, statements and settings check.
#include "player/metadb/library/content_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "foundation/zcl/format.h"
#include "sdk/service/console.h"
#include "sdk/net/location_key.h"
#include "sdk/metadb/metadb.h"

namespace tlyn_library {

// A statement of the store's, kept prepared by the store: borrowed for one
// use, and reset with its bindings cleared when the use ends.
class store_statement {
public:
    store_statement(content_store& store, const char* sql) : m_store(store) {
        for (std::size_t i = 0; i < store.m_statements.size(); ++i) {
            content_store::kept_statement& kept = store.m_statements[i];
            if (kept.sql != sql) continue;
            if (kept.in_use) break;
            kept.in_use = true;
            m_kept = i;
            m_stmt = kept.statement;
            return;
        }
        m_stmt = store.m_db.Prepare(sql);
        if (std::none_of(store.m_statements.begin(), store.m_statements.end(),
                         [&](const content_store::kept_statement& kept) { return kept.sql == sql; })) {
            store.m_statements.push_back({sql, m_stmt, true});
            m_kept = store.m_statements.size() - 1;
        }
    }
    ~store_statement() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        if (m_kept == none)
            CSQLite::Finalize(m_stmt);
        else
            m_store.m_statements[m_kept].in_use = false;
    }
    store_statement(const store_statement&) = delete;
    store_statement& operator=(const store_statement&) = delete;

    store_statement& bind(int at, int64_t value) {
        sqlite3_bind_int64(m_stmt, at, value);
        return *this;
    }
    store_statement& bind(int at, const std::string& text) {
        sqlite3_bind_text(m_stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step() { return m_store.m_db.Step(m_stmt); }
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void run() {
        while (step()) {
        }
    }
    int64_t integer(int column) { return sqlite3_column_int64(m_stmt, column); }
    bool is_null(int column) { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string text(int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                     : std::string();
    }

private:
    static constexpr std::size_t none = ~std::size_t{0};
    content_store& m_store;
    sqlite3_stmt* m_stmt = nullptr;
    std::size_t m_kept = none;
};

namespace {

using statement = store_statement;

constexpr int current_revision = 2;

bool guid_bytes_less(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

std::set<GUID, decltype(&guid_bytes_less)> guid_set(const std::vector<GUID>& list) {
    std::set<GUID, decltype(&guid_bytes_less)> out(&guid_bytes_less);
    out.insert(list.begin(), list.end());
    return out;
}

std::vector<GUID> parse_decoders(const std::string& text) {
    std::vector<GUID> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) out.push_back(zcl::text_to_guid(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return out;
}

} // namespace

std::string content_store::file_path(const std::string& data_folder) {
    if (!data_folder.empty() && data_folder.back() == '/') return data_folder + "content.sqlite";
    return data_folder + "/content.sqlite";
}

void content_store::close() noexcept {
    for (kept_statement& kept : m_statements)
        CSQLite::Finalize(kept.statement);
    m_statements.clear();
    m_db.Close();
}

void content_store::open(const std::string& data_folder, bool unclean_exit) {
    if (m_db.IsOpen()) return;
    // Without a content-store folder the store lives in memory for the run.
    const std::string path = data_folder.empty() ? std::string(":memory:") : file_path(data_folder);
    if (unclean_exit && !data_folder.empty() && !CSQLite::QuickCheck(path.c_str())) CSQLite::SetAsideAsBad(path.c_str());
    m_db.Open(path.c_str(), CSQLite::openReadWriteCreate);
    // Another process holding the file a moment is waited for before a
    // statement fails busy.
    m_db.SetBusyTimeout(5.0);
    try {
        prepare_schema();
        m_clean = get_config("clean") == "1";
    } catch (...) {
        close();
        throw;
    }
}

void content_store::recover(const std::string& data_folder) {
    close();
    console_line() << "Media library: restoring the monitoring database of " << data_folder.c_str();
    if (!data_folder.empty()) CSQLite::SetAsideAsBad(file_path(data_folder).c_str());
    open(data_folder, false);
}

void content_store::create_tables() {
    m_db.Exec("CREATE TABLE media (name TEXT UNIQUE PRIMARY KEY, fileId INTEGER, handler TEXT)");
    m_db.Exec("CREATE TABLE files (id INTEGER PRIMARY KEY, parentId INTEGER, name TEXT, attribs INTEGER, "
              "timestamp INTEGER)");
    m_db.Exec("CREATE INDEX media_fileID ON media (fileId)");
    m_db.Exec("CREATE INDEX files_parentId ON files (parentId)");
    m_db.Exec("CREATE INDEX files_name2 ON files (name, parentId)");
}

void content_store::prepare_schema() {
    CSQLite::transactionScope scope(m_db, "content store schema");
    if (!m_db.DoesTableExist("config")) {
        m_db.Exec("CREATE TABLE config (key TEXT UNIQUE PRIMARY KEY, value TEXT)");
        set_config("clean", "0");
        create_tables();
    } else {
        const long revision = std::strtol(get_config("rev").c_str(), nullptr, 10);
        if (revision > current_revision) throw sqliteError(SQLITE_ERROR, "Unsupported revision");
        if (revision == current_revision) return;
        if (revision < 0) {
            set_config("clean", "0");
            create_tables();
        } else {
            if (revision == 0) set_config("clean", "1");
            m_db.Exec("ALTER TABLE media ADD COLUMN handler TEXT");
        }
    }
    set_config("rev", std::to_string(current_revision));
}

std::string content_store::get_config(const char* key) {
    statement s(*this, "SELECT value FROM config WHERE key = ?");
    s.bind(1, std::string(key));
    return s.step() ? s.text(0) : std::string();
}

void content_store::set_config(const char* key, const std::string& value) {
    statement(*this, "INSERT OR REPLACE INTO config (key, value) VALUES (?, ?)")
        .bind(1, std::string(key))
        .bind(2, value)
        .run();
}

void content_store::delete_config(const char* key) {
    statement(*this, "DELETE FROM config WHERE key = ?").bind(1, std::string(key)).run();
}

int64_t content_store::find_child(int64_t parent, const std::string& name) {
    statement s(*this, "SELECT id FROM files WHERE parentId = ? AND name = ?");
    s.bind(1, parent).bind(2, name);
    return s.step() ? s.integer(0) : 0;
}

int64_t content_store::insert_child(int64_t parent, const std::string& name) {
    statement(*this, "INSERT INTO files (parentId, name) VALUES (?, ?)").bind(1, parent).bind(2, name).run();
    return sqlite3_last_insert_rowid(m_db.Handle());
}

std::vector<int64_t> content_store::list_child_ids(int64_t parent) {
    std::vector<int64_t> out;
    statement s(*this, "SELECT id FROM files WHERE parentId = ?");
    s.bind(1, parent);
    while (s.step())
        out.push_back(s.integer(0));
    return out;
}

std::vector<stored_child> content_store::list_children(int64_t parent) {
    std::vector<stored_child> out;
    statement s(*this, "SELECT id, name, attribs, timestamp FROM files WHERE parentId = ?");
    s.bind(1, parent);
    while (s.step()) {
        stored_child child;
        child.id = s.integer(0);
        child.name = s.text(1);
        child.attribs = static_cast<uint32_t>(s.integer(2));
        child.timestamp = static_cast<uint64_t>(s.integer(3));
        out.push_back(std::move(child));
    }
    return out;
}

uint32_t content_store::get_attribs(int64_t id) {
    if (id == 0) return file_attrib_folder;
    statement s(*this, "SELECT attribs FROM files WHERE id = ?");
    s.bind(1, id);
    return s.step() ? static_cast<uint32_t>(s.integer(0)) : 0;
}

void content_store::set_attribs(int64_t id, uint32_t bits) {
    if (id == 0) return;
    statement(*this, "UPDATE files SET attribs = ? WHERE id = ?").bind(1, int64_t(bits)).bind(2, id).run();
}

void content_store::set_timestamp(int64_t id, uint64_t time) {
    statement(*this, "UPDATE files SET timestamp = ? WHERE id = ?")
        .bind(1, static_cast<int64_t>(time))
        .bind(2, id)
        .run();
}

void content_store::exec_bound(const char* sql, int64_t a) {
    statement(*this, sql).bind(1, a).run();
}

void content_store::visit_subtree(int64_t id, const std::function<void(int64_t)>& visit) {
    // Iterative, and each id once: a damaged row pointing at itself or at an
    // ancestor cannot loop. Children are listed after the visit, so a visit
    // that deletes the row still reaches them.
    std::vector<int64_t> pending{id};
    std::set<int64_t> seen;
    while (!pending.empty()) {
        const int64_t at = pending.back();
        pending.pop_back();
        if (!seen.insert(at).second) continue;
        visit(at);
        for (int64_t child : list_child_ids(at))
            pending.push_back(child);
    }
}

void content_store::delete_subtree(int64_t id) {
    visit_subtree(id, [this](int64_t at) {
        exec_bound("DELETE FROM files WHERE id = ?", at);
        exec_bound("DELETE FROM media WHERE fileId = ?", at);
    });
}

std::vector<std::string> content_store::list_file_track_names(int64_t file_id) {
    std::vector<std::string> out;
    statement s(*this, "SELECT name FROM media WHERE fileId = ?");
    s.bind(1, file_id);
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

void content_store::collect_subtree_track_names(int64_t id, std::vector<std::string>& out) {
    visit_subtree(id, [&](int64_t at) {
        for (std::string& name : list_file_track_names(at))
            out.push_back(std::move(name));
    });
}

void content_store::replace_file_tracks(int64_t file_id, const std::vector<stored_track>& tracks) {
    exec_bound("DELETE FROM media WHERE fileId = ?", file_id);
    statement insert(*this, "INSERT OR IGNORE INTO media (name, fileId, handler) VALUES(?, ?, ?)");
    for (const stored_track& track : tracks) {
        insert.reset();
        insert.bind(1, make_location_key(track.handle->get_location()))
            .bind(2, file_id)
            .bind(3, std::string(zcl::guid_to_text(track.decoder).c_str()))
            .run();
    }
}

std::vector<std::string> content_store::all_track_names() {
    std::vector<std::string> out;
    statement s(*this, "SELECT name FROM media");
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

std::string content_store::decoders_text(std::vector<GUID> decoders) {
    std::sort(decoders.begin(), decoders.end(), guid_bytes_less);
    decoders.erase(
        std::unique(decoders.begin(), decoders.end(),
                    [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }),
        decoders.end());
    std::string out;
    for (const GUID& guid : decoders) {
        if (!out.empty()) out += ',';
        out += zcl::guid_to_text(guid).c_str();
    }
    return out;
}

bool content_store::check_settings(const content_store_settings& current) {
    const std::string stored_filters = get_config("filters");
    const std::vector<GUID> stored_decoders = parse_decoders(get_config("decoders2"));
    const std::string stored_root = get_config("rootPath");

    const auto now = guid_set(current.decoders);
    const auto before = guid_set(stored_decoders);
    std::vector<GUID> added, removed;
    for (const GUID& guid : now)
        if (!before.count(guid)) added.push_back(guid);
    for (const GUID& guid : before)
        if (!now.count(guid)) removed.push_back(guid);
    const bool decoders_changed = !added.empty() || !removed.empty();
    const bool filters_changed = stored_filters != current.filter_text;
    const bool root_changed = stored_root != current.root_path;
    if (!decoders_changed && !filters_changed && !root_changed) return false;

    CSQLite::transactionScope scope(m_db, "content store settings");
    if ((filters_changed && stored_filters.find('\n') != std::string::npos) || root_changed) {
        m_db.Exec("UPDATE files SET timestamp = NULL");
    } else if (decoders_changed && !before.empty()) {
        if (!added.empty())
            m_db.Exec(
                "UPDATE files SET timestamp = NULL WHERE (attribs & 16) = 0 AND id NOT IN (SELECT fileId "
                "FROM media)");
        for (const GUID& guid : removed) // ascending byte order: the set's order
            statement(*this, "UPDATE files SET timestamp = NULL WHERE (attribs & 16) = 0 AND id IN (SELECT "
                             "fileId FROM media WHERE handler = ?)")
                .bind(1, std::string(zcl::guid_to_text(guid).c_str()))
                .run();
    }
    if (decoders_changed) {
        set_config("decoders2", decoders_text(current.decoders));
        delete_config("decoders");
    }
    if (filters_changed) set_config("filters", current.filter_text);
    if (root_changed) set_config("rootPath", current.root_path);
    return true;
}

void content_store::mark_clean() {
    if (m_clean) return;
    set_config("clean", "1");
    m_clean = true;
}

void content_store::mark_not_clean() {
    if (!m_clean) return;
    set_config("clean", "0");
    m_clean = false;
}

bool store_error_needs_recovery(const sqliteError& error) {
    if (dynamic_cast<const sqliteCorruptedError*>(&error)) return true;
    if (dynamic_cast<const sqliteFileBusyError*>(&error)) return false;
    // A file that is not a database at all is as damaged as a corrupted one.
    if ((error.code() & 0xFF) == SQLITE_NOTADB) return true;
    return std::strstr(error.what(), "Unsupported revision") != nullptr;
}

metadb_handle_ptr handle_from_track_name(const std::string& name) {
    const location_key_view key(name.c_str());
    return metadb::get()->handle_create(key.get_path(), key.get_subsong());
}

void handles_from_track_names(const std::vector<std::string>& names,
                              const std::function<void(const metadb_handle_ptr&)>& add) {
    for (const std::string& name : names) {
        metadb_handle_ptr handle;
        try {
            handle = handle_from_track_name(name);
        } catch (const std::exception& e) {
            console_line() << "Media library: skipping a stored track with a malformed name (" << e.what()
                           << "): " << name.c_str();
            continue;
        }
        add(handle);
    }
}

} // namespace tlyn_library
