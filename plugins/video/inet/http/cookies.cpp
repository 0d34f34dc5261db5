// Cookie lines, the cookies file and records made through the cookie engine.
#include "plugins/video/inet/http/cookies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/http/curl_binding.h"

namespace inet {

namespace {

constexpr std::string_view kHttpOnly = "#HttpOnly_";

[[noreturn]] void parse_failure(const std::string& reason, std::string_view line) {
    throw std::logic_error(reason + " while parsing cookie line '" + std::string(line) + "'");
}

bool read_flag(std::string_view field, const char* what, std::string_view line) {
    if (field == "TRUE") return true;
    if (field == "FALSE") return false;
    parse_failure(std::string("expected either 'TRUE' or 'FALSE' for ") + what + " but got '" +
                      std::string(field) + "'",
                  line);
}

bool field_clean(const std::string& field) {
    return field.find_first_of("\t\r\n") == std::string::npos;
}

// Whether text holds no byte that ends a value or starts an attribute of a
// Set-Cookie line: ';', a control byte, and for a domain also a blank, ','
// and '='.
bool attribute_safe(std::string_view text, bool value) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ';' || byte < 0x20 || byte == 0x7f) return false;
        if (!value && (c == ' ' || c == ',' || c == '=')) return false;
    }
    return true;
}

// The first cookie the handle's engine holds, as a record.
Cookie first_cookie(const CurlApi& curl, CURL* easy) {
    curl_slist* list = nullptr;
    if (curl.easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK || !list) {
        throw std::logic_error("invalid cookie spec");
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> owned(list, curl.slist_free_all);
    return ParseCookieLine(list->data ? list->data : "");
}

struct Handle {
    const CurlApi& curl;
    CURL* easy;
    explicit Handle(const CurlApi& api) : curl(api), easy(api.easy_init()) {
        if (!easy) throw std::logic_error("failed to create curl handle");
    }
    ~Handle() { curl.easy_cleanup(easy); }
};

} // namespace

bool CookiesEqual(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.subdomains == b.subdomains && a.path == b.path &&
           a.expires == b.expires && a.value == b.value && a.secure == b.secure && a.httpOnly == b.httpOnly;
}

std::string CookiesFilePath() {
    return util::GetProfileSubfolder() + "/cookies.txt";
}
std::string CookiesDeleteMarkerPath() {
    return util::GetProfileSubfolder() + "/cookies.delete";
}

std::string FormatCookieLine(const Cookie& cookie) {
    std::string line;
    if (cookie.httpOnly) line += kHttpOnly;
    if (cookie.domain.empty()) {
        line += "unknown";
    } else {
        for (char c : cookie.domain)
            line += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    line += '\t';
    line += cookie.subdomains ? "TRUE" : "FALSE";
    line += '\t';
    line += cookie.path;
    line += '\t';
    line += cookie.secure ? "TRUE" : "FALSE";
    line += '\t';
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

bool CookieWritable(const Cookie& cookie) {
    return cookie.expires >= 0 && field_clean(cookie.name) && field_clean(cookie.domain) &&
           field_clean(cookie.path) && field_clean(cookie.value);
}

Cookie ParseCookieLine(std::string_view line) {
    std::size_t tabs = 0;
    for (char c : line)
        tabs += c == '\t';
    if (tabs != 6) parse_failure("expected 7 parts but got " + std::to_string(tabs + 1), line);
    std::string_view fields[7];
    std::size_t start = 0;
    for (int i = 0; i < 6; ++i) {
        const std::size_t tab = line.find('\t', start);
        fields[i] = line.substr(start, tab - start);
        start = tab + 1;
    }
    fields[6] = line.substr(start);

    Cookie cookie;
    if (fields[0].substr(0, kHttpOnly.size()) == kHttpOnly) {
        cookie.httpOnly = true;
        cookie.domain = std::string(fields[0].substr(kHttpOnly.size()));
    } else {
        cookie.domain = std::string(fields[0]);
    }
    cookie.subdomains = read_flag(fields[1], "Subdomains", line);
    cookie.path = std::string(fields[2]);
    cookie.secure = read_flag(fields[3], "Secure", line);
    const std::string_view expires = fields[4];
    const bool digits = !expires.empty() && expires.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits)
        parse_failure("expected numeric value for Expires but got '" + std::string(expires) + "'", line);
    const auto [end, error] =
        std::from_chars(expires.data(), expires.data() + expires.size(), cookie.expires);
    if (error == std::errc::result_out_of_range) parse_failure("stoll argument out of range", line);
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

void ReadCookiesTxt(std::string_view text, std::vector<Cookie>& cookies, std::vector<std::string>& errors) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view piece = text.substr(start, lf - start);
        start = lf + 1;
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (piece.empty()) continue;
        if (piece[0] == '#' && piece.substr(0, kHttpOnly.size()) != kHttpOnly) continue;
        try {
            cookies.push_back(ParseCookieLine(piece));
        } catch (const std::logic_error& e) {
            errors.emplace_back(e.what());
        }
    }
}

