/*
 * Chooses the folder the two programs are started from and stores the setting behind that choice.
 * getFFmpegFolder passes the stored text and the running program's folder to ffmpegFolderFor,
 * which tests a candidate with hasFFmpegTools. An empty result leaves the lookup to PATH. The
 * setting is read and written under decoderConfigLock, but the file checks run after that lock is
 * released, so slow storage does not hold it.
 */
#include "plugins/ffmpeg-decoder/ffmpeg_tools.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "sdk/config/cfg_var.h"

namespace ffmpeg_decoder {

namespace {

constexpr GUID cfg_ffmpegFolder_guid = {
    0xA10ABEA3, 0xD6D5, 0x47D7, {0x81, 0x43, 0xA7, 0x30, 0xE3, 0x1B, 0x29, 0x74}};

config_string_value cfg_ffmpegFolder(cfg_ffmpegFolder_guid, "");

bool executableIn(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return ::access(path.c_str(), X_OK) == 0;
}

bool onSearchPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        // An empty PATH entry means the current folder: "/usr/bin::/bin" tries "." second.
        if (folder.empty()) folder = ".";
        if (executableIn(folder, name)) return true;
        // The last entry has no colon after it, so the walk must end before npos is used as a
        // length.
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

} // namespace

std::string ffmpegFolderGet() {
    std::lock_guard<std::mutex> hold(decoderConfigLock());
    return cfg_ffmpegFolder.get();
}

void ffmpegFolderSet(const std::string& text) {
    std::lock_guard<std::mutex> hold(decoderConfigLock());
    cfg_ffmpegFolder.set(text.c_str());
}

std::string cleanFolderPath(const std::string& text) {
    return !text.empty() && text.front() == '/' ? text : std::string();
}

bool hasFFmpegTools(const std::optional<std::string>& folder) {
    if (folder) return executableIn(*folder, "ffmpeg") && executableIn(*folder, "ffprobe");
    return onSearchPath("ffmpeg") && onSearchPath("ffprobe");
}

std::string programFolder() {
    char buffer[PATH_MAX];
    // readlink adds no closing zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string getFFmpegFolder() {
    return ffmpegFolderFor(ffmpegFolderGet(), programFolder());
}

std::string ffmpegFolderFor(const std::string& text, const std::string& own) {
    const std::string clean = cleanFolderPath(text);
    // A set folder that lacks either program gives "", not the program's own folder.
    if (!clean.empty()) return hasFFmpegTools(clean) ? clean : std::string();
    return !own.empty() && hasFFmpegTools(own) ? own : std::string();
}

} // namespace ffmpeg_decoder
