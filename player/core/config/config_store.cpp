// Value operations of the configuration store: the cached getters, the
// setters and deleters, listing by prefix and the command-line switches.
#include "player/core/config/config_store.h"

#include "foundation/zcl/stringLite.h"
#include "platform/shared/crash_info.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tlyn {

// Waits only while a writer holds the lock, not while one is waiting for it. A thread that already
// reads can therefore take a second read lock without blocking itself, as long as each acquire is
// paired with a release.
void readWriteLockAlt::acquireRead() {
    std::unique_lock<std::mutex> lk(m_lock);
    m_wake.wait(lk, [this] { return m_writers == 0; });
    ++m_readers;
}

void readWriteLockAlt::releaseRead() {
    std::lock_guard<std::mutex> lk(m_lock);
    // Only a waiting writer depends on the reader count, and it can proceed only at zero, so the
    // last reader alone has to wake the waiters.
    if (m_readers-- == 1) m_wake.notify_all();
}

// m_writers is 0 or 1 and is set only after both counts were seen at zero under m_lock, which is
// what makes the writer exclusive.
void readWriteLockAlt::acquireWrite() {
    std::unique_lock<std::mutex> lk(m_lock);
    m_wake.wait(lk, [this] { return m_writers == 0 && m_readers == 0; });
    m_writers = 1;
}

void readWriteLockAlt::releaseWrite() {
    std::lock_guard<std::mutex> lk(m_lock);
    m_writers = 0;
    // Several readers may be waiting beside other writers, so all are woken and each checks its
    // own condition again.
    m_wake.notify_all();
}

} // namespace tlyn

namespace {

void crashEvent(const std::string& text) {
    uPrintCrashInfo_OnEvent(text.c_str(), static_cast<std::ptrdiff_t>(text.size()));
}

// The line of a setter or deleter, from its parts: a start or an import sets
// thousands of values, so their lines are written in batches, and each is
// put together in a buffer the thread keeps.
void settingEvent(std::initializer_list<std::string_view> parts) {
    thread_local std::string line;
    // Clearing keeps the capacity, so later lines of the same thread seldom allocate.
    line.clear();
    for (std::string_view part : parts)
        line += part;
    uPrintCrashInfo_OnEventDeferred(line.data(), static_cast<std::ptrdiff_t>(line.size()));
}

// A value just read from the file goes into the cache, unless a setter that
// ran meanwhile cached a newer one, which is then the answer.
template <typename T> void keepRead(bool& cached, T& slot, T& value) {
    if (cached) {
        value = slot;
    } else {
        cached = true;
        slot = value;
    }
}

std::string floatText(double value) {
    char buffer[64];
    // Seventeen significant digits are enough to tell any two doubles apart, and the longest such
    // text fits well inside the buffer.
    std::snprintf(buffer, sizeof(buffer), "%.17g", value);
    return buffer;
}

// An optional "-", then decimal digits up to the first other character; no
// digits give 0. Wraps like the two's-complement arithmetic it mirrors
// instead of overflowing.
int64_t parseSwitchInt(const char* text) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

// The foundation's reading of decimal text, as every other setting typed by
// a user is read: leading spaces, "." or "," as the separator. A value no
// double holds is refused rather than stored as an infinity.
double parseSwitchFloat(const char* text) {
    const double value = zcl::text_to_float(text);
    if (!std::isfinite(value)) throw std::out_of_range(std::string("number out of range: ") + text);
    return value;
}

} // namespace

// ---- The cache's table ----

config_store_impl::name_entry* config_store_impl::caches_t::find(std::string_view name) {
    // A table that never held a name has no slots to probe, and the mask below would be
    // meaningless for size 0.
    if (m_slots.empty()) return nullptr;
    const std::size_t hash = name_hash()(name);
    for (std::size_t i = home(hash);; i = (i + 1) & (m_slots.size() - 1)) {
        const slot& at = m_slots[i];
        if (!at.entry) return nullptr;
        if (at.hash == hash && at.entry->name == name) return at.entry;
    }
}

