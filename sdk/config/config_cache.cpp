#include "sdk/config/config_cache.h"

namespace tlyn::config_cache_detail {

void cacheBase::load() {
    std::lock_guard<std::mutex> lk(m_loadLock);
    if (m_loaded.load(std::memory_order_relaxed)) return;
    configStore::ptr store = configStore::get();
    // Registering before reading means a change that lands between the two
    // is not lost: the listener reads it again. A load that failed after
    // registering must not register a second time when it is repeated.
    if (!m_registered) {
        store->add_ref();
        m_store = store.get_ptr();
        store->addChangeListener(m_key, this);
        m_registered = true;
    }
    publish(read(*store));
    m_loaded.store(true, std::memory_order_release);
}

void cacheBase::changed() {
    publish(read(*m_store));
}

} // namespace tlyn::config_cache_detail

bool config_debugMode() {
    tlyn::configStore::ptr store;
    if (!std_api_try_get(store)) return false;
    return store->getConfigInt("core.debugMode", 0) != 0;
}

bool config_lowMemMode() {
    static const bool value = [] {
        tlyn::configStore::ptr store;
        if (!std_api_try_get(store)) return false;
        return store->getConfigInt("core.lowMemMode", 0) != 0;
    }();
    return value;
}
