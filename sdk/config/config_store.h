// The configuration store: named, typed settings of the program and its
// components, kept in "config.sqlite" in the profile folder.
//
// Each value type (integer, real, string, byte block) is its own namespace: an
// integer and a string of the same name are two settings. Reads come from a
// memory cache after the first one; writes land in the cache at once and reach
// the file about a second later, in one transaction per burst, written by the
// store's own background thread. Every operation may be called from any thread
// and may block briefly on the store's locks; none takes an abort token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace tlyn {

// Told that a setting changed. Called on the main thread, after the store's
// cache holds the new value, once per burst of changes of each name it
// listens to. The store keeps a plain pointer: the owner removes the listener
// (on the main thread) before destroying it.
class configStoreListener {
public:
    virtual void changed() = 0;

protected:
    ~configStoreListener() = default;
};

class configStore : public service_base {
    TAM_SERVICE_INTERFACE(configStore, service_base,
                          {0x97AAD7FD, 0xB216, 0x4286, {0x9E, 0xB3, 0x18, 0x8D, 0x35, 0xEE, 0x84, 0x1C}})
public:
    using ptr = service_ptr_t<configStore>;

    // Position 3. While the returned object lives, no write pass starts, so
    // every change made meanwhile is written later in one transaction.
    // Several threads may hold scopes at once. A thread holding one must not
    // call flushPendingWrites or listNamesByPrefix (they wait for all scopes).
    virtual service_ptr acquireTransactionScope() = 0;
    // Position 4. Writes every pending change now, on the calling thread;
    // returns when done. Waits for transaction scopes to end first.
    virtual void flushPendingWrites() = 0;

    // Positions 5 to 17. Getters return the default when the setting is
    // absent or cannot be read; they never throw for a missing setting. The
    // first use opens (or creates, or rebuilds) the file and may throw
    // sqliteError when that is impossible.
    virtual int64_t getConfigInt(const char* name, int64_t defaultValue) = 0;
    // Changing to the value already held does nothing (no write, no notice).
    virtual void setConfigInt(const char* name, int64_t value) = 0;
    virtual void deleteConfigInt(const char* name) = 0;
    // defaultValue may be empty; so may the result then.
    virtual string::ptr getConfigString(const char* name, const string::ptr& defaultValue) = 0;
    virtual void setConfigString(const char* name, const char* value) = 0;
    virtual void deleteConfigString(const char* name) = 0;
    virtual memBlock::ptr getConfigBlob(const char* name, const memBlock::ptr& defaultValue) = 0;
    // An empty block stores zero bytes.
    virtual void setConfigBlob(const char* name, const memBlock::ptr& value) = 0;
    virtual void setConfigBlob(const char* name, const void* data, std::size_t size) = 0;
    virtual void deleteConfigBlob(const char* name) = 0;
    virtual double getConfigFloat(const char* name, double defaultValue) = 0;
    // Always counts as a change (reals are not compared).
    virtual void setConfigFloat(const char* name, double value) = 0;
    virtual void deleteConfigFloat(const char* name) = 0;

    // Position 18. Registers listener for changes of name (any value type).
    virtual void addChangeListener(const char* name, configStoreListener* listener) = 0;
    // Position 19. Unknown names and listeners are ignored.
    virtual void removeChangeListener(const char* name, configStoreListener* listener) = 0;
    // Position 20. Names stored under prefix + "." (any value type, each name
    // once). allLevels false keeps only names one level below the prefix.
    // Letter case is ignored for ASCII; "_" and "%" in the prefix are literal.
    // Writes pending changes first. Items are string objects.
    virtual arrayMutable::ptr listNamesByPrefix(const char* prefix, bool allLevels) = 0;
    // Position 21. Notifies the listeners of name without storing anything.
    virtual void announceChange(const char* name) = 0;

    // The one store; the fatal check unless exactly one exists.
    static ptr get() { return service_get_checked<configStore>(); }

    // Convenience forms.
    std::string getConfigStringText(const char* name, const char* defaultValue = "") {
        string::ptr value = getConfigString(name, nullptr);
        return value.is_valid() ? std::string(value->c_str()) : std::string(defaultValue);
    }
    bool getConfigBool(const char* name, bool defaultValue) {
        return getConfigInt(name, defaultValue ? 1 : 0) != 0;
    }
    void setConfigBool(const char* name, bool value) { setConfigInt(name, value ? 1 : 0); }
};

