// The text playlist formats: M3U and M3U8 (read and written, with HLS master
// playlists read as their audio renditions) and PLS (read).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "player/playlists/text_playlists.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/text_file.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/service/console.h"

using namespace tamberlyne_io;

namespace tamberlyne_playlists {

namespace {

constexpr GUID save_ext_m3u_guid = {0x35365484, 0xCC58, 0x4926, {0x97, 0xE1, 0x5E, 0x63, 0xF3, 0xAB, 0xB9, 0xE2}};
// Off by default. write() reads the setting at each save, for M3U and M3U8 alike; reading accepts
// the extended lines whatever it says.
advconfig_checkbox_factory g_save_ext_m3u("Save #EXTM3U and #EXTINF lines in M3U playlists", "playlist.saveExtM3U",
                                          save_ext_m3u_guid, advconfig_branch_tools, 0.0, false);

bool starts_with(const std::string& text, const char* prefix) {
    // A text shorter than the prefix compares unequal, so callers need no length check.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string lower_ascii(std::string text) {
    // Only A to Z change, independent of locale, so the bytes of multi-byte UTF-8 characters pass
    // through untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The folder part of a path, with its trailing separator.
std::string folder_of(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\:|");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

} // namespace

std::vector<std::string> split_lines(const std::string& text) {
    // Every line is measured first: a hostile file of one line of tens of
    // megabytes would otherwise be copied several times over on its way to
    // becoming a path.
    const std::string breaks("\r\n\0", 3);
    std::size_t number = 1; // CR LF ends one line
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(breaks, at), text.size());
        // The length excludes the line break, so a line of exactly playlist_line_max bytes still
        // passes.
        if (end - at > playlist_line_max)
            throw exception_io_data("Line " + std::to_string(number) + " of the playlist is longer than " +
                                    std::to_string(playlist_line_max) + " bytes");
        if (end < text.size() && !(text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'))
            ++number;
        at = end + 1;
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(breaks, at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The empty piece between CR and LF disappears here along with real empty lines, so CR LF
        // needs no special case in this pass.
        if (!line.empty()) lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

std::map<std::string, std::string> ini_section(const std::vector<std::string>& lines, const char* section) {
    std::map<std::string, std::string> keys;
    const std::string wanted = lower_ascii(section);
    std::string current;
    // Lines ahead of the first header belong to no section, because current starts out empty. A
    // section that appears twice is read as one, with the first value of a repeated key kept
    // across both.
    for (const std::string& line : lines) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line[first] == '[') {
            const std::size_t close = line.rfind(']');
            // A header without a closing bracket takes the rest of the line as its name.
            current = lower_ascii(line.substr(first + 1, close == std::string::npos || close <= first
                                                             ? std::string::npos
                                                             : close - first - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || current != wanted) continue;
        std::string value = line.substr(equals + 1);
        // For a value made up of spaces only, find_last_not_of gives npos, which wraps to 0 when 1
        // is added, and the whole value is erased.
        value.erase(value.find_last_not_of(' ') + 1);
        keys.emplace(lower_ascii(line.substr(0, equals)), value);
    }
    return keys;
}

namespace {

bool blank(const std::string& line) {
    // The bytes are read as unsigned: as signed chars, those of accented UTF-8 letters would be
    // negative and a line made up of them would pass for blank.
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

// ---- Where an entry of a remote playlist may point ----

struct origin {
    std::string scheme, host, port;
};

std::string default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "webdav-http") return "80";
    if (scheme == "https" || scheme == "webdav-https") return "443";
    if (scheme == "ftp" || scheme == "ftpes") return "21";
    if (scheme == "ftps") return "990";
    return "";
}

bool parse_origin(const std::string& url, origin& out) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    out.scheme = lower_ascii(url.substr(0, colon));
    std::string authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information is dropped so that it plays no part in the comparison. The last @ is the
    // divider, since what stands before it may itself hold one.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::size_t port_colon = authority.rfind(':');
    // A bracketed IPv6 address has colons of its own, so only a colon right after the closing
    // bracket starts a port. "[::1]:8080" gives host "[::1]" and port "8080"; "[::1]" alone gets
    // the default port instead of being cut at its last colon.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        port_colon = close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':'
                         ? close + 1
                         : std::string::npos;
    }
    out.host = lower_ascii(authority.substr(0, port_colon));
    out.port = port_colon == std::string::npos ? std::string() : authority.substr(port_colon + 1);
    if (out.port.empty()) out.port = default_port(out.scheme);
    return true;
}

} // namespace

bool remote_playlist_entry_allowed(const char* playlist, const char* entry) {
    origin own, other;
    // A local path has no "://" and ends here, which keeps a remote playlist from naming files on
    // this computer by plain path.
    if (!parse_origin(entry, other)) return false;
    if (other.scheme == "http" || other.scheme == "https" || other.scheme == "mms" || other.scheme == "rtsp")
        return true;
    // The scheme must match as well as host and port: an ftp playlist may not name an ftps address
    // on the same host.
    return parse_origin(playlist, own) && own.scheme == other.scheme && own.host == other.host &&
           own.port == other.port;
}

bool m3u_parse_extinf(const char* line, file_info& info) {
    const char* colon = std::strchr(line, ':');
    if (!colon) return false;
    const char* comma = std::strchr(colon + 1, ',');
    // A line with a colon but no comma is accepted, yet leaves info untouched: "#EXTINF:215" sets
    // no length.
    if (!comma) return true;
    const std::string number(colon + 1, std::min<std::size_t>(std::size_t(comma - colon - 1), 127));
    // atof stops at the first character that is not part of the number, so attributes between the
    // length and the comma do no harm. Zero and negative lengths, such as the -1 often written for
    // streams, leave the duration unset.
    const double length = std::atof(number.c_str());
    if (length > 0) info.set_duration(length);
    const char* rest = comma + 1;
    while (*rest == ' ')
        ++rest;
    // The text after the first comma is the title, later commas included: "#EXTINF:215,A, B - C"
    // gives "A, B - C". The placeholder "no desc", in any case, is not taken as a title.
    if (*rest && lower_ascii(rest) != "no desc") info.replace_meta_field("title", rest);
    return true;
}

// Walks the list with at standing on the first byte of a key at the top of each round.
// TYPE=AUDIO,NAME="A, B" gives TYPE as AUDIO and NAME as "A, B" without its quotes. Keys are
// neither trimmed nor changed in case, so lookups must use the exact spelling.
std::map<std::string, std::string> hls_attribute_list(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) throw exception_io_data("HLS attribute list without a colon");
    std::map<std::string, std::string> out;
    std::size_t at = colon + 1;
    while (at < line.size()) {
        const std::size_t equals = line.find('=', at);
        const std::size_t comma = line.find(',', at);
        // A comma ahead of the next equals sign means that this key has no value; without the
        // test, the key would swallow the comma and the key after it.
        if (equals == std::string::npos || (comma != std::string::npos && comma < equals))
            throw exception_io_data("HLS attribute without a value");
        const std::string key = line.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        // A quoted value runs to the next quote, so commas and equals signs inside it are plain
        // text. Only a comma or the end of the line may follow the closing quote.
        if (at < line.size() && line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            if (close == std::string::npos) throw exception_io_data("unterminated HLS attribute value");
            value = line.substr(at + 1, close - at - 1);
            at = close + 1;
            if (at < line.size() && line[at] != ',') throw exception_io_data("HLS attribute list is malformed");
        } else {
            const std::size_t end = line.find(',', at);
            value = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? line.size() : end;
        }
        out[key] = value;
        // A comma at the very end of the line leaves at equal to the size, so a trailing comma is
        // accepted.
        if (at < line.size()) ++at; // the comma
    }
    return out;
}

namespace {

// UTF-8 to windows-1252; false when a character has no place in it.
bool to_windows_1252(const std::string& text, std::string& out) {
    // Entry i is the character of byte 0x80 + i: U+20AC at index 0 is written as 0x80, and U+2019
    // at index 18 as 0x92. Zero marks a byte without a character; it can't match by accident,
    // since U+0000 has already taken the direct branch.
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    bool exact = true;
    out.clear();
    const std::u16string wide = zcl::wstring_from_utf8(text.c_str(), text.size());
    for (char16_t c : wide) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32; ++i)
            if (high[i] == c) found = i;
        if (found >= 0) {
            out += char(0x80 + found);
        } else {
            // The conversion goes on after a character that does not fit, so out is complete even
            // when the result is false. The loop looks at UTF-16 units, so a character stored as a
            // surrogate pair becomes two question marks.
            out += '?';
            exact = false;
        }
    }
    return exact;
}

// Builds "#EXTINF:215,Artist - Title" from the full information or, failing that, the browse
// information. The result is empty when neither is to be had or the title is empty, and write()
// then leaves the line out.
std::string extinf_line(const metadb_handle_ptr& handle) {
    file_info_impl info;
    if (!handle->get_info(info)) {
        t_filetimestamp time = 0;
        if (!handle->copy_browse_info(info, time)) return {};
    }
    const char* title = info.meta_value_by_name("title");
    if (!*title) return {};
    std::string line = "#EXTINF:";
    // An unknown length leaves the field empty, giving "#EXTINF:,"; a known one is rounded, so
    // 214.6 seconds is written as 215.
    if (info.get_duration() > 0) line += std::to_string(std::llround(info.get_duration()));
    line += ",";
    std::string artists;
    for (std::size_t i = 0; const char* artist = info.meta_value_by_name("artist", i); ++i) {
        if (!*artist) break;
        if (i) artists += ", ";
        artists += artist;
    }
    // Keeps " - " out of the artists, so that its first appearance after them divides artist from
    // title: "A - B" is written as "A-B". Each replacement shortens the text by two characters, so
    // the loop ends.
    for (std::size_t at; (at = artists.find(" - ")) != std::string::npos;)
        artists.replace(at, 3, "-");
    line += artists + " - " + title;
    // A line break inside a tag would split the line in two, and its second half would be read
    // back as an entry.
    for (char& c : line)
        if (c >= 0x01 && c <= 0x1F) c = ' ';
    return line;
}

// One read of one playlist file.
struct playlist_read {
    // m_base is the folder that relative entries start from; m_playlist is the playlist's full
    // location, against which resolve() checks the origin of entries. open() fills in both, with
    // m_remote and m_time, before it calls a reader.
    std::string m_base, m_playlist;
    bool m_remote = false;
    std::size_t m_dropped = 0;
    t_filetimestamp m_time = 0;

