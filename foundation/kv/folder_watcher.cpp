/*
 * A folder tree is watched through inotify, which covers single folders only, so each folder gets
 * its own watch and watches_ maps the watch descriptor to a path relative to the root. wait
 * reports that events are there, and readChanges drains them, turns them into changes and keeps
 * the map in step as folders appear, move or vanish. A move arrives as two events, and the first
 * half is held in the pending_ members until its partner or another named event comes. isValid
 * relies on rootGone_, which readChanges sets, and on a descriptor held open on the root.
 */
#include "foundation/kv/folder_watcher.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KV {

namespace {

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The separator test keeps siblings apart: "a/bc" begins with "a/b" but is not under it.
bool isUnder(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

[[noreturn]] void unavailable() {
    throw exception_folder_watcher_unavailable();
}

} // namespace

folderWatcher::folderWatcher(const std::string& path) : path_(stripTrailingSeparators(path)) {
    folder_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) throwLastError();
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        ::close(folder_);
        unavailable();
    }
    // The waitable only borrows inotify_; closing it remains the job of this class.
    ready_ = std::make_unique<waitable>(inotify_);
    try {
        watchTree("", nullptr);
    } catch (...) {
        ::close(inotify_);
        ::close(folder_);
        throw;
    }
}

// A path that exists but is no folder counts as missing too. Other stat failures, such as a denied
// permission, give false, since they do not show that the folder is absent.
bool folderWatcher::isMissingFolder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    return !S_ISDIR(info.st_mode);
}

folderWatcher::~folderWatcher() {
    ::close(inotify_);
    ::close(folder_);
}

std::string folderWatcher::fullPath(const std::string& relative) const {
    return relative.empty() ? path_ : path_ + "/" + relative;
}

// Adds a watch to the folder and every folder below it. With `found`, the
// entries already there are reported as added: they may have appeared before
// the watch existed.
void folderWatcher::watchTree(const std::string& relative, std::vector<change>* found) {
    const std::string full = fullPath(relative);
    // The watch is set before the folder is listed, so an entry created in between is not lost; it
    // may show up both in the listing and as an event.
    const int wd = ::inotify_add_watch(inotify_, full.c_str(), watchMask);
    if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM) unavailable(); // out of watches
        if (relative.empty()) unavailable();
        return; // a folder below that cannot be read or is already gone
    }
    // inotify returns the same descriptor for a folder it already watches, so this also replaces
    // an outdated path.
    watches_[wd] = relative;
    if (relative.empty()) rootWatch_ = wd;
    DIR* dir = ::opendir(full.c_str());
    if (!dir) return;
    std::vector<std::string> folders;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not fill in the type. The fallback does not follow symbolic links,
        // so a link to a folder is not descended into.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        if (found) found->push_back({added, join(relative, name), {}});
        if (isFolder) folders.push_back(join(relative, name));
    }
    ::closedir(dir);
    // Recursion starts after closedir, so a deep tree does not hold one open directory for each
    // level.
    for (const auto& folder : folders)
        watchTree(folder, found);
}

// Removing a watch makes the kernel queue an IN_IGNORED event for it; readChanges copes with one
// whose map entry is already gone.
void folderWatcher::forgetTree(const std::string& relative) {
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (isUnder(it->second, relative)) {
            ::inotify_rm_watch(inotify_, it->first);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

void folderWatcher::renameTree(const std::string& from, const std::string& to) {
    // A watch follows the folder itself, not its path, so the descriptors stay valid and only the
    // paths change: from "a/b" to "c", "a/b/d" becomes "c/d".
    for (auto& [wd, folder] : watches_)
        if (isUnder(folder, from)) folder = to + folder.substr(from.size());
}

bool folderWatcher::isValid() {
    struct stat info;
    if (::fstat(folder_, &info) != 0) throwLastError();
    // The open descriptor still answers after the folder is deleted, with a link count of 0. A
    // move of the root leaves the count alone and shows only in rootGone_, once readChanges has
    // read the event.
    if (rootGone_ || info.st_nlink == 0) throw file_not_found();
    return true;
}

// Reads nothing itself: until readChanges drains the descriptor, further calls return true at
// once.
bool folderWatcher::wait(double timeout) {
    waitable* ready = ready_.get();
    return zcl::wait_handles_abortable(&ready, 1, timeout) == 0;
}

void folderWatcher::flushPendingMove(std::vector<change>& out) {
    if (!pending_) return;
    // The other half never came: the item left the watched tree.
    out.push_back({removed, pendingName_, {}});
    // The watches would follow the folder to its new place and go on reporting changes under the
    // old path.
    if (pendingIsFolder_) forgetTree(pendingName_);
    pending_ = false;
}

std::vector<folderWatcher::change> folderWatcher::readChanges() {
    std::vector<change> out;
    alignas(inotify_event) char buffer[0x10000];
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // The descriptor is non-blocking, so EAGAIN means the queue is empty and is the normal
            // way out.
            if (errno == EAGAIN) break;
            out.push_back({rescan, {}, {}});
            break;
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advanced before any `continue` below can skip it; len is the padded size of the name
            // field and differs from event to event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Tested before the lookup, because an overflow event belongs to no watch and carries
            // -1 as its descriptor.
            if (event->mask & IN_Q_OVERFLOW) {
                out.push_back({rescan, {}, {}});
                continue;
            }
            const auto watch = watches_.find(event->wd);
            if (event->mask & IN_IGNORED) {
                if (event->wd == rootWatch_) rootGone_ = true;
                if (watch != watches_.end()) watches_.erase(watch);
                continue;
            }
            if (watch == watches_.end()) continue; // a folder already forgotten
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (event->wd == rootWatch_) rootGone_ = true;
                continue; // the parent's watch reports the folder itself
            }
            if (event->len == 0) continue;
            const std::string name = join(watch->second, event->name);
            const bool isFolder = event->mask & IN_ISDIR;
            // Both halves of a move carry the same cookie. The pending half lives in members, so a
            // pair split over two reads, or two calls, is still joined.
            if ((event->mask & IN_MOVED_TO) && pending_ && pendingCookie_ == event->cookie) {
                out.push_back({renamed, pendingName_, name});
                if (pendingIsFolder_) renameTree(pendingName_, name);
                pending_ = false;
                continue;
            }
            // Done before the current event is recorded, so the removal keeps its place ahead of
            // later changes.
            flushPendingMove(out);
            if (event->mask & IN_MOVED_FROM) {
                pending_ = true;
                pendingCookie_ = event->cookie;
                pendingName_ = name;
                pendingIsFolder_ = isFolder;
            } else if (event->mask & IN_MOVED_TO) {
                out.push_back({added, name, {}}); // moved in from outside
                // Entries inside a folder that moved in are watched but not reported one by one,
                // unlike those of a newly created folder, where x/y may be made before x has its
                // watch.
                if (isFolder) watchTree(name, nullptr);
            } else if (event->mask & IN_CREATE) {
                out.push_back({added, name, {}});
                if (isFolder) watchTree(name, &out);
            } else if (event->mask & IN_DELETE) {
                // A deleted folder needs no forgetTree: the kernel drops its watch, and the
                // IN_IGNORED event clears the map entry.
                out.push_back({removed, name, {}});
            } else if (event->mask & (IN_MODIFY | IN_ATTRIB)) {
                out.push_back({modified, name, {}});
            }
        }
    }
    return out;
}

} // namespace KV
