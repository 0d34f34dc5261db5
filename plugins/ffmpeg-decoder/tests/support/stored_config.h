// A real configuration store in a temporary profile, registered with the
// file-system test core for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include "player/core/config/config_store.h"
#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/tests/support/fs_test_core.h"

class StoredConfig : public ::testing::Test {
protected:
    void SetUp() override {
        auto& core = fs_test::install();
        config_store_impl::options options;
        options.folder = folder.path;
        options.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(options);
        core.clear_class(tlyn::configStore::class_guid);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
    }
    void TearDown() override { fs_test::install().clear_class(tlyn::configStore::class_guid); }

    media_test::temp_folder folder;
    service_ptr_t<config_store_impl> store;
};