    // The entry as an absolute, canonical location; empty when a remote
    // playlist may not point there.
    std::string resolve(const std::string& entry) {
        zcl::stringLite absolute, canonical;
        process_locations_canonicalize_path(absolute, entry.c_str(), m_base.c_str());
        filesystem::g_get_canonical_path(absolute.c_str(), canonical);
        // The check needs the finished location: a relative entry such as "a/b.mp3" has no scheme
        // or host until it is joined to m_base. A refused entry is only counted, so the rest of
        // the playlist still loads, and open() reports the total.
        if (m_remote && !remote_playlist_entry_allowed(m_playlist.c_str(), canonical.c_str())) {
            ++m_dropped;
            return {};
        }
        return canonical.c_str();
    }

    // Reports one entry from its location alone, without opening it; the invalid size and zero
    // timestamp say that nothing is known about the file.
    metadb_handle_ptr add_handle(const std::string& path, uint32_t subsong, playlist_loader_callback& callback) {
        metadb_handle_ptr handle;
        callback.handle_create(handle, playable_location(path.c_str(), subsong));
        t_filestats stats;
        stats.m_size = filesize_invalid;
        stats.m_timestamp = 0;
        callback.on_entry(handle, playlist_loader_callback::entry_from_playlist, stats, false);
        return handle;
    }

