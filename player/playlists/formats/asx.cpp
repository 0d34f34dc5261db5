// Reading ASX, WAX and WVX playlists (see asx.h).
#include "player/playlists/formats/asx.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kv/xml.h"
#include "foundation/zcl/utf8.h"
#include "player/playlists/formats/kbl.h"
#include "player/playlists/text_playlists.h"
#include "sdk/service/console.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/filesystem.h"

using namespace tamberlyne_io;

namespace asx {

namespace {

constexpr std::size_t max_size = 0x40000;

bool named(std::string_view name, const char* want) {
    return zcl::equals_nocase_ascii_counted(name.data(), name.size(), want, std::strlen(want));
}

bool has_prefix_nocase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && zcl::equals_nocase_ascii_counted(text.data(), n, prefix, n);
}

std::string trimmed(std::string text) {
    const char* blanks = "\t\n\r ";
    // For text of blanks only, the first search gives npos and the erase empties the string; the
    // second gives npos again, and adding 1 wraps it to 0, which is a valid position in the empty
    // string.
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

// Element text with its escapes decoded; text that is no valid UTF-8 is
// taken in the legacy code page.
std::string element_text(std::string_view content) {
    // xmlDecodeText reports bad text by throwing. The fallback starts again from the raw content,
    // not from a partly decoded string.
    try {
        return trimmed(KV::xmlDecodeText(content));
    } catch (const KV::xmlParser::error&) {
        const std::string raw(content);
        return trimmed(zcl::utf8_from_ansi(raw.c_str(), raw.size()).as<const char>());
    }
}

// Values by element name in lower case.
using metadata = std::map<std::string, std::string>;

// Collects the metadata elements of one level.
class metadata_collector : public KV::xmlHandler {
public:
    explicit metadata_collector(metadata& out) : m_out(out) {}
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                   const KV::xmlAttributes& attributes, std::string_view content) override {
        // Keys are stored in lower case whatever the spelling in the file, so that emit_entry can
        // look them up by one name. A repeated element replaces the earlier value.
        for (const char* key : {"title", "author", "copyright", "abstract"})
            if (named(name, key)) m_out[key] = element_text(content);
        if (named(name, "moreinfo")) {
            const auto href = attributes.find("href");
            if (href != attributes.end()) m_out["moreinfo"] = href->second;
        }
    }

private:
    metadata& m_out;
};

// The references of an entry's "ref" elements, in document order.
class reference_collector : public KV::xmlHandler {
public:
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                   const KV::xmlAttributes& attributes, std::string_view) override {
        if (!named(name, "ref")) return;
        // The name is compared without regard to case, and one element yields at most one
        // reference.
        for (const auto& [key, value] : attributes)
            if (named(key, "href")) {
                references.push_back(value);
                return;
            }
    }
    std::vector<std::string> references;
};

int rank(const std::string& reference) {
    // Higher is preferred. emit_entry changes its choice only for a strictly higher rank, so among
    // http, mms and mms the second reference wins, and among equals the first in the document.
    if (has_prefix_nocase(reference, "rtsp://")) return 2;
    if (has_prefix_nocase(reference, "mms://")) return 1;
    return 0;
}

void walk(std::string_view content, KV::xmlHandler& handler) {
    // A parser error becomes an I/O error here, so that nested() can catch a malformed nested
    // playlist like its other read failures and go on with the outer one.
    try {
        KV::xmlParser::walk(content, {}, handler);
    } catch (const KV::xmlParser::error& e) {
        throw exception_io_data(e.what());
    }
}

// One read of one file.
class file_read : public KV::xmlHandler {
public:
    file_read(const char* path, playlist_loader_callback& callback, abort_callback& abort, unsigned depth,
              std::optional<std::string> origin)
        : m_path(path), m_callback(callback), m_abort(abort), m_depth(depth), m_origin(std::move(origin)) {}