// Finds or creates the entry for a name; m_cacheLock must be held exclusively. The reference stays
// valid when the table grows, because entries live in blocks that do not move and only the slots
// are rearranged. Setters rely on this when they use the entry after releasing the lock.
config_store_impl::name_entry& config_store_impl::caches_t::entry(std::string_view name) {
    // The table is at most half full: with 64 slots the check passes at 31 entries, as 32 * 2 is
    // 64, and grows at 32, as 33 * 2 is 66. It comes before the probe because growing changes the
    // positions.
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const std::size_t hash = name_hash()(name);
    std::size_t i = home(hash);
    for (; m_slots[i].entry; i = (i + 1) & (m_slots.size() - 1)) {
        const slot& at = m_slots[i];
        if (at.hash == hash && at.entry->name == name) return *at.entry;
    }
    // Entries are handed out in order, so a new block is due exactly when the count fills those
    // present. If keeping the name then fails, the count is unchanged and the next call uses the
    // block already added.
    if (m_count == m_entryBlocks.size() * entryBlockSize)
        m_entryBlocks.push_back(std::make_unique<name_entry[]>(entryBlockSize));
    name_entry& made = m_entryBlocks.back()[m_count % entryBlockSize];
    // The name is kept before the slot is taken, so that a failed allocation
    // leaves the table as it was.
    made.name = keepName(name);
    m_slots[i] = slot{hash, &made};
    ++m_count;
    return made;
}

void config_store_impl::caches_t::grow() {
    // The size starts at 64 and doubles, so it stays a power of two and size - 1 works as a mask.
    // The new array is allocated before anything changes, so a failure leaves the old table whole.
    std::vector<slot> larger(m_slots.empty() ? 64 : m_slots.size() * 2);
    const std::size_t mask = larger.size() - 1;
    for (const slot& at : m_slots) {
        if (!at.entry) continue;
        // Uses the kept hash, so no name is read again. The position must agree with the one
        // home() gives once the arrays are swapped. Names are already distinct, so the first free
        // slot will do.
        std::size_t i = at.hash & mask;
        while (larger[i].entry)
            i = (i + 1) & mask;
        larger[i] = at;
    }
    m_slots.swap(larger);
}

// Copies the name into storage that is never moved, so the returned view remains valid while the
// cache lives. The added zero lets its data() also serve as a C string.
std::string_view config_store_impl::caches_t::keepName(std::string_view name) {
    const std::size_t size = name.size() + 1;
    char* at;
    // Since longer names go elsewhere, closing a shared block wastes less than a quarter of it.
    if (size > nameBlockSize / 4) {
        // A long name gets a block of its own; the shared block stays open.
        m_nameBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        at = m_nameBlocks.back().get();
    } else {
        // The rest of the old shared block is given up here; names already placed in it stay where
        // they are.
        if (size > m_nameLeft) {
            m_nameBlocks.push_back(std::make_unique_for_overwrite<char[]>(nameBlockSize));
            m_nameFree = m_nameBlocks.back().get();
            m_nameLeft = nameBlockSize;
        }
        at = m_nameFree;
        m_nameFree += size;
        m_nameLeft -= size;
    }
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = 0;
    return std::string_view(at, name.size());
}

config_store_impl::config_store_impl() : config_store_impl(options{}) {}

config_store_impl::config_store_impl(options opts) : m_options(std::move(opts)) {
    if (!m_options.poster) m_options.poster = tlyn::postToMainThread;
}

config_store_impl::~config_store_impl() {
    shutdown();
    std::lock_guard<std::mutex> lk(m_dbLock);
    // SQLite does not fully close a connection that still has prepared statements, so these go
    // first.
    clearStatementsLocked();
    m_db.Close();
}

const std::string& config_store_impl::folder() {
    // An empty result is not remembered: each call asks again until a profile path is known. After
    // that the folder is fixed for the life of the store.
    if (m_folder.empty())
        m_folder = m_options.folder.empty() ? core_api::get_profile_path() : m_options.folder;
    return m_folder;
}

std::string config_store_impl::configPathLocked() {
    std::string path = folder();
    // Without a profile (a test's core) the settings live in memory: a file
    // in the working folder would be shared by every process started there.
    if (path.empty()) return ":memory:";
    if (path.back() != '/') path += '/';
    return path + "config.sqlite";
}

std::string config_store_impl::filePath() {
    std::lock_guard<std::mutex> lk(m_dbLock);
    return configPathLocked();
}

