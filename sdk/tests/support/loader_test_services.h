// Stand-ins for what location processing calls: track handles that only know
// their location, a receiver that collects what it is told, an input manager
// that recognises a few test formats, playlist formats that read and write
// one path per line, an archive format of its own, and file systems kept in
// memory (one that answers with content types like a web server, one that is
// remote). Header only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/tests/support/scripted_file.h"

namespace sdk_test {

using namespace tamberlyne_io;

// A handle that knows its location and nothing else.
class location_handle : public metadb_handle_v4 {
public:
    // The location is copied, so the caller's may go away; the reference get_location returns is
    // good as long as the handle lives.
    explicit location_handle(const playable_location& location) : m_location(location) {}
    const playable_location& get_location() const override { return m_location; }
    bool format_title(titleformat_hook*, zcl::string_base&, titleformat_object*,
                      titleformat_output_filter*) override {
        return false;
    }
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    t_filestats get_file_stats() override { return {}; }
    bool has_info() override { return false; }
    bool copy_info(file_info&) override { return false; }
    bool peek_info(const file_info*&) override { return false; }
    bool is_info_loaded() override { return false; }
    bool get_info(file_info&) override { return false; }
    bool get_info_locked(const file_info*&) override { return false; }
    bool format_title_from_info(const file_info&, titleformat_hook*, zcl::string_base&, titleformat_object*,
                                titleformat_output_filter*) override {
        return false;
    }
    bool format_title_nonlocking(titleformat_hook*, zcl::string_base&, titleformat_object*,
                                 titleformat_output_filter*) override {
        return false;
    }
    bool format_title_from_external_info_nonlocking(const file_info&, titleformat_hook*, zcl::string_base&,
                                                    titleformat_object*,
                                                    titleformat_output_filter*) override {
        return false;
    }
    bool copy_browse_info(file_info&, t_filetimestamp&) override { return false; }
    bool peek_browse_info(const file_info*&, t_filetimestamp&) override { return false; }
    metadb_info_container::ptr info_or_empty() override { return {}; }
    bool info_record(metadb_info_container::ptr& out) override {
        // Empties what the caller's pointer held, so a false answer leaves no older record in it.
        out.release();
        return false;
    }
    metadb_info_container::ptr get_full_info_ref() override { return {}; }
    bool get_info_ref(metadb_info_container::ptr& out) override {
        out.release();
        return false;
    }
    void info_and_browse_records(metadb_info_container::ptr&, metadb_info_container::ptr&) override {}
    metadb_v2_rec_t get_record() override { return {}; }
    t_filestats2 get_file_stats2() override { return {}; }
    void format_title_record(const metadb_v2_rec_t&, titleformat_hook*, zcl::string_base&,
                             titleformat_object*, titleformat_output_filter*) override {}
    bool wants_browse_info(t_filetimestamp) override { return false; }
    void store_record(const metadb_v2_rec_t&) override {}
    void drop_cached_record() override {}
    metadb_v2_rec_t cached_record() override { return {}; }

private:
    playable_location m_location;
};

// Each call makes a new handle, even for a path and subsong asked for before, so compare handles
// by location and not by pointer. The smart pointer returned takes over the new object.
inline metadb_handle_ptr make_handle(const char* path, uint32_t subsong) {
    return new service_impl_t<location_handle>(playable_location(path, subsong));
}

// What the receiver was told about one track.
struct entry_record {
    std::string path;
    uint32_t subsong = 0;
    playlist_loader_callback::t_entry_type type = playlist_loader_callback::entry_user_requested;
    std::string title;        // from the info, when info was handed over
    bool with_record = false; // through on_entry_info_v2
    t_filesize size = filesize_invalid;
    bool operator==(const entry_record&) const = default;
};

// For GoogleTest's failure messages. size and with_record are not printed, so entries that differ
// only there look the same.
inline std::ostream& operator<<(std::ostream& os, const entry_record& e) {
    return os << e.path << " #" << e.subsong << " type " << e.type << " '" << e.title << "'";
}

// Collects every entry. Base is playlist_loader_callback or _v2.
template <typename Base> class collecting_callback_t : public Base {
public:
    using t_entry_type = playlist_loader_callback::t_entry_type;

    bool info_wanted = true;
    std::vector<std::string> unwanted; // paths is_path_wanted refuses
    std::vector<entry_record> entries;
    std::vector<std::string> progress;

    void on_progress(const char* path) override { progress.push_back(path); }
    void on_entry(const metadb_handle_ptr& handle, t_entry_type type, const t_filestats& stats,
                  bool fresh) override {
        // An entry that is not fresh fails the test but is still collected, so later checks can
        // show it.
        EXPECT_TRUE(fresh);
        entries.push_back(record(handle, type, stats.m_size));
    }
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override {
        return info_wanted;
    }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type, const t_filestats& stats,
                       const file_info& info, bool fresh) override {
        EXPECT_TRUE(fresh);
        entry_record e = record(handle, type, stats.m_size);
        // The lookup gives null when there is no title, and a std::string cannot be assigned from
        // null.
        e.title = info.meta_value_by_name("title") ? info.meta_value_by_name("title") : "";
        entries.push_back(e);
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = make_handle(location.get_path(), location.get_subsong());
    }
    bool is_path_wanted(const char* path, t_entry_type) override {
        for (const std::string& p : unwanted)
            if (p == path) return false;
        return true;
    }
    bool want_browse_info() override { return false; }
    void on_browse_info(const metadb_handle_ptr&, const file_info&, t_filetimestamp) override {}

