// Keeping the machine out of standby while a long job runs: one request per
// job, switched on and off as the job runs and pauses. On this system a
// request is a logind "sleep" inhibitor lock in "block" mode, taken over the
// system bus; without a system bus (a container, a build machine) a request
// does nothing but say so once on the console.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace tlyn_core {

// One job's request. Owned by the job's progress window on the main thread.
class power_request {
public:
    virtual ~power_request() = default;
    // Takes the lock (on) or lets it go (off). Never throws: failing to keep
    // the machine awake must not stop the job.
    virtual void set(bool on) = 0;
};

// Makes the request of one job; reason is shown by the system's inhibitor
// list ("tamberlyne: " and the job's title).
using power_request_maker = std::function<std::unique_ptr<power_request>(const std::string& reason)>;

// A new request through the installed maker, else the logind one. Main
// thread.
std::unique_ptr<power_request> power_request_create(const std::string& reason);
// Replaces the maker (tests); an empty function restores the logind one.
// Main thread.
void set_power_request_maker(power_request_maker maker);

// The logind request itself. The system bus is opened at the first request
// that is switched on, once for the process; when it cannot be opened, that
// first request writes one console line and every request stays a no-op.
std::unique_ptr<power_request> logind_power_request_create(const std::string& reason);

// Asks logind on bus for a "sleep" inhibitor lock in mode ("block" or
// "delay") for reason. Returns the lock's descriptor (the lock lasts until
// it is closed), or -1 with error set to the reason. Blocks for the call;
// the caller owns bus and keeps other threads off it meanwhile.
int logind_inhibit(sd_bus* bus, const char* mode, const std::string& reason, std::string& error);

} // namespace tlyn_core
