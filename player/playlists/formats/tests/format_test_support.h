// Helpers of the playlist format tests: a test core, a temporary folder on the
// local file system, track handles carrying info records, a receiver that
// writes down everything it is told, and KBL images put together by hand.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "player/filesystems/local_filesystem.h"
#include "player/filesystems/temp_filesystems.h"
#include "player/metadb/metadb_info_record.h"
#include "player/playlists/formats/kbl.h"
#include "player/playlists/tests/core_for_tests.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/tests/support/loader_test_services.h"

namespace format_test {

using namespace tamberlyne_io;

// A handle with the records the test gives it.
class record_handle : public sdk_test::location_handle {
public:
    record_handle(const playable_location& location, metadb_v2_rec_t records)
        : location_handle(location), m_records(std::move(records)) {}
    metadb_v2_rec_t get_record() override { return m_records; }

private:
    metadb_v2_rec_t m_records;
};

inline metadb_handle_ptr handle(const std::string& path, uint32_t subsong = 0, metadb_v2_rec_t records = {}) {
    return new service_impl_t<record_handle>(playable_location(path.c_str(), subsong), std::move(records));
}

// A record with the fields given as "name=value" (a repeated name adds a
// value) and "#name=value" (technical info).
inline metadb_info_container::ptr record(std::vector<std::string> fields, double length = 0,
                                         t_filesize size = 1234, t_filetimestamp time = 5678) {
    file_info_impl info;
    for (const std::string& field : fields) {
        const std::size_t eq = field.find('=');
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key[0] == '#') {
            info.replace_info_field(key.c_str() + 1, value.c_str());
        } else if (const std::size_t at = info.find_meta_field(key.c_str()); at != field_not_found) {
            info.append_meta_value(at, value.c_str());
        } else {
            info.replace_meta_field(key.c_str(), value.c_str());
        }
    }
    info.set_duration(length);
    return metadb_info_record_create(info, t_filestats{size, time});
}

// Text of a file_info: "length|name=v1,v2|...|#tech=value".
inline std::string describe(const file_info& info) {
    std::ostringstream out;
    out << info.get_duration();
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        out << "|" << info.meta_field_name_at(i) << "=";
        for (std::size_t j = 0; j < info.count_meta_values(i); ++j)
            out << (j ? "," : "") << info.meta_value_at(i, j);
    }
    for (std::size_t i = 0; i < info.count_info_fields(); ++i)
        out << "|#" << info.info_field_name_at(i) << "=" << info.info_value_at(i);
    return out.str();
}

// Writes down every call as one line.
class recorder_base : public playlist_loader_callback {
public:
    bool info_wanted = true;
    // Playlist readers never call their entries fresh; location processing does.
    bool fresh_allowed = false;
    std::vector<std::string> calls;
    std::vector<std::string> entries; // "path#subsong" of every entry

    void on_progress(const char*) override {}
    void on_entry(const metadb_handle_ptr& h, t_entry_type type, const t_filestats& stats,
                  bool fresh) override {
        entry(h, type, fresh);
        calls.push_back("entry " + name(h) + " size=" + std::to_string(int64_t(stats.m_size)));
    }
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override {
        return info_wanted;
    }
    void on_entry_info(const metadb_handle_ptr& h, t_entry_type type, const t_filestats& stats,
                       const file_info& info, bool fresh) override {
        entry(h, type, fresh);
        calls.push_back("info " + name(h) + " size=" + std::to_string(stats.m_size) + " " + describe(info));
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = handle(location.get_path(), location.get_subsong());
    }
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    bool want_browse_info() override { return info_wanted; }
    void on_browse_info(const metadb_handle_ptr& h, const file_info& info, t_filetimestamp time) override {
        calls.push_back("browse " + name(h) + " time=" + std::to_string(time) + " " + describe(info));
    }

    static std::string name(const metadb_handle_ptr& h) {
        return std::string(h->get_location().get_path()) + "#" +
               std::to_string(h->get_location().get_subsong());
    }

private:
    void entry(const metadb_handle_ptr& h, t_entry_type type, bool fresh) {
        EXPECT_EQ(type, playlist_loader_callback::entry_from_playlist);
        if (!fresh_allowed) EXPECT_FALSE(fresh);
        entries.push_back(name(h));
    }
};
using recorder = service_impl_single_t<recorder_base>;

// The registered loader of an extension (case ignored).
inline playlist_loader::ptr loader_for(const char* extension) {
    service_enum_t<playlist_loader> e;
    playlist_loader::ptr loader;
    while (e.next(loader))
        if (zcl::stricmp_ascii_equal(loader->get_extension(), extension)) return loader;
    ADD_FAILURE() << "no loader for " << extension;
    return {};
}

// A KBL image put together byte by byte.
struct image {
    std::string bytes;
    image& raw(const void* data, std::size_t n) {
        bytes.append(static_cast<const char*>(data), n);
        return *this;
    }
    image& u32(uint32_t v) {
        const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return raw(b, 4);
    }
    image& guid(const GUID& g) { return raw(&g, sizeof g); }
    image& plain() { return raw(kbl::plain_header, 16); }
    image& chunked() { return raw(kbl::chunked_header, 16); }
    image& chunk(const GUID& id, uint32_t flags, const std::string& body) {
        guid(id).u32(uint32_t(body.size())).u32(flags);
        bytes += body;
        return *this;
    }
    image& end_chunks() { return guid(kbl::chunk_end); }
    // The pool of these strings; items refer to them by index through offset().
    image& pool(const std::vector<std::string>& strings) {
        m_offsets.clear();
        std::string all;
        for (const std::string& s : strings) {
            m_offsets.push_back(uint32_t(all.size()));
            all += s + '\0';
        }
        u32(uint32_t(all.size()));
        bytes += all;
        return *this;
    }
    // An item without records.
    image& item(uint32_t flags, std::size_t string, uint32_t subsong = 0) {
        return u32(flags).u32(m_offsets.at(string)).u32(subsong);
    }

private:
    std::vector<uint32_t> m_offsets;
};

// A temporary folder on the local file system, removed at the end.
class folder_fixture : public testing::Test {
protected:
    folder_fixture() {
        playlists_test::ensure_core();
        // Links the local and in-memory file systems into the program.
        (void)local_filesystem_get();
        (void)tempmem_filesystem_get();
        char pattern[] = "/tmp/playlist-formats-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~folder_fixture() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Writes the file and returns its "file://" path.
    std::string put(const std::string& name, const std::string& content) {
        const std::filesystem::path path = folder + "/" + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return "file://" + path.string();
    }
    std::string get(const std::string& name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string folder;
};

} // namespace format_test