    void browse_title(const metadb_handle_ptr& handle, const char* title, playlist_loader_callback& callback) {
        if (!callback.want_browse_info()) return;
        file_info_impl info;
        info.replace_meta_field("title", title);
        callback.on_browse_info(handle, info, m_time);
    }

    // Goes over the lines twice. The first pass looks for HLS tags and reports nothing to the
    // callback, so a playlist that is refused, or has a malformed tag, leaves no entries behind.
    // The second pass reads an ordinary list, and is reached only when no audio rendition was
    // found.
    void read_m3u(const std::vector<std::string>& lines, playlist_loader_callback& callback, abort_callback& abort) {
        std::vector<std::pair<std::string, std::string>> renditions;
        for (const std::string& line : lines) {
            // These tags belong to an HLS media playlist, whose lines are the segments of a single
            // stream; read as an ordinary list, each segment would become an entry.
            if (starts_with(line, "#EXT-X-MEDIA-SEQUENCE:") || starts_with(line, "#EXT-X-TARGETDURATION:"))
                throw exception_io_unsupported_format();
            if (starts_with(line, "#EXT-X-MEDIA:")) {
                const auto attributes = hls_attribute_list(line);
                const auto type = attributes.find("TYPE"), name = attributes.find("NAME"),
                           uri = attributes.find("URI");
                // A rendition without its own URI has nothing to add as an entry and is passed
                // over.
                if (type != attributes.end() && type->second == "AUDIO" && name != attributes.end() &&
                    uri != attributes.end())
                    renditions.emplace_back(name->second, uri->second);
            }
        }
        if (!renditions.empty()) {
            for (const auto& [name, uri] : renditions) {
                throw_exception_aborted(abort);
                const std::string path = resolve(uri);
                if (path.empty()) continue;
                const metadb_handle_ptr handle = add_handle(path, 0, callback);
                if (filesystem::g_is_remote(path.c_str())) browse_title(handle, name.c_str(), callback);
            }
            // The plain lines of a master playlist are the addresses of its variant streams, so
            // they are not read as entries, even if every rendition was refused.
            return;
        }
        std::string extinf;
        // Like extinf, this waits for the next entry line. -1 means that no #subsong line came
        // before it, which differs from an explicit 0.
        int64_t subsong = -1;
        for (const std::string& line : lines) {
            if (blank(line)) continue;
            if (line[0] == '#') {
                if (starts_with(line, "#EXTINF:")) {
                    extinf = line;
                } else if (starts_with(line, "#subsong")) {
                    // The number starts at offset 9, after the eight characters of "#subsong" and
                    // one separator: "#subsong 3" gives 3. The bare tag, or one without digits,
                    // gives 0.
                    subsong = line.size() > 9 ? std::strtoll(line.c_str() + 9, nullptr, 10) : 0;
                }
                continue;
            }
            throw_exception_aborted(abort);
            const std::string path = resolve(line);
            const std::string info_line = extinf;
            const int64_t pending = subsong;
            // Both are cleared before the entry can be skipped; otherwise the title and subsong of
            // a refused entry would pass to the one after it.
            extinf.clear();
            subsong = -1;
            if (path.empty()) continue;
            const bool remote = filesystem::g_is_remote(path.c_str());
            // A local path without a subsong goes through the loader's general path handling. An
            // entry with a subsong names exactly one item and gets its handle directly, as a
            // remote one does, with subsong 0 if none was given.
            if (pending < 0 && !remote) {
                playlist_loader::g_process_path(path.c_str(), callback, abort,
                                                playlist_loader_callback::entry_from_playlist);
                continue;
            }
            const metadb_handle_ptr handle =
                add_handle(path, pending < 0 ? 0 : static_cast<uint32_t>(pending), callback);
            // The #EXTINF text is used for remote entries only; for a local file the line is
            // ignored.
            if (remote && !info_line.empty() && callback.want_browse_info()) {
                file_info_impl info;
                if (m3u_parse_extinf(info_line.c_str(), info)) callback.on_browse_info(handle, info, m_time);
            }
        }
    }