// ---- Getters ----

template <typename T, typename Read>
bool config_store_impl::readValue(const char* sql, const char* name, T& out, Read read) {
    std::lock_guard<std::mutex> lk(m_dbLock);
    ensureOpenLocked();
    try {
        sqlite3_stmt* statement = statementLocked(sql);
        // The name is bound as text up to its terminating zero, and SQLITE_TRANSIENT makes SQLite
        // take its own copy.
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_TRANSIENT);
        bool found = false;
        try {
            if (m_db.Step(statement)) {
                // read must copy what it needs: text and blob pointers from a column are no longer
                // valid after the reset below.
                out = read(statement);
                found = true;
            }
        } catch (...) {
            // The statement has to be reset on failure too, or it would stay in the middle of its
            // run and could hold the read transaction open.
            sqlite3_reset(statement);
            throw;
        }
        sqlite3_reset(statement);
        return found;
    } catch (const sqliteCorruptedError&) {
        try {
            // Recovery runs while m_dbLock is still held. The lookup is not repeated afterwards,
            // so this call reports no value, and a failed recovery is only logged.
            recoverCorruptedLocked();
        } catch (const std::exception& e) {
            crashEvent(std::string("configStore recovery failed: ") + e.what());
        }
    } catch (const std::exception&) {
        // Unreadable counts as absent; the caller gets the default.
    }
    return false;
}

int64_t config_store_impl::getConfigInt(const char* name, int64_t defaultValue) {
    return getConfigInt(name, defaultValue, 0);
}

// Answers from the cache, then from the file. The shared lock ends before readValue takes
// m_dbLock, so a slow read does not hold up other users of the cache, and a setter may slip in
// between; keepRead settles that case.
int64_t config_store_impl::getConfigInt(const char* name, int64_t defaultValue, unsigned flags) {
    {
        std::shared_lock<std::shared_mutex> lk(m_cacheLock);
        const name_entry* entry = m_caches.find(name);
        // hasInt with an empty optional means the name is known to have no value, which saves
        // another look at the file. The default itself is never cached, so two callers with
        // different defaults each get their own.
        if (entry && entry->hasInt) return entry->integer.value_or(defaultValue);
    }
    std::optional<int64_t> value;
    int64_t read = 0;
    if (readValue("SELECT value FROM configInts WHERE name = ?", name, read,
                  [](sqlite3_stmt* s) { return sqlite3_column_int64(s, 0); }))
        value = read;
    // The flag only prevents storing the result. A value that is already cached is still used
    // above.
    if (!(flags & tlyn::configStoreFlagNoCache)) {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        // A setter that ran while the file was read holds the newer value.
        name_entry& entry = m_caches.entry(name);
        keepRead(entry.hasInt, entry.integer, value);
    }
    return value.value_or(defaultValue);
}

double config_store_impl::getConfigFloat(const char* name, double defaultValue) {
    return getConfigFloat(name, defaultValue, 0);
}

// Follows the same path as the integer getter, but with its own table and cache fields, so one
// name can hold an integer and a real independently.
double config_store_impl::getConfigFloat(const char* name, double defaultValue, unsigned flags) {
    {
        std::shared_lock<std::shared_mutex> lk(m_cacheLock);
        const name_entry* entry = m_caches.find(name);
        if (entry && entry->hasReal) return entry->real.value_or(defaultValue);
    }
    std::optional<double> value;
    double read = 0;
    if (readValue("SELECT value FROM configReals WHERE name = ?", name, read,
                  [](sqlite3_stmt* s) { return sqlite3_column_double(s, 0); }))
        value = read;
    if (!(flags & tlyn::configStoreFlagNoCache)) {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        keepRead(entry.hasReal, entry.real, value);
    }
    return value.value_or(defaultValue);
}

tlyn::string::ptr config_store_impl::getConfigString(const char* name,
                                                     const tlyn::string::ptr& defaultValue) {
    return getConfigString(name, defaultValue, 0);
}

