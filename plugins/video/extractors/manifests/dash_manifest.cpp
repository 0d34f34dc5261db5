/*
 * Downloads a DASH manifest as XML and turns its representations into media descriptions. Run
 * passes the document to ReadDocument, which first makes a representation's addresses absolute and
 * then has Parse describe it; that order matters because Parse builds the "url" property from the
 * representation. An entry that fails either step is left out while the others continue, whereas a
 * manifest that cannot be read ends the work with a warning. The surviving descriptions go to
 * Deliver in one call, and the standalone variant hands them to the callback.
 */
#include "plugins/video/extractors/manifests/dash_manifest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "plugins/video/extractors/manifests/remote_address.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "sdk/service/initquit.h"

namespace task::extractor {
namespace {

constexpr int kVideo = 0;
constexpr int kAudio = 1;

// The first property of the name; the representation's own attributes come
// before its adaptation set's.
const std::string* Property(const dash::Representation& representation, const char* name) {
    // Returning at the first match is what gives the representation's own attribute precedence.
    // The pointer refers into the representation and holds only while that is neither changed nor
    // destroyed; nullptr means the attribute is absent, not empty.
    for (const auto& property : representation.properties())
        if (property.name() == name) return &property.value();
    return nullptr;
}

// Decimal numbers as the C library reads them: leading blanks, a sign, the
// digits up to the first other character; 0 without digits.
int64_t Int64Of(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Clamps while the number is still 64 bits wide, so "3000000000" becomes 2147483647 instead of
// wrapping on the narrowing cast.
int32_t Int32Of(const std::string& text) {
    return int32_t(std::clamp<int64_t>(Int64Of(text), INT32_MIN, INT32_MAX));
}

// The smallest int64_t has no positive counterpart and negating it would overflow, so the largest
// value takes its place.
int64_t Negated(int64_t value) {
    return value == INT64_MIN ? INT64_MAX : -value;
}

} // namespace

// Rewrites the addresses in place and stops at the first one that is not remote, naming it in
// rejected. After a false result some addresses may already be rewritten and others not, so the
// caller has to drop the representation.
bool ResolveRepresentation(dash::Representation& representation, const std::string& manifest_url,
                           std::string& rejected) {
    const auto resolve = [&rejected](const std::string& base, std::string reference, std::string& out) {
        // An empty reference is accepted and leaves out untouched, which is why callers fill out
        // with the original text beforehand.
        if (reference.empty()) return true;
        out = util::ResolveReference(base, reference);
        if (IsRemoteAddress(out)) return true;
        // When resolving gives nothing, the reference as written is reported, so the log line
        // still names something.
        rejected = out.empty() ? reference : out;
        return false;
    };
    std::string base = representation.base_url();
    if (!resolve(manifest_url, representation.base_url(), base)) return false;
    representation.set_base_url(base);
    if (!representation.has_segment_list()) return true;
    // Segment addresses are relative to the BaseURL, or to the manifest
    // itself without one.
    const std::string& segment_base = base.empty() ? manifest_url : base;
    auto& list = *representation.mutable_segment_list();
    std::string init = list.initialization_url();
    if (!resolve(segment_base, list.initialization_url(), init)) return false;
    list.set_initialization_url(init);
    // One segment that is not remote rejects the whole representation, not just that segment.
    for (auto& segment : *list.mutable_segments()) {
        std::string media = segment.url();
        if (!resolve(segment_base, segment.url(), media)) return false;
        segment.set_url(media);
    }
    return true;
}

// The base class is initialised before the members, so it receives url before the parameter is
// moved from.
dash_manifest::dash_manifest(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
    : Extractor(callback, context, url), url(std::move(url)) {}

void dash_manifest::Run(Validator validator) {
    PageRequest request(url);
    request.validator = std::move(validator);
    util::XmlNode root;
    if (!DownloadXml(*this, request, root)) return;
    ReadDocument(root);
}

// Returns nullptr, after a warning, when the mime type is missing or does not lead to exactly one
// audio or video stream. Expects addresses that ResolveRepresentation has already made absolute.
std::shared_ptr<sa::Media> dash_manifest::Parse(const dash::Representation& representation) {
    auto media = std::make_shared<sa::Media>();
    ctx::SetStreamsCount(media->props, 0);
    ctx::SetDash(*media, true);
    media->props.Set("url", messages::DashUrl(representation));
    if (!representation.has_mime_type()) {
        callback->AddResultLine(sa::Notification::WARNING, "no mime type in representation");
        return nullptr;
    }
    const std::string& mime = representation.mime_type();
    sa::ParseMimeType(*media, mime);
    // A type that is neither audio nor video counts 0 here and is refused as well.
    if (ctx::CountAudioVideoStreams(*media) != 1) {
        callback->AddResultLine(sa::Notification::WARNING, "unknown mime type '" + mime + "' in representation");
        return nullptr;
    }
    // Bitrate, duration, sample rate and frame size are all stored with their sign reversed: a
    // bandwidth of "128000" becomes -128000. An absent attribute leaves its property unset.
    if (const std::string* bandwidth = Property(representation, "bandwidth"))
        sa::SetBitrate(media->props, Negated(Int64Of(*bandwidth)));
    // The length travels in units of the segment list's timescale.
    const double seconds = messages::RepresentationSeconds(representation);
    if (seconds > 0) sa::SetDuration(media->props, -seconds);

    const std::string* codecs = Property(representation, "codecs");
    const auto audio = std::find_if(media->streams.begin(), media->streams.end(),
                                    [](const ctx::MutableImpl& s) { return ctx::GetMediaType(s) == kAudio; });
    if (audio != media->streams.end()) {
        // Keeps the position instead of the iterator, because ParseCodecs receives the whole
        // description and an iterator would not survive growth of the stream list.
        const std::size_t index = std::size_t(audio - media->streams.begin());
        if (codecs) sa::ParseCodecs(*media, *codecs);
        // Reading stops at the first character that is not a digit, so "44100 48000" is stored as
        // -44100.
        if (const std::string* rate = Property(representation, "audioSamplingRate"))
            ctx::SetSampleRate(media->streams[index], -Int32Of(*rate));
        return media;
    }
    const auto video = std::find_if(media->streams.begin(), media->streams.end(),
                                    [](const ctx::MutableImpl& s) { return ctx::GetMediaType(s) == kVideo; });
    // One audio or video stream was counted and it is not audio, so this is not expected to
    // happen; the check keeps the index below from pointing past the end.
    if (video == media->streams.end()) {
        callback->AddResultLine(sa::Notification::WARNING, "unexpected media stream");
        return nullptr;
    }
    const std::size_t index = std::size_t(video - media->streams.begin());
    if (codecs) sa::ParseCodecs(*media, *codecs);
    const std::string* width = Property(representation, "width");
    const std::string* height = Property(representation, "height");
    // The size is set only as a pair: "1920" and "1080" become -1920 and -1080, while a width
    // without a height is ignored.
    if (width && height) {
        ctx::SetWidth(media->streams[index], -Int32Of(*width));
        ctx::SetHeight(media->streams[index], -Int32Of(*height));
    }
    return media;
}

void dash_manifest::ReadDocument(const util::XmlNode& root) {
    std::vector<dash::Representation> representations;
    try {
        // A ManifestError drops the whole manifest, since no list was returned to work on; other
        // exceptions pass through to the caller.
        representations = messages::ReadManifest(root);
    } catch (const messages::ManifestError& error) {
        callback->AddResultLine(sa::Notification::WARNING, error.what());
        return;
    }
    const std::string manifest_url = url.ToString();
    std::vector<std::shared_ptr<sa::Media>> found;
    for (auto& representation : representations) {
        std::string rejected;
        if (!ResolveRepresentation(representation, manifest_url, rejected)) {
            callback->Log(util::log::Severity::debug) << "skipped representation, not a remote address: " << rejected;
            continue;
        }
        if (auto media = Parse(representation)) found.push_back(std::move(media));
    }
    // Deliver is called at most once and never with an empty list.
    if (!found.empty()) Deliver(found);
}

// The expected count equals the number of descriptions just added, so three media announce 3.
void dash_manifest_standalone::Deliver(std::vector<std::shared_ptr<sa::Media>>& media) {
    for (const auto& medium : media) callback->AddMedium(medium);
    callback->SetExpectedClipsCount(int32_t(media.size()));
}

void ReadStandaloneDashManifest(task::Callback& callback, const util::Url& address) {
    // Held in a local declared before the reader, so the context outlives the reader that was
    // given a reference to it.
    const auto context = callback.GetScheduler().Context();
    dash_manifest_standalone reader(callback, *context, address);
    reader.Run({});
}

namespace {
// Hands the function over as a pointer through a setter, so the task side can start a standalone
// read without knowing the reader class.
service_factory_single_t<initquit_from_functions> g_dash_manifest_job(
    [] { task::SetDashManifestJob(&ReadStandaloneDashManifest); }, nullptr);
} // namespace

} // namespace task::extractor
