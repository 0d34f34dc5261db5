// The index manager: per-track records of components, kept in tables of
// metadb.sqlite under 64-bit keys that each index's client computes from a
// track's info. Records are read from memory only, after the index was added
// in this run. Any thread except where noted.
#pragma once

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/metadb/metadb.h"

struct sqlite3_stmt;

namespace metadb2 {

class writeScope2;
class readScope2;

// "metadb_index_" and the GUID's own hexadecimal digits in 8_4_4_4_12 groups,
// and the same followed by "_data". Nothing but the GUID's digits ever goes
// into these names.
std::string index_table_name(const GUID& id);
std::string index_data_table_name(const GUID& id);

// The registered indexes at the start of a record write, each with an insert
// statement prepared on first use on the writer's connection.
struct index_snapshot_entry {
    GUID id;
    service_ptr_t<metadb_index_client> client;
    sqlite3_stmt* statement = nullptr;
};
class index_snapshot {
public:
    index_snapshot() = default;
    index_snapshot(index_snapshot&&) = default;
    ~index_snapshot();
    std::vector<index_snapshot_entry> entries;
};

index_snapshot index_client_snapshot();
// Stores the track's key for every index of the snapshot.
void update_index_keys(writeScope2& scope, index_snapshot& snapshot, const metadb_handle_ptr& handle,
                       const file_info& info);
// Marks every index of metadb_indexes without a registered client unsynced.
void mark_unregistered_indexes_unsynced(writeScope2& scope);

// Creates an index's row and tables, inside a write scope.
void initializeIndex(writeScope2& scope, const GUID& id, int64_t retention);

class metadb_index_manager_impl : public metadb_index_manager_v2 {
public:
    static metadb_index_manager_impl& instance();

    void add(const service_ptr_t<metadb_index_client>& client, const GUID& index_id,
             uint64_t retention) override;
    void remove(const GUID& index_id) override;
    void set_record(const GUID& index_id, uint64_t hash, const void* data, std::size_t size) override;
    void get_record(const GUID& index_id, uint64_t hash, std::vector<uint8_t>& out) override;
    void refresh_hashes(const GUID& index_id, const std::vector<uint64_t>& hashes) override;
    void refresh_all() override;
    void library_handles_by_hash(const GUID& index_id, uint64_t hash, metadb_handle_list_t& out) override;
    void get_all_hashes(const GUID& index_id, std::vector<uint64_t>& out) override;
    bool have_orphaned_data(const GUID& index_id) override;
    void erase_orphaned_data(const GUID& index_id) override;
    void index_hint(const GUID& index_id) override;
    service_ptr_t<metadb_index_transaction> begin_transaction() override;

    // Flushes queued writes first so that tracks just stored are found.
    metadb_handle_list_t handles_by_hash(const GUID& index_id, uint64_t hash);
    metadb_handle_list_t handles_by_hashes(const GUID& index_id, const std::vector<uint64_t>& hashes);

    using pending_map = std::map<GUID, std::unordered_map<uint64_t, std::vector<uint8_t>>, zcl::guid_less>;
    // Writes pending records and moves them into the cache. Throws the SQL
    // error (nothing written) when an index's tables are missing.
    void commit_pending(pending_map& pending);

    // Registered clients, copied under the registry lock.
    std::vector<std::pair<GUID, service_ptr_t<metadb_index_client>>> registered();

private:
    void resync(writeScope2& scope, metadb_index_client& client, const GUID& id);
    void preload(readScope2& scope, const GUID& id);

    // Guards m_clients.
    std::mutex m_registryLock;
    std::map<GUID, service_ptr_t<metadb_index_client>, zcl::guid_less> m_clients;
    // Guards m_cache: shared for lookups, exclusive for changes.
    std::shared_mutex m_cacheLock;
    pending_map m_cache;
};

// ---- Index data of older profiles ----
// A file of index data is records back to back: u32 size (0 ends the file),
// u64 key, 8 unused bytes, size bytes of value.

// Adds the records of the file to the index's data table; keys already
// present keep their value. A record cut short ends the import and keeps the
// ones before it. An unknown file size when a record exceeds 64 KiB:
// exception_io_no_length, nothing imported. Blocks; any thread.
void import_index_internal(const GUID& id, tamberlyne_io::file& f, tamberlyne_io::abort_callback& abort);
// The profile's "index-data/<id text>" into a new index; nothing when the
// file does not exist. Other I/O errors pass.
void import_legacy_index_file(const GUID& id);
// Every file of the profile's "index-data" folder named by a GUID (not the
// all-zero one), each into its index, made when missing; a file that fails
// with an I/O error is skipped. The folder stays as it is. profile: a local
// path or "file://" URL; null for the core's profile.
void import_index_data(tamberlyne_io::abort_callback& abort, const char* profile = nullptr);

// Every track of the store, as handles. A name without '+' throws
// zcl::exception_invalid_params.
metadb_handle_list_t get_all_handles_thorough();

} // namespace metadb2
