// Cue lists of subtitle pins, read through the plug-in's SubRip reader.
#include "plugins/video/input/graph/filters/subtitles_shifted.h"

#include <fstream>
#include <sstream>

#include "plugins/video/core/text/html.h"
#include "plugins/video/inet/media/subtitle_list.h"

// Turns SubRip text into a list of cues and moves their times on request. Read replaces the cues,
// sets the applied shift and extension back to 0, skips a leading byte order mark and takes the
// track's end from the parser; LoadFile passes a file's bytes to it. Apply changes the stored
// times themselves and remembers what it has added, so it has to run again after each Read.
bool SubtitlesShifted::Read(const std::string& text) {
    m_entries.clear();
    m_duration = 0;
    m_shift = 0;
    m_extension = 0;
    SubtitleList list;
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const bool read = list.Parse(bom ? text.substr(3) : text, SubtitleList::Srt);
    m_entries.reserve(list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i) {
        SubtitleList::Entry cue = list.At(static_cast<int32_t>(i));
        m_entries.push_back({cue.start, cue.duration, util::Utf8ToUtf16(cue.text)});
    }
    m_duration = list.End();
    return read;
}

bool SubtitlesShifted::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Reading an empty text clears the cues of the file before.
        Read({});
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        Read({});
        return false;
    }
    return Read(bytes.str());
}

SubtitlesShifted::Entry SubtitlesShifted::At(int32_t index) const {
    if (index < 0 || index >= Count()) return {};
    return m_entries[static_cast<std::size_t>(index)];
}

bool SubtitlesShifted::Apply(int32_t shift, int32_t extension) {
    bool changed = false;
    if (shift != m_shift) {
        // Only the difference is added: going from a shift of 500 to 200 moves each start by -300.
        // It is computed in 64 bits because two int32 values can lie further apart than an int32
        // can hold.
        const int64_t delta = int64_t(shift) - m_shift;
        for (auto& entry : m_entries)
            entry.start += delta;
        m_duration += delta;
        m_shift = shift;
        changed = true;
    }
    if (extension != m_extension) {
        const int64_t delta = int64_t(extension) - m_extension;
        for (auto& entry : m_entries)
            entry.duration += delta;
        m_duration += delta;
        m_extension = extension;
        changed = true;
    }
    return changed;
}
