// Files, paths and temporary files of the encoders, by UTF-8 name.
//
// Sharing: a file opened for reading only takes a shared flock, every other
// open an exclusive one, without waiting; a conflicting open fails like any
// other ("<path>: " and strerror(EWOULDBLOCK)). The locks are advisory: they
// keep two runs of the encoders (and this process) from writing one file at
// once, not other programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// Opens path with an fopen mode ("r", "rb", "w", "wb", "ab", "r+b", ...).
// A "w" mode truncates only once the lock is held, so a refused open leaves
// the file as it was. Throws std::runtime_error "<path>: <strerror>".
FILE* openFile(const std::string& path, const char* mode);

// The descriptor form of openFile, for readers that work on descriptors:
// open flags of open(2) (O_CLOEXEC is added) and the lock that goes with them.
// Throws like openFile.
int openDescriptor(const std::string& path, int flags);

// A new, empty stream for reading and writing on a file that has no name in
// $TMPDIR (else P_tmpdir), so it vanishes when the stream is closed or the
// process ends. prefix names the file only where the system cannot create an
// unnamed one. Throws std::runtime_error.
FILE* tmpfile(const std::string& prefix);

// True when both descriptors name one file (device and inode).
bool isSameFile(int fd1, int fd2);

// The absolute, lexically normalised form of path (relative to the current
// folder); empty when it cannot be formed.
std::string fullPathNameUtf8(const std::string& path);

// Creates every missing folder on the way to the file path. True only when the
// file's own folder was created by this call.
bool createFolders(const std::string& filePath);

// The path of the running program.
std::string moduleFileName();

} // namespace platform

// Maps the whole file read-only; stores its size. Release the view with
// unmapFileFromMemory. An empty file cannot be mapped and raises
// "CreateFileMapping: <strerror>".
const void* mapFileToMemory(const std::string& path, uint64_t* size);
void unmapFileFromMemory(const void* view, uint64_t size);