    // playlist_loader_callback_v2
    void on_entry_info_v2(const metadb_handle_ptr& handle, t_entry_type type,
                          const metadb_info_container::ptr& rec, abort_callback&) {
        // This function carries no override because the template is also built on
        // playlist_loader_callback. With the _v2 base only the matching signature makes it the
        // override, so change the two together. The size comes from the record's own stats, and
        // with_record tells this route from on_entry_info.
        entry_record e = record(handle, type, rec->stats().m_size);
        const char* title = rec->info().meta_value_by_name("title");
        e.title = title ? title : "";
        e.with_record = true;
        entries.push_back(e);
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const entry_record& e : entries)
            out.push_back(e.path);
        return out;
    }

private:
    // Fills what the three routes share; title and with_record keep their defaults for the caller
    // to set.
    static entry_record record(const metadb_handle_ptr& handle, t_entry_type type, t_filesize size) {
        entry_record e;
        e.path = handle->get_location().get_path();
        e.subsong = handle->get_location().get_subsong();
        e.type = type;
        e.size = size;
        return e;
    }
};

using collecting_callback = service_impl_single_t<collecting_callback_t<playlist_loader_callback>>;
using collecting_callback_v2 = service_impl_single_t<collecting_callback_t<playlist_loader_callback_v2>>;

// The content of the file at path (through its own reader when given).
inline std::string read_content(const file_ptr& reader, const char* path, abort_callback& abort) {
    file_ptr f = reader.is_valid() ? reader : filesystem::g_open(path, open_mode_read, abort);
    // A reader handed over may already have been read in part; going back to the start gives the
    // whole content either way.
    f->reopen(abort);
    zcl::stringLite text;
    f->read_till_eof(text, SIZE_MAX, abort);
    // Passing the length keeps zero bytes inside the content; the test archives depend on exact
    // lengths.
    return std::string(text.c_str(), text.length());
}

// Test formats, by extension: ".tone" holds "subsongs=N" (N tracks, titled
// "<file name> #i"); ".broken" fails with a data error when opened; ".locked"
// with access denied; ".badinfo" opens but cannot read its info. Anything
// else is not a track.
class test_info_reader : public input_info_reader_v2 {
public:
    test_info_reader(std::string name, uint32_t count, t_filesize size, bool bad_info)
        : m_name(std::move(name)), m_count(count), m_size(size), m_bad_info(bad_info) {}
    uint32_t get_subsong_count() override { return m_count; }
    // Index 2 gives 20, so the third track of a.tone is titled "a.tone #20", and code that passes
    // an index where an identifier belongs gets a different title.
    uint32_t get_subsong(uint32_t index) override { return index * 10; } // identifiers differ from indexes
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        // Thrown here and not on opening, so the track count and the file stats can still be had.
        if (m_bad_info) throw exception_io_data("unreadable tags");
        info.replace_meta_field("title", (m_name + " #" + std::to_string(subsong)).c_str());
    }
    t_filestats get_file_stats(abort_callback&) override { return {m_size, 99}; }
    t_filestats2 get_file_stats_ex(uint32_t, abort_callback&) override {
        t_filestats2 s;
        s.m_size = m_size;
        s.m_timestamp = 99;
        return s;
    }

