// The core's configuration store: settings cached in memory, kept in
// "config.sqlite", written in batches by a background thread, with change
// listeners called on the main thread.
//
// Threads: every public operation may be called from any thread. Listeners
// run wherever the poster given at construction runs its functions (the main
// thread in the program). The write thread, "tlyn::configStore serializer",
// starts with the first change and ends at shutdown().
//
// Locks, outermost first; none is held while taking one listed before it:
//   transaction-scope lock (write side only briefly, at the start of a pass)
//   -> pending-write mutex (briefly) -> cache lock -> database lock.
// The cache lock is never held while waiting for the database lock, except in
// the recovery, which holds the database lock and then reads the caches.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "player/core/config/sqlite.h"
#include "sdk/config/config_store.h"

namespace tlyn {

// A lock whose read side many holders share and whose write side waits until
// nobody holds either side. Holding the read side keeps write passes out.
class readWriteLockAlt {
public:
    void acquireRead();
    void releaseRead();
    void acquireWrite();
    void releaseWrite();

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_readers = 0; // under m_lock
    int m_writers = 0; // under m_lock, 0 or 1
};

} // namespace tlyn

class config_store_impl : public tlyn::configStore2 {
public:
    // Runs a function later on the main thread; any thread may call it.
    using poster_t = std::function<void(std::function<void()>)>;

    struct options {
        // Folder holding config.sqlite. Empty: the core's profile folder,
        // read at first use.
        std::string folder;
        // Delivers listener calls. Empty: the SDK's main-thread queue.
        poster_t poster;
        // How long the write thread collects a burst of changes.
        double writeDelaySeconds = 1.0;
    };

    config_store_impl();
    explicit config_store_impl(options opts);
    // Stops the write thread after it has written what is pending.
    ~config_store_impl();
    config_store_impl(const config_store_impl&) = delete;
    config_store_impl& operator=(const config_store_impl&) = delete;

    // configStore
    service_ptr acquireTransactionScope() override;
    void flushPendingWrites() override;
    int64_t getConfigInt(const char* name, int64_t defaultValue) override;
    void setConfigInt(const char* name, int64_t value) override;
    void deleteConfigInt(const char* name) override;
    tlyn::string::ptr getConfigString(const char* name, const tlyn::string::ptr& defaultValue) override;
    void setConfigString(const char* name, const char* value) override;
    void deleteConfigString(const char* name) override;
    tlyn::memBlock::ptr getConfigBlob(const char* name, const tlyn::memBlock::ptr& defaultValue) override;
    void setConfigBlob(const char* name, const tlyn::memBlock::ptr& value) override;
    void setConfigBlob(const char* name, const void* data, std::size_t size) override;
    void deleteConfigBlob(const char* name) override;
    double getConfigFloat(const char* name, double defaultValue) override;
    void setConfigFloat(const char* name, double value) override;
    void deleteConfigFloat(const char* name) override;
    void addChangeListener(const char* name, tlyn::configStoreListener* listener) override;
    void removeChangeListener(const char* name, tlyn::configStoreListener* listener) override;
    tlyn::arrayMutable::ptr listNamesByPrefix(const char* prefix, bool allLevels) override;
    void announceChange(const char* name) override;

    // configStore2
    int64_t getConfigInt(const char* name, int64_t defaultValue, unsigned flags) override;
    void setConfigInt(const char* name, int64_t value, unsigned flags) override;
    void deleteConfigInt(const char* name, unsigned flags) override;
    tlyn::string::ptr getConfigString(const char* name, const tlyn::string::ptr& defaultValue,
                                      unsigned flags) override;
    void setConfigString(const char* name, const char* value, unsigned flags) override;
    void deleteConfigString(const char* name, unsigned flags) override;
    tlyn::memBlock::ptr getConfigBlob(const char* name, const tlyn::memBlock::ptr& defaultValue,
                                      unsigned flags) override;
    void setConfigBlob(const char* name, const tlyn::memBlock::ptr& value, unsigned flags) override;
    void setConfigBlob(const char* name, const void* data, std::size_t size, unsigned flags) override;
    void deleteConfigBlob(const char* name, unsigned flags) override;
    double getConfigFloat(const char* name, double defaultValue, unsigned flags) override;
    void setConfigFloat(const char* name, double value, unsigned flags) override;
    void deleteConfigFloat(const char* name, unsigned flags) override;

    // Handles one command-line token; true when it was one of the store's
    // switches ("/set-config-int:", ...), which always count as consumed.
    bool handleCommandLine(const char* token);

    // Ends the write thread after it has written what is pending (at most
    // ten more passes). Changes made later start it again, and it writes them
    // and ends at once. Waits for the thread.
    void shutdown();

    // One write pass on the calling thread. False when it failed; the names
    // then stay pending for the next pass.
    bool rewriterPass();

    // Full path of the settings file.
    std::string filePath();
    // Names waiting for a write pass.
    std::size_t pendingWriteCount();
    // Called with the text of every statement the connection runs (for
    // diagnostics); set before first use.
    void setStatementTrace(std::function<void(const char*)> trace);
    // The paths of the damaged files set aside (each under a name of its own
    // that holds the date and time) since the last call, oldest first; taken
    // once, so that each is reported once. Any thread.
    std::vector<std::string> takeSetAsideCopies();

private:
    struct listener_entry {
        uint64_t nextSequence = 0;
        std::map<uint64_t, tlyn::configStoreListener*> bySequence;
        std::map<tlyn::configStoreListener*, uint64_t> byListener;
    };
    struct write_op;

