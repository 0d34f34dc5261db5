// Caches of named settings of the configuration store for hot paths: the
// first get() reads the setting and registers with the store, which then
// pushes every later change into the cache; after that a read is one atomic
// load, with no lock and no store access.
//
// Declare a cache as a global (or a member of an object that lives until the
// process ends: its registration with the store is never withdrawn):
//     constinit tlyn::configBoolCache g_bringToFront("core.shell.bringToFront", false);
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdk/config/config_store.h"

namespace tlyn {

namespace config_cache_detail {

// The one-time load shared by both caches: whether it completed, and the
// lock that serialises the first callers. A load that throws leaves the
// cache unloaded, so the next get() tries again. Also the listener the store
// calls after a change; the change is read on the main thread.
class cacheBase : private configStoreListener {
protected:
    constexpr cacheBase(const char* key) noexcept : m_key(key) {}
    ~cacheBase() = default;
    cacheBase(const cacheBase&) = delete;
    cacheBase& operator=(const cacheBase&) = delete;

    // The value as the store holds it now.
    virtual int64_t read(configStore& store) = 0;
    virtual void publish(int64_t value) = 0;

    // Loads on the first call (concurrent callers wait for it).
    void ensureLoaded() {
        if (!m_loaded.load(std::memory_order_acquire)) load();
    }

    const char* const m_key;

private:
    void load();
    void changed() override;

    std::atomic<bool> m_loaded{false};
    std::mutex m_loadLock;     // serialises the first loads
    bool m_registered = false; // under m_loadLock
    // Kept for the change calls, with a reference that is never given back:
    // the registration outlives every owner. Set once under m_loadLock.
    configStore* m_store = nullptr;
};

} // namespace config_cache_detail

// A boolean setting, stored as an integer: any non-zero number is true.
class configBoolCache final : private config_cache_detail::cacheBase {
public:
    constexpr configBoolCache(const char* key, bool defaultValue) noexcept
        : cacheBase(key), m_default(defaultValue) {}

    // Any thread. The first call may throw what the store throws (and is
    // then repeated by the next call); a missing store is the fatal check.
    bool get() {
        ensureLoaded();
        return m_value.load(std::memory_order_acquire) != 0;
    }

private:
    int64_t read(configStore& store) override { return store.getConfigInt(m_key, m_default ? 1 : 0) != 0; }
    void publish(int64_t value) override { m_value.exchange(value != 0 ? 1 : 0, std::memory_order_acq_rel); }

    const bool m_default;
    std::atomic<uint8_t> m_value{0};
};

class configIntCache final : private config_cache_detail::cacheBase {
public:
    constexpr configIntCache(const char* key, int64_t defaultValue) noexcept
        : cacheBase(key), m_default(defaultValue) {}

    // As configBoolCache::get.
    int64_t get() {
        ensureLoaded();
        return m_value.load(std::memory_order_acquire);
    }

private:
    int64_t read(configStore& store) override { return store.getConfigInt(m_key, m_default); }
    void publish(int64_t value) override { m_value.exchange(value, std::memory_order_acq_rel); }

    const int64_t m_default;
    std::atomic<int64_t> m_value{0};
};

} // namespace tlyn

// "core.debugMode", read from the store at every call; false when there is
// no store. Any thread.
bool config_debugMode();
// "core.lowMemMode", read once per process: later changes are seen after a
// restart. False when there is no store. Any thread.
bool config_lowMemMode();
