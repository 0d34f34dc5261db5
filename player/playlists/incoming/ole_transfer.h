// The player's data objects of tracks and of playlists, and the pieces of the
// ole_transfer service that its reading side shares with them. Main thread.
#pragma once

#include <string>
#include <vector>

#include "sdk/ui/data_object.h"
#include "sdk/ui/ole_transfer.h"

namespace tamberlyne_playlists {

// Lists of up to this many tracks are also offered as text.
inline constexpr std::size_t tracks_text_limit = 1000;

// The playable-location payload: u32 count, then per track u32 path length,
// the path's bytes and u32 subsong. Little-endian.
std::vector<uint8_t> playable_locations_payload(const metadb_handle_list_t& tracks);
// Whether any track's location has a native file-system path.
bool any_native_path(const metadb_handle_list_t& tracks);
// The KBL image of the tracks.
std::vector<uint8_t> kbl_image(const metadb_handle_list_t& tracks);
// The tracks' text by the user's "Copy command" pattern (one line each, CR LF
// between); false when titles cannot be formatted in this process or the
// stored pattern gives no script.
bool format_tracks_as_text(const metadb_handle_list_t& tracks, std::string& out);
// The name a playlist's virtual file is offered under: the name with ".kbl",
// characters that file names may not hold replaced, as at most 259 UTF-16
// units.
std::u16string virtual_file_name(const std::string& playlist_name);

// The objects; each holds copies of what it was made from.
class tracks_dataobject : public data_object_store, public ITracksDataObject {
public:
    using t_service_interfaces = service_interface_list<data_object, ITracksDataObject>;

    tracks_dataobject(const metadb_handle_list_t& tracks, bool offer_file_list);

    data_result GetTracks(metadb_handle_list_t& out) override;

protected:
    data_result render(const data_format& format, std::vector<uint8_t>& out) override;
    data_result check(const data_format& format) override;
    void list_formats(std::vector<std::string>& out) override;
    // The track formats' answers; bad_format when the format is not one of
    // them.
    data_result render_tracks(const data_format& format, std::vector<uint8_t>* out);

    const metadb_handle_list_t m_tracks;
    const bool m_offer_file_list;
};

class playlists_dataobject : public tracks_dataobject, public IPlaylistsDataObject {
public:
    using t_service_interfaces = service_interface_list<data_object, ITracksDataObject, IPlaylistsDataObject>;

    explicit playlists_dataobject(playlists_desc_v2& desc);

    data_result GetPlaylists(playlists_desc_v2& out) override;

protected:
    data_result render(const data_format& format, std::vector<uint8_t>& out) override;
    data_result check(const data_format& format) override;
    void list_formats(std::vector<std::string>& out) override;

private:
    data_result render_playlists(const data_format& format, std::vector<uint8_t>* out);
    void update_images();

    playlists_desc_impl m_playlists;
    // One KBL image per playlist for the virtual files, built on first need.
    std::vector<std::vector<uint8_t>> m_images;
};

// The reading operations of the service.
data_result parse_tracks(data_object& object, metadb_handle_list_t& out);
data_result parse_dropped_items(data_object& object, dropped_items_receiver& receiver);
data_result check_dataobject(data_object& object, uint32_t& effect, bool& native);
data_result check_playlists_dataobject(data_object& object);
data_result parse_playlists_v2(data_object& object, playlists_desc_v2& out);
data_result parse_playlists(data_object& object, playlists_desc& out);

// Every track of every playlist, playlist after playlist.
metadb_handle_list_t all_tracks_of(playlists_desc& desc);

} // namespace tamberlyne_playlists
