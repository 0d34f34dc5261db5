// A track-database I/O service whose hint lists write down what they are
// given and when they are committed, for the tests of the re-read after a
// stream choice.
#pragma once

#include <string>
#include <vector>

#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/test_metadb_io.h"

namespace playback_test {

class recording_hints : public metadb_hint_list {
public:
    void add_hint(const metadb_handle_ptr&, const file_info&, const tamberlyne_io::t_filestats2&, bool) override {
        calls.push_back("hint");
    }
    void add_hint_reader(const char* path, input_info_reader* reader, tamberlyne_io::abort_callback&) override {
        calls.push_back(std::string("reader ") + path + (reader ? "" : " (none)"));
    }
    void on_done() override { calls.push_back("done"); }
    std::vector<std::string> calls;
};

class hint_metadb_io : public tam_testing::test_metadb_io {
public:
    service_ptr_t<metadb_hint_list> create_hint_list() override { return hints; }
    service_ptr_t<recording_hints> hints = new service_impl_t<recording_hints>();
};

} // namespace playback_test
