// The path that ffmpeg and ffprobe are given for a track. They open native
// files and the web addresses they know; everything else the player reaches
// (archive members, its own network file systems, files it holds in memory)
// is first copied into the cache folder.
//
// One object per decoder, used by the decoder's thread.
#pragma once

#include <string>

#include "sdk/filesystem/file.h"

namespace ffmpeg_decoder {

class localCopy {
public:
    localCopy() = default;
    localCopy(const localCopy&) = delete;
    localCopy& operator=(const localCopy&) = delete;
    ~localCopy() { release(); }

    // Fills the path for the programs, copying when needed; nothing when it
    // is set already. held is the file the player handed over (may be
    // empty). Remote "http", "https" and "ftp" addresses pass unchanged
    // unless they carry user information: a password never goes on a
    // command line, which every local user can read, so such a file is
    // copied through the player's file system, which knows the saved
    // credentials. So is an address another host handed over (the
    // network_origin notes): the player's file system keeps its fetch off
    // this computer's own services, which the programs would not. A stream
    // of no known end behind user information or from another host cannot
    // be copied and throws exception_io_unsupported_feature. Copy failures
    // are the file system's exceptions. May block.
    void prepare(const char* path, const tamberlyne_io::file_ptr& held, tamberlyne_io::abort_callback& abort);
    // Deletes the copy, if one was made (retrying for up to 10 seconds while
    // it is in use; then it is left for the quit cleanup), and clears both
    // paths. Never throws.
    void release();

    // The path for the programs: a native path or an address.
    const std::string& path() const { return m_path; }
    // The copy to delete, as a player path; empty when nothing was copied.
    const std::string& copyPath() const { return m_copy; }

    // The extension of a path's file-name part: the text after its last ".",
    // up to a "?"; empty when there is none.
    static std::string extensionOf(const char* path);

private:
    std::string m_copy;
    std::string m_path;
};

} // namespace ffmpeg_decoder
