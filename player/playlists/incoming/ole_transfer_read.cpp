// Reading dropped and pasted data: the player's own objects and formats, URLs,
// file lists and dropped .kbl files, in that order; and the ole_transfer
// service that makes and reads the objects.
#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "player/playlists/incoming/ole_transfer.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playlist/kbl_utils.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/input/track_stream_helpers.h"

using namespace tamberlyne_io;

namespace tamberlyne_playlists {

namespace {

// Collects the tracks a KBL image or file reports; the info it carries goes to
// the track database without reading the files, and is committed when the
// load ends.
class collecting_callback : public playlist_loader_callback {
public:
    // The hint list is kept under two interfaces. The newer one may be lacking, in which case
    // m_hints stays empty and browse info is neither requested nor stored.
    collecting_callback() {
        service_ptr_t<metadb_hint_list> hints = metadb_io::get()->create_hint_list();
        hints->service_query_t(m_hints);
        m_plain_hints = hints;
    }

    // Commits the hints; the tracks collected.
    metadb_handle_list_t finish() {
        // Reached only when the load returned normally. If it threw, on_done is not called and the
        // collected tracks go away with the callback.
        if (m_plain_hints.is_valid()) m_plain_hints->on_done();
        return std::exchange(m_tracks, {});
    }

    void on_progress(const char*) override {}
    void on_entry(const metadb_handle_ptr& handle, t_entry_type, const t_filestats&, bool) override {
        m_tracks.add_item(handle);
    }
    // Asks for info only where the database's own record needs a reload for these stats, which
    // spares hints for tracks already known.
    bool want_info(const metadb_handle_ptr& handle, t_entry_type, const t_filestats& stats,
                   bool fresh) override {
        return metadb_handle_needs_reload(handle, stats, fresh);
    }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type, const t_filestats& stats,
                       const file_info& info, bool fresh) override {
        m_plain_hints->add_hint(handle, info, t_filestats2::from_legacy(stats), fresh);
        // Adds the track just as on_entry does, so a loader must report a track through one of the
        // two; through both it would be listed twice.
        m_tracks.add_item(handle);
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        metadb::get()->handle_create(out, location);
    }
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    bool want_browse_info() override { return m_hints.is_valid(); }
    void on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                        t_filetimestamp time) override {
        if (m_hints.is_valid()) m_hints->add_hint_browse(handle, info, time);
    }

private:
    service_ptr_t<metadb_hint_list> m_plain_hints;
    service_ptr_t<metadb_hint_list_v2> m_hints;
    metadb_handle_list_t m_tracks;
};

metadb_handle_list_t load_kbl_memory(const std::vector<uint8_t>& image) {
    // Held by a service pointer, so the callback is released even when the read throws.
    service_ptr_t<collecting_callback> callback = new service_impl_t<collecting_callback>();
    kbl_utils::get()->read_memory(image.data(), image.size(), *callback, g_abort_dummy);
    return callback->finish();
}

metadb_handle_list_t load_kbl_file(const char* path) {
    service_ptr_t<collecting_callback> callback = new service_impl_t<collecting_callback>();
    kbl_utils::get()->read_file(path, {}, *callback, g_abort_dummy);
    return callback->finish();
}

// Reads the fields of a payload, failing when one runs past its end.
class payload_reader {
public:
    // Keeps a reference to the block, which must stay alive and unchanged while fields are read.
    explicit payload_reader(const std::vector<uint8_t>& block) : m_block(block) {}
    std::size_t remaining() const { return m_block.size() - m_at; }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24
        // as a plain int would run into the sign bit.
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(m_block[m_at + i]) << (8 * i);
        m_at += 4;
        return v;
    }
    std::string bytes() {
        const uint32_t n = u32();
        // The length comes from the data, so it is checked before the string is made. A length of
        // four billion in a short block throws instead of allocating.
        need(n);
        std::string out(reinterpret_cast<const char*>(m_block.data() + m_at), n);
        m_at += n;
        return out;
    }

private:
    void need(std::size_t n) const {
        // Compares with what is left instead of adding n to the position, so a huge n cannot
        // overflow. The position moves only after this check and therefore stays within the block.
        if (remaining() < n) throw exception_io_data_truncation();
    }
    const std::vector<uint8_t>& m_block;
    std::size_t m_at = 0;
};

// The smallest playlist record: three lengths.
constexpr std::size_t smallest_playlist_record = 12;

