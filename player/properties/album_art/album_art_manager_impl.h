// The album-art manager: the pictures of a set of tracks, from the pictures
// embedded in them (kept only when every examined track carries the same
// one), from image files found by the external search, merged by the
// prefer settings, and completed by the registered fallback sources. Each
// open builds fresh objects; any thread, several at once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/ui/album_art_manager.h"

namespace album_art {

// The merge settings: one radio group; "Prefer larger" holds when neither
// of the others is on.
extern advconfig_radio_factory cfg_preferLarger;
extern advconfig_radio_factory cfg_preferExternal;
extern advconfig_radio_factory cfg_preferEmbedded;

struct guidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// What every open returns: per art type a picture and the paths it was read
// from. Does not change once open has returned.
class album_art_result : public album_art_extractor_instance_v2 {
public:
    struct record {
        tlyn::memBlock::ptr data;
        std::vector<std::string> paths;
    };

    tlyn::memBlock::ptr query(const GUID& what, tamberlyne_io::abort_callback& abort) override;
    service_ptr_t<album_art_path_list> query_paths(const GUID& what,
                                                   tamberlyne_io::abort_callback& abort) override;

    // A null picture removes the type; otherwise its paths start empty.
    void set_picture(const GUID& type, const tlyn::memBlock::ptr& data);
    void add_path(const GUID& type, const std::string& path);
    bool has(const GUID& type) const { return m_map.count(type) != 0; }

    std::map<GUID, record, guidLess> m_map;
};

// The pictures of the tracks per config (null: the default config).
service_ptr_t<album_art_result> open_art(const zcl::list_base_const_t<metadb_handle_ptr>& items,
                                         const zcl::list_base_const_t<GUID>& types, art_search_config* config,
                                         tamberlyne_io::abort_callback& abort);

// Two pictures are equal when their sizes and bytes are.
bool same_picture(const tlyn::memBlock::ptr& a, const tlyn::memBlock::ptr& b);

} // namespace album_art