private:
    std::string m_name;
    uint32_t m_count;
    t_filesize m_size;
    bool m_bad_info;
};

class test_input_manager : public input_manager_v2 {
public:
    service_ptr open(const GUID&, file_ptr, const char*, abort_callback&, GUID*) override { return {}; }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback& abort, GUID*) override {
        // Only info readers are expected to be asked for; another class fails the test, but the
        // call goes on.
        EXPECT_EQ(cls, input_info_reader::class_guid);
        {
            // Held for the push_back only, so several threads can read files at the same time.
            std::lock_guard g(m_lock);
            // Written down before the extension is looked at, so paths that fail to open are
            // listed too.
            opened.push_back(path);
        }
        const zcl::stringLite ext = filesystem::g_get_extension(path);
        const std::string extension = ext.c_str();
        // These refusals come before anything is read, so a .broken or .locked path needs no file
        // behind it.
        if (extension == "broken") throw exception_io_data("damaged");
        if (extension == "locked") throw exception_io_denied();
        if (extension != "tone" && extension != "badinfo") throw exception_io_unsupported_format();
        const std::string content = read_content(hint, path, abort);
        uint32_t count = 1;
        // The prefix is nine characters long: "subsongs=3" leaves "3" and gives three tracks,
        // while content without the prefix is one track. Digits must follow the prefix, as
        // std::stoul throws otherwise.
        if (content.rfind("subsongs=", 0) == 0) count = static_cast<uint32_t>(std::stoul(content.substr(9)));
        const std::string full = path;
        // The name starts after the last slash or bar. With neither, find_last_of gives npos, and
        // npos + 1 wraps to 0, so the whole path is the name.
        const std::string name = full.substr(full.find_last_of("/|") + 1);
        out = new service_impl_t<test_info_reader>(name, count, content.size(), extension == "badinfo");
    }
    std::vector<std::string> opened_paths() {
        std::lock_guard g(m_lock);
        return opened;
    }

private:
    std::mutex m_lock; // guards opened
    std::vector<std::string> opened;
};

// A playlist format that keeps one location per line. Reading reports each
// line as an entry from the playlist, through the decoder like any path.
class line_playlist : public playlist_loader {
public:
    line_playlist(std::string extension, bool writes, std::string magic = {}, std::string content_type = {})
        : m_extension(std::move(extension)), m_writes(writes), m_magic(std::move(magic)),
          m_content_type(std::move(content_type)) {}

