// Names for files handed to someone else for a moment (a page opened in the
// browser, a subtitle file for the subtitle filter). Any thread; each call
// draws from a generator of its own.
#pragma once

#include <random>
#include <string>

namespace util {

// $TMPDIR without a trailing "/", else /tmp.
std::string TempFolder();

// Creates a new empty file in the temporary folder ($TMPDIR, else /tmp) and
// returns its path: the prefix, eight lower-case hexadecimal digits and,
// when the extension is not empty, "." and the extension. The file is
// created exclusively with mode 0600, so that a name planted in the shared
// folder (a file, or a link to one) is never opened: another name is drawn
// instead. Throws std::system_error when the folder refuses new files.
std::string MakeTempPath(const std::string& prefix, const std::string& extension);
// The same with the caller's generator (tests draw predictable names);
// max_attempts above 0 limits the names drawn, after which the last EEXIST
// is thrown as std::system_error.
std::string MakeTempPath(const std::string& prefix, const std::string& extension, std::mt19937& generator,
                         int max_attempts = 0);

// The same, but the new file stays open for writing: returns its descriptor
// (close-on-exec, the caller's to close) and puts its name into path, so
// that nothing can be swapped in under the name between creation and
// writing.
int CreateTempFile(const std::string& prefix, const std::string& extension, std::mt19937& generator,
                   std::string& path, int max_attempts = 0);

// Removes the file or empty folder at path when the path is not empty and
// something is there, then clears path. A failed removal is logged at debug
// level ("failed to remove <path>: <reason>"). Never throws.
void RemoveTempPath(std::string& path) noexcept;

} // namespace util
