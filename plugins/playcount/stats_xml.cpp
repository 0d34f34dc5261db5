// The XML exchange of statistics records: writer, reader and the deferred
// reading of tracks without info.
#include "plugins/playcount/stats_xml.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "foundation/kv/xml.h"
#include "foundation/kv/xml_node.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "plugins/playcount/cpu_fifo.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_legacy.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"

namespace playcount::pcdb_export {

namespace {

// A "3.0" document without a Mapping names this one, which no reader knows.
constexpr GUID mapping_unnamed = {
    0x276C6201, 0x9AE3, 0x49AD, {0xA8, 0xDB, 0x4B, 0x3F, 0x52, 0x3A, 0x4B, 0xC4}};

// Text is flushed to the file once it grows past this.
constexpr std::size_t flush_threshold = 16384;

// Ties a selection bit to the attribute that carries the field. parse_values walks these rows,
// while writeEntry spells the same names itself, so an attribute renamed in one place has to be
// renamed in the other or exports no longer read back.
struct field_row {
    stats_fields bit;
    const char* attribute;
};
constexpr field_row field_rows[] = {{field_count, "Count"},
                                    {field_first_played, "FirstPlayed"},
                                    {field_last_played, "LastPlayed"},
                                    {field_added, "Added"},
                                    {field_rating, "Rating"}};

// Takes its text from errno at the moment of the call, so callers build only the "what" part.
// strerror's text is copied into the exception message at once.
[[noreturn]] void throw_errno(const std::string& what) {
    throw tamberlyne_io::exception_io(what + ": " + std::strerror(errno));
}

// Leaves a blank after the closing quote, so attributes can be chained without a separator.
// writeEntry relies on it: a Count of 7 ends up as Count="7" followed by " />" or " >". Only the
// value is escaped; name has to be a valid attribute name already.
void append_attribute(std::string& out, const char* name, std::string_view value) {
    out += name;
    out += "=\"";
    out += KV::xmlEscape(value);
    out += "\" ";
}

// The raw number is what an import reads. The "Friendly" twin is for people: parse_values looks up
// only the names in field_rows and so passes over it.
void append_time(std::string& out, const char* name, uint64_t time) {
    append_attribute(out, name, std::to_string(time));
    const zcl::stringLite text = zcl::filetime_to_text(time);
    // The formatter reports a time it cannot show through this marker text, not through an error.
    // The number is still written then, so the record loses nothing.
    if (std::strcmp(text.c_str(), "<invalid timestamp>") != 0)
        append_attribute(out, (std::string(name) + "Friendly").c_str(), text.c_str());
}

// A local file is written as its plain path; every other location whole.
std::string item_path(const char* path) {
    if (std::strlen(path) >= 7 && ::strncasecmp(path, "file", 4) == 0 &&
        std::strncmp(path + 4, "://", 3) == 0)
        return path + 7;
    return path;
}

// The element writer of the tree is not used for Item: its attributes come
// out in no fixed order, and Path must precede Subsong.
void append_item(std::string& out, const metadb_handle_ptr& track) {
    const playable_location& location = track->get_location();
    out += "<Item Path=\"";
    out += KV::xmlEscape(item_path(location.get_path()));
    out += '"';
    // Subsong 0 is left out; item_handler takes a missing Subsong as 0, so the two forms mean the
    // same track.
    if (location.get_subsong() != 0) {
        out += " Subsong=\"";
        out += std::to_string(location.get_subsong());
        out += '"';
    }
    out += "></Item>";
}

// A leading slash marks a path that is native already and is used as given. Everything else goes
// through the filesystem layer, and a location it cannot translate, or translates to nothing,
// throws before any file has been created.
std::string native_path_of(const char* path) {
    if (path[0] == '/') return path;
    zcl::stringLite native;
    if (!tamberlyne_io::filesystem::g_get_native_path(path, native) || native.is_empty())
        throw tamberlyne_io::exception_io_no_handler_for_path();
    return native.c_str();
}

using key_tracks = std::unordered_map<uint64_t, std::vector<metadb_handle_ptr>>;

// Several tracks can share one key, so each key holds a list, in the order of source. Tracks that
// yield no key are left out and therefore never appear as Item children.
key_tracks tracks_by_key(const metadb_handle_list_t& source) {
    key_tracks out;
    for (std::size_t i = 0; i < source.get_count(); ++i)
        if (const std::optional<uint64_t> key = key_for_handle(*source[i])) out[*key].push_back(source[i]);
    return out;
}

// ---- reading ----------------------------------------------------------------

// Hexadecimal without prefix or sign; the empty text is 0.
uint64_t parse_hex64(std::string_view text) {
    uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw zcl::exception_invalid_params();
        // A value with any of its top four bits set has no room for another digit. Leading zeros
        // do not count: sixteen digits always fit, and a seventeenth fails only when the sixteen
        // digits before it leave something in the top four bits.
        if (value >> 60) throw zcl::exception_overflow();
        value = value << 4 | digit;
    }
    return value;
}

// Decimal digits only; the empty text is 0; above max overflows.
uint64_t parse_decimal(std::string_view text, uint64_t max) {
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw zcl::exception_invalid_params();
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so the sum itself cannot wrap. With max 4294967295 and value
        // 429496729, the digit 5 gives (max - 5) / 10 = 429496729 and passes; the digit 6 gives
        // 429496728 and overflows.
        if (value > (max - digit) / 10) throw zcl::exception_overflow();
        value = value * 10 + digit;
    }
    return value;
}

