// Codec identifiers, MIME types, durations, dates and format-table rows as
// media properties.
#include "plugins/video/tasks/conversions.h"

#include <array>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/regex.hpp>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <sstream>
#include <vector>

#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/settings/analysis_settings.h"

namespace sa {

namespace {

// StreamOfKind and RemoveStreamsOfKind compare these numbers with ctx::GetMediaType, so they must
// stay equal to the kinds the streams carry.
constexpr int kVideo = 0, kAudio = 1, kSubtitle = 3;

// New properties of one stream, gathered in a bag of their own and merged
// into the stream when the update ends, also when it ends by an exception: a
// key the stream holds with another value keeps it, the new one goes under
// the alternative name.
class StreamUpdate {
public:
    // The lookup runs here for its side effect: it appends the stream when the medium has none.
    // The stream therefore exists even if the update sets no property at all.
    StreamUpdate(Media& medium, int kind) : m_medium(medium), m_kind(kind) { StreamOfKind(medium, kind); }
    // The stream is looked up again by kind, not kept as a reference, because adding a stream
    // meanwhile could move the elements. The medium has to outlive the update.
    ~StreamUpdate() { ctx::Merge(StreamOfKind(m_medium, m_kind), m_bag); }
    StreamUpdate(const StreamUpdate&) = delete;
    StreamUpdate& operator=(const StreamUpdate&) = delete;
    ctx::MutableImpl& bag() { return m_bag; }
    // Shows the stream as it was before this update; values put in the bag appear there only after
    // the destructor has merged them.
    const ctx::MutableImpl& stream() { return StreamOfKind(m_medium, m_kind); }

private:
    Media& m_medium;
    int m_kind;
    ctx::MutableImpl m_bag;
};

bool StartsWith(const std::string& text, const char* prefix) {
    // With a start position of 0, rfind can match only at index 0, so the rest of the text is not
    // searched.
    return text.rfind(prefix, 0) == 0;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both texts must end together, so a mere prefix is no match: "vp9" against "vp9.2" stops at i
    // = 3 with '.' still left in b.
    return i == a.size() && !b[i];
}

// Digits only, within int range; none otherwise.
std::optional<int> Number(const std::string& text, int base) {
    // Nine characters keep a decimal value at 999999999 or less, below the int limit of
    // 2147483647. The hexadecimal callers pass pairs.
    if (text.empty() || text.size() > 9) return std::nullopt;
    // Each character is tested first because strtol would accept a sign, leading blanks or "0x",
    // and would stop silently at the first wrong character.
    for (char c : text)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                       : !std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return int(std::strtol(text.c_str(), nullptr, base));
}

struct CodecRow {
    int kind;
    const char* identifier;
    const char* name;
    const char* profile; // nullptr: none
};

// Identifiers are compared whole and without regard to case, so "MP4A.40.2" finds the "LC" row and
// "vp9.2" never stops at "vp9". Families with variable fields after a prefix are handled in
// ParseCodecs before this table is read.
constexpr std::array<CodecRow, 12> kCodecRows{{
    {kVideo, "mp4v.20.3", "mpeg4", "Simple Profile"},
    {kVideo, "vp8.0", "vp8", nullptr},
    {kVideo, "vp9", "vp9", nullptr},
    {kVideo, "vp9.2", "vp9", "Profile 2"},
    {kAudio, "ac-3", "ac3", nullptr},
    {kAudio, "eac3", "eac3", nullptr},
    {kAudio, "ec-3", "eac3", nullptr},
    {kAudio, "mp4a.40.2", "aac", "LC"},
    {kAudio, "mp4a.40.5", "aac", "SBR"},
    {kAudio, "mp4a.40.29", "aac", "SBR+PS"},
    {kAudio, "opus", "opus", nullptr},
    {kAudio, "vorbis", "vorbis", nullptr},
}};

void RemoveStreamsOfKind(Media& medium, int kind) {
    // Walks from the back so that an erase does not shift the indexes still to be visited.
    for (std::size_t i = medium.streams.size(); i-- > 0;) {
        if (ctx::GetMediaType(medium.streams[i]) != kind) continue;
        medium.streams.erase(medium.streams.begin() + std::ptrdiff_t(i));
        // streamTags runs parallel to streams but may be shorter, so the tag is erased only when
        // there is one at that index.
        if (i < medium.streamTags.size())
            medium.streamTags.erase(medium.streamTags.begin() + std::ptrdiff_t(i));
    }
    ctx::ResetStreamsCount(medium.props);
    ctx::SetStreamsCount(medium.props, int64_t(medium.streams.size()));
}

} // namespace

// The reference points into medium.streams; do not hold it across a call that adds or removes
// streams.
ctx::MutableImpl& StreamOfKind(Media& medium, int kind) {
    for (auto& stream : medium.streams)
        if (ctx::GetMediaType(stream) == kind) return stream;
    return AddStream(medium, kind);
}

int CountStreamsOfKind(const Media& medium, int kind) {
    int n = 0;
    for (const auto& stream : medium.streams)
        if (ctx::GetMediaType(stream) == kind) ++n;
    return n;
}

// Tries the prefix families first, then the table. Each branch writes through a StreamUpdate,
// whose destructor does the merge on return, so a codec the stream already names is not
// overwritten.
void ParseCodecs(Media& medium, const std::string& codec) {
    if (StartsWith(codec, "avc1.")) {
        StreamUpdate update(medium, kVideo);
        ctx::SetCodecName(update.bag(), "h264");
        // The codec name is kept even when the profile is unreadable. "avc1.64001F" passes on
        // "64001F", which reads as profile 100, flags 0 and level 31, giving "High, Level 3.1".
        if (auto profile = H264ProfileName(codec.substr(5))) ctx::SetCodecProfile(update.bag(), *profile);
        return;
    }
    if (StartsWith(codec, "hev1.") || StartsWith(codec, "hvc1.")) {
        StreamUpdate update(medium, kVideo);
        ctx::SetCodecName(update.bag(), "h265");
        if (auto profile = HevcProfileName(codec.substr(5))) ctx::SetCodecProfile(update.bag(), *profile);
        return;
    }
    // The fields after these prefixes are not read, so only the name is set and no profile.
    if (StartsWith(codec, "av01.") || StartsWith(codec, "vp09.")) {
        StreamUpdate update(medium, kVideo);
        ctx::SetCodecName(update.bag(), StartsWith(codec, "av01.") ? "av1" : "vp9");
        return;
    }
    for (const auto& row : kCodecRows) {
        if (!EqualsNoCase(codec, row.identifier)) continue;
        StreamUpdate update(medium, row.kind);
        ctx::SetCodecName(update.bag(), row.name);
        if (row.profile) ctx::SetCodecProfile(update.bag(), row.profile);
        return;
    }
}

// Reads two notations. "42E01E" is split in hexadecimal pairs: profile 66, flags 0xE0, level 30,
// giving "Constrained Baseline, Level 3". "77.30" is decimal and gives "Main, Level 3".
std::optional<std::string> H264ProfileName(const std::string& text) {
    std::optional<int> profile, flags, level;
    const auto dot = text.find('.');
    if (dot == std::string::npos) {
        if (text.size() != 6) return std::nullopt;
        // Pairs that are not hexadecimal name no profile (a page's typo must
        // not end the extractor's job).
        profile = Number(text.substr(0, 2), 16);
        flags = Number(text.substr(2, 2), 16);
        level = Number(text.substr(4, 2), 16);
    } else {
        profile = Number(text.substr(0, dot), 10);
        level = Number(text.substr(dot + 1), 10);
        // The dotted notation carries no constraint flags; zero selects the plain variant of each
        // profile below.
        flags = 0;
    }
    // Tests whether the numbers were read, not whether they are zero: flags or a level of 0 pass.
    if (!profile || !flags || !level) return std::nullopt;
    const int f = *flags;
    std::string name;
    switch (*profile) {
    case 44:
        name = "CAVLC 4:4:4 Intra";
        break;
    case 66:
        // 0x40 is constraint_set1_flag, the second highest bit of the flags byte.
        name = f & 0x40 ? "Constrained Baseline" : "Baseline";
        break;
    case 77:
        name = f & 0x40 ? "Constrained Main" : "Main";
        break;
    case 88:
        name = "Extended";
        break;
    case 100:
        // Constrained High needs both bits (0x0C); 0x08 alone means Progressive High, and 0x04
        // alone changes nothing.
        name = (f & 0x08) && (f & 0x04) ? "Constrained High" : (f & 0x08) ? "Progressive High" : "High";
        break;
    case 110:
        name = f & 0x08 ? "Progressive High 10" : (f & 0x10) ? "High 10 Intra" : "High 10";
        break;
    case 122:
        name = f & 0x10 ? "High 4:2:2 Intra" : "High 4:2:2";
        break;
    case 244:
        name = f & 0x10 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
        break;
    default:
        return std::nullopt;
    }
    if (*level != 0) {
        // The level is stored as ten times its number: 31 gives major 3 and minor 1, hence "Level
        // 3.1", while 40 gives "Level 4". A level below 10 has major 0 and adds no text.
        const int major = (*level / 10) % 10, minor = *level % 10;
        if (major != 0) {
            name += ", Level " + std::to_string(major);
            if (minor != 0) name += "." + std::to_string(minor);
        }
    }
    return name;
}

// Expects at least four dotted fields. "1.6.L93.B0" gives "Constrained Main, Level 3.1": fields 1
// and 6 choose Main, L is the main tier, 93 the level, and the non-zero "B0" adds the prefix.
std::optional<std::string> HevcProfileName(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        // Empty fields are kept, so the later fields stay at their positions; a text without a dot
        // yields a single part and is turned down below.
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 4) return std::nullopt;
    std::string name;
    // A fourth field made of zeros, or an empty one, leaves the prefix out: "1.6.L93.0" is plain
    // Main.
    if (parts.size() > 4 || parts[3].find_first_not_of('0') != std::string::npos) name = "Constrained ";
    if (parts[0] == "1" && parts[1] == "6")
        name += "Main";
    else if (parts[0] == "2" && parts[1] == "4")
        name += "Main 10";
    else
        return std::nullopt;
    std::string tier = parts[2];
    // Without a tier letter the whole name is given up, not just the level.
    if (tier.empty() || (tier[0] != 'L' && tier[0] != 'H')) return std::nullopt;
    const bool high = tier[0] == 'H';
    std::string rest = tier.substr(1);
    int major = 0;
    // The level number is thirty times the level, so its leading digits are three times the major
    // number: "93" matches "9", giving major 3 and the rest "3" for ".1"; "120" matches "12",
    // giving major 4. A number that starts with none of the steps leaves the level text out.
    for (const char* step : {"6", "9", "12", "15"}) {
        if (!StartsWith(rest, step)) continue;
        rest.erase(0, std::char_traits<char>::length(step));
        major = std::atoi(step) / 3;
    }
    if (major != 0) {
        name += ", Level " + std::to_string(major);
        if (rest == "3") name += ".1";
    }
    if (high) name += ", High Tier";
    return name;
}

