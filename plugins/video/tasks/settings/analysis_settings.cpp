// The defaults and constant tables of the analysis settings.
#include "plugins/video/tasks/settings/analysis_settings.h"

#include <cstdlib>

#include "foundation/zcl/paths.h"
#include "plugins/video/core/site_constants.h"

namespace settings {

// Only the last line is a directive; the others are comments or empty, so the default lets every
// host through. Each line, the last included, ends in CR LF.
std::string DefaultHostsFilter() {
    const std::string domain = site::site_domain;
    std::string text;
    for (const std::string& line : {
             std::string("# List of directives with the following format:"),
             std::string("# allow|deny <host>|all ..."),
             std::string("# where <host> is a (partial) domain name. When opening URL, its host name"),
             std::string("# should match or end with this string in order for directive to be applied."),
             std::string("#"),
             std::string("# Directives are processed from top to bottom. Last matched directive wins."),
             std::string("#"),
             "# Example to ignore all but *." + domain + ":",
             std::string("# deny all"),
             "# allow ." + domain,
             std::string(),
             std::string("allow all"),
         })
        text += line + "\r\n";
    return text;
}

std::optional<int64_t> RemoteProbeAnalyzeDuration() {
    const unsigned limit = analysis_probe_limit.get();
    if (limit == 0) return std::nullopt;
    // A limit of 300 gives 300000. The widening comes first, so the product is computed in 64
    // bits.
    return int64_t(limit) * 1000;
}

// The T is required even without a time part: "PT" matches and "P1D" does not. It also tells the
// two M groups apart, months before it and minutes after it. Seconds take at most three decimals.
const char* const kIsoDurationPattern =
    "P(\\d*Y)?(\\d*M)?(\\d*W)?(\\d*D)?T(?:(\\d*H)?(\\d*M)?(\\d+(?:\\.\\d{1,3})?S|S)?)?";

const boost::regex& IsoDurationPattern() {
    static const boost::regex pattern(kIsoDurationPattern, boost::regex::perl);
    return pattern;
}

std::optional<double> IsoDurationSeconds(std::string_view text) {
    boost::match_results<std::string_view::const_iterator> match;
    if (!boost::regex_match(text.begin(), text.end(), match, IsoDurationPattern())) return std::nullopt;
    // Indexed by group number less one, so the order must follow the groups of the pattern.
    // "PT4M13S" fills groups 6 and 7: 4 * 60 + 13 * 1 = 253.
    static constexpr double kUnit[] = {31536000, 2592000, 604800, 86400, 3600, 60, 1};
    double seconds = 0;
    for (int group = 1; group <= 7; ++group) {
        if (!match[group].matched) continue;
        // The unit letter ends the number; a letter alone reads 0.
        const std::string digits(match[group].first, match[group].second);
        seconds += std::strtod(digits.c_str(), nullptr) * kUnit[group - 1];
    }
    return seconds;
}

const std::string invalid_file_name_chars = zcl::file_name_forbidden_chars;

} // namespace settings

namespace zcl {

namespace {

// The cast keeps bytes from 0x80 up, as in UTF-8 sequences, from turning negative and passing for
// control characters where char is signed.
bool IsInvalid(char c) {
    return static_cast<unsigned char>(c) < 32 || settings::invalid_file_name_chars.find(c) != std::string::npos;
}

} // namespace

std::string sanitize_file_name(std::string_view text, const std::function<std::string(char)>& replace) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!IsInvalid(c)) {
            out += c;
            continue;
        }
        // The answer is taken or rejected as a whole: "x?" becomes "_", not "x_". An empty answer
        // is usable and drops the character.
        std::string answer = replace ? replace(c) : std::string("_");
        bool usable = true;
        for (const char a : answer)
            if (IsInvalid(a)) usable = false;
        out += usable ? answer : std::string("_");
    }
    return out;
}

} // namespace zcl