// A set of values with the bits that say which of them were really read. A field whose bit is
// missing in present holds only its default and must not be copied into a record; apply_values
// checks the bits for that reason.
struct parsed_values {
    t_playback_stats values;
    stats_fields present = 0;
};

// The selected fields the attributes hold. stars: Rating counts stars (the
// "4.0" form), clamped to 0..5; otherwise it is a stored rating, which must
// be one the scale knows (0..255) or not set.
parsed_values parse_values(const KV::xmlAttributes& attributes, stats_fields fields, bool stars) {
    parsed_values out;
    for (const field_row& row : field_rows) {
        // Unselected attributes are skipped before their text is parsed, so a malformed number in
        // a field the user did not choose does not fail the import.
        if (!(fields & row.bit)) continue;
        const auto found = attributes.find(row.attribute);
        if (found == attributes.end()) continue;
        switch (row.bit) {
        case field_count:
            out.values.count = parse_decimal(found->second, UINT64_MAX);
            break;
        case field_first_played:
            out.values.first_played = parse_decimal(found->second, UINT64_MAX);
            break;
        case field_last_played:
            out.values.last_played = parse_decimal(found->second, UINT64_MAX);
            break;
        case field_added:
            out.values.added = parse_decimal(found->second, UINT64_MAX);
            break;
        case field_rating: {
            // The limit is the full 32 bits, not 255, because a rating that is not set is stored
            // as a large 32-bit number and has to get through to the check below.
            const uint64_t value = parse_decimal(found->second, UINT32_MAX);
            if (stars) {
                // Clamping happens after parsing: "7" becomes 5 stars, but "5000000000" has
                // already overflowed above.
                out.values.rating = rating_of_stars(static_cast<uint32_t>(std::min<uint64_t>(value, 5)));
            } else {
                // For example 255 is accepted and 256 rejected, unless the number is exactly the
                // one for not rated. An import can therefore also clear a rating.
                if (value > rating_max && value != rating_none) throw zcl::exception_invalid_params();
                out.values.rating = static_cast<uint32_t>(value);
            }
            break;
        }
        }
        // Set only once the value has been parsed and accepted. An attribute that is present but
        // holds 0 sets its bit too, so a 0 in the file overwrites a stored number.
        out.present |= row.bit;
    }
    return out;
}

// Overwrites the present fields of record with the parsed ones.
void apply_values(t_playback_stats& record, const parsed_values& parsed) {
    if (parsed.present & field_count) record.count = parsed.values.count;
    if (parsed.present & field_first_played) record.first_played = parsed.values.first_played;
    if (parsed.present & field_last_played) record.last_played = parsed.values.last_played;
    if (parsed.present & field_added) record.added = parsed.values.added;
    if (parsed.present & field_rating) record.rating = parsed.values.rating;
}

