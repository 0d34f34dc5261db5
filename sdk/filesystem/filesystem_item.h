// File-system items: an object view of a file or folder on any file system.
// An item knows its file system, its path and the stats read when it was
// made, and copies, moves, removes, lists and creates with a conflict mode.
// Items are values: several threads may hold one, one at a time uses it.
#pragma once

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

// What copy, move and create do when the target exists.
enum : unsigned {
    fileConflictFail = 0,      // exception_io_already_exists
    fileConflictOverwrite = 1, // overwrite, or take the existing item
    fileConflictNewName = 2,   // "name (1).ext", "name (2).ext", ...
};

// Flag bits of an item.
enum : uint32_t {
    fsItemFlag_folder = 2,
    fsItemFlag_remote = 16,
};

class fsItemFolder;

class fsItemBase : public service_base {
    TAM_SERVICE_INTERFACE(fsItemBase, service_base,
                          {0xF5CF2A29, 0x3117, 0x49E9, {0xB0, 0x6D, 0x0E, 0x69, 0x39, 0x1C, 0x88, 0x14}})
public:
    using ptr = service_ptr_t<fsItemBase>;

    // Position 3. The stats as read when the item was made.
    virtual t_filestats2 getStatsOpportunist() = 0;
    // Position 4.
    virtual filesystem::ptr getFS() = 0;
    // Position 5. The file or folder name.
    virtual tlyn::string::ptr shortName() = 0;
    // Position 6.
    virtual tlyn::string::ptr displayName() = 0;
    // Position 7. The new item (empty for an item that is neither kind).
    virtual ptr copyTo(fsItemFolder* folder, const char* name, unsigned mode, abort_callback& abort) = 0;
    // Position 8.
    virtual ptr moveTo(fsItemFolder* folder, const char* name, unsigned mode, abort_callback& abort) = 0;
    // Position 9.
    virtual void remove(abort_callback& abort) = 0;
    // Position 10. The file system's native form of the path; empty when none.
    virtual tlyn::string::ptr nativePath(abort_callback& abort) = 0;
    // Position 11. Fresh stats.
    virtual t_filestats2 getStats2(uint32_t flags, abort_callback& abort) = 0;
    // Position 12.
    virtual tlyn::string::ptr canonicalPath() = 0;

    // Flag bits and which of them are known.
    virtual uint32_t getFlags() = 0;
    virtual uint32_t getFlagsMask() = 0;
};

class fsItemFile : public fsItemBase {
    TAM_SERVICE_INTERFACE(fsItemFile, fsItemBase,
                          {0xF2854C8F, 0xD2BB, 0x460C, {0x80, 0x3B, 0x59, 0x32, 0xE1, 0x70, 0xA9, 0xB2}})
public:
    using ptr = service_ptr_t<fsItemFile>;

    // Position 13.
    virtual file_ptr open(t_open_mode mode, abort_callback& abort) = 0;
    // Position 14. Replaces the target's content with this file's.
    virtual void copyToOther(const ptr& target, abort_callback& abort) = 0;
    // Position 15.
    virtual file_ptr openRead(abort_callback& abort) { return open(open_mode_read, abort); }
    // Position 16.
    virtual file_ptr openWriteNew(abort_callback& abort) { return open(open_mode_write_new, abort); }
};

class fsItemFolder : public fsItemBase {
    TAM_SERVICE_INTERFACE(fsItemFolder, fsItemBase,
                          {0x785B854A, 0xD72C, 0x4963, {0xA4, 0x96, 0x7B, 0x13, 0xC1, 0xAA, 0xF4, 0x29}})
public:
    using ptr = service_ptr_t<fsItemFolder>;

    // Position 13. Folders when flag 2, files when flag 1 (listing flags).
    virtual tlyn::array::ptr listContents(unsigned flags, abort_callback& abort) = 0;
    // Position 14. A missing child: exception_io_not_found.
    virtual fsItemBase::ptr findChild(const char* name, abort_callback& abort) = 0;
    // Position 15. A folder: exception_io_not_found.
    virtual fsItemFile::ptr findChildFile(const char* name, abort_callback& abort) = 0;
    // Position 16. Not a folder: exception_io_not_found.
    virtual fsItemFolder::ptr findChildFolder(const char* name, abort_callback& abort) = 0;
    // Position 17.
    virtual fsItemFile::ptr createFile(const char* name, unsigned mode, abort_callback& abort) = 0;
    // Position 18.
    virtual fsItemFolder::ptr createFolder(const char* name, unsigned mode, abort_callback& abort) = 0;
    // Position 19. Removes the folder with everything below it.
    virtual void removeRecur(abort_callback& abort) = 0;
};

// The standard items. The remote flag is taken from the file system now.
fsItemFile::ptr makeItemFileStd(const filesystem::ptr& fs, const char* path, const t_filestats2& stats);
fsItemFolder::ptr makeItemFolderStd(const filesystem::ptr& fs, const char* path, const t_filestats2& stats);

// An item for any path: the file system's own make_item when it has one, else
// its stats decide.
fsItemBase::ptr makeItemForPath(const filesystem::ptr& fs, const char* path, abort_callback& abort);
fsItemFile::ptr findFileForPath(const filesystem::ptr& fs, const char* path, abort_callback& abort);
fsItemFolder::ptr findFolderForPath(const filesystem::ptr& fs, const char* path, abort_callback& abort);

// The name for attempt n of the free-name rule: n = 0 is the name itself,
// else " (n)" goes before the last '.' (or at the end without one).
zcl::stringLite fsItemNameForAttempt(const char* name, unsigned n);

} // namespace tamberlyne_io
