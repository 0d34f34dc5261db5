#include "sdk/filesystem/archive/archive.h"

#include <cstdlib>
#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "sdk/filesystem/filesystem_item.h"

namespace tamberlyne_io {

namespace {
// Presents a function and a separate abort_callback as one archive_callback, so aborting the
// caller's callback also aborts the listing.
class function_archive_callback final : public archive_callback {
public:
    function_archive_callback(const archive::list_func_t& fn, abort_callback& abort)
        : m_fn(fn), m_abort(abort) {}
    bool is_aborting() const override { return m_abort.is_aborting(); }
    platform::event& get_abort_event() const override { return m_abort.get_abort_event(); }
    bool on_entry(archive*, const char* member_path, const t_filestats& stats,
                  const file_ptr& reader) override {
        return m_fn(member_path, stats, reader);
    }

private:
    // Both members are references, so the adapter must not outlive the archive_list call that
    // creates it.
    const archive::list_func_t& m_fn;
    abort_callback& m_abort;
};

constexpr const char* unpack_prefix = "unpack://";
} // namespace

void archive::archive_list(const char* path, const file_ptr& reader, const list_func_t& fn, bool want_readers,
                           abort_callback& abort) {
    function_archive_callback callback(fn, abort);
    archive_list(path, reader, callback, want_readers);
}

// Uses the given reader, or opens the item when there is none. Nothing is returned if the listing
// throws; the members collected so far are released.
tlyn::array::ptr archive_v2::archive_list_v4(const service_ptr_t<fsItemFile>& item, const file_ptr& reader,
                                             abort_callback& abort) {
    tlyn::string::ptr path = item->canonicalPath();
    file_ptr source = reader;
    if (source.is_empty()) source = item->openRead(abort);
    const bool remote = (item->getStatsOpportunist().m_attribs & attr_remote) != 0;
    std::vector<service_ptr> members;
    filesystem::ptr self(this);
    archive_list(
        path->c_str(), source,
        [&](const char* member_path, const t_filestats& stats, const file_ptr&) {
            t_filestats2 s2;
            s2.m_size = stats.m_size;
            s2.m_timestamp = stats.m_timestamp;
            // Members take over the remote flag of the archive item. The folder flag is declared
            // valid but left clear, which marks each member as known not to be a folder.
            s2.m_attribs = attr_readonly | (remote ? uint32_t(attr_remote) : 0u);
            s2.m_attribs_valid = attr_readonly | attr_folder | attr_remote;
            members.push_back(makeItemFileStd(self, member_path, s2));
            return true;
        },
        false, abort);
    return tlyn::makeArrayFixed(std::move(members));
}

void archive_impl::make_unpack_path(zcl::string_base& out, const char* archive_path, const char* member_path,
                                    const char* type) {
    zcl::stringLite text(unpack_prefix);
    text << type << "|" << static_cast<uint64_t>(std::strlen(archive_path)) << "|" << archive_path << "|"
         << member_path;
    out.set_bounded(text.c_str(), text.length());
}

bool archive_impl::parse_unpack_path(const char* path, zcl::string_base& archive_path,
                                     zcl::string_base& member_path) {
    const char* bar = std::strchr(path, '|');
    if (bar == nullptr) return false;
    const char* p = bar + 1;
    // Digits only, and bounded: a length that would not fit cannot be right.
    uint64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps n far below the 64-bit limit, so the multiplication
        // cannot wrap around.
        if (n > (uint64_t(1) << 40)) return false;
        ++p;
    }
    if (n == 0) return false;
    while (*p != 0 && *p != '|')
        ++p;
    if (*p != '|') return false;
    const char* archive = p + 1;
    const std::size_t available = std::strlen(archive);
    // The length test comes first so that archive[n] stays inside the text; when exactly n bytes
    // remain, it reads the terminating NUL and fails.
    if (available < n || archive[n] != '|') return false;
    archive_path.set_bounded(archive, static_cast<std::size_t>(n));
    // A NUL cannot travel inside a path text, so a shorter copy means the
    // length field lied.
    if (archive_path.length() != n) return false;
    // The member path is everything that is left, so it may be empty or hold further '|'
    // characters.
    member_path.set_bounded(archive + n + 1);
    return true;
}

// The '|' after the type must match too, or a format "zip" would also claim paths of a type
// "zipx". It is read only once the type has matched, so the index stays within the text.
bool archive_impl::is_our_path(const char* path) {
    const std::size_t prefix = std::strlen(unpack_prefix);
    if (std::strncmp(path, unpack_prefix, prefix) != 0) return false;
    const char* type = get_archive_type();
    const std::size_t n = std::strlen(type);
    return std::strncmp(path + prefix, type, n) == 0 && path[prefix + n] == '|';
}

// Only the archive half is made canonical; the member path is copied as it stands.
bool archive_impl::get_canonical_path(const char* path, zcl::string_base& out) {
    if (!is_our_path(path)) return false;
    zcl::stringLite archive, member, canonical;
    if (!parse_unpack_path(path, archive, member)) return false;
    filesystem::g_get_canonical_path(archive.c_str(), canonical);
    make_unpack_path(out, canonical.c_str(), member.c_str(), get_archive_type());
    return true;
}