    void read_pls(const char* text, playlist_loader_callback& callback, abort_callback& abort) {
        const std::vector<std::string> lines = split_lines(text);
        const std::map<std::string, std::string> keys = ini_section(lines, "playlist");
        auto find = [&](const std::string& key) -> const std::string* {
            const auto it = keys.find(key);
            return it == keys.end() ? nullptr : &it->second;
        };
        bool known = false;
        uint64_t count = 0;
        // At most 18 digits get through, which always fit in 64 bits, so stoull can't throw.
        if (const std::string* n = find("numberofentries");
            n && !n->empty() && n->size() < 19 && n->find_first_not_of("0123456789") == std::string::npos) {
            count = std::stoull(*n);
            // Each entry needs a line of its own, so a count above the number of lines can't be
            // right. It is then treated as absent, which also keeps a huge number from running the
            // loop below for ages.
            known = count <= lines.size();
        }
        if (known && count == 0) return;
        // Numbers start at 1. With a usable count, gaps are skipped: File1 and File3 with a count
        // of 3 give two entries. Without one, the first missing number ends the list, so only
        // File1 is read. The lookups are in lower case because ini_section() lower-cases the keys.
        for (uint64_t n = 1; !known || n <= count; ++n) {
            throw_exception_aborted(abort);
            const std::string* file = find("file" + std::to_string(n));
            if (!file) {
                if (!known) return;
                continue;
            }
            const std::string path = resolve(*file);
            if (path.empty()) continue;
            const std::string* title = find("title" + std::to_string(n));
            if (filesystem::g_is_remote(path.c_str()) && title) {
                browse_title(add_handle(path, 0, callback), title->c_str(), callback);
            } else {
                playlist_loader::g_process_path(path.c_str(), callback, abort,
                                                playlist_loader_callback::entry_from_playlist);
            }
        }
    }

};

// The types an HLS playlist is served as, whose text is always UTF-8.
bool names_m3u8(const char* type) {
    return content_type_equals(type, "application/vnd.apple.mpegurl") ||
           lower_ascii(type).find("m3u8") != std::string::npos;
}

// The playlist's text in UTF-8. Without a byte-order mark the text is UTF-8
// when the format says so or when it is valid UTF-8 (a legacy text with
// accents almost never is); otherwise it is in the legacy code page,
// whatever the user's locale: the file came from a system that wrote it so,
// and its bytes as they stand would name no file here.
std::string playlist_text(const file_ptr& f, abort_callback& abort, bool utf8) {
    zcl::stringLite raw;
    bool is_utf8 = false;
    text_file_read(f.get_ptr(), abort, raw, is_utf8, true);
    // Plain ASCII is valid UTF-8 too, so only text with other bytes in it can reach the conversion
    // below.
    if (utf8 || zcl::utf8_is_valid(raw.c_str(), raw.length())) return raw.c_str();
    const zcl::mem_block converted = zcl::utf8_from_ansi(raw.c_str(), raw.length());
    return converted.as<const char>();
}

// One class serves all three formats. The constructor arguments set the extension, whether it can
// save, the content types it answers to and the default encoding; open() picks the parser by
// extension. State of a single read lives in playlist_read, so the loader itself never changes
// after construction.
class playlist_loader_base : public playlist_loader {
public:
    playlist_loader_base(const char* extension, bool writes, std::vector<const char*> content_types, bool utf8)
        : m_extension(extension), m_writes(writes), m_content_types(std::move(content_types)), m_utf8(utf8) {}

