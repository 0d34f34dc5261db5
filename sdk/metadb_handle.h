// Tracks: a playable location (a path and a subsong index) and the track
// database's shared handle of one location.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/service.h"

// A path with its scheme ("file:///music/a.flac") and the subsong inside the
// file. A plain value owned by one thread at a time.
class playable_location {
public:
    playable_location() = default;
    playable_location(const char* path, uint32_t subsong) : m_path(path), m_subsong(subsong) {}

    const char* get_path() const { return m_path.c_str(); }
    void set_path(const char* path) { m_path = path; }
    uint32_t get_subsong() const { return m_subsong; }
    void set_subsong(uint32_t subsong) { m_subsong = subsong; }

    bool operator==(const playable_location& other) const {
        return m_subsong == other.m_subsong && m_path == other.m_path;
    }

private:
    zcl::stringLite m_path;
    uint32_t m_subsong = 0;
};

// The track database's handle of one location: shared, counted, unique per
// location. Only the operations the SDK layer calls so far are declared; the
// track database declares the rest after them in this order.
class metadb_handle : public service_base {
    TAM_SERVICE_INTERFACE(metadb_handle, service_base,
                          {0x0E43DD5B, 0x2C4F, 0x4C6E, {0x9B, 0x2B, 0x61, 0x9C, 0x3E, 0x9A, 0x7D, 0x01}})
public:
    // Position 3: the location the handle stands for; valid while the handle
    // lives. Any thread.
    virtual const playable_location& get_location() const = 0;
};

using metadb_handle_ptr = service_ptr_t<metadb_handle>;