// Getter flag: read the file without keeping the outcome in the cache, for
// values consulted once.
inline constexpr unsigned configStoreFlagNoCache = 1;

// The extended interface: the value operations again, with flags.
class configStore2 : public configStore {
    TAM_SERVICE_INTERFACE(configStore2, configStore,
                          {0xD0C958DB, 0x59C0, 0x4C5E, {0x8C, 0xF2, 0x0D, 0xB5, 0xD7, 0x9E, 0x9A, 0x1E}})
public:
    using ptr = service_ptr_t<configStore2>;
    using configStore::deleteConfigBlob;
    using configStore::deleteConfigFloat;
    using configStore::deleteConfigInt;
    using configStore::deleteConfigString;
    using configStore::getConfigBlob;
    using configStore::getConfigFloat;
    using configStore::getConfigInt;
    using configStore::getConfigString;
    using configStore::setConfigBlob;
    using configStore::setConfigFloat;
    using configStore::setConfigInt;
    using configStore::setConfigString;

    // Positions 22 to 34. Setters and deleters ignore the flags.
    virtual int64_t getConfigInt(const char* name, int64_t defaultValue, unsigned flags) = 0;
    virtual void setConfigInt(const char* name, int64_t value, unsigned flags) = 0;
    virtual void deleteConfigInt(const char* name, unsigned flags) = 0;
    virtual string::ptr getConfigString(const char* name, const string::ptr& defaultValue,
                                        unsigned flags) = 0;
    virtual void setConfigString(const char* name, const char* value, unsigned flags) = 0;
    virtual void deleteConfigString(const char* name, unsigned flags) = 0;
    virtual memBlock::ptr getConfigBlob(const char* name, const memBlock::ptr& defaultValue,
                                        unsigned flags) = 0;
    virtual void setConfigBlob(const char* name, const memBlock::ptr& value, unsigned flags) = 0;
    virtual void setConfigBlob(const char* name, const void* data, std::size_t size, unsigned flags) = 0;
    virtual void deleteConfigBlob(const char* name, unsigned flags) = 0;
    virtual double getConfigFloat(const char* name, double defaultValue, unsigned flags) = 0;
    virtual void setConfigFloat(const char* name, double value, unsigned flags) = 0;
    virtual void deleteConfigFloat(const char* name, unsigned flags) = 0;
};

// A listener that calls a function, registered for one name while it lives.
// Create and destroy it on the main thread, where the calls arrive.
class config_change_listener_adapter : public configStoreListener {
public:
    config_change_listener_adapter(configStore::ptr store, const char* name, std::function<void()> fn)
        : m_store(std::move(store)), m_name(name), m_fn(std::move(fn)) {
        m_store->addChangeListener(m_name.c_str(), this);
    }
    ~config_change_listener_adapter() { m_store->removeChangeListener(m_name.c_str(), this); }
    config_change_listener_adapter(const config_change_listener_adapter&) = delete;
    config_change_listener_adapter& operator=(const config_change_listener_adapter&) = delete;

    void changed() override {
        if (m_fn) m_fn();
    }

private:
    configStore::ptr m_store;
    std::string m_name;
    std::function<void()> m_fn;
};

// Registers fn for changes of key while the returned object lives; the
// store is the one of the program when not given. Main thread, as the
// listener's calls.
std::unique_ptr<config_change_listener_adapter>
configStore_addNotifyFunction(configStore::ptr store, const char* key, std::function<void()> fn);
std::unique_ptr<config_change_listener_adapter> configStore_addNotifyFunction(const char* key,
                                                                              std::function<void()> fn);

// A GUID kept as its 36-character text ("XXXXXXXX-XXXX-..."); a missing value
// or one that is not such a text (braces allowed) reads as the default.
GUID getConfigGUID(configStore& store, const char* key, const GUID& defaultValue);
void setConfigGUID(configStore& store, const char* key, const GUID& value);

// Moves what is stored under from to the name to, value type by value type,
// and deletes it under from. A value type that to already holds keeps to's
// value: it was written later than the one under from. Nothing happens when
// from holds nothing. Any thread.
void moveConfigSetting(configStore& store, const char* from, const char* to);

} // namespace tlyn
