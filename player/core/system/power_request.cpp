// The logind inhibitor behind power_request: Inhibit("sleep", who, why,
// "block") hands back a descriptor, and the lock lasts while it is open.
#include "player/core/system/power_request.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "sdk/service/console.h"

namespace tlyn_core {

namespace {

power_request_maker& installed_maker() {
    static power_request_maker maker;
    return maker;
}

// The process's connection to the system bus: opened once, at the first
// request that is switched on; null when there is none. The lock guards the
// opening and every call on the connection (sd-bus objects are not thread
// safe, and requests may be switched from any thread that owns one).
struct system_bus {
    std::mutex lock;
    bool tried = false;
    sd_bus* bus = nullptr;
};

system_bus& the_bus() {
    static system_bus made;
    return made;
}

// Under the bus lock. Writes the console line of a missing bus once.
sd_bus* open_bus_locked(system_bus& b) {
    if (b.tried) return b.bus;
    b.tried = true;
    const int r = sd_bus_open_system(&b.bus);
    if (r < 0) {
        b.bus = nullptr;
        const std::string line =
            std::string("Cannot keep the system out of standby: no system bus (") + std::strerror(-r) + ")";
        console_broadcast(line.c_str());
    }
    return b.bus;
}

class logind_power_request final : public power_request {
public:
    explicit logind_power_request(std::string reason) : m_reason(std::move(reason)) {}
    ~logind_power_request() override { release(); }

    void set(bool on) override {
        if (on == (m_fd >= 0)) return;
        if (on)
            take();
        else
            release();
    }

private:
    void take() {
        system_bus& b = the_bus();
        std::lock_guard<std::mutex> guard(b.lock);
        sd_bus* bus = open_bus_locked(b);
        if (!bus) return;
        std::string error;
        m_fd = logind_inhibit(bus, "block", m_reason, error);
        if (m_fd < 0) console_broadcast(("Cannot keep the system out of standby: " + error).c_str());
    }

    void release() {
        if (m_fd < 0) return;
        ::close(m_fd);
        m_fd = -1;
    }

    const std::string m_reason;
    int m_fd = -1; // the inhibitor lock while on
};

} // namespace

int logind_inhibit(sd_bus* bus, const char* mode, const std::string& reason, std::string& error) {
    sd_bus_error bus_error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &bus_error, &reply, "ssss",
                               "sleep", "tamberlyne", reason.c_str(), mode);
    int fd = -1;
    if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
    int lock = -1;
    if (r >= 0) {
        // The descriptor belongs to the reply; the lock must outlive it.
        lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lock < 0) error = std::strerror(errno);
    } else {
        error = bus_error.message ? bus_error.message : std::strerror(-r);
    }
    sd_bus_error_free(&bus_error);
    sd_bus_message_unref(reply);
    return lock;
}

std::unique_ptr<power_request> logind_power_request_create(const std::string& reason) {
    return std::make_unique<logind_power_request>(reason);
}

std::unique_ptr<power_request> power_request_create(const std::string& reason) {
    if (installed_maker()) return installed_maker()(reason);
    return logind_power_request_create(reason);
}

void set_power_request_maker(power_request_maker maker) {
    installed_maker() = std::move(maker);
}

} // namespace tlyn_core
