// The watch page's manifests read the site's way: the DASH reader fits each
// representation to the site's format numbers, content lengths, stereo
// layout and its policy for segment-wise streams; the HLS reader names the
// site and completes each variant from what its URL carries.
//
// Threads: one object serves one run on one thread; the analysis context
// it writes ("stereo_3d") is shared with the page's other tasks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/video/extractors/manifests/dash_manifest.h"
#include "plugins/video/extractors/manifests/hls_manifest.h"

namespace task::extractor {

class deridod_page_dash_manifest final : public dash_manifest {
public:
    using dash_manifest::dash_manifest;

    // The general description, then: no manifest bitrate, the base URL as
    // "url", "yt_itag" from the numeric id (dropped with a warning without
    // one), the format table and the stream URL's values, "size" from
    // "yt:contentLength"; a representation with segments and no size keeps
    // its "dash://" URL and is "fragmented", and is dropped for live items
    // or under "no_chunked_dash".
    std::shared_ptr<sa::Media> Parse(const dash::Representation& representation) override;
    // Takes the list over.
    void Deliver(std::vector<std::shared_ptr<sa::Media>>& media) override;

    std::vector<std::shared_ptr<sa::Media>> results;
};

class deridod_page_hls final : public HlsManifest {
public:
    using HlsManifest::HlsManifest;

    std::string SiteName() override;
    // The general description completed from the variant URL's values and,
    // with a format number, from the format table.
    std::shared_ptr<sa::Media> Parse(const std::string& attributes, const std::string& uri) override;
};

} // namespace task::extractor
