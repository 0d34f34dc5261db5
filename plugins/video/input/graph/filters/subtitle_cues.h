// The timing rules of subtitle pins: where delivery starts for a start
// position, the times of one cue's sample, its text as sample bytes, and the
// subtitle format block the pin offers. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/video/input/graph/filters/subtitles_shifted.h"

namespace zu::subs {

// Bytes of one subtitle sample buffer.
inline constexpr std::size_t kSampleBytes = 0x10000;
// Bytes of the format block: extra-data offset, language, track name.
inline constexpr std::size_t kInfoBytes = 520;

// The index of the first cue that has not ended at the start position
// (100-ns units), or the cue count when all have ended.
int32_t FirstEntryNotEnded(const SubtitlesShifted& cues, int64_t start_position);

struct SampleTimes {
    int64_t start = 0; // 100-ns units
    int64_t stop = 0;
};
// The cue's times relative to the start position, divided by the rate; rate
// must be above 0.
SampleTimes TimeEntry(const SubtitlesShifted::Entry& entry, int64_t start_position, double rate);

// The cue's text up to its first zero character as UTF-8, cut to at most
// limit bytes so that no character is split.
std::string SampleText(const std::u16string& text, std::size_t limit = kSampleBytes);

// The language a pin keeps: the first three bytes, "eng" for none.
std::string PinLanguage(const std::string& language);

// The 520-byte format block: offset 0, the language zero-padded into four
// bytes, the track name cut to 255 UTF-16 characters and zero-terminated.
std::vector<uint8_t> SubtitleInfo(const std::string& language, const std::u16string& track_name);
// The UTF-16 form of a UTF-8 track name.
std::u16string TrackName(const std::string& utf8);
// Reads a format block made by SubtitleInfo; false when it is shorter.
bool ReadSubtitleInfo(const std::vector<uint8_t>& block, std::string& language, std::string& track_name);

} // namespace zu::subs