std::string WriteCookiesTxt(const std::vector<Cookie>& cookies) {
    std::string text = std::string("# This file was generated by ") + GetComponentName() + " " +
                       util::kPluginVersion.ToString() + "\r\n\r\n";
    std::size_t refused = 0;
    for (const auto& cookie : cookies) {
        // A TAB, CR or LF would split the line or forge another one, and a
        // negative expiry would not read back: such a record is not written.
        if (!CookieWritable(cookie)) {
            ++refused;
            continue;
        }
        text += FormatCookieLine(cookie);
        text += "\r\n";
    }
    if (refused) {
        util::log::Logger(util::log::Severity::warning)
            << "cookies: left out " << refused
            << " cookie(s) holding a TAB, CR or LF in a field or a negative expiry";
    }
    return text;
}

std::string ReplaceCookiesFile(const std::string& path, const std::string& text) {
    const auto failure = [&](int error) { return std::string(std::strerror(error)) + "\n\n" + path; };
    std::string temporary = path + ".XXXXXX";
    // mkstemp creates the file with mode 0600, whatever the umask.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failure(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return failure(error);
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(error);
    }
    return {};
}

Cookie CookieFromSetCookie(const std::string& domain, std::string_view text) {
    if (domain.empty()) throw std::logic_error("cookie domain is empty");
    // The line below is read as a header: the domain must stay one value of
    // its own and the text one name and value, so that every attribute is
    // the one written here.
    if (!attribute_safe(domain, false)) throw std::logic_error("cookie domain is no host name");
    if (!attribute_safe(text, true)) throw std::logic_error("cookie holds an attribute or a control byte");
    const CurlApi& curl = Curl();
    Handle handle(curl);
    const std::string url = "https://x" + std::string(domain[0] == '.' ? "" : ".") + domain;
    curl.easy_setopt(handle.easy, CURLOPT_URL, url.c_str());
    std::string line = "Set-Cookie: " + std::string(text);
    if (text.find('=') == std::string_view::npos) line += "=";
    if (text.substr(0, 7) == "__Host-") {
        line += "; Secure";
    } else {
        line += "; Domain=" + domain;
        if (text.substr(0, 9) == "__Secure-") line += "; Secure";
    }
    curl.easy_setopt(handle.easy, CURLOPT_COOKIELIST, line.c_str());
    return first_cookie(curl, handle.easy);
}

Cookie NormalizeCookie(const Cookie& cookie) {
    // The line would carry "unknown" in its place, a domain the user never
    // gave.
    if (cookie.domain.empty()) throw std::logic_error("cookie domain is empty");
    const CurlApi& curl = Curl();
    Handle handle(curl);
    const std::string line = FormatCookieLine(cookie);
    curl.easy_setopt(handle.easy, CURLOPT_COOKIELIST, line.c_str());
    return first_cookie(curl, handle.easy);
}

} // namespace inet
