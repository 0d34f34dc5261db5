/*
 * Builds one registry for the whole process on first use, and lets each scope put its own
 * temporary folder, configuration store and recording console into it and clear them out at its
 * end. Scopes must follow one another, since a second one's constructor drops the services of the
 * first. Test inputs are made from a spec, and their opens meet in open_v3, which counts the call,
 * then throws or makes a track or a writer. Titles that writers commit go to a static map that no
 * scope clears.
 */
#include "playback_test_env.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/system/main_loop.h"
#include "player/filesystems/local_filesystem.h"
#include "sdk/service/console.h"

extern char** environ;

namespace playback_test {

// Clears everything and then adds the local file system again, so for a moment none is registered:
// no other thread should look up services meanwhile.
void registry::reset() {
    clear();
    add(tamberlyne_io::filesystem::class_guid, tamberlyne_io::local_filesystem_get().get_ptr());
}

// The lambda runs once, on the first call, and what it makes is never deleted, so the reference
// stays valid while other statics are destroyed at exit. Call this before running code that finds
// services through g_core_api.
registry& core() {
    static registry* made = [] {
        auto* r = new registry();
        r->profile_path.clear(); // until a scope makes its folder
        // The file system goes in before g_core_api is set, so a lookup through that pointer
        // doesn't meet an empty registry.
        r->reset();
        g_core_api = r;
        services_available = true;
        return r;
    }();
    return *made;
}

namespace {

// Appends to a vector it doesn't own. The scope that owns the vector takes the sink out of the
// registry before its members are destroyed.
class recording_sink : public console_sink {
public:
    explicit recording_sink(std::vector<std::string>& lines) : m_lines(lines) {}
    void print(const char* text, std::ptrdiff_t length) override {
        // A negative length means the text ends at its null character; otherwise just that many
        // characters are copied. For "abc", a length of 2 keeps "ab" and -1 keeps "abc".
        m_lines.emplace_back(text, length < 0 ? std::strlen(text) : std::size_t(length));
    }

private:
    std::vector<std::string>& m_lines;
};

} // namespace

// Resets first, so services a test registered outside a scope don't leak into this one. The folder
// must exist before the store is made, because the store's options carry its path.
scope::scope() {
    registry& r = core();
    r.reset();
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tam_playback_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    r.profile_path = folder;
    config_store_impl::options opts;
    opts.folder = folder;
    // Runs posted work at once on the calling thread, so it is done when the post returns and
    // tests need no running main loop.
    opts.poster = [](std::function<void()> fn) { fn(); };
    store = new service_impl_t<config_store_impl>(opts);
    // The registry and the member hold the same object: code under test finds it as a service,
    // while the test reaches the implementation through store.
    r.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
    r.add<console_sink>(new service_impl_t<recording_sink>(console_lines));
}

// The registry lets go first, then the scope's own reference, and the folder is deleted last, when
// the scope no longer holds a store that works in it.
scope::~scope() {
    core().reset();
    store.release();
    std::error_code ignored;
    // The error_code form reports a failed removal without a filesystem_error, which would end the
    // program if it left a destructor.
    std::filesystem::remove_all(folder, ignored);
}

std::string scope::write_file(const char* name, const std::string& content) {
    const std::string path = folder + "/" + name;
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is returned. An existing file is replaced; a name with a subfolder needs that
    // folder made first.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string scope::read_file(const std::string& path) {
    return file_content(path);
}

// A file that can't be opened gives an empty string, just as an empty file does, so check for
// existence separately where it matters.
std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Finds args[0] through PATH and waits for the program to end. A result of -1 means it didn't
// start or was ended by a signal. args must hold at least the program's name.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn call; the list has to end with a
    // null pointer.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// All of n goes into the first field, so different numbers give different GUIDs; the last byte
// repeats its low eight bits. For n = 258 the first field is 0x70000102 and the last byte 2.
GUID make_guid(uint32_t n) {
    return GUID{0x70000000u + n, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, uint8_t(n)}};
}

// Handed out by reference, so a test can preset titles or clear those an earlier test left.
std::map<std::string, std::string>& written_titles() {
    static std::map<std::string, std::string> titles;
    return titles;
}