// Changes go into the batch only; they reach the store when the owner of op commits. Calling it
// repeatedly for one key merges field by field, and for the same field the later call wins.
void merge_values(StatsOp& op, uint64_t key, const parsed_values& parsed) {
    op.modify_record(key, [&](t_playback_stats& record) { apply_values(record, parsed); });
}

std::optional<std::string_view> attribute(const KV::xmlAttributes& attributes, const char* name) {
    const auto found = attributes.find(name);
    if (found == attributes.end()) return std::nullopt;
    return found->second;
}

// Version "3.0" children: every Entry with an ID, handed to store.
class entry_handler final : public KV::xmlHandler {
public:
    using store_fn = std::function<void(uint64_t, const parsed_values&)>;
    entry_handler(stats_fields fields, store_fn store) : m_fields(fields), m_store(std::move(store)) {}
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                   const KV::xmlAttributes& attributes, std::string_view) override {
        // Elements with other names are passed over, so the Item children that writeEntry adds
        // play no part in an import; a "3.0" record is found by its ID alone.
        if (name != "Entry") return;
        const std::optional<std::string_view> id = attribute(attributes, "ID");
        if (!id) return;
        const uint64_t key = parse_hex64(*id);
        const parsed_values parsed = parse_values(attributes, m_fields, false);
        // An Entry without any selected value is not handed on. This also keeps it out of the
        // table parse_version3 builds, where it would otherwise replace an earlier Entry of the
        // same ID.
        if (parsed.present) m_store(key, parsed);
    }

private:
    stats_fields m_fields;
    store_fn m_store;
};

// Version "4.0" children: every element with a Path names one track.
class item_handler final : public KV::xmlHandler {
public:
    explicit item_handler(ParseGlobals& globals) : m_globals(globals) {}
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view,
                   const KV::xmlAttributes& attributes, std::string_view) override {
        const std::optional<std::string_view> path = attribute(attributes, "Path");
        if (!path) return;
        const std::optional<std::string_view> subsong_text = attribute(attributes, "Subsong");
        const uint32_t subsong =
            subsong_text ? static_cast<uint32_t>(parse_decimal(*subsong_text, UINT32_MAX)) : 0;
        const parsed_values parsed = parse_values(attributes, m_globals.fields, true);
        // The path is copied into a string first because a string_view need not end in a zero
        // byte, which handle_create's C string needs.
        const metadb_handle_ptr track =
            std_api_get<metadb>()->handle_create(std::string(*path).c_str(), subsong);
        if (const std::optional<uint64_t> key = key_for_handle(*track)) {
            // Only what the user selected and the file holds is replaced;
            // the rest of the stored record stays.
            merge_values(m_globals.op, *key, parsed);
        } else if (parsed.present) {
            // Without a key there is nowhere to store the values yet. They wait with their track
            // until resolveNoInfo has read the file and the key can be computed. A track that
            // brought no selected value is not worth opening a file for.
            m_globals.pending.push_back({track, parsed.values, parsed.present});
        }
    }

private:
    ParseGlobals& m_globals;
};

