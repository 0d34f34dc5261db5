// Album art that lies in image files rather than inside the tracks: the
// image file names, the matching of candidate paths with wildcards, the
// reading of one picture file, and the finder that turns a candidate into
// the first matching file of its folder.
//
// A candidate is a path that may hold wildcard tokens: "\t{a}\t" stands for
// any run of characters (none included), "\t{q}\t" for exactly one. The
// first tab of a candidate starts its first wildcard.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/config/advconfig_impl.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service_values.h"

namespace album_art {

inline constexpr const char* anyRun = "\t{a}\t";
inline constexpr const char* oneChar = "\t{q}\t";

// "jpg", "jpeg", "jpe", "bmp", "tif", "tiff", "png", "gif", "webp", "jxl",
// "heic", "avif".
const std::vector<std::string>& image_file_extensions();
// The extension of the name (after the last dot of its file-name part,
// ending before a '?' after that dot) is one of them, ASCII case ignored.
bool has_image_extension(const char* name);

// Whether the whole name matches the pattern; characters compare
// lower-cased. Iterative, in time proportional to the product of the two
// lengths at worst, whatever the number of tokens.
bool wildcard_match(const char* name, const char* pattern);

// The largest picture file read, in bytes, when the setting is left alone
// (64 MiB).
inline constexpr uint64_t defaultMaxArtFileSize = uint64_t(64) << 20;

// "albumArt.maxSizeMB": the largest picture file read, in MiB (1 to 1000).
extern advconfig_integer_range_factory cfg_maxSizeMB;
// The setting in bytes. Any thread.
uint64_t configuredMaxArtFileSize();

// Reads the whole file under a read lock of the file lock service. Throws
// exception_io_data for a file longer than maxSize, exception_io_no_length
// for one of unknown size, the file system's errors (sharing violations
// retried for half a second) and exception_aborted. Blocks.
tlyn::memBlock::ptr read_art_file(const char* path, tamberlyne_io::abort_callback& abort,
                                  uint64_t maxSize = configuredMaxArtFileSize());

struct extern_art_t {
    tlyn::memBlock::ptr data;
    std::string path;
};

// One search context: remembers each folder it listed for as long as it
// lives. One thread.
class extern_art_finder {
public:
    explicit extern_art_finder(uint64_t maxSize = configuredMaxArtFileSize()) : m_maxSize(maxSize) {}

    // The first file matching the candidate. Throws exception_io_not_found
    // when none matches, exception_io_no_handler_for_path for a path no file
    // system claims, and the errors of listing and reading.
    extern_art_t find(const std::string& candidate, tamberlyne_io::abort_callback& abort);
    // find for a candidate inside an archive: the whole member paths are
    // matched, so a wildcard may span the archive's folders.
    extern_art_t find_in_archive(tamberlyne_io::archive& archive, const std::string& candidate,
                                 tamberlyne_io::abort_callback& abort);

private:
    struct folder_t {
        std::vector<std::string> folders; // names, in listing order
        std::vector<std::string> images;  // names with an image extension
    };
    const folder_t& listed(const std::string& folder, tamberlyne_io::abort_callback& abort);

    uint64_t m_maxSize;
    std::map<std::string, folder_t> m_folders;
    // Archive path to the member paths with an image extension.
    std::map<std::string, std::vector<std::string>> m_archives;
};

} // namespace album_art
