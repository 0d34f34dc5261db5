// Descriptions of the outside programs in the export, the Information box
// and the problem report.
#include "plugins/video/extbin/env_info.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "platform/system/desktop_open.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/files.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/shell_open.h"
#include "plugins/video/core/temp_path.h"

namespace extbin {

namespace {

// Lists every outside-program member's description for the settings export and the Information
// box, and opens a problem report in the browser. The export entries and the box text both go
// through Members(), which walks the registered services afresh on each call. A report passes
// through a chain: ReportAddress builds the query, ReportPage puts the address into a redirect
// page, OpenReportPage writes that page to a temporary file, and OpenInDesktop hands it over. The
// file must outlive the hand-over, so a detached thread removes it once this lifetime has passed.
std::atomic<int32_t> g_page_lifetime_ms{30000};

// Nothing is cached. The position in this list is the number in "env.extbin<N>", so a member's
// number follows the enumeration order.
std::vector<service_ptr_t<Binary>> Members() {
    std::vector<service_ptr_t<Binary>> members;
    service_enum_t<Binary> all;
    service_ptr_t<Binary> member;
    while (all.next(member))
        members.push_back(member);
    return members;
}

// The entries in the export's list.
class EnvExtbinInfo final : public cfgex::info {
public:
    std::size_t count() const override { return env_extbin_info::GetCount(); }
    // The flag is ignored, so an entry comes out the same whichever way it is set. Only key and
    // value are passed on; the type in EnvEntry stays behind.
    std::optional<cfgex::data_t> entry(std::size_t index, bool) const override {
        EnvEntry e = env_extbin_info::GetEntry(index);
        return cfgex::data_t{std::move(e.key), std::move(e.value)};
    }
};
EnvExtbinInfo g_env_extbin;

// Works byte by byte, so a UTF-8 character of several bytes becomes several escapes. A space
// (0x20) gives "%20" and the byte 0xC3 gives "%C3".
std::string PercentEncode(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be outside the range std::isalnum accepts
    // and would index kHex wrongly after the shift.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// One pass over the input, so the ampersand of an entity just written is not escaped again. Both
// quote characters are covered because the template puts the address into a double-quoted and a
// single-quoted attribute.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Inside the script element entities are not decoded: the characters that
// could end the string or the element are written as escapes instead.
std::string ScriptStringEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\u0022"; break;
        case '\'': out += "\\u0027"; break;
        case '<': out += "\\u003C"; break;
        case '>': out += "\\u003E"; break;
        case '&': out += "\\u0026"; break;
        // A raw line break would end the script's string literal early.
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The search resumes behind the inserted value, so a marker inside that value is not expanded
// again. The marker must not be empty, or the loop would never end.
std::string Replace(std::string text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

constexpr const char* kTemplate =
    "<!doctype html>\n<html>\n<head>\n  <meta charset=\"UTF-8\">\n"
    "  <meta http-equiv=\"refresh\" content=\"0; url=%1%\">\n"
    "  <script type=\"text/javascript\">window.location.href = \"%2%\"</script>\n"
    "  <title>Page Redirection</title>\n</head>\n<body>\n"
    "  <p>Redirecting to report page...</p>  \n"
    "  <p>If you are not redirected automatically, follow <a href='%1%'>this link</a> to report.</p>\n"
    "</body>\n</html>\n";

} // namespace

std::size_t env_extbin_info::GetCount() {
    return Members().size();
}

// Takes its own list and checks the index against that, not against an earlier GetCount(). With
// three members, 0 to 2 are valid and 3 throws.
EnvEntry env_extbin_info::GetEntry(std::size_t index) {
    const auto members = Members();
    if (index >= members.size()) throw std::out_of_range("requested info item is out of range");
    return EnvEntry{"env.extbin" + std::to_string(index), members[index]->GetDescription(), 4};
}

std::string InformationText() {
    std::string text;
    for (const auto& member : Members()) {
        std::string description = member->GetDescription();
        if (description.empty()) continue;
        if (!text.empty()) text += '\n';
        // Only the first ": " is split: "LAV (system): 0.74.1: ok" becomes "LAV (system):", then a
        // new line with a tab and "0.74.1: ok".
        const std::size_t at = description.find(": ");
        if (at != std::string::npos) description.replace(at, 2, ":\n\t");
        text += description;
    }
    return text;
}

std::string ReportAddress(const std::string& base, const std::string& log) {
    std::vector<std::pair<std::string, std::string>> params{
        {"version", util::kPluginVersion.ToString("b")}, {"env", cfgex::ExportYaml(true)}};
    if (!log.empty()) params.emplace_back("log", log);
    std::string query;
    for (const auto& [key, value] : params)
        query += (query.empty() ? "" : "&") + PercentEncode(key) + "=" + PercentEncode(value);
    std::string address = base;
    // The fragment goes first, then the old query, because the new query must end the address:
    // "page?a=1#top" is cut to "page" before "?version=..." is added.
    const std::size_t hash = address.find('#');
    if (hash != std::string::npos) address.erase(hash);
    const std::size_t question = address.find('?');
    if (question != std::string::npos) address.erase(question);
    return address + "?" + query;
}

std::string ReportPage(const std::string& address) {
    // The address is escaped twice over, once for the attributes and once for the script string,
    // since each place decodes differently. In the query from ReportAddress two hexadecimal digits
    // follow each percent sign, so it cannot form one of the template's markers.
    return Replace(Replace(kTemplate, "%1%", HtmlEscape(address)), "%2%", ScriptStringEscape(address));
}

namespace {

// Hands the page to the program's one desktop opener and waits, as long as a
// browser start may take, until the opener has taken it: the page must not
// be removed before the browser could read it.
void OpenInDesktop(const std::string& path) {
    struct Done {
        std::mutex lock; // guards ended
        std::condition_variable changed;
        bool ended = false;
        int code = 0;
    };
    // Shared with the callback, which may still arrive after the wait below has timed out and this
    // function has returned.
    auto done = std::make_shared<Done>();
    const int error = platform::open_in_desktop(path, [done](int code) {
        std::lock_guard hold(done->lock);
        done->ended = true;
        done->code = code;
        done->changed.notify_all();
    });
    if (error != 0) {
        util::log::Logger(util::log::Severity::error) << "xdg-open could not be started: " << std::strerror(error);
        return;
    }
    std::unique_lock hold(done->lock);
    // The predicate covers a callback that ran before the wait began. The lock is held again when
    // the wait returns, so reading the exit code afterwards does not race with the callback.
    if (!done->changed.wait_for(hold, std::chrono::seconds(10), [&] { return done->ended; }))
        util::log::Logger(util::log::Severity::warning) << "xdg-open still runs after 10 s";
    else if (done->code != 0)
        util::log::Logger(util::log::Severity::error) << "xdg-open failed (" << done->code << ")";
}

} // namespace

void OpenReportPage(const std::string& base, const std::string& log) {
    const std::string page = ReportPage(ReportAddress(base, log));
    std::string path;
    try {
        path = util::MakeTempPath("tam_deridod_report_redirect_", "html");
    } catch (const std::exception&) {
        return;
    }
    // The name was created just now, exclusively and private: written in
    // place, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool written = fd >= 0;
    std::size_t done = 0;
    // write may take only part of the data, so the loop continues from the bytes already written.
    // A result of zero or below abandons the page.
    while (written && done < page.size()) {
        const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
        if (n <= 0) written = false;
        else done += std::size_t(n);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        util::RemoveTempPath(path);
        return;
    }
    OpenInDesktop(path);
    // Read after OpenInDesktop returns, so the lifetime starts after the wait for the opener, not
    // before it. The removal also runs when the opener failed.
    const int32_t lifetime = g_page_lifetime_ms.load();
    std::thread([path, lifetime]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetime));
        util::RemoveTempPath(path);
    }).detach();
}

void SetReportPageLifetimeForTest(int32_t ms) {
    g_page_lifetime_ms = ms;
}

} // namespace extbin
