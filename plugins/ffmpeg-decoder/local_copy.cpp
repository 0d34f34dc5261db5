/*
 * Settles what ffmpeg and ffprobe are told to open for one track. prepare takes the first case
 * that fits: the address itself, the native path, or a fresh copy in the cache folder. It fills
 * m_path for the programs and, when it copied, m_copy for the later deletion. release undoes both,
 * after which prepare can be called for another path.
 */
#include "plugins/ffmpeg-decoder/local_copy.h"

#include <cstring>

#include "foundation/zcl/utf8.h"
#include "plugins/ffmpeg-decoder/cache_folder.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/net/network_origin.h"

namespace ffmpeg_decoder {

using tamberlyne_io::file_ptr;
using tamberlyne_io::filesystem;

namespace {

constexpr double remove_retry_seconds = 10;

bool isProgramScheme(const char* path) {
    return filesystem::has_scheme(path, "http") || filesystem::has_scheme(path, "https") ||
           filesystem::has_scheme(path, "ftp");
}

// "user@" or "user:password@" before the host of scheme://authority/...
bool hasUserInformation(const char* path) {
    const char* authority = std::strstr(path, "://");
    if (!authority) return false;
    authority += 3;
    const std::size_t length = std::strcspn(authority, "/?#");
    return std::memchr(authority, '@', length) != nullptr;
}

// Plain absolute paths and "file://" ones have a native form.
bool nativeForm(const char* path, std::string& out) {
    if (std::strncmp(path, "file://", 7) == 0) {
        out = path + 7;
        return true;
    }
    if (std::strstr(path, "://")) return false;
    out = path;
    return true;
}

// An address another host handed the player: the programs would follow it
// wherever its name or its server's redirects lead, this computer's own
// services included; the player's file system does not.
bool fromNetwork(const char* path) {
    service_ptr_t<network_origin> origin;
    return std_api_try_get(origin) && origin->is_from_network(path);
}

} // namespace

std::string localCopy::extensionOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':' || *p == '|') name = p + 1;
    // Cutting at the last separator first keeps a folder's dot out: "/a.b/song" has no extension,
    // while "/a.b/song.mp3?x" gives "mp3".
    const std::string file(name, std::strcspn(name, "?"));
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

void localCopy::prepare(const char* path, const file_ptr& held, tamberlyne_io::abort_callback& abort) {
    if (!m_path.empty()) return;
    filesystem::ptr fs;
    if (!tamberlyne_io::filesystem_for_path(fs, path)) {
        m_path = path;
        return;
    }
    const bool credentials = hasUserInformation(path);
    const bool network = isProgramScheme(path) && fromNetwork(path);
    if (fs->is_remote(path) && isProgramScheme(path) && !credentials && !network) {
        m_path = path;
        return;
    }
    std::string native;
    // A file held in memory is copied even when its path looks native, since the programs could
    // not read the player's memory.
    const bool inMemory = held.is_valid() && held->is_in_memory();
    if (!inMemory && !credentials && nativeForm(path, native)) {
        m_path = native;
        return;
    }

    file_ptr source = held;
    // The held file may have been read already, so it is reopened before it is copied.
    if (source.is_valid())
        source->reopen(abort);
    else
        source = filesystem::g_open_read(path, abort);
    // Without a known size the copy might never end, so this is settled before a cache file is
    // created.
    if (credentials && source->get_size(abort) == tamberlyne_io::filesize_invalid)
        throw tamberlyne_io::exception_io_unsupported_feature(
            "A stream that needs a password cannot be played through ffmpeg");
    if (network && source->get_size(abort) == tamberlyne_io::filesize_invalid)
        throw tamberlyne_io::exception_io_unsupported_feature(
            "A stream of no known end from another host cannot be played through ffmpeg");

    const std::string copy = cacheTempName(extensionOf(path));
    file_ptr target = filesystem::g_open(copy.c_str(), tamberlyne_io::open_mode_write_new, abort);
    // Set only once the file has been created: if opening fails, release has nothing to delete.
    m_copy = copy;
    try {
        tamberlyne_io::file::g_stream_copy(*source, *target, tamberlyne_io::filesize_invalid, abort);
    } catch (...) {
        // The target is closed first, so that release does not try to delete a file this method
        // still holds open.
        target.release();
        release();
        throw;
    }
    nativeForm(copy.c_str(), m_path);
}

void localCopy::release() {
    if (!m_copy.empty()) {
        try {
            // The dummy abort lets the deletion go ahead even when the caller's own work was
            // aborted.
            filesystem::g_remove_timed(m_copy.c_str(), remove_retry_seconds, tamberlyne_io::g_abort_dummy);
        } catch (const std::exception&) {
            // Left behind; the cleanup at quit takes it.
        }
    }
    m_copy.clear();
    m_path.clear();
}

} // namespace ffmpeg_decoder
