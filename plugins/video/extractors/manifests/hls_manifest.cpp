/*
 * Turns the text of an HLS master playlist into media descriptions. Read fetches the text and
 * hands it to ReadText, which pairs a stream tag with the line after it, resolves that line
 * against the playlist's URL and calls the virtual Parse. Parse picks single attributes out of the
 * tag by pattern, and a missing attribute leaves its property unset.
 */
#include "plugins/video/extractors/manifests/hls_manifest.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <climits>
#include <cstdlib>

#include "plugins/video/extractors/manifests/remote_address.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {
namespace {

// The index is a value of the enum below, so the table and the enum must keep the same order. The
// expressions are compiled once, on the first call.
const boost::regex& Pattern(int which) {
    static const boost::regex patterns[] = {
        boost::regex(R"re((?:,|^)BANDWIDTH=(\d+)(?:,|$))re", boost::regex::perl | boost::regex::icase),
        boost::regex(R"re((?:,|^)FRAME-RATE=(\d+)(?:,|$))re", boost::regex::perl | boost::regex::icase),
        boost::regex(R"re((?:,|^)RESOLUTION=(\d+x\d+)(?:,|$))re", boost::regex::perl | boost::regex::icase),
        boost::regex(R"re((?:,|^)CODECS="([^"]+)"(?:,|$))re", boost::regex::perl | boost::regex::icase),
    };
    return patterns[which];
}
enum { kBandwidth, kFrameRate, kResolution, kCodecs };

// Group 1 of the pattern in the attribute text; empty when it does not match.
std::string Find(const std::string& attributes, int which) {
    boost::smatch match;
    if (!boost::regex_search(attributes, match, Pattern(which))) return {};
    return match[1].str();
}

// strtoll saturates on overlong digits and the clamp brings the result into 32 bits. Callers pass
// digits only, so the result is at least 0 and can be negated without overflow.
int32_t Int32Of(const std::string& text) {
    return int32_t(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

} // namespace

// The base class is initialised before the member, so it reads url before the move empties it.
HlsManifest::HlsManifest(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
    : Extractor(callback, context, url), url(std::move(url)) {}

std::vector<std::shared_ptr<sa::Media>> HlsManifest::Read() {
    std::string text;
    if (!DownloadHtml(*this, PageRequest(url), text)) return {};
    return ReadText(std::move(text));
}

std::shared_ptr<sa::Media> HlsManifest::Parse(const std::string& attributes, const std::string& uri) {
    auto media = std::make_shared<sa::Media>();
    auto& props = media->props;
    ctx::SetStreamsCount(props, 0);
    ctx::SetSite(props, SiteName());
    props.Set("url", uri);
    ctx::SetFormatName(props, "hls");
    ctx::SetHls(props, true);
    ctx::SetFragmented(props, true);

    if (const std::string bandwidth = Find(attributes, kBandwidth); !bandwidth.empty()) {
        const long long value = std::strtoll(bandwidth.c_str(), nullptr, 10);
        // The rate is stored negated: BANDWIDTH=500000 gives -500000.
        sa::SetBitrate(props, value == LLONG_MIN ? LLONG_MAX : -value);
    }
    if (const std::string rate = Find(attributes, kFrameRate); !rate.empty())
        ctx::SetFramerate(ctx::GetOrAddVideoStream(*media), std::strtod(rate.c_str(), nullptr));
    if (const std::string resolution = Find(attributes, kResolution); !resolution.empty()) {
        const std::size_t x = resolution.find_first_of("xX");
        auto& video = ctx::GetOrAddVideoStream(*media);
        ctx::SetWidth(video, -Int32Of(resolution.substr(0, x)));
        ctx::SetHeight(video, -Int32Of(resolution.substr(x + 1)));
    }
    const std::string codecs = Find(attributes, kCodecs);
    std::size_t start = 0;
    // Splits at commas: "a,b" gives "a" and "b". Empty items are passed over and blanks are kept.
    // Without a further comma the item runs to the end, and start then passes the size, which ends
    // the loop.
    while (start < codecs.size()) {
        const std::size_t comma = std::min(codecs.find(',', start), codecs.size());
        if (comma > start) sa::ParseCodecs(*media, codecs.substr(start, comma - start));
        start = comma + 1;
    }
    return media;
}

std::vector<std::shared_ptr<sa::Media>> HlsManifest::ReadText(std::string text) {
    // Carriage returns go first, so that a playlist with CRLF line ends leaves none at the end of
    // a URI or an attribute.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::string playlist_url = url.ToString();
    std::vector<std::shared_ptr<sa::Media>> found;
    const std::string& tag = inet::constants::HlsStreamTag();
    const std::size_t tagLength = tag.size();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].compare(0, tagLength, tag) != 0) continue;
        const std::string& reference = lines[i + 1];
        const std::string uri = util::ResolveReference(playlist_url, reference);
        // An empty reference passes this check on purpose and is described with an empty URI. When
        // nothing could be resolved, the log shows the reference as written.
        if (!reference.empty() && !IsRemoteAddress(uri)) {
            callback->Log(util::log::Severity::debug)
                << "skipped HLS variant, not a remote address: " << (uri.empty() ? reference : uri);
        } else {
            found.push_back(Parse(lines[i].substr(tagLength), uri));
        }
        // The URI line is consumed even when the variant was skipped, so it is never read as a tag
        // itself.
        ++i;
    }
    return found;
}

} // namespace task::extractor
