// A fresh input manager over its own lists, in a fresh profile, for each test.
#pragma once

#include <gtest/gtest.h>

#include "playback_test_env.h"
#include "player/playback/input/input_manager_impl.h"
#include "sdk/service/abort_callback.h"

namespace playback_test {

inline constexpr GUID decoder_order_guid = {
    0x7D53C550, 0xCDA5, 0x4C83, {0xA0, 0x30, 0x10, 0x24, 0xB4, 0x04, 0x17, 0xBC}};
inline constexpr const char* decoder_order_key = "cfg_var.7D53C550-CDA5-4C83-A030-1024B40417BC";
inline constexpr GUID decoders_disabled_guid = {
    0x7C13ACF8, 0xC8A1, 0x45D2, {0x87, 0x61, 0xB6, 0x82, 0x2C, 0x3F, 0x27, 0xFF}};
inline constexpr GUID filter_order_guid = {
    0x4AB00B97, 0xBF80, 0x4DEF, {0xB1, 0xAD, 0xAE, 0x87, 0xA8, 0x8B, 0x18, 0x7D}};
inline constexpr GUID filters_disabled_guid = {
    0xD88DBD0F, 0x23E6, 0x4F7E, {0x9C, 0xCB, 0x0A, 0x19, 0x80, 0x14, 0x51, 0x35}};

class InputManagerFixture : public ::testing::Test {
protected:
    InputManagerFixture() { core().add<input_manager>(service_ptr_t<input_manager>(&manager)); }
    // The registry lets go of the manager and the inputs before they end.
    ~InputManagerFixture() override { core().reset(); }

    void add(const service_ptr_t<input_entry>& entry) { core().add<input_entry>(entry); }
    service_ptr_t<input_entry> add(const input_spec& spec, std::shared_ptr<input_record> record = nullptr) {
        auto entry = make_input(spec, record);
        add(entry);
        return entry;
    }

    // The stored order as the store holds it, after the pending writes.
    std::vector<GUID> stored_order() {
        env.store->flushPendingWrites();
        auto block = env.store->getConfigBlob(decoder_order_key, nullptr);
        if (block.is_empty()) return {};
        return tlyn::guid_list_setting::parse(block->data(), block->size());
    }
    void store_order(const std::vector<GUID>& list) {
        const auto data = tlyn::guid_list_setting::serialize(list);
        env.store->setConfigBlob(decoder_order_key, data.data(), data.size());
    }

    service_ptr open(const GUID& cls, const std::string& path, file_ptr hint = nullptr,
                     GUID* out_guid = nullptr, const service_ptr_t<event_logger>& logger = nullptr,
                     uint32_t flags = 0) {
        service_ptr out;
        manager.open_with_flags(out, cls, hint, path.c_str(), flags, logger, abort, out_guid);
        return out;
    }

    scope env;
    tlyn::guid_list_setting order{decoder_order_guid};
    tlyn::guid_list_setting disabled{decoders_disabled_guid};
    tlyn::guid_list_setting filter_order{filter_order_guid};
    tlyn::guid_list_setting filter_disabled{filters_disabled_guid};
    tlyn::decoder_priority priority{order, disabled};
    tlyn::info_filter_manager filters{filter_order, filter_disabled};
    service_impl_single_t<tlyn::input_manager_impl> manager{priority, filters};
    tamberlyne_io::abort_callback_impl abort;
};

// The title an opened reader reports.
inline std::string title_of(const service_ptr& object) {
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, object);
    file_info_impl info;
    tamberlyne_io::abort_callback_impl abort;
    reader->get_info(0, info, abort);
    return info.meta_value_by_name("title");
}

} // namespace playback_test