    virtual bool utf8_by_default() { return m_utf8; }

    void open(const char* path, const file_ptr& f, playlist_loader_callback& callback,
              abort_callback& abort) override {
        uCallStackTracker label("playlist_loader_base::open");
        std::string where = path;
        // After a redirect, relative entries and the origin check go by the address that actually
        // delivered the playlist, not the one asked for.
        if (std::string url = file::g_get_final_url(f.get_ptr(), abort); !url.empty()) where = std::move(url);
        playlist_read read;
        read.m_base = folder_of(where);
        read.m_playlist = where;
        read.m_remote = filesystem::g_is_remote(where.c_str());
        read.m_time = f->get_timestamp(abort);
        zcl::stringLite type;
        const bool typed = f->get_content_type(type);
        // A server may send the audio itself from an address that looks like a playlist; its bytes
        // must not be parsed as lines of text.
        if (typed && zcl::stricmp_ascii_equal(type.c_str(), "audio/mpeg"))
            throw exception_io_unsupported_format();
        const std::string text =
            playlist_text(f, abort, utf8_by_default() || (typed && names_m3u8(type.c_str())));
        if (zcl::stricmp_ascii_equal(m_extension, "pls"))
            read.read_pls(text.c_str(), callback, abort);
        else
            read.read_m3u(split_lines(text), callback, abort);
        if (read.m_dropped)
            console_broadcast(("Playlist " + read.m_playlist + ": " + std::to_string(read.m_dropped) +
                               " entries pointing outside its server were left out")
                                  .c_str());
    }

