#include "player/shell/menus/context/tracks_to_text.h"

#include <exception>

#include "foundation/zcl/stringLite.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/contextmenu.h"

namespace tlyn_shell {

namespace {

// What the playlist fields and the playback fields show: the time fields and
// stream information included.
constexpr int display_level = 3;

void append_line(std::string& out, const char* line) {
    if (!out.empty()) out += "\r\n";
    out += line;
}

class selected_positions final : public playlist_enum_callback {
public:
    bool on_item(std::size_t position, const metadb_handle_ptr&, bool selected) override {
        if (selected) positions.push_back(position);
        return true;
    }
    std::vector<std::size_t> positions;
};

} // namespace

bool format_title_now_playing_aware(const metadb_handle_ptr& track, titleformat_hook* hook,
                                    zcl::string_base& out, const service_ptr_t<titleformat_object>& script,
                                    titleformat_output_filter* filter, int level) {
    service_ptr_t<playback_control> playback;
    if (track.is_empty()) {
        if (!std_api_try_get(playback)) {
            out.set_bounded("");
            return false;
        }
        return playback->playback_format_title(hook, out, script, filter, level);
    }
    if (std_api_try_get(playback)) {
        metadb_handle_ptr playing;
        if (playback->get_now_playing(playing) && playing == track)
            return playback->playback_format_title(hook, out, script, filter, level);
    }
    return track->format_title(hook, out, script.get_ptr(), filter);
}

bool tracks_to_text(const metadb_handle_list_t& tracks, const GUID& caller, std::string& out) {
    out.clear();
    service_ptr_t<titleformat_object> script;
    if (!titleformat_config_get_compiled(titleformat_patterns::copy_command, script) || script.is_empty())
        return false;
    try {
        if (caller == contextmenu_caller::active_playlist_selection) {
            playlist_manager::ptr manager;
            if (!std_api_try_get(manager)) return true;
            const std::size_t active = manager->get_active_playlist();
            if (active == SIZE_MAX) return true;
            selected_positions selected;
            manager->playlist_enum_items(active, selected, zcl::bit_array_true());
            for (std::size_t position : selected.positions) {
                zcl::stringLite line;
                manager->playlist_item_format_title(active, position, line, script, nullptr, nullptr,
                                                    display_level);
                append_line(out, line.c_str());
            }
        } else if (caller == contextmenu_caller::now_playing) {
            zcl::stringLite line;
            format_title_now_playing_aware({}, nullptr, line, script, nullptr, display_level);
            out = line.c_str();
        } else {
            for (std::size_t i = 0; i < tracks.get_count(); ++i) {
                zcl::stringLite line;
                tracks[i]->format_title(nullptr, line, script.get_ptr(), nullptr);
                append_line(out, line.c_str());
            }
        }
    } catch (const std::exception&) {
        // The caller leaves the clipboard alone; the text is not half built.
        out.clear();
        return false;
    }
    return true;
}

} // namespace tlyn_shell
