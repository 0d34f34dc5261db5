// The constant tables behind DescribeFormat (stream_formats.h): one row per
// known itag of the video site, with the nominal values of the stream it
// names. Five tables, searched in the order of FormatTable; the first that
// holds an itag decides. Constant data, shared by all threads.
#pragma once

#include <cstdint>
#include <span>

namespace task::extractor::deridod_page {

enum class FormatTable { muxed, hls, dashVideo, dashAudio, other };

// A picture as the table states it; codec nullptr: the row has no video.
struct NominalVideo {
    const char* codec = nullptr;
    int32_t height = 0;     // lines
    uint32_t framerate = 0; // 0: none
    bool hdr = false;       // 10-bit 4:2:0 pictures
    bool stereo3d = false;
};

// Sound as the table states it; codec nullptr: the row has no audio.
struct NominalAudio {
    const char* codec = nullptr;
    int32_t sampleRate = 0; // Hz, 0: none
    int32_t channels = 0;   // 0: none
    uint32_t kbps = 0;      // kbit/s, 0: none
};

struct FormatRow {
    int32_t itag;
    const char* container; // "format_name"
    NominalVideo video;
    NominalAudio audio;
    const char* subtitleCodec; // nullptr: none
    const char* tip;
};

std::span<const FormatRow> FormatRows(FormatTable table);
// The row of the first table holding itag, and that table; nullptr when no
// table holds it.
const FormatRow* FindFormatRow(int32_t itag, FormatTable* table = nullptr);

} // namespace task::extractor::deridod_page
