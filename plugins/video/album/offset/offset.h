// The video offset of a player track: the seconds to add to the playback
// position when the picture is placed, from a cue track's reference time, a
// "video_offset" tag or the chapters of a local video file, with the table of
// chapter starts that keeps what each file gave for the rest of the run.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "plugins/video/input/video_offset.h"
#include "sdk/service/service.h"

namespace zu::video {

// Seconds of a "video_offset" text: blanks around it and one leading "-"
// (which makes the result negative) are allowed; the rest must read
// [[hours:]minutes:]seconds[.fraction], the fraction a decimal fraction of a
// second. Any other text gives 0. Never throws; any thread.
double ParseVideoOffset(std::string_view text);

// A chapter reader's answer: the pregap and the chapters' lengths, seconds.
struct ChapterList {
    double pregap = 0;
    std::vector<double> lengths;
};

// Where chapters come from. Either may be empty (then it never answers).
struct ChapterSources {
    // The first reader that handles the path (as the track gives it) reads
    // it; nullopt when none does. Whatever it throws reaches GetOffset's
    // caller. Called without the table's lock, on the caller's thread.
    std::function<std::optional<ChapterList>(const std::string& path)> read;
    // The chapter starts of a local file (the path without "file://"),
    // nullopt when it cannot be probed.
    std::function<std::optional<std::vector<double>>(const std::string& local_path)> probe;
};

// No chapter reader, and the local file's chapters as the media decoding
// library's probe finds them.
ChapterSources LocalChapterSources();

class OffsetImpl : public Offset {
public:
    explicit OffsetImpl(ChapterSources sources = LocalChapterSources());

    std::optional<double> GetOffset(const metadb_handle_ptr& track) override;
    // GetOffset's answer for a track of this info and location (the part
    // after copying the track's info). Same throws and threads.
    std::optional<double> OffsetOf(const file_info& info, const playable_location& location);

private:
    struct Entry {
        std::vector<double> starts;
        // 1 when the list came from the probe: its chapters count from 1.
        int numbering = 0;
    };
    // The start of the subsong's chapter; nullopt for a failed or unknown
    // path (known says which) or an index past the list. Takes the lock.
    std::optional<double> Lookup(const std::string& path, uint32_t subsong, bool& known);
    void Fill(const std::string& path);

    const ChapterSources m_sources;
    std::mutex m_lock;
    std::map<std::string, Entry> m_chapters;
    std::set<std::string> m_failed;
};

} // namespace zu::video
