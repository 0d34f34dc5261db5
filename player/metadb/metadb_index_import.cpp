// Index data that older profiles kept in files of their own
// ("<profile>/index-data/<index GUID>"), taken into the indexes' data tables.
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "player/core/config/sqlite.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_store.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/core_api.h"

using namespace tamberlyne_io;

namespace metadb2 {

namespace {

constexpr uint32_t large_record = 65536;

struct record {
    uint64_t key;
    std::vector<uint8_t> value;
};

// The profile's index-data folder as a path the file systems know; null
// stands for the core's profile.
std::string index_data_folder(const char* given = nullptr) {
    std::string profile = given ? given : core_api::get_profile_path();
    if (profile.empty()) return {};
    if (profile.find("://") == std::string::npos) profile = "file://" + profile;
    if (profile.back() != '/') profile += '/';
    return profile + "index-data";
}

// The records of the file, up to its end or its first incomplete record.
// Read before the write transaction, so that a file that cannot be read never
// fails a database write.
std::vector<record> read_records(file& f, abort_callback& abort) {
    std::vector<record> out;
    for (;;) {
        try {
            uint8_t head[20];
            f.read_object(head, 4, abort);
            uint32_t size;
            std::memcpy(&size, head, 4);
            if (size == 0) break;
            f.read_object(head + 4, 16, abort);
            record r;
            std::memcpy(&r.key, head + 4, 8);
            if (size > large_record) {
                // Checked first, so that a bogus size is never allocated.
                const t_filesize length = f.get_size(abort);
                if (length == filesize_invalid) throw exception_io_no_length();
                const t_filesize at = f.get_position(abort);
                zcl::dynamic_assert(at <= length);
                if (length - at < size) break;
            }
            r.value.resize(size);
            f.read_object(r.value.data(), size, abort);
            out.push_back(std::move(r));
        } catch (const exception_io_data&) {
            // Cut short by the end of the file.
            break;
        }
    }
    return out;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hexadecimal digits of either
// case, braces allowed: other names would parse as some GUID all the same.
bool is_guid_text(std::string name) {
    if (name.size() == 38 && name.front() == '{' && name.back() == '}') name = name.substr(1, 36);
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

} // namespace

void import_index_internal(const GUID& id, file& f, abort_callback& abort) {
    const std::vector<record> records = read_records(f, abort);
    if (records.empty()) return;
    current_store().write([&](writeScope2& scope) {
        sqlite3_stmt* s = scope.db.Prepare(
            ("INSERT INTO " + index_data_table_name(id) + " (key, value) VALUES (?,?)").c_str());
        for (const record& r : records) {
            sqlite3_bind_int64(s, 1, static_cast<int64_t>(r.key));
            sqlite3_bind_blob(s, 2, r.value.data(), static_cast<int>(r.value.size()), SQLITE_STATIC);
            try {
                scope.db.Step(s);
            } catch (const sqliteError&) {
                // A key already present keeps its value.
            }
            sqlite3_reset(s);
        }
        CSQLite::Finalize(s);
    });
}

void import_legacy_index_file(const GUID& id) {
    const std::string folder = index_data_folder();
    if (folder.empty()) return;
    const std::string path = folder + "/" + zcl::guid_to_text(id).c_str();
    // Most indexes never had a file of the old kind.
    if (filesystem::g_local_path_absent(path.c_str())) return;
    file_ptr f;
    try {
        filesystem::g_open(f, path.c_str(), open_mode_read, g_abort_dummy);
    } catch (const exception_io_not_found&) {
        return;
    } catch (const exception_io_no_handler_for_path&) {
        // No file system serves the profile: it holds no such file either.
        return;
    }
    import_index_internal(id, *f, g_abort_dummy);
}

void import_index_data(abort_callback& abort, const char* profile) {
    const std::string folder = index_data_folder(profile);
    if (folder.empty()) return;
    filesystem::ptr fs = filesystem::g_get_interface(folder.c_str());
    if (fs.is_empty()) return;
    std::vector<std::string> files;
    try {
        filesystem::g_list(
            fs.get_ptr(), folder.c_str(),
            [&](const char* path, const t_filestats2&) { files.push_back(path); }, listMode_files, abort);
    } catch (const exception_io&) {
        return;
    }
    for (const std::string& path : files) {
        const std::string name = filesystem::g_get_file_name(path.c_str()).c_str();
        if (!is_guid_text(name)) continue;
        const GUID id = zcl::text_to_guid(name.c_str());
        if (id == zcl::guid_null) continue;
        try {
            current_store().write([&](writeScope2& scope) { initializeIndex(scope, id, 0); });
            const file_ptr f = fs->openEx(path.c_str(), open_mode_read, abort, 0.5);
            import_index_internal(id, *f, abort);
        } catch (const exception_io&) {
            // This file only; the others may still be read.
        }
    }
}

} // namespace metadb2
