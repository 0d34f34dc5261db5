// Selection rules of the bit-compare command.
#include "player/tools/bitcompare/bitcompare_command.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "foundation/zcl/utf8.h"

namespace bitcompare {

namespace {

// Containers whose chapters are separate streams of one file, and cue
// sheets, whose chapters are not meant as whole files.
bool has_chapter_container_extension(const char* path) {
    // The extension is what follows the last dot, compared without regard to ASCII case, so
    // "a.M4A" matches "m4a".
    const std::string_view text(path);
    const std::size_t dot = text.rfind('.');
    // A slash after the last dot puts the dot in a folder name, as in "/v1.2/track", so such a
    // path has no extension.
    if (dot == std::string_view::npos || text.find('/', dot) != std::string_view::npos) return false;
    const std::string extension(text.substr(dot + 1));
    for (const char* known : {"mp4", "m4a", "ogg", "cue"})
        if (zcl::stricmp_ascii_equal(extension.c_str(), known)) return true;
    return false;
}

} // namespace

bool bitcompare_item_shown(uint32_t index, std::size_t trackCount) {
    return index == 0 && trackCount != 0 && trackCount % 2 == 0;
}

std::string self_compare_message(const std::vector<playable_location>& a,
                                 const std::vector<playable_location>& b,
                                 const location_display_function& display) {
    // These pointers refer to elements of a, which outlives them.
    std::vector<const playable_location*> same;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] == b[i] && std::none_of(same.begin(), same.end(), [&](auto* seen) { return *seen == a[i]; }))
            same.push_back(&a[i]);
    if (same.empty()) return {};
    std::string text = same.size() == 1 ? "You are trying to compare a file with itself:"
                                        : "You are trying to compare files with themselves:";
    for (const playable_location* location : same) {
        text += "\n";
        if (display) {
            text += display(*location);
            continue;
        }
        text += "\"";
        text += location->get_path();
        text += "\"";
        if (location->get_subsong() != 0) text += " / index: " + std::to_string(location->get_subsong());
    }
    return text;
}

std::optional<whole_file_lists> detect_chapters(const std::vector<playable_location>& selection) {
    const std::size_t n = selection.size();
    if (n < 2) return std::nullopt;
    whole_file_lists whole;
    std::set<std::string> seenA, seenB;
    for (std::size_t i = 0; i < n / 2; ++i) {
        const playable_location& a = selection[i];
        const playable_location& b = selection[n / 2 + i];
        // Element i of the first half is paired with element n/2 + i, so with 6 tracks 0 goes with
        // 3.
        if (a.get_subsong() != b.get_subsong()) return std::nullopt;
        if (has_chapter_container_extension(a.get_path()) || has_chapter_container_extension(b.get_path()))
            return std::nullopt;
        const bool newA = seenA.insert(a.get_path()).second;
        const bool newB = seenB.insert(b.get_path()).second;
        // Both sides have to reach a new file at the same pair; otherwise the files don't
        // correspond one to one and whole-file pairs can't be formed.
        if (newA != newB) return std::nullopt;
        if (newA) {
            whole.a.emplace_back(a.get_path(), 0);
            whole.b.emplace_back(b.get_path(), 0);
        }
    }
    // Asks when a file holds more than two chapters on average. Six tracks from one file per side
    // give 4 * 1 < 6 and ask; four give 4 * 1 < 4 and don't.
    if (4 * whole.a.size() < n) return whole;
    return std::nullopt;
}

uint32_t bitcompare_progress_value(double fraction) {
    // Written as a negation because every comparison with NaN is false; "fraction <= 0" would let
    // NaN through to the cast below.
    if (!(fraction > 0)) return 0;
    if (fraction >= 1) return 5000;
    // The cast truncates: 0.5 gives 2500 and 0.99999 gives 4999, so the full 5000 is left to
    // fractions of 1 and above.
    return uint32_t(fraction * 5000);
}

double bitcompare_pair_duration(double lengthA, double lengthB) {
    return std::max(std::max(lengthA, lengthB), 0.0);
}

} // namespace bitcompare
