// Media descriptions in the words of web pages and manifests turned into the
// properties of an analysed medium and its streams: codec identifiers, MIME
// types, ISO-8601 durations and dates, and the rows of the extractors'
// format tables. Figures taken from format tables are stored negated (a
// nominal value); measured ones stay positive.
//
// Free functions without state; a medium is written by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/video/feeds/iso_duration.h"
#include "plugins/video/inet/media/media.h"

namespace sa {

// One row of an extractor's video format table.
struct VideoFormat {
    std::optional<std::string> codec;
    std::optional<int32_t> resolution; // height class 0 (144 lines) to 9 (4320 lines)
    uint32_t framerate = 0;            // 0: none
    int32_t pixFmt = -1;               // -1: none
    std::optional<int32_t> stereo3d;
};

// One row of an extractor's audio format table.
struct AudioFormat {
    std::optional<std::string> codec;
    int32_t sampleRate = 0; // 0: none
    int32_t channels = 0;   // 0: none
    uint32_t bitrate = 0;   // kbit/s, 0: none
};

// The first stream of the kind (0 video, 1 audio, 3 subtitle, ...); one is
// appended, with "streams_count" following, when the medium has none.
ctx::MutableImpl& StreamOfKind(Media& medium, int kind);
int CountStreamsOfKind(const Media& medium, int kind);

// One codec identifier ("avc1.64001F", "mp4a.40.2", "opus") sets
// "codec_name" and "codec_profile" on the stream of its kind; an identifier
// not known changes nothing. Throws nothing of its own.
void ParseCodecs(Media& medium, const std::string& codec);
// The profile (and level) name of the text after "avc1."; none for a text
// that is not six hexadecimal digits or "<profile>.<level>".
std::optional<std::string> H264ProfileName(const std::string& text);
// The same for the text after "hev1." or "hvc1.".
std::optional<std::string> HevcProfileName(const std::string& text);
// A lower-case "type[/subtype]" sets "mime_type" and "format_name" and keeps
// only the streams the type allows; any other text changes nothing.
void ParseMimeType(Media& medium, const std::string& mime);
// ParseIsoDuration: feeds/iso_duration.h.
// Seconds since 1970 as the UTC date "%Y-%m-%d"; none when out of range.
std::optional<std::string> FormatDate(int64_t time);
// The date "%Y-%m-%d" of an ISO extended date-time text
// ("2024-05-06 07:08:09"); none when it does not read as one.
std::optional<std::string> ParseDate(const std::string& text);
void ApplyVideoFormat(const VideoFormat& format, Media& medium);
void ApplyAudioFormat(const AudioFormat& format, Media& medium);

} // namespace sa
