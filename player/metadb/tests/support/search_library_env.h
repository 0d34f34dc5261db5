// A media library for the search tests: the library manager over one
// scripted watcher whose folder reports the tracks a test gives it, beside a
// track database store and the search services' pool and sort pattern.
#pragma once

#include <string>

#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/search_test_env.h"

namespace search_test {

// A watcher that is ready at once and reports nothing by itself.
class quiet_watcher : public tlyn_library::media_folder_watcher {
public:
    void start(const char*, const char*, uint32_t) override {}
    int32_t get_state() override { return tlyn_library::watcher_monitoring; }
    void restart(uint32_t) override {}
    void stop() override {}
    service_ptr_t<tlyn_library::library_folder_client> client;
};

class library_with_tracks {
public:
    library_with_tracks() {
        tlyn_library::set_library_watcher_factory(
            [this](const service_ptr_t<tlyn_library::library_folder_client>& client) {
                watcher = new service_impl_t<quiet_watcher>();
                watcher->client = client;
                return service_ptr_t<tlyn_library::media_folder_watcher>(watcher.get_ptr());
            });
        tlyn_library::t_ML_config config;
        config.folders = {{"file://" + env.profile + "/music/", 0}};
        config.restrict_text = "*";
        tlyn_library::library_config_install(config);
        env.manager().init();
    }

    // The folder reports tracks as found or gone, as a watcher would.
    void add(const metadb_handle_list_t& tracks) { watcher->client->on_items_added(tracks); }
    void remove(const metadb_handle_list_t& tracks) { watcher->client->on_items_removed(tracks); }

    metadb_test::temp_store store; // first: it installs the program's own core
    library_test::library_env env;
    service_ptr_t<counting_pool> pool = install_search_services(env.api);
    service_ptr_t<quiet_watcher> watcher;
};

} // namespace search_test