// The result, such as "/a.zip|x.mp3", has no prefix or length and cannot be parsed back into its
// halves.
bool archive_impl::get_display_path(const char* path, zcl::string_base& out) {
    zcl::stringLite archive, member, display;
    if (!parse_unpack_path(path, archive, member)) return false;
    filesystem::g_get_display_path(archive.c_str(), display);
    display << "|" << member;
    out.set_bounded(display.c_str(), display.length());
    return true;
}

// The mode is tested before the path, so opening for writing is denied even when the path is
// malformed.
void archive_impl::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    if (mode != open_mode_read) throw exception_io_denied();
    zcl::stringLite archive, member;
    if (!parse_unpack_path(path, archive, member)) throw exception_io_not_found();
    open_archive(out, archive.c_str(), member.c_str(), abort);
}

void archive_impl::remove(const char*, abort_callback&) {
    throw exception_io_denied("Cannot delete files within archives");
}

void archive_impl::move(const char*, const char*, abort_callback&) {
    throw exception_io_denied("Cannot move files within archives");
}

// replace_file forwards here and is therefore refused in the same way.
void archive_impl::move_overwrite(const char*, const char*, abort_callback&) {
    throw exception_io_denied("Cannot move files within archives");
}

void archive_impl::create_directory(const char*, abort_callback&) {
    throw exception_io_denied();
}

bool archive_impl::make_directory(const char*, abort_callback&, bool*) {
    throw exception_io_denied();
}

// A member is as remote as its archive, so the file system owning the archive path decides; for a
// nested path that may be another archive format.
bool archive_impl::is_remote(const char* path) {
    zcl::stringLite archive, member;
    if (!parse_unpack_path(path, archive, member)) throw exception_io_not_found();
    return filesystem::g_get_interface_checked(archive.c_str())->is_remote(archive.c_str());
}

t_filestats2 archive_impl::get_stats2(const char* path, uint32_t flags, abort_callback& abort) {
    zcl::stringLite archive, member;
    if (!parse_unpack_path(path, archive, member)) throw exception_io_not_found();
    // Refuses before the format is asked, so no stats call reaches an archive on a remote file
    // system.
    if (filesystem::g_is_remote(archive.c_str())) throw exception_io_object_is_remote();
    t_filestats2 out = get_stats_in_archive(archive.c_str(), member.c_str(), flags, abort);
    // Overrides whatever the format reported for these three flags and marks them valid; its other
    // attributes pass through.
    out.m_attribs = (out.m_attribs | attr_readonly) & ~(attr_folder | attr_remote);
    out.m_attribs_valid |= attr_readonly | attr_folder | attr_remote;
    return out;
}

void archive_impl::get_stats(const char* path, t_filestats& stats, bool& is_writable, abort_callback& abort) {
    const t_filestats2 s2 = get_stats2(path, stats2_size | stats2_timestamp | stats2_readonly, abort);
    stats = s2.as_legacy();
    is_writable = false;
}

// Makes only the archive path relative to base and keeps the member path. False, with out
// untouched, when the path does not parse, no file system claims the archive or that one cannot
// relate it to base.
bool archive_impl::relative_path_create(const char* path, const char* base, zcl::string_base& out) {
    zcl::stringLite archive, member, relative;
    if (!parse_unpack_path(path, archive, member)) return false;
    filesystem::ptr fs = filesystem::g_get_interface(archive.c_str());
    if (fs.is_empty() || !fs->relative_path_create(archive.c_str(), base, relative)) return false;
    make_unpack_path(out, relative.c_str(), member.c_str(), get_archive_type());
    return true;
}

// Reverses relative_path_create: the archive half is resolved against base, and the length is
// counted anew for the full path.
bool archive_impl::relative_path_parse(const char* relative, const char* base, zcl::string_base& out) {
    if (!is_our_path(relative)) return false;
    zcl::stringLite archive, member, full;
    if (!parse_unpack_path(relative, archive, member)) return false;
    if (!filesystem::g_relative_path_parse(archive.c_str(), base, full)) return false;
    make_unpack_path(out, full.c_str(), member.c_str(), get_archive_type());
    return true;
}

void archive_impl::list_directory(const char*, directory_callback&, abort_callback&) {
    throw exception_io_not_found();
}

// "disc\a.mp3" and "disc/a.mp3" both give "a.mp3"; a member without a separator is returned whole,
// and one ending in a separator gives an empty name.
void archive_impl::extract_file_name(const char* path, zcl::string_base& out) {
    zcl::stringLite archive, member;
    if (parse_unpack_path(path, archive, member)) {
        // Members name their folders with either separator.
        const std::size_t cut = zcl::string_base_find_last_of(member, "\\/");
        out.set_bounded(cut == zcl::npos ? member.c_str() : member.c_str() + cut + 1);
        return;
    }
    // A path that is not in unpack form is cut at its last '/' only.
    const std::size_t cut = zcl::find_last_char(path, '/');
    out.set_bounded(cut == zcl::npos ? path : path + cut + 1);
}

t_filesystem_free_space archive_impl::get_free_space(const char*, abort_callback&) {
    throw zcl::exception_not_implemented();
}

} // namespace tamberlyne_io
