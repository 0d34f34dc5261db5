// How changes leave the configuration store's memory: the pending-write set,
// the write thread and its passes, transaction scopes, and the change
// listeners called on the main thread.
#include "player/core/config/config_store.h"

#include "platform/shared/crash_info.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace {

// How many passes the write thread still makes after shut-down began while
// they keep failing: the program must end even when the file stays locked.
constexpr int shutdownPassBudget = 10;

} // namespace

// Names of a burst mostly share a long prefix ("ui.columns.", a component's
// own), which a comparison of whole names reads again each time. Past the
// prefix all share, the next eight bytes, as one big-endian number, order
// nearly every pair; only names equal there compare their rest. Names hold
// no zero byte, so the zeros that pad a short one order it first, as a
// comparison of the names would.
void config_store_impl::sortByName(std::vector<name_entry*>& entries) {
    if (entries.size() < 2) return;
    std::size_t shared = entries.front()->name.size();
    for (const name_entry* entry : entries) {
        const std::string_view first = entries.front()->name.substr(0, shared);
        const std::string_view name = entry->name;
        std::size_t same = 0;
        while (same < first.size() && same < name.size() && first[same] == name[same])
            ++same;
        shared = same;
    }
    struct keyed {
        uint64_t key;
        name_entry* entry;
    };
    std::vector<keyed> order;
    order.reserve(entries.size());
    for (name_entry* entry : entries) {
        const std::string_view rest = entry->name.substr(shared);
        uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i)
            key = key << 8 | (i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0u);
        order.push_back({key, entry});
    }
    const std::size_t tail = shared + 8;
    std::sort(order.begin(), order.end(), [tail](const keyed& a, const keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        const std::string_view left = a.entry->name, right = b.entry->name;
        return left.substr(std::min(tail, left.size())) < right.substr(std::min(tail, right.size()));
    });
    for (std::size_t i = 0; i < order.size(); ++i)
        entries[i] = order[i].entry;
}

// One name and value type of a pass, with the value the cache held (none for
// a deletion).
struct config_store_impl::write_op {
    enum class kind { integer, real, text, block };
    kind what;
    // The entry's key, zero-terminated: kept while the store lives.
    std::string_view name;
    std::optional<int64_t> integer;
    std::optional<double> real;
    tlyn::string::ptr text;
    tlyn::memBlock::ptr block;

    bool hasValue() const {
        switch (what) {
        case kind::integer:
            return integer.has_value();
        case kind::real:
            return real.has_value();
        case kind::text:
            return text.is_valid();
        case kind::block:
            return block.is_valid();
        }
        return false;
    }
};

// ---- Transaction scopes and flushing ----

service_ptr config_store_impl::acquireTransactionScope() {
    m_scopeLock.acquireRead();
    try {
        return tlyn::newCallbackObject([this] { m_scopeLock.releaseRead(); });
    } catch (...) {
        m_scopeLock.releaseRead();
        throw;
    }
}

void config_store_impl::flushPendingWrites() {
    rewriterPass();
}

std::size_t config_store_impl::pendingWriteCount() {
    std::lock_guard<std::mutex> lk(m_pendingLock);
    return m_pending.size();
}

// ---- Marking changes ----

void config_store_impl::markChanged(name_entry& entry) {
    announceChange(entry.name.data());
    bool start = false;
    {
        std::lock_guard<std::mutex> lk(m_pendingLock);
        const bool first = m_pending.empty();
        if (!entry.pending) {
            entry.pending = true;
            m_pending.push_back(&entry);
        }
        if (m_serializerRunning) {
            // The write thread waits only for the first change of a burst;
            // waking it for each of the others would cost a switch apiece.
            if (first) m_pendingWake.notify_all();
        } else {
            m_serializerRunning = true;
            start = true;
        }
    }
    if (start) {
        // start() first joins a run that has just ended.
        std::lock_guard<std::mutex> lk(m_threadLock);
        m_serializer.start([this](zcl::thread::arg_t) { serializerProc(); }, zcl::thread_priority_lowest);
    }
}

