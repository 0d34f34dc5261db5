/*
 * Turns absolute paths into texts relative to the program folder and back, and hashes names
 * without regard to ASCII case. A relative_path_context carries what the two conversions depend
 * on; the overloads without one build it from the running process and forward. Writing climbs from
 * the program folder towards the root until the path lies below; reading counts the leading dots
 * and climbs as many levels. The hash is independent of the paths and shares only its lookup table
 * between calls.
 */
#include "player/shell/ui/relative_paths.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "platform/system/known_folders.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

namespace {

constexpr const char* file_scheme = "file://";

// The parent folder; false at the root or for a text without "/".
bool parent_folder(std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos || folder == "/") return false;
    // The root keeps its slash: "/music" becomes "/", while "/opt/player" becomes "/opt".
    folder.erase(slash == 0 ? 1 : slash);
    return true;
}

std::string without_file_scheme(const char* path) {
    if (std::strncmp(path, file_scheme, std::strlen(file_scheme)) == 0)
        return path + std::strlen(file_scheme);
    return path;
}

// The text below folder when path lies strictly below it.
bool remainder_below(const std::string& folder, const std::string& path, std::string& rest) {
    // The size test guarantees a character after the matched part for the checks below; an equal
    // path has nothing below the folder and is refused.
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    if (folder.back() == '/') {
        rest = path.substr(folder.size());
        return true;
    }
    // The match must end at a separator: "/opt/player/a" begins with the text "/opt/play" but does
    // not lie below that folder.
    if (path[folder.size()] != '/') return false;
    rest = path.substr(folder.size() + 1);
    return true;
}

std::string program_location() {
    std::array<char, 4096> buffer;
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no terminating NUL, so the returned length bounds the text. A failed call
    // gives an empty location, and from it an empty program folder.
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string{};
}

} // namespace

std::string program_folder_from_location(const char* location) {
    std::string path = location ? location : "";
    if (const std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        path.erase(0, scheme + 3);
    } else if (!path.empty() && path[0] != '/') {
        // A bare "scheme:path"; a colon inside a POSIX path is just a name.
        if (const std::size_t colon = path.find(':'); colon != std::string::npos) path.erase(0, colon + 1);
    }
    if (!parent_folder(path)) return {};
    return path;
}

relative_path_context program_relative_path_context() {
    relative_path_context context;
    context.program_folder = program_folder_from_location(program_location().c_str());
    context.portable = core_api::is_portable_mode();
    context.home = platform::home_folder();
    context.music_folders = platform::music_folders();
    return context;
}

bool is_path_inside(const char* folder, const char* path) {
    const std::string f = folder;
    const std::string p = path;
    std::string rest;
    return (!f.empty() && p == f) || remainder_below(f, p, rest);
}

bool make_profile_relative_path(zcl::string_base& out, const char* path, const char* prefix,
                                const relative_path_context& context) {
    if (!context.portable || context.program_folder.empty()) return false;
    const std::string plain = without_file_scheme(path);
    // Files in the user's own folders stay absolute when the installation
    // lives elsewhere (on a removable drive, say).
    if (!context.home.empty() && !is_path_inside(context.home.c_str(), context.program_folder.c_str()) &&
        is_path_inside(context.home.c_str(), plain.c_str())) {
        return false;
    }
    for (const std::string& music : context.music_folders) {
        if (is_path_inside(music.c_str(), plain.c_str())) return false;
    }
    std::string base = context.program_folder;
    // Tries the program folder, then its parents, nearest first, so the shortest climb wins. With
    // the program in "/opt/player", "/opt/music/a.ogg" fails at climb 0, matches "/opt" at climb 1
    // and becomes "../music/a.ogg".
    for (int climb = 0; climb <= 3; ++climb) {
        if (climb > 0 && !parent_folder(base)) return false;
        std::string rest;
        if (!remainder_below(base, plain, rest)) continue;
        // Nothing is appended before a match is certain, which keeps out unchanged on each false
        // return.
        out.add_string(prefix);
        if (climb == 0) {
            out.add_string("./");
        } else {
            for (int i = 0; i < climb; ++i)
                out.add_string("../");
        }
        out.add_string(rest.c_str());
        return true;
    }
    return false;
}

bool make_profile_relative_path(zcl::string_base& out, const char* path, const char* prefix) {
    return make_profile_relative_path(out, path, prefix, program_relative_path_context());
}

bool resolve_profile_relative_path(const char* path, zcl::string_base& out, bool as_url,
                                   const relative_path_context& context) {
    if (path[0] != '.') return false;
    std::size_t at = 0;
    std::size_t levels = 0;
    for (;;) {
        std::size_t run = 0;
        while (path[at + run] == '.')
            ++run;
        const char after = path[at + run];
        // Files written where "\\" separates folders hold ".\\" and "..\\" groups.
        const bool separator = after == '/' || after == '\\';
        // A run of dots that begins a name ends the groups and stays in the rest: "./.cache" keeps
        // ".cache".
        if (run == 0 || (!separator && after != 0)) break;
        // The first dot of a group stays in place and each further one climbs a level: "../../a"
        // counts 1 + 1, ".../a" counts 2 in one group.
        levels += run - 1;
        at += run + (separator ? 1 : 0);
        if (after == 0) break;
    }
    std::string folder = context.program_folder;
    for (std::size_t i = 0; i < levels && parent_folder(folder); ++i) {
    }
    std::string result = as_url ? file_scheme : "";
    result += folder;
    // A path made of dot groups alone names the folder itself and gets no trailing slash.
    if (path[at] != 0) {
        if (folder.empty() || folder.back() != '/') result += '/';
        std::string rest = path + at;
        std::replace(rest.begin(), rest.end(), '\\', '/');
        result += rest;
    }
    out.set_bounded(result.c_str(), result.size());
    return true;
}

bool resolve_profile_relative_path(const char* path, zcl::string_base& out, bool as_url) {
    return resolve_profile_relative_path(path, out, as_url, program_relative_path_context());
}

namespace {

const std::array<uint32_t, 256>& crc_table() {
    // Built once; a function-local static is initialised thread-safely.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            // Entry n is the remainder of the single byte n, worked out bit by bit, so the hash
            // loop can take a whole byte per step.
            t[n] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

uint32_t crc32_nocase(uint32_t initial, const char* text, std::size_t max_length) {
    const auto& table = crc_table();
    // Undoes the inversion at the end of the previous call, so hashing "ab" and passing the result
    // as initial for "cd" equals hashing "abcd"; empty text returns initial unchanged.
    uint32_t crc = ~initial;
    for (std::size_t i = 0; i < max_length && text[i] != 0; ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        // Only ASCII capitals are folded; the bytes of other UTF-8 letters hash as they are.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + ('a' - 'A'));
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

} // namespace tlyn_shell
