/*
 * Turns an address of the third video site into a provider and carries out the extraction for it.
 * A run settles the numeric id first, because the player and API addresses are built from it, and
 * then fetches the player page alone, so that its outcome is known when the side fetches judge a
 * 404. Each piece of metadata comes from the first source that has it. The duration found there
 * goes into every medium, so the metadata is read before the progressive files are posted.
 */
#include "plugins/video/ytdl/sites/s3_site.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "plugins/video/core/translation.h"
#include "plugins/video/core/json/json_path.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {

using util::log::Severity;
namespace json = util::json;

namespace {

util::Url Https(const std::string& host, const std::string& pathAndQuery) {
    util::Url url;
    url.Parse("https://" + host + pathAndQuery);
    return url;
}

// The leading integer of text as the C library's atoi reads it (blanks and
// a sign allowed, 0 without digits), held to 32 bits and negatable.
int32_t LeadingInt(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // The lower bound is -INT32_MAX and not INT32_MIN, so that a caller can negate the result
    // without overflow. "99999999999" becomes 2147483647.
    return int32_t(std::clamp<long long>(value, -INT32_MAX, INT32_MAX));
}

// The pixel format numbers of the plain and the HDR files.
int32_t PixFmt(const char* name) {
    return int32_t(ff::PixelFormatByName(name));
}

} // namespace

// ---- factory and provider ----

S3Factory::S3Factory() : FactoryImpl(inet::constants::S3Name()) {}

std::shared_ptr<PageProvider> S3Factory::Create(util::Url url, bool totallySure) {
    TestPage(totallySure);
    if (!url.HostMatches({site::s3_domain})) return nullptr;
    util::Url target;
    if (!totallySure) {
        // The path is kept as it is; the run looks for the id itself, if need be in the page's
        // canonical link.
        target = url;
        target.SetScheme("https");
    } else {
        const auto& segments = url.path();
        std::optional<std::string> id;
        if (!segments.empty() && IsDigits(segments.front())) {
            id = segments.front();
        } else {
            const auto video = std::find(segments.begin(), segments.end(), "video");
            // The segment after the first "video" counts: "/embed/video/777" gives 777, while
            // "/channels/name/12345" gives no id and is refused.
            if (video != segments.end() && video + 1 != segments.end() && IsDigits(*(video + 1))) id = *(video + 1);
        }
        if (!id) return nullptr;
        target = Https(site::s3_web_host, "/" + *id);
    }
    auto provider = MakeProvider(std::move(target));
    // Read from the original address, since a target built from the id has no fragment. The digits
    // must stand right between "t=" and "s": "t=90s" gives 90, "t=1m30s" leaves the start at 0.
    if (const auto seconds = RegexSearch(url.fragment(), R"(t=(\d+)s)", true, 1); seconds && IsDigits(*seconds))
        provider->SetStartTime(std::strtod(seconds->c_str(), nullptr));
    return provider;
}

util::Url S3Provider::GetCanonicalUrl() {
    util::Url shown = GetUrl();
    // A start of 0 stands for no start, so nothing is added for it.
    if (GetStartTime() != 0) shown.AppendQuery("t=" + std::to_string(std::llround(GetStartTime())) + "s", false);
    return shown;
}

// ---- tables ----

std::map<int64_t, S3FileCodec> s3_site::CodecTable(const json::Object& codecs) {
    static const int32_t plain = PixFmt("yuv420p");
    static const int32_t hdr = PixFmt("yuv420p10le");
    const std::pair<const char*, const char*> sources[] = {{"av1", "av1"}, {"avc", "h264"}, {"hevc", "h265"}};
    std::map<int64_t, S3FileCodec> table;
    for (const auto& [member, codec] : sources) {
        // A member is either a list itself or an object with lists under "hdr" and "sdr"; the
        // paths that do not fit yield no elements.
        const std::pair<std::string, int32_t> paths[] = {
            {member, plain}, {std::string(member) + "/hdr", hdr}, {std::string(member) + "/sdr", plain}};
        for (const auto& [path, pixFmt] : paths) {
            for (const auto& element : json::JsonGetArray(codecs, path)) {
                // Whole numbers only: "102" as text and 1.5 are passed over. An id above the
                // signed range wraps, 18446744073709551615 to -1, and PostRenditions converts in
                // the same way, so the two still meet.
                int64_t id = 0;
                if (const auto* s = std::get_if<int64_t>(&element.data()))
                    id = *s;
                else if (const auto* u = std::get_if<uint64_t>(&element.data()))
                    id = int64_t(*u);
                else
                    continue;
                table[id] = S3FileCodec{codec, pixFmt};
            }
        }
    }
    return table;
}

