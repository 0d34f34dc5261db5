// The cues of one subtitle track: read from SubRip text or from the two XML
// forms a video site delivers (timed text, transcript), written as SubRip or
// as LRC lyrics. Texts are UTF-8. A list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SubtitleList {
public:
    struct Entry {
        int64_t start = 0;    // ms
        int64_t duration = 0; // ms
        std::string text;
    };
    enum Form : int32_t { Srt = 0, Transcript = 2, TimedText = 3 };

    // Drops a cue of duration 0 or below or of blank text; trims the text.
    void Add(int64_t start, int64_t duration, const std::string& text);
    // Replaces the cues with those of text in the form, sorted by start. True
    // when at least one cue was read; another form reads nothing.
    bool Parse(const std::string& text, int32_t form);
    // A UTF-8 file, with or without a byte order mark; false when it cannot
    // be read or holds no cue.
    bool LoadSrtFile(const std::string& path);

    // A copy; {0, 0, ""} outside the list.
    Entry At(int32_t index) const;
    std::size_t Count() const { return m_cues.size(); }
    int64_t End() const { return m_end; }

    void ToSrt(std::string& out) const;
    void ToLrc(std::string& out) const;

private:
    void ParseSrt(const std::string& text);
    void ParseTimedText(const std::string& text);
    void ParseTranscript(const std::string& text);

    std::vector<Entry> m_cues;
    int64_t m_end = 0;
};
