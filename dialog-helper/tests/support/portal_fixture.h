// What the program's tests run: a private session bus (a dbus-daemon on a
// socket in a temporary folder, with no service files, so nothing on it is
// ever started on demand) with a private X server beside it, the stand-in
// portal of fake_portal.py on the bus, windows of the test's own on the X
// server to own the dialogs, and tamHelper itself with pipes on its standard
// input and output, on that display, asked to use the portal or not. Only
// the processes started here see the private bus's address and display.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's display connection.
struct _XDisplay;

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

// An X server of its own (Xvfb), ended with the object.
class privateDisplay {
public:
    privateDisplay();
    ~privateDisplay();
    // ":N", empty when the server did not start.
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<childProcess> server_;
};

// A dbus-daemon of its own, with an X server beside it, both ended with the
// object.
class privateBus {
public:
    privateBus();
    ~privateBus();
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }
    // The home folder of the programs started on the bus: GTK keeps its
    // recent files and settings there, apart from every other test's.
    std::string home() const { return folder_ + "/home"; }
    const std::string& display() const { return display_.name(); }
    // Ends the daemon now, as a crashed session would.
    void stop();

private:
    std::string folder_;
    std::string address_;
    std::unique_ptr<childProcess> daemon_;
    privateDisplay display_;
};

// A mapped top-level window on the bus's display, made by the test to own a
// dialog; gone with the object.
class ownerWindow {
public:
    explicit ownerWindow(const privateBus& bus);
    ~ownerWindow();
    ownerWindow(const ownerWindow&) = delete;
    ownerWindow& operator=(const ownerWindow&) = delete;
    // The X11 id; 0 when the display did not open.
    unsigned long id() const { return window_; }
    // The id as the requester sends it: lower-case hexadecimal digits.
    std::string hex() const;
    // Waits for a mapped top-level window transient for `parent` (this
    // window when 0); its id, 0 when none came.
    unsigned long waitForTransient(unsigned long parent = 0) const;

private:
    ::_XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

// Runs a command on the bus's display and waits for it; true when it
// exited with 0 (xdotool, for example).
bool runOnDisplay(const privateBus& bus, const std::vector<std::string>& arguments);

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

// How tamHelper shows its dialogs: through the desktop portal (GTK told to
// use it), or as GTK's own chooser window.
enum class chooser { portal, gtk };

// tamHelper on the bus and its display, started for the test's own use.
std::unique_ptr<childProcess> startHelper(const privateBus& bus, chooser through = chooser::portal);

// Runs tamHelper over the whole input (its standard input then closed) and
// collects its output and status.
helperResult runHelper(const privateBus& bus, const std::string& input, chooser through = chooser::portal);

} // namespace portal_test
