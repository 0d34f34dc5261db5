#include "dialog-helper/tests/support/portal_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace portal_test {

namespace {

using clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as "wait forever". The cast drops
// fractions, so the last part of a millisecond already counts as 0.
int msLeft(clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// "DISPLAY=:7" gives "DISPLAY". An entry without '=' comes back whole, since find() then returns
// npos.
std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Inherited entries whose names are replaced are dropped, not overwritten, so the child doesn't
// see two values for one name. The bus address is dropped even when `replaced` has none: such a
// child gets no session bus address, instead of that of the desktop the tests run on.
std::vector<std::string> childEnvironment(const std::vector<std::string>& replaced) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        bool keep = name != "DBUS_SESSION_BUS_ADDRESS";
        for (const std::string& own : replaced)
            if (nameOf(own) == name) keep = false;
        if (keep) result.emplace_back(*entry);
    }
    result.insert(result.end(), replaced.begin(), replaced.end());
    return result;
}

// The result points into `texts`, which must stay alive and unchanged until the spawn call is
// over. The closing null pointer is how the spawn call finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

childProcess::childProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, bool quiet) {
    // A child that stops reading must fail a write, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps the pipe ends out of this child and of others started later. A child holding
    // a copy of the write end of its own input would never see that input end. Leaving here keeps
    // pid_ at -1, so started() is false.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears the close-on-exec flag on the copy, so descriptors 0 and 1 survive in the child
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = childEnvironment(environment);
    auto argvPointers = pointers(argv);
    auto envpPointers = pointers(envp);
    // posix_spawn does not search PATH, so the first argument must be a path. It returns an error
    // number and may leave the pid unspecified on failure, hence the explicit -1.
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envpPointers.data()) != 0)
        pid_ = -1;
    // The child's ends are closed here too. With the write end of its output still open in this
    // process, readToEnd() would not see the end of the output; with the read end of its input
    // open, write() would not notice a child that is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
}