std::optional<std::string> s3_site::BestThumbnailName(const json::Object& thumbs) {
    std::optional<std::string> chosen;
    int64_t best = 0;
    for (const auto& [name, value] : thumbs) {
        (void)value;
        if (!IsDigits(name)) continue;
        const int64_t size = LeadingInt(name);
        // Strictly greater, from a start of 0: the name "0" is not chosen, and among names held to
        // the same 32-bit maximum the first one met stays.
        if (size > best) {
            best = size;
            chosen = name;
        }
    }
    return chosen;
}

// ---- the run ----

bool s3_site::MarkPlayerFailed(const data::provider::wrapper::Text&) {
    // Sets the flag whatever the response says, so it relies on being asked about failed responses
    // only. The true result keeps the player's own failure from being reported.
    m_playerFailed = true;
    return true;
}

bool s3_site::Tolerate404(const data::provider::wrapper::Text& response) {
    // With a good player page a missing side source is just an info line in the log. After a
    // failed player the answer is false, and the error is reported. The flag is settled before the
    // side threads start, so they read it without a lock.
    if (m_playerFailed || response.status != 404) return false;
    callback->Log(Severity::info) << JoinStage(callback->StageText(),
                                               util::TrUtf8(sa::kMsgPageNotFound, "page not found on the server (error 404)"));
    return true;
}