namespace {

// A track without audio: run returns false on its first call, so decoding ends at once. The title
// it reports tells a test which input was chosen.
class test_track : public input_decoder {
public:
    test_track(std::string input_name, std::string path)
        : m_name(std::move(input_name)), m_path(std::move(path)) {}
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        info.replace_meta_field("title", m_name.c_str());
    }
    t_filestats get_file_stats(abort_callback&) override { return {}; }
    void initialize(uint32_t, uint32_t, abort_callback&) override {}
    bool run(audio_chunk&, abort_callback&) override { return false; }
    void seek(double, abort_callback&) override {}
    bool can_seek() override { return false; }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback&) override {}

private:
    std::string m_name;
    std::string m_path;
};

// Writes in two steps without touching a file: update_info keeps the title here, and commit moves
// it to the shared map. A writer dropped before commit leaves the map as it was.
class test_writer : public input_info_writer {
public:
    explicit test_writer(std::string path) : m_path(std::move(path)) {}
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        auto it = written_titles().find(m_path);
        // A path with no committed title leaves info as the caller passed it.
        if (it != written_titles().end()) info.replace_meta_field("title", it->second.c_str());
    }
    t_filestats get_file_stats(abort_callback&) override { return {}; }
    void update_info(uint32_t, const file_info& info, abort_callback&) override {
        m_pending = info.meta_value_by_name("title");
        // Tells an update with an empty title from no update at all, so a commit alone adds no
        // entry to the map.
        m_dirty = true;
    }
    void commit(abort_callback&) override {
        if (m_dirty) written_titles()[m_path] = m_pending;
    }

private:
    std::string m_path;
    std::string m_pending;
    bool m_dirty = false;
};

// Compares without regard to case, so "MP3" matches a listed "mp3". An empty list matches nothing;
// text must not be null.
bool has(const std::vector<std::string>& list, const char* text) {
    for (const auto& item : list)
        if (strcasecmp(item.c_str(), text) == 0) return true;
    return false;
}

} // namespace

// The typed opens below all go through open_v3, so counting and the failures set in the spec act
// the same whichever way a caller opens.
class test_input : public input_entry_v4, public input_entry_content_claim {
public:
    using t_service_interfaces = service_interface_list<input_entry_v4, input_entry_content_claim>;

    // A null record is replaced by a private one, so the methods can write to it without checking.
    test_input(input_spec spec, std::shared_ptr<input_record> record)
        : m_spec(std::move(spec)), m_record(record ? record : std::make_shared<input_record>()) {}

    bool is_our_content_type(const char* type) override { return has(m_spec.content_types, type); }
    bool is_our_path(const char*, const char* extension) override {
        return has(m_spec.extensions, extension);
    }
    void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                           abort_callback& abort) override {
        // If open_v3 throws, out has not been touched. Otherwise the general pointer it fills is
        // queried for the interface the caller asked for.
        service_ptr made;
        open_v3(made, input_decoder::class_guid, hint, path, nullptr, abort);
        service_query_forced(out, made);
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                            abort_callback& abort) override {
        service_ptr made;
        open_v3(made, input_info_reader::class_guid, hint, path, nullptr, abort);
        service_query_forced(out, made);
    }
    void open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                             abort_callback& abort) override {
        service_ptr made;
        open_v3(made, input_info_writer::class_guid, hint, path, nullptr, abort);
        service_query_forced(out, made);
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return m_spec.flags; }
    GUID get_guid() override { return m_spec.guid; }
    const char* get_name() override { return m_spec.name.c_str(); }
    GUID get_preferences_guid() override { return m_spec.page; }
    bool is_low_merit() override { return m_spec.wants_last; }
    void open_v3(service_ptr& out, const GUID& cls, file_ptr, const char* path,
                 const service_ptr_t<event_logger>&, abort_callback&) override {
        // Counted before the result is looked at, so failed opens count too: two tries at a
        // damaged input leave opens at 2.
        ++m_record->opens;
        switch (m_spec.result) {
        case open_result::unsupported:
            throw tamberlyne_io::exception_io_unsupported_format();
        case open_result::data_error:
            throw tamberlyne_io::exception_io_data("damaged");
        case open_result::success:
            break;
        }
        // A decoder and an info reader are both served by a test_track, and only writing gets a
        // test_writer. Another class throws, though its open has been counted.
        if (cls == input_info_writer::class_guid)
            out = static_cast<input_info_writer*>(new service_impl_t<test_writer>(path));
        else if (cls == input_decoder::class_guid || cls == input_info_reader::class_guid)
            out = static_cast<input_decoder*>(new service_impl_t<test_track>(m_spec.name, path));
        else
            throw zcl::exception_not_implemented();
    }
    bool reserved_15() override { return false; }
    bool claims_content(const void* head, std::size_t head_size, uint64_t) override {
        // Kept before the answer is worked out, so a test can see how much the caller read even
        // when the claim is refused.
        m_record->last_head_size = head_size;
        // The size test keeps memcmp inside the head: a four-byte magic refuses a three-byte head
        // unread. An empty magic claims nothing.
        return !m_spec.magic.empty() && head_size >= m_spec.magic.size() &&
               std::memcmp(head, m_spec.magic.data(), m_spec.magic.size()) == 0;
    }