void ParseMimeType(Media& medium, const std::string& mime) {
    static const boost::regex pattern("([a-z-]+)(?:/([a-z0-9.-]+))?");
    boost::smatch match;
    // regex_match requires the whole text to fit, so a type with parameters, as in "video/mp4;
    // codecs=...", returns here before anything is changed.
    if (!boost::regex_match(mime, match, pattern)) return;
    medium.props.Set("mime_type", mime);
    if (match[2].matched && match[2].length() > 0) {
        ctx::MutableImpl bag;
        bag.Set("streams_count", "0");
        bag.Set("format_name", match[2].str());
        // Merged and not set directly, so a "format_name" the medium already holds keeps its
        // value.
        ctx::Merge(medium.props, bag);
    }
    const std::string type = match[1].str();
    // Audio drops video streams but keeps subtitles; text drops both video and audio; video drops
    // nothing. Other major types, such as "application", leave the streams as they are. Each
    // branch ends with at least one stream of its own kind.
    if (type == "audio") {
        RemoveStreamsOfKind(medium, kVideo);
        StreamOfKind(medium, kAudio);
    } else if (type == "video") {
        StreamOfKind(medium, kVideo);
    } else if (type == "text") {
        RemoveStreamsOfKind(medium, kVideo);
        RemoveStreamsOfKind(medium, kAudio);
        StreamOfKind(medium, kSubtitle);
    }
}

