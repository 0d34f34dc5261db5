/*
 * Implements file and folder items as a file system pointer plus a path, and the item defaults
 * that filesystem_v3 implementations inherit. Items come from the two makeItem...Std factories,
 * either after a stat or straight from a listing, and keep the stats they were given as a
 * snapshot. Copies work through the target folder's createFile and createFolder, so they can cross
 * file systems; moves rename when both ends share one file system and otherwise copy and then
 * remove the source. Name conflicts are settled by retrying with numbered names, failing, or
 * reusing or replacing what is there, depending on the mode.
 */
#include "sdk/filesystem/filesystem_item.h"

#include <cstring>
#include <vector>

#include "platform/shared/bugcheck.h"

namespace tamberlyne_io {

// Gives the name to try on attempt n. Attempt 0 is the name unchanged; later ones put the number
// before the last dot, so "a.tar.gz" with n = 2 becomes "a.tar (2).gz". Folder names are treated
// alike: "v1.5" with n = 1 becomes "v1 (1).5".
zcl::stringLite fsItemNameForAttempt(const char* name, unsigned n) {
    zcl::stringLite out;
    if (n == 0) {
        out = name;
        return out;
    }
    const std::size_t dot = zcl::find_last_char(name, '.');
    // Without a dot the cut is at the end, so the suffix appended below is empty and "notes"
    // becomes "notes (1)".
    const std::size_t cut = dot == zcl::npos ? std::strlen(name) : dot;
    out.set(name, cut);
    out << " (" << n << ")";
    out += name + cut;
    return out;
}

namespace {

uint32_t remote_flag(filesystem* fs, const char* path) {
    return fs->is_remote(path) ? uint32_t(fsItemFlag_remote) : 0u;
}

char separator_of(filesystem* fs) {
    return fs->get_separator_();
}

// Shared state and operations of both standard kinds.
template <typename I> class item_common : public I {
public:
    item_common(const filesystem::ptr& fs, const char* path, const t_filestats2& stats, uint32_t flags)
        : m_fs(fs), m_path(tlyn::makeString(path)), m_stats(stats), m_flags(flags) {}

    // Returns the snapshot taken at construction, without I/O; it may be out of date. getStats2
    // asks the file system again but does not refresh this copy.
    t_filestats2 getStatsOpportunist() override { return m_stats; }
    filesystem::ptr getFS() override { return m_fs; }
    tlyn::string::ptr shortName() override {
        zcl::stringLite name;
        // The file system's own item name wins; the name cut from the path is the fallback.
        if (!filesystem::g_get_item_name(m_fs.get_ptr(), m_path->c_str(), name))
            name = filesystem::g_get_file_name(m_fs.get_ptr(), m_path->c_str());
        return tlyn::makeString(name.c_str());
    }
    tlyn::string::ptr displayName() override {
        zcl::stringLite text;
        if (!m_fs->get_display_path(m_path->c_str(), text)) text = m_path->c_str();
        return tlyn::makeString(text.c_str());
    }
    void remove(abort_callback& abort) override { m_fs->remove(m_path->c_str(), abort); }
    tlyn::string::ptr nativePath(abort_callback& abort) override {
        zcl::stringLite out;
        // An empty pointer, not an exception, tells the caller that the path has no native form.
        if (!filesystem::g_get_native_path(m_path->c_str(), out, abort)) return {};
        return tlyn::makeString(out.c_str());
    }
    t_filestats2 getStats2(uint32_t flags, abort_callback& abort) override {
        throw_exception_aborted(abort);
        return filesystem::g_get_stats2(m_fs.get_ptr(), m_path->c_str(), flags, abort);
    }
    tlyn::string::ptr canonicalPath() override { return m_path; }
    uint32_t getFlags() override { return m_flags; }
    // The mask names the bits that getFlags reports on; a bit outside it is unknown rather than
    // clear.
    uint32_t getFlagsMask() override { return fsItemFlag_folder | fsItemFlag_remote; }

    // The default move: copy, then remove the original.
    fsItemBase::ptr move_by_copy(fsItemFolder* folder, const char* name, unsigned mode,
                                 abort_callback& abort) {
        // The copy must finish first: when it throws, the original is still untouched. When the
        // removal throws, both the copy and whatever is left of the original remain.
        fsItemBase::ptr copy = this->copyTo(folder, name, mode, abort);
        remove_self(abort);
        return copy;
    }
    // Files and folders differ here, because a folder has to be emptied before it can be removed.
    virtual void remove_self(abort_callback& abort) = 0;

    // Moves within one file system: no data is copied.
    fsItemBase::ptr move_direct(fsItemFolder* folder, const char* name, unsigned mode, abort_callback& abort,
                                bool as_folder);

protected:
    filesystem::ptr m_fs;
    tlyn::string::ptr m_path;
    t_filestats2 m_stats;
    uint32_t m_flags;
};

zcl::stringLite child_path(filesystem* fs, const char* folder, const char* name) {
    zcl::stringLite out(folder);
    const char sep = separator_of(fs);
    if (out.is_empty() || out.c_str()[out.length() - 1] != sep) out.append(&sep, 1);
    out += name;
    return out;
}

// Compares object identity, not schemes. Two different file system objects are treated as foreign
// to each other, which costs a copy but does not ask one to move the other's paths.
bool same_fs(filesystem* a, filesystem* b) {
    return a == b;
}

class file_item : public item_common<fsItemFile> {
public:
    using item_common::item_common;