    ~file_read() override {
        // Reported once per file, also when the read ends by an exception, since parse_file keeps
        // this object on its stack.
        if (m_dropped)
            console_broadcast(("Playlist " + m_path + ": " + std::to_string(m_dropped) +
                               " references pointing outside its server were left out")
                                  .c_str());
    }

    t_filetimestamp time = 0;
    bool found = false;

    // The top level: every "asx" element.
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                   const KV::xmlAttributes&, std::string_view content) override {
        if (!named(name, "asx")) return;
        found = true;
        // Every asx element starts with empty metadata, so the titles of a playlist that refers to
        // this one do not reach its entries.
        parse_content(content, metadata());
    }

private:
    // One level of entries, with the playlist-level metadata of the levels above.
    void parse_content(std::string_view content, const metadata& outer) {
        // The same content is walked twice: first for this level's metadata, then for its entries,
        // so a title that stands after the entries still applies to them. Working on a copy of
        // outer lets a repeat block override values for its own entries without changing those of
        // the level around it.
        metadata level = outer;
        metadata_collector collect(level);
        walk(content, collect);

        struct level_handler : KV::xmlHandler {
            file_read& read;
            const metadata& level;
            level_handler(file_read& r, const metadata& l) : read(r), level(l) {}
            void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                           const KV::xmlAttributes& attributes, std::string_view content) override {
                if (named(name, "entry")) {
                    read.emit_entry(content, level);
                } else if (named(name, "repeat")) {
                    // The body is read once, whatever count the element carries.
                    read.parse_content(content, level);
                } else if (named(name, "entryref")) {
                    const auto href = attributes.find("href");
                    if (href != attributes.end()) read.nested(href->second);
                }
            }
        } handler(*this, level);
        walk(content, handler);
    }

    bool allowed(const std::string& reference) {
        if (!m_origin ||
            tamberlyne_playlists::remote_playlist_entry_allowed(m_origin->c_str(), reference.c_str()))
            return true;
        ++m_dropped;
        return false;
    }

    // From a remote playlist, nested playlists are read over the web, or
    // else only from its own server.
    bool may_follow(const std::string& reference) const {
        if (!m_origin || has_prefix_nocase(reference, "http://") || has_prefix_nocase(reference, "https://"))
            return true;
        // Streaming addresses are refused before the general check because that check accepts them
        // as entries to play; here a playlist file has to be read.
        return !has_prefix_nocase(reference, "mms://") && !has_prefix_nocase(reference, "rtsp://") &&
               tamberlyne_playlists::remote_playlist_entry_allowed(m_origin->c_str(), reference.c_str());
    }

    void nested(const std::string& reference) {
        if (!may_follow(reference)) {
            ++m_dropped;
            return;
        }
        try {
            // No file is passed, so parse_file opens the reference itself and works out its origin
            // anew. Only exception_io is caught: exception_asx_recursions passes through all
            // levels and ends the whole read, which is what stops playlists that refer to each
            // other in a circle. Entries handed over before a failure stay with the callback.
            parse_file(reference.c_str(), file_ptr(), m_callback, m_abort, m_depth + 1);
        } catch (const exception_io& e) {
            console_broadcast((std::string("Recursive ASX parsing failure: ") + e.what()).c_str());
        }
    }

    void emit_entry(std::string_view content, const metadata& playlist) {
        metadata own;
        metadata_collector collect(own);
        walk(content, collect);
        reference_collector refs;
        walk(content, refs);
        if (refs.references.empty()) return;
        const std::string* chosen = &refs.references.front();
        for (const std::string& r : refs.references)
            if (rank(r) > rank(*chosen)) chosen = &r;

        const zcl::stringLite extension = filesystem::g_get_extension(chosen->c_str());
        // Tested before allowed(), since a playlist to be followed falls under the rule of
        // may_follow instead. The nested file supplies its own entries, and the metadata gathered
        // for this one is not used.
        if (zcl::stricmp_ascii_equal(extension.c_str(), "asx") ||
            zcl::stricmp_ascii_equal(extension.c_str(), "wax")) {
            nested(*chosen);
            return;
        }
        if (!allowed(*chosen)) return;

        file_info_impl info;
        auto value = [](const metadata& m, const char* key) -> const std::string* {
            const auto it = m.find(key);
            return it == m.end() ? nullptr : &it->second;
        };
        // Entry values keep their own field; playlist values fill the field
        // when the entry has none, or go to the album's field beside it.
        struct mapping {
            const char* element;
            const char* field;
            const char* shadowed; // where the playlist's value goes when the entry has its own
        };
        for (const mapping& m :
             {mapping{"copyright", "copyright", nullptr}, mapping{"author", "artist", "album artist"},
              mapping{"title", "title", "album"}, mapping{"moreinfo", "url", nullptr},
              mapping{"abstract", "comment", nullptr}}) {
            // With entry title "Song" and playlist title "Mix" the result is title "Song" and
            // album "Mix"; without an entry title it is title "Mix" and no album. A playlist value
            // with no shadowed field is dropped when the entry has its own.
            const std::string* mine = value(own, m.element);
            const std::string* theirs = value(playlist, m.element);
            if (mine) info.replace_meta_field(m.field, mine->c_str());
            if (theirs) {
                if (!mine)
                    info.replace_meta_field(m.field, theirs->c_str());
                else if (m.shadowed)
                    info.replace_meta_field(m.shadowed, theirs->c_str());
            }
        }

        metadb_handle_ptr handle;
        m_callback.handle_create(handle, playable_location(chosen->c_str(), 0));
        t_filestats stats;
        stats.m_size = filesize_invalid;
        stats.m_timestamp = 0;
        m_callback.on_entry(handle, playlist_loader_callback::entry_from_playlist, stats, false);
        // Sent after on_entry, and only when some field was filled. It carries the playlist file's
        // timestamp, because that file is where the metadata comes from.
        if (info.count_meta_fields() > 0) m_callback.on_browse_info(handle, info, time);
    }

    const std::string m_path;
    playlist_loader_callback& m_callback;
    abort_callback& m_abort;
    const unsigned m_depth;
    const std::optional<std::string> m_origin;
    std::size_t m_dropped = 0;
};

} // namespace