private:
    input_spec m_spec;
    std::shared_ptr<input_record> m_record;
};

service_ptr_t<input_entry> make_input(const input_spec& spec, std::shared_ptr<input_record> record) {
    return static_cast<input_entry_v4*>(new service_impl_t<test_input>(spec, record));
}

namespace {

// Implements just the basic interface, so callers have to manage without open_v3 and get_guid. Its
// opens keep no record and don't fail by design.
class legacy_input : public input_entry {
public:
    explicit legacy_input(std::vector<std::string> extensions) : m_extensions(std::move(extensions)) {}
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override { return has(m_extensions, extension); }
    void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr, const char* path,
                           abort_callback&) override {
        out = new service_impl_t<test_track>("legacy", path);
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr, const char* path,
                            abort_callback&) override {
        out = new service_impl_t<test_track>("legacy", path);
    }
    void open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr, const char* path,
                             abort_callback&) override {
        out = new service_impl_t<test_writer>(path);
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }

private:
    std::vector<std::string> m_extensions;
};

// A read-only file in memory. Reads, seeks, reopens and questions about size, position and type
// are counted; refused writes and resizes, can_seek and is_remote are not. The counter belongs to
// the caller and must outlive the file.
class typed_file : public tamberlyne_io::file {
public:
    typed_file(std::string content, std::string type, int* calls)
        : m_content(std::move(content)), m_type(std::move(type)), m_calls(calls) {}
    std::size_t read(void* buffer, std::size_t bytes, abort_callback&) override {
        count();
        // seek keeps m_pos within the content, so the subtraction can't wrap. With 10 bytes and
        // the position at 8, a read of 4 gives 2 and the next gives 0.
        const std::size_t n = std::min(bytes, m_content.size() - m_pos);
        std::memcpy(buffer, m_content.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    void write(const void*, std::size_t, abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    tamberlyne_io::t_filesize get_size(abort_callback&) override {
        count();
        return m_content.size();
    }
    tamberlyne_io::t_filesize get_position(abort_callback&) override {
        count();
        return m_pos;
    }
    void resize(tamberlyne_io::t_filesize, abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void seek(tamberlyne_io::t_filesize position, abort_callback&) override {
        count();
        // The position just past the last byte is allowed, and a read there returns 0.
        if (position > m_content.size()) throw tamberlyne_io::exception_io_seek_out_of_range();
        m_pos = std::size_t(position);
    }
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base& out) override {
        count();
        // An empty type stands for a file that reports none, and out is left alone.
        if (m_type.empty()) return false;
        out.set_bounded(m_type.c_str());
        return true;
    }
    void reopen(abort_callback&) override {
        count();
        m_pos = 0;
    }
    bool is_remote() override { return false; }

private:
    void count() {
        if (m_calls) ++*m_calls;
    }
    std::string m_content;
    std::string m_type;
    int* m_calls;
    std::size_t m_pos = 0;
};

} // namespace

service_ptr_t<input_entry> make_legacy_input(const std::vector<std::string>& extensions) {
    return new service_impl_t<legacy_input>(extensions);
}

// A null content_type becomes an empty string, as std::string can't be built from null; a null
// calls pointer turns counting off.
service_ptr_t<tamberlyne_io::file> make_typed_file(const std::string& content, const char* content_type,
                                                   int* calls) {
    return new service_impl_t<typed_file>(content, content_type ? content_type : "", calls);
}

} // namespace playback_test
