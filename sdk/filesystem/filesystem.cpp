/*
 * Turns a path into the registered file system that claims it and forwards opens, stats, moves,
 * listings and name queries to that service. The lookup goes through a process-wide cache keyed by
 * a folded form of the scheme; a miss walks the registry in order and records the position that
 * answered. On top of it sit path-level functions, which query for the newest interface a file
 * system offers and otherwise assemble the answer from the older calls. The later parts give the
 * interfaces their default bodies, so an implementer of a newer interface gets the older calls for
 * free. Failures travel as exception_io types, and several functions depend on which type arrives.
 */
#include "sdk/filesystem/filesystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "foundation/zcl/paths.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/service/core_api.h"

namespace tamberlyne_io {
namespace {
// Declared ahead because directory_exists_ calls it before its definition below; the separate
// unnamed namespace blocks are one namespace within this source.
bool directory_exists_by_listing(filesystem* fs, const char* path, abort_callback& abort);
} // namespace

// ---- Finding the file system of a path ----

uint64_t filesystem_scheme_key(const char* path) {
    const char* end = std::strstr(path, "://");
    if (end == nullptr || end == path) return 0;
    uint8_t key[8] = {};
    for (std::size_t i = 0; path + i < end; ++i) {
        uint8_t c = static_cast<uint8_t>(path[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
        key[i % 8] ^= c;
    }
    uint64_t out;
    // The byte order of the number depends on the machine, so the key is fit for use within the
    // process but not for storing.
    std::memcpy(&out, key, 8);
    return out;
}

namespace {

// FNV-1a over the eight bytes of the key, lowest byte first. It spreads keys of short schemes,
// whose upper bytes are zero, over the whole hash range.
struct fnv1a_hash {
    std::size_t operator()(uint64_t key) const noexcept {
        uint64_t h = 0xCBF29CE484222325ULL;
        for (int i = 0; i < 8; ++i) {
            h ^= (key >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ULL;
        }
        return static_cast<std::size_t>(h);
    }
};

// The registry a cache was filled from: the core API object and its list of
// file systems. Tests install registries of their own and the core may
// rebuild its index; the services such a registry handed out may be gone
// with it (single-instance objects do not count references, so holding one
// keeps nothing alive). The cache therefore keeps the position of a service
// in the list, never the service, takes the service from the live registry
// on every hit, and starts afresh whenever the registry differs.
struct registry_identity {
    // All three fields take part in the comparison: another API object, another class entry or a
    // different number of services makes the cached positions meaningless.
    core_api_interface* api = nullptr;
    service_class_ref cls = nullptr;
    std::size_t count = 0;
    friend bool operator==(const registry_identity&, const registry_identity&) = default;
};

registry_identity current_registry() {
    registry_identity id;
    id.api = g_core_api;
    // Before the core is installed the count stays 0, which filesystem_for_path takes as "nobody
    // claims anything" without touching the cache.
    if (id.api != nullptr) {
        id.cls = id.api->find_service_class(filesystem::class_guid);
        id.count = id.api->count_services(id.cls);
    }
    return id;
}

// The service at a cached position of the registry's list, when it claims
// the path.
bool claiming_service(filesystem::ptr& out, const registry_identity& id, std::size_t position,
                      const char* path) {
    service_ptr created;
    // The position is checked against the count taken in the same snapshot. On any false return,
    // out keeps what it held.
    if (position >= id.count || !id.api->create_service(created, id.cls, position)) return false;
    filesystem::ptr fs = static_cast<filesystem*>(created.get_ptr());
    if (!fs->is_our_path(path)) return false;
    out = std::move(fs);
    return true;
}

// Scheme key -> positions in the registry's list of file systems, in the
// order they were cached, which is the order they are asked in. Only grows
// while the registry stays the same.
class scheme_cache {
public:
    // Size of the caller's stack array. Positions are copied out in small groups so that no lock
    // is held while a file system is asked about the path, and no allocation is needed on a hit.
    static constexpr std::size_t batch = 4;

    // Copies up to `batch` positions cached for the key, after the first
    // `skip` of them; none when the cache belongs to another registry.
    std::size_t find(const registry_identity& id, uint64_t key, std::size_t skip, std::size_t (&out)[batch]) {
        std::shared_lock lock(m_lock);
        // A cache filled from another registry counts as empty here. Clearing it needs the
        // exclusive lock and is left to insert.
        if (id != m_identity) return 0;
        auto it = m_map.find(key);
        if (it == m_map.end()) return 0;
        const std::vector<std::size_t>& positions = it->second;
        std::size_t n = 0;
        for (std::size_t i = skip; i < positions.size() && n < batch; ++i)
            out[n++] = positions[i];
        return n;
    }
    void insert(const registry_identity& id, uint64_t key, std::size_t position) {
        std::unique_lock lock(m_lock);
        // The identity is compared again under the exclusive lock; old positions must be dropped
        // before the first one of the new registry goes in, or the two would mix.
        if (id != m_identity) {
            m_map.clear();
            m_identity = id;
        }
        // Another thread may have missed and enumerated at the same time; it
        // found the same position, since the walk is in registry order.
        std::vector<std::size_t>& positions = m_map[key];
        if (std::find(positions.begin(), positions.end(), position) == positions.end())
            positions.push_back(position);
    }

private:
    std::shared_mutex m_lock; // guards m_identity and m_map
    registry_identity m_identity;
    std::unordered_map<uint64_t, std::vector<std::size_t>, fnv1a_hash> m_map;
};

// Built on first use, which C++ makes thread-safe, so lookups during static initialisation of
// other sources find it ready.
scheme_cache& cache() {
    static scheme_cache instance;
    return instance;
}

} // namespace

// Asks the cached positions first, then walks the whole registry. Returns false with out untouched
// when no file system claims the path.
bool filesystem_for_path(filesystem::ptr& out, const char* path) {
    const registry_identity id = current_registry();
    if (id.count == 0) return false;
    const uint64_t key = filesystem_scheme_key(path);
    std::size_t positions[scheme_cache::batch];
    for (std::size_t skip = 0;;) {
        const std::size_t n = cache().find(id, key, skip, positions);
        for (std::size_t i = 0; i < n; ++i)
            if (claiming_service(out, id, positions[i], path)) return true;
        // A group that is not full was the last one. With 6 cached positions the calls return 4
        // and then 2; with exactly 4 they return 4 and then 0. If another thread refills the cache
        // for a different registry in between, find returns 0 and the walk below decides.
        if (n < scheme_cache::batch) break;
        skip += n;
    }
    service_enum_t<filesystem> e;
    filesystem::ptr fs;
    // position must advance once for each service the enumeration yields, since it is what
    // create_service is later given on a hit.
    for (std::size_t position = 0; e.next(fs); ++position) {
        if (fs->is_our_path(path)) {
            cache().insert(id, key, position);
            out = std::move(fs);
            return true;
        }
    }
    return false;
}

// An empty pointer means that no file system claims the path; callers must test it before use. The
// checked form below raises instead.
filesystem::ptr filesystem::g_get_interface(const char* path) {
    ptr out;
    filesystem_for_path(out, path);
    return out;
}

filesystem::ptr filesystem::g_get_interface_checked(const char* path) {
    ptr out;
    if (!filesystem_for_path(out, path)) throw exception_io_no_handler_for_path();
    return out;
}

// ---- Retry rule ----

namespace {
// A steady clock, so setting the system time can neither cut a retry short nor prolong it.
uint64_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Runs op until it succeeds, fails with something not retriable, or fails after timeout seconds
// have passed. Since op may run many times, it must be repeatable from the start after a failure.
// The time is looked at only after a failure, so op runs at least once whatever the timeout, and a
// slow op can overrun it.
template <typename Retriable>
void retry_rule(double timeout, abort_callback& abort, const std::function<void()>& op, Retriable retriable) {
    if (!op) throw std::bad_function_call();
    const uint64_t start = tick_ms();
    for (;;) {
        try {
            op();
            return;
        } catch (const exception_io& e) {
            if (!retriable(e)) throw;
            // With a timeout of 0.5, a failure at 480 ms is retried and one at 501 ms is passed
            // on. The bare throw keeps the exception's own type, so the caller sees the last real
            // failure.
            if (static_cast<double>(tick_ms() - start) * 0.001 > timeout) throw;
        }
        // Waiting outside the handler lets the caught exception be released first, and the wait
        // takes the abort token so that a long retry can be cancelled.
        abort_sleep(abort, 0.05);
    }
}

bool is_sharing_violation(const exception_io& e) {
    return dynamic_cast<const exception_io_sharing_violation*>(&e) != nullptr;
}
} // namespace

void filesystem::g_retry_on_sharing_violation(double timeout, abort_callback& abort,
                                              const std::function<void()>& op) {
    retry_rule(timeout, abort, op, is_sharing_violation);
}

// ---- Path-level functions ----

void filesystem::g_open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    uCallStackTracker label("filesystem::g_open");
    g_get_interface_checked(path)->open(out, path, mode, abort);
}

file_ptr filesystem::g_open(const char* path, t_open_mode mode, abort_callback& abort) {
    file_ptr out;
    g_open(out, path, mode, abort);
    return out;
}

void filesystem::g_open_timed(file_ptr& out, const char* path, t_open_mode mode, double timeout,
                              abort_callback& abort) {
    // The lookup is repeated along with the open on each try; a path nobody claims fails at once,
    // as that is not a sharing violation.
    g_retry_on_sharing_violation(timeout, abort, [&] { g_open(out, path, mode, abort); });
}

// True only when stat proves the absence. ENOTDIR covers a path such as "/a/song.flac/b", where a
// parent is a plain file. False means "not known to be absent": other schemes, relative paths and
// errors such as a denied folder all end there.
bool filesystem::g_local_path_absent(const char* path) {
    strip_file_scheme(path);
    if (path[0] != '/') return false;
    struct stat st;
    return ::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool filesystem::g_local_path_is_file(const char* path) {
    strip_file_scheme(path);
    if (path[0] != '/') return false;
    struct stat st;
    // stat follows symbolic links, so a link to a file counts and a dangling one does not.
    // Whatever is not a directory passes, devices and pipes included.
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Only exception_io_not_found becomes false. Other failures reach the caller, who would otherwise
// take an unreadable item for a missing one.
bool filesystem::g_exists(const char* path, abort_callback& abort) {
    t_filestats stats;
    bool writable;
    try {
        g_get_stats(path, stats, writable, abort);
        return true;
    } catch (const exception_io_not_found&) {
        return false;
    }
}

void filesystem::g_get_stats(const char* path, t_filestats& stats, bool& is_writable, abort_callback& abort) {
    uCallStackTracker label("filesystem::g_get_stats");
    g_get_interface_checked(path)->get_stats(path, stats, is_writable, abort);
}

void filesystem::g_remove(const char* path, abort_callback& abort) {
    g_get_interface_checked(path)->remove(path, abort);
}

void filesystem::g_remove_timed(const char* path, double timeout, abort_callback& abort) {
    // Removal also meets virus scanners and indexers that hold the item
    // without sharing delete, which shows up as access denied.
    retry_rule(
        timeout, abort, [&] { g_remove(path, abort); },
        [](const exception_io& e) {
            return is_sharing_violation(e) || dynamic_cast<const exception_io_denied*>(&e) != nullptr ||
                   dynamic_cast<const exception_io_already_exists*>(&e) != nullptr;
        });
}

void filesystem::g_create_directory(const char* path, abort_callback& abort) {
    g_get_interface_checked(path)->create_directory(path, abort);
}

// One file system must claim both paths, as move is a single call on one service. If each path has
// a different owner, this raises exception_io_no_handler_for_path and copies nothing.
void filesystem::g_move(const char* from, const char* to, abort_callback& abort) {
    service_enum_t<filesystem> e;
    ptr fs;
    while (e.next(fs)) {
        if (fs->is_our_path(from) && fs->is_our_path(to)) {
            fs->move(from, to, abort);
            return;
        }
    }
    throw exception_io_no_handler_for_path();
}

void filesystem::g_move_ex(const char* from, const char* to, abort_callback& abort) {
    ptr fs = g_get_interface_checked(from);
    // The owner of the source usually claims the target too, which saves the walk. If it does not,
    // g_move still looks for another file system that claims both.
    if (fs->is_our_path(to))
        fs->move(from, to, abort);
    else
        g_move(from, to, abort);
}

bool filesystem::g_relative_path_parse(const char* relative, const char* base, zcl::string_base& out) {
    service_enum_t<filesystem> e;
    ptr fs;
    // A relative path has no scheme to look up, so each file system is offered the pair in
    // registry order and the first to accept wins.
    while (e.next(fs)) {
        if (fs->relative_path_parse(relative, base, out)) return true;
    }
    return false;
}

bool filesystem::g_relative_path_create(const char* path, const char* base, zcl::string_base& out) {
    ptr fs = g_get_interface(path);
    return fs.is_valid() && fs->relative_path_create(path, base, out);
}

bool filesystem::g_is_remote(const char* path) {
    ptr fs = g_get_interface(path);
    return fs.is_valid() && fs->is_remote(path);
}

bool filesystem::g_is_remote_or_unrecognized(const char* path) {
    ptr fs = g_get_interface(path);
    // Differs from g_is_remote only for a path nobody claims: there the answer is true, here for
    // callers that must treat the unknown as slow, while g_is_remote says false.
    return fs.is_empty() || fs->is_remote(path);
}

void filesystem::g_get_canonical_path(const char* path, zcl::string_base& out) {
    service_enum_t<filesystem> e;
    ptr fs;
    while (e.next(fs)) {
        if (fs->get_canonical_path(path, out)) return;
    }
    // Nobody recognised the path, so it is handed back as given; out is filled on every normal
    // return.
    out.set_bounded(path);
}

void filesystem::g_get_display_path(const char* path, zcl::string_base& out) {
    ptr fs = g_get_interface(path);
    if (fs.is_empty() || !fs->get_display_path(path, out)) out.set_bounded(path);
}

namespace {
bool native_path_plain(const char* path, zcl::string_base& out, abort_callback& abort) {
    const char* rest = path;
    if (filesystem::strip_file_scheme(rest) || std::strstr(path, "://") == nullptr) {
        out.set_bounded(rest);
        return true;
    }
    try {
        filesystem::ptr fs = filesystem::g_get_interface(path);
        filesystem_v3::ptr v3;
        if (fs.service_query_t(v3)) {
            tlyn::string::ptr native = v3->get_native_path(path, abort);
            if (native.is_valid()) {
                out.set_bounded(native->c_str());
                return true;
            }
        }
    } catch (const exception_aborted&) {
        // An abort must reach the caller, so it is rethrown ahead of the broad handler, which
        // turns failures into "no native form".
        throw;
    } catch (const std::exception&) {
        // A file system that fails to answer has no native form to offer.
    }
    return false;
}
} // namespace

bool filesystem::g_get_native_path(const char* path, zcl::string_base& out, abort_callback& abort) {
    if (native_path_plain(path, out, abort)) return true;
    // An archive member has no native path of its own, so the answer is that of the archive
    // holding it. The call recurses, so an archive inside an archive is unwrapped one level at a
    // time until a native path or a dead end is found.
    if (has_scheme(path, "unpack")) {
        zcl::stringLite archive, member;
        if (archive_impl::parse_unpack_path(path, archive, member))
            return g_get_native_path(archive.c_str(), out, abort);
    }
    // out receives the path even on failure, so callers must look at the result. Text without
    // "://" was already answered above, so the value returned from here is false.
    out.set_bounded(path);
    return std::strstr(path, "://") == nullptr;
}

zcl::stringLite filesystem::g_get_file_name(filesystem* fs, const char* path) {
    filesystem_v2::ptr v2;
    zcl::stringLite out;
    if (fs->service_query_t(v2)) {
        v2->extract_file_name(path, out);
        return out;
    }
    const std::size_t cut = zcl::find_last_char(path, '\\');
    out = cut == zcl::npos ? path : path + cut + 1;
    return out;
}

// held is the caller's memory between calls: passing the same pointer for a run of paths skips the
// lookup as long as that file system claims the next one. It may come back empty, in which case
// the generic path split is used.
zcl::stringLite filesystem::g_get_file_name(const char* path, ptr& held) {
    if (held.is_empty() || !held->is_our_path(path)) held = g_get_interface(path);
    if (held.is_valid()) return g_get_file_name(held.get_ptr(), path);
    return zcl::file_path_name_with_ext(path);
}

zcl::stringLite filesystem::g_get_file_name(const char* path) {
    ptr held;
    return g_get_file_name(path, held);
}

zcl::stringLite filesystem::g_get_extension(const char* path) {
    // Cutting to the file name first keeps a dot in a folder name from being taken for the start
    // of an extension.
    const zcl::stringLite name = g_get_file_name(path);
    return zcl::file_path_ext(name.c_str());
}

// Never lets a std::exception out: a failing file system reads as "no name". An empty name from
// the older interfaces is false as well.
bool filesystem::g_get_item_name(filesystem* fs, const char* path, zcl::string_base& out) {
    try {
        filesystem_v3::ptr v3;
        if (fs->service_query_t(v3)) return v3->get_item_name(path, out);
        out.set_bounded(g_get_file_name(fs, path).c_str());
        return !out.is_empty();
    } catch (const std::exception&) {
        return false;
    }
}

void filesystem::g_read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                                   std::size_t max, abort_callback& abort) {
    ptr fs = g_get_interface_checked(path);
    filesystem_v2::ptr v2;
    if (fs.service_query_t(v2)) {
        v2->read_whole_file(path, out, content_type, max, abort);
        return;
    }
    read_whole_file_default(fs.get_ptr(), path, out, content_type, max, abort);
}

namespace {
// Converts entries of the older listing calls to the newer stats. It holds references to the
// function and must not outlive the g_list call that creates it.
class list_adapter final : public directory_callback {
public:
    list_adapter(const filesystem::list_func_t& fn, unsigned flags) : m_fn(fn), m_flags(flags) {}
    bool on_entry(filesystem*, abort_callback& abort, const char* path, bool is_folder,
                  const t_filestats& stats) override {
        throw_exception_aborted(abort);
        // list_directory takes no flags, so the choice between files and folders is made here.
        // Skipping an entry still returns true, as false would ask the listing to stop.
        if (is_folder ? !(m_flags & listMode_folders) : !(m_flags & listMode_files)) return true;
        t_filestats2 s2;
        s2.m_size = stats.m_size;
        s2.m_timestamp = stats.m_timestamp;
        s2.m_attribs = is_folder ? uint32_t(attr_folder) : 0u;
        // Only the folder bit is marked as known; read-only, hidden and the rest remain unanswered
        // rather than reported clear.
        s2.m_attribs_valid = attr_folder;
        m_fn(path, s2);
        return true;
    }

private:
    const filesystem::list_func_t& m_fn;
    unsigned m_flags;
};

// Has no filter of its own: list_directory_v3 is given the flags and is relied on to apply them.
class list_adapter_v3 final : public directory_callback_v3 {
public:
    list_adapter_v3(const filesystem::list_func_t& fn, abort_callback& abort) : m_fn(fn), m_abort(abort) {}
    bool on_entry(const char* path, const t_filestats2& stats) override {
        throw_exception_aborted(m_abort);
        m_fn(path, stats);
        return true;
    }

private:
    const filesystem::list_func_t& m_fn;
    abort_callback& m_abort;
};
} // namespace

void filesystem::g_list(filesystem* fs, const char* path, const list_func_t& fn, unsigned flags,
                        abort_callback& abort) {
    filesystem_v3::ptr v3;
    if (fs->service_query_t(v3)) {
        list_adapter_v3 callback(fn, abort);
        v3->list_directory_v3(path, callback, flags, abort);
        return;
    }
    list_adapter callback(fn, flags);
    filesystem_v2::ptr v2;
    if (fs->service_query_t(v2))
        v2->list_directory_ex(path, callback, flags, abort);
    else
        fs->list_directory(path, callback, abort);
}

// For a file system without the v3 interface the answer is pieced together from directory_exists_,
// get_stats and is_remote. A folder returns early with the folder bit alone, whatever else flags
// asks for.
t_filestats2 filesystem::g_get_stats2(filesystem* fs, const char* path, uint32_t flags,
                                      abort_callback& abort) {
    filesystem_v3::ptr v3;
    if (fs->service_query_t(v3)) return v3->get_stats2(path, flags, abort);
    t_filestats2 out;
    if (fs->directory_exists_(path, abort)) {
        out.set_attrib(attr_folder, true);
        return out;
    }
    // One get_stats call delivers all three, so asking for any of them fills in the others too.
    // When none is wanted the call is saved.
    if (flags & (stats2_size | stats2_timestamp | stats2_readonly)) {
        t_filestats stats;
        bool writable = false;
        fs->get_stats(path, stats, writable, abort);
        out.m_size = stats.m_size;
        out.m_timestamp = stats.m_timestamp;
        out.set_attrib(attr_readonly, !writable);
        out.set_attrib(attr_folder, false);
    }
    if (flags & stats2_remote) out.set_attrib(attr_remote, fs->is_remote(path));
    return out;
}

t_filestats2 filesystem::g_get_attribute_hints(filesystem* fs, const char* path) {
    service_ptr_t<filesystem_v4> v4;
    if (fs->service_query_t(v4)) return v4->get_attribute_hints(path);
    t_filestats2 out;
    out.m_attribs = fs->is_remote(path) ? (attr_remote | attr_network) : 0;
    // Both bits are marked known even when clear, so "not remote" is an answer here and not a gap.
    out.m_attribs_valid = attr_remote | attr_network;
    return out;
}

zcl::stringLite filesystem::attributes_to_text(uint32_t attributes) {
    // Indexed by bit number, so the order must follow the attribute bits. The value 5 has bits 0
    // and 2 and gives "read-only, hidden"; bits from 6 up are ignored.
    static const char* const names[] = {"read-only", "folder", "hidden", "system", "remote", "network"};
    zcl::stringLite out;
    for (unsigned bit = 0; bit < 6; ++bit) {
        if (!(attributes & (1u << bit))) continue;
        if (!out.is_empty()) out += ", ";
        out += names[bit];
    }
    return out;
}

bool filesystem::has_scheme(const char* path, const char* scheme) {
    const std::size_t n = std::strlen(scheme);
    for (std::size_t i = 0; i < n; ++i) {
        char a = path[i];
        char b = scheme[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        // A path shorter than the scheme mismatches at its terminating zero, so path + n below
        // never points past the end of the text.
        if (a != b || a == 0) return false;
    }
    return std::strncmp(path + n, "://", 3) == 0;
}

const char* filesystem::path_after_scheme(const char* path) {
    if (const char* p = std::strstr(path, "://")) return p + 3;
    if (const char* colon = std::strchr(path, ':')) {
        // A colon followed by a backslash or by nothing is a drive letter and stays: "C:\music"
        // and "C:" come back whole, while "x:track" gives "track".
        if (colon[1] != '\\' && colon[1] != 0) return colon + 1;
    }
    return path;
}

// Moves the caller's pointer into the same text, so nothing is copied and the text must outlive
// it. The match is case-sensitive, and without one the pointer stays where it was.
bool filesystem::strip_file_scheme(const char*& path) {
    if (std::strncmp(path, "file://", 7) != 0) return false;
    path += 7;
    return true;
}

bool content_type_equals(const char* content_type, const char* type) {
    std::size_t n = 0;
    while (content_type[n] != 0 && content_type[n] != ';')
        ++n;
    // Parameters after ';' do not count, nor do spaces before it: "audio/mpeg ; a=b" stops at 11
    // characters and is trimmed to 10 before the comparison, which ignores case.
    if (content_type[n] == ';') {
        while (n > 0 && content_type[n - 1] == ' ')
            --n;
    }
    return zcl::equals_nocase_ascii_counted(content_type, n, type, std::strlen(type));
}

// ---- Fallbacks for file systems without the extensions ----

void filesystem::move_overwrite_(const char* from, const char* to, abort_callback& abort) {
    filesystem_v2::ptr v2;
    if (service_query_t(v2)) {
        v2->move_overwrite(from, to, abort);
        return;
    }
    // A target that is already absent is fine. Any other failure to remove it ends the call before
    // the source has been touched.
    try {
        remove(to, abort);
    } catch (const exception_io_not_found&) {
    }
    move(from, to, abort);
}

void filesystem::replace_file_(const char* from, const char* to, abort_callback& abort) {
    filesystem_v2::ptr v2;
    if (service_query_t(v2))
        v2->replace_file(from, to, abort);
    else
        move_overwrite_(from, to, abort);
}

// An already_exists failure counts as success here, unlike with create_directory, so callers may
// ask for a folder without checking first.
void filesystem::make_directory_(const char* path, abort_callback& abort) {
    filesystem_v2::ptr v2;
    if (service_query_t(v2)) {
        v2->make_directory(path, abort);
        return;
    }
    try {
        create_directory(path, abort);
    } catch (const exception_io_already_exists&) {
    }
}

bool filesystem::directory_exists_(const char* path, abort_callback& abort) {
    filesystem_v2::ptr v2;
    if (service_query_t(v2)) return v2->directory_exists(path, abort);
    return directory_exists_by_listing(this, path, abort);
}

namespace {
bool directory_exists_by_listing(filesystem* fs, const char* path, abort_callback& abort) {
    // Returning false asks the listing to stop at the first entry, as its content does not matter.
    // An empty folder never gets here and still counts as existing, because the listing itself did
    // not fail.
    struct first_entry final : directory_callback {
        bool on_entry(filesystem*, abort_callback&, const char*, bool, const t_filestats&) override {
            return false;
        }
    } callback;
    try {
        fs->list_directory(path, callback, abort);
        return true;
    } catch (const exception_io&) {
        return false;
    }
}
} // namespace

// Any exception_io reads as false, a denied item included; g_exists is stricter and swallows only
// not-found.
bool filesystem::file_exists_(const char* path, abort_callback& abort) {
    filesystem_v2::ptr v2;
    if (service_query_t(v2)) return v2->file_exists(path, abort);
    t_filestats stats;
    bool writable;
    try {
        get_stats(path, stats, writable, abort);
        return true;
    } catch (const exception_io&) {
        return false;
    }
}

char filesystem::get_separator_() {
    filesystem_v2::ptr v2;
    return service_query_t(v2) ? v2->get_separator() : '/';
}

bool filesystem::get_parent_path_(const char* path, zcl::string_base& out) {
    filesystem_v2::ptr v2;
    if (service_query_t(v2)) return v2->get_parent_path(path, out);
    return filesystem_v2::default_get_parent_path(path, '/', out);
}

// ---- filesystem_v2 defaults ----

bool filesystem_v2::directory_exists(const char* path, abort_callback& abort) {
    return directory_exists_by_listing(this, path, abort);
}

bool filesystem_v2::file_exists(const char* path, abort_callback& abort) {
    t_filestats stats;
    bool writable;
    try {
        get_stats(path, stats, writable, abort);
        return true;
    } catch (const exception_io&) {
        return false;
    }
}

void filesystem_v2::extract_file_name(const char* path, zcl::string_base& out) {
    const std::size_t cut = zcl::find_last_char(path, get_separator());
    out.set_bounded(cut == zcl::npos ? path : path + cut + 1);
}

bool filesystem_v2::default_get_parent_path(const char* path, char separator, zcl::string_base& out) {
    const char* part = path_after_scheme(path);
    const std::size_t cut = zcl::find_last_char(part, separator);
    // There is no parent when no separator exists, when it is the first character, as in "/music",
    // or when another stands right before it, as in "//host".
    if (cut == zcl::npos || cut == 0 || part[cut - 1] == separator) return false;
    const std::size_t keep = static_cast<std::size_t>(part - path) + cut;
    zcl::stringLite parent(path, keep);
    out.set_bounded(parent.c_str());
    return true;
}

bool filesystem_v2::get_parent_path(const char* path, zcl::string_base& out) {
    return default_get_parent_path(path, get_separator(), out);
}

void filesystem_v2::read_whole_file(const char* path, mem_block_container& out,
                                    zcl::string_base& content_type, std::size_t max, abort_callback& abort) {
    read_whole_file_default(this, path, out, content_type, max, abort);
}

void read_whole_file_default(filesystem* fs, const char* path, mem_block_container& out,
                             zcl::string_base& content_type, std::size_t max, abort_callback& abort) {
    file_ptr f = fs->openEx(path, open_mode_read, abort, 0);
    // Clears what the caller's string held, so an old type is not mistaken for this file's.
    if (!f->get_content_type(content_type)) content_type.shorten(0);
    const t_filesize size = f->get_size(abort);
    if (size != filesize_invalid) {
        // Checked before the buffer is sized, so an oversized file costs no memory, and the cast
        // below cannot cut the size short.
        if (size > max) throw exception_io_data();
        out.set_size(static_cast<std::size_t>(size));
        f->read_object(out.get_ptr(), static_cast<std::size_t>(size), abort);
        return;
    }
    // The length is unknown, so the buffer grows as data arrives. With 10000 bytes and a large max
    // it is sized 4096, 8192 and 16384; the third read wants 8192, gets 1808, and the buffer is
    // trimmed to 10000. Growing relies on set_size keeping the bytes already read.
    std::size_t capacity = std::min<std::size_t>(4096, max);
    std::size_t done = 0;
    for (;;) {
        out.set_size(capacity);
        const std::size_t want = capacity - done;
        const std::size_t got = f->read(static_cast<uint8_t*>(out.get_ptr()) + done, want, abort);
        done += got;
        // A short read is taken as the end of the file, the same rule the descriptor reads follow.
        if (got < want) {
            out.set_size(done);
            return;
        }
        if (capacity >= max) {
            // Full at the maximum: one more byte means the content is too big.
            if (f->skip(1, abort) != 0) throw exception_io_data();
            return;
        }
        // Comparing with half of max keeps the doubling from overflowing or passing the limit.
        // With max 10000, 4096 becomes 8192, and 8192, being above 5000, becomes 10000.
        capacity = capacity > max / 2 ? max : capacity * 2;
    }
}

// ---- filesystem_v3 defaults ----

bool filesystem_v3::get_item_name(const char* path, zcl::string_base& out) {
    extract_file_name(path, out);
    return !out.is_empty();
}

// Answered through get_stats2, so a v3 file system must not build its get_stats2 on this default,
// or the two would call each other without end.
void filesystem_v3::get_stats(const char* path, t_filestats& stats, bool& is_writable,
                              abort_callback& abort) {
    const t_filestats2 s2 = get_stats2(path, stats2_size | stats2_timestamp | stats2_readonly, abort);
    stats = s2.as_legacy();
    is_writable = !s2.is_readonly();
}

void filesystem_v3::list_directory_ex(const char* path, directory_callback& callback, unsigned flags,
                                      abort_callback& abort) {
    struct adapter final : directory_callback_v3 {
        adapter(filesystem* owner, directory_callback& inner, abort_callback& abort)
            : m_owner(owner), m_inner(inner), m_abort(abort) {}
        bool on_entry(const char* path, const t_filestats2& stats) override {
            // The inner callback's result is passed back, so its request to stop reaches
            // list_directory_v3. The adapter lives on the stack and is valid only during that
            // call.
            return m_inner.on_entry(m_owner, m_abort, path, stats.is_folder(), stats.as_legacy());
        }
        filesystem* m_owner;
        directory_callback& m_inner;
        abort_callback& m_abort;
    } wrapped(this, callback, abort);
    list_directory_v3(path, wrapped, flags, abort);
}

// Only not-found means false; other failures are raised. The v2 default, which lists the folder,
// turns any exception_io into false.
bool filesystem_v3::directory_exists(const char* path, abort_callback& abort) {
    try {
        return get_stats2(path, stats2_folder, abort).is_folder();
    } catch (const exception_io_not_found&) {
        return false;
    }
}

bool filesystem_v3::file_exists(const char* path, abort_callback& abort) {
    try {
        // Anything that exists and is not a folder counts as a file.
        return !get_stats2(path, stats2_folder, abort).is_folder();
    } catch (const exception_io_not_found&) {
        return false;
    }
}

tlyn::string::ptr filesystem_v3::make_safe_file_name(const char* text) {
    zcl::stringLite name = zcl::validate_file_name(text, false, false, zcl::file_name_char_replacement);
    // A name from which nothing is left would be unusable, so the result is always at least one
    // character.
    if (name.is_empty()) name = "_";
    return tlyn::makeString(name.c_str());
}

} // namespace tamberlyne_io
