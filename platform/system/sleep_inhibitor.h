// Keeping the machine out of standby: a logind "sleep" inhibitor lock taken
// over the system bus. Inhibit hands back a descriptor, and the lock lasts
// while it is open. Without a system bus (a container, a build machine) an
// inhibitor does nothing; the first one switched on reports that once.
#pragma once

#include <functional>
#include <string>

struct sd_bus;

namespace platform {

// One lock, switched on and off. Owned by one thread at a time; the bus
// behind every inhibitor is opened once per process, at the first one
// switched on, and calls on it are serialised.
class sleep_inhibitor {
public:
    // reason is shown by the system's inhibitor list. report (may be empty)
    // gets the text of a failure: the missing bus (once per process) or a
    // refused lock.
    explicit sleep_inhibitor(std::string reason, std::function<void(const std::string&)> report = {});
    ~sleep_inhibitor();
    sleep_inhibitor(const sleep_inhibitor&) = delete;
    sleep_inhibitor& operator=(const sleep_inhibitor&) = delete;

    // Takes the lock (on) or lets it go (off); nothing when already so.
    // Never throws. Blocks for the bus call when taking it.
    void set(bool on);
    bool held() const { return m_fd >= 0; }

private:
    const std::string m_reason;
    std::function<void(const std::string&)> m_report;
    int m_fd = -1; // the lock while on
};

// Asks logind on bus for a "sleep" inhibitor lock in mode ("block" or
// "delay") for reason. Returns the lock's descriptor (the lock lasts until
// it is closed), or -1 with error set to the reason. Blocks for the call;
// the caller owns bus and keeps other threads off it meanwhile.
int logind_inhibit(sd_bus* bus, const char* mode, const std::string& reason, std::string& error);
// The same for another kind of lock: what is logind's list of what the lock
// holds off ("sleep", "idle", "shutdown", joined by ':').
int logind_inhibit(sd_bus* bus, const char* what, const char* mode, const std::string& reason,
                   std::string& error);

// Runs fn with the process's system bus under the lock that serialises its
// use; bus is null when there is none (the first use without one reports it
// through report, once). fn must not keep the bus.
void with_system_bus(const std::function<void(sd_bus* bus)>& fn,
                     const std::function<void(const std::string&)>& report);

// Closes the process's system and session bus connections, so that the next
// use opens them again from the environment's addresses. For tests that
// start buses of their own; no lock may be held meanwhile.
void reopen_desktop_buses();
// The system bus's part of it.
void reopen_system_bus();

} // namespace platform
