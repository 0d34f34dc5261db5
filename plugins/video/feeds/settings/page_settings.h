// Settings of the lyrics source, the album maker and the preferences pages:
// GUID-only configuration variables, the album maker's window placement,
// its release-list column table and the index of the "Maintenance" tab.
#pragma once

#include <array>
#include <cstdint>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/feeds/messages/list_state.h"
#include "plugins/video/sdk/window_records.h"

namespace page_settings {

using WindowPlacement = deridod_sdk::WindowPlacement;
using deridod_sdk::kWindowPlacementSize;

// Stored as the 44 bytes alone, no flag byte.
class cfg_window_placement final : public cfgex::base {
public:
    explicit cfg_window_placement(const GUID& guid) : cfgex::base(nullptr, guid) {}

    WindowPlacement get() const;
    void set(const WindowPlacement& value);
    // Whether a recorded placement is there to apply.
    bool recorded() const { return get().length == kWindowPlacementSize; }

    bool is_modified() const override { return !(get() == WindowPlacement()); }
    void reset() override { set(WindowPlacement()); }
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override;
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override;
    cfgex::export_value_t export_value() const override { return std::string(); }

private:
    mutable std::mutex m_lock; // guards m_value
    WindowPlacement m_value;
};

// The criteria set name both the lyrics setting and the "Lyrics3"
// repository's default content use.
inline constexpr const char* kLyricsCriteriaDefault = "Original language";
inline constexpr const char* kExternalSearchPatternDefault =
    "[INTITLE:\"$if(%title%,%artist%,)\"] [INTITLE:\"$if(%artist%,%title%,)\"]";

// Lyrics source.
extern cfgex::string lyrics_criteria;
extern cfgex::int_t<unsigned> subtitle_list_timeout;     // ms, 1000..60000
extern cfgex::int_t<unsigned> subtitle_download_timeout; // ms, 1000..60000
extern cfgex::int_t<bool> external_lyrics_search;
extern cfgex::string external_search_pattern;

// Album maker.
extern cfg_window_placement album_maker_placement;
extern cfgex::string album_maker_last_item;
// The release list's default columns; never changed after load.
extern const std::array<messages::LcsColumn, 10> release_list_columns;

// Preferences pages.
extern cfgex::int_t<unsigned> main_preferences_page;  // 0..5
extern cfgex::int_t<unsigned> video_preferences_page; // 0..1
// The index of the "Maintenance" tab: the main page setting's maximum.
extern const unsigned maintenance_page_index;
extern cfg_var_legacy::cfg_int_t<int> search_menu_selection;

// The row the search page selects in a list of row_count rows: -1 for none;
// an index at or past the rows is 0, in the setting as well.
int SearchMenuRow(int row_count);

} // namespace page_settings
