// Where the album-art search looks beside the music: per picture type the
// file-name patterns (one per line, CR LF between lines) and a default
// picture, kept in the configuration store under "albumArt.<GUID>.pattern"
// and "albumArt.<GUID>.stub". Any thread (the store is).
#pragma once

#include <array>
#include <string>

#include "foundation/zcl/guid.h"

namespace tlyn_shell {

struct album_art_type {
    const char* name;
    GUID guid;
    const char* default_patterns;
};

// Front cover, back cover, artist, disc: the Display page's tab order.
const std::array<album_art_type, 4>& album_art_types();

// The stored patterns of the type, its defaults when none are stored.
std::string get_album_art_pattern(const album_art_type& type);
// The stored default picture of the type, empty when none is.
std::string get_album_art_stub(const album_art_type& type);
void set_album_art_pattern(const album_art_type& type, const std::string& patterns);
void set_album_art_stub(const album_art_type& type, const std::string& path);

std::string album_art_pattern_key(const GUID& type);
std::string album_art_stub_key(const GUID& type);

} // namespace tlyn_shell
