#include "plugins/video/ytdl/program/formats.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/ytdl/program/extractor.h"

namespace task::extractor {

using util::log::Severity;

namespace {

constexpr int kVideo = 0;
constexpr int kAudio = 1;

bool EqualsNoCase(const std::string& a, const char* b) {
    return boost::algorithm::iequals(a, b, std::locale::classic());
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A text of digits as a number of at most max; std::out_of_range names the
// member when it does not fit.
int64_t DigitsValue(const std::string& text, const char* member, int64_t max = INT64_MAX) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        throw std::out_of_range(std::string("value of '") + member + "' out of range: " + text);
    return value;
}

int32_t Digits32(const std::string& text, const char* member) {
    return int32_t(DigitsValue(text, member, INT32_MAX));
}

// Bits per second of a figure in kbit/s.
int64_t Kilobits(const std::string& text, const char* member) {
    return DigitsValue(text, member, INT64_MAX / 1024) * 1024;
}

const util::json::Object& MemberObject(const util::json::Object& object, const std::string& key) {
    static const util::json::Object empty;
    const auto it = object.find(key);
    return it != object.end() && it->second.is_object() ? it->second.get_obj() : empty;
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
        if (auto size = JsonValueAsString(format, "filesize"); size && IsDigits(*size))
            ctx::SetSize(media.props, -DigitsValue(*size, "filesize"));

    const auto id = JsonValueAsString(format, "format_id");
    if (id && EqualsNoCase(site, "deridod") && IsDigits(*id)) media.props.Set("yt_itag", *id);

    if (auto tbr = JsonValueAsString(format, "tbr"); tbr && IsDigits(*tbr))
        sa::SetBitrate(media.props, -Kilobits(*tbr, "tbr"));

    const auto note = JsonValueAsString(format, "format_note");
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
    if (id && plainNote)
        media.props.Set("note", *id + " (" + *note + ")");
    else if (!id && plainNote)
        media.props.Set("note", *note);
    else if (id)
        media.props.Set("note", *id);

    if (auto protocol = JsonValueAsString(format, "protocol")) {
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

    if (auto container = JsonValueAsString(format, "container")) {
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

    if (auto ext = JsonValueAsString(format, "ext")) {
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
    if (auto codec = JsonValueAsString(format, "vcodec")) {
        if (*codec == "none") return;
        auto& stream = Stream(media, kVideo);
        if (*codec == "avc1")
            ctx::SetCodecName(stream, "h264");
        else if (*codec != "mp4")
            sa::ParseCodecs(media, *codec);
    }
    if (auto ext = JsonValueAsString(format, "video_ext"); ext && *ext != "none")
        if (JsonValueAsString(format, "audio_ext") == std::string("none")) Stream(media, kVideo);
    const auto width = JsonValueAsString(format, "width");
    const auto height = JsonValueAsString(format, "height");
    if (width && height && IsDigits(*width) && IsDigits(*height)) {
        auto& stream = Stream(media, kVideo);
        ctx::SetWidth(stream, -Digits32(*width, "width"));
        ctx::SetHeight(stream, -Digits32(*height, "height"));
    }
    if (auto fps = JsonValueAsString(format, "fps"); fps && IsDigits(*fps))
        ctx::SetFramerate(Stream(media, kVideo), -double(DigitsValue(*fps, "fps")));
}

void ReadAudioFields(const util::json::Object& format, sa::Media& media) {
    if (auto codec = JsonValueAsString(format, "acodec")) {
        if (*codec == "none") return;
        auto& stream = Stream(media, kAudio);
        if (*codec == "mp3")
            ctx::SetCodecName(stream, "mp3");
        else
            sa::ParseCodecs(media, *codec);
    }
    if (auto ext = JsonValueAsString(format, "audio_ext"); ext && *ext != "none")
        if (JsonValueAsString(format, "video_ext") == std::string("none")) Stream(media, kAudio);
    if (JsonValueAsString(format, "resolution") == std::string("audio only")) Stream(media, kAudio);
    if (auto abr = JsonValueAsString(format, "abr"); abr && IsDigits(*abr)) {
        const std::string kbits =
            ctx::GetProperty(media.props, "yt_itag") == std::string("22") && *abr == "192" ? "128" : *abr;
        sa::SetBitrate(Stream(media, kAudio), -Kilobits(kbits, "abr"));
    }
    if (auto asr = JsonValueAsString(format, "asr"); asr && IsDigits(*asr))
        ctx::SetSampleRate(Stream(media, kAudio), -Digits32(*asr, "asr"));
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
    if (url.host() != kYoutubeDlHost) {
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
    facts.live = JsonFindBool(video, "is_live");
    facts.duration = JsonFindReal(video, "duration");
    if (!facts.duration)
        if (auto whole = JsonFindInt32(video, "duration")) facts.duration = double(*whole);
    std::string extractor;
    if (video.find("extractor") != video.end())
        extractor = JsonFindText(video, "extractor").value_or("");
    else
        extractor = JsonValueAsString(top, "extractor").value_or("");
    facts.site = extractor.substr(0, extractor.find(':'));
    return facts;
}

sa::MediaPtr DescribeYoutubeDlFormat(const util::json::Object& format, const YoutubeDlVideoFacts& facts,
                                     const ItagTable& table) {
    const auto url = JsonFindText(format, "url");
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
