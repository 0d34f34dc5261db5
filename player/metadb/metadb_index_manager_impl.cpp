/*
 * Maintains, per index, one SQLite table that maps track locations to hashes and another that
 * holds a data record per hash, with the data records mirrored in memory. Registering a client
 * through add() creates missing tables, recomputes the hashes if the index is marked unsynced,
 * then fills the mirror. Track updates reach the hash tables through a snapshot of the clients and
 * update_index_keys. Data records go through a transaction to the database first and to the mirror
 * second, while get_record reads the mirror alone. The client registry and the mirror each have a
 * lock of their own.
 */
#include "player/metadb/metadb_index_manager_impl.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "platform/system/main_loop.h"
#include "player/metadb/library/library_manager_impl.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_blob.h"
#include "player/metadb/metadb_io_dispatch.h"
#include "player/metadb/metadb_store.h"
#include "sdk/service/core_api.h"

namespace metadb2 {

namespace {

std::string id_text(const GUID& id) {
    return zcl::guid_to_text(id).c_str();
}

using statement = statement_holder;

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so callers may pass a temporary
// such as id_text(id).
void bind_text(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Retentions are stored as sizes: a negative request keeps its records as
// long as the positive one would (the smallest number has no opposite and
// becomes the largest).
int64_t stored_retention(int64_t requested) {
    if (requested >= 0) return requested;
    if (requested == std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::max();
    return -requested;
}

// For statements that return no rows: one step completes them, and the reset lets the caller bind
// new values and run them again.
void run_once(CSQLite& db, sqlite3_stmt* s) {
    db.Step(s);
    sqlite3_reset(s);
}

// Appends the handles of every location key in column 0 of s; keys without
// '+' are skipped.
void collect_handles(CSQLite& db, sqlite3_stmt* s, metadb_handle_list_t& out) {
    // The key text belongs to SQLite and is valid until the next step, so the handle is built
    // before the loop goes on.
    while (db.Step(s)) {
        const char* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!key || !std::strchr(key, '+')) continue;
        out.add_item(metadb_handle_create(parse_name_key(key)));
    }
}

class transaction_impl : public metadb_index_transaction {
public:
    void set_record(const GUID& index_id, uint64_t hash, const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes, so the caller's buffer may go away before commit. Setting the same
        // hash again replaces the earlier bytes: 10 bytes followed by 3 leaves 3.
        m_pending[index_id][hash].assign(bytes, bytes + size);
    }
    // commit_pending empties the map on success, so the object can collect a new batch afterwards,
    // and a second commit with nothing new does no work.
    void commit() override { metadb_index_manager_impl::instance().commit_pending(m_pending); }

private:
    // One thread at a time: no lock.
    metadb_index_manager_impl::pending_map m_pending;
};

} // namespace

// SQL cannot bind a table name as a parameter, so it is pasted into the statements. An unquoted
// SQL name cannot contain dashes, hence the underscores: "12AB-34CD" becomes "12AB_34CD".
std::string index_table_name(const GUID& id) {
    std::string name = "metadb_index_" + id_text(id);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

std::string index_data_table_name(const GUID& id) {
    return index_table_name(id) + "_data";
}

// The snapshot owns the statements update_index_keys prepared in it, so it must be destroyed
// before the database connection they belong to is closed.
index_snapshot::~index_snapshot() {
    for (auto& e : entries)
        CSQLite::Finalize(e.statement);
}

// A copy of the registry at this moment. The service pointers keep each client alive even if
// remove() drops it meanwhile; a client added later is not covered.
index_snapshot index_client_snapshot() {
    index_snapshot snapshot;
    for (auto& [id, client] : metadb_index_manager_impl::instance().registered())
        snapshot.entries.push_back({id, client, nullptr});
    return snapshot;
}

// Stores the track's current hash for each client in the snapshot. The file name is the table's
// unique key, so the new row replaces the old one: a track going from hash 7 to 9 leaves only the
// row for 9.
void update_index_keys(writeScope2& scope, index_snapshot& snapshot, const metadb_handle_ptr& handle,
                       const file_info& info) {
    const std::string key = name_key(handle->get_location());
    for (auto& e : snapshot.entries) {
        const uint64_t hash = e.client->hash_of_track(info, handle->get_location());
        // Prepared at the first track and reused for later ones, so one snapshot must stay with
        // one database connection. The table is there because add() creates it before registering
        // the client.
        if (!e.statement)
            e.statement = scope.db.Prepare(
                ("INSERT OR REPLACE INTO " + index_table_name(e.id) + " (key, filename) VALUES (?, ?)")
                    .c_str());
        // SQLite integers are signed, so the hash keeps its bits but may be stored as a negative
        // number: 0xFFFFFFFFFFFFFFFF goes in as -1 and the cast back on reading restores it.
        sqlite3_bind_int64(e.statement, 1, static_cast<int64_t>(hash));
        bind_text(e.statement, 2, key);
        run_once(scope.db, e.statement);
    }
}

// Track updates skip the table of an index with no registered client, so its hashes can fall
// behind. Clearing synced makes the next add() recompute them. The names are gathered first, so
// that the query is finished before the same table is updated.
void mark_unregistered_indexes_unsynced(writeScope2& scope) {
    std::vector<GUID> ids;
    {
        statement list(scope.db, "SELECT name FROM metadb_indexes");
        while (scope.db.Step(list.s)) {
            const char* name = reinterpret_cast<const char*>(sqlite3_column_text(list.s, 0));
            ids.push_back(zcl::text_to_guid(name ? name : ""));
        }
    }
    const auto registered = metadb_index_manager_impl::instance().registered();
    statement mark(scope.db, "UPDATE metadb_indexes SET synced = 0 WHERE name = ?");
    for (const GUID& id : ids) {
        bool known = false;
        for (auto& r : registered)
            known = known || r.first == id;
        if (known) continue;
        bind_text(mark.s, 1, id_text(id));
        run_once(scope.db, mark.s);
    }
}

// Safe to repeat for the tables, whose existing rows stay. The row in metadb_indexes is different:
// if it gets replaced, its other columns return to their defaults, because only the name is
// supplied.
void initializeIndex(writeScope2& scope, const GUID& id, int64_t retention) {
    CSQLite& db = scope.db;
    const std::string name = id_text(id);
    {
        statement s(db, "INSERT OR REPLACE INTO metadb_indexes (name) VALUES (?)");
        bind_text(s.s, 1, name);
        db.Step(s.s);
    }
    retention = stored_retention(retention);
    // Zero leaves the column at its default.
    if (retention != 0) {
        statement s(db, "UPDATE metadb_indexes SET retention = ? WHERE name = ?");
        sqlite3_bind_int64(s.s, 1, retention);
        bind_text(s.s, 2, name);
        db.Step(s.s);
    }
    const std::string table = index_table_name(id);
    const std::string data = index_data_table_name(id);
    db.Exec(("CREATE TABLE IF NOT EXISTS " + data + " (key INTEGER NOT NULL PRIMARY KEY UNIQUE, value BLOB)")
                .c_str());
    // Here the file name is unique and the hash may repeat, since many tracks can share one hash;
    // the data table above holds a single record per hash.
    db.Exec(("CREATE TABLE IF NOT EXISTS " + table +
             " (key INTEGER NOT NULL, filename TEXT NOT NULL UNIQUE PRIMARY KEY)")
                .c_str());
    // Serves the lookups by hash, which would otherwise scan the whole table.
    db.Exec(("CREATE INDEX IF NOT EXISTS " + table + "_key ON " + table + " (key)").c_str());
}

metadb_index_manager_impl& metadb_index_manager_impl::instance() {
    static service_impl_single_t<metadb_index_manager_impl> object;
    return object;
}

namespace {
service_factory_single_ref_t<metadb_index_manager>
    g_index_manager_factory(metadb_index_manager_impl::instance());
}

// Returns a copy, so callers can run client code without holding the registry lock.
std::vector<std::pair<GUID, service_ptr_t<metadb_index_client>>> metadb_index_manager_impl::registered() {
    std::lock_guard<std::mutex> guard(m_registryLock);
    return {m_clients.begin(), m_clients.end()};
}

void metadb_index_manager_impl::add(const service_ptr_t<metadb_index_client>& client, const GUID& index_id,
                                    uint64_t retention) {
    store& db = current_store();
    const std::string name = id_text(index_id);
    bool missing = true, synced = false, retention_changed = false;
    db.read([&](readScope2& scope) {
        // Set afresh inside the lambda, as the other reads here do with their results, so a
        // repeated run would not build on an earlier one.
        missing = true;
        statement s(scope.db, "SELECT synced, retention FROM metadb_indexes WHERE name = ?");
        bind_text(s.s, 1, name);
        if (scope.db.Step(s.s)) {
            missing = false;
            synced = sqlite3_column_int64(s.s, 0) != 0;
            // Compares the converted value, so a negative request does not look changed each time:
            // -5 arrives as a huge unsigned number, is cast back to -5 and matches the stored 5.
            retention_changed =
                sqlite3_column_int64(s.s, 1) != stored_retention(static_cast<int64_t>(retention));
        }
    });
    if (missing) {
        db.write(
            [&](writeScope2& scope) { initializeIndex(scope, index_id, static_cast<int64_t>(retention)); });
        // Only a new index takes what an older profile kept for it.
        import_legacy_index_file(index_id);
    } else if (retention_changed) {
        // A narrow update rather than initializeIndex, which would replace the row and lose its
        // synced mark.
        db.write([&](writeScope2& scope) {
            statement s(scope.db, "UPDATE metadb_indexes SET retention = ? WHERE name = ?");
            sqlite3_bind_int64(s.s, 1, stored_retention(static_cast<int64_t>(retention)));
            bind_text(s.s, 2, name);
            scope.db.Step(s.s);
        });
    }
    {
        std::lock_guard<std::mutex> guard(m_registryLock);
        // Registered before the resync, so that tracks stored from now on already update this
        // index. In the other order, a track stored between the two steps would be missed although
        // the index counts as synced. Adding an id again replaces its client.
        m_clients[index_id] = client;
    }
    // Also runs for an index created just above, as synced is still false then.
    if (!synced) db.write([&](writeScope2& scope) { resync(scope, *client, index_id); });
    db.read([&](readScope2& scope) { preload(scope, index_id); });
}

// Hashes each stored track that has readable info, then writes the keys in a second pass once the
// query is closed. Rows are added or replaced but not deleted, so a key for a track no longer in
// metadb stays.
void metadb_index_manager_impl::resync(writeScope2& scope, metadb_index_client& client, const GUID& id) {
    std::vector<std::pair<uint64_t, std::string>> pairs;
    pairs.reserve(4096);
    {
        statement rows(scope.db, "SELECT name, info FROM metadb WHERE info IS NOT NULL");
        file_info_readonly view;
        while (scope.db.Step(rows.s)) {
            const char* name = reinterpret_cast<const char*>(sqlite3_column_text(rows.s, 0));
            const void* blob = sqlite3_column_blob(rows.s, 1);
            const int size = sqlite3_column_bytes(rows.s, 1);
            // The view is loaded from memory SQLite owns until the next step, so the hash is taken
            // within this iteration. A track whose info cannot be loaded is passed over.
            if (!blob || !view.load(blob, static_cast<std::size_t>(size))) continue;
            const playable_location location = parse_name_key(name ? name : "");
            pairs.emplace_back(client.hash_of_track(view, location), name);
        }
    }
    if (!pairs.empty()) {
        statement insert(scope.db,
                         "INSERT OR REPLACE INTO " + index_table_name(id) + " (key, filename) VALUES (?, ?)");
        for (auto& [hash, name] : pairs) {
            sqlite3_bind_int64(insert.s, 1, static_cast<int64_t>(hash));
            bind_text(insert.s, 2, name);
            run_once(scope.db, insert.s);
        }
    }
    // Belongs to the same write as the keys, and runs with no tracks too, so an index over an
    // empty database counts as synced.
    statement done(scope.db, "UPDATE metadb_indexes SET synced = 1 WHERE name = ?");
    bind_text(done.s, 1, id_text(id));
    scope.db.Step(done.s);
}

void metadb_index_manager_impl::preload(readScope2& scope, const GUID& id) {
    // Taken while inside a store read. Code holding this lock should therefore not enter the
    // store; commit_pending locks only after its write has returned.
    std::unique_lock lock(m_cacheLock);
    auto& entry = m_cache[id];
    statement rows(scope.db, "SELECT key, value FROM " + index_data_table_name(id));
    while (scope.db.Step(rows.s)) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(rows.s, 1));
        const int size = sqlite3_column_bytes(rows.s, 1);
        // SQLite returns a null pointer for an empty or NULL blob; the range is then empty and the
        // record exists with no bytes.
        entry[static_cast<uint64_t>(sqlite3_column_int64(rows.s, 0))].assign(bytes,
                                                                             bytes + (bytes ? size : 0));
    }
}

void metadb_index_manager_impl::remove(const GUID& index_id) {
    // Declared ahead of both locks so that it is destroyed after them: if this is the last
    // reference, the client's destructor runs with neither lock held.
    service_ptr_t<metadb_index_client> gone;
    {
        std::lock_guard<std::mutex> guard(m_registryLock);
        auto it = m_clients.find(index_id);
        if (it != m_clients.end()) {
            gone = std::move(it->second);
            m_clients.erase(it);
        }
    }
    std::unique_lock lock(m_cacheLock);
    // Forgets the memory copy only. The tables stay in the database, and a later add() loads the
    // records again.
    m_cache.erase(index_id);
}

// Each call is a database write of its own; use one transaction for many records.
void metadb_index_manager_impl::set_record(const GUID& index_id, uint64_t hash, const void* data,
                                           std::size_t size) {
    auto transaction = begin_transaction();
    transaction->set_record(index_id, hash, data, size);
    transaction->commit();
}

// An unknown index, an unknown hash and an empty record all give an empty result.
void metadb_index_manager_impl::get_record(const GUID& index_id, uint64_t hash, std::vector<uint8_t>& out) {
    std::shared_lock lock(m_cacheLock);
    out.clear();
    auto index = m_cache.find(index_id);
    if (index == m_cache.end()) return;
    auto record = index->second.find(hash);
    if (record != index->second.end()) out = record->second;
}

// The database comes first: if the write throws, the memory copy is unchanged and the batch is
// still whole. The bytes are moved out only afterwards, since the write needs them.
void metadb_index_manager_impl::commit_pending(pending_map& pending) {
    if (pending.empty()) return;
    current_store().write([&](writeScope2& scope) {
        for (auto& [id, records] : pending) {
            statement insert(scope.db, "INSERT OR REPLACE INTO " + index_data_table_name(id) +
                                           " (key, value) VALUES (?, ?)");
            for (auto& [hash, bytes] : records) {
                sqlite3_bind_int64(insert.s, 1, static_cast<int64_t>(hash));
                sqlite3_bind_blob(insert.s, 2, bytes.data(), static_cast<int>(bytes.size()),
                                  SQLITE_TRANSIENT);
                run_once(scope.db, insert.s);
            }
        }
    });
    std::unique_lock lock(m_cacheLock);
    for (auto& [id, records] : pending) {
        auto& entry = m_cache[id];
        for (auto& [hash, bytes] : records)
            entry[hash] = std::move(bytes);
    }
    pending.clear();
}

service_ptr_t<metadb_index_transaction> metadb_index_manager_impl::begin_transaction() {
    return service_ptr_t<metadb_index_transaction>(new service_impl_t<transaction_impl>());
}

metadb_handle_list_t metadb_index_manager_impl::handles_by_hash(const GUID& index_id, uint64_t hash) {
    metadb_handle_list_t out;
    current_store().flush();
    current_store().read([&](readScope2& scope) {
        out.remove_all();
        statement s(scope.db, "SELECT filename FROM " + index_table_name(index_id) + " WHERE key = ?");
        sqlite3_bind_int64(s.s, 1, static_cast<int64_t>(hash));
        collect_handles(scope.db, s.s, out);
    });
    return out;
}

// Runs one query per hash for up to three hashes; from four on, it puts them in a temporary table
// and asks once.
metadb_handle_list_t metadb_index_manager_impl::handles_by_hashes(const GUID& index_id,
                                                                  const std::vector<uint64_t>& hashes) {
    metadb_handle_list_t out;
    if (hashes.empty()) return out;
    if (hashes.size() < 4) {
        for (uint64_t hash : hashes) {
            metadb_handle_list_t part = handles_by_hash(index_id, hash);
            zcl::list_append_list(out, part);
        }
        return out;
    }
    current_store().flush();
    const std::string table = index_table_name(index_id);
    const std::string temp = "temp.handles_by_hashes_" + table;
    current_store().read([&](readScope2& scope) {
        CSQLite& db = scope.db;
        out.remove_all();
        // Temporary tables belong to the connection and outlive this call, so rows from an earlier
        // call are deleted before filling. The index's table name in it keeps different indexes
        // apart.
        db.Exec(("CREATE TABLE IF NOT EXISTS " + temp + " (key INTEGER PRIMARY KEY)").c_str());
        db.Exec(("DELETE FROM " + temp).c_str());
        std::size_t i = 0;
        {
            statement eight(db, "INSERT OR IGNORE INTO " + temp +
                                    " (key) VALUES (?), (?), (?), (?), (?), (?), (?), (?)");
            // Eight per statement while enough remain, the rest singly: 21 hashes take two runs of
            // eight, leave i at 16 and pass five to the loop below. OR IGNORE lets a repeated hash
            // through without an error.
            for (; hashes.size() - i >= 8; i += 8) {
                for (int k = 0; k < 8; ++k)
                    sqlite3_bind_int64(eight.s, k + 1, static_cast<int64_t>(hashes[i + k]));
                run_once(db, eight.s);
            }
        }
        {
            statement one(db, "INSERT OR IGNORE INTO " + temp + " (key) VALUES (?)");
            for (; i < hashes.size(); ++i) {
                sqlite3_bind_int64(one.s, 1, static_cast<int64_t>(hashes[i]));
                run_once(db, one.s);
            }
        }
        // Testing membership, rather than joining per hash, returns each file name once, as it is
        // unique in the table.
        statement select(db,
                         "SELECT filename FROM " + table + " WHERE key IN (SELECT key FROM " + temp + ")");
        collect_handles(db, select.s, out);
    });
    return out;
}

// Finds the tracks by their stored hashes; nothing is recomputed here.
void metadb_index_manager_impl::refresh_hashes(const GUID& index_id, const std::vector<uint64_t>& hashes) {
    core_api::ensure_main_thread();
    dispatch_changes(handles_by_hashes(index_id, hashes), true);
}

void metadb_index_manager_impl::refresh_all() {
    core_api::ensure_main_thread();
    // Returns before the walk over the whole track table.
    if (!core_api::get_main_window()) return;
    dispatch_changes(get_all_handles_thorough(), true);
}

void metadb_index_manager_impl::library_handles_by_hash(const GUID& index_id, uint64_t hash,
                                                        metadb_handle_list_t& out) {
    // The library's membership test belongs to the main thread.
    core_api::ensure_main_thread();
    out.remove_all();
    const metadb_handle_list_t all = handles_by_hash(index_id, hash);
    library_manager* library = tlyn_library::library_manager_impl::instance();
    for (std::size_t i = 0; i < all.get_count(); ++i) {
        // Needed because an index covers tracks outside the library too: resync goes through all
        // of metadb.
        if (library->is_item_in_library(all[i])) out.add_item(all[i]);
    }
}

// Joins hashes that have data with hashes that have tracks, since either may lack the other. Data
// keys 1, 2 and track keys 2, 2, 3 give 1, 2, 3.
void metadb_index_manager_impl::get_all_hashes(const GUID& index_id, std::vector<uint64_t>& out) {
    out.clear();
    current_store().read([&](readScope2& scope) {
        out.clear();
        std::unordered_map<uint64_t, bool> seen;
        for (const std::string& sql : {"SELECT DISTINCT key FROM " + index_data_table_name(index_id),
                                       "SELECT key FROM " + index_table_name(index_id)}) {
            statement s(scope.db, sql);
            while (scope.db.Step(s.s)) {
                const auto key = static_cast<uint64_t>(sqlite3_column_int64(s.s, 0));
                if (seen.emplace(key, true).second) out.push_back(key);
            }
        }
    });
}

// Looks only for the tables, not at the registry, so an index in use answers true as well.
bool metadb_index_manager_impl::have_orphaned_data(const GUID& index_id) {
    bool result = false;
    current_store().read([&](readScope2& scope) {
        result = scope.db.DoesTableExist(index_table_name(index_id).c_str()) ||
                 scope.db.DoesTableExist(index_data_table_name(index_id).c_str());
    });
    return result;
}

void metadb_index_manager_impl::erase_orphaned_data(const GUID& index_id) {
    current_store().write([&](writeScope2& scope) {
        scope.db.Exec(("DROP TABLE IF EXISTS " + index_table_name(index_id)).c_str());
        scope.db.Exec(("DROP TABLE IF EXISTS " + index_data_table_name(index_id)).c_str());
        // The row has to go with the tables: add() takes its presence to mean that they exist and
        // would not create them again.
        statement s(scope.db, "DELETE FROM metadb_indexes WHERE name = ?");
        bind_text(s.s, 1, id_text(index_id));
        scope.db.Step(s.s);
    });
}

void metadb_index_manager_impl::index_hint(const GUID&) {}

// Unlike resync, this includes tracks without stored info.
metadb_handle_list_t get_all_handles_thorough() {
    metadb_handle_list_t out;
    current_store().read([&](readScope2& scope) {
        out.remove_all();
        statement s(scope.db, "SELECT name FROM metadb");
        while (scope.db.Step(s.s)) {
            const char* key = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 0));
            out.add_item(metadb_handle_create(parse_name_key(key ? key : "")));
        }
    });
    return out;
}

} // namespace metadb2
