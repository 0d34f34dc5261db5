/*
 * Keeps a table of per-device streaming quirks in memory, parsed from a text file in the profile
 * folder and read again when that file changes. A caller holds quirkLock, calls loadDeviceConfig
 * and then quirksFor, which searches the table the load left; neither takes the lock itself. When
 * the file does not exist, loading first writes the built-in default text and then reads it back.
 * File errors reach the caller as exceptions.
 */
#include "plugins/upnp/output/device_config_file.h"

#include "foundation/kv/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "sdk/service/core_api.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlyn::UPnP {

namespace {

// All under quirkLock().
std::vector<KV::UPnP::deviceConfigBlock> g_config;
bool g_loaded = false;
std::uint64_t g_loadedAtMs = 0;
std::int64_t g_stamp = 0;

constexpr char utf8Mark[] = "\xEF\xBB\xBF";

std::uint64_t tickMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Modification time in nanoseconds; false when the file is not there.
bool fileStamp(const std::string& path, std::int64_t& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing file is an answer, not an error. Other failures throw, so a path that cannot
        // be examined is not taken for a missing file and no default is written.
        if (errno == ENOENT) return false;
        KV::throwLastError();
    }
    stamp = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

void writeNewFile(const std::string& path, const std::string& content) {
    // O_EXCL makes the call fail when the file exists, so one that appeared after the caller's
    // check is not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return; // made by someone else meanwhile; read theirs
        KV::throwLastError();
    }
    std::size_t done = 0;
    // A write may take fewer bytes than asked: if 1000 of 3000 go first, the next call starts at
    // offset 1000 with 2000 left.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close can change errno.
            const int error = errno;
            ::close(fd);
            KV::throwErrno(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) KV::throwLastError();
}

std::string readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) KV::throwLastError();
    std::string content;
    char block[16384];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            KV::throwErrno(error);
        }
        if (n == 0) break;
        content.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

} // namespace

const std::string& defaultDeviceConfigText() {
    static const std::string text = [] {
        const char* lines[] = {
            "# Defaults for every device",
            "stream-title=tamberlyne audio stream",
            "# The preferred format can be overridden per device; FLAC, WAV and LPCM are available.",
            "# FLAC is the default where the device supports it.",
            "preferred-format=FLAC",
            "# Some devices cannot pause what they take for a live stream and need a stop command instead.",
            "# Override this to true for devices that pause properly.",
            "supports-pause=false",
            "# FLAC is off by default even when a device claims it,",
            "# because many devices that claim FLAC cannot play an endless FLAC stream.",
            "supports-FLAC=false",
            "",
            "# Linn fixes",
            "manufacturer=Linn Products Ltd",
            "# Linn accepts a WAV header with zero length",
            "zero-length-WAV=true",
            "send-accept-ranges=false",
            "supports-FLAC=true",
            "",
            "# Sony HT-XT3 fix",
            "manufacturer=Sony Corporation",
            "model=HT-XT3",
            "supports-infinite-length=false",
            "",
            "manufacturer=XBMC Foundation",
            "model=Kodi",
            "supports-pause=true",
            "supports-FLAC=true",
            "",
            "manufacturer=Lautsprecher Teufel GmbH",
            "reports-time=false",
            "",
            "manufacturer=Sonos, Inc.",
            "supports-FLAC=true",
            "",
            "manufacturer=Logitech",
            "model=Squeezebox",
            "preferred-format=FLAC",
            "supports-pause=true",
            "supports-FLAC=true",
            "",
            "manufacturer=Bose",
            "model=Bose Soundbar 700",
            "preferred-format=FLAC",
            "supports-FLAC=true",
            "supports-pause=true",
            "",
            "# WiiM",
            "manufacturer=Linkplay Technology Inc.",
            "preferred-format=FLAC",
            "supports-FLAC=true",
            "supports-pause=true",
            "",
            "# tamberlyne media renderer",
            "model=tamberlyne media renderer",
            "supports-pause=true",
            "supports-FLAC=true",
            "supports-infinite-length=true",
            "supports-chunked=true",
            "bitdepth-max=24",
            "preferred-format=OggFLAC",
        };
        std::string out;
        // An empty entry becomes a blank line, and the last line ends in CR LF too.
        for (const char* line : lines) (out += line) += "\r\n";
        return out;
    }();
    return text;
}

// A byte-order mark is cut off, valid UTF-8 passes unchanged, and the rest is converted from the
// system code page. The bytes 63 61 66 E9 have no mark and end in an incomplete UTF-8 sequence, so
// they are converted.
std::string decodeDeviceConfigText(std::string content) {
    if (content.compare(0, 3, utf8Mark) == 0) return content.substr(3);
    if (zcl::utf8_is_valid(content.data(), content.size())) return content;
    const zcl::mem_block converted = zcl::utf8_from_ansi(content.data(), content.size());
    return converted.as<const char>();
}

std::string deviceConfigPath() {
    return std::string(core_api::get_profile_path()) + "/tam_out_upnp-config-v2.txt";
}

std::mutex& quirkLock() {
    static std::mutex lock;
    return lock;
}

void loadDeviceConfig() {
    const std::uint64_t now = tickMs();
    // Within a second of the last read the file is not even examined: loaded at 5000 and called at
    // 5400 gives 0.4, and the table stays.
    if (g_loaded && static_cast<double>(now - g_loadedAtMs) * 0.001 < 1.0) return;
    const std::string path = deviceConfigPath();
    std::int64_t stamp = 0;
    const bool exists = fileStamp(path, stamp);
    if (g_loaded && exists && stamp == g_stamp) return;
    if (!exists) {
        // Written without a byte-order mark: the default text is plain ASCII,
        // which reads the same as UTF-8 and in the system code page.
        writeNewFile(path, defaultDeviceConfigText());
        // The new file's stamp is needed, whether it was written here or by another process.
        // fileStamp reports a missing file without throwing, so that case is thrown here.
        if (!fileStamp(path, stamp)) KV::throwErrno(ENOENT);
    }
    // The stamp was taken before this read, so an edit made in between gets a different one and is
    // picked up by a later check. If reading or parsing throws, the old table and its stamp stay
    // in place.
    g_config = KV::UPnP::parseDeviceConfig(decodeDeviceConfigText(readWholeFile(path)));
    g_stamp = stamp;
    g_loadedAtMs = now;
    g_loaded = true;
}

// Clearing g_loaded turns off both early returns in loadDeviceConfig, so the next load reads the
// file however recent the last one was.
void resetDeviceConfig() {
    g_config.clear();
    g_loaded = false;
    g_loadedAtMs = 0;
    g_stamp = 0;
}

// Does not load by itself: before the first load, or after a reset, it searches an empty table.
KV::UPnP::deviceQuirks quirksFor(const KV::UPnP::deviceInfo& device) {
    return KV::UPnP::deviceConfigFor(g_config, device);
}

} // namespace tlyn::UPnP
