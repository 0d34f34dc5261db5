// The external decoder's cache folder: where copies of files that ffmpeg
// cannot open by themselves, and whole-file outputs, are kept while a
// decoder uses them. It lies in the user's cache folder,
// $XDG_CACHE_HOME/tamberlyne/tam_input_ffmpeg-cache (XDG_CACHE_HOME
// defaulting to ~/.cache), private to the user (mode 0700), and is emptied
// when the player quits.
//
// Any thread.
#pragma once

#include <string>

namespace ffmpeg_decoder {

// The folder as a player path ("file://" and the absolute path, no slash at
// the end), made on first use. Throws tamberlyne_io::exception_io kinds when
// it cannot be made, or when what is there is not a folder of this user's
// (the next call tries again). No home folder at all is the fatal check.
std::string cacheFolder();

// A new player path in the cache folder: an upper-case GUID in the 8-4-4-4-12
// form, "." and the extension.
std::string cacheTempName(const std::string& extension);

// Removes everything inside the cache folder, the folder itself staying.
// Failures end the cleanup silently.
void cacheFolderEmpty();

} // namespace ffmpeg_decoder
