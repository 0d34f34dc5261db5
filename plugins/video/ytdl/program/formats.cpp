#include "plugins/video/ytdl/program/formats.h"

#include <cctype>
#include <cstring>

#include "plugins/video/core/log_core.h"
#include "plugins/video/inet/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/ytdl/program/json_text.h"

namespace task::extractor {

using util::log::Severity;
using namespace ytdl_json;

namespace {

constexpr int kVideo = 0;
constexpr int kAudio = 1;
constexpr const char* kPseudoHost = "youtube-dl";
constexpr const char* kEndOfSwitches = "--";

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void SetFlag(sa::Media& media, const char* key) {
    ctx::SetBool(media.props, key, true);
}

bool HasFlag(const sa::Media& media, const char* key) {
    return ctx::GetBool(media.props, key).value_or(false);
}

ctx::MutableImpl& Stream(sa::Media& media, int kind) {
    return sa::StreamOfKind(media, kind);
}

void ReadFormatFields(const util::json::Object& format, const std::string& site, sa::Media& media) {
    if (!EqualsNoCase(site, "Vivo"))
        if (auto size = MemberText(format, "filesize"); size && AllDigits(*size))
            ctx::SetSize(media.props, -DigitsValue(*size, "filesize"));

    const auto id = MemberText(format, "format_id");
    if (id && EqualsNoCase(site, "deridod") && AllDigits(*id)) media.props.Set("yt_itag", *id);

    if (auto tbr = MemberText(format, "tbr"); tbr && AllDigits(*tbr))
        sa::SetBitrate(media.props, -DigitsValue(*tbr, "tbr") * 1024);

    const auto note = MemberText(format, "format_note");
    bool plainNote = false;
    if (note) {
        if (*note == "HLS") {
            SetFlag(media, "hls");
            SetFlag(media, "fragmented");
        } else if (StartsWith(*note, "DASH ")) {
            SetFlag(media, "dash");
        } else {
            plainNote = true;
        }
    }
    if (id && plainNote) media.props.Set("note", *id + " (" + *note + ")");
    else if (!id && plainNote) media.props.Set("note", *note);
    else if (id) media.props.Set("note", *id);

    if (auto protocol = MemberText(format, "protocol")) {
        if (*protocol == "m3u8" || *protocol == "m3u8_native") {
            SetFlag(media, "hls");
            SetFlag(media, "fragmented");
        } else if (*protocol == "http_dash_segments") {
            SetFlag(media, "dash");
            SetFlag(media, "fragmented");
        } else if (*protocol == "f4m" || *protocol == "mhtml") {
            throw YoutubeDlSkipFormat("'" + *protocol + "' protocol is unsupported");
        }
    }

    if (auto container = MemberText(format, "container")) {
        std::string name = *container;
        if (EndsWith(name, "_dash")) {
            name.resize(name.size() - 5);
            SetFlag(media, "dash");
        }
        if (name == "webm") {
            ctx::SetFormatName(media.props, "webm");
        } else if (name == "m4a") {
            ctx::SetFormatName(media.props, "mp4");
            ctx::SetCodecName(Stream(media, kAudio), "aac");
        } else if (name == "mp4" || name == "isom" || name == "m4v") {
            ctx::SetFormatName(media.props, "mp4");
        } else {
            util::log::Logger(Severity::warning) << "unexpected 'container' field: " << *container;
        }
    }

    if (auto ext = MemberText(format, "ext")) {
        if (HasFlag(media, "hls")) {
            ctx::SetFormatName(media.props, "hls");
        } else if (*ext == "3gp" || *ext == "mp4" || *ext == "webm") {
            ctx::SetFormatName(media.props, *ext);
        } else if (*ext == "m4a") {
            ctx::SetFormatName(media.props, "mp4");
            ctx::SetCodecName(Stream(media, kAudio), "aac");
        } else if (*ext == "mp3" || *ext == "opus") {
            ctx::SetFormatName(media.props, *ext);
            ctx::SetCodecName(Stream(media, kAudio), *ext);
        } else if (*ext != "m3u8" && *ext != "unknown_video") {
            util::log::Logger(Severity::warning) << "unexpected 'ext' field: " << *ext;
        }
    }
}

void ReadVideoFields(const util::json::Object& format, sa::Media& media) {
    if (auto codec = MemberText(format, "vcodec")) {
        if (*codec == "none") return;
        auto& stream = Stream(media, kVideo);
        if (*codec == "avc1") ctx::SetCodecName(stream, "h264");
        else if (*codec != "mp4") sa::ParseCodecs(media, *codec);
    }
    if (auto ext = MemberText(format, "video_ext"); ext && *ext != "none")
        if (MemberText(format, "audio_ext") == std::string("none")) Stream(media, kVideo);
    const auto width = MemberText(format, "width");
    const auto height = MemberText(format, "height");
    if (width && height && AllDigits(*width) && AllDigits(*height)) {
        auto& stream = Stream(media, kVideo);
        ctx::SetWidth(stream, int32_t(-DigitsValue(*width, "width")));
        ctx::SetHeight(stream, int32_t(-DigitsValue(*height, "height")));
    }
    if (auto fps = MemberText(format, "fps"); fps && AllDigits(*fps))
        ctx::SetFramerate(Stream(media, kVideo), -double(DigitsValue(*fps, "fps")));
}

void ReadAudioFields(const util::json::Object& format, sa::Media& media) {
    if (auto codec = MemberText(format, "acodec")) {
        if (*codec == "none") return;
        auto& stream = Stream(media, kAudio);
        if (*codec == "mp3") ctx::SetCodecName(stream, "mp3");
        else sa::ParseCodecs(media, *codec);
    }
    if (auto ext = MemberText(format, "audio_ext"); ext && *ext != "none")
        if (MemberText(format, "video_ext") == std::string("none")) Stream(media, kAudio);
    if (MemberText(format, "resolution") == std::string("audio only")) Stream(media, kAudio);
    if (auto abr = MemberText(format, "abr"); abr && AllDigits(*abr)) {
        int64_t value = DigitsValue(*abr, "abr");
        if (ctx::GetProperty(media.props, "yt_itag") == std::string("22") && *abr == "192") value = 128;
        sa::SetBitrate(Stream(media, kAudio), -value * 1024);
    }
    if (auto asr = MemberText(format, "asr"); asr && AllDigits(*asr))
        ctx::SetSampleRate(Stream(media, kAudio), int32_t(-DigitsValue(*asr, "asr")));
}

// The table's values go under the program's: what the program reported
// stays, a differing table value is kept beside it.
void ApplyItagTable(const ItagTable& table, sa::Media& media) {
    const auto itag = ctx::GetProperty(media.props, "yt_itag");
    if (!table || !itag) return;
    sa::Media known;
    ctx::SetStreamsCount(known.props, 0);
    known.props.Set("yt_itag", *itag);
    table(known);
    ctx::MutableImpl props;
    known.props.ForEach([&](const std::string& key, const std::string& value) {
        if (key != "streams_count") props.Set(key, value);
    });
    ctx::Merge(media.props, props);
    for (const int kind : {kVideo, kAudio}) {
        const auto* from = sa::FirstStreamOfType(known, kind);
        if (!from || sa::CountStreamsOfKind(media, kind) == 0) continue;
        ctx::Merge(Stream(media, kind), *from);
    }
}

} // namespace

bool IsHttpToken(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) continue;
        if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == '\0') return false;
    }
    return true;
}

