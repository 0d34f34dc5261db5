// The font schemes of the outside column-UI host. The host's manager is a
// service found by GUID (it may be missing); a panel class announces one
// fonts client, through which the host tells it of a change.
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

namespace fonts {

// The host's two common fonts.
enum font_type_t : unsigned {
    font_type_items = 0,
    font_type_labels = 1,
};

// A listener of every font change, for a module that announces no client of
// its own. The host calls it on the main thread.
class common_callback {
public:
    virtual void on_font_changed(uint32_t mask) const = 0;

protected:
    ~common_callback() = default;
};

class manager : public service_base {
    TAM_SERVICE_INTERFACE(manager, service_base,
                          {0x3E5A965D, 0xE161, 0x45B1, {0x98, 0xF9, 0xCF, 0xA1, 0x49, 0xD9, 0xEA, 0x43}})
public:
    // Slot 3. One of the common fonts.
    virtual void get_font(font_type_t type, ui::LOGFONT& out) const = 0;
    // Slot 4. The client's font.
    virtual void get_font(const GUID& client, ui::LOGFONT& out) const = 0;
    // Slots 5 and 6. Adds and removes a listener; the host keeps no
    // reference, so a listener is removed before it ends.
    virtual void register_common_callback(common_callback* callback) = 0;
    virtual void deregister_common_callback(common_callback* callback) = 0;
};

class client : public service_base {
    TAM_SERVICE_INTERFACE(client, service_base,
                          {0x6632D984, 0xC1D3, 0x477B, {0x8E, 0x14, 0x38, 0xC8, 0xA0, 0x25, 0xEA, 0xDE}})
public:
    // Slot 3. The client's GUID: the panel's.
    virtual const GUID& get_client_guid() const = 0;
    // Slot 4. "<display name> - <panel name>".
    virtual void get_name(std::string& out) const = 0;
    // Slot 5. 0.
    virtual unsigned get_default_font_type() const = 0;
    // Slot 6. The font changed.
    virtual void on_font_changed() const = 0;
};

} // namespace fonts

} // namespace cui
