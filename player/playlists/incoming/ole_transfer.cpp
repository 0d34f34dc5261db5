// The data objects of tracks and playlists: their formats, byte layouts and
// the description of playlists they carry.
#include "player/playlists/incoming/ole_transfer.h"

#include <cstring>
#include <set>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "foundation/zcl/utf8.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playlist/kbl_utils.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/titleformat/titleformat_config.h"

using namespace tamberlyne_io;

// ---- playlists_desc_impl ----

playlists_desc_impl::record& playlists_desc_impl::checked(std::size_t index) {
    // Throws before a record is touched, so a bad index changes nothing. The getters and setters
    // below rely on this instead of testing the index themselves.
    if (index >= m_records.size()) throw zcl::exception_invalid_params();
    return m_records[index];
}

const playlists_desc_impl::record& playlists_desc_impl::at(std::size_t index) const {
    if (index >= m_records.size()) throw zcl::exception_invalid_params();
    return m_records[index];
}

void playlists_desc_impl::get_name(std::size_t index, zcl::string_base& out) {
    out.set_bounded(checked(index).name.c_str());
}
void playlists_desc_impl::get_items(std::size_t index, metadb_handle_list_t& out) {
    out = checked(index).items;
}
void playlists_desc_impl::set_name(std::size_t index, const char* name) {
    // A null name is stored as an empty one, because a std::string must not be assigned from a
    // null pointer.
    checked(index).name = name ? name : "";
}
void playlists_desc_impl::set_items(std::size_t index, const metadb_handle_list_t& items) {
    checked(index).items = items;
}
void playlists_desc_impl::get_side_data(std::size_t index, std::vector<uint8_t>& out) {
    out = checked(index).side_data;
}
void playlists_desc_impl::set_side_data(std::size_t index, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A size of 0 clears the side data, even with a null pointer, which is what data() of an empty
    // vector may give GetPlaylists to pass on.
    checked(index).side_data.assign(bytes, bytes + size);
}

void playlists_desc_impl::copy_from(playlists_desc& source) {
    // A source of the older interface has no side data to ask for; the cast then gives null and
    // the records keep theirs empty.
    auto* with_side_data = dynamic_cast<playlists_desc_v2*>(&source);
    const std::size_t n = source.count();
    // The records are built aside and moved in at the end, so a getter that throws midway leaves
    // the present contents as they were.
    std::vector<record> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        zcl::stringLite name;
        source.get_name(i, name);
        records[i].name = name.c_str();
        source.get_items(i, records[i].items);
        if (with_side_data) with_side_data->get_side_data(i, records[i].side_data);
    }
    m_records = std::move(records);
}