    // What the cache knows of one name, for each value type: nothing (its
    // has* flag clear), a known absence (flag set, no value) or the value.
    // One entry a name, made at its first use and kept while the store
    // lives: a setter hashes the name once, and the pending writes and the
    // passes hold the entry itself instead of copies of the name.
    struct name_entry {
        // The entry's key, zero-terminated; kept as long as the entry.
        std::string_view name;
        bool hasInt = false;
        bool hasReal = false;
        bool hasString = false;
        bool hasBlock = false;
        bool pending = false; // in m_pending; under m_pendingLock
        std::optional<int64_t> integer;
        std::optional<double> real;
        tlyn::string::ptr text;    // invalid: absent
        tlyn::memBlock::ptr block; // invalid: absent
    };
    // The entries by name. A start or an import makes thousands of them, so
    // each costs no allocation of its own: entries and the characters of
    // their names are cut from blocks, freed together with the store, and
    // the index is an open-addressed table of the entries' hashes beside
    // pointers to them (linear probing, at most half full), so that a look-up
    // hashes the name once and compares it only where the hashes match.
    class caches_t {
    public:
        caches_t() = default;
        caches_t(const caches_t&) = delete;
        caches_t& operator=(const caches_t&) = delete;

        // The name's entry; null when there is none.
        name_entry* find(std::string_view name);
        // The entry of the name, made when there is none. Entries never move
        // or go: pointers to them stay valid while the store lives.
        name_entry& entry(std::string_view name);
        // Calls visit(const name_entry&) for every entry, oldest first.
        template <typename Visit> void forEach(Visit visit) const {
            std::size_t left = m_count;
            for (const auto& block : m_entryBlocks)
                for (std::size_t i = 0; i < entryBlockSize && left > 0; ++i, --left)
                    visit(block[i]);
        }

    private:
        static constexpr std::size_t entryBlockSize = 1024;
        static constexpr std::size_t nameBlockSize = 64 * 1024;
        struct slot {
            std::size_t hash = 0;
            name_entry* entry = nullptr; // null: free
        };
        std::size_t home(std::size_t hash) const { return hash & (m_slots.size() - 1); }
        void grow();
        std::string_view keepName(std::string_view name);

        std::vector<slot> m_slots; // a power of two long, or empty
        std::size_t m_count = 0;
        std::vector<std::unique_ptr<name_entry[]>> m_entryBlocks;
        std::vector<std::unique_ptr<char[]>> m_nameBlocks;
        char* m_nameFree = nullptr; // in the last name block
        std::size_t m_nameLeft = 0;
    };

    struct name_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    // Database side; callers hold m_dbLock.
    void ensureOpenLocked();
    void openOrCreateLocked();
    void createSchema(CSQLite& db);
    void recoverCorruptedLocked();
    void clearStatementsLocked();
    sqlite3_stmt* statementLocked(const char* sql);
    void installTraceLocked();

    // Reads one value from the file under the database lock; false when
    // absent or unreadable. Recovers a corrupted file first.
    template <typename T, typename Read> bool readValue(const char* sql, const char* name, T& out, Read read);

    // Called with the cache lock released; entry stays valid.
    void markChanged(name_entry& entry);
    // Puts the entries in the order of their names' bytes.
    static void sortByName(std::vector<name_entry*>& entries);
    void notificationLoop();
    void serializerProc();

    const std::string& folder();
    std::string configPathLocked();

    options m_options;
    std::string m_folder; // resolved at first use, under m_dbLock

    // Guards m_caches.
    std::shared_mutex m_cacheLock;
    caches_t m_caches;

    // Serializes the connection and the statement cache.
    std::mutex m_dbLock;
    CSQLite m_db;
    bool m_ready = false;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    std::function<void(const char*)> m_trace;

    // Guards m_listeners and m_pendingNotify.
    std::mutex m_notifyLock;
    // Looked up by the setter's own text: no key is made for a set.
    std::unordered_map<std::string, listener_entry, name_hash, std::equal_to<>> m_listeners;
    std::unordered_set<std::string> m_pendingNotify;

    // Guards m_pending, m_shutdown and the start of m_serializer.
    std::mutex m_pendingLock;
    std::condition_variable m_pendingWake;
    // Entries with changes not yet written, each once (its pending flag).
    std::vector<name_entry*> m_pending;
    bool m_shutdown = false;
    bool m_serializerRunning = false;
    // Keeps the start and the join of the write thread apart.
    std::mutex m_threadLock;
    zcl::thread m_serializer;

    tlyn::readWriteLockAlt m_scopeLock;

    // Guards m_setAside: damaged files set aside and not yet reported.
    std::mutex m_setAsideLock;
    std::vector<std::string> m_setAside;
};

// The process's store, as registered with the service registry. Start-up hands
// it the command-line tokens (handleCommandLine) and shut-down stops its write
// thread (shutdown) once background tasks have ended.
config_store_impl& config_store_instance();
