// The cue list a subtitle pin delivers: the cues of one SubRip track with
// UTF-16 texts, the track's end, and the shift and extension its owner has
// applied to them. A list belongs to the pin that holds it; the pin's lock
// guards it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SubtitlesShifted {
public:
    struct Entry {
        int64_t start = 0;    // ms
        int64_t duration = 0; // ms
        std::u16string text;
    };

    // Replaces the cues with those of a SubRip text (UTF-8, a leading byte
    // order mark allowed), sorted by start; invalid bytes are dropped from
    // the texts. False when no cue could be read. The applied shift and
    // extension start at 0.
    bool Read(const std::string& text);
    // The same for a file; false when it cannot be read or holds no cue.
    bool LoadFile(const std::string& path);

    // A copy; an empty entry outside the list.
    Entry At(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }
    // The end of the track: the latest cue end, in ms.
    int64_t Duration() const { return m_duration; }

    int32_t AppliedShift() const { return m_shift; }
    int32_t AppliedExtension() const { return m_extension; }
    // Brings the cues to the shift and extension: the differences to the
    // applied values go onto every start (shift) or duration (extension) and
    // onto the end. True when anything changed.
    bool Apply(int32_t shift, int32_t extension);

private:
    std::vector<Entry> m_entries;
    int64_t m_duration = 0;
    int32_t m_shift = 0;
    int32_t m_extension = 0;
};
