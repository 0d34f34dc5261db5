#include "plugins/video/inet/ui/cookie_paste_dlg.h"

#include <boost/regex.hpp>
#include <stdexcept>

#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/ui/registrable_domain.h"

namespace inet {

namespace {

// A command line as browsers copy it: the quoted URL as curl's first
// argument, a "cookie:" header given with -H or --header later on.
constexpr char kQuotedUrl[] = R"(^curl\s+("|')(.+?)\1.*\s(?:-H|--header)\s+("|')cookie:\s*(.+?)\3)";
// The same with the URL unquoted.
constexpr char kBareUrl[] = R"(^curl\s+([^\s]+).*\s(?:-H|--header)\s+("|')cookie:\s*(.+?)\2)";
static_assert(sizeof kQuotedUrl - 1 == 64 && sizeof kBareUrl - 1 == 60);

// Case-insensitive, "^" at every line start, "." across line breaks.
const boost::regex& pattern(const char* text) {
    static const boost::regex quoted(kQuotedUrl,
                                     boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    static const boost::regex bare(kBareUrl, boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
    return text == kQuotedUrl ? quoted : bare;
}

// Whether the pattern matches; the matcher giving up on its own work limit
// means the text is not one it can recognise.
bool search(std::string_view text, const char* which,
            boost::match_results<std::string_view::const_iterator>& m) {
    try {
        return boost::regex_search(text.begin(), text.end(), m, pattern(which));
    } catch (const std::runtime_error&) {
        throw DomainError("text not recognised");
    }
}

std::string domain_of_url(const std::string& url_text) {
    util::Url url;
    url.Parse(url_text);
    if (!url.valid()) throw DomainError(util::Tr(12137, "invalid URL") + "\n\n" + url_text);
    return RegistrableDomain(url.host());
}

// Every piece between two "; " counts, an empty one too; the piece after the
// last one only when it is not empty.
std::vector<std::string_view> split_header(std::string_view header) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at; (at = header.find("; ", start)) != std::string_view::npos; start = at + 2)
        pieces.push_back(header.substr(start, at - start));
    if (start < header.size()) pieces.push_back(header.substr(start));
    return pieces;
}

} // namespace

std::optional<std::vector<Cookie>> CookiePasteDlg::ParseText(std::string_view text,
                                                             const DomainQuestion& ask) {
    std::string domain;
    std::string_view header;
    boost::match_results<std::string_view::const_iterator> m;
    if (search(text, kQuotedUrl, m)) {
        domain = domain_of_url(m.str(2));
        header = std::string_view(m[4].first, m[4].second);
    } else if (search(text, kBareUrl, m)) {
        domain = domain_of_url(m.str(1));
        header = std::string_view(m[3].first, m[3].second);
    } else {
        std::optional<std::string> entered = ask ? ask() : std::nullopt;
        if (!entered) return std::nullopt;
        util::Url check;
        check.Parse("https://" + *entered);
        // "https://" alone reads as a URL without host: no domain either.
        if (!check.valid() || check.host().empty()) throw DomainError("");
        domain = std::move(*entered);
        header = text;
    }
    std::vector<Cookie> cookies;
    for (std::string_view piece : split_header(header)) {
        try {
            cookies.push_back(CookieFromSetCookie(domain, piece));
        } catch (const std::logic_error&) {
            // A piece the engine refuses is simply not one of the cookies.
        }
    }
    return cookies;
}

std::string CookiePasteDlg::ErrorMessage(const DomainError& error) {
    std::string text = util::TrFormat(12138, "Error parsing '%s' field", util::Tr(12151, "Domain"));
    if (!error.text().empty()) text += ": " + error.text();
    return text;
}

} // namespace inet
