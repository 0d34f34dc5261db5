// The plug-in's file system: it claims the item paths ("zu+…" and the old
// "wexozu://" form) and answers them from the items' meta cache files, never
// from the network. An opened item path is an in-memory item file text with
// the content type of its kind. Beside it the file objects the plug-in hands
// out: a file with one of the plug-in's content types, in-memory copies of
// other files, and a reader that reports its progress to the activity
// registry.
//
// Threads: the file system holds no mutable state and is called from any
// thread. Each file object is used by one thread at a time.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/input/fs/item_file.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"

namespace zu::fs {

// The operations every wrapper of the plug-in hands to its inner file.
class InnerFile : public tamberlyne_io::file {
public:
    explicit InnerFile(tamberlyne_io::file_ptr inner) : m_inner(std::move(inner)) {}

    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback& abort) override;
    tamberlyne_io::t_filesize get_position(tamberlyne_io::abort_callback& abort) override;
    void resize(tamberlyne_io::t_filesize size, tamberlyne_io::abort_callback& abort) override;
    void seek(tamberlyne_io::t_filesize position, tamberlyne_io::abort_callback& abort) override;
    bool can_seek() override;
    bool get_content_type(zcl::string_base& out) override;
    bool is_in_memory() override;
    void on_idle(tamberlyne_io::abort_callback& abort) override;
    tamberlyne_io::t_filetimestamp get_timestamp(tamberlyne_io::abort_callback& abort) override;
    void reopen(tamberlyne_io::abort_callback& abort) override;
    bool is_remote() override;

protected:
    tamberlyne_io::file_ptr m_inner;
};

// A file with one of the plug-in's content types over another file; every
// other operation goes to the inner file.
class WrapperContentType : public InnerFile {
public:
    WrapperContentType(tamberlyne_io::file_ptr inner, ContentKind kind)
        : InnerFile(std::move(inner)), m_kind(kind) {}

    tamberlyne_io::t_filesize skip(tamberlyne_io::t_filesize bytes,
                                   tamberlyne_io::abort_callback& abort) override;
    void seek_ex(tamberlyne_io::t_sfilesize offset, tamberlyne_io::t_seek_mode origin,
                 tamberlyne_io::abort_callback& abort) override;
    bool get_content_type(zcl::string_base& out) override;

private:
    ContentKind m_kind;
};

// A read-only copy in memory of another file, with that file's content type
// (none when the text is empty), timestamp and remote flag.
class reader_membuffer_mirror : public tamberlyne_io::memory_file {
public:
    reader_membuffer_mirror(std::vector<uint8_t> data, tamberlyne_io::t_filetimestamp timestamp, bool remote,
                            std::string contentType)
        : memory_file(std::move(data), timestamp, remote), m_contentType(std::move(contentType)) {}
    bool get_content_type(zcl::string_base& out) override;

private:
    std::string m_contentType;
};

// False, leaving out untouched, when source is in memory already; otherwise
// out becomes an in-memory copy of all of source's bytes (source reopened
// first). Fewer bytes than its size: exception_io_data_truncation. Blocks.
bool MirrorFile(tamberlyne_io::file_ptr& out, const tamberlyne_io::file_ptr& source,
                tamberlyne_io::abort_callback& abort);

// A read-only file that tells the activity registry, after each read and
// seek, how far its inner file has got. Releasing it releases the activity.
class FileActivityTlyn : public InnerFile {
public:
    FileActivityTlyn(tamberlyne_io::file_ptr inner, activity::Handle activity)
        : InnerFile(std::move(inner)), m_activity(std::move(activity)) {}

    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    void write(const void*, std::size_t, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void resize(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void seek(tamberlyne_io::t_filesize position, tamberlyne_io::abort_callback& abort) override;

private:
    void Report(tamberlyne_io::abort_callback& abort);

    activity::Handle m_activity;
};

// The content an item path opens to when nothing is stored for it:
// {"url": "<escaped key URL>"}.
std::string DefaultItemText(const ItemInfo& item);

class FileSystem : public tamberlyne_io::filesystem {
public:
    // Invalid item texts: false. "wexozu://" gives its "zu+https://" form.
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    // Item paths whose extension is not an image's. Never blocks.
    bool is_our_path(const char* path) override;
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // The item's cache file as an in-memory copy, else the default text;
    // always read-only, whatever the mode. A path ending in '/':
    // exception_io_not_found; no item: exception_io_unsupported_format.
    void open(tamberlyne_io::file_ptr& out, const char* path, tamberlyne_io::t_open_mode mode,
              tamberlyne_io::abort_callback& abort) override;
    // Removes the item's cache files; missing ones are no error.
    void remove(const char* path, tamberlyne_io::abort_callback& abort) override;
    // zcl::exception_not_implemented.
    void move(const char* from, const char* to, tamberlyne_io::abort_callback& abort) override;
    bool is_remote(const char* path) override;
    // No size; the cache file's time and writable flag. Nothing stored:
    // exception_io_not_found. A search has no file: time 0, not writable.
    void get_stats(const char* path, tamberlyne_io::t_filestats& stats, bool& is_writable,
                   tamberlyne_io::abort_callback& abort) override;
    // zcl::exception_not_implemented.
    void create_directory(const char* path, tamberlyne_io::abort_callback& abort) override;
    // exception_io_not_found.
    void list_directory(const char* path, tamberlyne_io::directory_callback& callback,
                        tamberlyne_io::abort_callback& abort) override;
    bool supports_content_types() override;

private:
    const std::set<std::string> m_ignoredExtensions{"jpeg", "jpg", "png", "gif", "bmp", "tiff"};
};

} // namespace zu::fs
