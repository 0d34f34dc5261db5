#include "player/filesystems/relative_path_filesystem.h"

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/zcl/utf8.h"
#include "player/filesystems/local_filesystem.h"
#include "sdk/service/core_api.h"

namespace tamberlyne_io {

namespace {

constexpr char relative_scheme[] = "file-relative://";

// Plain function pointers without a lock, so they should be set before other threads use paths.
// The users test them for null and then report failure.
profile_relative_path_conversions g_conversions;
// Atomic, because the filesystem may read the switch on one thread while another changes it.
std::atomic<bool> g_relative_paths_enabled{false};

bool relative_forms_on() {
    return g_relative_paths_enabled.load() && core_api::is_portable_mode();
}

// The name matches in any letter case. The compared length is capped at the length of path, so a
// shorter text is unequal and nothing past its end is read; the "://" test runs only after all 13
// characters matched.
bool has_relative_scheme(const char* path) {
    static constexpr std::size_t name_length = sizeof("file-relative") - 1;
    return zcl::equals_nocase_ascii_counted(path,
                                            std::strlen(path) < name_length ? std::strlen(path) : name_length,
                                            "file-relative", name_length) &&
           std::strncmp(path + name_length, "://", 3) == 0;
}

// The text after the scheme; for a text without "://", from its first colon
// when something other than a separator follows it.
const char* without_scheme(const char* path) {
    if (const char* scheme = std::strstr(path, "://")) return scheme + 3;
    if (const char* colon = std::strchr(path, ':'); colon && colon[1] != 0 && colon[1] != '/') return colon;
    return path;
}

// Whether path is the folder itself or lies inside it.
bool inside_folder(const char* folder, const char* path) {
    const std::size_t length = std::strlen(folder);
    if (length == 0 || std::strncmp(path, folder, length) != 0) return false;
    const char next = path[length];
    return next == 0 || next == '/' || next == ':' || next == '\\' || next == '|';
}

class relative_listing : public directory_callback_v3 {
public:
    relative_listing(directory_callback_v3& inner, const char* folder_url)
        : m_inner(inner), m_folder(folder_url) {
        // Exactly one slash has to stand between folder and name, whether or not the caller wrote
        // it.
        if (m_folder.empty() || m_folder.back() != '/') m_folder.push_back('/');
    }
    bool on_entry(const char* path, const t_filestats2& stats) override {
        const char* slash = std::strrchr(path, '/');
        const std::string url = m_folder + (slash ? slash + 1 : path);
        return m_inner.on_entry(url.c_str(), stats);
    }

private:
    directory_callback_v3& m_inner;
    std::string m_folder;
};

service_factory_single_t<file_relative_filesystem, filesystem> g_file_relative_filesystem_factory;

} // namespace

void set_profile_relative_path_conversions(const profile_relative_path_conversions& conversions) {
    g_conversions = conversions;
}

// Depends on the installed function alone; neither the switch nor portable mode is checked here or
// in profile_relative_path_make.
bool profile_relative_path_resolve(const char* path, zcl::string_base& out, bool as_url) {
    return g_conversions.resolve != nullptr && g_conversions.resolve(path, out, as_url);
}

bool profile_relative_path_make(zcl::string_base& out, const char* path, const char* prefix) {
    return g_conversions.make != nullptr && g_conversions.make(out, path, prefix);
}

void set_relative_paths_enabled(bool enabled) {
    g_relative_paths_enabled = enabled;
}

bool relative_paths_enabled() {
    return g_relative_paths_enabled;
}

// On false, out keeps its old content, so callers can go on with the original path.
bool make_file_relative_url(const char* path, zcl::string_base& out) {
    if (!relative_forms_on() || g_conversions.make == nullptr) return false;
    const char* text = without_scheme(path);
    // The profile folder and whatever lies in it get no relative form.
    if (inside_folder(core_api::get_profile_path(), text)) return false;
    // The conversion appends; out is replaced, whatever it held before.
    zcl::stringLite relative;
    if (!g_conversions.make(relative, text, relative_scheme)) return false;
    out.set_bounded(relative.c_str(), relative.length());
    return true;
}

bool portable_path_convert(const char* path, zcl::string_base& out) {
    static constexpr std::size_t name_length = sizeof("file") - 1;
    const std::size_t length = std::strlen(path);
    if (length < name_length + 3 ||
        !zcl::equals_nocase_ascii_counted(path, name_length, "file", name_length) ||
        std::strncmp(path + name_length, "://", 3) != 0)
        return false;
    return make_file_relative_url(path, out);
}

bool file_relative_to_file_url(const char* path, zcl::string_base& out) {
    if (!has_relative_scheme(path)) return false;
    try {
        filesystem::ptr fs = filesystem::g_get_interface(path);
        service_ptr_t<filesystem_v3> v3;
        if (fs.is_empty() || !fs->service_query_t(v3)) return false;
        abort_callback_dummy abort;
        tlyn::string::ptr native = v3->get_native_path(path, abort);
        if (native.is_empty()) return false;
        zcl::stringLite url("file://");
        url += native->c_str();
        out.set_bounded(url.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Only the presence of "://" is tested, not the name before it, so callers that may hold foreign
// paths ask is_our_path first. The text after the scheme goes to the conversion, with true asking
// for a URL.
zcl::stringLite file_relative_filesystem::resolve_url(const char* path) {
    zcl::stringLite out;
    const char* scheme = std::strstr(path, "://");
    if (!relative_forms_on() || g_conversions.resolve == nullptr || scheme == nullptr ||
        !g_conversions.resolve(scheme + 3, out, true))
        throw exception_io_no_handler_for_path();
    return out;
}

zcl::stringLite file_relative_filesystem::make_relative_url(const char* path) {
    zcl::stringLite out;
    if (!make_file_relative_url(path, out)) throw exception_io_no_handler_for_path();
    return out;
}

bool file_relative_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    // A path with this scheme counts as canonical already and is returned as it is, even while
    // relative forms are off.
    if (is_our_path(path)) {
        out.set_bounded(path);
        return true;
    }
    if (!relative_forms_on()) return false;
    // Other paths are made canonical by the local rules first, because the relative form is
    // derived from the absolute one.
    zcl::stringLite canonical;
    if (!local_make_canonical(path, canonical)) return false;
    return make_file_relative_url(canonical.c_str(), out);
}

// Looks at the text alone. With relative forms off the path still belongs here, and its file
// operations then fail in resolve_url.
bool file_relative_filesystem::is_our_path(const char* path) {
    return has_relative_scheme(path);
}

// Shows the absolute native path the file has now, not the relative form.
bool file_relative_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    try {
        const zcl::stringLite url = resolve_url(path);
        out.set_bounded(local_native_path(url.c_str()).c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void file_relative_filesystem::open(file_ptr& out, const char* path, t_open_mode mode,
                                    abort_callback& abort) {
    const zcl::stringLite url = resolve_url(path);
    // Takes the original path, since get_attribute_hints resolves it itself. The folder attribute
    // is cleared because a file is being opened.
    t_filestats2 hint = get_attribute_hints(path);
    hint.set_attrib(attr_folder, false);
    local_open_file(out, url.c_str(), mode, abort, hint);
}

void file_relative_filesystem::remove(const char* path, abort_callback& abort) {
    local_filesystem_get()->remove(resolve_url(path).c_str(), abort);
}

// Both paths are resolved before the local call starts, so one that fails to resolve leaves the
// files untouched.
void file_relative_filesystem::move(const char* from, const char* to, abort_callback& abort) {
    local_filesystem_get()->move(resolve_url(from).c_str(), resolve_url(to).c_str(), abort);
}

bool file_relative_filesystem::relative_path_create(const char* path, const char* base,
                                                    zcl::string_base& out) {
    try {
        filesystem::ptr local = local_filesystem_get();
        // Lets item and base be of either kind, also mixed: relative ones are resolved, local ones
        // taken as they are, others refused. The local filesystem then compares two absolute
        // paths.
        auto absolute = [&](const char* p, zcl::stringLite& result) {
            if (is_our_path(p)) {
                result = resolve_url(p);
                return true;
            }
            if (!local->is_our_path(p)) return false;
            result = p;
            return true;
        };
        zcl::stringLite item, folder;
        if (!absolute(path, item) || !absolute(base, folder)) return false;
        return local->relative_path_create(item.c_str(), folder.c_str(), out);
    } catch (const std::exception&) {
        return false;
    }
}

// Goes through the absolute form and back: base is resolved, relative is applied to it, and the
// result is made relative again. A result inside the profile folder has no relative form, so
// make_relative_url throws and the answer is false.
bool file_relative_filesystem::relative_path_parse(const char* relative, const char* base,
                                                   zcl::string_base& out) {
    try {
        const zcl::stringLite folder = resolve_url(base);
        zcl::stringLite absolute;
        if (!local_filesystem_get()->relative_path_parse(relative, folder.c_str(), absolute)) return false;
        out.set_bounded(make_relative_url(absolute.c_str()).c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void file_relative_filesystem::create_directory(const char* path, abort_callback& abort) {
    local_filesystem_get()->create_directory(resolve_url(path).c_str(), abort);
}

namespace {
// The callers use the result without a null test, so a missing filesystem_v4 interface is reported
// here as a failed cast.
service_ptr_t<filesystem_v4> local_v4() {
    service_ptr_t<filesystem_v4> v4;
    if (!local_filesystem_get()->service_query_t(v4)) service_forced_cast_failure();
    return v4;
}
} // namespace

void file_relative_filesystem::move_overwrite(const char* from, const char* to, abort_callback& abort) {
    local_v4()->move_overwrite(resolve_url(from).c_str(), resolve_url(to).c_str(), abort);
}

void file_relative_filesystem::replace_file(const char* from, const char* to, abort_callback& abort) {
    local_v4()->replace_file(resolve_url(from).c_str(), resolve_url(to).c_str(), abort);
}

bool file_relative_filesystem::make_directory(const char* path, abort_callback& abort, bool* created) {
    return local_v4()->make_directory(resolve_url(path).c_str(), abort, created);
}

bool file_relative_filesystem::directory_exists(const char* path, abort_callback& abort) {
    return local_v4()->directory_exists(resolve_url(path).c_str(), abort);
}

bool file_relative_filesystem::file_exists(const char* path, abort_callback& abort) {
    return local_v4()->file_exists(resolve_url(path).c_str(), abort);
}

t_filesystem_free_space file_relative_filesystem::get_free_space(const char* path, abort_callback& abort) {
    return local_v4()->get_free_space(resolve_url(path).c_str(), abort);
}

t_filestats2 file_relative_filesystem::get_stats2(const char* path, uint32_t flags, abort_callback& abort) {
    return local_v4()->get_stats2(resolve_url(path).c_str(), flags, abort);
}

void file_relative_filesystem::list_directory_v3(const char* path, directory_callback_v3& callback,
                                                 unsigned flags, abort_callback& abort) {
    // Gets the path as asked, not the resolved one, so that the entries come back in relative
    // form.
    relative_listing wrapper(callback, path);
    local_v4()->list_directory_v3(resolve_url(path).c_str(), wrapper, flags, abort);
}

// An I/O exception becomes a null string, the case that file_relative_to_file_url tests for; other
// exceptions pass through.
tlyn::string::ptr file_relative_filesystem::get_native_path(const char* path, abort_callback& abort) {
    try {
        return local_v4()->get_native_path(resolve_url(path).c_str(), abort);
    } catch (const exception_io&) {
        return {};
    }
}

// Throws for a path that cannot be resolved; open calls this after its own resolve has succeeded.
t_filestats2 file_relative_filesystem::get_attribute_hints(const char* path) {
    return local_v4()->get_attribute_hints(resolve_url(path).c_str());
}

} // namespace tamberlyne_io
