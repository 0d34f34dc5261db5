// The media library's configuration: the current record and its lock, the
// two files in the profile, the defaults, and the path questions.
#include "player/metadb/library/library_config.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/digests/md5.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/system/known_folders.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

namespace tlyn_library {

namespace {

// Set once the start-up load succeeded; lets the exit clean-up of stale
// content stores run.
std::atomic<bool> g_config_loaded{false};

constexpr const char* default_restrict = "*";
constexpr const char* default_exclude = "*.CUE";

// Adds the slash just when it is missing: "p" and "p/" with "folders" both give "p/folders". An
// empty folder gives "/folders".
std::string joined(const char* folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

// The files store 32-bit lengths. Without the test the cast would drop the high bits, and a text
// of 4294967297 bytes would be written with length 1.
uint32_t checked_length(const std::string& text) {
    if (text.size() > UINT32_MAX) throw zcl::exception_overflow();
    return static_cast<uint32_t>(text.size());
}

// The bytes follow their length without a terminator, the form read_text expects: "abc" takes 4 +
// 3 = 7 bytes.
void write_text(stream_writer& out, const std::string& text, abort_callback& abort) {
    out.write_lendian_u32(checked_length(text), abort);
    out.write(text.data(), text.size(), abort);
}

// Reads a length-prefixed text that must lie within the file: a length that
// runs past the end is corrupt data, found before any buffer is sized by it.
std::string read_text(file& in, abort_callback& abort) {
    // The remaining size is taken after these four bytes are consumed: in a ten-byte file a length
    // of 6 fits and 7 throws.
    const uint32_t length = in.read_lendian_u32(abort);
    if (length > in.get_remaining(abort)) throw exception_io_data_truncation();
    const zcl::stringLite text = in.read_string(length, abort);
    // Built with an explicit length, so a zero byte inside the text does not cut it short.
    return std::string(text.c_str(), text.length());
}

void read_folders(file& in, t_ML_config& config, abort_callback& abort) {
    const uint32_t count = in.read_lendian_u32(abort);
    std::unordered_set<std::string> seen;
    // Every folder takes at least eight bytes, so a count that promises more
    // than the file holds is caught by the reads themselves; nothing is sized
    // by it.
    for (uint32_t n = 0; n < count; ++n) {
        std::string path = read_text(in, abort);
        const uint32_t flags = in.read_lendian_u32(abort);
        // A path with a scheme is kept as written; others are made canonical, and one starting
        // with "." is first marked as relative.
        if (path.find("://") == std::string::npos) {
            if (!path.empty() && path[0] == '.') path.insert(0, "file-relative://");
            zcl::stringLite canonical;
            filesystem::g_get_canonical_path(path.c_str(), canonical);
            path.assign(canonical.c_str(), canonical.length());
        }
        // Tested after the flags are read, so that skipping a repeated path leaves the file at the
        // next folder. The first occurrence keeps its flags.
        if (!seen.insert(path).second) continue;
        library_folder_path_normalize(path);
        config.folders.push_back({std::move(path), flags});
    }
}

// A plain byte comparison that needs the folder's trailing separator: "music/" does not hold
// "music2/a", while "music" would. An empty folder is refused because comparing zero bytes would
// match any path.
bool path_has_prefix(const char* path, const std::string& folder) {
    return !folder.empty() && std::strncmp(path, folder.c_str(), folder.size()) == 0;
}

} // namespace

// ---- The record ----

void t_ML_config::to_profile(filesystem& fs, const char* folder, abort_callback& abort) const {
    fs.rewrite_file(joined(folder, "folders").c_str(), abort, 0, [&](file_ptr out) {
        // The count comes first and each folder follows as path and flags, the order read_folders
        // relies on; a change here needs the same change there.
        out->write_lendian_u32(static_cast<uint32_t>(folders.size()), abort);
        for (const library_folder_setting& setting : folders) {
            write_text(*out, setting.path, abort);
            out->write_lendian_u32(setting.flags, abort);
        }
    });
    fs.rewrite_file(joined(folder, "filters").c_str(), abort, 0, [&](file_ptr out) {
        // Restrict before exclude, as library_config_read takes them; nothing in the file tells
        // the two texts apart.
        write_text(*out, restrict_text, abort);
        write_text(*out, exclude_text, abort);
    });
}

// Returns a reference without locking: hold library_config_lock for as long as the reference is
// used.
t_ML_config& library_config() {
    static t_ML_config config;
    return config;
}

std::shared_mutex& library_config_lock() {
    static std::shared_mutex lock;
    return lock;
}

// The returned copy is made before the lock is released, so folders and filters come from the same
// configuration.
t_ML_config library_config_copy() {
    std::shared_lock lock(library_config_lock());
    return library_config();
}

// Taking the record by value lets the caller build it before the lock is taken; readers wait just
// for the move.
void library_config_install(t_ML_config config) {
    std::unique_lock lock(library_config_lock());
    library_config() = std::move(config);
}

t_ML_config library_config_defaults() {
    t_ML_config config;
    config.restrict_text = default_restrict;
    config.exclude_text = default_exclude;
    // A portable program starts with the two filters and no folder.
    if (core_api::is_portable_mode()) return config;
    for (const std::string& music : platform::music_folders()) {
        zcl::stringLite canonical;
        filesystem::g_get_canonical_path(music.c_str(), canonical);
        std::string path(canonical.c_str(), canonical.length());
        library_folder_path_normalize(path);
        config.folders.push_back({std::move(path), 0});
    }
    return config;
}

// ---- Files ----

bool library_config_read(t_ML_config& config, const char* folder) {
    // Emptied first, so that the early return for a missing file leaves nothing of the caller's
    // old contents.
    config = t_ML_config{};
    const std::string folders_path = joined(folder, "folders");
    const std::string filters_path = joined(folder, "filters");
    // A new profile has neither.
    if (filesystem::g_local_path_absent(folders_path.c_str()) ||
        filesystem::g_local_path_absent(filters_path.c_str()))
        return false;
    try {
        abort_callback_dummy abort;
        // Both files are opened before either is parsed, so one that vanished since the test above
        // ends in the not-found handler.
        file_ptr folders = filesystem::g_open_read(folders_path.c_str(), abort);
        file_ptr filters = filesystem::g_open_read(filters_path.c_str(), abort);
        read_folders(*folders, config, abort);
        config.restrict_text = read_text(*filters, abort);
        config.exclude_text = read_text(*filters, abort);
        return true;
    } catch (const exception_io_data&) {
    } catch (const exception_io_not_found&) {
    }
    // Drops what was read before the failure, such as a complete folder list followed by a
    // truncated filters file.
    config = t_ML_config{};
    return false;
}

// Works on a local record, so readers see the old configuration until the install. The older
// folder is tried just when the newer one gives nothing.
bool library_config_load() {
    const std::string profile = core_api::get_profile_path();
    t_ML_config config;
    if (!library_config_read(config, joined(profile.c_str(), library_folder_name).c_str()) &&
        !library_config_read(config, joined(profile.c_str(), library_folder_name_old).c_str())) {
        // Once a load has succeeded, a later one that finds no usable files returns false and
        // keeps the current configuration, rather than replacing the user's folders with defaults.
        if (g_config_loaded) return false;
        config = library_config_defaults();
    }
    g_config_loaded = true;
    library_config_install(std::move(config));
    return true;
}

bool library_config_loaded() {
    return g_config_loaded;
}

// Leaves the installed configuration in place; the next load without files installs the defaults
// again.
void library_config_forget_loaded() {
    g_config_loaded = false;
}

std::string library_profile_folder() {
    return joined(core_api::get_profile_path(), library_folder_name);
}

// ---- Paths ----

void library_folder_path_normalize(std::string& path) {
    char separator = '/';
    if (filesystem::ptr fs = filesystem::g_get_interface(path.c_str()); fs.is_valid()) {
        separator = fs->get_separator_();
    }
    if (path.empty() || path.back() != separator) path += separator;
}

bool library_path_filter(const char* path, const std::string& restrict_text,
                         const std::string& exclude_text) {
    // Exclusion has the last word: with restrict "*.flac;*.mp3" and exclude "*.mp3", "a.flac"
    // passes and "b.mp3" does not.
    if (!restrict_text.empty() && !zcl::wildcard_match_filename(path, restrict_text.c_str(), true))
        return false;
    if (!exclude_text.empty() && zcl::wildcard_match_filename(path, exclude_text.c_str(), true)) return false;
    return true;
}

// Takes the shared lock itself, so code that already holds library_config_lock must call the
// overload with explicit texts: std::shared_mutex may not be locked again by the same thread.
bool library_path_filter(const char* path) {
    std::shared_lock lock(library_config_lock());
    return library_path_filter(path, library_config().restrict_text, library_config().exclude_text);
}

bool library_path_in_scope(const char* path) {
    zcl::stringLite canonical;
    // Done before locking, which keeps the file system call out of the locked section. The
    // canonical form serves the folder test; the filters see the path as given.
    filesystem::g_get_canonical_path(path, canonical);
    std::shared_lock lock(library_config_lock());
    const t_ML_config& config = library_config();
    for (const library_folder_setting& folder : config.folders) {
        if (path_has_prefix(canonical.c_str(), folder.path))
            return library_path_filter(path, config.restrict_text, config.exclude_text);
    }
    return false;
}

bool library_relative_path(const char* path, const std::vector<library_folder_setting>& folders,
                           zcl::string_base& out) {
    std::string reduced = path;
    if (filesystem::has_scheme(path, "unpack")) {
        zcl::stringLite archive, member;
        if (archive_impl::parse_unpack_path(path, archive, member)) {
            reduced.assign(archive.c_str(), archive.length());
            if (reduced.empty() || reduced.back() != '/') reduced += '/';
            reduced.append(member.c_str(), member.length());
        }
    }
    for (const library_folder_setting& folder : folders) {
        if (!path_has_prefix(reduced.c_str(), folder.path)) continue;
        std::size_t at = folder.path.size();
        while (at < reduced.size() && std::strchr("/\\:|", reduced[at]) != nullptr)
            ++at;
        out.set_bounded(reduced.c_str() + at, reduced.size() - at);
        return true;
    }
    return false;
}

bool library_relative_path(const char* path, zcl::string_base& out) {
    std::shared_lock lock(library_config_lock());
    return library_relative_path(path, library_config().folders, out);
}

// The result names a folder on disk, so a change to any step would make existing stores be looked
// for under other names.
std::string library_content_store_name(const char* folder_path) {
    const char* text = folder_path;
    if (filesystem::has_scheme(text, "file")) text += std::strlen("file://");
    zcl::md5_hash hash;
    hash.update(text, std::strlen(text));
    const zcl::md5_digest digest = hash.finish();
    uint64_t low = 0, high = 0;
    // Shifting from byte 7 down puts digest[0] lowest, so the name does not depend on the
    // processor's byte order.
    for (int i = 7; i >= 0; --i) {
        low = low << 8 | digest[static_cast<std::size_t>(i)];
        high = high << 8 | digest[static_cast<std::size_t>(i) + 8];
    }
    // Room for the 16 digits of a full 64-bit value and the terminator. Small values are padded to
    // eight: 0xAB gives "000000AB".
    char name[17];
    std::snprintf(name, sizeof name, "%08llX", static_cast<unsigned long long>(low ^ high));
    return name;
}

} // namespace tlyn_library
