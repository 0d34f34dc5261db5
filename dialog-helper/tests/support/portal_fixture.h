// What the program's tests run: a private session bus (a dbus-daemon on a
// socket in a temporary folder, with no service files, so nothing on it is
// ever started on demand), the stand-in portal of fake_portal.py on it, and
// tamHelper itself with pipes on its standard input and output. Only the
// processes started here see the private bus's address.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace portal_test {

// Every wait of these helpers gives up after this long and fails its check.
constexpr int waitLimitMs = 20000;

// A process with pipes on its standard input and output; killed and reaped
// with the object when it still runs.
class childProcess {
public:
    // `environment` entries ("NAME=value") replace the same names of this
    // process's environment; DBUS_SESSION_BUS_ADDRESS is never inherited.
    // With `quiet` the child's standard error goes to /dev/null.
    childProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 bool quiet = false);
    ~childProcess();
    childProcess(const childProcess&) = delete;
    childProcess& operator=(const childProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Writes to the child's standard input; false when it no longer reads.
    bool write(const std::string& text);
    void closeInput();
    void closeOutput();
    // The child's output up to the end of its standard output.
    std::string readToEnd() { return readUntil(false); }
    // One line of output without its line feed.
    std::string readLine() { return readUntil(true); }
    // The exit status, 128 + the signal for a killed child, -1 when it did
    // not end in time.
    int wait();
    void signal(int number);

private:
    std::string readUntil(bool lineFeedEnds);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = -1;
};

// A dbus-daemon of its own, ended with the object.
class privateBus {
public:
    privateBus();
    ~privateBus();
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }
    // Ends the daemon now, as a crashed session would.
    void stop();

private:
    std::string folder_;
    std::string address_;
    std::unique_ptr<childProcess> daemon_;
};

// One FileChooser call as the stand-in saw it; option values are JSON.
struct portalCall {
    std::string method;
    std::string parent;
    std::string title;
    std::map<std::string, std::string> options;
};

// fake_portal.py on a bus, answering from `script` (see the script's head).
class fakePortal {
public:
    fakePortal(const privateBus& bus, const std::string& script);
    bool ready() const { return ready_; }
    std::string log() const;
    // Waits until the log holds `text`.
    bool waitFor(const std::string& text) const;
    std::vector<portalCall> calls() const;

private:
    std::string logPath_;
    std::unique_ptr<childProcess> process_;
    bool ready_ = false;
};

struct helperResult {
    int status = -1;
    std::string output;
};

// tamHelper on the bus, started for the test's own use.
std::unique_ptr<childProcess> startHelper(const privateBus& bus);

// Runs tamHelper over the whole input (its standard input then closed) and
// collects its output and status.
helperResult runHelper(const privateBus& bus, const std::string& input);

} // namespace portal_test