    void write(const char* path, const file_ptr& f, const metadb_handle_list_t& handles,
               abort_callback& abort) override {
        zcl::stringLite native;
        // The playlist and its items are both brought to native form, as the test for a shared
        // folder below compares them byte by byte.
        if (!filesystem::g_get_native_path(path, native)) native = path;
        const std::string folder = folder_of(native.c_str());
        const bool utf8 = utf8_by_default();
        const bool extended = g_save_ext_m3u.get_static_instance().get_state();
        bool lost = false;
        std::string out;
        auto line = [&](const std::string& text) {
            if (utf8) {
                out += text;
            } else {
                std::string converted;
                if (!to_windows_1252(text, converted)) lost = true;
                out += converted;
            }
            out += "\r\n";
        };
        if (utf8) out += "\xEF\xBB\xBF";
        if (extended)
            line("#EXTM3U");
        else if (utf8)
            line("#");

        std::string previous;
        // These cover a run of neighbouring items with the same path. The plain path is written
        // once for each time the run goes through the file, not once per subsong: subsongs 0, 1, 2
        // give one line, and 0, 1, 0, 1 give two, because only the second 0 raises the highest
        // count from 1 to 2.
        std::map<uint32_t, unsigned> counts;
        unsigned most = 0;
        for (std::size_t i = 0; i < handles.get_count(); ++i) {
            const playable_location& location = handles[i]->get_location();
            zcl::stringLite item_native;
            if (!filesystem::g_get_native_path(location.get_path(), item_native)) item_native = location.get_path();
            const std::string item = item_native.c_str();
            if (i == 0 || item != previous) {
                previous = item;
                counts.clear();
                most = 0;
            }
            const unsigned count = ++counts[location.get_subsong()];
            if (count <= most) continue;
            most = count;
            if (extended)
                if (const std::string extinf = extinf_line(handles[i]); !extinf.empty()) line(extinf);
            // Items below the playlist's folder are written relative to it: with "C:\Music\",
            // "C:\Music\A\1.flac" becomes "A\1.flac". The separator at the end of folder keeps
            // "C:\Music2\x.flac" from matching.
            if (!folder.empty() && item.size() > folder.size() && item.compare(0, folder.size(), folder) == 0)
                line(item.substr(folder.size()));
            else
                line(item);
        }
        // The text is gathered in memory and written in one call, so an exception while reading
        // the items comes before anything is written to f.
        f->write(out.data(), out.size(), abort);
        if (lost) {
            console_broadcast(("There was a problem saving the playlist " + std::string(path)).c_str());
            console_broadcast("International characters cannot be saved correctly in this format; use another "
                              "playlist format, such as M3U8.");
        }
    }

    const char* get_extension() override { return m_extension; }
    bool can_write() override { return m_writes; }
    bool is_our_content_type(const char* type) override {
        for (const char* own : m_content_types)
            if (content_type_equals(type, own)) return true;
        return false;
    }
    bool is_associatable() override { return true; }

private:
    // Neither this pointer nor those in m_content_types are owned; they must outlive the loader,
    // as the string literals passed below do.
    const char* m_extension;
    const bool m_writes;
    const std::vector<const char*> m_content_types;
    const bool m_utf8;
};

service_factory_single_t<playlist_loader_base, playlist_loader>
    g_m3u("m3u", true, std::vector<const char*>{"audio/x-mpegurl", "audio/mpegurl", "application/vnd.apple.mpegurl"},
          false);
// No content types are given here: "application/vnd.apple.mpegurl" goes to the M3U loader above,
// and names_m3u8() makes that one read the text as UTF-8.
service_factory_single_t<playlist_loader_base, playlist_loader> g_m3u8("m3u8", true, std::vector<const char*>{},
                                                                       true);
service_factory_single_t<playlist_loader_base, playlist_loader>
    g_pls("pls", false, std::vector<const char*>{"audio/x-scpls", "audio/scpls"}, false);

} // namespace
} // namespace tamberlyne_playlists
