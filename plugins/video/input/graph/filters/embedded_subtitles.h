// The text subtitle streams inside a local media file as a source of
// subtitle pins: the file is read through once when the filter is made, and
// each stream's cues go out on a pin of its own ("OutputSS", as the subtitle
// source's), in the file's stream order. Only for an item that is itself a
// local file; the graph connects these pins after the subtitle source's.
//
// Threads: made on the graph builder's thread; the pins as CSubtitleStream.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/subtitle_stream.h"

namespace graph {

inline constexpr CLSID CLSID_EmbeddedSubtitles{
    0x6E0C5B21, 0x4A7D, 0x4F3B, {0x9C, 0x18, 0x52, 0xE7, 0x0B, 0xA4, 0xD3, 0x6F}};

// One text subtitle stream of a file, as SubRip text.
struct EmbeddedTrack {
    std::string language; // the stream's "language" tag; empty when none
    std::string title;    // its "title" tag; empty when none
    std::string srt;
};

// The file's text subtitle streams (SubRip, plain text, WebVTT, timed text
// of MP4 and the dialogue text of ASS), in stream order. Picture-based ones
// are left out. Empty when the file cannot be opened or holds none, and
// when give_up turns true while it is read (asked between reads, from the
// calling thread). The file is opened read-only. Blocks while the file is
// read: a whole pass for a file that holds such streams.
std::vector<EmbeddedTrack> ReadEmbeddedSubtitles(const std::string& path,
                                                 const std::function<bool()>& give_up = {});

class EmbeddedSubtitlesFilter final : public BaseFilter {
public:
    explicit EmbeddedSubtitlesFilter(const std::vector<EmbeddedTrack>& tracks);
    ~EmbeddedSubtitlesFilter() override;

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    BasePin* GetPin(int n) override;

private:
    std::vector<std::unique_ptr<CSubtitleStream>> m_pins;
};

// The filter for the file, or null when it holds no text subtitle stream
// or the read was given up.
ComPtr<IBaseFilter> CreateEmbeddedSubtitles(const std::string& path, const std::function<bool()>& give_up = {});

} // namespace graph
