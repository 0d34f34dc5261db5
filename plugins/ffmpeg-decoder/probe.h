// What a file holds, from ffprobe's XML report: the container's tags,
// length and bit rate, its chapters and its audio streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/service/abort_callback.h"
#include "sdk/metadb/file_info.h"

namespace ffmpeg_decoder {

struct streamRecord {
    file_info_impl info;
    uint32_t index = 0; // ffmpeg's own number of the stream, for "-map"
    bool isDefault = false;
};

struct chapterRecord {
    file_info_impl info;
    double start = 0, end = 0;
};

struct probeResult {
    file_info_impl info;
    // The demuxer ffprobe read the source with: the first of its
    // "format_name" list ("mov" of "mov,mp4,m4a,..."); empty when unnamed.
    std::string format;
    std::vector<streamRecord> streams;
    std::vector<chapterRecord> chapters;
};

// Seconds from "h:m:s.f" (any number of ":"-separated parts); a part with
// two "." counts as -1; other characters are skipped.
double parseProbeTime(std::string_view text);

// Fills out from a report. No "ffprobe" root (or no XML at all) throws
// exception_io_data with its default text; no audio stream throws
// exception_io_data "No audio stream found". An audio stream that states
// no channels or a rate of 0 is not one.
void parseProbeReport(std::string_view xml, probeResult& out);

// Runs ffprobe on path (as given to the programs) and parses its report.
// A report that is not one prints "ffprobe failed" to the console. Start
// failures are the runtime errors of startProcess. May block.
void runProbe(const std::string& path, probeResult& out, tamberlyne_io::abort_callback& abort);

} // namespace ffmpeg_decoder
