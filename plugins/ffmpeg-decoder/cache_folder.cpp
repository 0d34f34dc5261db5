#include "plugins/ffmpeg-decoder/cache_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/kv/text.h"
#include "sdk/service/exceptions.h"

namespace ffmpeg_decoder {

namespace {

constexpr const char* folder_name = "tam_input_ffmpeg-cache";

// Guards the made folder's path; empty until it was made.
std::mutex g_lock;
std::string g_folder;

// The native path of the folder, whether or not it exists.
std::string nativeFolder() {
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        if (!home || !*home) tlyn_bug_check("No home folder for the cache folder");
        base = std::string(home) + "/.cache";
    }
    return base + "/tamberlyne/" + folder_name;
}

// Makes one folder level; one that is there already is fine.
void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw tamberlyne_io::exception_io_denied("Cannot create the cache folder " + path);
}

} // namespace

std::string cacheFolder() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_folder.empty()) return g_folder;
    const std::string folder = nativeFolder();
    const std::string parent = folder.substr(0, folder.rfind('/'));
    makeFolder(parent.substr(0, parent.rfind('/')));
    makeFolder(parent);
    makeFolder(folder);
    // Quit deletes whatever is inside, so the folder must be this user's own
    // and nobody else's to write into.
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw tamberlyne_io::exception_io_denied("The cache folder " + folder +
                                                 " is not a folder of this user");
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw tamberlyne_io::exception_io_denied("Cannot make the cache folder private: " + folder);
    g_folder = "file://" + folder;
    return g_folder;
}

std::string cacheTempName(const std::string& extension) {
    const std::string hex = KV::newGuidText();
    std::string name;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) name += '-';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    }
    return cacheFolder() + "/" + name + "." + extension;
}

void cacheFolderEmpty() {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path folder = nativeFolder();
    // Entries are removed without following links, so nothing outside goes.
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        fs::remove_all(it->path(), failed);
        if (failed) return;
    }
}

} // namespace ffmpeg_decoder
