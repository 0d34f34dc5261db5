/*
 * Answers file operations on item paths by turning the path text into an ItemInfo and then working
 * on that item's cache files. Opening tries the cache file first, copies it into memory unless it
 * is there already, falls back to a text built from the item alone, and wraps the result so that
 * it reports the content type of the item's kind. Path text that gives no valid item ends in false
 * or in an unsupported-format exception, depending on the call. The file wrappers share ownership
 * of an inner file and change only selected operations on it.
 */
#include "plugins/video/input/fs/item_filesystem.h"

#include <cctype>

#include "foundation/zcl/exceptions.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/fs/meta_cache.h"

namespace zu::fs {

namespace {

using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;
using util::log::Severity;

void trace(const std::string& text) {
    util::log::Logger(Severity::trace) << "filesystem: " << text;
}

const char* mode_text(tamberlyne_io::t_open_mode mode) {
    switch (mode) {
    case tamberlyne_io::open_mode_read:
        return "read";
    case tamberlyne_io::open_mode_write_existing:
        return "write existing";
    case tamberlyne_io::open_mode_write_new:
        return "write new";
    default:
        return "unknown reason";
    }
}

// The lower-cased text after the last '.' of the last path segment; empty
// when there is none or the '.' ends the path.
std::string extension_of(const std::string& path) {
    // The index stops at 1, so the first character is never looked at and ".png" alone has no
    // extension. A separator ends the search: "a.b/c" gives nothing, while "x/Cover.JPG" gives
    // "jpg".
    for (std::size_t i = path.size(); i-- > 1;) {
        const char c = path[i];
        if (c == '/' || c == '\\' || c == '|') break;
        if (c == '.') {
            if (i + 1 == path.size()) break;
            std::string ext = path.substr(i + 1);
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which bytes above 127 become where char is signed.
            for (char& e : ext)
                e = char(std::tolower(static_cast<unsigned char>(e)));
            return ext;
        }
    }
    return {};
}

// For the calls that have no failure result: they can go on with the returned item without
// checking it again.
ItemInfo item_or_throw(const char* path) {
    ItemInfo item = ItemInfo::FromOldUrl(path);
    if (!item.valid()) throw tamberlyne_io::exception_io_unsupported_format();
    return item;
}

// GetScheme gives the bare name, such as "search", so the prefix is put back for the lookup.
ContentKind kind_of(const ItemInfo& item) {
    return ContentKindFromScheme("zu+" + item.GetScheme());
}

} // namespace

// ---- wrappers ----

std::size_t InnerFile::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    return m_inner->read(buffer, bytes, abort);
}
void InnerFile::write(const void* buffer, std::size_t bytes, abort_callback& abort) {
    m_inner->write(buffer, bytes, abort);
}
tamberlyne_io::t_filesize InnerFile::get_size(abort_callback& abort) {
    return m_inner->get_size(abort);
}
tamberlyne_io::t_filesize InnerFile::get_position(abort_callback& abort) {
    return m_inner->get_position(abort);
}
void InnerFile::resize(tamberlyne_io::t_filesize size, abort_callback& abort) {
    m_inner->resize(size, abort);
}
void InnerFile::seek(tamberlyne_io::t_filesize position, abort_callback& abort) {
    m_inner->seek(position, abort);
}
bool InnerFile::can_seek() {
    return m_inner->can_seek();
}
bool InnerFile::get_content_type(zcl::string_base& out) {
    return m_inner->get_content_type(out);
}
bool InnerFile::is_in_memory() {
    return m_inner->is_in_memory();
}
void InnerFile::on_idle(abort_callback& abort) {
    m_inner->on_idle(abort);
}
tamberlyne_io::t_filetimestamp InnerFile::get_timestamp(abort_callback& abort) {
    return m_inner->get_timestamp(abort);
}
void InnerFile::reopen(abort_callback& abort) {
    m_inner->reopen(abort);
}
bool InnerFile::is_remote() {
    return m_inner->is_remote();
}

