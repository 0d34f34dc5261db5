// A fresh input manager over its own lists, in a fresh profile, for each test.
#pragma once

#include <gtest/gtest.h>

#include "playback_test_env.h"
#include "player/playback/tests/support/input_stack.h"
#include "sdk/service/abort_callback.h"

namespace playback_test {

// The profile, made before the input stack that reads its lists from it.
struct profile_scope {
    scope env;
};

class InputManagerFixture : public ::testing::Test, protected profile_scope, protected input_stack {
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
