// Stored repository variables in the player's configuration store.
#include "plugins/video/criteria/repo/store.h"

#include <atomic>

#include "plugins/video/core/log/log_core.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"

namespace cr::repo {

namespace {

// Built on first use, since StoredRepo constructors run during static initialization and may come
// before the statics of this file.
std::vector<StoredRepo*>& List() {
    static std::vector<StoredRepo*> list;
    return list;
}

class StringWriter final : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        text.append(static_cast<const char*>(buffer), bytes);
    }
    std::string text;
};

tlyn::configStore::ptr Store() {
    tlyn::configStore::ptr store;
    if (!std_api_try_get(store)) throw std::logic_error("the configuration store is not available");
    return store;
}

class StoredReposInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        // The exchange lets a single call through at stage 10; another pass would connect the save
        // handler twice, and each change would be written twice.
        static std::atomic<bool> done{false};
        if (stage != 10 || done.exchange(true)) return;
        tlyn::configStore::ptr store;
        // Without a store (a host that has none) the lists live in memory.
        if (!std_api_try_get(store)) return;
        for (StoredRepo* repo : List()) {
            try {
                LoadFromConfigStore(*repo);
            } catch (const tamberlyne_io::exception_io_data&) {
                // Logged and reset by the read wrapper.
            }
            // Connected after the load, so a change signalled while loading is not written
            // straight back. It is connected after a bad blob too, so later edits are still saved.
            repo->changed.connect([repo] {
                try {
                    SaveToConfigStore(*repo);
                } catch (const std::exception&) {
                    // Logged by the write wrapper.
                }
            });
        }
    }
};
service_factory_single_t<StoredReposInit> g_stored_repos_init;

} // namespace

// The list keeps the bare pointer and has no removal, so the object must never be destroyed before
// the list's last use.
StoredRepo::StoredRepo(const GUID& guid) : cfgex_repo(guid) {
    set_in_config_store();
    List().push_back(this);
}

const std::vector<StoredRepo*>& StoredRepos() {
    return List();
}

void LoadFromConfigStore(cfgex_repo& repo) {
    // The reader works on the blob's own memory, so the blob stays in a local until set_data_raw
    // returns.
    const auto blob = Store()->getConfigBlob(cfg_var_store_key(repo.get_guid()).c_str(), tlyn::memBlock::ptr());
    if (blob.is_empty()) return;
    tamberlyne_io::memory_stream_reader reader(blob->data(), blob->size());
    repo.set_data_raw(&reader, blob->size(), tamberlyne_io::g_abort_dummy);
}

void SaveToConfigStore(cfgex_repo& repo) {
    // The value is first written out completely in memory; if store throws, setConfigBlob is not
    // reached and the previous blob stays.
    StringWriter writer;
    repo.store(writer, tamberlyne_io::g_abort_dummy);
    Store()->setConfigBlob(cfg_var_store_key(repo.get_guid()).c_str(), writer.text.data(), writer.text.size());
}

} // namespace cr::repo