    void open(const char* path, const file_ptr& f, playlist_loader_callback& callback,
              abort_callback& abort) override {
        zcl::stringLite text;
        // Reads from where f stands, without the reopen that read_content does, so the caller
        // hands it over at its start.
        f->read_till_eof(text, SIZE_MAX, abort);
        std::string content(text.c_str(), text.length());
        // Kept before the magic is checked, so refused content is listed too, while read_paths
        // holds only what was accepted.
        reads.push_back(content);
        // rfind with position 0 can match only at the start, so this asks whether the content
        // begins with the magic.
        if (!m_magic.empty() && content.rfind(m_magic, 0) != 0) throw exception_io_unsupported_format();
        read_paths.push_back(path);
        // With magic "M:" and content "M:a\n\nb", at goes from 2 to 4 after "a", to 5 after the
        // empty line and to 7 after "b", which is past the size of 6 and ends the loop.
        std::size_t at = m_magic.size();
        while (at < content.size()) {
            std::size_t end = content.find('\n', at);
            if (end == std::string::npos) end = content.size();
            const std::string line = content.substr(at, end - at);
            // Must move on before the check for an empty line; the continue below would otherwise
            // look at the same line for ever.
            at = end + 1;
            if (line.empty()) continue;
            metadb_handle_ptr handle;
            // The receiver makes the handle; a line carries only a path, so the subsong is 0.
            callback.handle_create(handle, playable_location(line.c_str(), 0));
            callback.on_entry(handle, playlist_loader_callback::entry_from_playlist, t_filestats(), true);
        }
    }
    void write(const char*, const file_ptr& f, const metadb_handle_list_t& handles,
               abort_callback& abort) override {
        if (fail_writes) throw exception_io_denied("disc full of test data");
        // The magic goes first so that open accepts what was written. Only paths are written, so
        // every track reads back with subsong 0.
        std::string out = m_magic;
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            out += std::string(handles[i]->get_location().get_path()) + "\n";
        f->write(out.data(), out.size(), abort);
        ++writes;
    }
    const char* get_extension() override { return m_extension.c_str(); }
    bool can_write() override { return m_writes; }
    bool is_our_content_type(const char* type) override {
        // The empty check comes first, so a format without a content type claims none.
        return !m_content_type.empty() && content_type_equals(type, m_content_type.c_str());
    }
    bool is_associatable() override { return true; }

    std::vector<std::string> reads;      // every content it was given
    std::vector<std::string> read_paths; // paths it read as its own
    int writes = 0;
    bool fail_writes = false;

private:
    std::string m_extension;
    bool m_writes;
    std::string m_magic;
    std::string m_content_type;
};

// ---- An archive format of the tests' own ----
// Records of "<name length>:<name><content length>:<content>", which nest.

inline std::string make_archive(const std::vector<std::pair<std::string, std::string>>& members) {
    // One member "a.tone" with content "xyz" gives "6:a.tone3:xyz". Since lengths are counted,
    // names and contents may hold colons, digits or a whole archive.
    std::string out;
    for (const auto& [name, content] : members)
        out += std::to_string(name.size()) + ":" + name + std::to_string(content.size()) + ":" + content;
    return out;
}

// Undoes make_archive, keeping order and duplicates; empty data gives no members.
inline std::vector<std::pair<std::string, std::string>> parse_archive(const std::string& data) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    // Reads one counted part and moves at past it. On "6:a.tone3:xyz" the first call finds the
    // colon at 1, takes 6 characters and sets at to 8; the second finds it at 9, takes 3 and sets
    // at to 13, the size, which ends the loop.
    auto take = [&]() {
        const std::size_t colon = data.find(':', at);
        if (colon == std::string::npos) throw exception_io_data("not a test archive");
        const std::size_t n = std::stoul(data.substr(at, colon - at));
        if (colon + 1 + n > data.size()) throw exception_io_data("truncated test archive");
        std::string part = data.substr(colon + 1, n);
        at = colon + 1 + n;
        return part;
    };
    while (at < data.size()) {
        // Two statements, because the order counts: as arguments of one call the two takes could
        // run either way round. A name with nothing after it fails in the second take.
        std::string name = take();
        std::string content = take();
        out.emplace_back(std::move(name), std::move(content));
    }
    return out;
}

class test_archive : public archive_impl {
public:
    bool is_our_archive(const char* path) override {
        // Goes by the extension alone; the content is not looked at until the archive is listed or
        // a member is asked for.
        const zcl::stringLite ext = filesystem::g_get_extension(path);
        return std::string(ext.c_str()) == "zip";
    }
    const char* get_archive_type() override { return "testzip"; }
    void archive_list(const char* path, const file_ptr& reader, archive_callback& callback,
                      bool want_readers) override {
        listed.push_back(path);
        // The callback doubles as the abort callback. The whole archive is parsed before the first
        // entry is reported, so damaged data throws without a partial listing.
        for (const auto& [name, content] : parse_archive(read_content(reader, path, callback))) {
            zcl::stringLite member;
            make_unpack_path(member, path, name.c_str(), "testzip");
            file_ptr member_reader;
            if (want_readers) member_reader = member_file(content);
            // False from the callback ends the listing without an error.
            if (!callback.on_entry(this, member.c_str(), t_filestats{content.size(), 5}, member_reader))
                return;
        }
    }
    t_filestats2 get_stats_in_archive(const char* archive_path, const char* member_path, uint32_t,
                                      abort_callback& abort) override {
        t_filestats2 s;
        // The archive is read and parsed anew for each question, and a missing member throws
        // exception_io_not_found. Only the size is set.
        s.m_size = find(archive_path, member_path, abort).size();
        return s;
    }
    void open_archive(file_ptr& out, const char* archive_path, const char* member_path,
                      abort_callback& abort) override {
        out = member_file(find(archive_path, member_path, abort));
    }

