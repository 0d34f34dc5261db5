// libsystemd's message-bus calls, bound when a feature first talks to the
// session or system bus: a start that never does (a command line that only
// prints, a player with no desktop services in use) does not map libsystemd
// and the compression and crypto libraries it stands on.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "platform/system/shared_library.h"

namespace platform {

inline constexpr const char* bus_library_soname = "libsystemd.so.0";
inline constexpr const char* bus_library_feature = "D-Bus";

struct bus_api {
    shared_library library{bus_library_soname, bus_library_feature};
    TAM_LIBRARY_ENTRY(sd_bus_open_user)
    TAM_LIBRARY_ENTRY(sd_bus_open_system)
    TAM_LIBRARY_ENTRY(sd_bus_attach_event)
    TAM_LIBRARY_ENTRY(sd_bus_detach_event)
    TAM_LIBRARY_ENTRY(sd_bus_request_name)
    TAM_LIBRARY_ENTRY(sd_bus_release_name_async)
    TAM_LIBRARY_ENTRY(sd_bus_add_object_vtable)
    TAM_LIBRARY_ENTRY(sd_bus_emit_properties_changed_strv)
    TAM_LIBRARY_ENTRY(sd_bus_reply_method_return)
    TAM_LIBRARY_ENTRY(sd_bus_message_open_container)
    TAM_LIBRARY_ENTRY(sd_bus_message_close_container)
    TAM_LIBRARY_ENTRY(sd_bus_error_set)
    TAM_LIBRARY_ENTRY(sd_event_new)
    TAM_LIBRARY_ENTRY(sd_event_unref)
    TAM_LIBRARY_ENTRY(sd_event_loop)
    TAM_LIBRARY_ENTRY(sd_event_exit)
    TAM_LIBRARY_ENTRY(sd_event_add_io)
    TAM_LIBRARY_ENTRY(sd_event_source_unref)
    TAM_LIBRARY_ENTRY(sd_event_source_set_priority)
    TAM_LIBRARY_ENTRY(sd_event_source_set_enabled)
    TAM_LIBRARY_ENTRY(sd_bus_flush)
    TAM_LIBRARY_ENTRY(sd_bus_flush_close_unref)
    TAM_LIBRARY_ENTRY(sd_bus_get_fd)
    TAM_LIBRARY_ENTRY(sd_bus_process)
    TAM_LIBRARY_ENTRY(sd_bus_call)
    TAM_LIBRARY_ENTRY(sd_bus_call_method)
    TAM_LIBRARY_ENTRY(sd_bus_emit_signal)
    TAM_LIBRARY_ENTRY(sd_bus_match_signal)
    TAM_LIBRARY_ENTRY(sd_bus_slot_unref)
    TAM_LIBRARY_ENTRY(sd_bus_message_new_method_call)
    TAM_LIBRARY_ENTRY(sd_bus_message_append)
    TAM_LIBRARY_ENTRY(sd_bus_message_append_strv)
    TAM_LIBRARY_ENTRY(sd_bus_message_read)
    TAM_LIBRARY_ENTRY(sd_bus_message_unref)
    TAM_LIBRARY_ENTRY(sd_bus_error_free)
    TAM_LIBRARY_ENTRY(sd_bus_error_has_name)
    TAM_LIBRARY_ENTRY(sd_bus_error_is_set)
};

// The table, opened by the first call; never throws. A bus is only had from
// sd_bus_open_user or sd_bus_open_system, so code holding one may call any
// entry; code about to open one checks library.loaded() first and reports
// library.error() ("D-Bus needs libsystemd.so.0: ...") as its failure.
const bus_api& bus_library();

// Whether this process names a session bus or the system bus: its address in
// the environment, or its socket where the buses keep it. Without one,
// sd_bus_open_user or sd_bus_open_system can only fail, and a caller may say
// so without opening libsystemd.
bool session_bus_named();
bool system_bus_named();

} // namespace platform
