// Taking over the playlists of older profiles (see old_layouts_import.h).
#include "player/playlists/store/old_layouts_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/guid.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/playlists/formats/kbl.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/config/old_profile_import.h"
#include "sdk/playlist/playlist.h"

using namespace tamberlyne_io;

namespace playlist_import {

namespace {

// Compared byte for byte, unlike the older headers, which are compared as GUIDs.
constexpr uint8_t v14_header[16] = {0x35, 0x47, 0x5E, 0x2A, 0x60, 0x1B, 0x4B, 0x4B,
                                    0x82, 0x57, 0x5C, 0x8E, 0x61, 0x26, 0xFD, 0xF6};
// Index versions 1 to 4 of the earlier layouts, by their header.
constexpr GUID old_headers[4] = {
    {0x2E0BF19D, 0xA0B4, 0x4741, {0xAE, 0xD6, 0x18, 0xC6, 0xEB, 0x70, 0x06, 0xD0}},
    {0x20DBBD70, 0x498B, 0x41EF, {0xB4, 0x42, 0x51, 0x07, 0xB6, 0xCF, 0x4D, 0xC9}},
    {0x425CAB40, 0x5F61, 0x4E34, {0xA6, 0x0D, 0xCA, 0x40, 0x81, 0x23, 0xF6, 0xAD}},
    {0xF0CE279B, 0xB2F7, 0x46B6, {0x9A, 0xCA, 0x0F, 0x02, 0x2B, 0x2D, 0x9C, 0x78}},
};
// Caps the count in import_old, which does not check it against the file's size.
constexpr uint32_t old_layout_max_playlists = 4096;

// Filled in two stages: the fields from the index first, then items from the part files. The
// properties stay raw bytes until replace_playlists hands them to the manager as a stream.
struct old_playlist {
    std::string name;
    std::vector<uint8_t> properties;
    // Each 16-byte value, written as hexadecimal, is the name of a part file.
    std::vector<std::array<uint8_t, 16>> parts; // layout 1.4
    metadb_handle_list_t items;
};

struct import_state {
    std::vector<old_playlist> playlists;
    // Position in the index's own order, taken as stored and applied after the playlists have been
    // created.
    std::size_t active = SIZE_MAX;
};

// Takes every item of the KBL files read into it; their stored info goes to
// the track database as hints.
class collector : public playlist_loader_callback {
public:
    explicit collector(service_ptr_t<metadb_hint_list_v4> hints) : m_hints(std::move(hints)) {}

    // Leaves the collector empty, so import_v14 can use one collector for playlist after playlist
    // without mixing their items.
    metadb_handle_list_t take() { return std::exchange(m_handles, {}); }

    void on_progress(const char*) override {}
    void on_entry(const metadb_handle_ptr& handle, t_entry_type, const t_filestats&, bool) override {
        m_handles.add_item(handle);
    }
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override { return true; }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type, const t_filestats& stats,
                       const file_info& info, bool fresh) override {
        // Entries with and without info add their handle to the same list, so the order of the
        // callbacks becomes the order of the playlist.
        m_handles.add_item(handle);
        m_hints->add_hint(handle, info, t_filestats2::from_legacy(stats), fresh);
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = metadb_handle_create(location);
    }
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    bool want_browse_info() override { return true; }
    void on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                        t_filetimestamp time) override {
        // Gives a hint and adds no handle; adding one here would put an extra item in the
        // playlist.
        m_hints->add_hint_browse(handle, info, time);
    }

private:
    service_ptr_t<metadb_hint_list_v4> m_hints;
    metadb_handle_list_t m_handles;
};

// Reads the fields of an index file, refusing sizes that run past its end.
class index_reader {
public:
    // The file and abort callback are held by reference and must outlive the reader. The size is
    // asked for once, here.
    index_reader(file& f, abort_callback& abort) : m_file(f), m_abort(abort), m_size(f.get_size(abort)) {}

    uint32_t u32() { return m_file.read_lendian_u32(m_abort); }
    // Fails when the file's size is known and fewer bytes remain.
    void need(uint64_t bytes) {
        // With a size of 100 and the position at 90, need(16) throws because 10 bytes remain. When
        // the size is unknown, a short file shows itself in the read that follows.
        if (m_size != filesize_invalid && m_size - m_file.get_position(m_abort) < bytes)
            throw exception_io_data_truncation();
    }
    std::vector<uint8_t> bytes(uint32_t count) {
        // Comes before the vector is made, so a damaged count in a file of known size fails here
        // and does not allocate up to 4 GB.
        need(count);
        std::vector<uint8_t> out(count);
        m_file.read_object(out.data(), count, m_abort);
        return out;
    }
    std::string text() {
        // Stored as a 32-bit byte count followed by the bytes, without a terminator.
        const std::vector<uint8_t> raw = bytes(u32());
        return std::string(raw.begin(), raw.end());
    }
    void read(void* out, std::size_t count) { m_file.read_object(out, count, m_abort); }

private:
    file& m_file;
    abort_callback& m_abort;
    const t_filesize m_size;
};