// Takes one of two routes. Records under the plugin's own mapping are merged directly by their ID.
// Under an earlier mapping the IDs mean nothing to the current store, so each known track is asked
// for its key under both mappings, and the record found by the old one is stored under the new
// one. Records that match no track in the library or a playlist are dropped on this second route.
void parse_version3(ParseGlobals& globals, const KV::xmlAttributes& attributes, std::string_view content) {
    GUID mapping = mapping_unnamed;
    if (const std::optional<std::string_view> text = attribute(attributes, "Mapping"))
        mapping = zcl::text_to_guid(std::string(*text).c_str());
    if (mapping == playcount_index_id) {
        entry_handler handler(globals.fields, [&](uint64_t key, const parsed_values& parsed) {
            merge_values(globals.op, key, parsed);
        });
        KV::xmlParser::walk(content, {}, handler);
        return;
    }
    const mapping_row* row = find_mapping(mapping);
    // A document that names no mapping ends here as well, since its placeholder is not in the
    // mapping table.
    if (!row) throw tamberlyne_io::exception_io_data("Unknown statistics mapping");
    const service_ptr_t<metadb_index_client> computer = row->create();
    std::map<uint64_t, parsed_values> table;
    entry_handler handler(globals.fields,
                          [&](uint64_t key, const parsed_values& parsed) { table[key] = parsed; });
    KV::xmlParser::walk(content, {}, handler);
    // Spares the walk over all tracks, with a key computation for each, when nothing could match.
    if (table.empty()) return;
    for (const metadb_handle_ptr& track : library_and_playlist_tracks()) {
        const std::optional<uint64_t> foreign = key_for_handle(*track, *computer);
        if (!foreign) continue;
        const auto found = table.find(*foreign);
        if (found == table.end()) continue;
        // One old record may go to several tracks, if they shared a key then and have different
        // ones now. In the opposite case, several old records meeting in one current key, the
        // track that comes later wins for each field it brings.
        if (const std::optional<uint64_t> own = key_for_handle(*track))
            merge_values(globals.op, *own, found->second);
    }
}

// Chooses the reader by the Version text, which has to match exactly. An element of any other name
// is ignored without an error, so a document with a different root imports nothing.
class root_handler final : public KV::xmlHandler {
public:
    explicit root_handler(ParseGlobals& globals) : m_globals(globals) {}
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                   const KV::xmlAttributes& attributes, std::string_view content) override {
        if (name != "PlaybackStatistics") return;
        const std::optional<std::string_view> version = attribute(attributes, "Version");
        if (!version) throw tamberlyne_io::exception_io_data("Statistics document without a version");
        if (*version == "4.0") {
            // Checked before the items are walked, so a "4.0" document fails as a whole and leaves
            // the batch untouched.
            if (active_mapping().is_empty()) throw std::runtime_error("No active index");
            item_handler handler(m_globals);
            KV::xmlParser::walk(content, {}, handler);
        } else if (*version == "3.0") {
            parse_version3(m_globals, attributes, content);
        } else {
            throw tamberlyne_io::exception_io_data("Unsupported statistics document version " +
                                                   std::string(*version));
        }
    }

private:
    ParseGlobals& m_globals;
};

} // namespace

// ---- the replaced file ------------------------------------------------------

replacing_file::replacing_file(std::string path) : m_path(std::move(path)), m_temporary(m_path + ".tmp") {
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) throw_errno("Cannot create " + m_temporary);
}

// An open descriptor here means commit was not reached or failed in fsync; the unfinished
// temporary is then removed. After commit has taken the descriptor over, nothing is left to do.
replacing_file::~replacing_file() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
    }
}

