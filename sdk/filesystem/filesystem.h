// The file-system service: one per URL scheme, claiming the paths of its
// scheme, opening, listing, stating, moving and removing their items; its
// extensions v2 to v4 with the defaults that implementations inherit; and the
// path-level functions (filesystem::g_open and its siblings) that the rest of
// the program calls.
//
// Paths are UTF-8: a scheme, "://" and the rest. Every function here may be
// called from any thread. Operations that may block take an abort_callback
// and throw exception_aborted when it is set; failures are exception_io kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service_values.h"

namespace tamberlyne_io {

class filesystem;
class fsItemBase;
class fsItemFile;
class fsItemFolder;

// Listing flags.
enum : unsigned {
    listMode_files = 1,
    listMode_folders = 2,
    listMode_hidden = 4,
};

class directory_callback {
public:
    // False stops the listing.
    virtual bool on_entry(filesystem* owner, abort_callback& abort, const char* path, bool is_folder,
                          const t_filestats& stats) = 0;

protected:
    ~directory_callback() = default;
};

class directory_callback_v3 {
public:
    // False stops the listing.
    virtual bool on_entry(const char* path, const t_filestats2& stats) = 0;

protected:
    ~directory_callback_v3() = default;
};

// Result of get_free_space; each count all ones when unknown.
struct t_filesystem_free_space {
    uint64_t free_bytes = UINT64_MAX;
    uint64_t total_bytes = UINT64_MAX;
    uint64_t available_bytes = UINT64_MAX;
};

class filesystem : public service_base {
    TAM_SERVICE_INTERFACE(filesystem, service_base,
                          {0x2FBCE1E5, 0x902E, 0x49E0, {0xB9, 0xCF, 0xCE, 0x0F, 0xBA, 0x76, 0x53, 0x48}})
public:
    using ptr = service_ptr_t<filesystem>;

    // Position 3. False when the path is not this system's.
    virtual bool get_canonical_path(const char* path, zcl::string_base& out) = 0;
    // Position 4. Never blocks.
    virtual bool is_our_path(const char* path) = 0;
    // Position 5.
    virtual bool get_display_path(const char* path, zcl::string_base& out) = 0;
    // Position 6.
    virtual void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) = 0;
    // Position 7.
    virtual void remove(const char* path, abort_callback& abort) = 0;
    // Position 8. An existing target: exception_io_already_exists.
    virtual void move(const char* from, const char* to, abort_callback& abort) = 0;
    // Position 9.
    virtual bool is_remote(const char* path) = 0;
    // Position 10.
    virtual void get_stats(const char* path, t_filestats& stats, bool& is_writable,
                           abort_callback& abort) = 0;
    // Position 11.
    virtual bool relative_path_create(const char* path, const char* base, zcl::string_base& out) {
        (void)path, (void)base, (void)out;
        return false;
    }
    // Position 12.
    virtual bool relative_path_parse(const char* relative, const char* base, zcl::string_base& out) {
        (void)relative, (void)base, (void)out;
        return false;
    }
    // Position 13. An existing folder: exception_io_already_exists.
    virtual void create_directory(const char* path, abort_callback& abort) = 0;
    // Position 14. Files, folders and hidden items.
    virtual void list_directory(const char* path, directory_callback& callback, abort_callback& abort) = 0;
    // Position 15.
    virtual bool supports_content_types() = 0;

    // ---- Path-level functions ----

    // The file system that claims the path; empty when none does.
    static ptr g_get_interface(const char* path);
    // exception_io_no_handler_for_path when none claims the path.
    static ptr g_get_interface_checked(const char* path);

