// The video offset of tracks and the table of chapter starts per file.
#include "plugins/video/album/offset/offset.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "plugins/video/album/offset/local_probe.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/sdk/cue/cue_parser.h"

namespace zu::video {

using util::log::Logger;
using util::log::Severity;

namespace {

// Narrows the view without copying, so the result is valid just as long as the caller's text.
std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text) {
    // Refusing empty text is what makes "1::2", ":30" and "5." unreadable to ParseVideoOffset.
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits read as a number; long runs stay finite instead of overflowing.
double Digits(std::string_view digits) { return std::strtod(std::string(digits).c_str(), nullptr); }

constexpr std::string_view kFileScheme = "file://";

} // namespace

double ParseVideoOffset(std::string_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        // Blanks may follow the sign too: "- 5" gives -5.
        text = TrimBlanks(text.substr(1));
    }
    // [[hours:]minutes:]seconds[.fraction], every part one or more digits.
    std::string_view fraction;
    // The text is cut at the first point, so "1.2.3" has the fraction "2.3", which is not all
    // digits, and the result is 0.
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos) {
        fraction = text.substr(point + 1);
        text = text.substr(0, point);
        if (!AllDigits(fraction)) return 0.0;
    }
    std::vector<std::string_view> parts;
    // Empty text still yields one empty part, which AllDigits then refuses, so a blank tag gives
    // 0.
    for (std::size_t from = 0;;) {
        const std::size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    if (parts.size() > 3) return 0.0;
    double seconds = 0;
    for (const std::string_view part : parts) {
        if (!AllDigits(part)) return 0.0;
        // Each further part makes the ones before it worth 60 times more: "1:02:03" runs 1, 62,
        // 3723. Parts above 59 are taken as they are, so "90:00" is 5400.
        seconds = seconds * 60 + Digits(part);
    }
    // The digits after the point are a decimal fraction: "1:23.5" is 83.5 s.
    if (!fraction.empty()) seconds += std::strtod(("0." + std::string(fraction)).c_str(), nullptr);
    return negative ? -seconds : seconds;
}

ChapterSources LocalChapterSources() {
    ChapterSources sources;
    // read stays empty, so Fill goes straight to this probe.
    sources.probe = [](const std::string& local_path) -> std::optional<std::vector<double>> {
        sa::Media media;
        // nullopt means the file could not be probed, and Fill remembers it as failed. A file that
        // opens but has no chapters gives an empty list, which is kept like any other.
        if (!sa::ProbeLocalFile(media, local_path)) return std::nullopt;
        std::vector<double> starts;
        for (const sa::Chapter& chapter : media.chapters) starts.push_back(chapter.start);
        return starts;
    };
    return sources;
}

OffsetImpl::OffsetImpl(ChapterSources sources) : m_sources(std::move(sources)) {}

std::optional<double> OffsetImpl::GetOffset(const metadb_handle_ptr& track) {
    if (!track.is_valid()) return std::nullopt;
    file_info_impl info;
    if (!track->copy_info(info)) return std::nullopt;
    return OffsetOf(info, track->get_location());
}

// The sources are tried from cheapest to dearest: subsong 0 uses just the tag, a cue reference
// time needs no file access, and the chapter table comes last.
std::optional<double> OffsetImpl::OffsetOf(const file_info& info, const playable_location& location) {
    const uint32_t subsong = location.get_subsong();
    if (subsong == 0) {
        // A missing tag gives no offset, whereas a tag with unreadable text gives an offset of 0.
        if (info.find_meta_field("video_offset") == field_not_found) return std::nullopt;
        return ParseVideoOffset(info.meta_value_by_name("video_offset"));
    }
    const std::size_t referenced = info.find_info_field("referenced_offset");
    if (referenced != field_not_found) {
        const char* time = info.info_value_at(referenced);
        return cue_index_time_to_seconds(time, std::strlen(time));
    }
    const std::string path = location.get_path();
    const bool local = path.compare(0, kFileScheme.size(), kFileScheme) == 0 || path.find("://") == std::string::npos;
    if (!local) return std::nullopt;
    bool known = false;
    std::optional<double> start = Lookup(path, subsong, known);
    if (known) return start;
    // Fill runs between two lookups and without the lock. When it returns, the path is in one of
    // the two tables, so the second answer is final.
    Fill(path);
    return Lookup(path, subsong, known);
}

std::optional<double> OffsetImpl::Lookup(const std::string& path, uint32_t subsong, bool& known) {
    std::lock_guard hold(m_lock);
    // known is true for failed paths as well, which is what stops OffsetOf from filling again.
    known = true;
    if (m_failed.count(path) != 0) return std::nullopt;
    const auto found = m_chapters.find(path);
    if (found == m_chapters.end()) {
        known = false;
        return std::nullopt;
    }
    const Entry& entry = found->second;
    // Subsong 3 takes index 2 in a probed list and index 3 in a reader's list. In 64 bits, subsong
    // 0 minus 1 would become a huge index, which the size check below refuses.
    const uint64_t index = entry.numbering == 1 ? uint64_t(subsong) - 1 : uint64_t(subsong);
    if (index >= entry.starts.size()) return std::nullopt;
    return entry.starts[index];
}

// Reads the file with the lock free, so lookups of other files need not wait. Two threads may
// therefore read the same file at once; the tables stay consistent because emplace and insert
// leave an existing entry alone.
void OffsetImpl::Fill(const std::string& path) {
    Logger(Severity::debug) << "getting chapters for " << path;
    if (m_sources.read) {
        // If the reader throws, nothing has been stored yet, so the next request for this path
        // tries again.
        if (std::optional<ChapterList> list = m_sources.read(path)) {
            Logger(Severity::debug) << "found chapterizer, chapters count: " << list->lengths.size();
            Entry entry;
            // The running sum turns lengths into starts: a pregap of 2 with lengths 60 and 90
            // gives 2 and 62. The last length adds no start of its own.
            double start = list->pregap;
            for (const double length : list->lengths) {
                entry.starts.push_back(start);
                start += length;
            }
            std::lock_guard hold(m_lock);
            // Another thread may have read the file meanwhile; its entry stays.
            m_chapters.emplace(path, std::move(entry));
            return;
        }
    }
    Logger(Severity::debug) << "could not find chapterizer";
    Logger(Severity::debug) << "trying via ffmpeg";
    std::string local = path;
    if (local.compare(0, kFileScheme.size(), kFileScheme) == 0) local.erase(0, kFileScheme.size());
    std::optional<std::vector<double>> starts;
    if (m_sources.probe) starts = m_sources.probe(local);
    std::lock_guard hold(m_lock);
    if (!starts) {
        Logger(Severity::debug) << "failed to get chapters via ffmpeg";
        // The failure is kept by path, so the file's other subsongs do not start a new probe.
        m_failed.insert(path);
        return;
    }
    Logger(Severity::debug) << "opened via ffmpeg, chapters count: " << starts->size();
    // The 1 marks the list as counted from 1, which Lookup needs to find the right start.
    m_chapters.emplace(path, Entry{std::move(*starts), 1});
}

} // namespace zu::video
