// The factory of folder watchers, and the watcher the program uses until a
// real one is installed: it finds nothing and is ready at once.
#include "player/metadb/library/library_folder_client.h"

#include "sdk/main_thread_calls.h"

namespace tlyn_library {

namespace {

class idle_folder_watcher : public media_folder_watcher {
public:
    explicit idle_folder_watcher(service_ptr_t<library_folder_client> client) : m_client(std::move(client)) {}

    // The ready report goes through the main-thread queue, as a watcher's
    // reports do, so that start-up sees it only after every folder was made.
    void start(const char*, const char*, uint32_t) override {
        tlyn::postToMainThread([client = m_client] { client->on_ready(); });
    }
    int32_t get_state() override { return watcher_idle; }
    void restart(uint32_t) override {}
    void stop() override {}

private:
    service_ptr_t<library_folder_client> m_client;
};

library_watcher_factory& current_factory() {
    static library_watcher_factory factory;
    return factory;
}

} // namespace

void set_library_watcher_factory(library_watcher_factory factory) {
    current_factory() = std::move(factory);
}

service_ptr_t<media_folder_watcher>
library_watcher_create(const service_ptr_t<library_folder_client>& client) {
    if (current_factory()) return current_factory()(client);
    return new service_impl_t<idle_folder_watcher>(client);
}

} // namespace tlyn_library
