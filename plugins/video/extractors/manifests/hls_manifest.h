// The HLS master-playlist reader: one media description per variant stream
// ("#EXT-X-STREAM-INF:" and the URI line after it), with the bit rate,
// frame rate, resolution and codecs the tag declares. Sites derive their
// extractors from it and name themselves in SiteName.
//
// Threads: an object reads one playlist in the calling thread and is not
// shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

class HlsManifest : public Extractor {
public:
    HlsManifest(task::Callback& callback, ctx::MutableImplMT& context, util::Url url);

    // Fetches the playlist and reads it (ReadText); empty after a failed
    // fetch, which has been reported. Cancellation passes out.
    std::vector<std::shared_ptr<sa::Media>> Read();

    // The site's display name, stored as "site".
    virtual std::string SiteName() = 0;
    // The description of one variant from its tag's attribute text and its
    // URI; never empty. A subclass that extends it calls this first.
    virtual std::shared_ptr<sa::Media> Parse(const std::string& attributes, const std::string& uri);

    // The descriptions of a fetched playlist, in playlist order. Each URI is
    // resolved against the playlist's URL (an empty one stays empty); a
    // variant whose URI is not http or https is skipped with a debug line.
    // A tag on the last line has no URI and gives nothing.
    std::vector<std::shared_ptr<sa::Media>> ReadText(std::string text);

protected:
    util::Url url;
};

} // namespace task::extractor
