// The editor of each search kind, bound to its settings (created with the
// defaults when absent).
#include "plugins/video/search/kinds/channel_config.h"
#include "plugins/video/search/kinds/mixed_config.h"
#include "plugins/video/search/kinds/playlist_config.h"
#include "plugins/video/search/kinds/video_config.h"
#include "plugins/video/search/kinds/web_config.h"
#include "plugins/video/search/kinds/ytdl_config.h"
#include "plugins/video/search/site_search.h"

namespace ss {

// Picks the editor for a kind number and binds it to that kind's section of the search, which the
// mutable accessor creates if absent, so merely asking for an editor can add a section to the
// search.
ConfigPtr MakeConfig(pb::SiteSearch& search, int kind) {
    switch (kind) {
    case 0:
        return std::make_shared<ssc_deridod::WebConfig>(*search.mutable_web());
    case 1:
        return std::make_shared<ssc_deridod::VideoConfig>(*search.mutable_video());
    case 2:
        return std::make_shared<ssc_deridod::PlaylistConfig>(*search.mutable_playlist());
    case 3:
        return std::make_shared<ssc_deridod::ChannelConfig>(*search.mutable_channel());
    case 4:
        return std::make_shared<ssc_deridod::RelatedConfig>(*search.mutable_related());
    case 6:
        return std::make_shared<ssc_ytdl::YoutubeDlConfig>(*search.mutable_ytdl());
    // Takes each number not listed above, 5 and negative ones included, so the caller gets an
    // editor for whatever kind it passes.
    default:
        return std::make_shared<ssc_deridod::MixedConfig>(*search.mutable_mixed());
    }
}

} // namespace ss
