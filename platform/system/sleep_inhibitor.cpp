// The logind inhibitor: Inhibit("sleep", who, why, mode) on the system bus.
#include "platform/system/sleep_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/system/bus_library.h"

namespace platform {

namespace {

// The process's connection to the system bus: opened once, at the first
// inhibitor that is switched on; null when there is none. The lock guards
// the opening and every call on the connection (sd-bus objects are not
// thread safe, and inhibitors may be switched from any thread that owns one).
struct system_bus {
    std::mutex lock;
    bool tried = false;
    sd_bus* bus = nullptr;
};

system_bus& the_bus() {
    static system_bus made;
    return made;
}

// Under the bus lock. Reports a missing bus once.
sd_bus* open_bus_locked(system_bus& b, const std::function<void(const std::string&)>& report) {
    if (b.tried) return b.bus;
    b.tried = true;
    if (!bus_library().library.loaded()) {
        if (report) report("Cannot keep the system out of standby: " + bus_library().library.error());
        return nullptr;
    }
    const int r = bus_library().sd_bus_open_system(&b.bus);
    if (r < 0) {
        b.bus = nullptr;
        if (report)
            report(std::string("Cannot keep the system out of standby: no system bus (") + std::strerror(-r) +
                   ")");
    }
    return b.bus;
}

} // namespace

sleep_inhibitor::sleep_inhibitor(std::string reason, std::function<void(const std::string&)> report)
    : m_reason(std::move(reason)), m_report(std::move(report)) {}

sleep_inhibitor::~sleep_inhibitor() {
    set(false);
}

void sleep_inhibitor::set(bool on) {
    if (on == held()) return;
    if (!on) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    with_system_bus(
        [this](sd_bus* bus) {
            if (!bus) return;
            std::string error;
            m_fd = logind_inhibit(bus, "block", m_reason, error);
            if (m_fd < 0 && m_report) m_report("Cannot keep the system out of standby: " + error);
        },
        m_report);
}

void with_system_bus(const std::function<void(sd_bus* bus)>& fn,
                     const std::function<void(const std::string&)>& report) {
    system_bus& b = the_bus();
    std::lock_guard<std::mutex> guard(b.lock);
    fn(open_bus_locked(b, report));
}

void reopen_system_bus() {
    system_bus& b = the_bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (b.bus) bus_library().sd_bus_flush_close_unref(b.bus);
    b.bus = nullptr;
    b.tried = false;
}

int logind_inhibit(sd_bus* bus, const char* mode, const std::string& reason, std::string& error) {
    return logind_inhibit(bus, "sleep", mode, reason, error);
}

int logind_inhibit(sd_bus* bus, const char* what, const char* mode, const std::string& reason,
                   std::string& error) {
    sd_bus_error bus_error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = bus_library().sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "Inhibit", &bus_error, &reply,
                                             "ssss", what, "tamberlyne", reason.c_str(), mode);
    int fd = -1;
    if (r >= 0) r = bus_library().sd_bus_message_read(reply, "h", &fd);
    int lock = -1;
    if (r >= 0) {
        // The descriptor belongs to the reply; the lock must outlive it.
        lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lock < 0) error = std::strerror(errno);
    } else {
        error = bus_error.message ? bus_error.message : std::strerror(-r);
    }
    bus_library().sd_bus_error_free(&bus_error);
    bus_library().sd_bus_message_unref(reply);
    return lock;
}

} // namespace platform
