// The extractor program's private cookies file.
#include "plugins/video/ytdl/program/private_cookies.h"

#include <unistd.h>

#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/http/manager.h"

namespace ytdl {

namespace {

using util::log::Logger;
using util::log::Severity;

// The largest cookies file read back.
constexpr uint32_t kMaxCookiesFile = 104857600;

// A file that isn't there reads as empty text without a warning, so a store that has never been
// written gives an empty copy. Only a file that exists but can't be read is logged.
std::string ReadText(const std::string& path) {
    std::string text;
    if (::access(path.c_str(), F_OK) != 0) return text;
    if (util::ReadWholeFile(text, path, kMaxCookiesFile) != 0) {
        Logger(Severity::warning) << "failed to read cookies from " << path;
        // Drops whatever the failed read may have left, so half a file never reaches the parser.
        text.clear();
    }
    return text;
}

using Key = std::tuple<std::string, std::string, std::string>; // domain, path, name

// Only the domain is folded to lower case: ".Example.com" and ".example.com" give one key, while
// "/A" and "/a" as paths stay two cookies.
Key KeyOf(const inet::Cookie& cookie) {
    std::string domain = cookie.domain;
    for (char& c : domain)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return {domain, cookie.path, cookie.name};
}

std::map<Key, inet::Cookie> Parse(const std::string& text, const char* what) {
    std::vector<inet::Cookie> cookies;
    std::vector<std::string> errors;
    inet::ReadCookiesTxt(text, cookies, errors);
    for (const auto& error : errors) Logger(Severity::warning) << "cookies (" << what << "): " << error;
    std::map<Key, inet::Cookie> keyed;
    // The key is built before the assignment moves the cookie's strings away. When two lines have
    // the same key, the later one wins.
    for (auto& cookie : cookies) keyed[KeyOf(cookie)] = std::move(cookie);
    return keyed;
}

} // namespace

std::mutex& CookiesFileLock() {
    static std::mutex lock;
    return lock;
}

// The lock spans the flush, the read and the copy, so another holder can't change the file between
// them. m_start keeps the exact text written to the copy, because Merge needs it to tell the
// program's changes from everyone else's.
PrivateCookies::PrivateCookies() {
    std::lock_guard lock(CookiesFileLock());
    inet::TheManager().FlushCookies();
    m_start = ReadText(inet::CookiesFilePath());
    m_path = util::MakeTempPath("ytdl_cookies_", "txt");
    // The copy was made exclusively with mode 0600; writing keeps both.
    if (util::WriteWholeFile(m_start, m_path, util::Disposition::truncate_existing) != 0) {
        // The destructor doesn't run for a constructor that throws, so the file has to be removed
        // here.
        util::RemoveTempPath(m_path);
        throw std::runtime_error("failed to copy cookies to a temporary file");
    }
}

PrivateCookies::~PrivateCookies() { util::RemoveTempPath(m_path); }

void PrivateCookies::MergeBack() {
    if (m_path.empty()) return;
    try {
        Merge();
    } catch (const std::exception& e) {
        Logger(Severity::warning) << "failed to merge cookies of youtube-dl: " << e.what();
    }
}

// A three-way merge of the copy as handed out, the copy as it is now and the store's present file.
// The mutex isn't recursive, so the caller must not hold CookiesFileLock().
void PrivateCookies::Merge() {
    std::lock_guard lock(CookiesFileLock());
    const std::string after = ReadText(m_path);
    // Identical text means there is nothing to carry over, and the store is neither flushed,
    // rewritten nor reloaded.
    if (after == m_start) return;
    const auto before = Parse(m_start, "before");
    const auto changed = Parse(after, "program");
    // The flush comes before the store is read again, so that cookies set during the run are in
    // the text the merge starts from.
    inet::TheManager().FlushCookies();
    const std::string shared = inet::CookiesFilePath();
    auto merged = Parse(ReadText(shared), "store");
    // Only cookies that are new or differ from the start are copied. With A=1, B=2 at the start,
    // A=1, B=3 from the program and A=5, B=2 in the store by now, the result is A=5, B=3.
    for (const auto& [key, cookie] : changed) {
        const auto was = before.find(key);
        if (was == before.end() || !inet::CookiesEqual(was->second, cookie)) merged[key] = cookie;
    }
    // A key that was in the copy at the start and is gone now was removed by the program, so it
    // leaves the store too, even if its value there has changed since.
    for (const auto& [key, cookie] : before)
        if (!changed.count(key)) merged.erase(key);
    std::vector<inet::Cookie> cookies;
    cookies.reserve(merged.size());
    for (auto& [key, cookie] : merged) cookies.push_back(std::move(cookie));
    const std::string error = inet::ReplaceCookiesFile(shared, inet::WriteCookiesTxt(cookies));
    if (!error.empty()) {
        Logger(Severity::warning) << "failed to write cookies: " << error;
        // Without a written file there is nothing new to load, so the reload is left out.
        return;
    }
    inet::TheManager().ReloadCookies();
}

} // namespace ytdl