    fsItemBase::ptr copyTo(fsItemFolder* folder, const char* name, unsigned mode,
                           abort_callback& abort) override {
        throw_exception_aborted(abort);
        // createFile settles the conflict and fixes the final name; copyToOther then reopens that
        // item for writing and fills it.
        fsItemFile::ptr target = folder->createFile(name, mode, abort);
        copyToOther(target, abort);
        return target;
    }
    fsItemBase::ptr moveTo(fsItemFolder* folder, const char* name, unsigned mode,
                           abort_callback& abort) override {
        if (same_fs(folder->getFS().get_ptr(), m_fs.get_ptr()))
            return move_direct(folder, name, mode, abort, false);
        return move_by_copy(folder, name, mode, abort);
    }
    void remove_self(abort_callback& abort) override { remove(abort); }
    file_ptr open(t_open_mode mode, abort_callback& abort) override {
        file_ptr out;
        m_fs->open(out, m_path->c_str(), mode, abort);
        return out;
    }
    void copyToOther(const fsItemFile::ptr& target, abort_callback& abort) override {
        throw_exception_aborted(abort);
        // The source is opened first, so that an unreadable source fails before the target's
        // content is discarded.
        file_ptr source = openRead(abort);
        file_ptr destination = target->openWriteNew(abort);
        file::g_copy_file_object(source.get_ptr(), destination.get_ptr(), abort);
    }
};

class folder_item : public item_common<fsItemFolder> {
public:
    using item_common::item_common;

    fsItemBase::ptr copyTo(fsItemFolder* folder, const char* name, unsigned mode,
                           abort_callback& abort) override {
        throw_exception_aborted(abort);
        // The folder is made before its children are listed, and each child is then copied into it
        // under the same mode. With fileConflictOverwrite an existing folder is therefore merged,
        // while with fileConflictNewName the children go into a newly made folder.
        fsItemFolder::ptr target = folder->createFolder(name, mode, abort);
        tlyn::array::ptr children =
            listContents(listMode_files | listMode_folders | listMode_hidden | 8, abort);
        for (std::size_t i = 0; i < children->count(); ++i) {
            fsItemBase::ptr child = children->item_t<fsItemBase>(i);
            tlyn::string::ptr child_name = child->shortName();
            child->copyTo(target.get_ptr(), child_name->c_str(), mode, abort);
        }
        return target;
    }
    fsItemBase::ptr moveTo(fsItemFolder* folder, const char* name, unsigned mode,
                           abort_callback& abort) override {
        if (same_fs(folder->getFS().get_ptr(), m_fs.get_ptr()))
            return move_direct(folder, name, mode, abort, true);
        return move_by_copy(folder, name, mode, abort);
    }
    void remove_self(abort_callback& abort) override { removeRecur(abort); }