std::string joined(const char* folder, const std::string& name) {
    std::string out = folder;
    // "old" and "index.dat" give "old/index.dat"; a folder already ending in a slash or backslash
    // gets no second one, and an empty folder gives the bare name.
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    return out + name;
}

file_ptr open_read(filesystem& fs, const std::string& path, double timeout, abort_callback& abort) {
    return fs.openEx(path.c_str(), open_mode_read, abort, timeout);
}

// Reads one KBL part file into the collector; a file that cannot be read
// adds nothing.
void read_part(filesystem& fs, const std::string& path, collector& into, abort_callback& abort) {
    try {
        const file_ptr f = open_read(fs, path, 1.0, abort);
        // Items go straight into the caller's collector, so successive parts append to the same
        // playlist. Exceptions outside the exception_io family pass on to the caller.
        kbl::read(path, f, into, abort, false);
    } catch (const exception_io&) {
    }
}

// On the main thread: the imported playlists replace all others.
void replace_playlists(import_state& state, metadb_hint_list& hints, abort_callback& abort) {
    // The call waits for the lambda, which is what allows it to capture the caller's state and
    // hints by reference.
    tlyn::inMainThreadSynchronous(
        [&] {
            // Comes first, so the stored track info is handed over before any playlist shows those
            // tracks.
            hints.on_done();
            const auto manager = playlist_manager_v7::get();
            // Forced: a lock of an old playlist must not keep the import from
            // replacing the whole set.
            manager->remove_playlists_forced(zcl::bit_array_true());
            // Purging after the removal also clears what the removal itself left in the recycler.
            manager->recycler_purge(zcl::bit_array_true());
            for (std::size_t i = 0; i < state.playlists.size(); ++i) {
                const old_playlist& p = state.playlists[i];
                try {
                    const file_ptr properties =
                        reader_membuffer_copy(p.properties.data(), p.properties.size());
                    // i is the position asked for, which keeps the order of the index. The dummy
                    // abort is deliberate: the former playlists are gone by now, and a cancel
                    // halfway would leave part of a set.
                    manager->create_playlist_ex(p.name.data(), p.name.size(), i, p.items,
                                                properties.get_ptr(), g_abort_dummy);
                } catch (const exception_io&) {
                    // This playlist only.
                }
            }
            // Has to follow the loop, as the index refers to playlists created there.
            manager->set_active_playlist(state.active);
        },
        abort);
}

} // namespace

bool import_v14(filesystem& fs, const char* folder, abort_callback& abort) {
    // The index is read completely before any part file is opened, and the manager is touched
    // last. A failure in the index therefore costs nothing but this local state.
    import_state state;
    try {
        const file_ptr f = open_read(fs, joined(folder, "index.dat"), 0.5, abort);
        index_reader in(*f, abort);
        uint8_t header[16];
        in.read(header, 16);
        if (std::memcmp(header, v14_header, 16) != 0) throw exception_io_data("Unknown playlist index");
        const uint32_t count = in.u32();
        // 16 bytes is the least a playlist takes: four 32-bit words for the name size, the unused
        // field, the property size and the part count. A count of 1,000 thus needs 16,000 bytes to
        // follow.
        in.need(uint64_t(count) * 16);
        state.active = in.u32();
        for (uint32_t i = 0; i < count; ++i) {
            old_playlist p;
            p.name = in.text();
            in.u32(); // unused
            p.properties = in.bytes(in.u32());
            const uint32_t parts = in.u32();
            // Here 16 is the size of one part name. Checked before the resize, so the count cannot
            // ask for more memory than the file could fill.
            in.need(uint64_t(parts) * 16);
            p.parts.resize(parts);
            for (auto& part : p.parts)
                in.read(part.data(), 16);
            state.playlists.push_back(std::move(p));
        }
    } catch (const exception_io_not_found&) {
        return true;
    } catch (const exception_io&) {
        return false;
    }
    // An index without playlists keeps the present ones; going on would replace them with nothing.
    if (state.playlists.empty()) return true;

    // One hint list serves the whole import and is completed on the main thread in
    // replace_playlists.
    const auto hints = metadb2::create_hint_list();
    service_impl_single_t<collector> items(hints);
    for (old_playlist& p : state.playlists) {
        // Tested between playlists, while the manager is still unchanged.
        throw_exception_aborted(abort);
        for (const auto& part : p.parts) {
            // 32 hexadecimal digits and the terminator. Each step writes two digits and a
            // terminator that the next step overwrites; bytes 0x0A, 0xFF begin the name "0AFF".
            // The bytes are taken in stored order, without regrouping them as a GUID.
            char name[33];
            for (int i = 0; i < 16; ++i)
                std::snprintf(name + 2 * i, 3, "%02X", part[i]);
            read_part(fs, joined(folder, std::string(name) + ".kbl"), items, abort);
        }
        p.items = items.take();
    }
    replace_playlists(state, *hints, abort);
    return true;
}

