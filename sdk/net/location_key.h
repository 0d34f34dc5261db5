// The text key under which a track location is stored in the program's
// databases ("3+http://host/a+b.mp3": the subsong in decimal, '+', the path
// as the location gives it), its checked parse, and the media library's
// hidden-item and never-indexed-name tests. Pure functions apart from is_hidden_for_library; any
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/metadb/metadb_handle.h"

// The key of a location: the subsong as the shortest decimal, '+', the path.
std::string make_location_key(const playable_location& location);
std::string make_location_key(const char* path, uint32_t subsong);

// A location over a key text, without copying the path: the view points into
// the text and must not outlive it. The setters do nothing.
class location_key_view {
public:
    // Splits at the first '+'. No '+', or anything but digits before it:
    // zcl::exception_invalid_params; a subsong over 4294967295:
    // zcl::exception_overflow. No digits give subsong 0.
    explicit location_key_view(const char* key);

    const char* get_path() const { return m_path; }
    void set_path(const char*) {}
    uint32_t get_subsong() const { return m_subsong; }
    void set_subsong(uint32_t) {}

    // A location holding a copy of the path.
    playable_location to_location() const { return playable_location(m_path, m_subsong); }

private:
    const char* m_path;
    uint32_t m_subsong;
};

// Whether the media library leaves an item with these file attributes out as
// hidden: the hidden bit (0x02) is set and the checkbox "core.seeHiddenFiles"
// is off (read at every call). Other bits are not consulted; without that
// entry registered the checkbox counts as off.
bool is_hidden_for_library(const uint32_t* attributes);

// Whether a file or folder of this name is never indexed or walked into:
// temporary files, backups and switched-off files (extensions "tmp", "temp",
// "bak", "bk", "off"), and the recycle bins and index folders that NAS
// systems and version control leave in music folders ("@Recycle",
// "#recycle", "$RECYCLE.BIN", "@eaDir", ".git"). ASCII case is ignored.
bool is_never_indexed_name(const char* name);
