#include "plugins/video/album/shared_functions.h"

#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"

namespace album {

namespace {

// A job's end that nobody waits for.
class ignored_completion : public completion_notify {
public:
    void on_completion(uint32_t) override {}
};

} // namespace

std::string ElementName(int number) {
    // The desktop this runs on is never the compatibility layer that the
    // player's own name would have to be told apart from.
    return util::TrString(number).Text();
}

bool IsLiveHls(const ctx::Context* context) {
    if (!context) return false;
    if (ctx::GetBool(context, "live").value_or(false) && ctx::GetBool(context, "hls").value_or(false)) return true;
    const std::optional<std::string> text = ctx::GetText(context, "url");
    if (!text) return false;
    util::Url url;
    url.Parse(*text);
    if (!url.valid() || url.path().empty()) return false;
    const std::string& last = url.path().back();
    const std::size_t dot = last.rfind('.');
    return dot != std::string::npos && last.compare(dot, std::string::npos, ".m3u8") == 0;
}

void RefreshTrackInfo(const metadb_handle_ptr& track, platform::window_handle parent) {
    if (!track.is_valid()) return;
    service_ptr_t<metadb_io> io;
    if (!std_api_try_get(io)) return;
    metadb_handle_list_t tracks;
    tracks.add_item(track);
    io->load_info_async(tracks, metadb_io::load_mode_missing, parent, 7,
                        completion_notify::ptr(new service_impl_t<ignored_completion>()));
}

} // namespace album