data_result read_playable_locations(const std::vector<uint8_t>& block, metadb_handle_list_t& out) {
    payload_reader reader(block);
    const uint32_t count = reader.u32();
    // The count comes from outside and sizes nothing: records are read while
    // the block holds them.
    service_ptr_t<metadb> database = metadb::get();
    // A count larger than the records present ends in the truncation exception, with the tracks
    // read so far already in out. Bytes after the last record are ignored.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string path = reader.bytes();
        const uint32_t subsong = reader.u32();
        out.add_item(database->handle_create(path.c_str(), subsong));
    }
    return data_result::ok;
}

bool extension_is_kbl(const std::string& path) {
    const zcl::stringLite extension = filesystem::g_get_extension(path.c_str());
    return zcl::stricmp_utf8(extension.c_str(), "kbl") == 0;
}

bool read_file_list(data_object& object, std::vector<std::string>& out) {
    std::vector<uint8_t> block;
    if (!data_object_read(object, data_format_file_list, block)) return false;
    shellop_decode_items(block.data(), block.size(), out);
    return true;
}

// The paths of a dropped file list when they are all .kbl files.
bool read_kbl_file_list(data_object& object, std::vector<std::string>& out) {
    // The test for an empty list is needed because all_of is true for one, which would make a drop
    // without files count as playlists. A single file of another type also makes the answer false.
    if (!read_file_list(object, out) || out.empty()) return false;
    return std::all_of(out.begin(), out.end(), extension_is_kbl);
}

data_result read_location_texts(data_object& object, std::vector<std::string>& out) {
    std::vector<uint8_t> block;
    // One format is used and the rest ignored. The Unicode URL goes first because the legacy one
    // can hold only what its code page has.
    if (data_object_read(object, data_format_url_wide, block)) {
        out.push_back(text_of_unicode_block(block));
        return data_result::ok;
    }
    if (data_object_read(object, data_format_url_ansi, block)) {
        // The text ends at the first zero byte; without one, find gives the end and the whole
        // block is taken.
        const std::size_t n = std::find(block.begin(), block.end(), 0) - block.begin();
        const auto text =
            uConvertFromCodepage(std::string_view(reinterpret_cast<const char*>(block.data()), n));
        if (!text) throw exception_io_data("The legacy code page is not available");
        out.push_back(*text);
        return data_result::ok;
    }
    if (read_file_list(object, out)) return data_result::ok;
    return data_result::bad_format;
}

// The file name without folder and extension.
std::string playlist_name_of(const char* path) {
    std::string name = filesystem::g_get_file_name(path).c_str();
    // Only the last extension goes: "mix.2.kbl" gives "mix.2". A name whose only dot is its first
    // character, such as ".kbl", is kept whole.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

data_result read_dropped_kbl_files(data_object& object, playlists_desc_v2& out) {
    std::vector<std::string> paths;
    if (!read_kbl_file_list(object, paths)) return data_result::bad_format;
    // Sized and filled as the files are read, so a refusal at a later file leaves earlier
    // playlists in out. Use out only when the result is ok.
    out.set_count(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        filesystem::ptr fs = filesystem::g_get_interface(paths[i].c_str());
        if (fs.is_empty()) return data_result::bad_format;
        zcl::stringLite canonical;
        if (!fs->get_canonical_path(paths[i].c_str(), canonical)) canonical = paths[i].c_str();
        // Tested before the file is opened, so a remote file is not read here. One such path
        // refuses the entire drop.
        if (fs->is_remote(canonical.c_str())) return data_result::bad_format;
        out.set_name(i, playlist_name_of(canonical.c_str()).c_str());
        out.set_items(i, load_kbl_file(canonical.c_str()));
    }
    return data_result::ok;
}

} // namespace

data_result parse_tracks(data_object& object, metadb_handle_list_t& out) {
    return data_guarded([&] {
        service_ptr_t<ITracksDataObject> own;
        // An object of the player itself hands over its tracks directly, without a byte layout
        // being written and parsed.
        if (object.service_query_t(own)) return own->GetTracks(out);
        std::vector<uint8_t> block;
        if (data_object_read(object, data_format_kbl_tracks, block)) {
            // This inner try keeps the failure local. Otherwise a damaged image would leave the
            // lambda and the playable locations would not be tried.
            try {
                metadb_handle_list_t loaded = load_kbl_memory(block);
                out = std::move(loaded);
                return data_result::ok;
            } catch (const std::exception&) {
                // A damaged image: the playable locations may still be there.
                out.remove_all();
            }
        }
        if (data_object_read(object, data_format_playable_locations, block)) {
            // read_playable_locations appends, so whatever the caller had in the list has to go
            // first.
            out.remove_all();
            return read_playable_locations(block, out);
        }
        return data_result::failed;
    });
}

