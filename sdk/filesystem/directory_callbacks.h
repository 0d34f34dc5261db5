// Directory callbacks for collecting a listing, removing everything below a
// folder, and pruning old files.
#pragma once

#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

// Collects the files of a listing; with recursive set, descends into folders
// (a subfolder that cannot be listed is skipped).
class directory_callback_impl : public directory_callback {
public:
    struct entry {
        zcl::stringLite path;
        t_filestats stats;
    };

    explicit directory_callback_impl(bool recursive) : m_recursive(recursive) {}
    bool on_entry(filesystem* owner, abort_callback& abort, const char* path, bool is_folder,
                  const t_filestats& stats) override;

    const std::vector<entry>& entries() const { return m_entries; }

private:
    bool m_recursive;
    std::vector<entry> m_entries;
};

// Removes every entry below the listed folder, deepest first; entries already
// gone are skipped.
class directory_callback_remove_all : public directory_callback {
public:
    bool on_entry(filesystem* owner, abort_callback& abort, const char* path, bool is_folder,
                  const t_filestats& stats) override;
};

// Removes the files whose last modification is older than the threshold
// (retrying a held file for up to a second); folders stay.
class directory_callback_remove_older : public directory_callback {
public:
    explicit directory_callback_remove_older(t_filetimestamp threshold) : m_threshold(threshold) {}
    bool on_entry(filesystem* owner, abort_callback& abort, const char* path, bool is_folder,
                  const t_filestats& stats) override;

private:
    t_filetimestamp m_threshold;
};

} // namespace tamberlyne_io