void config_store_impl::shutdown() {
    {
        std::lock_guard<std::mutex> lk(m_pendingLock);
        m_shutdown = true;
        m_pendingWake.notify_all();
    }
    std::lock_guard<std::mutex> lk(m_threadLock);
    m_serializer.join();
}

void config_store_impl::serializerProc() {
    zcl::set_thread_name("tlyn::configStore serializer");
    int budget = shutdownPassBudget;
    std::unique_lock<std::mutex> lk(m_pendingLock);
    for (;;) {
        if (m_shutdown && (m_pending.empty() || --budget == 0)) break;
        m_pendingWake.wait(lk, [this] { return !m_pending.empty() || m_shutdown; });
        // Collect the rest of the burst, unless the program is ending.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(m_options.writeDelaySeconds));
        m_pendingWake.wait_until(lk, until, [this] { return m_shutdown; });
        lk.unlock();
        rewriterPass();
        lk.lock();
    }
    m_serializerRunning = false;
}

bool config_store_impl::rewriterPass() {
    std::vector<name_entry*> names;
    m_scopeLock.acquireWrite();
    {
        std::lock_guard<std::mutex> lk(m_pendingLock);
        names.swap(m_pending);
        for (name_entry* entry : names)
            entry->pending = false;
    }
    m_scopeLock.releaseWrite();
    if (names.empty()) return true;

    // In key order each row lands beside the last one in the table's index,
    // instead of on a page of its own: a burst of thousands is written at the
    // speed of an append. Each name is there once, and its types follow in
    // the order of write_op::kind, so sorting the names orders the writes.
    sortByName(names);

    std::vector<write_op> ops;
    ops.reserve(names.size());
    {
        std::shared_lock<std::shared_mutex> lk(m_cacheLock);
        for (const name_entry* entry : names) {
            if (entry->hasInt)
                ops.push_back({write_op::kind::integer, entry->name, entry->integer, {}, {}, {}});
            if (entry->hasReal) ops.push_back({write_op::kind::real, entry->name, {}, entry->real, {}, {}});
            if (entry->hasString) ops.push_back({write_op::kind::text, entry->name, {}, {}, entry->text, {}});
            if (entry->hasBlock)
                ops.push_back({write_op::kind::block, entry->name, {}, {}, {}, entry->block});
        }
    }

    bool ok = true;
    {
        std::lock_guard<std::mutex> lk(m_dbLock);
        try {
            ensureOpenLocked();
            m_db.BeginTransaction();
            static constexpr const char* inserts[] = {
                "INSERT OR REPLACE INTO configInts (name, value) VALUES (?, ?)",
                "INSERT OR REPLACE INTO configReals (name, value) VALUES (?, ?)",
                "INSERT OR REPLACE INTO configStrings (name, value) VALUES (?, ?)",
                "INSERT OR REPLACE INTO configBlobs (name, value) VALUES (?, ?)",
            };
            static constexpr const char* deletes[] = {
                "DELETE FROM configInts WHERE name = ?",
                "DELETE FROM configReals WHERE name = ?",
                "DELETE FROM configStrings WHERE name = ?",
                "DELETE FROM configBlobs WHERE name = ?",
            };
            // Looked up once a pass, when first needed, not once a value.
            sqlite3_stmt* insertStatements[4] = {};
            sqlite3_stmt* deleteStatements[4] = {};
            for (const write_op& op : ops) {
                const auto index = static_cast<std::size_t>(op.what);
                const bool store = op.hasValue();
                sqlite3_stmt*& slot = store ? insertStatements[index] : deleteStatements[index];
                if (!slot) slot = statementLocked(store ? inserts[index] : deletes[index]);
                sqlite3_stmt* statement = slot;
                // The name outlives the step and the reset that follows it.
                sqlite3_bind_text(statement, 1, op.name.data(), static_cast<int>(op.name.size()),
                                  SQLITE_STATIC);
                if (store) {
                    switch (op.what) {
                    case write_op::kind::integer:
                        sqlite3_bind_int64(statement, 2, *op.integer);
                        break;
                    case write_op::kind::real:
                        sqlite3_bind_double(statement, 2, *op.real);
                        break;
                    case write_op::kind::text:
                        sqlite3_bind_text(statement, 2, op.text->c_str(), -1, SQLITE_TRANSIENT);
                        break;
                    case write_op::kind::block:
                        // A zero-length block is stored as an empty blob, not NULL.
                        sqlite3_bind_blob64(statement, 2, op.block->size() ? op.block->data() : "",
                                            op.block->size(), SQLITE_TRANSIENT);
                        break;
                    }
                }
                try {
                    while (m_db.Step(statement)) {
                    }
                } catch (...) {
                    sqlite3_reset(statement);
                    throw;
                }
                sqlite3_reset(statement);
            }
            // No statement keeps a pointer into the names of this pass.
            for (sqlite3_stmt* statement : insertStatements)
                if (statement) sqlite3_clear_bindings(statement);
            for (sqlite3_stmt* statement : deleteStatements)
                if (statement) sqlite3_clear_bindings(statement);
            m_db.CommitTransaction();
        } catch (const std::exception& e) {
            ok = false;
            try {
                m_db.RollbackTransaction();
            } catch (...) {
                // The depth is zero either way; SQLite drops an unfinished
                // transaction when it fails to start the next one cleanly.
            }
            if (dynamic_cast<const sqliteCorruptedError*>(&e)) {
                try {
                    recoverCorruptedLocked();
                } catch (const std::exception& inner) {
                    uPrintCrashInfo_OnEvent(
                        (std::string("configStore recovery failed: ") + inner.what()).c_str(), -1);
                }
            }
        }
    }

    if (!ok) {
        // Nothing is lost: the next pass writes these names from the then
        // current cache contents.
        std::lock_guard<std::mutex> lk(m_pendingLock);
        for (name_entry* entry : names) {
            if (entry->pending) continue;
            entry->pending = true;
            m_pending.push_back(entry);
        }
    }
    return ok;
}

