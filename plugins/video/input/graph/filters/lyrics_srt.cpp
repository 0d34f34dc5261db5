// LRC lyrics to SubRip.
#include "plugins/video/input/graph/filters/lyrics_srt.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <iterator>
#include <limits>
#include <map>

#include "plugins/video/inet/media/subtitle_list.h"

namespace zu::subs {

namespace {

// Turns tagged lyric lines into SubRip in four passes: split the text into lines, find the offset,
// collect the texts in a map keyed by time in milliseconds, then give each text an end and hand it
// to a SubtitleList that writes the result. The offset is looked up before any tag is read, so it
// applies to lines above it too. The map supplies the time order, and the saturating helpers keep
// extreme offsets and durations from overflowing.
std::string Trim(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    std::size_t a = 0, b = text.size();
    while (a < b && blank(text[a]))
        ++a;
    while (b > a && blank(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

// a + b, or the nearest end of the range when that overflows: an offset line
// may hold any number a page gives.
int64_t saturated_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturated_mul(int64_t a, int64_t b) {
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // An overflowing product has no zero operand, so comparing the signs is enough to pick the
    // end.
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

} // namespace

std::string LrcToSrt(const std::string& lrc, int64_t duration_s) {
    static const boost::regex kOffset(R"(^\[offset:([+-]?[0-9]+)\])");
    static const boost::regex kTimed(R"(^((?:\[[0-9]{2}:[0-9]{2}(?:\.[0-9]{2})?\])+)(.*)$)");
    static const boost::regex kTag(R"(\[([0-9]{2}):([0-9]{2})(?:\.([0-9]{2}))?\])");

    std::vector<std::string> lines;
    // The bound is <= so that the piece after the last newline is taken as well; empty input gives
    // one empty line, which neither pattern below matches.
    for (std::size_t at = 0; at <= lrc.size();) {
        std::size_t end = lrc.find('\n', at);
        if (end == std::string::npos) end = lrc.size();
        std::string line = lrc.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }

    int64_t offset = 0;
    for (const auto& line : lines) {
        boost::smatch m;
        if (boost::regex_search(line, m, kOffset, boost::match_continuous)) {
            // Out of range counts as no offset line rather than a failure.
            try {
                offset = std::stoll(m[1].str());
                break;
            } catch (const std::out_of_range&) {
            }
        }
    }

    // Two tags with the same time share one entry, and the later one replaces the text.
    std::map<int64_t, std::string> timed;
    for (const auto& line : lines) {
        boost::smatch m;
        if (!boost::regex_match(line, m, kTimed)) continue;
        const std::string text = Trim(m[2].str());
        const std::string tags = m[1].str();
        for (boost::sregex_iterator it(tags.begin(), tags.end(), kTag), end; it != end; ++it) {
            const auto& tag = *it;
            const int64_t hundredths = tag[3].matched ? std::stoll(tag[3].str()) : 0;
            const int64_t time = saturated_add(
                offset, std::stoll(tag[1].str()) * 60000 + std::stoll(tag[2].str()) * 1000 + hundredths * 10);
            timed[time] = text;
        }
    }

    SubtitleList cues;
    for (auto it = timed.begin(); it != timed.end(); ++it) {
        // An empty text makes no cue but stays in the map, since its time ends the cue before it:
        // "[00:10.00]Hi" followed by a bare "[00:12.50]" shows Hi from 10000 to 12500.
        if (it->second.empty()) continue;
        const int64_t start = it->first;
        const auto next = std::next(it);
        int64_t end = next != timed.end() ? next->first
                                          : (duration_s != 0 ? saturated_mul(duration_s, 1000)
                                                             : saturated_add(start, 3000));
        // Only the last cue can get here, as map keys ascend: a start of 200000 with a duration of
        // 180 s ends at 203000 instead of 180000.
        if (end < start) end = saturated_add(start, 3000);
        const int64_t shown = std::max<int64_t>(start, 0);
        // The part before 0 is cut off rather than moved: a cue from -1000 to 1000 becomes 0 with
        // length 1000, and one that ends by 0 is dropped.
        if (end > shown) cues.Add(shown, end - shown, it->second);
    }
    std::string srt;
    cues.ToSrt(srt);
    return srt;
}

} // namespace zu::subs