namespace tamberlyne_playlists {

namespace {

void put_u32(std::vector<uint8_t>& out, std::size_t value) {
    const uint32_t v = zcl::checked_narrow(static_cast<uint64_t>(value));
    // Lowest byte first whatever the host's byte order: 300 (0x012C) becomes 2C 01 00 00.
    // payload_reader::u32 in the reading code is the counterpart.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_bytes(std::vector<uint8_t>& out, const void* data, std::size_t size) {
    // The length goes first and no terminator follows, so the bytes may contain zeros. "abc" takes
    // 4 + 3 = 7 bytes.
    put_u32(out, size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Collects what a writer writes.
class vector_writer final : public stream_writer {
public:
    // Keeps a reference, so the vector must outlive the writer.
    explicit vector_writer(std::vector<uint8_t>& out) : m_out(out) {}
    void write(const void* buffer, std::size_t bytes, abort_callback&) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        m_out.insert(m_out.end(), p, p + bytes);
    }

private:
    std::vector<uint8_t>& m_out;
};

// The native paths of the tracks, each once, in list order; tracks without
// one (streams, archive members) are left out.
std::vector<std::string> native_paths(const metadb_handle_list_t& tracks) {
    std::vector<std::string> out;
    std::set<std::string> seen_locations;
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const char* path = tracks[i]->get_location().get_path();
        // Subsongs of one file share a path, so ten tracks of one file give one entry. A path
        // without a native form is remembered too and is not looked up again.
        if (!seen_locations.insert(path).second) continue;
        zcl::stringLite native;
        if (filesystem::g_get_native_path(path, native)) out.emplace_back(native.c_str());
    }
    return out;
}

// An index of -1 asks for the data as one piece. Apart from the file contents, the formats
// rendered here accept no other index.
bool whole(const data_format& format) {
    return format.index == -1;
}

// Layout of one virtual file's descriptor: flags at 0, the size's high and
// low halves at 64 and 68, the name (260 UTF-16 units) at 72.
constexpr std::size_t descriptor_size = 592;
// Goes into the flags to mark the size fields as filled in; without it the reader of the
// descriptor has no reason to trust them.
constexpr uint32_t descriptor_has_size = 0x40;

// The copy command's pattern as the program ships it, for a process without
// the stored patterns.
const char* const copy_pattern =
    "[%list_index%. ][%artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%";

// The user's "Copy command" pattern; the shipped one in a process that keeps
// no stored patterns (no title-formatting module, or no configuration store
// to read them from). False when the stored pattern gives no script.
bool copy_script(service_ptr_t<titleformat_object>& script) {
    titleformat_config::ptr pattern;
    service_ptr_t<tlyn::configStore> store;
    // A stored pattern that is found decides the result: if it does not compile, the answer is
    // false and the shipped pattern is not tried in its place.
    if (std_api_try_get(store) && titleformat_config_find(titleformat_patterns::copy_command, pattern))
        return pattern->get_compiled(script) && script.is_valid();
    service_ptr_t<titleformat_compiler> compiler;
    return std_api_try_get(compiler) && compiler->compile(script, copy_pattern);
}

} // namespace

bool any_native_path(const metadb_handle_list_t& tracks) {
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        zcl::stringLite native;
        if (filesystem::g_get_native_path(tracks[i]->get_location().get_path(), native)) return true;
    }
    return false;
}

// Tracks are not merged by path as in native_paths, since the subsong tells them apart. One track
// with a 10-byte path gives 4 + 4 + 10 + 4 = 22 bytes.
std::vector<uint8_t> playable_locations_payload(const metadb_handle_list_t& tracks) {
    std::vector<uint8_t> out;
    put_u32(out, tracks.get_count());
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const playable_location& location = tracks[i]->get_location();
        const char* path = location.get_path();
        put_bytes(out, path, std::strlen(path));
        put_u32(out, location.get_subsong());
    }
    return out;
}

std::vector<uint8_t> kbl_image(const metadb_handle_list_t& tracks) {
    std::vector<uint8_t> out;
    vector_writer writer(out);
    // The image goes to memory and the dummy abort is passed, so the caller has no way to cancel
    // the writing.
    kbl_utils::get()->write_to_stream(tracks, writer, g_abort_dummy);
    return out;
}

bool format_tracks_as_text(const metadb_handle_list_t& tracks, std::string& out) {
    // Cleared before the script is looked for, so a false result leaves an empty text and not the
    // caller's old one.
    out.clear();
    service_ptr_t<titleformat_object> script;
    if (!copy_script(script)) return false;
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        zcl::stringLite line;
        tracks[i]->format_title(nullptr, line, script.get_ptr(), nullptr);
        // The break goes before each line but the first, so three tracks have two breaks and the
        // text does not end in one.
        if (i) out += "\r\n";
        out += line.c_str();
    }
    return true;
}

std::u16string virtual_file_name(const std::string& playlist_name) {
    const std::string name = playlist_name + ".kbl";
    std::string safe;
    for (char c : name) {
        // Tested as unsigned: where char is signed, the bytes of a UTF-8 sequence would be
        // negative and count as control characters. From 0x80 up they pass unchanged, so
        // non-English names survive.
        const auto u = static_cast<unsigned char>(c);
        const bool bad = u < 0x20 || u == 0x7F || std::strchr("\\/|:<>\"*?", c) != nullptr;
        if (bad) {
            safe += zcl::file_name_char_replacement(c);
        } else {
            safe += c;
        }
    }
    std::u16string wide = zcl::wstring_from_utf8(safe.data(), safe.size());
    // The descriptor's name field holds 260 units; stopping at 259 leaves a zero unit there to end
    // the name.
    if (wide.size() > 259) wide.resize(259);
    return wide;
}

