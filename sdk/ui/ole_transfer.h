// Tracks and playlists as data objects, and back: the player's formats for
// drag and drop and the clipboard, and the reading of any data object that is
// dropped or pasted into tracks, playlists or location texts.
//
// Main thread, where drops and the clipboard run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/data_object.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

// Describes a list of playlists: their names and tracks.
class playlists_desc {
public:
    virtual std::size_t count() = 0;
    virtual void get_name(std::size_t index, zcl::string_base& out) = 0;
    virtual void get_items(std::size_t index, metadb_handle_list_t& out) = 0;
    virtual void set_count(std::size_t count) = 0;
    virtual void set_name(std::size_t index, const char* name) = 0;
    virtual void set_items(std::size_t index, const metadb_handle_list_t& items) = 0;

protected:
    ~playlists_desc() = default;
};

// Adds a block of side data per playlist, carried unchanged.
class playlists_desc_v2 : public playlists_desc {
public:
    virtual void get_side_data(std::size_t index, std::vector<uint8_t>& out) = 0;
    virtual void set_side_data(std::size_t index, const void* data, std::size_t size) = 0;

protected:
    ~playlists_desc_v2() = default;
};

// The in-memory description. An index at or past the count throws
// zcl::exception_invalid_params.
class playlists_desc_impl final : public playlists_desc_v2 {
public:
    struct record {
        metadb_handle_list_t items;
        std::string name;
        std::vector<uint8_t> side_data;
    };

    std::size_t count() override { return m_records.size(); }
    void get_name(std::size_t index, zcl::string_base& out) override;
    void get_items(std::size_t index, metadb_handle_list_t& out) override;
    void set_count(std::size_t count) override { m_records.resize(count); }
    void set_name(std::size_t index, const char* name) override;
    void set_items(std::size_t index, const metadb_handle_list_t& items) override;
    void get_side_data(std::size_t index, std::vector<uint8_t>& out) override;
    void set_side_data(std::size_t index, const void* data, std::size_t size) override;

    const record& at(std::size_t index) const;
    // Copies names, tracks and, when the source has them, side data.
    void copy_from(playlists_desc& source);

private:
    record& checked(std::size_t index);
    std::vector<record> m_records;
};

// Hears what parse_dropped_items read: exactly one of the two per success.
class dropped_items_receiver {
public:
    virtual void on_locations(const std::vector<std::string>& locations) = 0;
    virtual void on_tracks(const metadb_handle_list_t& tracks) = 0;

protected:
    ~dropped_items_receiver() = default;
};

// What the player's own track objects answer inside the process, so that a
// drop between its own windows takes the tracks without any format.
class ITracksDataObject : public service_base {
    TAM_SERVICE_INTERFACE(ITracksDataObject, service_base,
                          {0xB658C375, 0xF6B5, 0x4FAF, {0xB5, 0x92, 0xE5, 0x2E, 0x38, 0xC5, 0xD7, 0xBF}})
public:
    // Position 3. Replaces out with the object's tracks.
    virtual data_result GetTracks(metadb_handle_list_t& out) = 0;
};

class IPlaylistsDataObject : public service_base {
    TAM_SERVICE_INTERFACE(IPlaylistsDataObject, service_base,
                          {0xEA05A65E, 0x3178, 0x47E0, {0x80, 0x55, 0x53, 0x54, 0xB3, 0x4E, 0xBE, 0xB5}})
public:
    // Position 3. set_count, then per playlist set_name, set_items,
    // set_side_data.
    virtual data_result GetPlaylists(playlists_desc_v2& out) = 0;
};

class ole_transfer : public service_base {
    TAM_SERVICE_INTERFACE(ole_transfer, service_base,
                          {0xFBEE40C9, 0xEF36, 0x410B, {0x9D, 0x52, 0x7E, 0x56, 0x39, 0x59, 0xF3, 0xD1}})
public:
    using ptr = service_ptr_t<ole_transfer>;

    // Indexes of the player's own formats.
    enum : unsigned { playable_location_format = 0, kbl_tracks_format = 1, playlists_format = 2 };

    // Position 3. The registered name of format 0..2; a higher index throws
    // zcl::exception_invalid_params.
    virtual const char* get_clipboard_format(unsigned index) = 0;
    // Position 4. Every playlist carries empty side data.
    virtual data_object::ptr create_playlists_dataobject(playlists_desc& desc) = 0;
    // Position 5. Copies the tracks; text is added for up to 1000 tracks.
    virtual data_object::ptr create_tracks_dataobject(const metadb_handle_list_t& tracks) = 0;
    // Position 6.
    virtual data_result parse_playlists(data_object& object, playlists_desc& out) = 0;
    // Position 7. The player's own object, else its KBL image, else its
    // playable locations; failed when none is there.
    virtual data_result parse_tracks(data_object& object, metadb_handle_list_t& out) = 0;
    // Position 8. Tracks, else location texts (URLs and file lists).
    virtual data_result parse_dropped_items(data_object& object, dropped_items_receiver& receiver) = 0;
    // Position 9. Whether the object can be dropped, with which effect, and
    // whether it holds the player's own tracks. not_implemented (outputs
    // untouched) when it cannot.
    virtual data_result check_dataobject(data_object& object, uint32_t& effect, bool& native) = 0;
    // Position 10.
    virtual data_result check_playlists_dataobject(data_object& object) = 0;

    static ptr get() { return service_get_checked<ole_transfer>(); }
};

// Side data per playlist.
class ole_transfer_v2 : public ole_transfer {
    TAM_SERVICE_INTERFACE(ole_transfer_v2, ole_transfer,
                          {0x55738CAB, 0x311D, 0x4DBE, {0xA0, 0xBC, 0x51, 0xC1, 0xBA, 0x27, 0xFE, 0x95}})
public:
    using ptr = service_ptr_t<ole_transfer_v2>;

    // Position 11.
    virtual data_object::ptr create_playlists_dataobject_v2(playlists_desc_v2& desc) = 0;
    // Position 12.
    virtual data_result parse_playlists_v2(data_object& object, playlists_desc_v2& out) = 0;

    static ptr get() {
        ptr out;
        service_query_forced(out, ole_transfer::get());
        return out;
    }
};

// The registered names of the player's own formats and of the virtual files.
inline constexpr const char* data_format_playable_locations = "tamberlyne_playable_location_format";
inline constexpr const char* data_format_playlists = "{6AD9F36A-0948-44e6-A9D7-772868AA08CC}";
inline constexpr const char* data_format_file_group = "FileGroupDescriptorW";
inline constexpr const char* data_format_file_contents = "FileContents";
