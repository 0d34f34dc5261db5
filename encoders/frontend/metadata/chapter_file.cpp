// Chapter files.
#include "encoders/frontend/metadata/chapter_file.h"

#include "encoders/frontend/metadata/text_file.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Turns chapter text into (title, start) pairs in one pass over its lines. Both layouts end in
// addChapter, which enforces the order of the starts: a line that begins with a time adds its
// chapter at once, while a "Chapter" time line only fills the pending time that a later NAME line
// uses. Lines that fit neither are skipped.
struct ChapterTime {
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    double total() const { return hours * 3600.0 + minutes * 60.0 + seconds; }
};

// "hh:mm:ss.sss" with hours and minutes of at most two digits.
bool readTime(const char* text, ChapterTime* time) {
    // Parsed into a local, so a line that matches only in part leaves the caller's pending time as
    // it was.
    ChapterTime t;
    if (std::sscanf(text, "%02d:%02d:%lf", &t.hours, &t.minutes, &t.seconds) != 3) return false;
    *time = t;
    return true;
}

void addChapter(std::vector<Chapter>& chapters, const std::string& title, const ChapterTime& time) {
    double start = time.total();
    if (chapters.empty() && start != 0)
        throw std::runtime_error("Non zero timestamp on the first chapter entry is not allowed");
    // Equal starts are refused too, so a second NAME line without a new time between throws.
    if (!chapters.empty() && start <= chapters.back().second)
        throw std::runtime_error("Chapter timestamps is required to be strictly increasing");
    chapters.emplace_back(title, start);
}

} // namespace

std::vector<Chapter> parseChapterText(const std::string& text) {
    std::vector<Chapter> chapters;
    ChapterTime pending;
    size_t begin = 0;
    for (;;) {
        size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!line.empty() && line[0] == '#') {
            // a comment
        } else if (readTime(line.c_str(), &pending)) {
            // Only the first blank separates: "00:01:00.000 Part One" gives "Part One" at 60
            // seconds.
            size_t separator = line.find_first_of("\t ");
            addChapter(chapters, separator == std::string::npos ? std::string() : line.substr(separator + 1),
                       pending);
        } else if (line.compare(0, 7, "Chapter") == 0) {
            size_t equals = line.find('=');
            std::string key = line.substr(0, equals);
            // Searched in the key alone, so a value containing NAME does not matter.
            if (key.find("NAME") != std::string::npos)
                addChapter(chapters, equals == std::string::npos ? std::string() : line.substr(equals + 1),
                           pending);
            else if (equals != std::string::npos)
                readTime(line.c_str() + equals + 1, &pending);
        }
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return chapters;
}

std::vector<Chapter> loadChapterFile(const std::string& path, int codePage) {
    return parseChapterText(loadTextFile(path, codePage));
}
