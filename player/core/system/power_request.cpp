// The logind inhibitor behind power_request: the platform's sleep
// inhibitor, with its failures said on the console.
#include "player/core/system/power_request.h"

#include <string>

#include "platform/system/sleep_inhibitor.h"
#include "sdk/service/console.h"

namespace tlyn_core {

namespace {

// Built on first call and empty until set_power_request_maker assigns through the reference;
// power_request_create takes empty to mean logind.
power_request_maker& installed_maker() {
    static power_request_maker maker;
    return maker;
}

class logind_power_request final : public power_request {
public:
    // The reporting lambda captures nothing, so it stays valid however long the inhibitor keeps
    // it.
    explicit logind_power_request(std::string reason)
        : m_lock(std::move(reason), [](const std::string& line) { console_broadcast(line.c_str()); }) {}

    void set(bool on) override { m_lock.set(on); }

private:
    platform::sleep_inhibitor m_lock;
};

} // namespace

// A returned descriptor belongs to the caller: bus_delay_lock, for one, closes it to let the sleep
// go on.
int logind_inhibit(sd_bus* bus, const char* mode, const std::string& reason, std::string& error) {
    return platform::logind_inhibit(bus, mode, reason, error);
}

std::unique_ptr<power_request> logind_power_request_create(const std::string& reason) {
    return std::make_unique<logind_power_request>(reason);
}

// The maker is looked up at each call, so replacing it leaves existing requests as they are. A
// null from an installed maker is passed on, without falling back to logind.
std::unique_ptr<power_request> power_request_create(const std::string& reason) {
    if (installed_maker()) return installed_maker()(reason);
    return logind_power_request_create(reason);
}

void set_power_request_maker(power_request_maker maker) {
    installed_maker() = std::move(maker);
}

} // namespace tlyn_core
