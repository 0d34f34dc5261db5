/*
 * Answers from the user's setting when that is decisive, and otherwise asks the desktop through a
 * bus connection that is opened and closed within the one call. Any failure on the bus counts as
 * no reader.
 */
#include "plugins/video/core/screen_reader.h"

#include <algorithm>

#include "platform/system/bus_library.h"
#include "plugins/video/core/settings.h"

namespace {

constexpr uint64_t kCallLimitUsec = 500'000;

bool desktop_reader_enabled() {
    const platform::bus_api& bus_api = platform::bus_library();
    if (!bus_api.library.loaded()) return false;
    sd_bus* bus = nullptr;
    if (bus_api.sd_bus_open_user(&bus) < 0) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int enabled = 0;
    // Each step runs only if the one before it succeeded, so r keeps the first error; the releases
    // below run either way and accept null.
    int r = bus_api.sd_bus_message_new_method_call(bus, &call, "org.a11y.Bus", "/org/a11y/bus",
                                                   "org.freedesktop.DBus.Properties", "Get");
    if (r >= 0) r = bus_api.sd_bus_message_append(call, "ss", "org.a11y.Status", "ScreenReaderEnabled");
    if (r >= 0) r = bus_api.sd_bus_call(bus, call, kCallLimitUsec, &error, &reply);
    // Properties.Get wraps its answer in a variant, hence "v" around "b"; sd-bus stores a boolean
    // as an int.
    if (r >= 0) r = bus_api.sd_bus_message_read(reply, "v", "b", &enabled);
    bus_api.sd_bus_error_free(&error);
    bus_api.sd_bus_message_unref(reply);
    bus_api.sd_bus_message_unref(call);
    bus_api.sd_bus_flush_close_unref(bus);
    return r >= 0 && enabled != 0;
}

} // namespace

bool IsScreenReaderRunning() {
    // A stored number outside the enumeration is pulled to the nearest value: 7 becomes 2, never.
    const int mode = std::clamp(static_cast<int>(settings::ui_adapt_for_sr.get()), 0, 2);
    if (mode == static_cast<int>(AdaptForSr::always)) return true;
    if (mode == static_cast<int>(AdaptForSr::never)) return false;
    return desktop_reader_enabled();
}
