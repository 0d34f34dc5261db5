/*
 * Reads configuration objects by GUID and compares the raw bytes they publish with the setting
 * behind them. The fixture swaps the global core API for a test one, gives it a real store in a
 * temporary folder, and registers the linked factories of two service classes. Tests then change
 * the setting through the advanced entry or straight in the store, and read it back through the
 * object, the entry and vbr_update_rate, which have to agree. The fixture must exist before any
 * lookup, since lookups go through the swapped core.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "player/core/config/config_store.h"
#include "player/shell/preferences/published_config_objects.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_object.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/test_core_api.h"

namespace {

using tlyn_shell::guid_fixed_true_a;
using tlyn_shell::guid_fixed_true_b;
using tlyn_shell::guid_vbr_update_rate_entry;
using tlyn_shell::guid_vbr_update_rate_object;

// The module's configuration objects and advanced entries over a real
// configuration store in a temporary profile.
class PublishedConfigObjects : public ::testing::Test {
protected:
    PublishedConfigObjects() {
        m_saved = g_core_api;
        g_core_api = &core;
        services_available = true;
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tam_published_objects_XXXXXX";
        folder = ::mkdtemp(pattern);
        core.profile_path = folder;
        config_store_impl::options opts;
        opts.folder = folder;
        // Runs whatever the store posts at once on the calling thread, so the tests need no
        // message loop.
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == config_object::class_guid ||
                f->get_class_guid() == advconfig_item::class_guid)
                core.add_factory(f);
    }
    ~PublishedConfigObjects() override {
        // The core lets go of its services first, then the fixture drops its own reference, and
        // the folder is deleted last.
        core.clear();
        store.release();
        g_core_api = m_saved;
        std::filesystem::remove_all(folder);
    }

    // The bytes get_data writes, NULs included.
    static std::string read(const GUID& guid) {
        // Appends by length, so an object may deliver its bytes in several writes and embedded
        // NULs survive.
        struct collect final : tamberlyne_io::stream_writer {
            void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
                data.append(static_cast<const char*>(buffer), bytes);
            }
            std::string data;
        } out;
        config_object::ptr object;
        // This text can match none of the expected byte strings, so an unregistered GUID fails the
        // comparison legibly.
        if (!config_object::g_find(object, guid)) return "(none)";
        object->get_data(&out, tamberlyne_io::g_abort_dummy);
        return out.data;
    }
    static void write(const GUID& guid, const std::string& bytes) {
        config_object::ptr object;
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(config_object::g_find(object, guid));
        tamberlyne_io::memory_stream_reader reader(bytes.data(), bytes.size());
        object->set_data(&reader, tamberlyne_io::g_abort_dummy, true);
    }
    // Searches the linked factories, not the core. The returned reference outlives the local
    // service pointer, so it relies on the factory keeping the entry alive.
    static advconfig_entry_integer& vbr_entry() {
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
            if (f->get_class_guid() != advconfig_item::class_guid) continue;
            service_ptr object;
            f->instance_create(object);
            auto* item = static_cast<advconfig_item*>(object.get_ptr());
            if (item->get_guid() == guid_vbr_update_rate_entry)
                return *dynamic_cast<advconfig_entry_integer*>(item);
        }
        // A reference cannot be null, so a failed search throws, which gtest reports as a failure
        // of the test.
        throw std::runtime_error("no VBR entry");
    }

    tam_testing::test_core_api core;
    service_ptr_t<config_store_impl> store;
    std::string folder;

private:
    core_api_interface* m_saved = nullptr;
};

TEST_F(PublishedConfigObjects, FixedBooleansReadOneAndRefuseWrites) {
    for (const GUID& guid : {guid_fixed_true_a, guid_fixed_true_b}) {
        EXPECT_EQ(read(guid), std::string("\x01", 1));
        // One zero byte would mean false. The write has to throw, and the read after it shows that
        // the value stayed 1.
        EXPECT_THROW(write(guid, std::string("\x00", 1)), zcl::exception_invalid_params);
        EXPECT_EQ(read(guid), std::string("\x01", 1));
        // The fallback is false, so true can come only from the object.
        EXPECT_TRUE(config_object::g_get_data_bool(guid, false));
    }
}

TEST_F(PublishedConfigObjects, VbrIntervalReadsTheAdvancedSettingAsLittleEndianInt32) {
    // Never set: the default.
    EXPECT_EQ(read(guid_vbr_update_rate_object), std::string("\x02\x00\x00\x00", 4));
    advconfig_entry_integer& entry = vbr_entry();
    // 150 is above the range, so 100 is stored. 100 is 0x64, and the low byte comes first in the
    // published form.
    entry.set_value(150);
    EXPECT_EQ(store->getConfigInt("playback.vbrUpdateRate", 0), 100);
    EXPECT_EQ(read(guid_vbr_update_rate_object), std::string("\x64\x00\x00\x00", 4));
    entry.set_state("0");
    EXPECT_EQ(read(guid_vbr_update_rate_object), std::string("\x00\x00\x00\x00", 4));
    entry.set_state("-3");
    EXPECT_EQ(read(guid_vbr_update_rate_object), std::string("\x00\x00\x00\x00", 4));
    // A write to the object is accepted and changes nothing.
    entry.set_value(7);
    write(guid_vbr_update_rate_object, std::string("\x05\x00\x00\x00", 4));
    EXPECT_EQ(read(guid_vbr_update_rate_object), std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(store->getConfigInt("playback.vbrUpdateRate", 0), 7);
    EXPECT_EQ(tlyn_shell::vbr_update_rate(), 7);
}

TEST_F(PublishedConfigObjects, AStoredVbrIntervalOutsideItsRangeIsReadClamped) {
    // Values a profile may hold that no write through the entry leaves.
    struct row {
        int64_t stored;
        // Kept as a pointer because the bytes hold NULs; the comparison builds its string with an
        // explicit length of 4.
        const char* published;
        int64_t read;
    };
    for (const row& r : {row{-5, "\x00\x00\x00\x00", 0}, row{101, "\x64\x00\x00\x00", 100},
                         row{INT64_MIN, "\x00\x00\x00\x00", 0}, row{50, "\x32\x00\x00\x00", 50}}) {
        // Goes past the entry and its clamping on write, so the limits have to be applied on
        // reading: -5 reads as 0 and 101 as 100, while 50 passes unchanged.
        store->setConfigInt("playback.vbrUpdateRate", r.stored);
        EXPECT_EQ(read(guid_vbr_update_rate_object), std::string(r.published, 4)) << r.stored;
        EXPECT_EQ(tlyn_shell::vbr_update_rate(), r.read) << r.stored;
        zcl::stringLite text;
        vbr_entry().get_state(text);
        EXPECT_EQ(std::string(text.c_str()), std::to_string(r.read)) << r.stored;
    }
}

TEST_F(PublishedConfigObjects, TheVbrEntrySitsInTheDisplayBranchWithItsRange) {
    advconfig_entry_integer& entry = vbr_entry();
    EXPECT_EQ(entry.get_parent(),
              (GUID{0x6C4BC1C8, 0xBAF4, 0x40C3, {0x9D, 0xB1, 0x09, 0x50, 0x7F, 0x0C, 0x0C, 0xB9}}));
    EXPECT_EQ(entry.get_guid(),
              (GUID{0xDDC89585, 0xE4A4, 0x40E5, {0xB9, 0x82, 0xB2, 0xA4, 0xF1, 0x62, 0x59, 0x65}}));
    EXPECT_EQ(entry.get_sort_priority(), 0.0);
    zcl::stringLite text;
    entry.get_default_state(text);
    EXPECT_STREQ(text.c_str(), "2");
    entry.set_value(150);
    entry.get_state(text);
    EXPECT_STREQ(text.c_str(), "100");
    entry.reset();
    EXPECT_EQ(entry.get_value(), 2);
}

} // namespace
