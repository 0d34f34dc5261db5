/*
 * Starts helper programs as children of the test and works out when they are ready. Each program
 * goes through spawn, which sends its output to a file; childProcess polls that file, and the
 * server classes return from their constructors once the expected text, a printed port or a
 * successful connection appears. freePort reserves nothing, so tlsServer and proxyServer try up to
 * five ports, while a scripted server chooses its own and prints it. testAuthority runs openssl to
 * its end for each step and keeps its state as files in its folder. listensHere and
 * stopProcessesGiven read Linux's /proc.
 */
#include "net_peers.h"

#include "temp_folder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to each child by spawn, so a setenv made in the test, such as the one in trust(), reaches
// the programs started after it.
extern char** environ;

namespace kvtest {

namespace {

// Loopback traffic must never go to a proxy the runner may have set.
const bool proxyVariablesCleared = [] {
    // Runs while the program's globals are initialized. Both spellings go, because programs differ
    // in which one they read.
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
        ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
    return true;
}();

// Starts a program found through PATH and returns its pid without waiting; the caller must reap
// it. A negative input gives the child /dev/null as standard input, so a program that asks a
// question reads end of file instead of hanging.
pid_t spawn(const std::vector<std::string>& arguments, int input, const std::string& outputFile) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_APPEND keeps what earlier programs wrote to the same file, as the openssl runs that share
    // one log do. Standard error is then made a copy of standard output, so both land in the file
    // in the order written.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself and does not report through errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("could not start " + arguments[0]);
    return pid;
}

// The time that many days from now, in the form openssl ca takes for its dates: noon on 5 March
// 2030 gives "20300305120000Z".
std::string utcText(int days) {
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm parts;
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
    return text;
}

// The message holds the whole log, which includes the output of earlier commands that used the
// same file.
void mustRun(const std::vector<std::string>& arguments, const std::string& log) {
    if (runProgram(arguments, log) != 0) throw std::runtime_error(arguments[0] + " failed: " + readFile(log));
}

const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

int runProgram(const std::vector<std::string>& arguments, const std::string& outputFile) {
    const pid_t pid = spawn(arguments, -1, outputFile);
    int status = 0;
    // A signal handled by the test can interrupt the wait; without the retry, status would be read
    // before the child had set it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

childProcess::childProcess(const std::vector<std::string>& arguments, const std::string& outputFile)
    : outputFile_(outputFile) {
    int fds[2];
    // Close-on-exec keeps the write end out of the child. If the child held a copy, it would never
    // see end of file after closeInput. The copy that spawn makes as descriptor 0 does stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    try {
        pid_ = spawn(arguments, fds[0], outputFile);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        // The destructor does not run for an object whose constructor throws, so both ends are
        // closed here first.
        throw;
    }
    ::close(fds[0]);
    // Only the write end stays with the test; with the read end closed, a write after the child is
    // gone fails instead of filling the pipe.
    input_ = fds[1];
}

childProcess::~childProcess() {
    // End of file comes first, then SIGTERM. The wait below has no time limit, so the program has
    // to end on one of the two.
    closeInput();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void childProcess::writeInput(const std::string& text) {
    // Writing to a pipe whose reader has gone raises SIGPIPE, which would end the test program.
    // Ignored, for the whole process from here on, it turns into a failed write and the exception
    // below.
    std::signal(SIGPIPE, SIG_IGN);
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("could not write to the child");
}

void childProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    // The reset makes a second call, such as the destructor's, harmless: the number may belong to
    // another descriptor by then.
    input_ = -1;
}

std::string childProcess::output() const {
    return readFile(outputFile_);
}

bool childProcess::exited() {
    if (pid_ <= 0) return true;
    int status;
    // WNOHANG returns 0 while the child still runs.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // A reaped pid may be given to another process, so it is forgotten here: the destructor then
    // sends no signal, and later calls return true at once.
    pid_ = -1;
    return true;
}

bool childProcess::waitForOutput(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (output().find(text) != std::string::npos) return true;
        // The output is read once more after the end, since the program may have written the text
        // between the check above and its exit.
        if (exited()) return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

unsigned freePort() {
    // The kernel picks the port for the probe, whose destructor frees it on return. Another
    // process may take it before the caller's server does, so callers need a way to retry.
    loopbackListener probe;
    return probe.port();
}

namespace {

// Calls visit(pid, its folder in /proc) for every process.
template <typename Visit> void eachProcess(Visit visit) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process folders have purely numeric names; entries such as "self" or "net" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        visit(static_cast<pid_t>(std::stoi(name)), entry.path());
    }
}

// The process and every process below it.
std::set<pid_t> processTree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents; // (pid, parent)
    eachProcess([&](pid_t pid, const std::filesystem::path& folder) {
        std::ifstream stat(folder / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then left out.
        if (!std::getline(stat, line)) return;
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) return;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) parents.emplace_back(pid, parent);
    });
    std::set<pid_t> tree{root};
    // The list is in no useful order, so passes repeat until one adds nothing. With root 10 and
    // the pairs (30, 20), (20, 10), the first pass adds 20, the second 30, and the third ends the
    // loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (tree.count(parent) && tree.insert(pid).second) grew = true;
    }
    return tree;
}

} // namespace

