// Shared set-up of the playback tests: a core API object whose services the
// tests register per test, a real configuration store and profile folder in
// a temporary directory, the local file system, a console that records its
// lines, and small test inputs and files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "sdk/service/core_api.h"
#include "sdk/filesystem/file.h"
#include "sdk/input/input.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/service/service.h"
#include "sdk/testing/test_core_api.h"

namespace playback_test {

// The registry every test of the program uses. The local file system stays
// registered for the whole run (path lookups cache it); everything else is
// dropped by each scope's end.
class registry final : public tam_testing::test_core_api {
public:
    // Drops every service but the local file system.
    void reset();
};

registry& core();

// One test's world: a fresh profile folder with its own configuration store,
// a console that records lines. Services registered meanwhile go away with it.
class scope {
public:
    scope();
    ~scope();
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;

    std::string folder; // the profile folder, a plain absolute path
    service_ptr_t<config_store_impl> store;
    std::vector<std::string> console_lines;

    // A file in the profile folder with that content; returns its path.
    std::string write_file(const char* name, const std::string& content);
    std::string read_file(const std::string& path);
};

// The bytes of the file at path.
std::string file_content(const std::string& path);

// Runs a program (argument vector, no shell); returns its exit status.
int run_program(const std::vector<std::string>& args);

// ---- Test inputs ----

// What a test input does when asked to open.
enum class open_result { success, unsupported, data_error };

// One configurable input. Opens give a test_track that records who opened it.
struct input_spec {
    GUID guid = zcl::guid_null;
    std::string name;
    std::vector<std::string> extensions; // claimed, lower case
    std::vector<std::string> content_types;
    bool wants_last = false;
    uint32_t flags = 0;
    open_result result = open_result::success;
    // When set, claims_content answers whether the head starts with it.
    std::string magic;
    // The input's preferences page.
    GUID page = zcl::guid_null;

    static input_spec of(const GUID& guid, std::string name) {
        input_spec spec;
        spec.guid = guid;
        spec.name = std::move(name);
        return spec;
    }
    input_spec& ext(std::string extension) {
        extensions.push_back(std::move(extension));
        return *this;
    }
    input_spec& type(std::string content_type) {
        content_types.push_back(std::move(content_type));
        return *this;
    }
    input_spec& last() {
        wants_last = true;
        return *this;
    }
    input_spec& fails(open_result how) {
        result = how;
        return *this;
    }
    input_spec& sniffs(std::string head) {
        magic = std::move(head);
        return *this;
    }
    input_spec& with_flags(uint32_t bits) {
        flags = bits;
        return *this;
    }
    input_spec& with_page(const GUID& guid) {
        page = guid;
        return *this;
    }
};

class test_input;
// Counters and records a test input keeps; shared so tests can look after
// the registry dropped the input.
struct input_record {
    int opens = 0;
    std::size_t last_head_size = 0;
};

service_ptr_t<input_entry> make_input(const input_spec& spec, std::shared_ptr<input_record> record = nullptr);
// An input without the second interface: its GUID counts as null.
service_ptr_t<input_entry> make_legacy_input(const std::vector<std::string>& extensions);

// The track object test inputs open: a decoder and info reader whose info
// has "title" set to the input's name; info_writer objects are separate.
// Tags written go to the shared map of path to title.
std::map<std::string, std::string>& written_titles();

// An in-memory file that reports a content type, counting calls.
service_ptr_t<tamberlyne_io::file> make_typed_file(const std::string& content, const char* content_type,
                                                   int* calls = nullptr);

// An event logger that keeps its lines.
class test_logger : public event_logger {
public:
    void log_entry(const char* line, unsigned severity) override {
        lines.emplace_back(line);
        severities.push_back(severity);
    }
    std::vector<std::string> lines;
    std::vector<unsigned> severities;
};

GUID make_guid(uint32_t n);

} // namespace playback_test
