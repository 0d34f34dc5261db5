/*
 * Sends one ShowItems call over a session-bus connection opened just for it and sorts the outcome
 * into shown, no service or failed. Bus functions are reached through the table from
 * bus_library(), so its state is checked before anything else. Once the connection is open, every
 * outcome runs to the shared release at the end.
 */
#include "platform/system/file_manager.h"

#include "platform/system/bus_library.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// The file manager answers at once; a bus that does not answer within this
// time is taken as having no file manager.
constexpr uint64_t call_timeout_usec = 5'000'000;

// These names mean that nobody serves the interface: no owner of the name, no answer in time, or
// an owner without the object, interface or method.
bool means_no_service(const sd_bus_error& e) {
    return bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
           bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_NO_REPLY) ||
           bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_TIMEOUT) ||
           bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_UNKNOWN_METHOD) ||
           bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
           bus_library().sd_bus_error_has_name(&e, SD_BUS_ERROR_UNKNOWN_INTERFACE);
}

} // namespace

show_items_result file_manager_show_items(const std::vector<std::string>& uris, std::string& error) {
    if (!bus_library().library.loaded()) {
        error = bus_library().library.error();
        return show_items_result::no_service;
    }
    sd_bus* bus = nullptr;
    int r = bus_library().sd_bus_open_user(&bus);
    if (r < 0) {
        error = std::string("no session bus: ") + std::strerror(-r);
        return show_items_result::no_service;
    }
    // The array points into uris and copies no text; sd-bus finds its end by the null entry.
    std::vector<char*> list;
    for (const std::string& uri : uris)
        list.push_back(const_cast<char*>(uri.c_str()));
    list.push_back(nullptr);

    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error bus_error = SD_BUS_ERROR_NULL;
    r = bus_library().sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
    // Each step runs only if the one before it succeeded, so r keeps the first failure as a
    // negative errno value.
    if (r >= 0) r = bus_library().sd_bus_message_append_strv(call, list.data());
    if (r >= 0) r = bus_library().sd_bus_message_append(call, "s", ""); // no start-up notification id
    if (r >= 0) r = bus_library().sd_bus_call(bus, call, call_timeout_usec, &bus_error, &reply);

    show_items_result result = show_items_result::shown;
    if (r < 0) {
        error = bus_library().sd_bus_error_is_set(&bus_error)
                    ? std::string(bus_error.name) + ": " + (bus_error.message ? bus_error.message : "")
                    : std::string(std::strerror(-r));
        // A failure with no bus error set, as when the message could not be built, counts as no
        // service; an access-denied error gives failed.
        result = means_no_service(bus_error) || !bus_library().sd_bus_error_is_set(&bus_error)
                     ? show_items_result::no_service
                     : show_items_result::failed;
    }
    // Freed only after its text was copied into error. reply and call may still be null here,
    // which the unref calls accept.
    bus_library().sd_bus_error_free(&bus_error);
    bus_library().sd_bus_message_unref(reply);
    bus_library().sd_bus_message_unref(call);
    bus_library().sd_bus_flush_close_unref(bus);
    return result;
}

} // namespace platform