// A status_ of 0 or more means wait() has already reaped the child, and its pid may by then belong
// to another process, so the kill is only for a child not yet collected. The waitpid after SIGKILL
// keeps it from staying behind as a zombie.
childProcess::~childProcess() {
    closeInput();
    closeOutput();
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool childProcess::write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the loop goes on from the first byte not yet
        // written. After closeInput() the descriptor is -1 and the call fails, which gives false.
        const ssize_t put = ::write(input_, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The child sees the end of its input once this is closed. The -1 makes a second call, such as the
// destructor's, do nothing.
void childProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void childProcess::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

// Byte by byte, so that a line leaves the rest of the output in the pipe.
std::string childProcess::readUntil(bool lineFeedEnds) {
    std::string text;
    // One deadline covers the whole call, not each byte, so a child that keeps trickling output
    // cannot stretch it.
    const auto deadline = clock::now() + std::chrono::milliseconds(waitLimitMs);
    for (;;) {
        pollfd p{output_, POLLIN, 0};
        // On a timeout the text read so far is returned, just as at the end of the output, so the
        // caller cannot tell the two apart. After closeOutput() poll ignores the descriptor -1,
        // and the call lasts the full limit.
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return text;
        char c;
        if (::read(output_, &c, 1) != 1 || (lineFeedEnds && c == '\n')) return text;
        text += c;
    }
}

int childProcess::wait() {
    // The first status is kept, as a reaped child cannot be waited for twice; later calls return
    // it at once.
    if (status_ >= 0 || pid_ <= 0) return status_;
    const auto deadline = clock::now() + std::chrono::milliseconds(waitLimitMs);
    for (;;) {
        int raw = 0;
        const pid_t ended = ::waitpid(pid_, &raw, WNOHANG);
        if (ended == pid_) {
            // An exit with 3 gives 3, an end by SIGTERM (15) gives 128 + 15 = 143. Both are at
            // least 0, which marks the child as reaped.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        // status_ stays -1 here, so wait() can be tried again and the destructor still kills the
        // child.
        if (msLeft(deadline) == 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void childProcess::signal(int number) {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, number);
}

privateDisplay::privateDisplay() {
    // The server writes the number of the display it took once it listens.
    server_ = std::make_unique<childProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, true);
    if (!server_->started()) return;
    // Descriptor 1 given to -displayfd is the pipe read here, and the read blocks until the server
    // is up: "99" makes the name ":99".
    const std::string number = server_->readLine();
    if (!number.empty()) name_ = ":" + number;
}

privateDisplay::~privateDisplay() {
    if (!server_) return;
    // SIGTERM lets the server shut down in order. If it outlasts the wait, the destructor of
    // server_ kills it.
    server_->signal(SIGTERM);
    server_->wait();
}

ownerWindow::ownerWindow(const privateBus& bus) {
    display_ = XOpenDisplay(bus.display().c_str());
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0xffffff);
    XStoreName(display_, window_, "owner");
    XMapWindow(display_, window_);
    // Requests are buffered in this process. XSync sends them and waits until the server has
    // handled them, so the window exists before its id is handed to another program.
    XSync(display_, False);
}

ownerWindow::~ownerWindow() {
    if (display_) XCloseDisplay(display_);
}

std::string ownerWindow::hex() const {
    // Room for the 16 digits of a 64-bit value and the terminator. Window 2097153 gives "200001",
    // without "0x".
    char text[24];
    std::snprintf(text, sizeof text, "%lx", window_);
    return text;
}

unsigned long ownerWindow::waitForTransient(unsigned long parent) const {
    if (display_ == nullptr) return 0;
    if (parent == 0) parent = window_;
    const auto deadline = clock::now() + std::chrono::milliseconds(waitLimitMs);
    for (;;) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        unsigned long found = 0;
        // Only direct children of the root window are looked at, so a dialog that a window manager
        // had put into a frame would not be found.
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                Window owner = 0;
                // The hint alone is not enough, since a program may set it before it maps the
                // window; IsViewable holds the result back until the dialog is on the screen.
                XWindowAttributes attributes{};
                if (XGetTransientForHint(display_, children[i], &owner) && owner == parent &&
                    XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (children) XFree(children);
        }
        if (found || msLeft(deadline) == 0) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool runOnDisplay(const privateBus& bus, const std::vector<std::string>& arguments) {
    childProcess command(arguments, {"DISPLAY=" + bus.display()}, true);
    if (!command.started()) return false;
    // The command finds its input ended, and its output is drained so that it cannot block on a
    // full pipe before wait().
    command.closeInput();
    command.readToEnd();
    return command.wait() == 0;
}

privateBus::privateBus() {
    char pattern[] = "/tmp/tam-helper-bus-XXXXXX";
    // mkdtemp writes the final name into `pattern`. On failure folder_, address_ and daemon_ stay
    // empty, while the display, a member built before this body, is already running.
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    std::filesystem::create_directory(home());
    const std::string config = folder_ + "/bus.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << folder_
                          << "/bus</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    daemon_ = std::make_unique<childProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon",
                                                                      "--config-file=" + config, "--nofork",
                                                                      "--nopidfile", "--print-address"},
                                             std::vector<std::string>{}, true);
    // The address is printed once the daemon listens. Its complaints (a root
    // daemon that may not raise its descriptor limit) are of no interest.
    if (daemon_->started()) address_ = daemon_->readLine();
}

privateBus::~privateBus() {
    // The daemon goes first because its socket and configuration lie in the folder. The error_code
    // form of remove_all reports a failure without throwing out of the destructor.
    stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void privateBus::stop() {
    if (!daemon_) return;
    daemon_->signal(SIGTERM);
    daemon_->wait();
    // Makes a second stop() do nothing. address_ keeps its value, so programs started afterwards
    // are pointed at a bus that no longer answers.
    daemon_.reset();
}

fakePortal::fakePortal(const privateBus& bus, const std::string& script) {
    // Counts over the whole test program, so several portals on one bus get files of their own:
    // portal1.log, portal2.log.
    static int serial = 0;
    const std::string base = bus.folder() + "/portal" + std::to_string(++serial);
    logPath_ = base + ".log";
    std::ofstream(base + ".json") << script;
    std::ofstream{logPath_};
    process_ = std::make_unique<childProcess>(
        std::vector<std::string>{"/usr/bin/python3", TAM_SOURCE_DIR "/dialog-helper/tests/fake_portal.py",
                                 logPath_, base + ".json"},
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    // The line feed in the text makes sure the whole line has been written. Without a started
    // process the wait is skipped, not sat out.
    ready_ = process_->started() && waitFor("ready\n");
}

std::string fakePortal::log() const {
    return readFile(logPath_);
}

bool fakePortal::waitFor(const std::string& text) const {
    const auto deadline = clock::now() + std::chrono::milliseconds(waitLimitMs);
    // The log is searched from its beginning on each round, so text left by an earlier call
    // matches at once.
    while (log().find(text) == std::string::npos) {
        if (msLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<portalCall> fakePortal::calls() const {
    std::vector<portalCall> calls;
    std::istringstream lines(log());
    std::string line;
    portalCall* current = nullptr;
    while (std::getline(lines, line)) {
        // Splits at the first space only: "title Open a file" gives "title" and "Open a file". A
        // line without a space is all word, with an empty rest.
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "call") {
            calls.push_back({rest, "", "", {}});
            // push_back may move the elements, so the pointer is taken anew after each one.
            current = &calls.back();
        } else if (current && word == "parent") {
            current->parent = rest;
        } else if (current && word == "title") {
            current->title = rest;
        } else if (current && word == "option") {
            // "option multiple true" stores "true" under "multiple"; a repeated name keeps its
            // last value.
            const std::size_t split = rest.find(' ');
            current->options[rest.substr(0, split)] = rest.substr(split + 1);
        } else if (word == "end") {
            // Lines up to the next "call" are then ignored. A call whose "end" is not yet logged
            // is still returned, with the fields seen so far.
            current = nullptr;
        }
    }
    return calls;
}

// Returns without waiting for the helper, whose standard error stays that of the test program; the
// caller checks started().
std::unique_ptr<childProcess> startHelper(const privateBus& bus, chooser through) {
    // GTK's settings live in memory, its recent files in the bus's own home,
    // and no accessibility bus or input method of the machine is looked for.
    // What GTK keeps until the process ends is no leak of the helper's
    // (tests/lsan.supp).
    std::vector<std::string> environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                            "HOME=" + bus.home(),
                                            "XDG_CONFIG_HOME=" + bus.home() + "/.config",
                                            "XDG_DATA_HOME=" + bus.home() + "/.local/share",
                                            "XDG_CACHE_HOME=" + bus.home() + "/.cache",
                                            "LSAN_OPTIONS=suppressions=" TAM_SOURCE_DIR
                                            "/dialog-helper/tests/lsan.supp:print_suppressions=0",
                                            "DISPLAY=" + bus.display(),
                                            "GSETTINGS_BACKEND=memory",
                                            "NO_AT_BRIDGE=1",
                                            "GTK_A11Y=none",
                                            "GTK_IM_MODULE=gtk-im-context-simple",
                                            "GTK_USE_PORTAL=" + std::string(through == chooser::portal ? "1" : "0")};
    return std::make_unique<childProcess>(std::vector<std::string>{TAM_TEST_BINARY_DIR "/bin/tamHelper"},
                                          environment);
}

helperResult runHelper(const privateBus& bus, const std::string& input, chooser through) {
    auto helper = startHelper(bus, through);
    helperResult result;
    if (!helper->started()) return result;
    helper->write(input);
    // Closing comes before reading, so that a helper that reads to the end of its input can finish
    // and end its output.
    helper->closeInput();
    result.output = helper->readToEnd();
    result.status = helper->wait();
    return result;
}

} // namespace portal_test