tlyn::string::ptr config_store_impl::getConfigString(const char* name, const tlyn::string::ptr& defaultValue,
                                                     unsigned flags) {
    {
        std::shared_lock<std::shared_mutex> lk(m_cacheLock);
        const name_entry* entry = m_caches.find(name);
        // A null pointer stands for no value, while an empty string is a valid object and is
        // returned as such and not replaced by the default.
        if (entry && entry->hasString) return entry->text.is_valid() ? entry->text : defaultValue;
    }
    tlyn::string::ptr value;
    readValue("SELECT value FROM configStrings WHERE name = ?", name, value, [](sqlite3_stmt* s) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // The byte count is asked for after sqlite3_column_text, so it is the length of the UTF-8
        // form. Passing it on keeps text that contains a zero byte whole.
        return tlyn::makeString(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    });
    if (!(flags & tlyn::configStoreFlagNoCache)) {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        keepRead(entry.hasString, entry.text, value);
    }
    return value.is_valid() ? value : defaultValue;
}

tlyn::memBlock::ptr config_store_impl::getConfigBlob(const char* name,
                                                     const tlyn::memBlock::ptr& defaultValue) {
    return getConfigBlob(name, defaultValue, 0);
}

tlyn::memBlock::ptr
config_store_impl::getConfigBlob(const char* name, const tlyn::memBlock::ptr& defaultValue, unsigned flags) {
    {
        std::shared_lock<std::shared_mutex> lk(m_cacheLock);
        const name_entry* entry = m_caches.find(name);
        if (entry && entry->hasBlock) return entry->block.is_valid() ? entry->block : defaultValue;
    }
    tlyn::memBlock::ptr value;
    readValue("SELECT value FROM configBlobs WHERE name = ?", name, value, [](sqlite3_stmt* s) {
        const void* data = sqlite3_column_blob(s, 0);
        const int size = sqlite3_column_bytes(s, 0);
        // SQLite gives a null pointer for a blob of length zero. Such a row still yields a valid
        // empty block, which is different from a missing row.
        return tlyn::makeMemBlock(data, data ? static_cast<std::size_t>(size) : 0);
    });
    if (!(flags & tlyn::configStoreFlagNoCache)) {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        keepRead(entry.hasBlock, entry.block, value);
    }
    return value.is_valid() ? value : defaultValue;
}

// ---- Setters and deleters ----

void config_store_impl::setConfigInt(const char* name, int64_t value) {
    setConfigInt(name, value, 0);
}

// Updates the cache at once and passes the entry on only if something changed. markChanged is
// called after m_cacheLock is released; the pointer is still good then, because entries do not
// move.
void config_store_impl::setConfigInt(const char* name, int64_t value, unsigned) {
    settingEvent({"setConfigInt(", name, ",", std::to_string(value), ")"});
    name_entry* changed = nullptr;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        // Without a cached value the call counts as a change, even if the file holds the same
        // number, since the file is not consulted here. The same goes for a name whose deletion is
        // cached.
        if (!entry.hasInt || !entry.integer || *entry.integer != value) {
            entry.hasInt = true;
            entry.integer = value;
            changed = &entry;
        }
    }
    if (changed) markChanged(*changed);
}

void config_store_impl::setConfigFloat(const char* name, double value) {
    setConfigFloat(name, value, 0);
}

// Unlike the integer setter this one compares nothing, so each call marks the entry, even with an
// equal value.
void config_store_impl::setConfigFloat(const char* name, double value, unsigned) {
    settingEvent({"setConfigFloat(", name, ",", floatText(value), ")"});
    name_entry* changed;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasReal = true;
        entry.real = value;
        changed = &entry;
    }
    markChanged(*changed);
}

void config_store_impl::setConfigString(const char* name, const char* value) {
    setConfigString(name, value, 0);
}

void config_store_impl::setConfigString(const char* name, const char* value, unsigned) {
    // A null value is stored as an empty string; removing the setting takes deleteConfigString.
    if (!value) value = "";
    const std::size_t length = std::strlen(value);
    // Crash reports leave the machine; a setting may hold a password or a
    // token, so only its size is logged.
    settingEvent({"setConfigString(", name, ",", std::to_string(length), " bytes)"});
    // Built before the lock is taken, so copying a long text does not hold up readers of the
    // cache. If the text proves unchanged, the object is simply dropped.
    tlyn::string::ptr object = tlyn::makeString(value, length);
    name_entry* changed = nullptr;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasString = true;
        // An absent or not yet read string has a null pointer here and counts as changed, which
        // also keeps strcmp from following it.
        if (entry.text.is_empty() || std::strcmp(entry.text->c_str(), value) != 0) {
            entry.text = object;
            changed = &entry;
        }
    }
    if (changed) markChanged(*changed);
}

