// The colour schemes of the outside column-UI host. The host's manager is
// a service found by GUID (it may be missing); a panel class announces one
// colours client, through which the host tells it of changes.
//
// Slots 0 to 2 are the service root's; the rest keep the host's order. The
// operations the panels do not need are named by their slot.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/gdi/gdi_types.h"
#include "sdk/service/service.h"

namespace cui {

namespace colours {

// The host's colour identifiers.
enum colour_identifier_t : unsigned {
    colour_text = 0,
    colour_selection_text = 1,
    colour_inactive_selection_text = 2,
    colour_background = 3,
    colour_selection_background = 4,
    colour_inactive_selection_background = 5,
    colour_active_item_frame = 6,
};

// One client's scheme, made by the manager.
class instance : public service_base {
public:
    // Slot 3. The colour for an identifier; the second argument is 0.
    virtual ui::COLORREF get_colour(unsigned identifier, unsigned reserved) const = 0;
    // Slot 4. A flag of the scheme by number.
    virtual bool get_bool(unsigned flag) const = 0;
};

// A listener of every scheme change, for a module that announces no client
// of its own. The host calls it on the main thread.
class common_callback {
public:
    // A colour of the scheme changed.
    virtual void on_colour_changed(uint32_t mask) const = 0;
    // A flag of the scheme changed.
    virtual void on_bool_changed(uint32_t mask) const = 0;

protected:
    ~common_callback() = default;
};

class manager : public service_base {
    TAM_SERVICE_INTERFACE(manager, service_base,
                          {0x7E060BD9, 0xB835, 0x4A4C, {0xAA, 0xC5, 0xDD, 0xDB, 0x9E, 0x23, 0x86, 0x12}})
public:
    // Slot 3. A scheme instance for the client (an all-zero GUID: the
    // host's common scheme).
    virtual void create_instance(service_ptr_t<instance>& out, const GUID& client) = 0;
    // Slots 4 and 5. Adds and removes a listener; the host keeps no
    // reference, so a listener is removed before it ends.
    virtual void register_common_callback(common_callback* callback) = 0;
    virtual void deregister_common_callback(common_callback* callback) = 0;
};

class client : public service_base {
    TAM_SERVICE_INTERFACE(client, service_base,
                          {0x8EB06771, 0x9E10, 0x4636, {0xA4, 0x85, 0x14, 0x74, 0x78, 0x12, 0x2F, 0x7C}})
public:
    // Slot 3. The client's GUID: the panel's.
    virtual const GUID& get_client_guid() const = 0;
    // Slot 4. "<display name> - <panel name>".
    virtual void get_name(std::string& out) const = 0;
    // Slot 5. Bit n set for each identifier n the client uses.
    virtual uint32_t get_supported_colours() const = 0;
    // Slot 6. Bit n set for each scheme flag n the client reads.
    virtual uint32_t get_supported_bools() const = 0;
    // Slot 7.
    virtual bool slot7() const = 0;
    // Slot 8. A colour of the scheme changed.
    virtual void on_colour_changed(uint32_t mask) const = 0;
    // Slot 9. A flag of the scheme changed.
    virtual void on_bool_changed(uint32_t mask) const = 0;
};

} // namespace colours

} // namespace cui