    static void g_open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort);
    static file_ptr g_open(const char* path, t_open_mode mode, abort_callback& abort);
    static file_ptr g_open_read(const char* path, abort_callback& abort) {
        return g_open(path, open_mode_read, abort);
    }
    static file_ptr g_open_write_new(const char* path, abort_callback& abort) {
        return g_open(path, open_mode_write_new, abort);
    }
    // g_open, retried while it fails with a sharing violation.
    static void g_open_timed(file_ptr& out, const char* path, t_open_mode mode, double timeout,
                             abort_callback& abort);
    static bool g_exists(const char* path, abort_callback& abort);
    // True when path is a local one (a "file://" URL or an absolute native
    // path) that names nothing, asked of the system without an exception:
    // for the files a first start does not have yet. False for anything
    // else, which an open then reports as ever.
    static bool g_local_path_absent(const char* path);
    // True when path is a local one that names a file other than a folder
    // (a link followed), asked of the system without an exception. False
    // for anything else.
    static bool g_local_path_is_file(const char* path);
    static void g_get_stats(const char* path, t_filestats& stats, bool& is_writable, abort_callback& abort);
    static void g_remove(const char* path, abort_callback& abort);
    // Retries sharing violations, access denied and already exists.
    static void g_remove_timed(const char* path, double timeout, abort_callback& abort);
    static void g_create_directory(const char* path, abort_callback& abort);
    // The first file system that claims both paths moves.
    static void g_move(const char* from, const char* to, abort_callback& abort);
    static void g_move_ex(const char* from, const char* to, abort_callback& abort);
    static bool g_relative_path_parse(const char* relative, const char* base, zcl::string_base& out);
    static bool g_relative_path_create(const char* path, const char* base, zcl::string_base& out);
    static bool g_is_remote(const char* path);
    static bool g_is_remote_or_unrecognized(const char* path);
    static void g_get_canonical_path(const char* path, zcl::string_base& out);
    static void g_get_display_path(const char* path, zcl::string_base& out);
    static bool g_get_native_path(const char* path, zcl::string_base& out,
                                  abort_callback& abort = g_abort_dummy);
    static zcl::stringLite g_get_file_name(filesystem* fs, const char* path);
    // held is replaced by the path's file system unless it already claims it.
    static zcl::stringLite g_get_file_name(const char* path, ptr& held);
    static zcl::stringLite g_get_file_name(const char* path);
    static zcl::stringLite g_get_extension(const char* path);
    static bool g_get_item_name(filesystem* fs, const char* path, zcl::string_base& out);
    static void g_read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                                  std::size_t max, abort_callback& abort);
    using list_func_t = std::function<void(const char* path, const t_filestats2& stats)>;
    static void g_list(filesystem* fs, const char* path, const list_func_t& fn, unsigned flags,
                       abort_callback& abort);
    static t_filestats2 g_get_stats2(filesystem* fs, const char* path, uint32_t flags, abort_callback& abort);
    static t_filestats2 g_get_attribute_hints(filesystem* fs, const char* path);
    // Copies a file (content and times); the destination is removed when
    // anything fails after it was opened.
    static void g_copy(const char* source, const char* destination, abort_callback& abort);
    static void g_copy_directory(filesystem* source_fs, const char* source, const char* destination,
                                 filesystem* destination_fs, abort_callback& abort);

    // Retry rule of the timed functions: run op; while it fails with a kind
    // that accept() takes and timeout seconds have not passed, sleep 0.05 s
    // through abort and run it again.
    static void g_retry_on_sharing_violation(double timeout, abort_callback& abort,
                                             const std::function<void()>& op);

    // "read-only, folder, remote" and so on; empty for no bits.
    static zcl::stringLite attributes_to_text(uint32_t attributes);
    // The path begins with scheme (ASCII case ignored) and "://".
    static bool has_scheme(const char* path, const char* scheme);
    // Just after the first "://"; without one, after the first ':' unless a
    // '\' or the end follows it; else the start.
    static const char* path_after_scheme(const char* path);
    // Moves the cursor past an exact "file://".
    static bool strip_file_scheme(const char*& path);

    // ---- Fallbacks for file systems without the extensions ----
    void move_overwrite_(const char* from, const char* to, abort_callback& abort);
    void replace_file_(const char* from, const char* to, abort_callback& abort);
    void make_directory_(const char* path, abort_callback& abort);
    bool directory_exists_(const char* path, abort_callback& abort);
    bool file_exists_(const char* path, abort_callback& abort);
    char get_separator_();
    bool get_parent_path_(const char* path, zcl::string_base& out);
    // Removes the item and everything below it.
    void remove_object_recur(const char* path, abort_callback& abort);

    // ---- Safe rewrite and timed opening (on any file system) ----
    file_ptr openEx(const char* path, t_open_mode mode, abort_callback& abort, double timeout);
    file_ptr openWriteNew(const char* path, abort_callback& abort, double timeout) {
        return openEx(path, open_mode_write_new, abort, timeout);
    }
    void remove_(const char* path, abort_callback& abort, double timeout);
    // Writes the whole new content through "<path>.new.tmp", which then
    // replaces the target; a failure at any step leaves the target as it
    // was. Cannot be cancelled: abort is not consulted.
    void rewrite_file(const char* path, abort_callback& abort, double timeout,
                      const std::function<void(file_ptr)>& writer);
    void rewrite_file(const char* path, const void* data, std::size_t size);
};

// Seeds the scheme lookup key: bytes before "://", ASCII lower-cased, XOR-ed
// into 8 bytes; 0 for a path without a scheme.
uint64_t filesystem_scheme_key(const char* path);
// The cached lookup; false when no file system claims the path.
bool filesystem_for_path(filesystem::ptr& out, const char* path);

// Retries op while it fails with a sharing violation; see
// filesystem::g_retry_on_sharing_violation.
template <typename R>
R retry_on_sharing_violation(double timeout, abort_callback& abort, const std::function<R()>& op) {
    R result{};
    filesystem::g_retry_on_sharing_violation(timeout, abort, [&] { result = op(); });
    return result;
}

// The body of filesystem_v2::read_whole_file, for any file system: opens
// the path for reading (no retry), fills out with the whole content, and
// throws exception_io_data when it holds more than max bytes.
void read_whole_file_default(filesystem* fs, const char* path, mem_block_container& out,
                             zcl::string_base& content_type, std::size_t max, abort_callback& abort);

