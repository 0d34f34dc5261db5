// Reports changes below one folder, recursively: one inotify watch per folder,
// renames paired by cookie, symbolic links never followed.
#pragma once

#include "foundation/kv/abort.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV {

// Owned by one thread, which waits, reads and destroys it; cancellation comes
// through that thread's abort object during wait.
class folderWatcher {
public:
    enum kind : int {
        added = 0,
        removed = 1,
        renamed = 2,
        modified = 3,
        rescan = 4, // changes were lost; everything must be scanned again
    };

    struct change {
        int kind;
        std::string name;    // relative to the watched folder, '/'-separated; old name of a rename
        std::string newName; // renames only
        bool operator==(const change&) const = default;
    };

    // Watches `path` (trailing separators ignored) and every folder below it.
    // A folder that cannot be opened throws the library's exception for the
    // error (file_not_found, file_access_error); when the system cannot watch
    // (out of inotify instances or watches) it throws
    // exception_folder_watcher_unavailable.
    explicit folderWatcher(const std::string& path);
    virtual ~folderWatcher();
    // True when `path` names no folder: nothing is there, or something that
    // is not a folder. The constructor throws file_not_found for such a path;
    // asking first spares a caller that retries the exception.
    static bool isMissingFolder(const std::string& path);
    folderWatcher(const folderWatcher&) = delete;
    folderWatcher& operator=(const folderWatcher&) = delete;

    // True while the watched folder exists; throws file_not_found once it was
    // deleted or moved away.
    virtual bool isValid();
    // Waits until changes are ready (negative timeout: no limit). False on
    // time-out; the thread's abort object throws user_abort. May block.
    virtual bool wait(double timeout);
    // The changes that are ready, in order; does not block. A rename whose new
    // name has not come yet is kept for the next batch.
    virtual std::vector<change> readChanges();

private:
    void watchTree(const std::string& relative, std::vector<change>* found);
    void forgetTree(const std::string& relative);
    void renameTree(const std::string& from, const std::string& to);
    std::string fullPath(const std::string& relative) const;
    void flushPendingMove(std::vector<change>& out);

    std::string path_;
    int folder_ = -1;
    int inotify_ = -1;
    int rootWatch_ = -1;
    bool rootGone_ = false;
    std::unique_ptr<waitable> ready_;    // over the inotify descriptor
    std::map<int, std::string> watches_; // watch descriptor -> folder relative to path_
    // The first half of a rename, until its second half comes.
    bool pending_ = false;
    uint32_t pendingCookie_ = 0;
    std::string pendingName_;
    bool pendingIsFolder_ = false;
};

} // namespace KV
