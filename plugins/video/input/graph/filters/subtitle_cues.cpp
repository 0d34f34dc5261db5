// Subtitle pins' timing and sample text.
#include "plugins/video/input/graph/filters/subtitle_cues.h"

#include <algorithm>
#include <cstring>

#include "plugins/video/core/text/html.h"

namespace zu::subs {

// Picks the cue where delivery starts, computes sample times and text, and packs or unpacks the
// pin's format block. Cue times are in milliseconds and positions in 100-ns units, so the timing
// functions convert by 10000. SubtitleInfo and ReadSubtitleInfo share one byte layout and must be
// changed together.
int32_t FirstEntryNotEnded(const SubtitlesShifted& cues, int64_t start_position) {
    const int64_t t = start_position / 10000;
    const int32_t count = cues.Count();
    int32_t selected = count - 1;
    for (int32_t i = 0; i < count; ++i) {
        const auto entry = cues.At(i);
        if (entry.start > t) {
            // The cue before the gap is chosen for now, and the end test after the loop moves on
            // from it. With cues 1000-2000 and 5000-6000 and t = 3000, selected becomes 0 here and
            // 1 at the end.
            selected = i - 1;
            break;
        }
        if (entry.start + entry.duration >= t) {
            selected = i;
            break;
        }
    }
    // Reached with -1 when there are no cues or the first one starts after t; both answer 0.
    if (selected < 0) return 0;
    const auto entry = cues.At(selected);
    if (entry.start + entry.duration <= t) ++selected;
    return selected;
}

SampleTimes TimeEntry(const SubtitlesShifted::Entry& entry, int64_t start_position, double rate) {
    // A cue at 12000 ms lasting 2000 ms, with a start position of 10 s and rate 2, runs from
    // 10000000 to 20000000. A cue already showing at the start position gets a negative start.
    const double start = (double(entry.start) * 10000 - double(start_position)) / rate;
    const double stop = (double(entry.start + entry.duration) * 10000 - double(start_position)) / rate;
    return {static_cast<int64_t>(start), static_cast<int64_t>(stop)};
}

std::string SampleText(const std::u16string& text, std::size_t limit) {
    const std::size_t zero = text.find(u'\0');
    std::string utf8 = util::Utf16ToUtf8(std::u16string_view(text).substr(0, zero));
    if (utf8.size() <= limit) return utf8;
    // Back off over continuation bytes to the start of the character that
    // would be split.
    std::size_t cut = limit;
    // The size is above limit here, so utf8[cut] exists. For "abc" plus a three-byte character and
    // a limit of 4, cut goes from 4 to 3 and "abc" remains.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.resize(cut);
    return utf8;
}

std::string PinLanguage(const std::string& language) {
    if (language.empty()) return "eng";
    return language.substr(0, 3);
}

std::vector<uint8_t> SubtitleInfo(const std::string& language, const std::u16string& track_name) {
    std::vector<uint8_t> block(kInfoBytes, 0);
    const std::string lang = language.substr(0, 3);
    std::memcpy(block.data() + 4, lang.data(), lang.size());
    // Character 254 ends at byte 517, which leaves the last two bytes of the 520 as the zero
    // terminator.
    const std::size_t chars = std::min<std::size_t>(track_name.size(), 255);
    for (std::size_t i = 0; i < chars; ++i) {
        // Low byte first, whatever the machine's byte order; ReadSubtitleInfo joins the bytes the
        // same way.
        block[8 + 2 * i] = static_cast<uint8_t>(track_name[i] & 0xFF);
        block[8 + 2 * i + 1] = static_cast<uint8_t>(track_name[i] >> 8);
    }
    return block;
}

std::u16string TrackName(const std::string& utf8) {
    return util::Utf8ToUtf16(utf8);
}

bool ReadSubtitleInfo(const std::vector<uint8_t>& block, std::string& language, std::string& track_name) {
    // The reads below reach byte 8 + 2 * 255 + 1 = 519 at most, so this one check covers them.
    if (block.size() < kInfoBytes) return false;
    // The length is bounded by the four-byte field, so a language without a terminator does not
    // run on into the track name.
    language.assign(reinterpret_cast<const char*>(block.data() + 4), strnlen(reinterpret_cast<const char*>(block.data() + 4), 4));
    std::u16string name;
    for (std::size_t i = 0; i < 256; ++i) {
        const char16_t c = char16_t(block[8 + 2 * i] | block[8 + 2 * i + 1] << 8);
        if (c == 0) break;
        name.push_back(c);
    }
    track_name = util::Utf16ToUtf8(name);
    return true;
}

} // namespace zu::subs
