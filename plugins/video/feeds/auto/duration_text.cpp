// Conversion between seconds and the short duration texts.
#include "plugins/video/feeds/auto/duration_text.h"

#include <array>
#include <cctype>
#include <charconv>
#include <set>

#include <boost/regex.hpp>

namespace auto_feed {
namespace {

// Unit i of the unit text uses multiplier i; the table is longer than the
// four units so that a longer unit text (weeks, months, years) only needs
// its letters.
constexpr std::array<int64_t, 7> kMultipliers{1, 60, 3600, 86400, 604800, 2592000, 31104000};
const std::string kUnits = "smhd";

bool UnitsUsable() {
    return !kUnits.empty() && kUnits.size() <= kMultipliers.size();
}

} // namespace

std::string DurationToText(int64_t seconds) {
    if (!UnitsUsable()) return std::to_string(seconds);
    std::string text;
    int written = 0;
    int64_t rest = seconds;
    for (std::size_t i = kUnits.size(); i-- > 0 && written < 2;) {
        const int64_t multiplier = kMultipliers[i];
        if (multiplier > rest) continue;
        const int64_t count = rest / multiplier;
        rest %= multiplier;
        if (count == 0) continue;
        text += std::to_string(count);
        text += kUnits[i];
        ++written;
    }
    if (text.empty()) text = "0s";
    return text;
}

std::optional<int64_t> DurationFromText(const std::string& text) {
    if (text.empty() || !UnitsUsable()) return std::nullopt;
    if (std::set<char>(kUnits.begin(), kUnits.end()).size() < kUnits.size()) return std::nullopt;
    std::string pattern;
    for (std::size_t i = kUnits.size(); i-- > 0;) {
        const unsigned char unit = static_cast<unsigned char>(kUnits[i]);
        if (!std::isalpha(unit)) return std::nullopt;
        pattern += "(\\d+";
        pattern += kUnits[i];
        pattern += ")?";
    }
    try {
        const boost::regex re(pattern);
        boost::smatch match;
        if (!boost::regex_match(text, match, re)) return std::nullopt;
        int64_t sum = 0;
        for (std::size_t group = 1; group < match.size(); ++group) {
            if (!match[group].matched || match[group].length() == 0) continue;
            const std::string part = match[group].str();
            int64_t count = 0;
            const char* first = part.data();
            const char* last = part.data() + part.size() - 1; // the unit dropped
            const auto [end, error] = std::from_chars(first, last, count);
            if (error != std::errc() || end != last) return std::nullopt;
            // Groups run from the largest unit down.
            const int64_t multiplier = kMultipliers[kUnits.size() - group];
            int64_t value = 0;
            if (__builtin_mul_overflow(count, multiplier, &value)) return std::nullopt;
            if (__builtin_add_overflow(sum, value, &sum)) return std::nullopt;
        }
        return sum;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace auto_feed