void config_store_impl::setConfigBlob(const char* name, const tlyn::memBlock::ptr& value) {
    setConfigBlob(name, value, 0);
}

void config_store_impl::setConfigBlob(const char* name, const tlyn::memBlock::ptr& value, unsigned flags) {
    if (value.is_empty()) {
        // A null block is stored as a blob of length zero, not treated as a deletion, so a later
        // get returns an empty block and not the default.
        setConfigBlob(name, nullptr, 0, flags);
        return;
    }
    setConfigBlob(name, value->data(), value->size(), flags);
}

void config_store_impl::setConfigBlob(const char* name, const void* data, std::size_t size) {
    setConfigBlob(name, data, size, 0);
}

void config_store_impl::setConfigBlob(const char* name, const void* data, std::size_t size, unsigned) {
    settingEvent({"setConfigBlob(", name, ",", std::to_string(size), " bytes)"});
    tlyn::memBlock::ptr object = tlyn::makeMemBlock(data, size);
    name_entry* changed = nullptr;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasBlock = true;
        // The sizes are compared first, so memcmp never reads past the shorter block. It is
        // skipped for size 0, where data may be null.
        const bool same = entry.block.is_valid() && entry.block->size() == size &&
                          (size == 0 || std::memcmp(entry.block->data(), data, size) == 0);
        if (!same) {
            entry.block = object;
            changed = &entry;
        }
    }
    if (changed) markChanged(*changed);
}

void config_store_impl::deleteConfigInt(const char* name) {
    deleteConfigInt(name, 0);
}

// Leaves a marker in the cache: hasInt set with no number. Getters then return their default
// without reading the file, where the row may still exist. Only the integer of this name is
// affected; a string or blob with the same name stays.
void config_store_impl::deleteConfigInt(const char* name, unsigned) {
    settingEvent({"deleteConfigInt(", name, ")"});
    name_entry* changed;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasInt = true;
        entry.integer.reset();
        changed = &entry;
    }
    // Marked even if the cache held no value, because the file may have a row that was never read.
    markChanged(*changed);
}

void config_store_impl::deleteConfigFloat(const char* name) {
    deleteConfigFloat(name, 0);
}

void config_store_impl::deleteConfigFloat(const char* name, unsigned) {
    settingEvent({"deleteConfigFloat(", name, ")"});
    name_entry* changed;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasReal = true;
        entry.real.reset();
        changed = &entry;
    }
    markChanged(*changed);
}

void config_store_impl::deleteConfigString(const char* name) {
    deleteConfigString(name, 0);
}

void config_store_impl::deleteConfigString(const char* name, unsigned) {
    settingEvent({"deleteConfigString(", name, ")"});
    // Declared outside the locked block so that the old text, if this was its last reference, is
    // released after m_cacheLock and not under it.
    tlyn::string::ptr old;
    name_entry* changed;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasString = true;
        // The move has to leave the entry's pointer null, as that is what the getter takes for no
        // value.
        old = std::move(entry.text);
        changed = &entry;
    }
    markChanged(*changed);
}

void config_store_impl::deleteConfigBlob(const char* name) {
    deleteConfigBlob(name, 0);
}

void config_store_impl::deleteConfigBlob(const char* name, unsigned) {
    settingEvent({"deleteConfigBlob(", name, ")"});
    // Outlives the lock for the same reason as the string above; a blob can be large, so freeing
    // it may take a while.
    tlyn::memBlock::ptr old;
    name_entry* changed;
    {
        std::unique_lock<std::shared_mutex> lk(m_cacheLock);
        name_entry& entry = m_caches.entry(name);
        entry.hasBlock = true;
        old = std::move(entry.block);
        changed = &entry;
    }
    markChanged(*changed);
}

// ---- Listing ----

