// Files, paths and temporary files of the encoders.
#include "encoders/frontend/platform.h"

#include "encoders/frontend/util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Puts the saved code back into errno before throwCrtError runs, because a close() made on the way
// here may have overwritten it.
[[noreturn]] void throwPathError(const std::string& path, int error) {
    errno = error;
    throwCrtError(path);
}
} // namespace

int openDescriptor(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) throwPathError(path, errno);
    // The access mode is a field to be masked out, not a single bit: O_WRONLY | O_CREAT masks to
    // O_WRONLY and so takes the exclusive lock.
    bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
    // The lock belongs to this open of the file, so no explicit unlock is needed; it goes when the
    // descriptor and its duplicates are closed.
    if (::flock(fd, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        throwPathError(path, error);
    }
    return fd;
}

FILE* openFile(const std::string& path, const char* mode) {
    std::string m = mode;
    bool plus = m.find('+') != std::string::npos;
    int flags;
    bool truncate = false;
    // Only the first letter and a '+' choose the flags. An empty mode yields 0 and ends in the
    // EINVAL branch, before anything is opened.
    switch (m.empty() ? 0 : m[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        // O_TRUNC would empty the file before the lock could refuse the open.
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
        truncate = true;
        break;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        throwPathError(path, EINVAL);
    }
    int fd = openDescriptor(path, flags);
    // By now the exclusive lock is held, so no other run that honours the locks is still using the
    // contents being dropped.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        int error = errno;
        ::close(fd);
        throwPathError(path, error);
    }
    // fdopen does not truncate, even for "w". On success the stream owns fd and fclose closes it;
    // until then each failure path must close it here.
    FILE* fp = ::fdopen(fd, mode);
    if (!fp) {
        int error = errno;
        ::close(fd);
        throwPathError(path, error);
    }
    return fp;
}

namespace {
// Reads the environment at each call, so the TMPDIR that runJobs sets from the options applies to
// later temporary files. An unset or empty value, or one that is no folder, falls back to
// P_tmpdir.
std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    struct stat st;
    if (dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return P_tmpdir;
}
} // namespace

FILE* tmpfile(const std::string& prefix) {
    // Never a predictable name: a file or link planted under it would be
    // truncated and then deleted with our rights. An unnamed file is best;
    // mkstemp's exclusive create is the fallback where the file system has no
    // unnamed files.
    std::string dir = temporaryFolder();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    std::string name = dir;
    if (fd < 0) {
        // mkostemp overwrites the six X's in place, so name must be writable and afterwards holds
        // the real name. Unlinking it at once leaves the file reachable through fd alone.
        name = dir + "/" + prefix + "." + std::to_string(::getpid()) + ".XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throwCrtError(name);
        ::unlink(name.c_str());
    }
    FILE* fp = ::fdopen(fd, "w+");
    if (!fp) {
        int error = errno;
        ::close(fd);
        errno = error;
        throwCrtError("platform::tmpfile: fdopen()");
    }
    return fp;
}

bool isSameFile(int fd1, int fd2) {
    struct stat a, b;
    // A descriptor that cannot be examined counts as a different file. Inode numbers are unique
    // only within one device, hence both comparisons.
    if (::fstat(fd1, &a) != 0 || ::fstat(fd2, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string fullPathNameUtf8(const std::string& path) {
    std::error_code ec;
    auto full = std::filesystem::absolute(path, ec);
    if (ec) return std::string();
    // Works on the text alone: "a/../b" becomes "b" without following links, and the file need not
    // exist.
    return full.lexically_normal().string();
}

bool createFolders(const std::string& filePath) {
    // Making the path absolute first gives a bare name such as "out.m4a" the current folder as its
    // parent instead of an empty one.
    auto folder = std::filesystem::path(fullPathNameUtf8(filePath)).parent_path();
    if (folder.empty()) return false;
    std::error_code ec;
    // create_directories also returns false when the folder already exists, so false alone does
    // not mean failure.
    return std::filesystem::create_directories(folder, ec) && !ec;
}

std::string moduleFileName() {
    std::string buffer(64, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // readlink cuts a long path silently and adds no terminator. A completely filled buffer
        // may therefore hold a cut path: a result of 64 bytes in 64 is read again with 128.
        if (static_cast<size_t>(n) < buffer.size()) return buffer.substr(0, n);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform

const void* mapFileToMemory(const std::string& path, uint64_t* size) {
    int fd = platform::openDescriptor(path, O_RDONLY);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        throwCrtError(path);
    }
    *size = static_cast<uint64_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file fails here as well.
    void* view = ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Saved before close() can change it. The mapping stays valid without the descriptor.
    int error = errno;
    ::close(fd);
    if (view == MAP_FAILED) {
        errno = error;
        throwCrtError("CreateFileMapping");
    }
    return view;
}

void unmapFileFromMemory(const void* view, uint64_t size) {
    // size must be the value mapFileToMemory stored for this view; a null view is ignored.
    if (view) ::munmap(const_cast<void*>(view), size);
}
