// Copying files and folder trees between file systems, and the directory
// callbacks.
#include <cstring>
#include <exception>

#include "sdk/filesystem/directory_callbacks.h"
#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

namespace {
// Removes a half-made destination; a failure of the removal replaces the
// original failure.
[[noreturn]] void remove_and_rethrow(const char* path, std::exception_ptr failure) {
    // The dummy abort lets the removal run even when the copy failed because the caller's abort
    // was set.
    filesystem::g_remove(path, g_abort_dummy);
    std::rethrow_exception(failure);
}

void copy_open_files(file* source, file* destination, abort_callback& abort) {
    const t_filesize size = source->get_size_ex(abort);
    if (size > 0) file::g_copy_bytes(source, destination, size, abort);
    // Times go last, because later writes to the destination could change its modification time
    // again.
    file::g_copy_times(source, destination, abort);
}
} // namespace

void filesystem::g_copy(const char* source, const char* destination, abort_callback& abort) {
    file_ptr in = g_open(source, open_mode_read, abort);
    // The size is discarded; a source that throws when asked for it fails here, before the
    // destination is opened for rewriting.
    in->get_size_ex(abort);
    file_ptr out = g_open(destination, open_mode_write_new, abort);
    try {
        copy_open_files(in.get_ptr(), out.get_ptr(), abort);
    } catch (...) {
        auto failure = std::current_exception();
        // Drops the handle before the removal, since an open file may refuse deletion.
        out.release();
        remove_and_rethrow(destination, failure);
    }
}

namespace {
class copy_directory_callback final : public directory_callback {
public:
    copy_directory_callback(filesystem* destination_fs, const char* destination)
        : m_destination_fs(destination_fs), m_target(destination) {
        const char sep = m_destination_fs->get_separator_();
        // m_target ends with the destination's separator between entries, so that an entry name
        // can be appended directly.
        if (m_target.is_empty() || m_target.c_str()[m_target.length() - 1] != sep) m_target.append(&sep, 1);
    }

    bool on_entry(filesystem* owner, abort_callback& abort, const char* path, bool is_folder,
                  const t_filestats&) override {
        const std::size_t keep = m_target.length();
        // Cuts at the last separator of any style, as source and destination may use different
        // ones: "a/b\c.txt" gives "c.txt".
        const std::size_t name = zcl::string_base_find_last_of(zcl::stringLite(path), "/\\:|");
        m_target += name == zcl::npos ? path : path + name + 1;
        if (is_folder) {
            // A folder that is already there is merged into, not refused.
            try {
                m_destination_fs->create_directory(m_target.c_str(), abort);
            } catch (const exception_io_already_exists&) {
            }
            const char sep = m_destination_fs->get_separator_();
            m_target.append(&sep, 1);
            owner->list_directory(path, *this, abort);
        } else {
            file_ptr in;
            owner->open(in, path, open_mode_read, abort);
            file_ptr out;
            m_destination_fs->open(out, m_target.c_str(), open_mode_write_new, abort);
            // The try begins only after the open succeeded, so a destination that could not be
            // opened is not removed.
            try {
                copy_open_files(in.get_ptr(), out.get_ptr(), abort);
            } catch (...) {
                auto failure = std::current_exception();
                out.release();
                m_destination_fs->remove(m_target.c_str(), g_abort_dummy);
                std::rethrow_exception(failure);
            }
        }
        // Undoes this entry's suffix. With "out/" keep is 4; folder "sub" makes it "out/sub/"
        // while its children are listed, and the cut brings back "out/" for the next sibling.
        m_target.shorten(keep);
        return true;
    }

private:
    filesystem* m_destination_fs;
    zcl::stringLite m_target;
};
} // namespace

void filesystem::g_copy_directory(filesystem* source_fs, const char* source, const char* destination,
                                  filesystem* destination_fs, abort_callback& abort) {
    // Only what lies below source is created; the destination folder itself is not. When one entry
    // fails the listing ends, and entries copied before it stay.
    copy_directory_callback callback(destination_fs, destination);
    source_fs->list_directory(source, callback, abort);
}

// Collects files only: folders are descended into when m_recursive is set, but are not added to
// m_entries themselves.
bool directory_callback_impl::on_entry(filesystem* owner, abort_callback& abort, const char* path,
                                       bool is_folder, const t_filestats& stats) {
    throw_exception_aborted(abort);
    if (is_folder) {
        if (m_recursive) {
            try {
                owner->list_directory(path, *this, abort);
            } catch (const exception_io&) {
                // A folder that cannot be listed adds nothing.
            }
        }
        return true;
    }
    m_entries.push_back({zcl::stringLite(path), stats});
    return true;
}

// Empties a folder before removing it. An item that has vanished in the meantime counts as
// removed; other failures end the listing.
bool directory_callback_remove_all::on_entry(filesystem* owner, abort_callback& abort, const char* path,
                                             bool is_folder, const t_filestats&) {
    if (is_folder) owner->list_directory(path, *this, abort);
    try {
        owner->remove(path, abort);
    } catch (const exception_io_not_found&) {
    }
    return true;
}

// Takes files strictly older than m_threshold, so one with an equal timestamp stays. Folders are
// neither entered nor removed. A locked file is retried for up to one second.
bool directory_callback_remove_older::on_entry(filesystem*, abort_callback& abort, const char* path,
                                               bool is_folder, const t_filestats& stats) {
    if (!is_folder && stats.m_timestamp < m_threshold) {
        try {
            filesystem::g_remove_timed(path, 1.0, abort);
        } catch (const exception_io_not_found&) {
        }
    }
    return true;
}

} // namespace tamberlyne_io