std::optional<int64_t> ParseIsoDuration(const std::string& text, int64_t units_per_second) {
    const auto seconds = settings::IsoDurationSeconds(text);
    if (!seconds) return std::nullopt;
    // A count of digits no 64-bit number holds is no duration either.
    const double units = double(units_per_second) * *seconds;
    // The negated comparison also turns down NaN, for which "units < 9.2e18" is false. The bound
    // lies just under 2^63 (about 9.223e18), so the cast below cannot overflow upwards.
    if (!(units < 9.2e18)) return std::nullopt;
    return int64_t(units);
}

std::optional<std::string> FormatDate(int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm fields{};
    // gmtime_r works in UTC whatever the machine's time zone, and returns null when the year does
    // not fit the fields. A time of 0 gives "1970-01-01".
    if (!::gmtime_r(&t, &fields)) return std::nullopt;
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &fields) == 0) return std::nullopt;
    return std::string(text);
}

namespace {

// The text in the reader's form: a "T" between date and time becomes a
// space, and a zone suffix ("Z", "+hh:mm" or "-hh:mm") after the time is
// dropped, since only the date part is used.
std::string WithoutZone(std::string text) {
    constexpr std::size_t kDate = 10, kDateTime = 19; // "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss"
    // Index 10 is the character between date and time. A bare date, or a text that already has a
    // space there, is returned unchanged.
    if (text.size() <= kDate || (text[kDate] != 'T' && text[kDate] != 't')) return text;
    text[kDate] = ' ';
    if (text.size() > kDateTime && (text.back() == 'Z' || text.back() == 'z')) {
        text.pop_back();
    } else if (text.size() >= kDateTime + 6) {
        // An offset takes six characters: in "2024-05-06T07:08:09+02:00", 25 long, zone is 19. Its
        // whole shape is checked so that the end of a fraction is not cut off. The offset is not
        // applied, so the date stays the one written in the text.
        const std::size_t zone = text.size() - 6;
        const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
        if ((text[zone] == '+' || text[zone] == '-') && digit(zone + 1) && digit(zone + 2) && text[zone + 3] == ':' &&
            digit(zone + 4) && digit(zone + 5))
            text.erase(zone);
    }
    return text;
}

} // namespace

