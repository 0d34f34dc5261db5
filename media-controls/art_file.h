// The playing track's picture as a file, for desktop controls that load
// pictures by URL: $XDG_RUNTIME_DIR/tamberlyne (mode 0700), one file of mode
// 0600 under a fresh name per picture. The bytes are written as given; the
// image type is whatever the core sent.
#pragma once

#include <cstddef>
#include <string>

namespace KV::UVC {

// Owned by one thread (the bridge's caller).
class art_file {
public:
    art_file() = default;
    art_file(const art_file&) = delete;
    art_file& operator=(const art_file&) = delete;
    // Removes the current file.
    ~art_file();

    // Writes the bytes to a new file and returns its file:// URL; empty when
    // the folder is missing or not private, or a write fails (nothing is
    // left behind then). The previous file stays until discard_previous.
    std::string write(const void* data, std::size_t size);
    // Removes every file but the one write returned last.
    void discard_previous();
    // Removes the current file too.
    void clear();

private:
    std::string m_current;
    std::string m_previous;
};

} // namespace KV::UVC