    // Builds the complete array before returning, so callers may remove or copy the items without
    // disturbing a running listing. The kinds are filtered again here, so an entry of a kind that
    // was not asked for is dropped even if the listing reports it.
    tlyn::array::ptr listContents(unsigned flags, abort_callback& abort) override {
        std::vector<service_ptr> items;
        filesystem::g_list(
            m_fs.get_ptr(), m_path->c_str(),
            [&](const char* path, const t_filestats2& stats) {
                if (stats.is_folder()) {
                    if (flags & listMode_folders) items.push_back(makeItemFolderStd(m_fs, path, stats));
                } else if (flags & listMode_files) {
                    items.push_back(makeItemFileStd(m_fs, path, stats));
                }
            },
            flags, abort);
        return tlyn::makeArrayFixed(std::move(items));
    }
    fsItemBase::ptr findChild(const char* name, abort_callback& abort) override {
        throw_exception_aborted(abort);
        const zcl::stringLite path = child_path(m_fs.get_ptr(), m_path->c_str(), name);
        // The stat both proves that the child exists and decides its kind; when it fails, the
        // exception goes to the caller and no item is made.
        const t_filestats2 stats =
            filesystem::g_get_stats2(m_fs.get_ptr(), path.c_str(), stats2_folder | stats2_remote, abort);
        if (stats.is_folder()) return makeItemFolderStd(m_fs, path.c_str(), stats);
        return makeItemFileStd(m_fs, path.c_str(), stats);
    }
    fsItemFile::ptr findChildFile(const char* name, abort_callback& abort) override {
        fsItemFile::ptr out;
        // A child of the wrong kind is reported like a missing one: the query for the file
        // interface fails on a folder item.
        if (!findChild(name, abort).service_query_t(out)) throw exception_io_not_found();
        return out;
    }
    fsItemFolder::ptr findChildFolder(const char* name, abort_callback& abort) override {
        fsItemFolder::ptr out;
        if (!findChild(name, abort).service_query_t(out)) throw exception_io_not_found();
        return out;
    }
    // Finds a usable name and returns an item for it. With fileConflictNewName, if "a.txt" and "a
    // (1).txt" exist, attempts 0 and 1 continue and attempt 2 creates "a (2).txt". The other modes
    // decide on attempt 0.
    fsItemFile::ptr createFile(const char* name, unsigned mode, abort_callback& abort) override {
        for (unsigned n = 0;; ++n) {
            const zcl::stringLite candidate = fsItemNameForAttempt(name, n);
            const zcl::stringLite path = child_path(m_fs.get_ptr(), m_path->c_str(), candidate.c_str());
            throw_exception_aborted(abort);
            bool exists = true;
            try {
                filesystem::g_get_stats2(m_fs.get_ptr(), path.c_str(), stats2_all, abort);
            } catch (const exception_io_not_found&) {
                exists = false;
            }
            if (exists) {
                if (mode == fileConflictFail) throw exception_io_already_exists();
                if (mode == fileConflictNewName) continue;
                // The existing file is returned with its content intact; it is replaced only once
                // the caller opens it for writing. If the name belongs to a folder, this throws
                // exception_io_not_found.
                return findFileForPath(m_fs, path.c_str(), abort);
            }
            // Opening for a new write is what brings the file into being. The handle serves to
            // read its stats and is released on return, before the caller opens the item itself.
            file_ptr created;
            m_fs->open(created, path.c_str(), open_mode_write_new, abort);
            const t_filestats2 stats = file::g_get_stats2(created.get_ptr(), stats2_all, abort);
            return makeItemFileStd(m_fs, path.c_str(), stats);
        }
    }
    fsItemFolder::ptr createFolder(const char* name, unsigned mode, abort_callback& abort) override {
        for (unsigned n = 0;; ++n) {
            const zcl::stringLite candidate = fsItemNameForAttempt(name, n);
            const zcl::stringLite path = child_path(m_fs.get_ptr(), m_path->c_str(), candidate.c_str());
            // Tries to create the folder instead of checking first, so the existence test and the
            // creation are one step. In the remaining mode, overwrite, the exception is swallowed
            // and the existing folder is returned.
            try {
                m_fs->create_directory(path.c_str(), abort);
            } catch (const exception_io_already_exists&) {
                if (mode == fileConflictFail) throw;
                if (mode == fileConflictNewName) continue;
            }
            return makeItemFolderStd(m_fs, path.c_str(), m_stats);
        }
    }
    // Works depth first: subfolders empty and remove themselves, files are removed directly, and
    // this folder goes last, when nothing listed is left in it. A failure stops the walk, and what
    // was already removed stays removed.
    void removeRecur(abort_callback& abort) override {
        tlyn::array::ptr children =
            listContents(listMode_files | listMode_folders | listMode_hidden | 8, abort);
        for (std::size_t i = 0; i < children->count(); ++i) {
            fsItemBase::ptr child = children->item_t<fsItemBase>(i);
            fsItemFolder::ptr sub;
            // Whether the child answers to the folder interface decides between recursion and
            // plain removal.
            if (child.service_query_t(sub))
                sub->removeRecur(abort);
            else
                child->remove(abort);
        }
        remove(abort);
    }
};

// Renames the item into the folder, picking a new name per attempt as createFile does. Callers
// must have checked with same_fs that the folder belongs to m_fs, because m_fs joins the path and
// performs the move for both ends.
template <typename I>
fsItemBase::ptr item_common<I>::move_direct(fsItemFolder* folder, const char* name, unsigned mode,
                                            abort_callback& abort, bool as_folder) {
    tlyn::string::ptr folder_path = folder->canonicalPath();
    for (unsigned n = 0;; ++n) {
        const zcl::stringLite candidate = fsItemNameForAttempt(name, n);
        const zcl::stringLite target = child_path(m_fs.get_ptr(), folder_path->c_str(), candidate.c_str());
        try {
            // Plain move refuses an existing target, and that refusal is what drives the
            // numbering. Overwrite mode needs the replacing call instead; if even that reports a
            // conflict, the exception is passed on.
            if (mode == fileConflictOverwrite)
                m_fs->move_overwrite_(m_path->c_str(), target.c_str(), abort);
            else
                m_fs->move(m_path->c_str(), target.c_str(), abort);
        } catch (const exception_io_already_exists&) {
            if (mode == fileConflictNewName) continue;
            throw;
        }
        if (as_folder) return makeItemFolderStd(m_fs, target.c_str(), m_stats);
        return makeItemFileStd(m_fs, target.c_str(), m_stats);
    }
}

} // namespace

// Neither factory checks the kind: the caller must have looked at stats.is_folder() and chosen the
// matching one. The remote flag is asked for once, here, and then stays fixed for the item's life.
fsItemFile::ptr makeItemFileStd(const filesystem::ptr& fs, const char* path, const t_filestats2& stats) {
    return new service_impl_t<file_item>(fs, path, stats, remote_flag(fs.get_ptr(), path));
}

fsItemFolder::ptr makeItemFolderStd(const filesystem::ptr& fs, const char* path, const t_filestats2& stats) {
    return new service_impl_t<folder_item>(fs, path, stats,
                                           fsItemFlag_folder | remote_flag(fs.get_ptr(), path));
}

fsItemBase::ptr makeItemForPath(const filesystem::ptr& fs, const char* path, abort_callback& abort) {
    filesystem_v3::ptr v3;
    // A v3 system may override make_item to return its own item types, so it is asked first; the
    // standard items below serve older systems.
    if (fs.service_query_t(v3)) return v3->make_item(path, abort);
    throw_exception_aborted(abort);
    const t_filestats2 stats = filesystem::g_get_stats2(fs.get_ptr(), path, stats2_folder, abort);
    if (stats.is_folder()) return makeItemFolderStd(fs, path, stats);
    return makeItemFileStd(fs, path, stats);
}

fsItemFile::ptr findFileForPath(const filesystem::ptr& fs, const char* path, abort_callback& abort) {
    fsItemFile::ptr out;
    if (!makeItemForPath(fs, path, abort).service_query_t(out)) throw exception_io_not_found();
    return out;
}

fsItemFolder::ptr findFolderForPath(const filesystem::ptr& fs, const char* path, abort_callback& abort) {
    fsItemFolder::ptr out;
    if (!makeItemForPath(fs, path, abort).service_query_t(out)) throw exception_io_not_found();
    return out;
}

// ---- filesystem_v3 item defaults ----

fsItemBase::ptr filesystem_v3::make_item(const char* path, abort_callback& abort) {
    zcl::stringLite canonical;
    // A path that cannot be made canonical is treated as not found. From here on only the
    // canonical form is used, so the item's canonicalPath holds it too.
    if (!get_canonical_path(path, canonical)) throw exception_io_not_found();
    // The canonical form may belong to another file system, which then makes the item. If none
    // claims it, exception_io_no_handler_for_path is thrown.
    if (!is_our_path(canonical.c_str())) {
        filesystem::ptr other = filesystem::g_get_interface_checked(canonical.c_str());
        return makeItemForPath(other, canonical.c_str(), abort);
    }
    const t_filestats2 stats = get_stats2(canonical.c_str(), stats2_all, abort);
    // The items hold this pointer as m_fs, so the file system stays alive as long as they do.
    filesystem::ptr self(this);
    if (stats.is_folder()) return makeItemFolderStd(self, canonical.c_str(), stats);
    return makeItemFileStd(self, canonical.c_str(), stats);
}

fsItemFile::ptr filesystem_v3::make_item_file(const char* path, abort_callback& abort) {
    fsItemFile::ptr out;
    if (!make_item(path, abort).service_query_t(out)) throw exception_io_not_found();
    return out;
}

fsItemFolder::ptr filesystem_v3::make_item_folder(const char* path, abort_callback& abort) {
    fsItemFolder::ptr out;
    if (!make_item(path, abort).service_query_t(out)) throw exception_io_not_found();
    return out;
}

fsItemFolder::ptr filesystem_v3::make_parent_folder(const char* path, abort_callback& abort) {
    zcl::stringLite parent;
    if (!get_parent_path(path, parent)) throw exception_io_not_found();
    return make_item_folder(parent.c_str(), abort);
}

// The caller provides out with room for items->count() records; record i belongs to item i,
// whether or not its query succeeded.
void filesystem_v3::read_stats_multi(const tlyn::array::ptr& items, uint32_t flags, t_filestats2* out,
                                     abort_callback& abort) {
    const std::size_t n = items->count();
    for (std::size_t i = 0; i < n; ++i) {
        // Checked outside the try, so an abort ends the whole batch instead of being recorded as
        // one unknown item.
        throw_exception_aborted(abort);
        fsItemBase::ptr item = items->item_t<fsItemBase>(i);
        try {
            out[i] = item->getStats2(flags, abort);
        } catch (const exception_io&) {
            out[i] = t_filestats2();
        }
    }
}

// ---- Removing an object with its contents ----

void filesystem::remove_object_recur(const char* path, abort_callback& abort) {
    filesystem_v3::ptr v3;
    // With v3 the item's kind picks the way, and a file is simply removed. Older systems go
    // through the listing below, which removes the contents from the inside out.
    if (service_query_t(v3)) {
        fsItemBase::ptr item = v3->make_item(path, abort);
        fsItemFolder::ptr folder;
        if (item.service_query_t(folder))
            folder->removeRecur(abort);
        else
            item->remove(abort);
        return;
    }
    struct remove_all final : directory_callback {
        bool on_entry(filesystem* owner, abort_callback& abort, const char* entry, bool is_folder,
                      const t_filestats&) override {
            if (is_folder) owner->list_directory(entry, *this, abort);
            try {
                owner->remove(entry, abort);
            } catch (const exception_io_not_found&) {
            }
            return true;
        }
    } callback;
    // A listing that reports "not found" is let through, leaving the final remove to handle the
    // path itself; its failure does reach the caller.
    try {
        list_directory(path, callback, abort);
    } catch (const exception_io_not_found&) {
    }
    remove(path, abort);
}

} // namespace tamberlyne_io
