// Shared set-up of the track database tests: a core API object over this test
// program's service factories, a store in a temporary folder, and the sqlite3
// program to look at the file from outside.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sdk/metadb/metadb.h"

namespace metadb_test {

// Makes g_core_api answer from this program's factories (once per process).
void ensure_core();
// The state the core reports; tests may flip shutting_down.
void set_shutting_down(bool value);

// A store in a fresh temporary folder, installed as the program's store for
// the object's lifetime.
class temp_store {
public:
    explicit temp_store(bool unclean_exit = false, const std::string& existing_file = {});
    ~temp_store();
    std::string folder;
    std::string path;
};

// Runs `sqlite3 path sql` and returns its standard output.
std::string sqlite3_run(const std::string& path, const std::string& sql);

// The test inputs' file format: one line per subsong, "<number> <title>".
// Throws exception_io_not_found for a missing file and exception_io_data
// ("Unsupported format or corrupted file") for a line of another form.
std::map<uint32_t, std::string> read_subsong_titles(const std::string& native_path);

// A unique path for a fake track.
std::string unique_path(const char* stem);

// An index client whose key of a track is the length of its title.
class title_length_client : public metadb_index_client {
public:
    uint64_t hash_of_track(const file_info& info, const playable_location& location) override;
};

// A stored record holding only the title.
metadb_v2_rec_t titled(const char* title);

} // namespace metadb_test