void replacing_file::write(const char* data, std::size_t size) {
    while (size > 0) {
        // write may accept fewer bytes than asked, so the loop moves on by what was taken. A call
        // interrupted by a signal before it wrote anything is simply repeated.
        const ssize_t done = ::write(m_fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            throw_errno("Cannot write " + m_temporary);
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

void replacing_file::commit() {
    // Data is forced to the disk before the rename, so the target's name is not moved onto a file
    // whose contents have yet to be written. On failure the descriptor is still set, and the
    // destructor cleans up.
    if (::fsync(m_fd) != 0) throw_errno("Cannot write " + m_temporary);
    const int fd = m_fd;
    // Given up before close, because a descriptor must not be closed twice even if close reports
    // an error. From here on the destructor does nothing, so the failure branches below remove the
    // temporary themselves.
    m_fd = -1;
    if (::close(fd) != 0) {
        ::unlink(m_temporary.c_str());
        throw_errno("Cannot write " + m_temporary);
    }
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        // unlink may change errno, so the reason the rename failed is put aside and restored for
        // the message.
        const int error = errno;
        ::unlink(m_temporary.c_str());
        errno = error;
        throw_errno("Cannot replace " + m_path);
    }
}

// ---- writing ----------------------------------------------------------------

std::string rating_friendly(uint32_t rating) {
    // Works in tenths of a star. 234 gives (234 - 21.33) * 0.234375 = 49.8, rounded to 50, printed
    // "5"; 30 gives 2, printed "0.2"; 0 gives -5, printed "-0.5".
    const long tenths =
        rating <= 255 ? std::lrint((static_cast<double>(rating) - 21.333333333333332) * 0.234375) : -10;
    if (tenths % 10 == 0) return std::to_string(tenths / 10);
    const long whole = std::labs(tenths) / 10;
    // The sign is written separately because the whole part of -5 tenths is 0, which would lose
    // it.
    return std::string(tenths < 0 ? "-" : "") + std::to_string(whole) + "." +
           std::to_string(std::labs(tenths) % 10);
}

bool writeEntry(std::string& out, uint64_t key, const t_playback_stats& record, stats_fields fields,
                const std::vector<metadb_handle_ptr>& tracks) {
    // Two positions are remembered: start, to take the whole Entry back, and values, to tell
    // whether any attribute followed the ID.
    const std::size_t start = out.size();
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(key));
    out += "  <Entry ID=\"";
    out += id;
    out += "\" ";
    const std::size_t values = out.size();
    // Unlike the other fields, a count of 0 is written, so with Count selected every key gets an
    // Entry. The times are left out when 0 and the rating when not set; such gaps leave the stored
    // field alone on import.
    if (fields & field_count) append_attribute(out, "Count", std::to_string(record.count));
    if ((fields & field_first_played) && record.first_played)
        append_time(out, "FirstPlayed", record.first_played);
    if ((fields & field_last_played) && record.last_played)
        append_time(out, "LastPlayed", record.last_played);
    if ((fields & field_added) && record.added) append_time(out, "Added", record.added);
    if ((fields & field_rating) && record.rating != rating_none) {
        append_attribute(out, "Rating", std::to_string(record.rating));
        append_attribute(out, "RatingFriendly", rating_friendly(record.rating));
    }
    if (out.size() == values) {
        out.resize(start);
        return false;
    }
    if (tracks.empty()) {
        out += "/>\n";
        return true;
    }
    out += ">\n";
    for (const metadb_handle_ptr& track : tracks)
        append_item(out, track);
    out += "  </Entry>\n";
    return true;
}

// Collects the tracks of each key first, then writes one Entry per key, passing the text on in
// pieces so that a large store need not be held in memory as one document. Nothing is undone here
// if the sink throws midway; writeFile gets that from replacing_file.
void writeDocument(export_sink& sink, stats_fields fields, const metadb_handle_list_t* tracks) {
    const std::string header = "<PlaybackStatistics Version=\"3.0\" Mapping=\"{" +
                               std::string(zcl::guid_to_text(playcount_index_id).c_str()) + "}\">\n";
    sink.write(header.data(), header.size());

    key_tracks table;
    if (tracks) {
        // Built from the selection alone: other library tracks with the same key are not listed as
        // Items.
        table = tracks_by_key(*tracks);
    } else if (core_api::is_main_thread()) {
        // Off the main thread the library is not asked and the table stays empty; the Entries of a
        // full backup are then written without Item children.
        metadb_handle_list_t library;
        library_manager::get()->get_all_items(library);
        table = tracks_by_key(library);
    }
    // items_of returns a reference, so the empty list for keys without tracks has to outlive the
    // call.
    static const std::vector<metadb_handle_ptr> none;
    auto items_of = [&](uint64_t key) -> const std::vector<metadb_handle_ptr>& {
        const auto found = table.find(key);
        return found == table.end() ? none : found->second;
    };

    std::string text;
    auto flush_if_long = [&] {
        if (text.size() > flush_threshold) {
            sink.write(text.data(), text.size());
            text.clear();
        }
    };
    const service_ptr_t<metadb_index_manager> manager = std_api_get<metadb_index_manager>();
    if (tracks) {
        std::set<uint64_t> written;
        for (std::size_t i = 0; i < tracks->get_count(); ++i) {
            const std::optional<uint64_t> key = key_for_handle(*(*tracks)[i]);
            // With tracks A and B sharing one key, A writes the Entry with both as Items and B is
            // skipped.
            if (!key || !written.insert(*key).second) continue;
            writeEntry(text, *key, read_stats_record(*manager, playcount_index_id, *key), fields,
                       items_of(*key));
            flush_if_long();
        }
    } else {
        std::vector<uint64_t> keys;
        manager->get_all_hashes(playcount_index_id, keys);
        for (const uint64_t key : keys) {
            writeEntry(text, key, read_stats_record(*manager, playcount_index_id, key), fields,
                       items_of(key));
            flush_if_long();
        }
    }
    text += "</PlaybackStatistics>";
    sink.write(text.data(), text.size());
}

// If writeDocument or commit throws, file goes out of scope uncommitted and the previous export at
// path stays in place.
void writeFile(const char* path, stats_fields fields, const metadb_handle_list_t* tracks) {
    replacing_file file(native_path_of(path));
    writeDocument(file, fields, tracks);
    file.commit();
}

// ---- importing --------------------------------------------------------------

void parseRoot(ParseGlobals& globals, std::string_view document) {
    root_handler handler(globals);
    KV::xmlParser::walk(KV::xmlParser::skipProlog(document), {}, handler);
}

// Works in two phases: files are opened and read on the calling thread, then everything that
// touches keys and records happens in one call on the main thread.
void resolveNoInfo(std::vector<pending_track> pending) {
    try {
        tamberlyne_io::abort_callback& abort = async_task_manager::get()->get_shutdown_abort();
        service_ptr_t<metadb_hint_list> hints;
        std::set<std::string> seen;
        for (const pending_track& track : pending) {
            const std::string path = track.handle->get_location().get_path();
            // Subsongs of one file share its path, so the file is opened once. The second phase
            // still goes over the full pending list and gives each subsong its own values.
            if (!seen.insert(path).second) continue;
            if (tamberlyne_io::filesystem::g_is_remote(path.c_str())) continue;
            try {
                if (hints.is_empty()) hints = std_api_get<metadb_io>()->create_hint_list();
                service_ptr_t<input_info_reader> reader;
                input_entry::g_open_for_info_read(reader, file_ptr(), path.c_str(), abort);
                if (reader.is_valid()) hints->add_hint_reader(path.c_str(), reader.get_ptr(), abort);
            } catch (const tamberlyne_io::exception_aborted&) {
                throw;
            } catch (const std::exception&) {
                // An unreadable file loses only its own record.
            }
        }
        // The list is created only when the first local file comes up, so this is the case where
        // the pending tracks were all remote.
        if (hints.is_empty()) return;
        tlyn::inMainThreadSynchronous(
            [&] {
                try {
                    // Has to come before the keys are asked for: the tracks had no key because
                    // their info was missing, and this call delivers the info just read.
                    hints->on_done();
                    StatsOp op;
                    for (const pending_track& track : pending) {
                        const std::optional<uint64_t> key = key_for_handle(*track.handle);
                        // Still no key, for instance because the file could not be read; only this
                        // track's values are dropped.
                        if (!key) continue;
                        merge_values(op, *key, {track.values, track.present});
                    }
                    op.commit();
                } catch (const std::exception&) {
                    // Dropped: the tracks keep the records they had.
                }
            },
            abort);
    } catch (const std::exception&) {
        // Shut-down or a failed look-up: nothing is stored.
    }
}

// Records with a known key are committed first and do not wait for the slow file reading. If that
// commit throws, no background job is queued. The job opens a batch of its own, so it does not
// depend on globals living on.
void finishImport(ParseGlobals& globals) {
    globals.op.commit();
    if (globals.pending.empty()) return;
    tlyn::CPUFIFO::add(
        [pending = std::move(globals.pending)]() mutable { resolveNoInfo(std::move(pending)); });
    // A moved-from vector has no guaranteed contents; clearing makes it certainly empty, so a
    // second call would not queue these tracks again.
    globals.pending.clear();
}

} // namespace playcount::pcdb_export