std::string YoutubeDlHeaderLines(const util::json::Object& headers) {
    std::string text;
    for (const auto& [name, value] : headers) {
        if (!value.is_string()) continue;
        const std::string& v = value.get_str();
        if (!IsHttpToken(name) || v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            util::log::Logger(Severity::debug) << "skipped unsafe http header from youtube-dl: " << name;
            continue;
        }
        text += name + ": " + v + "\r\n";
    }
    return text;
}

std::vector<std::string> YoutubeDlPageSwitches(const util::Url& url) {
    std::vector<std::string> args{"--no-playlist"};
    if (url.host() != kPseudoHost) {
        args.insert(args.end(), {"--playlist-end", "1", "-J", kEndOfSwitches, url.ToString()});
        return args;
    }
    const auto query = util::QueryParams::Parse(url.query());
    if (auto index = query.TryGet("playlist_index"))
        args.insert(args.end(), {"--playlist-start", index->second, "--playlist-end", index->second});
    args.insert(args.end(), {"-J", kEndOfSwitches, query.Get("url")});
    return args;
}

YoutubeDlVideoFacts ReadVideoFacts(const util::json::Object& video, const util::json::Object& top) {
    YoutubeDlVideoFacts facts;
    if (auto it = video.find("is_live"); it != video.end() && it->second.is_bool()) facts.live = it->second.get_bool();
    if (auto it = video.find("duration"); it != video.end()) {
        if (const auto* real = std::get_if<double>(&it->second.data())) {
            facts.duration = *real;
        } else if (it->second.is_integer()) {
            const auto& data = it->second.data();
            const auto* n = std::get_if<int64_t>(&data);
            if (n && *n >= INT32_MIN && *n <= INT32_MAX) facts.duration = double(*n);
            else if (const auto* u = std::get_if<uint64_t>(&data); u && *u <= INT32_MAX) facts.duration = double(*u);
        }
    }
    std::string extractor = MemberString(video, "extractor").value_or("");
    if (video.find("extractor") == video.end()) extractor = MemberText(top, "extractor").value_or("");
    facts.site = extractor.substr(0, extractor.find(':'));
    return facts;
}

sa::MediaPtr DescribeYoutubeDlFormat(const util::json::Object& format, const YoutubeDlVideoFacts& facts,
                                     const ItagTable& table) {
    const auto url = MemberString(format, "url");
    if (!url) throw YoutubeDlSkipFormat("no 'url' field");
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", *url);
    if (!facts.site.empty()) media->props.Set("site", facts.site);
    if (facts.duration) sa::SetDuration(media->props, *facts.duration);
    if (facts.live) ctx::SetBool(media->props, "live", *facts.live);

    ReadFormatFields(format, facts.site, *media);
    ReadVideoFields(format, *media);
    ReadAudioFields(format, *media);
    ApplyItagTable(table, *media);

    const std::string headers = YoutubeDlHeaderLines(MemberObject(format, "http_headers"));
    if (!headers.empty()) sa::AddComment(media->props, "http_headers", headers);
    return media;
}

} // namespace task::extractor
