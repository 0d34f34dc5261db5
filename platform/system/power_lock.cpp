// The power lock's two parts, and the AC line read from sysfs.
#include "platform/system/power_lock.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/system/bus_library.h"
#include "platform/system/sleep_inhibitor.h"

namespace platform {

namespace {

const char* const screen_saver_name = "org.freedesktop.ScreenSaver";
const char* const screen_saver_path = "/org/freedesktop/ScreenSaver";

// The process's session bus connection, as the system bus's: opened at the
// first display request, null when there is none; the lock guards opening
// and every call (sd-bus objects are not thread safe).
struct session_bus {
    std::mutex lock;
    bool tried = false;
    sd_bus* bus = nullptr;
};

session_bus& the_session_bus() {
    static session_bus made;
    return made;
}

sd_bus* open_session_locked(session_bus& b, const std::function<void(const std::string&)>& report) {
    if (b.tried) return b.bus;
    b.tried = true;
    if (!bus_library().library.loaded()) {
        if (report) report("Cannot keep the display on: " + bus_library().library.error());
        return nullptr;
    }
    const int r = bus_library().sd_bus_open_user(&b.bus);
    if (r < 0) {
        b.bus = nullptr;
        if (report)
            report(std::string("Cannot keep the display on: no session bus (") + std::strerror(-r) + ")");
    }
    return b.bus;
}

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

power_lock::power_lock(const std::string& reason, bool keep_display,
                       std::function<void(const std::string&)> report) {
    with_system_bus(
        [&](sd_bus* bus) {
            if (!bus) return;
            std::string error;
            m_fd = logind_inhibit(bus, "idle", "block", reason, error);
            if (m_fd < 0 && report) report("Cannot keep the system from idling: " + error);
        },
        report);
    if (keep_display) m_cookie = inhibit_screen_saver("tamberlyne", reason, report);
}

power_lock::~power_lock() {
    if (m_fd >= 0) ::close(m_fd);
    uninhibit_screen_saver(m_cookie);
}

uint32_t inhibit_screen_saver(const std::string& application, const std::string& reason,
                              const std::function<void(const std::string&)>& report) {
    session_bus& b = the_session_bus();
    std::lock_guard<std::mutex> guard(b.lock);
    sd_bus* bus = open_session_locked(b, report);
    if (!bus) return 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = bus_library().sd_bus_call_method(bus, screen_saver_name, screen_saver_path, screen_saver_name,
                                             "Inhibit", &error, &reply, "ss", application.c_str(),
                                             reason.c_str());
    uint32_t cookie = 0;
    if (r >= 0) r = bus_library().sd_bus_message_read(reply, "u", &cookie);
    if (r < 0) {
        cookie = 0;
        if (report)
            report(std::string("Cannot keep the display on: ") +
                   (error.message ? error.message : std::strerror(-r)));
    }
    bus_library().sd_bus_error_free(&error);
    bus_library().sd_bus_message_unref(reply);
    return cookie;
}

void uninhibit_screen_saver(uint32_t cookie) {
    if (cookie == 0) return;
    session_bus& b = the_session_bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (!b.bus) return;
    // Failure needs no answer: the inhibit also ends with our connection.
    bus_library().sd_bus_call_method(b.bus, screen_saver_name, screen_saver_path, screen_saver_name,
                                     "UnInhibit", nullptr, nullptr, "u", cookie);
}

void reopen_desktop_buses() {
    reopen_system_bus();
    session_bus& b = the_session_bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (b.bus) bus_library().sd_bus_flush_close_unref(b.bus);
    b.bus = nullptr;
    b.tried = false;
}

bool is_on_ac_power(const std::string& sysfs_root) {
    std::error_code ec;
    const std::filesystem::path supplies = std::filesystem::path(sysfs_root) / "class" / "power_supply";
    for (std::filesystem::directory_iterator it(supplies, ec), end; !ec && it != end; it.increment(ec)) {
        if (first_line(it->path() / "type") != "Mains") continue;
        if (first_line(it->path() / "online") == "1") return true;
    }
    return false;
}

} // namespace platform