void stopProcessesGiven(const std::string& argument) {
    eachProcess([&](pid_t pid, const std::filesystem::path& folder) {
        std::ifstream cmdline(folder / "cmdline");
        // The arguments, each ended by a NUL.
        for (std::string word; std::getline(cmdline, word, '\0');) {
            // The whole argument must match, not a part of it. The return leaves only this visit;
            // the search goes on with the next process.
            if (word == argument) {
                ::kill(pid, SIGTERM);
                return;
            }
        }
    });
}

bool listensHere(pid_t pid, unsigned port) {
    // Listening sockets on the port, whatever address they are bound to.
    char suffix[8];
    // The kernel's tables give ports as four upper-case hex digits: 8080 becomes ":1F90".
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream tcp(table);
        std::string line;
        std::getline(tcp, line); // the heading
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            // State 0A is a listening socket. Comparing only the last five characters works for
            // IPv4 and IPv6 addresses alike, whatever their length. The inode is put in the form
            // that links in /proc/<pid>/fd have, "socket:[12345]", so the two can be matched
            // below.
            if (state == "0A" && address.size() > 5 && address.compare(address.size() - 5, 5, suffix) == 0)
                sockets.insert("socket:[" + inode + "]");
        }
    }
    if (sockets.empty()) return false;
    for (pid_t member : processTree(pid)) {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(member) + "/fd", error)) {
            std::error_code unreadable;
            // A descriptor closed since the listing gives an error and is passed over.
            const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
            if (!unreadable && sockets.count(target)) return true;
        }
    }
    return false;
}

