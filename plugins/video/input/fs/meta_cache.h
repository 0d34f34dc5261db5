// The items' meta cache files: one file per item for its technical part and
// one for its metadata part (under the key of its "meta+" form), in the
// plug-in's metadata cache folder. Their plain names come from the item's
// key URL; a name the disk refuses (too long, invalid) goes to a fallback
// name made of its length and digest.
//
// Threads: no state; every call on any thread. Concurrent writers of one
// item race at the file level.
#pragma once

#include <functional>
#include <string>

#include "plugins/video/tasks/item_info.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

namespace zu::fs {

// The cache folder, "/" and the key URL made a file name, ".tam_deridod".
std::string GetMetaCachePath(ItemInfo& item, tamberlyne_io::abort_callback& abort);
// The key URL with the characters a file name may not hold replaced.
std::string CacheFileName(const std::string& keyUrl);
// The folder of path, "/", "x", the path's byte length (at least 4 digits),
// "-" and the path's MD5 digest as a GUID text without braces.
std::string FallbackCachePath(const std::string& path);

// The item's key URL and a file's "url" reduced to host, path and query
// (the scheme, and with it a "meta+" mark, set aside).
std::string ReducedKey(const std::string& url);
bool SameStoredItem(ItemInfo& item, const std::string& fileUrl);
// The name the item's file goes under: the plain name, unless a file under
// that name holds another item (two keys mapped to one name), then the
// fallback name.
std::string ResolveCachePath(ItemInfo& item, tamberlyne_io::abort_callback& abort);

// Runs operation on path; when the disk refuses that name (too long,
// invalid), once more on its fallback name. Other errors reach the caller.
void WithCachePath(const std::function<void(const std::string&)>& operation, const std::string& path);

// Removes the item's cache file, then (for a plain item) the one of its
// "meta+" form; files that do not exist are no error.
void RemoveCacheFiles(ItemInfo& item, tamberlyne_io::abort_callback& abort);

// Opens the item's cache file for reading through WithCachePath; false when
// neither name holds one.
bool OpenCacheFile(tamberlyne_io::file_ptr& out, ItemInfo& item, tamberlyne_io::abort_callback& abort);

class Cache : public service_base {
    TAM_SERVICE_INTERFACE(Cache, service_base,
                          {0x5033E790, 0xA159, 0x4076, {0xBD, 0xF6, 0xF1, 0x7F, 0x15, 0x3E, 0x59, 0xA5}})
public:
    // 3. Writes text as the item's cache file (created or truncated); the
    // written file's timestamp.
    virtual tamberlyne_io::t_filetimestamp Store(ItemInfo& item, const std::string& text,
                                                 tamberlyne_io::abort_callback& abort) = 0;
};

class CacheImpl : public Cache {
public:
    tamberlyne_io::t_filetimestamp Store(ItemInfo& item, const std::string& text,
                                         tamberlyne_io::abort_callback& abort) override;
};

} // namespace zu::fs