bool s3_site::FindIdFromCanonicalLink() {
    // The page stays in m_web for the metadata, and this flag keeps ParsePage from fetching it a
    // second time.
    m_webFetched = true;
    if (!DownloadHtml(*this, PageRequest(address), m_web)) return false;
    const auto link = RegexSearch(m_web, R"((<link[^>]+rel="canonical"[^>]*>))", true, 1);
    if (!link) return false;
    const auto href = RegexSearch(*link, R"re(href="([^"]+)")re", true, 1);
    if (!href) return false;
    // Takes the first digits that directly follow a slash: ".../12345" gives 12345,
    // ".../channels/staff" gives nothing and ends the run.
    const auto digits = RegexSearch(*href, R"(/(\d+))", true, 1);
    if (!digits || digits->empty()) return false;
    m_id = *digits;
    return true;
}

bool s3_site::FetchWebPage() {
    PageRequest request(address);
    request.validator = [this](const data::provider::wrapper::Text& r) { return Tolerate404(r); };
    return DownloadHtml(*this, request, m_web);
}

bool s3_site::FetchApiXml() {
    PageRequest request(Https(site::s3_web_host, "/api/v2/video/" + m_id + ".xml"));
    request.validator = [this](const data::provider::wrapper::Text& r) { return Tolerate404(r); };
    return DownloadXml(*this, request, m_api);
}

void s3_site::ParsePage() {
    const auto& segments = address.path();
    if (segments.empty()) return;
    // The page that led here, for example one whose link scan redirected to the video, is reported
    // as the canonical address.
    if (const auto referer = ctx::GetText(context, "referer"))
        callback->AddResultLine(sa::Notification::CANONICAL, *referer);

    if (!RegexSearch(segments.front(), "([^0-9])", true, 1))
        m_id = segments.front();
    else if (!FindIdFromCanonicalLink())
        return;

    PageRequest player(Https(site::s3_player_host, "/video/" + m_id));
    player.validator = [this](const data::provider::wrapper::Text& r) { return MarkPlayerFailed(r); };
    // A failed player page does not end the run: the objects below come out empty, no media are
    // made, and the metadata falls to the other sources.
    if (!DownloadHtml(*this, player, m_player)) m_player.clear();

    {
        LaunchedTasks pending;
        if (!m_webFetched) pending.Launch([this] { return FetchWebPage(); });
        // The results of both fetches are ignored on purpose of the fallbacks: a source that could
        // not be read leaves its values to the next one.
        pending.Launch([this] { return FetchApiXml(); });
        pending.WaitAll();
    }

    const auto object = [&](const char* pattern) {
        // Anything missing or not an object becomes an empty object, so the readers below need no
        // checks of their own.
        const auto value = ExtractJson(m_player, pattern);
        return value && value->is_object() ? value->get_obj() : json::Object();
    };
    const json::Object files = object(R"("files"\s*:\s*({))");
    const json::Object video = object(R"("video"\s*:\s*({))");
    const json::Object codecs = object(R"("file_codecs"\s*:\s*({))");

    ReadMetadata(video);
    PostRenditions(files, codecs);
}

void s3_site::ReadMetadata(const json::Object& video) {
    if (!SetPropertyFromXml(*this, sa::Property::title, m_api, {"video/title"}) &&
        !SetPropertyFromJson(*this, sa::Property::title, video, {"title"}))
        ParseOgTitle(*this, m_web, {});
    if (!SetPropertyFromXml(*this, sa::Property::description, m_api, {"video/description"}))
        ParseOgDescription(*this, m_web, {R"(<p[^>]+class="first"[^>]*>(.+?)</p>)"});
    SetPropertyFromXml(*this, sa::Property::like_count, m_api, {"video/stats_number_of_likes"});
    SetPropertyFromXml(*this, sa::Property::view_count, m_api, {"video/stats_number_of_plays"});
    SetPropertyFromXml(*this, sa::Property::channel_title, m_api, {"video/user_name"});

    const json::Object& thumbs = json::JsonGetObject(video, "thumbs");
    const auto thumb = BestThumbnailName(thumbs);
    // The largest numbered player image goes first, then the API's large one, then the page's
    // og:image.
    if (!(thumb && SetPropertyFromJson(*this, sa::Property::thumbnail_url, thumbs, {*thumb})) &&
        !SetPropertyFromXml(*this, sa::Property::thumbnail_url, m_api, {"video/thumbnail_large"}))
        ParseOgImage(*this, m_web, {});

    if (const auto uploaded = XmlText(m_api, "video/upload_date"))
        if (const auto date = sa::ParseDate(*uploaded)) callback->SetProperty(sa::Property::upload_date, *date);

    // Announced values are kept negated, 213 as -213.0, as are the sizes and the frame rate below.
    // An announced 0 becomes -0.0, which still equals 0, so PostRenditions sets no duration.
    if (const auto length = XmlText(m_api, "video/duration"))
        m_duration = -double(LeadingInt(*length));
    else if (const auto fromJson = JsonValueAsString(video, "duration"))
        m_duration = -double(LeadingInt(*fromJson));
}

void s3_site::PostRenditions(const json::Object& files, const json::Object& codecsObject) {
    const auto codecs = CodecTable(codecsObject);
    for (const auto& element : json::JsonGetArray(files, "progressive")) {
        // An entry that is no object is read as an empty one and drops out at the missing "url".
        const json::Object& rendition = element.is_object() ? element.get_obj() : json::EmptyObject();
        auto media = std::make_shared<sa::Media>();
        ctx::SetStreamsCount(media->props, 0);
        ctx::SetSite(*media, inet::constants::S3Name());
        const auto url = JsonValueAsString(rendition, "url");
        if (!url) continue;
        media->props.Set("url", *url);
        // Stream 0 is the video and stream 1 the audio; the indexing below needs both to exist.
        sa::AddStream(*media, 0);
        sa::AddStream(*media, 1);

        // The id may be a number or digits in text. A missing id, or one beyond 64 bits, stays 0.
        int64_t fileId = 0;
        if (const auto id = JsonValueAsString(rendition, "id"); id && IsDigits(*id)) {
            errno = 0;
            const unsigned long long value = std::strtoull(id->c_str(), nullptr, 10);
            fileId = errno == ERANGE ? 0 : int64_t(value);
        }
        ctx::MutableImpl& videoStream = media->streams[0];
        if (const auto known = codecs.find(fileId); known != codecs.end()) {
            ctx::SetCodecName(videoStream, known->second.codec);
            ctx::SetPixFmt(videoStream, known->second.pixFmt);
        } else {
            // Without a table entry H.264 is assumed, and the pixel format is left unset.
            ctx::SetCodecName(videoStream, "h264");
        }
        ctx::SetCodecName(media->streams[1], "aac");
        if (m_duration != 0) sa::SetDuration(media->props, m_duration);

        const auto width = JsonValueAsString(rendition, "width");
        const auto height = JsonValueAsString(rendition, "height");
        // The size is set as a pair or not at all: a width without a height is dropped.
        if (width && height) {
            ctx::SetWidth(videoStream, -LeadingInt(*width));
            ctx::SetHeight(videoStream, -LeadingInt(*height));
        }
        if (const auto fps = JsonValueAsString(rendition, "fps"))
            ctx::SetFramerate(videoStream, -double(LeadingInt(*fps)));
        if (const auto mime = JsonValueAsString(rendition, "mime"))
            sa::ParseMimeType(*media, *mime);
        else
            ctx::SetFormatName(media->props, "mp4");
        callback->AddMedium(media);
    }
}

} // namespace task::extractor
