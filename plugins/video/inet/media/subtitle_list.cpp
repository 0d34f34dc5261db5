// Subtitle cues: the readers of the three forms and the two writers.
#include "plugins/video/inet/media/subtitle_list.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "plugins/video/core/text/html.h"
#include "plugins/video/core/text/xml_node.h"

namespace {

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Trim(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && IsBlank(text[a]))
        ++a;
    while (b > a && IsBlank(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

// The element's own text and that of its descendants.
void TextContent(const util::XmlNode& node, std::string& out) {
    out += node.text;
    for (const auto& child : node.children)
        TextContent(child, out);
}

bool NameIs(const std::string& name, const char* wanted) {
    const std::string w(wanted);
    if (name.size() != w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != w[i]) return false;
    return true;
}

std::string SrtTime(int64_t ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
    return text;
}

std::string LrcTag(int64_t cs) {
    char text[48];
    std::snprintf(text, sizeof text, "[%02lld:%02lld.%02lld]", (long long)(cs / 6000),
                  (long long)(cs / 100 % 60), (long long)(cs % 100));
    return text;
}

constexpr int64_t kLatestEnd = std::numeric_limits<int64_t>::max() - 10;

// Seconds read from page data as milliseconds; none for a number no
// millisecond count holds (1e300, NaN).
std::optional<int64_t> milliseconds(double seconds) {
    const double ms = seconds * 1000;
    if (!(ms > -9.2e18 && ms < 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(ms);
}

} // namespace

void SubtitleList::Add(int64_t start, int64_t duration, const std::string& text) {
    if (duration <= 0) return;
    // A cue must end where its time can be written: the writers round the
    // end up by a few milliseconds.
    if (start > 0 && duration > kLatestEnd - start) return;
    std::string trimmed = Trim(text);
    if (trimmed.empty()) return;
    m_cues.push_back({start, duration, std::move(trimmed)});
    m_end = std::max(m_end, start + duration);
}

bool SubtitleList::Parse(const std::string& text, int32_t form) {
    m_cues.clear();
    m_end = 0;
    switch (form) {
    case Srt:
        ParseSrt(text);
        break;
    case Transcript:
        ParseTranscript(text);
        break;
    case TimedText:
        ParseTimedText(text);
        break;
    default:
        break;
    }
    std::stable_sort(m_cues.begin(), m_cues.end(),
                     [](const Entry& a, const Entry& b) { return a.start < b.start; });
    return !m_cues.empty();
}

void SubtitleList::ParseSrt(const std::string& text) {
    // A cue ends at a blank line or at the end of the text (a file whose last
    // cue has a single line break after it keeps that cue).
    static const boost::regex kCue(
        R"(^(\d+)\s+(\d{2}):(\d{2}):(\d{2}),(\d{3})\s+-->\s+(\d{2}):(\d{2}):(\d{2}),(\d{3})(.*?)(?:\r?\n\r?\n|\r?\n?\z))",
        boost::regex::perl);
    auto number = [](const boost::smatch& m, int i) { return std::stoll(m[i].str()); };
    for (boost::sregex_iterator it(text.begin(), text.end(), kCue, boost::match_default), end; it != end;
         ++it) {
        const auto& m = *it;
        const int64_t start =
            number(m, 2) * 3600000 + number(m, 3) * 60000 + number(m, 4) * 1000 + number(m, 5);
        const int64_t stop = (number(m, 6) * 3600 + number(m, 7) * 60 + number(m, 8)) * 1000 + number(m, 9);
        Add(start, stop - start, m[10].str());
    }
}

void SubtitleList::ParseTimedText(const std::string& text) {
    util::XmlNode root;
    if (!root.LoadText(text)) return;
    const util::XmlNode* body = nullptr;
    for (const auto& child : root.children) {
        if (child.name == "body") {
            body = &child;
            break;
        }
    }
    if (!body) return;
    for (const auto& p : body->children) {
        if (!NameIs(p.name, "p")) continue;
        int64_t t = 0, d = 0;
        if (!p.GetAttribute("t", t) || !p.GetAttribute("d", d)) continue;
        std::string content;
        TextContent(p, content);
        Add(t, d, content);
    }
}

void SubtitleList::ParseTranscript(const std::string& text) {
    util::XmlNode root;
    if (!root.LoadText(text)) return;
    for (const auto& item : root.children) {
        if (!NameIs(item.name, "text")) continue;
        double start = 0, dur = 0;
        if (!item.GetAttribute("start", start) || !item.GetAttribute("dur", dur)) continue;
        std::string content;
        TextContent(item, content);
        // The transcript escapes its entities once more.
        content = util::DecodeHtmlEntities(util::DecodeHtmlEntities(content));
        const std::optional<int64_t> from = milliseconds(start), length = milliseconds(dur);
        if (from && length) Add(*from, *length, content);
    }
}

bool SubtitleList::LoadSrtFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return false;
    std::string text = bytes.str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return Parse(text, Srt);
}

SubtitleList::Entry SubtitleList::At(int32_t index) const {
    if (index < 0 || std::size_t(index) >= m_cues.size()) return {};
    return m_cues[std::size_t(index)];
}

void SubtitleList::ToSrt(std::string& out) const {
    int n = 0;
    for (const auto& cue : m_cues) {
        out += std::to_string(++n) + "\n" + SrtTime(cue.start) + " --> " + SrtTime(cue.start + cue.duration) +
               "\n" + cue.text + "\n\n";
    }
}

void SubtitleList::ToLrc(std::string& out) const {
    int64_t previous = 0;
    for (const auto& cue : m_cues) {
        const int64_t s = (cue.start + 5) / 10;
        if (previous < s) out += LrcTag(previous) + "\n";
        // A break inside a cue, CR LF as much as LF, becomes one blank.
        std::string line;
        line.reserve(cue.text.size());
        for (std::size_t i = 0; i < cue.text.size(); ++i) {
            const char c = cue.text[i];
            if (c == '\r' && i + 1 < cue.text.size() && cue.text[i + 1] == '\n') continue;
            line += c == '\n' || c == '\r' ? ' ' : c;
        }
        out += LrcTag(s) + line + "\n";
        previous = (cue.start + cue.duration + 5) / 10;
    }
}
