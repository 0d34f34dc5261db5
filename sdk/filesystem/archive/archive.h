// Archive formats and the unpack:// paths that address their members:
//
//   "unpack://" type "|" N "|" archive-path "|" member-path
//
// where N is the archive path's length in bytes, so the archive path may hold
// any character, '|' included, and may itself be an unpack:// path.
//
// An archive format is a file system (registered as one, so the path lookup
// finds it) claiming the unpack:// paths of its own type. archive_impl does
// every path-level operation once; a format supplies only listing, its type
// name, member stats and member opening. Members are read-only.
#pragma once

#include <functional>

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

class archive;

class archive_callback : public abort_callback {
public:
    // False stops the listing. reader is empty unless readers were asked for.
    virtual bool on_entry(archive* owner, const char* member_path, const t_filestats& stats,
                          const file_ptr& reader) = 0;

protected:
    ~archive_callback() = default;
};

class archive : public filesystem {
    TAM_SERVICE_INTERFACE(archive, filesystem,
                          {0xEC707440, 0xFA3E, 0x4D12, {0x98, 0x76, 0xFC, 0x36, 0x9F, 0x04, 0xD4, 0xA4}})
public:
    using ptr = service_ptr_t<archive>;

    // Position 16. Lists the archive at path (opened through its own file
    // system unless reader is given), calling back with member paths in
    // unpack:// form.
    virtual void archive_list(const char* path, const file_ptr& reader, archive_callback& callback,
                              bool want_readers) = 0;

    using list_func_t =
        std::function<bool(const char* member_path, const t_filestats& stats, const file_ptr& reader)>;
    // archive_list with a function and the caller's abort.
    void archive_list(const char* path, const file_ptr& reader, const list_func_t& fn, bool want_readers,
                      abort_callback& abort);
};

class archive_v2 : public archive {
    TAM_SERVICE_INTERFACE(archive_v2, archive,
                          {0x69897890, 0x90CB, 0x4F7D, {0x99, 0x69, 0x1A, 0x9D, 0xCC, 0x5D, 0x9D, 0xDB}})
public:
    using ptr = service_ptr_t<archive_v2>;

    // Position 17. Whether the file at path looks like this format.
    virtual bool is_our_archive(const char* path) { return (void)path, true; }
    // Position 18. Writes get_archive_type.
    virtual void get_archive_type_into(zcl::string_base& out) { out.set_bounded(get_archive_type()); }
    // Position 19. The members of the archive item as file items, in listing
    // order.
    virtual tlyn::array::ptr archive_list_v4(const service_ptr_t<fsItemFile>& item, const file_ptr& reader,
                                             abort_callback& abort);
    // Position 20. "zip" and the like; never holds '|'.
    virtual const char* get_archive_type() = 0;
    // Position 21.
    virtual t_filestats2 get_stats_in_archive(const char* archive_path, const char* member_path,
                                              uint32_t flags, abort_callback& abort) = 0;
    // Position 22. exception_io_not_found for a missing member.
    virtual void open_archive(file_ptr& out, const char* archive_path, const char* member_path,
                              abort_callback& abort) = 0;
};

// The path-level half of every archive format.
class archive_impl : public archive_v2 {
public:
    static void make_unpack_path(zcl::string_base& out, const char* archive_path, const char* member_path,
                                 const char* type);
    // False unless the text after the first '|' holds a positive length, a
    // '|', exactly that many bytes and another '|'.
    static bool parse_unpack_path(const char* path, zcl::string_base& archive_path,
                                  zcl::string_base& member_path);

    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    bool is_our_path(const char* path) override;
    bool get_display_path(const char* path, zcl::string_base& out) override;
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    void remove(const char* path, abort_callback& abort) override;
    void move(const char* from, const char* to, abort_callback& abort) override;
    bool is_remote(const char* path) override;
    void get_stats(const char* path, t_filestats& stats, bool& is_writable, abort_callback& abort) override;
    bool relative_path_create(const char* path, const char* base, zcl::string_base& out) override;
    bool relative_path_parse(const char* relative, const char* base, zcl::string_base& out) override;
    void create_directory(const char* path, abort_callback& abort) override;
    void list_directory(const char* path, directory_callback& callback, abort_callback& abort) override;
    bool supports_content_types() override { return false; }

    // The extended file-system operations as they apply to members.
    void move_overwrite(const char* from, const char* to, abort_callback& abort);
    void replace_file(const char* from, const char* to, abort_callback& abort) {
        move_overwrite(from, to, abort);
    }
    bool make_directory(const char* path, abort_callback& abort, bool* created = nullptr);
    char get_separator() { return '/'; }
    void extract_file_name(const char* path, zcl::string_base& out);
    bool get_item_name(const char* path, zcl::string_base& out) {
        extract_file_name(path, out);
        return true;
    }
    // Read-only, never a folder, never remote (a member of a remote archive
    // is refused with exception_io_object_is_remote).
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort);
    t_filesystem_free_space get_free_space(const char* path, abort_callback& abort);
};

// Registers an archive format as a file system, so the path lookup finds it.
template <typename T> using archive_factory_t = service_factory_single_t<T, filesystem>;

} // namespace tamberlyne_io