tlyn::arrayMutable::ptr config_store_impl::listNamesByPrefix(const char* prefix, bool allLevels) {
    // The query sees only the file, so values that so far exist only in the cache must be written
    // first. This comes before m_dbLock is taken below.
    flushPendingWrites();

    // LIKE treats "_" and "%" as wildcards; the prefix means them literally.
    std::string escaped;
    for (const char* p = prefix; *p; ++p) {
        // The backslash is escaped as well, since the ESCAPE clause gives it a meaning of its own:
        // "a_b" becomes "a\_b" and no longer matches "axb".
        if (*p == '\\' || *p == '_' || *p == '%') escaped += '\\';
        escaped += *p;
    }
    const std::string oneLevel = CSQLite::QuoteString((escaped + ".%").c_str());
    const std::string deeper = CSQLite::QuoteString((escaped + ".%.%").c_str());

    std::string sql;
    for (const char* table : {"configInts", "configReals", "configBlobs", "configStrings"}) {
        // UNION, unlike UNION ALL, drops duplicates, so a name that has both an integer and a
        // string is listed once.
        if (!sql.empty()) sql += " UNION ";
        sql += std::string("SELECT name FROM ") + table + " WHERE name LIKE " + oneLevel + " ESCAPE '\\'";
        if (!allLevels) sql += " AND name NOT LIKE " + deeper + " ESCAPE '\\'";
    }

    tlyn::arrayMutable::ptr result = tlyn::makeArrayMutable();
    std::lock_guard<std::mutex> lk(m_dbLock);
    ensureOpenLocked();
    // The SQL text contains the prefix, so the statement is prepared for this call alone and
    // finalized on both ways out. Unlike in the getters, errors here are passed on to the caller.
    sqlite3_stmt* statement = m_db.Prepare(sql.c_str());
    try {
        while (m_db.Step(statement)) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            result->add(tlyn::makeString(name ? name : ""));
        }
    } catch (...) {
        CSQLite::Finalize(statement);
        throw;
    }
    CSQLite::Finalize(statement);
    return result;
}

// ---- Command line ----

bool config_store_impl::handleCommandLine(const char* token) {
    enum class action { setInt, setString, setFloat, delInt, delString, delFloat, delBlob };
    // The order of the rows does not matter: every prefix ends in a colon and none is the
    // beginning of another.
    static constexpr struct {
        const char* prefix;
        action what;
    } switches[] = {
        {"/set-config-int:", action::setInt},          {"/set-config-string:", action::setString},
        {"/set-config-float:", action::setFloat},      {"/delete-config-int:", action::delInt},
        {"/delete-config-string:", action::delString}, {"/delete-config-float:", action::delFloat},
        {"/delete-config-blob:", action::delBlob},
    };
    for (const auto& sw : switches) {
        const std::size_t length = std::strlen(sw.prefix);
        if (std::strncmp(token, sw.prefix, length) != 0) continue;
        const char* argument = token + length;
        try {
            // For the deleting switches the whole rest of the token is the name, including any "="
            // in it.
            std::string name = argument;
            const char* value = nullptr;
            if (sw.what == action::setInt || sw.what == action::setString || sw.what == action::setFloat) {
                // Splits at the first "=", so "/set-config-string:a=b=c" sets a to "b=c". The
                // value may be empty; for an integer that gives 0.
                const char* equals = std::strchr(argument, '=');
                // Without "=" nothing is set and no message appears, but the token still counts as
                // handled.
                if (!equals) return true;
                name.assign(argument, equals);
                value = equals + 1;
            }
            switch (sw.what) {
            case action::setInt:
                setConfigInt(name.c_str(), parseSwitchInt(value));
                break;
            case action::setString:
                setConfigString(name.c_str(), value);
                break;
            case action::setFloat:
                // A number that is not finite throws before the setter runs, so the old value
                // stays and the handler below reports the error.
                setConfigFloat(name.c_str(), parseSwitchFloat(value));
                break;
            case action::delInt:
                deleteConfigInt(name.c_str());
                break;
            case action::delString:
                deleteConfigString(name.c_str());
                break;
            case action::delFloat:
                deleteConfigFloat(name.c_str());
                break;
            case action::delBlob:
                deleteConfigBlob(name.c_str());
                break;
            }
        } catch (const std::exception& e) {
            // The error ends here and is only printed, so one bad switch does not keep the caller
            // from handling its next token.
            console_broadcast((std::string("/set-config error: ") + e.what()).c_str());
        }
        return true;
    }
    return false;
}
