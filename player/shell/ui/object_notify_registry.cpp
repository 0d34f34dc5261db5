// The keyed notification registry: callbacks registered per object address,
// told when someone calls notify for that address. Main thread only.
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sdk/service/core_api.h"
#include "sdk/ui/ui_selection.h"

namespace tlyn_shell {

namespace {

class object_notify_registry_impl : public object_notify_registry {
public:
    void notify(const void* key) override {
        core_api::ensure_main_thread();
        auto entry = m_entries.find(key);
        if (entry == m_entries.end()) return;
        // The entry is held for the walk and each callback is checked again
        // before its call, so callbacks may unregister during it.
        std::shared_ptr<std::set<object_notify_callback*>> callbacks = entry->second;
        const std::vector<object_notify_callback*> order(callbacks->begin(), callbacks->end());
        for (object_notify_callback* callback : order)
            if (callbacks->count(callback)) callback->on_object_notify(key);
    }
    void register_callback(const void* key, object_notify_callback* callback) override {
        core_api::ensure_main_thread();
        auto& entry = m_entries[key];
        if (!entry) entry = std::make_shared<std::set<object_notify_callback*>>();
        entry->insert(callback);
    }
    void unregister_callback(const void* key, object_notify_callback* callback) override {
        core_api::ensure_main_thread();
        auto entry = m_entries.find(key);
        if (entry == m_entries.end()) return;
        entry->second->erase(callback);
        if (entry->second->empty()) m_entries.erase(entry);
    }

private:
    std::map<const void*, std::shared_ptr<std::set<object_notify_callback*>>> m_entries;
};

service_factory_single_t<object_notify_registry_impl> g_object_notify_registry;

} // namespace

} // namespace tlyn_shell