loopbackListener::loopbackListener() {
    // Non-blocking, so that acceptPending returns -1 at once when nobody waits; acceptWithin
    // relies on this to keep its time limit.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, which lets the kernel choose; getsockname then tells
    // which one it took.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

loopbackListener::~loopbackListener() {
    ::close(fd_);
}

int loopbackListener::acceptPending() {
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

int loopbackListener::acceptWithin(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const int fd = acceptPending();
        // The deadline is checked after the attempt, so even with 0 seconds a connection already
        // pending is taken.
        if (fd >= 0 || std::chrono::steady_clock::now() >= end) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

testAuthority::testAuthority(const std::string& folder, const std::string& rootName)
    : folder_(folder), certificate_(folder + "/ca.pem") {
    mustRun(
        join({"openssl", "req", "-x509"},
             join(newKey, {"-keyout", folder + "/ca.key", "-out", certificate_, "-subj", "/CN=" + rootName,
                           "-days", "3", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"})),
        folder + "/openssl.log");
    // openssl ca needs its database to exist, even if empty. It records each certificate there,
    // and unique_subject = no below lets several be issued for the same name.
    writeFile(folder + "/index.txt", "");
    writeFile(folder + "/ca.cnf", "[ ca ]\ndefault_ca = loopback\n[ loopback ]\ndatabase = " + folder +
                                      "/index.txt\nnew_certs_dir = " + folder + "\nserial = " + folder +
                                      "/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                      "email_in_dn = no\n[ any ]\ncommonName = supplied\n");
    // The first certificate gets this serial number, in hex, and openssl ca raises it after each
    // one.
    writeFile(folder + "/serial", "1000\n");
}

void testAuthority::issue(const std::string& fileName, const std::string& dnsName, int fromDays, int toDays,
                          const std::string& crlUrl, const std::string& usage) {
    const std::string request = folder_ + "/" + fileName + ".csr";
    const std::string extensions = folder_ + "/" + fileName + ".ext";
    mustRun(join({"openssl", "req", "-new"},
                 join(newKey, {"-keyout", key(fileName), "-out", request, "-subj", "/CN=" + dnsName})),
            folder_ + "/openssl.log");
    // The names and usage come from this file, not from the request, which carries only the
    // subject and the key.
    std::string ext = "[ leaf ]\nbasicConstraints = CA:FALSE\nsubjectAltName = DNS:" + dnsName +
                      "\nextendedKeyUsage = " + usage + "\n";
    if (!crlUrl.empty()) ext += "crlDistributionPoints = URI:" + crlUrl + "\n";
    writeFile(extensions, ext);
    // openssl ca takes explicit start and end dates, so a certificate can be out of date from the
    // start: fromDays -3 and toDays -1 make one that expired a day ago. -batch signs without
    // asking for confirmation.
    mustRun({"openssl",     "ca",
             "-batch",      "-notext",
             "-config",     folder_ + "/ca.cnf",
             "-cert",       certificate_,
             "-keyfile",    folder_ + "/ca.key",
             "-in",         request,
             "-out",        pem(fileName),
             "-startdate",  utcText(fromDays),
             "-enddate",    utcText(toDays),
             "-extfile",    extensions,
             "-extensions", "leaf"},
            folder_ + "/openssl.log");
}

void testAuthority::selfSigned(const std::string& fileName, const std::string& dnsName) {
    // This bypasses the authority's database and serial file, so trust() does not cover the
    // result.
    mustRun(join({"openssl", "req", "-x509"},
                 join(newKey, {"-keyout", key(fileName), "-out", pem(fileName), "-subj", "/CN=" + dnsName,
                               "-days", "2", "-addext", "subjectAltName=DNS:" + dnsName})),
            folder_ + "/openssl.log");
}

void testAuthority::trust() const {
    ::setenv("SSL_CERT_FILE", certificate_.c_str(), 1);
}

tlsServer::tlsServer(const std::string& folder, const std::string& certificate, const std::string& key,
                     const std::vector<std::string>& extra) {
    // Another test may take the free port before s_server binds it: then
    // s_server ends at once and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        std::vector<std::string> arguments = {
            "openssl", "s_server",  "-accept", "127.0.0.1:" + std::to_string(port_),
            "-cert",   certificate, "-key",    key};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The file is named after the port, so the "ACCEPT" of a server on another port cannot be
        // taken for this one's.
        process_ =
            std::make_unique<childProcess>(arguments, folder + "/s_server-" + std::to_string(port_) + ".out");
        if (process_->waitForOutput("ACCEPT")) return;
    }
    throw std::runtime_error("s_server did not start: " + process_->output());
}

scriptedServer::scriptedServer(const std::string& folder, const std::string& script,
                               const std::vector<std::string>& arguments) {
    // Numbers the scripts across the whole test program. Output files are appended to, so a reused
    // name would yield the port of an earlier script.
    static int count = 0;
    const std::string name = folder + "/script-" + std::to_string(++count);
    writeFile(name + ".py", script);
    // -u turns off python's output buffering, so the port reaches the file as soon as it is
    // printed.
    std::vector<std::string> command = {"python3", "-u", name + ".py"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<childProcess>(command, name + ".out");
    // Waiting for the line end makes sure that the port is complete, not just its first digits.
    if (!process_->waitForOutput("\n"))
        throw std::runtime_error("script did not start: " + process_->output());
    // stoul stops at the line end, so later output does no harm. Errors go to the same file: a
    // traceback in first place makes it throw std::invalid_argument.
    port_ = static_cast<unsigned>(std::stoul(process_->output()));
}

proxyServer::proxyServer(const std::string& folder) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        const std::string config = folder + "/tinyproxy.conf";
        std::string text =
            "Port " + std::to_string(port_) +
            "\nListen 127.0.0.1\nTimeout 60\nMaxClients 10\nBasicAuth user secret\nAllow 127.0.0.1\n"
            "LogLevel Info\n";
        // Started as root, tinyproxy is told to switch to an unprivileged account.
        if (::geteuid() == 0) text += "User nobody\nGroup nogroup\n";
        writeFile(config, text);
        // -d keeps tinyproxy in the foreground, so the child's pid is the proxy itself, and
        // exited() and the destructor act on it.
        process_ = std::make_unique<childProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", config},
                                                  folder + "/tinyproxy.out");
        // Ready once it accepts connections; gone when the port was taken.
        for (int i = 0; i < 500 && !process_->exited(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port_));
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) return;
            // With 500 rounds, an attempt lasts about 10 seconds at most before the next port is
            // tried.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    throw std::runtime_error("tinyproxy did not start: " + readFile(folder + "/tinyproxy.out"));
}

} // namespace kvtest
