// The factory of folder watchers: the folder watcher unless a test installs
// its own.
#include "player/metadb/library/library_folder_client.h"

#include "player/metadb/library/folder_watcher.h"

namespace tlyn_library {

namespace {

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
    return make_folder_watcher(client);
}

} // namespace tlyn_library
