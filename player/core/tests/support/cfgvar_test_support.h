// Helpers of the configuration-variable tests: a core API that serves this
// test program's own factories with the configuration store swapped for one
// the test starts on a temporary folder, memory streams, and a stand-in for
// the main thread's queue that delivers the store's change notices. The core
// takes the thread that first asks for it as the main thread.
// Header only, so the other test programs of the module do not link it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/window.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "sdk/service/core_api.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"
#include "sdk/testing/test_core_api.h"

namespace cfgvar_test {

// The program's test core: this test program's own factories, with the
// configuration store swapped for whichever one the test installed.
class test_core final : public tam_testing::test_core_api {
public:
    test_core() : test_core_api(service_factory_base::list_head()) {
        pin_main_thread();
        profile_path = "";
        clear_class(tlyn::configStore::class_guid);
    }

    // The store every lookup finds from now on; null: no store at all.
    void set_store(tlyn::configStore* store) {
        clear_class(tlyn::configStore::class_guid);
        if (store) add<tlyn::configStore>(store);
    }
};

// One core for the whole program, made on the thread that runs the tests.
inline test_core& core() {
    static test_core* made = [] {
        auto* api = new test_core();
        g_core_api = api;
        return api;
    }();
    return *made;
}

// Stands in for the main thread's queue: posted functions run when the test
// thread drains it.
class mainQueue {
public:
    void post(std::function<void()> fn) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_queue.push_back(std::move(fn));
        ++m_posted;
    }
    int drain() {
        int ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lk(m_lock);
                if (m_queue.empty()) return ran;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
            ++ran;
        }
    }
    // How many functions were posted in all, run or not.
    int posted() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_posted;
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
    int m_posted = 0;
};

// A real store on config.sqlite in a temporary folder, installed as the
// process's store while it lives.
class storeHarness {
public:
    using store_t = service_impl_single_t<config_store_impl>;

    storeHarness() { start(); }
    ~storeHarness() { stop(); }

    // Writes what is pending, closes the file and opens it again.
    void restart() {
        stop();
        start();
    }
    store_t& store() { return *m_store; }
    std::string file() const { return folder / "config.sqlite"; }
    std::string query(const std::string& sql) {
        m_store->flushPendingWrites();
        return sqltest::sqlite3Query(file(), sql);
    }
    // Runs the change notices the store has posted.
    int deliver() { return queue.drain(); }

    sqltest::tempFolder folder;
    mainQueue queue;

private:
    void start() {
        config_store_impl::options opts;
        opts.folder = folder.path();
        opts.poster = [this](std::function<void()> fn) { queue.post(std::move(fn)); };
        opts.writeDelaySeconds = 60.0; // tests flush themselves
        m_store = std::make_unique<store_t>(opts);
        core().set_store(m_store.get());
    }
    // Notices still queued refer to the store: they run before it goes.
    void stop() {
        queue.drain();
        core().set_store(nullptr);
        m_store.reset();
    }

    std::unique_ptr<store_t> m_store;
};

class memoryReader final : public tamberlyne_io::stream_reader {
public:
    explicit memoryReader(std::string data) : m_data(std::move(data)) {}
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        const std::size_t n = std::min(bytes, m_data.size() - m_pos);
        std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    std::size_t position() const { return m_pos; }

private:
    std::string m_data;
    std::size_t m_pos = 0;
};

class memoryWriter final : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        data.append(static_cast<const char*>(buffer), bytes);
    }
    std::string data;
};

// A legacy record: the GUID in memory order, a 32-bit little-endian size,
// the data.
inline std::string legacyRecord(const GUID& guid, const std::string& data) {
    std::string out;
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(guid.Data1, 4);
    put(guid.Data2, 2);
    put(guid.Data3, 2);
    out.append(reinterpret_cast<const char*>(guid.Data4), 8);
    put(data.size(), 4);
    return out + data;
}

inline std::string le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

} // namespace cfgvar_test

namespace cfgvar_test {

// Forwards to a real store and counts the calls the tests care about.
class countingStore : public tlyn::configStore {
public:
    explicit countingStore(tlyn::configStore& inner) : m_inner(inner) {}

    std::atomic<int> getInt{0}, setInt{0}, setString{0}, setBlob{0}, deleteBlob{0}, addListener{0};
    // Runs inside every getConfigInt, before the real read.
    std::function<void()> onGetInt;

    service_ptr acquireTransactionScope() override { return m_inner.acquireTransactionScope(); }
    void flushPendingWrites() override { m_inner.flushPendingWrites(); }
    int64_t getConfigInt(const char* name, int64_t defaultValue) override {
        ++getInt;
        if (onGetInt) onGetInt();
        return m_inner.getConfigInt(name, defaultValue);
    }
    void setConfigInt(const char* name, int64_t value) override {
        ++setInt;
        m_inner.setConfigInt(name, value);
    }
    void deleteConfigInt(const char* name) override { m_inner.deleteConfigInt(name); }
    tlyn::string::ptr getConfigString(const char* name, const tlyn::string::ptr& defaultValue) override {
        return m_inner.getConfigString(name, defaultValue);
    }
    void setConfigString(const char* name, const char* value) override {
        ++setString;
        m_inner.setConfigString(name, value);
    }
    void deleteConfigString(const char* name) override { m_inner.deleteConfigString(name); }
    tlyn::memBlock::ptr getConfigBlob(const char* name, const tlyn::memBlock::ptr& defaultValue) override {
        return m_inner.getConfigBlob(name, defaultValue);
    }
    void setConfigBlob(const char* name, const tlyn::memBlock::ptr& value) override {
        ++setBlob;
        m_inner.setConfigBlob(name, value);
    }
    void setConfigBlob(const char* name, const void* data, std::size_t size) override {
        ++setBlob;
        m_inner.setConfigBlob(name, data, size);
    }
    void deleteConfigBlob(const char* name) override {
        ++deleteBlob;
        m_inner.deleteConfigBlob(name);
    }
    double getConfigFloat(const char* name, double defaultValue) override {
        return m_inner.getConfigFloat(name, defaultValue);
    }
    void setConfigFloat(const char* name, double value) override { m_inner.setConfigFloat(name, value); }
    void deleteConfigFloat(const char* name) override { m_inner.deleteConfigFloat(name); }
    void addChangeListener(const char* name, tlyn::configStoreListener* listener) override {
        ++addListener;
        m_inner.addChangeListener(name, listener);
    }
    void removeChangeListener(const char* name, tlyn::configStoreListener* listener) override {
        m_inner.removeChangeListener(name, listener);
    }
    tlyn::arrayMutable::ptr listNamesByPrefix(const char* prefix, bool allLevels) override {
        return m_inner.listNamesByPrefix(prefix, allLevels);
    }
    void announceChange(const char* name) override { m_inner.announceChange(name); }

private:
    tlyn::configStore& m_inner;
};

// Installs a counting store over the harness's real one while it lives.
class countingScope {
public:
    explicit countingScope(storeHarness& harness) : counts(harness.store()), m_harness(harness) {
        core().set_store(&counts);
    }
    ~countingScope() { core().set_store(&m_harness.store()); }
    countingScope(const countingScope&) = delete;
    countingScope& operator=(const countingScope&) = delete;

    service_impl_single_t<countingStore> counts;

private:
    storeHarness& m_harness;
};

} // namespace cfgvar_test
