// The test program around data transfer: the test core, the configuration
// store, the local file system and the track database over a store in a
// temporary folder, removed at the end. Include from one file per test
// program. Header only.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/filesystems/local_filesystem.h"
#include "player/metadb/metadb_store.h"
#include "player/playlists/tests/core_for_tests.h"
#include "sdk/metadb/metadb.h"

namespace transfer_test {

inline service_factory_single_t<config_store_impl, tlyn::configStore> g_config_store;

class track_database_fixture : public testing::Test {
protected:
    explicit track_database_fixture(const char* name) {
        playlists_test::ensure_core();
        (void)tamberlyne_io::local_filesystem_get();
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        folder = mkdtemp(pattern.data());
        metadb2::store_options options;
        options.path = folder + "/metadb.sqlite";
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    }
    ~track_database_fixture() override {
        metadb2::install_store(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static metadb_handle_list_t tracks(const std::vector<std::string>& locations) {
        metadb_handle_list_t out;
        for (const std::string& location : locations)
            out.add_item(metadb::get()->handle_create(location.c_str(), 0));
        return out;
    }

    std::string folder;
};

} // namespace transfer_test