    std::vector<std::string> listed;

private:
    static file_ptr member_file(const std::string& content) {
        file_script script;
        script.content = content;
        return new service_impl_t<scripted_file>(script);
    }
    static std::string find(const char* archive_path, const char* member_path, abort_callback& abort) {
        // The null reader makes read_content open archive_path through the file systems, so the
        // archive must be reachable there. Names must match exactly, and the first of two equal
        // ones wins.
        for (const auto& [name, content] : parse_archive(read_content(nullptr, archive_path, abort)))
            if (name == member_path) return content;
        throw exception_io_not_found();
    }
};

// ---- File systems in memory ----

// Paths are "<scheme>://<rest>"; folders are items whose children the test
// lists. Answers content types (as a web server does) when asked to.
class memory_filesystem : public filesystem {
public:
    // A folder needs an item of its own with folder set; adding d/x does not make d.
    struct item {
        std::string content;
        std::string content_type;
        bool folder = false;
    };

    memory_filesystem(std::string scheme, bool remote, bool content_types)
        : m_scheme(std::move(scheme)), m_remote(remote), m_content_types(content_types) {}

    void add(const std::string& path, item value) { items[path] = std::move(value); }

    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!is_our_path(path)) return false;
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return has_scheme(path, m_scheme.c_str()); }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        out.set_bounded(path);
        return true;
    }
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback&) override {
        // Counted first, so refused and failed opens count too.
        ++opens;
        if (mode != open_mode_read) throw exception_io_denied();
        auto it = items.find(path);
        if (it == items.end()) throw exception_io_not_found();
        file_script script;
        // A copy: a file already open keeps its content when the test changes the item.
        script.content = it->second.content;
        script.content_type = it->second.content_type;
        script.remote = m_remote;
        out = new service_impl_t<scripted_file>(script);
    }
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return m_remote; }
    void get_stats(const char* path, t_filestats& stats, bool& writable, abort_callback&) override {
        auto it = items.find(path);
        if (it == items.end()) throw exception_io_not_found();
        // A folder answers with the length of its content, 0 unless the test gave it some; the
        // other stats fields are not touched.
        stats.m_size = it->second.content.size();
        writable = false;
    }
    void create_directory(const char*, abort_callback&) override { throw exception_io_denied(); }
    void list_directory(const char* path, directory_callback& callback, abort_callback& abort) override {
        ++listings;
        auto it = items.find(path);
        if (it == items.end()) throw exception_io_not_found();
        if (!it->second.folder) throw exception_io_not_directory();
        // The slash keeps siblings out: for folder d the prefix is "d/", so dx does not match.
        // path itself must come without a slash at the end.
        const std::string prefix = std::string(path) + "/";
        for (const auto& [name, value] : items) {
            // Direct children only: with prefix "d/", d/x.tone passes, while d/e/y.tone has a
            // further slash and is left for the listing of d/e.
            if (name.rfind(prefix, 0) != 0 || name.find('/', prefix.size()) != std::string::npos) continue;
            if (!callback.on_entry(this, abort, name.c_str(), value.folder,
                                   t_filestats{value.content.size(), 7}))
                return;
        }
    }
    bool supports_content_types() override { return m_content_types; }

    std::map<std::string, item> items; // sorted, so listings come in name order
    int opens = 0;
    int listings = 0;

private:
    std::string m_scheme;
    bool m_remote;
    bool m_content_types;
};

} // namespace sdk_test