std::optional<std::string> ParseDate(const std::string& text) {
    using namespace boost::posix_time;
    try {
        std::istringstream in(WithoutZone(text));
        // The locale takes ownership of the facet, so it needs no delete.
        in.imbue(std::locale(std::locale::classic(), new time_input_facet("%Y-%m-%d %H:%M:%S%F%Q")));
        ptime value(not_a_date_time);
        in >> value;
        // value starts as not_a_date_time, so the second test also catches a read that left it
        // without a real date.
        if (in.fail() || value.is_special()) return std::nullopt;
        return boost::gregorian::to_iso_extended_string(value.date());
    } catch (const std::exception&) {
        // The reader raises for fields out of range ("2024-13-40 ...").
        return std::nullopt;
    }
}

void ApplyVideoFormat(const VideoFormat& format, Media& medium) {
    StreamUpdate update(medium, kVideo);
    auto& bag = update.bag();
    if (format.codec) ctx::SetCodecName(bag, *format.codec);
    // A height the stream already has wins over the table's class. The test looks at the stream
    // because the bag starts empty.
    if (format.resolution && !update.stream().Has("height"))
        ctx::SetHeightForQuality(bag, *format.resolution);
    // Converted to double before the sign changes; negating the unsigned figure itself would wrap
    // round. 30 is stored as -30.0.
    if (format.framerate != 0) ctx::SetFramerate(bag, -double(format.framerate));
    // The mark for none is -1 because 0 is a pixel format of its own.
    if (format.pixFmt != -1) ctx::SetPixFmt(bag, format.pixFmt);
    if (format.stereo3d) ctx::SetInt(bag, "stereo_3d", *format.stereo3d);
}

void ApplyAudioFormat(const AudioFormat& format, Media& medium) {
    StreamUpdate update(medium, kAudio);
    auto& bag = update.bag();
    if (format.codec) ctx::SetCodecName(bag, *format.codec);
    if (format.sampleRate != 0) ctx::SetSampleRate(bag, -format.sampleRate);
    if (format.channels != 0) ctx::SetChannels(bag, -format.channels);
    // Widened to a signed 64-bit number before negating, since the field is unsigned. 128 kbit/s
    // becomes -131072.
    if (format.bitrate != 0) ctx::SetInt64(bag, "bitrate", -int64_t(format.bitrate) * 1024);
}

} // namespace sa
