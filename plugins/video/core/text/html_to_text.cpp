// HTML fragments to plain text. The patterns run on UTF-8 bytes: each one
// anchors on ASCII characters only, so a multi-byte character is never cut.
#include <boost/regex.hpp>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "plugins/video/core/text/html.h"
#include "plugins/video/core/text/url.h"

namespace util {

namespace {

// The registrable domain of the main video site, whose pages wrap outside
// links in a redirect address.
constexpr const char* kMainSiteDomain = "video-site.test";

const boost::regex& re(const char* pattern, bool icase = false) {
    // Each call site passes a literal: one compiled pattern per literal.
    static std::mutex lock; // guards cache
    static std::map<std::pair<const char*, bool>, std::unique_ptr<boost::regex>> cache;
    std::lock_guard guard(lock);
    auto& slot = cache[{pattern, icase}];
    if (!slot) {
        const boost::regex::flag_type flags =
            icase ? boost::regex::flag_type(boost::regex::perl | boost::regex::icase) : boost::regex::perl;
        slot = std::make_unique<boost::regex>(pattern, flags);
    }
    return *slot;
}

std::string replace(const std::string& text, const boost::regex& pattern, const char* with) {
    return boost::regex_replace(text, pattern, with, boost::match_default | boost::format_perl);
}

template <typename F> std::string replace_each(const std::string& text, const boost::regex& pattern, F&& make) {
    std::string out;
    auto last = text.begin();
    for (boost::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        out += make(*it);
        last = (*it)[0].second;
    }
    out.append(last, text.end());
    return out;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Drops the code points that keep() refuses.
template <typename Keep> std::string filter(const std::string& text, Keep&& keep) {
    const std::u16string units = Utf8ToUtf16(text);
    std::u16string out;
    for (char16_t u : units)
        if (keep(u)) out += u;
    return Utf16ToUtf8(out);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

const boost::regex& LinkPattern() {
    static const boost::regex pattern("<a[^>]+href\\s*=\\s*\"([^\"]*)\".*?>.*?</a>",
                                      boost::regex::perl | boost::regex::icase);
    return pattern;
}

std::string HtmlToText(std::string_view html, bool single_line, const Url& base) {
    std::string t(html);
    for (bool first = true;; first = false) {
        const std::string start = t;
        t = DecodeHtmlEntities(t);
        if (first) t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        if (base.valid() && base.HostSuffix(2) == kMainSiteDomain) {
            t = replace_each(t, re("\\s+href\\s*=\\s*\"(/redirect[^\"]+)", true), [&](const boost::smatch& m) {
                Url target;
                target.Parse(m.str(1), base);
                if (target.valid()) {
                    const auto q = QueryParams::Parse(target.query());
                    if (q.Contains("q")) return q.Get("q");
                }
                return m.str(0);
            });
        }
        t = replace_each(t, LinkPattern(), [&](const boost::smatch& m) {
            Url target;
            target.Parse(m.str(1), base);
            return target.valid() ? target.ToString() : m.str(1);
        });
        if (single_line) {
            t = replace(t, re("<.+?>"), " ");
            t = replace(t, re("\\s+"), " ");
            t = replace(t, re("^ +"), "");
            t = replace(t, re(" +$"), "");
            t = filter(t, [](char16_t u) { return !is_control(u); });
        } else {
            t = replace(t, re("<br\\s*/?>", true), "\n");
            t = replace(t, re("<.+?>"), "");
            t = replace(t, re("^[ \\t]+"), "");
            t = replace(t, re("[ \\t]+$"), "");
            t = replace(t, re("\\n{3,}"), "\n\n");
            if (first) t = replace(t, re("\\n"), "\r\n");
            t = replace(t, re("[ ]{2,}"), " ");
            t = filter(t, [](char16_t u) { return u == '\r' || u == '\n' || !is_control(u); });
        }
        std::size_t b = 0, e = t.size();
        while (b < e && is_space(t[b])) ++b;
        while (e > b && is_space(t[e - 1])) --e;
        t = t.substr(b, e - b);
        if (t == start) return t;
    }
}

} // namespace util
