// The items' front covers: a video's thumbnail, downloaded once and kept in
// the thumbnail cache twice, as downloaded (".original") and re-encoded with
// its dark bars cut off (".clipped"). "album_art.remove_black_areas" picks
// the one the player gets.
//
// Threads: the player opens and queries on its image threads; the extractor
// keeps no state and an instance only its URL, so calls need no lock. Each
// cache file appears under its name whole (written aside, then renamed), so
// a reader never meets a file being written.
#pragma once

#include <string>

#include "sdk/ui/album_art.h"

namespace zu::art {

// The thumbnail URL shown as a file name: control characters, '|', '<' and
// '>' become '_', '"' two apostrophes, '*' "x", '/', ':' and '\' '-', '?'
// is dropped.
std::string ThumbnailStem(const std::string& url);
// The cache file's name without its extension: the stem (cut so that the
// name fits the file system's limit) and the URL's SHA-256, which keeps two
// URLs of one stem apart.
std::string ThumbnailFileName(const std::string& url);

class Extractor : public album_art_extractor {
public:
    // Item paths, and paths with the extension "tam_deridod" in any case.
    bool is_our_path(const char* path, const char* extension) override;
    // Throws what reading the item's info throws.
    service_ptr_t<album_art_extractor_instance> open(tamberlyne_io::file_ptr hint, const char* path,
                                                     tamberlyne_io::abort_callback& abort) override;
};

class ExtractorInstance : public album_art_extractor_instance {
public:
    // url: the thumbnail's address; empty when there is none.
    explicit ExtractorInstance(std::string url) : m_url(std::move(url)) {}
    // The front cover only, else exception_album_art_not_found. Download
    // errors reach the caller, exception_aborted once abort fires; cache
    // write errors are logged as warnings and the picture still answered.
    tlyn::memBlock::ptr query(const GUID& what, tamberlyne_io::abort_callback& abort) override;

    const std::string& url() const { return m_url; }

private:
    const std::string m_url;
};

} // namespace zu::art
