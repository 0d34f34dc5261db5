/*
 * Maps an item to a cache file on disk and opens, writes or removes that file. The plain path is
 * built from the cache folder and the item's key URL; ResolveCachePath then reads what already
 * lies there and switches to a digest name when the file belongs to another item. WithCachePath
 * runs the disk operation and deals with names the disk refuses. Opening, storing and removing go
 * through these two in that order, so they agree on the name. No state is kept between calls: each
 * one looks at the disk again.
 */
#include "plugins/video/input/fs/meta_cache.h"

#include <cstdio>
#include <optional>

#include "plugins/video/core/abort.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/inet/md5_cache.h"
#include "plugins/video/input/fs/item_json.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/win32_errors.h"

namespace zu::fs {

namespace {

using tamberlyne_io::abort_callback;
using tamberlyne_io::filesystem;

constexpr double kOpenTimeout = 1.0;

// The folder part of path with its separator.
std::string folder_of(const std::string& path) {
    // The pipe counts as a separator too, so "a|b" gives "a|"; GetMetaCachePath accepts the same
    // three characters as the end of a folder.
    const std::size_t slash = path.find_last_of("/\\|");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The whole file at path; none when there is no file under that name.
std::optional<std::string> read_existing(const std::string& path, abort_callback& abort) {
    try {
        tamberlyne_io::file_ptr f;
        filesystem::g_open_timed(f, path.c_str(), tamberlyne_io::open_mode_read, kOpenTimeout, abort);
        std::string bytes;
        char buffer[65536];
        while (std::size_t n = f->read(buffer, sizeof buffer, abort)) bytes.append(buffer, n);
        return bytes;
    } catch (const tamberlyne_io::exception_io_not_found&) {
        // Only a missing file becomes none; a refused name passes on to ResolveCachePath, which
        // handles it.
        return std::nullopt;
    }
}

void remove_swallowing_missing(ItemInfo& item, abort_callback& abort) {
    // Resolving first keeps a shared plain name from deleting the file of the other item that
    // holds it.
    const std::string path = ResolveCachePath(item, abort);
    try {
        WithCachePath([&abort](const std::string& p) { filesystem::g_remove(p.c_str(), abort); }, path);
    } catch (const tamberlyne_io::exception_io_not_found&) {
    }
}

} // namespace

std::string CacheFileName(const std::string& keyUrl) {
    std::string name;
    name.reserve(keyUrl.size() + 12);
    for (const char c : keyUrl) {
        switch (c) {
        case '"': name += "''"; break;
        case '*': name += 'x'; break;
        case '/':
        case ':':
        case '\\': name += '-'; break;
        case '?': break;
        case '|':
        case '<':
        case '>': name += '_'; break;
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative,
        // compare below 0x20 and turn into underscores.
        default: name += static_cast<unsigned char>(c) < 0x20 ? '_' : c;
        }
    }
    return name + ".tam_deridod";
}

std::string GetMetaCachePath(ItemInfo& item, abort_callback& abort) {
    std::string dir = zu::cache::GetCacheDirectory(zu::cache::kMetadata, util::abort::Tlyn(abort));
    const char last = dir.empty() ? '\0' : dir.back();
    if (last != '/' && last != '\\' && last != '|') dir += '/';
    return dir + CacheFileName(item.GetKeyUrl());
}

std::string FallbackCachePath(const std::string& path) {
    util::Md5 md5;
    md5.Update(path.data(), static_cast<uint32_t>(path.size()));
    md5.Final();
    const auto& d = md5.Digest();
    char text[64];
    // The first three GUID groups print their bytes in reverse order (3 to 0, 5 and 4, 7 and 6).
    // With a 20-digit length the text has 1 + 20 + 1 + 36 = 58 characters, so 64 bytes hold it
    // with its terminator.
    std::snprintf(text, sizeof text, "x%04zu-%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  path.size(), d[3], d[2], d[1], d[0], d[5], d[4], d[7], d[6], d[8], d[9], d[10], d[11], d[12], d[13],
                  d[14], d[15]);
    std::string dir = folder_of(path);
    return dir + text;
}

std::string ReducedKey(const std::string& url) {
    ItemInfo item = ItemInfo::Parse(url, true);
    util::Url key;
    key.Parse(item.GetKeyUrl());
    // A key that does not parse is compared by its whole text instead.
    if (!key.valid()) return url;
    std::string reduced = key.host() + key.PathString();
    if (!key.query().empty()) reduced += "?" + key.query();
    return reduced;
}

bool SameStoredItem(ItemInfo& item, const std::string& fileUrl) {
    return ReducedKey(item.GetKeyUrl()) == ReducedKey(fileUrl);
}

std::string ResolveCachePath(ItemInfo& item, abort_callback& abort) {
    const std::string path = GetMetaCachePath(item, abort);
    std::optional<std::string> held;
    try {
        held = read_existing(path, abort);
    } catch (const tamberlyne_io::exception_io_buffer_overflow&) {
        // The plain path goes back as it is, because WithCachePath will meet the same refusal and
        // derive the fallback name itself.
        return path;
    } catch (const tamberlyne_io::exception_io_invalid_path_syntax&) {
        return path;
    }
    if (!held) return path;
    const auto owner = ReadUrlMember(*held);
    // A file in which no "url" is found counts as the item's own, so a later Store overwrites it.
    if (!owner || SameStoredItem(item, *owner)) return path;
    return FallbackCachePath(path);
}

void WithCachePath(const std::function<void(const std::string&)>& operation, const std::string& path) {
    try {
        operation(path);
        return;
    } catch (const tamberlyne_io::exception_io_buffer_overflow&) {
        // ENAMETOOLONG
    } catch (const tamberlyne_io::exception_io_invalid_path_syntax&) {
        // EINVAL
    }
    // The retry stands outside the try, so its errors reach the caller. The operation may run
    // twice and must bear that; a missing file does not lead here.
    operation(FallbackCachePath(path));
}

bool OpenCacheFile(tamberlyne_io::file_ptr& out, ItemInfo& item, abort_callback& abort) {
    const std::string path = ResolveCachePath(item, abort);
    try {
        WithCachePath(
            [&](const std::string& p) {
                filesystem::g_open_timed(out, p.c_str(), tamberlyne_io::open_mode_read, kOpenTimeout, abort);
            },
            path);
    } catch (const tamberlyne_io::exception_io_not_found&) {
        out.release();
        return false;
    }
    return true;
}

void RemoveCacheFiles(ItemInfo& item, abort_callback& abort) {
    remove_swallowing_missing(item, abort);
    if (item.BareScheme().second) return;
    ItemInfo meta = ItemInfo::FromOldUrl(item.GetMetaUrl());
    if (meta.valid()) remove_swallowing_missing(meta, abort);
}

tamberlyne_io::t_filetimestamp CacheImpl::Store(ItemInfo& item, const std::string& text, abort_callback& abort) {
    // The name must be settled before the open, since open_mode_write_new empties whatever file it
    // is given.
    const std::string path = ResolveCachePath(item, abort);
    tamberlyne_io::t_filetimestamp stamp = 0;
    WithCachePath(
        [&](const std::string& p) {
            tamberlyne_io::file_ptr f;
            filesystem::g_open_timed(f, p.c_str(), tamberlyne_io::open_mode_write_new, kOpenTimeout, abort);
            f->write(text.data(), text.size(), abort);
            stamp = f->get_timestamp(abort);
        },
        path);
    return stamp;
}

namespace {
service_factory_single_t<CacheImpl> g_cache;
}

} // namespace zu::fs
