// The extractor program's private cookies file.
#include "plugins/video/ytdl/program/private_cookies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "plugins/video/core/files.h"
#include "plugins/video/core/log_core.h"
#include "plugins/video/extbin/temp_path.h"
#include "plugins/video/inet/cookies.h"
#include "plugins/video/inet/manager.h"

namespace ytdl {

namespace {

using util::log::Logger;
using util::log::Severity;

// The largest cookies file read back.
constexpr uint32_t kMaxCookiesFile = 104857600;

std::string ReadText(const std::string& path) {
    std::string text;
    if (::access(path.c_str(), F_OK) != 0) return text;
    if (util::ReadWholeFile(text, path, kMaxCookiesFile) != 0) {
        Logger(Severity::warning) << "failed to read cookies from " << path;
        text.clear();
    }
    return text;
}

void WriteText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path);
        }
        done += std::size_t(n);
    }
    ::close(fd);
}

using Key = std::tuple<std::string, std::string, std::string>; // domain, path, name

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
    for (auto& cookie : cookies) keyed[KeyOf(cookie)] = std::move(cookie);
    return keyed;
}

} // namespace

std::mutex& CookiesFileLock() {
    static std::mutex lock;
    return lock;
}

PrivateCookies::PrivateCookies() {
    std::lock_guard lock(CookiesFileLock());
    inet::TheManager().FlushCookies();
    m_start = ReadText(inet::CookiesFilePath());
    m_path = util::MakeTempPath("ytdl_cookies_", "txt");
    try {
        WriteText(m_path, m_start);
    } catch (...) {
        util::RemoveTempPath(m_path);
        throw;
    }
}

PrivateCookies::~PrivateCookies() { util::RemoveTempPath(m_path); }

void PrivateCookies::MergeBack() {
    if (m_path.empty()) return;
    std::lock_guard lock(CookiesFileLock());
    const std::string after = ReadText(m_path);
    if (after == m_start) return;
    const auto before = Parse(m_start, "before");
    const auto changed = Parse(after, "program");
    inet::TheManager().FlushCookies();
    const std::string shared = inet::CookiesFilePath();
    auto merged = Parse(ReadText(shared), "store");
    for (const auto& [key, cookie] : changed) {
        const auto was = before.find(key);
        if (was == before.end() || !inet::CookiesEqual(was->second, cookie)) merged[key] = cookie;
    }
    for (const auto& [key, cookie] : before)
        if (!changed.count(key)) merged.erase(key);
    std::vector<inet::Cookie> cookies;
    cookies.reserve(merged.size());
    for (auto& [key, cookie] : merged) cookies.push_back(std::move(cookie));
    const std::string error = inet::ReplaceCookiesFile(shared, inet::WriteCookiesTxt(cookies));
    if (!error.empty()) {
        Logger(Severity::warning) << "failed to write cookies: " << error;
        return;
    }
    inet::TheManager().ReloadCookies();
}

} // namespace ytdl