metadb_handle_list_t all_tracks_of(playlists_desc& desc) {
    metadb_handle_list_t all;
    for (std::size_t i = 0, n = desc.count(); i < n; ++i) {
        metadb_handle_list_t items;
        desc.get_items(i, items);
        zcl::list_append_list(all, items);
    }
    return all;
}

// ---- Tracks ----

tracks_dataobject::tracks_dataobject(const metadb_handle_list_t& tracks, bool offer_file_list)
    : m_tracks(tracks), m_offer_file_list(offer_file_list) {}

data_result tracks_dataobject::GetTracks(metadb_handle_list_t& out) {
    out = m_tracks;
    return data_result::ok;
}

// With a null out this only tells whether the format would be answered, without building anything.
// bad_format means "not one of mine" and lets the caller ask further; bad_index is a final answer.
data_result tracks_dataobject::render_tracks(const data_format& format, std::vector<uint8_t>* out) {
    if (format.aspect != data_aspect_content) return data_result::bad_format;
    const bool kbl = format.name == data_format_kbl_tracks;
    const bool locations = format.name == data_format_playable_locations;
    // With file lists switched off, the name counts as unknown here and the request goes on to the
    // stored formats.
    const bool files = m_offer_file_list && format.name == data_format_file_list;
    if (!kbl && !locations && !files) return data_result::bad_format;
    if (!whole(format)) return data_result::bad_index;
    if (out) {
        if (kbl) *out = kbl_image(m_tracks);
        if (locations) *out = playable_locations_payload(m_tracks);
        if (files) *out = file_list_block(native_paths(m_tracks));
    }
    return data_result::ok;
}

data_result tracks_dataobject::render(const data_format& format, std::vector<uint8_t>& out) {
    const data_result r = render_tracks(format, &out);
    // Only bad_format passes the request to the store. A wrong index for a known format is
    // returned as it is, since the store would be asked about a format that belongs here.
    return r == data_result::bad_format ? data_object_store::render(format, out) : r;
}

data_result tracks_dataobject::check(const data_format& format) {
    const data_result r = render_tracks(format, nullptr);
    return r == data_result::bad_format ? data_object_store::check(format) : r;
}

// Has to stay in step with render_tracks: a name listed here but not answered there would be
// offered and then refused, unless the store holds it.
void tracks_dataobject::list_formats(std::vector<std::string>& out) {
    out.push_back(data_format_playable_locations);
    out.push_back(data_format_kbl_tracks);
    if (m_offer_file_list) out.push_back(data_format_file_list);
    list_stored_formats(out);
}

// ---- Playlists ----

playlists_dataobject::playlists_dataobject(playlists_desc_v2& desc)
    : tracks_dataobject(all_tracks_of(desc), false) {
    // The description is read twice: the base took one flat list of all tracks, and this copy
    // keeps names, side data and the division into playlists. The base was also told not to offer
    // a file list.
    m_playlists.copy_from(desc);
}

data_result playlists_dataobject::GetPlaylists(playlists_desc_v2& out) {
    const std::size_t n = m_playlists.count();
    // The count comes first because the setters address existing entries; playlists_desc_impl
    // throws on an index beyond its records.
    out.set_count(n);
    for (std::size_t i = 0; i < n; ++i) {
        const playlists_desc_impl::record& r = m_playlists.at(i);
        out.set_name(i, r.name.c_str());
        out.set_items(i, r.items);
        out.set_side_data(i, r.side_data.data(), r.side_data.size());
    }
    return data_result::ok;
}

void playlists_dataobject::update_images() {
    const std::size_t n = m_playlists.count();
    // The number of images doubles as the "built" mark. That holds because m_playlists is filled
    // in the constructor and not changed afterwards. Without playlists both sizes are 0 and there
    // is nothing to build.
    if (m_images.size() == n) return;
    try {
        m_images.assign(n, {});
        for (std::size_t i = 0; i < n; ++i)
            m_images[i] = kbl_image(m_playlists.at(i).items);
    } catch (...) {
        // The vector already has its full size while the images are being made. Left like that
        // after an exception, it would look finished and later requests would get empty files.
        m_images.clear();
        throw;
    }
}