void parse_file(const char* path, const file_ptr& given, playlist_loader_callback& callback,
                abort_callback& abort, unsigned depth) {
    // When the first call has depth 0, depths 1 and 2 are read and depth 3 throws before its file
    // is opened.
    if (depth > 2) throw exception_asx_recursions();
    file_ptr f = given;
    if (f.is_valid())
        f->reopen(abort);
    else
        filesystem::g_open(f, path, open_mode_read, abort);

    std::string content;
    for (std::size_t block = 1024;; block *= 2) {
        // Blocks double from 1 KiB, and a read shorter than asked marks the end of the file. The
        // size is tested after each block, so reading stops soon after the limit: eight full
        // blocks make 261120 bytes and pass, and the ninth can bring the total to 523264 at most.
        const std::size_t at = content.size();
        content.resize(at + block);
        const std::size_t got = f->read(content.data() + at, block, abort);
        content.resize(at + got);
        if (content.size() >= max_size) throw exception_io_unsupported_format("ASX playlist too large");
        if (got < block) break;
    }

    file_read read(path, callback, abort, depth, kbl::remote_origin(path, f));
    // Must be set before the walk below, which emits the entries that use it.
    read.time = f->get_timestamp(abort);
    std::string_view document;
    // A bad prolog or a missing asx element is reported as an unsupported format; an error that
    // walk meets among the elements comes out as exception_io_data instead.
    try {
        document = KV::xmlParser::skipProlog(content);
    } catch (const KV::xmlParser::error& e) {
        throw exception_io_unsupported_format(e.what());
    }
    walk(document, read);
    if (!read.found) throw exception_io_unsupported_format("No asx element");
}

} // namespace asx