// ---- Change listeners ----

void config_store_impl::announceChange(const char* name) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lk(m_notifyLock);
        // Most settings have no listener: no key is made for the look-up then.
        if (m_listeners.empty() || m_listeners.find(name) == m_listeners.end()) return;
        post = m_pendingNotify.empty();
        m_pendingNotify.insert(name);
    }
    // One loop per burst: later names join the set the queued loop will read.
    if (post) m_options.poster([this] { notificationLoop(); });
}

void config_store_impl::addChangeListener(const char* name, tlyn::configStoreListener* listener) {
    std::lock_guard<std::mutex> lk(m_notifyLock);
    listener_entry& entry = m_listeners[name];
    const uint64_t sequence = entry.nextSequence++;
    entry.bySequence[sequence] = listener;
    entry.byListener[listener] = sequence;
}

void config_store_impl::removeChangeListener(const char* name, tlyn::configStoreListener* listener) {
    std::lock_guard<std::mutex> lk(m_notifyLock);
    auto it = m_listeners.find(name);
    if (it == m_listeners.end()) return;
    listener_entry& entry = it->second;
    auto found = entry.byListener.find(listener);
    if (found == entry.byListener.end()) return;
    entry.bySequence.erase(found->second);
    entry.byListener.erase(found);
    if (entry.byListener.empty()) m_listeners.erase(it);
}

void config_store_impl::notificationLoop() {
    std::vector<tlyn::configStoreListener*> calls;
    {
        std::lock_guard<std::mutex> lk(m_notifyLock);
        for (const std::string& name : m_pendingNotify) {
            auto it = m_listeners.find(name);
            if (it == m_listeners.end() || it->second.bySequence.empty()) continue;
            uPrintCrashInfo_OnEvent(("Notifying change of configuration variable: " + name).c_str(), -1);
            for (const auto& [sequence, listener] : it->second.bySequence)
                calls.push_back(listener);
        }
        m_pendingNotify.clear();
    }
    if (calls.empty()) return;
    uPrintCrashInfo_OnEvent(" >> Config notify loop", -1);
    for (tlyn::configStoreListener* listener : calls)
        listener->changed();
    uPrintCrashInfo_OnEvent(" << Config notify loop", -1);
}
