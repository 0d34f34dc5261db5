// A channel's page on the site's web host ("/channel/<id>", "/user/<name>"
// or "/@<handle>", as the channel factory normalises them) analysed as the
// channel: one feed item with the plug-in's channel URL and the channel's
// metadata, which the analysed address takes too. A handle is resolved
// from its page: the channel URL of the embedded page data, else its
// canonical URL, else the "og:url" meta tag.
//
// Threads: an extractor lives for one run on the thread that explores the
// provider; the lookup runs on the same thread.
#pragma once

#include <string>

#include "plugins/video/extractors/deridod/data_api.h"

namespace task::extractor {

class deridod_channel : public deridod_api {
public:
    struct Channel {
        std::string name; // a channel id or a user name; empty when none was found
        bool is_user = false;
    };

    // The handle page's embedded data (the object starts at group 1) and
    // its "og:url" meta tag (the URL is group 1).
    static constexpr const char* initial_data_pattern = R"(\bvar\s+ytInitialData\s*=\s*({))";
    static constexpr const char* og_url_pattern = R"re(<meta\s+property="og:url"\s+content="([^"]+)")re";

    using deridod_api::deridod_api;

    // Resolves and looks the channel up and reports it; a channel the Data
    // API does not return reports nothing.
    void Run();
    // The channel the URL names; a handle's page is fetched once.
    Channel ResolveChannel();
    // The id of a URL whose path is exactly "channel" and the id; "" for
    // anything else.
    static std::string ChannelIdFromUrl(const std::string& text);
};

} // namespace task::extractor