tamberlyne_io::t_filesize WrapperContentType::skip(tamberlyne_io::t_filesize bytes, abort_callback& abort) {
    // InnerFile does not forward skip and seek_ex, so without these two overrides the base class
    // versions would run instead of the inner file's own.
    return m_inner->skip(bytes, abort);
}
void WrapperContentType::seek_ex(tamberlyne_io::t_sfilesize offset, tamberlyne_io::t_seek_mode origin,
                                 abort_callback& abort) {
    m_inner->seek_ex(offset, origin, abort);
}
bool WrapperContentType::get_content_type(zcl::string_base& out) {
    // The inner file is not asked: its own type, if it has one, stays hidden behind that of the
    // item's kind.
    out.set_bounded(ContentTypeOf(m_kind));
    return true;
}

// ---- in-memory copies ----

bool reader_membuffer_mirror::get_content_type(zcl::string_base& out) {
    if (m_contentType.empty()) return false;
    out.set_bounded(m_contentType.c_str());
    return true;
}

bool MirrorFile(file_ptr& out, const file_ptr& source, abort_callback& abort) {
    if (source->is_in_memory()) return false;
    zcl::stringLite type;
    // Cleared so that the copy reports no content type when the source has none, whatever the
    // failed call left in the string.
    if (!source->get_content_type(type)) type.shorten(0);
    const bool remote = source->is_remote();
    const tamberlyne_io::t_filetimestamp stamp = source->get_timestamp(abort);
    const tamberlyne_io::t_filesize size = source->get_size_ex(abort);
    // Must come before the cast and the allocation. With a 32-bit size_t, a size of 2^32 + 10
    // would otherwise be cut to 10 bytes and pass as a complete copy.
    if (size > SIZE_MAX / 2) throw tamberlyne_io::exception_io_data();
    // The source may already have been read from, and the copy has to start at its first byte.
    source->reopen(abort);
    std::vector<uint8_t> data(static_cast<std::size_t>(size));
    source->read_object(data.data(), data.size(), abort);
    // Assigned last, so an abort or a short read throws before out is changed.
    out = new service_impl_t<reader_membuffer_mirror>(std::move(data), stamp, remote,
                                                      std::string(type.c_str()));
    return true;
}

// ---- FileActivityTlyn ----

void FileActivityTlyn::Report(abort_callback& abort) {
    // Without an activity or a registered manager the report is dropped silently, and reading and
    // seeking work as before.
    if (!m_activity) return;
    service_ptr_t<activity::Manager> manager;
    if (!std_api_try_get(manager)) return;
    activity::ReaderEntry entry;
    // This is the absolute position after the operation, not the size of the last read: 100 bytes
    // read from position 400 report 500.
    entry.position = static_cast<int64_t>(m_inner->get_position(abort));
    manager->SetReader(*m_activity, entry, m_activity);
}

std::size_t FileActivityTlyn::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    const std::size_t n = m_inner->read(buffer, bytes, abort);
    // Reached only when the inner read did not throw, so a failed read reports no progress.
    Report(abort);
    return n;
}
void FileActivityTlyn::seek(tamberlyne_io::t_filesize position, abort_callback& abort) {
    m_inner->seek(position, abort);
    Report(abort);
}

// ---- FileSystem ----

std::string DefaultItemText(const ItemInfo& item) {
    // Escaping keeps quotes and backslashes in the URL from ending the string early. A key URL
    // containing a/b is written as a\/b, which a JSON reader turns back into a/b.
    return "{\"url\": \"" + EscapeJson(item.GetKeyUrl()) + "\"}";
}

bool FileSystem::get_canonical_path(const char* path, zcl::string_base& out) {
    trace(std::string("get canonical path for '") + path + "'");
    const ItemInfo item = ItemInfo::FromOldUrl(path);
    if (!item.valid()) return false;
    out.set_bounded(item.GetSchemeUrl().c_str());
    return true;
}

bool FileSystem::is_our_path(const char* path) {
    const std::string text = path;
    const std::string ext = extension_of(text);
    // Tested before the item form, so even a well-formed item path is declined when it ends in
    // ".PNG". The set holds lower-case names and relies on extension_of having lowered the text.
    if (!ext.empty() && m_ignoredExtensions.count(ext)) {
        trace("is our path '" + text + "' ignored by extension");
        return false;
    }
    trace("is our path '" + text + "'");
    return ItemInfo::IsItemUrlText(text);
}

