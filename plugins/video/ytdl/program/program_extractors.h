// The extractors that ask the outside program about one URL: a video page
// and its formats, a playlist's own description, one page of a playlist's
// entries, and a search. Each adds its switches to the base's and reports
// what the answer holds to the task callback.
//
// Threads: as the base, one Execute on the thread of the provider that made
// the extractor.
#pragma once

#include "plugins/video/ytdl/program/extractor.h"
#include "plugins/video/ytdl/program/formats.h"

namespace task::extractor {

class YoutubeDlPage : public YoutubeDlExtractor {
public:
    using YoutubeDlExtractor::YoutubeDlExtractor;
    std::vector<std::string> GetArguments() override;
    // The page's metadata as properties, each format posted for probing
    // and their number added to "expected_clips_count".
    void ParseOutput(const util::json::Object& output) override;
    // Whether the answer is one video to read here; a playlist becomes a
    // FEED_URL line (its "webpage_url"), other types an error line.
    bool CheckType(const util::json::Object& output);

private:
    // One format posted; false when it was skipped.
    bool AddFormat(const util::json::Object& format, const YoutubeDlVideoFacts& facts);
};

class YoutubeDlPlaylist : public YoutubeDlExtractor {
public:
    using YoutubeDlExtractor::YoutubeDlExtractor;
    std::vector<std::string> GetArguments() override;
    // The playlist's properties and one feed item: the playlist-items
    // pseudo-URL of the analysed URL.
    void ParseOutput(const util::json::Object& output) override;
};

class YoutubeDlPlaylistItems : public YoutubeDlExtractor {
public:
    using YoutubeDlExtractor::YoutubeDlExtractor;
    std::vector<std::string> GetArguments() override;
    // The page's entries, then (for a full page) the next page's item.
    void ParseOutput(const util::json::Object& output) override;
};

class YoutubeDlSearch : public YoutubeDlExtractor {
public:
    using YoutubeDlExtractor::YoutubeDlExtractor;
    std::vector<std::string> GetArguments() override;
    // The entries, also when there are none.
    void ParseOutput(const util::json::Object& output) override;
};

} // namespace task::extractor
