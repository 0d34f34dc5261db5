// What the radio playlist's tests share: a track database that only makes
// handles, and what the sqlite3 program prints for a query of a store file.
// Header only.
#pragma once

#include <cstdio>
#include <string>

#include "player/metadb/metadb_handle_impl.h"
#include "sdk/metadb/metadb.h"

namespace playlist_test {

class handle_maker : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = metadb_handle_create(location);
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

inline std::string sqlite3_output(const std::string& file, const std::string& sql) {
    std::string out;
    if (FILE* p = ::popen(("sqlite3 '" + file + "' \"" + sql + "\"").c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

} // namespace playlist_test