bool FileSystem::get_display_path(const char* path, zcl::string_base& out) {
    trace(std::string("get display path for '") + path + "'");
    const ItemInfo item = ItemInfo::FromOldUrl(path);
    if (!item.valid()) return false;
    out.set_bounded(item.GetDisplayPath().c_str());
    return true;
}

void FileSystem::open(file_ptr& out, const char* path, tamberlyne_io::t_open_mode mode,
                      abort_callback& abort) {
    const std::string text = path;
    trace(std::string("open (") + mode_text(mode) + ") '" + text + "'");
    // Refused before the text is parsed, so a trailing slash gives "not found" even where the rest
    // would be no valid item.
    if (!text.empty() && text.back() == '/') throw tamberlyne_io::exception_io_not_found();
    ItemInfo item = item_or_throw(path);
    const ContentKind kind = kind_of(item);
    file_ptr content;
    // A search skips the cache and goes straight to the default text.
    if (item.GetScheme() != "search" && OpenCacheFile(content, item, abort)) {
        file_ptr copy;
        // False means that the cache file is in memory already and content can be used as it is.
        // Otherwise the copy takes its place, and this function's reference to the cache file is
        // released.
        if (MirrorFile(copy, content, abort)) content = copy;
    }
    // Still empty for a search or when no cache file was opened. The caller then gets a small
    // valid item text instead of an error.
    if (content.is_empty()) {
        const std::string fallback = DefaultItemText(item);
        content = tamberlyne_io::memory_file_create(std::vector<uint8_t>(fallback.begin(), fallback.end()), 0,
                                                    false);
    }
    out = new service_impl_t<WrapperContentType>(content, kind);
}

void FileSystem::remove(const char* path, abort_callback& abort) {
    trace(std::string("remove '") + path + "'");
    ItemInfo item = item_or_throw(path);
    RemoveCacheFiles(item, abort);
}

void FileSystem::move(const char* from, const char* to, abort_callback&) {
    trace(std::string("move '") + from + "' to '" + to + "'");
    throw zcl::exception_not_implemented();
}

bool FileSystem::is_remote(const char* path) {
    trace(std::string("is remote '") + path + "'");
    // Answered without parsing the path, so invalid text gives false too, not an exception.
    return false;
}

void FileSystem::get_stats(const char* path, tamberlyne_io::t_filestats& stats, bool& is_writable,
                           abort_callback& abort) {
    trace(std::string("get stats for '") + path + "'");
    ItemInfo item = item_or_throw(path);
    // Has to return before the cache path is resolved, since a search would have no file there to
    // take a time from.
    if (item.GetScheme() == "search") {
        stats.m_size = tamberlyne_io::filesize_invalid;
        stats.m_timestamp = 0;
        is_writable = false;
        return;
    }
    tamberlyne_io::t_filestats own;
    bool writable = false;
    // Filled into locals first: if the lookup throws, the caller's stats and is_writable keep
    // their old values.
    WithCachePath([&](const std::string& p) { filesystem::g_get_stats(p.c_str(), own, writable, abort); },
                  ResolveCachePath(item, abort));
    const ContentKind kind = kind_of(item);
    stats.m_size = tamberlyne_io::filesize_invalid;
    stats.m_timestamp = own.m_timestamp;
    // A playlist or channel is reported as not writable even when its cache file could be written.
    is_writable = writable && kind != ContentKind::playlist && kind != ContentKind::channel;
}

void FileSystem::create_directory(const char* path, abort_callback&) {
    trace(std::string("create directory '") + path + "'");
    throw zcl::exception_not_implemented();
}

void FileSystem::list_directory(const char* path, tamberlyne_io::directory_callback&, abort_callback&) {
    trace(std::string("list directory '") + path + "'");
    throw tamberlyne_io::exception_io_not_found();
}

bool FileSystem::supports_content_types() {
    trace("supports content types");
    return true;
}

namespace {
// One shared object serves all callers, so any mutable member added to FileSystem would need its
// own locking.
service_factory_single_t<FileSystem> g_filesystem;
}

} // namespace zu::fs
