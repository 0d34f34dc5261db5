// Version text parsing and comparison.
#include "plugins/video/extbin/updates/version_text.h"

#include <boost/regex.hpp>
#include <cctype>

namespace acfu {

namespace {

int NumberOf(const boost::ssub_match& group) {
    return group.matched ? std::stoi(group.str()) : 0;
}

} // namespace

ParsedVersion ParseVersion(const std::string& text) {
    static const boost::regex pattern(
        R"(\s*v?(\d+)\.(\d+)(?:\.(\d+)(?:\.(\d+))?)?(?:[\s-](alpha|beta|rc)[\s\.-]?(\d+)?)?\s*)");
    boost::smatch match;
    if (!boost::regex_match(text, match, pattern)) throw version_error();
    int rank = 0;
    // Negative ranks place pre-releases before the release when the arrays are compared element by
    // element: "1.2 beta 4" gives {1, 2, 0, 0, -2, 4}, which is less than the {1, 2, 0, 0, 0, 0}
    // of "1.2".
    if (match[5].matched) rank = match[5] == "rc" ? -1 : match[5] == "beta" ? -2 : -3;
    try {
        return {NumberOf(match[1]), NumberOf(match[2]), NumberOf(match[3]), NumberOf(match[4]), rank,
                NumberOf(match[6])};
    } catch (const std::out_of_range&) {
        // A number too large for 32 bits is no version we could compare.
        throw version_error();
    }
}

bool IsNewerVersion(const std::string& a, const std::string& b) {
    try {
        return ParseVersion(a) > ParseVersion(b);
    } catch (const version_error&) {
        return false;
    }
}

} // namespace acfu

namespace extbin {

bool ParseVersion(const std::string& text, const std::string& separator, util::Version& version) {
    // Cleared first, so a failed search leaves zeros and not the caller's old numbers.
    version = {};
    boost::smatch match;
    try {
        const boost::regex pattern(R"((\d+)\.(\d+)(?:\.(\d+(?:\.(\d+))?))?(?:)" + separator + R"((\d+))?)",
                                   boost::regex::perl);
        if (!boost::regex_search(text, match, pattern)) return false;
    } catch (const std::runtime_error&) {
        // A separator that breaks the pattern finds nothing.
        return false;
    }
    // Reads the leading digits only, so "3.4" gives 3. The limit of nine digits keeps the value
    // inside uint32_t; a longer number is cut to its first nine.
    auto number = [](const std::string& digits) -> uint32_t {
        std::size_t end = 0;
        while (end < digits.size() && end < 9 && std::isdigit(static_cast<unsigned char>(digits[end])))
            ++end;
        return end == 0 ? 0 : static_cast<uint32_t>(std::stoul(digits.substr(0, end)));
    };
    version.major = match[1].matched ? number(match[1].str()) : 0;
    version.minor = match[2].matched ? number(match[2].str()) : 0;
    version.build = match[3].matched ? number(match[3].str()) : 0;
    version.revision = match[4].matched ? number(match[4].str()) : 0;
    version.beta = match[5].matched ? number(match[5].str()) : 0;
    return version.major != 0 || version.minor != 0 || version.build != 0 || version.revision != 0 ||
           version.beta != 0;
}

} // namespace extbin