bool import_old(filesystem& fs, const char* folder, abort_callback& abort) {
    try {
        // Unlike import_v14, this reads each playlist's part files while the index is still open.
        // The manager changes after the last index entry, so a damaged entry halfway leaves it
        // alone.
        import_state state;
        const file_ptr f = open_read(fs, joined(folder, "index.dat"), 1.0, abort);
        index_reader in(*f, abort);
        GUID header;
        in.read(&header, sizeof header);
        int version = 0;
        for (int v = 0; v < 4; ++v)
            if (header == old_headers[v]) version = v + 1;
        if (version == 0) throw exception_io_data("Unknown playlist index");
        // A count of 5,000 becomes 4,096, and the entries beyond that are not read.
        const uint32_t count = std::min(in.u32(), old_layout_max_playlists);
        state.active = in.u32();

        // Hints of every playlist's files are committed with that playlist's
        // collector; this one completes the main-thread step.
        const auto hints = metadb2::create_hint_list();
        for (uint32_t i = 0; i < count; ++i) {
            old_playlist p;
            // The versions differ in their fields: 4 has a part count in front, 2 and later an
            // unused word after the name, 3 and later the properties. Each read moves the file
            // position, so a field must be read even when its value is dropped, or the following
            // entries would be misread.
            const uint32_t parts = version == 4 ? in.u32() : 1;
            const std::string base = in.text();
            p.name = in.text();
            if (version >= 2) in.u32(); // unused
            if (version >= 3) p.properties = in.bytes(in.u32());
            try {
                const auto own_hints = metadb2::create_hint_list();
                service_impl_single_t<collector> items(own_hints);
                // Numbering starts at 1 and appears when there are several parts: base "a" with
                // two parts gives "a-0001.kbl" and "a-0002.kbl", with one part "a.kbl". Before
                // version 4 the base is already the full file name.
                for (uint32_t j = 1; j <= parts; ++j) {
                    std::string file = base;
                    if (parts > 1) {
                        char number[16];
                        std::snprintf(number, sizeof number, "-%04u", j);
                        file += number;
                    }
                    if (version == 4) file += ".kbl";
                    read_part(fs, joined(folder, file), items, abort);
                }
                p.items = items.take();
                // Reached when no exception left the part loop; otherwise this playlist's hints
                // are not completed.
                own_hints->on_done();
            } catch (const exception_aborted&) {
                // Passed on ahead of the general handler, which would take a cancel for one
                // playlist's failure and carry on with the next.
                throw;
            } catch (const std::exception&) {
                // This playlist keeps no items; the others go on.
            }
            state.playlists.push_back(std::move(p));
        }
        replace_playlists(state, *hints, abort);
    } catch (const exception_aborted&) {
        throw;
    } catch (const exception_io_not_found&) {
        // No index: nothing to take over.
    } catch (const std::exception&) {
        // Nothing readable: the playlists stay as they are.
        return false;
    }
    return true;
}

void import_old_config(const char* profile, abort_callback& abort) {
    std::string root = profile;
    if (root.find("://") == std::string::npos) root = "file://" + root;
    const filesystem::ptr fs = filesystem::g_get_interface_checked(root.c_str());
    filesystem_v2::ptr folders;
    // Testing for folders needs the filesystem_v2 interface; without it nothing is imported.
    if (!fs->service_query_t(folders)) return;
    auto folder_exists = [&](const std::string& path) {
        try {
            return folders->directory_exists(path.c_str(), abort);
        } catch (const exception_io&) {
            // A folder that cannot be examined counts as absent, so the search moves on to the
            // next name.
            return false;
        }
    };
    // Newest layout first. The break ends the search at the first folder found, even when its
    // import returns false, so playlists of two layouts are never mixed.
    for (const char* name : {"playlists-v1.4", "playlists-v1.3", "playlists"}) {
        const std::string path = joined(root.c_str(), name);
        if (!folder_exists(path)) continue;
        if (std::strcmp(name, "playlists-v1.4") == 0)
            import_v14(*fs, path.c_str(), abort);
        else
            import_old(*fs, path.c_str(), abort);
        break;
    }
    // Independent of the playlists: it runs even when none of the three folders was found.
    if (folder_exists(joined(root.c_str(), "index-data"))) metadb2::import_index_data(abort, root.c_str());
}

namespace {

class old_profile_import_impl : public old_profile_import {
public:
    void import_playlists(const char* folder, bool layout_v14, abort_callback& abort) override {
        std::string url = folder;
        if (url.find("://") == std::string::npos) url = "file://" + url;
        const filesystem::ptr fs = filesystem::g_get_interface_checked(url.c_str());
        const bool read = layout_v14 ? import_v14(*fs, url.c_str(), abort) : import_old(*fs, url.c_str(), abort);
        // The importers report an unreadable index by returning false; callers of this service get
        // an exception instead. A missing index counts as read and raises none.
        if (!read) throw exception_io_data("The playlist index of " + std::string(folder) + " cannot be read");
    }
    void import_index_data(const char* profile, abort_callback& abort) override {
        std::string url = profile;
        if (url.find("://") == std::string::npos) url = "file://" + url;
        metadb2::import_index_data(abort, url.c_str());
    }
};
// A static object that makes the class available as a service; nothing else here refers to it.
service_factory_single_t<old_profile_import_impl> g_old_profile_import;

} // namespace

} // namespace playlist_import