data_result parse_dropped_items(data_object& object, dropped_items_receiver& receiver) {
    // Keeps the object alive while the receiver runs, whatever the receiver does to other
    // references.
    service_ptr_t<data_object> hold(&object);
    metadb_handle_list_t tracks;
    // Falling back to locations depends on parsing alone. Once tracks were read, the receiver's
    // outcome is the result and on_locations is not called as well.
    if (parse_tracks(object, tracks) == data_result::ok) {
        return data_guarded([&] {
            receiver.on_tracks(tracks);
            return data_result::ok;
        });
    }
    return data_guarded([&] {
        std::vector<std::string> locations;
        if (read_location_texts(object, locations) != data_result::ok) return data_result::failed;
        receiver.on_locations(locations);
        return data_result::ok;
    });
}

data_result check_dataobject(data_object& object, uint32_t& effect, bool& native) {
    return data_guarded([&] {
        // Copy stands when the source states no effect or gives fewer than 4 bytes. The value is
        // little-endian: 02 00 00 00 is read as 2.
        uint32_t preferred = drop_effect::copy;
        std::vector<uint8_t> block;
        if (data_object_read(object, data_format_drop_effect, block) && block.size() >= 4)
            preferred = uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 |
                        uint32_t(block[3]) << 24;
        // Asks only whether the formats are present and reads no tracks, so a damaged image shows
        // up later, in parse_tracks.
        if (data_object_has(object, data_format_kbl_tracks) ||
            data_object_has(object, data_format_playable_locations)) {
            effect = preferred;
            native = true;
            return data_result::ok;
        }
        if (data_object_has(object, data_format_url_wide) || data_object_has(object, data_format_url_ansi) ||
            data_object_has(object, data_format_file_list)) {
            // For URLs and files the effect is fixed, and the preference read above is not used.
            effect = drop_effect::link;
            native = false;
            return data_result::ok;
        }
        return data_result::not_implemented;
    });
}

data_result check_playlists_dataobject(data_object& object) {
    return data_guarded([&] {
        service_ptr_t<IPlaylistsDataObject> own;
        if (object.service_query_t(own)) return data_result::ok;
        if (data_object_has(object, data_format_playlists)) return data_result::ok;
        std::vector<std::string> paths;
        // The list has to be read because the answer depends on the extensions. Remote paths are
        // not tested here, so ok does not promise that parse_playlists_v2 will accept the drop.
        return read_kbl_file_list(object, paths) ? data_result::ok : data_result::failed;
    });
}

data_result parse_playlists_v2(data_object& object, playlists_desc_v2& out) {
    return data_guarded([&] {
        service_ptr_t<IPlaylistsDataObject> own;
        if (object.service_query_t(own)) return own->GetPlaylists(out);
        std::vector<uint8_t> block;
        if (data_object_read(object, data_format_playlists, block)) {
            payload_reader reader(block);
            // With 30 bytes after the count, 30 / 12 allows at most 2 records, so a count of 3 is
            // refused at once.
            const uint32_t count = reader.u32();
            // Every record takes at least its three lengths: a count beyond
            // that is damage, found before anything is sized by it.
            if (count > reader.remaining() / smallest_playlist_record) throw exception_io_data_truncation();
            out.set_count(count);
            for (uint32_t i = 0; i < count; ++i) {
                // Three separate statements, since each read moves the position and the order must
                // match render_playlists.
                const std::string name = reader.bytes();
                const std::string side_data = reader.bytes();
                const std::string image = reader.bytes();
                out.set_name(i, name.c_str());
                // A damaged image is not caught here as it is in parse_tracks: the exception ends
                // the whole read, and the file list is not tried.
                out.set_items(i, load_kbl_memory(std::vector<uint8_t>(image.begin(), image.end())));
                out.set_side_data(i, side_data.data(), side_data.size());
            }
            return data_result::ok;
        }
        return read_dropped_kbl_files(object, out);
    });
}

data_result parse_playlists(data_object& object, playlists_desc& out) {
    // Reading goes into a description of its own, so out stays untouched unless everything was
    // read. Side data is read along but dropped, as the older interface has no place for it.
    playlists_desc_impl read;
    const data_result r = parse_playlists_v2(object, read);
    if (r != data_result::ok) return r;
    return data_guarded([&] {
        out.set_count(read.count());
        for (std::size_t i = 0; i < read.count(); ++i) {
            out.set_name(i, read.at(i).name.c_str());
            out.set_items(i, read.at(i).items);
        }
        return r;
    });
}

} // namespace tamberlyne_playlists