data_result playlists_dataobject::render_playlists(const data_format& format, std::vector<uint8_t>* out) {
    if (format.aspect != data_aspect_content) return data_result::bad_format;
    const std::size_t n = m_playlists.count();
    if (format.name == data_format_playlists) {
        if (!whole(format)) return data_result::bad_index;
        if (!out) return data_result::ok;
        std::vector<uint8_t> block;
        put_u32(block, n);
        for (std::size_t i = 0; i < n; ++i) {
            const playlists_desc_impl::record& r = m_playlists.at(i);
            // Name, side data, image: parse_playlists_v2 reads the three in this order, and
            // nothing in the block labels them, so both sides must change together.
            put_bytes(block, r.name.data(), r.name.size());
            put_bytes(block, r.side_data.data(), r.side_data.size());
            const std::vector<uint8_t> image = kbl_image(r.items);
            put_bytes(block, image.data(), image.size());
        }
        *out = std::move(block);
        return data_result::ok;
    }
    if (format.name == data_format_file_group) {
        if (!whole(format)) return data_result::bad_index;
        if (!out) return data_result::ok;
        // The descriptors state the image sizes, so the images must exist first. The contents are
        // later served from the same images, which keeps size and data in agreement.
        update_images();
        std::vector<uint8_t> block;
        // Two playlists give 4 + 2 * 592 = 1188 bytes.
        put_u32(block, n);
        for (std::size_t i = 0; i < n; ++i) {
            // The zero fill matters: it supplies the high half of the size, the end of the name
            // and the fields not set here.
            std::vector<uint8_t> descriptor(descriptor_size, 0);
            const uint32_t size = zcl::checked_narrow(static_cast<uint64_t>(m_images[i].size()));
            std::memcpy(descriptor.data(), &descriptor_has_size, 4);
            std::memcpy(descriptor.data() + 68, &size, 4);
            const std::u16string name = virtual_file_name(m_playlists.at(i).name);
            for (std::size_t u = 0; u < name.size(); ++u) {
                // Low byte first: "A" (0x0041) puts 41 at offset 72 and 00 at 73, and the next
                // unit starts at 74.
                descriptor[72 + 2 * u] = static_cast<uint8_t>(name[u]);
                descriptor[72 + 2 * u + 1] = static_cast<uint8_t>(name[u] >> 8);
            }
            block.insert(block.end(), descriptor.begin(), descriptor.end());
        }
        *out = std::move(block);
        return data_result::ok;
    }
    if (format.name == data_format_file_contents) {
        // Here the index chooses the playlist, so -1 is refused, unlike in the formats above.
        // Three playlists accept 0 to 2.
        if (format.index < 0 || static_cast<std::size_t>(format.index) >= n) return data_result::bad_index;
        if (!out) return data_result::ok;
        // Needed here too, as the contents may be requested before the descriptors.
        update_images();
        *out = m_images[static_cast<std::size_t>(format.index)];
        return data_result::ok;
    }
    return data_result::bad_format;
}

// Requests go down a chain: playlist formats, then the base's track formats, then the stored ones.
// Each step is taken only on bad_format.
data_result playlists_dataobject::render(const data_format& format, std::vector<uint8_t>& out) {
    const data_result r = render_playlists(format, &out);
    return r == data_result::bad_format ? tracks_dataobject::render(format, out) : r;
}

data_result playlists_dataobject::check(const data_format& format) {
    const data_result r = render_playlists(format, nullptr);
    return r == data_result::bad_format ? tracks_dataobject::check(format) : r;
}

// The track formats are named here and not taken from the base's list, so a format added to
// tracks_dataobject has to be added here as well.
void playlists_dataobject::list_formats(std::vector<std::string>& out) {
    out.push_back(data_format_playlists);
    out.push_back(data_format_file_group);
    out.push_back(data_format_file_contents);
    out.push_back(data_format_playable_locations);
    out.push_back(data_format_kbl_tracks);
    list_stored_formats(out);
}

} // namespace tamberlyne_playlists