// The content type up to its first ';' (blanks before it dropped) equals type,
// ASCII case ignored.
bool content_type_equals(const char* content_type, const char* type);

class filesystem_v2 : public filesystem {
    TAM_SERVICE_INTERFACE(filesystem_v2, filesystem,
                          {0xDAF04CE2, 0x36A5, 0x4346, {0x80, 0x7F, 0x77, 0x8C, 0x5B, 0x5C, 0x26, 0xAA}})
public:
    using ptr = service_ptr_t<filesystem_v2>;

    // Position 16.
    virtual void move_overwrite(const char* from, const char* to, abort_callback& abort) = 0;
    // Position 17. The item at to is replaced by the one at from.
    virtual void replace_file(const char* from, const char* to, abort_callback& abort) {
        move_overwrite(from, to, abort);
    }
    // Position 18. False (created = false) when the folder existed.
    virtual bool make_directory(const char* path, abort_callback& abort, bool* created = nullptr) = 0;
    // Position 19.
    virtual bool directory_exists(const char* path, abort_callback& abort);
    // Position 20.
    virtual bool file_exists(const char* path, abort_callback& abort);
    // Position 21.
    virtual char get_separator() { return '/'; }
    // Position 22. The text after the last separator; the whole path when none.
    virtual void extract_file_name(const char* path, zcl::string_base& out);
    // Position 23.
    virtual bool get_parent_path(const char* path, zcl::string_base& out);
    // Position 24.
    virtual void list_directory_ex(const char* path, directory_callback& callback, unsigned flags,
                                   abort_callback& abort) = 0;
    // Position 25. Up to max bytes; more: exception_io_data.
    virtual void read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                                 std::size_t max, abort_callback& abort);

    void list_directory(const char* path, directory_callback& callback, abort_callback& abort) override {
        list_directory_ex(path, callback, listMode_files | listMode_folders | listMode_hidden, abort);
    }

    // The default bodies, for implementations that override and delegate.
    static bool default_get_parent_path(const char* path, char separator, zcl::string_base& out);
};

class filesystem_v3 : public filesystem_v2 {
    TAM_SERVICE_INTERFACE(filesystem_v3, filesystem_v2,
                          {0x7166094E, 0xBC64, 0x4C97, {0xAA, 0x53, 0x62, 0xBD, 0x7A, 0x34, 0xB8, 0xF6}})
public:
    using ptr = service_ptr_t<filesystem_v3>;

    // Position 26. A system that cannot tell throws zcl::exception_not_implemented.
    virtual t_filesystem_free_space get_free_space(const char* path, abort_callback& abort) = 0;
    // Position 27.
    virtual t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) = 0;
    // Position 28.
    virtual bool get_item_name(const char* path, zcl::string_base& out);
    // Position 29.
    virtual void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                                   abort_callback& abort) = 0;
    // Position 30. A folder item or a file item.
    virtual service_ptr_t<fsItemBase> make_item(const char* path, abort_callback& abort);
    // Position 31. A folder: exception_io_not_found.
    virtual service_ptr_t<fsItemFile> make_item_file(const char* path, abort_callback& abort);
    // Position 32. Not a folder: exception_io_not_found.
    virtual service_ptr_t<fsItemFolder> make_item_folder(const char* path, abort_callback& abort);
    // Position 33. No parent: exception_io_not_found.
    virtual service_ptr_t<fsItemFolder> make_parent_folder(const char* path, abort_callback& abort);
    // Position 34.
    virtual tlyn::string::ptr make_safe_file_name(const char* text);
    // Position 35. out holds one record per item; items that fail get a
    // fresh (unknown) record.
    virtual void read_stats_multi(const tlyn::array::ptr& items, uint32_t flags, t_filestats2* out,
                                  abort_callback& abort);
    // Position 36. Empty when the path has no native form.
    virtual tlyn::string::ptr get_native_path(const char* path, abort_callback& abort) = 0;

    void get_stats(const char* path, t_filestats& stats, bool& is_writable, abort_callback& abort) override;
    void list_directory_ex(const char* path, directory_callback& callback, unsigned flags,
                           abort_callback& abort) override;
    bool directory_exists(const char* path, abort_callback& abort) override;
    bool file_exists(const char* path, abort_callback& abort) override;
};

class filesystem_v4 : public filesystem_v3 {
    TAM_SERVICE_INTERFACE(filesystem_v4, filesystem_v3,
                          {0xEDF3E10B, 0x607F, 0x4083, {0xA2, 0xAE, 0xF2, 0xFE, 0xA8, 0x13, 0x2F, 0xFB}})
public:
    // Position 37. Only attributes known without any I/O; size unknown,
    // times 0.
    virtual t_filestats2 get_attribute_hints(const char* path) = 0;

    bool is_remote(const char* path) override { return get_attribute_hints(path).is_remote(); }
};

} // namespace tamberlyne_io
