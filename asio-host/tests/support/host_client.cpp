// The pipe client and the fake driver set-up of the host tests.
#include "asio-host/tests/support/host_client.h"

#include "asio-host/driver_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts the host program with its standard input and output on two pipes, sends it binary
// requests, reads its replies, and keeps a temporary folder through which tests steer the fake
// driver and read what it recorded. A test passes environment() of a fakeSetup to hostProcess, and
// the child gets those variables at spawn. Payloads come from the byte helpers, send puts a header
// before them, and receive splits a reply into its ok value and body. Failures and timeouts are
// thrown as exceptions.
extern char** environ;

namespace asiotest {
namespace {

constexpr int waitLimitMs = 10000;

// Writes the lowest byte first, whatever the machine's own order: 0x0102 in 4 bytes becomes 02 01
// 00 00.
void appendLE(byteVector& out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

byteVector u32s(std::initializer_list<uint32_t> values) {
    byteVector out;
    for (uint32_t v : values)
        appendLE(out, v, 4);
    return out;
}

// Copies the doubles in the machine's own byte order, 8 bytes each, so two values give 16 bytes.
byteVector f64s(const std::vector<double>& values) {
    byteVector out(values.size() * 8);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

byteVector f32(float value) {
    byteVector out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Throws on text that does not parse, so that a mistyped clsid stops the test here instead of
// reaching the host.
byteVector clsidBytes(const std::string& text) {
    asiohost::clsid id{};
    if (!asiohost::parseClsid(text, id)) throw std::invalid_argument("not a clsid: " + text);
    return byteVector(id.begin(), id.end());
}

// The caller must make sure that at + 4 lies within bytes, as nothing is checked here. Copying
// with memcpy allows offsets that are not aligned for a uint32_t.
uint32_t u32At(const byteVector& bytes, std::size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

uint64_t u64At(const byteVector& bytes, std::size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

hostProcess::hostProcess(const std::map<std::string, std::string>& environment) {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held its own
    // copy of the write end of its input, closeInput would never give it an end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Applied after the inherited variables, so the test's value replaces one of the same name and
    // each name appears once.
    for (const auto& [key, value] : environment)
        merged[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged)
        entries.push_back(key + "=" + value);
    // envp points into the strings of entries, so it is filled in a second loop, once entries no
    // longer grows. A reallocation would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptors made by dup2 do not carry the close-on-exec flag, so 0 and 1 stay open in
    // the host while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = TAM_ASIO_HOST;
    char* argv[] = {program.data(), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toHost_ = in[1];
    fromHost_ = out[0];
    if (failed) throw std::runtime_error("could not start " + program);
    // A write to a host that has gone then fails with an error, which sendRaw turns into an
    // exception, instead of a signal ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Closes both pipes first, so that a host waiting for input sees its end and can leave by itself.
// It gets about 5 s (500 polls of 10 ms) before it is killed, and it is reaped either way so that
// no zombie remains.
hostProcess::~hostProcess() {
    closeInput();
    if (fromHost_ >= 0) ::close(fromHost_);
    if (pid_ > 0) {
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void hostProcess::sendRaw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A pipe may take only part of the data, so the loop goes on from the first unwritten byte.
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(toHost_, bytes + done, size - done);
        if (put <= 0) throw std::runtime_error("host input closed");
        done += std::size_t(put);
    }
}

void hostProcess::send(uint32_t command, const byteVector& payload, uint32_t noReply) {
    // The header is three 32-bit values, 12 bytes in all, and the size counts the payload alone:
    // an 8-byte payload makes a 20-byte request.
    byteVector request = u32s({noReply, command, uint32_t(payload.size())});
    request.insert(request.end(), payload.begin(), payload.end());
    sendRaw(request.data(), request.size());
}

void hostProcess::readExactly(void* buffer, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (std::size_t done = 0; done < size;) {
        pollfd ready{fromHost_, POLLIN, 0};
        // The limit applies to each wait for more data, not to the whole read. A closed pipe also
        // ends the wait, and the read below then returns 0.
        if (::poll(&ready, 1, waitLimitMs) != 1) throw std::runtime_error("no reply from the host");
        const ssize_t got = ::read(fromHost_, bytes + done, size - done);
        if (got <= 0) throw std::runtime_error("host output ended");
        done += std::size_t(got);
    }
}

// Reads an 8-byte header, the ok value and the body length, then exactly that many bytes, which
// leaves the pipe at the start of the next reply. An empty body needs no second read.
reply hostProcess::receive() {
    uint32_t header[2];
    readExactly(header, sizeof header);
    reply r;
    r.ok = header[0];
    r.body.resize(header[1]);
    if (!r.body.empty()) readExactly(r.body.data(), r.body.size());
    return r;
}

bool hostProcess::outputWithin(int milliseconds) {
    pollfd ready{fromHost_, POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) == 1;
}

void hostProcess::closeInput() {
    if (toHost_ >= 0) ::close(toHost_);
    // Marks the descriptor as closed, so that a second call or the destructor does not close a
    // number that may by then belong to another file.
    toHost_ = -1;
}

void hostProcess::closeOutput() {
    if (fromHost_ >= 0) ::close(fromHost_);
    fromHost_ = -1;
}

int hostProcess::waitExit() {
    int status = 0;
    for (int waited = 0;; waited += 10) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (waited > waitLimitMs) throw std::runtime_error("the host did not exit");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The process has been reaped and its id may be reused, so the destructor must neither wait
    // for it nor kill it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

fakeSetup::fakeSetup() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/asio-host-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    // Opening the stream creates the file, so both files exist, empty, before a test adds any
    // line.
    std::ofstream(dir_ + "/drivers.conf").flush();
    std::ofstream(dir_ + "/script").flush();
}

fakeSetup::~fakeSetup() {
    // With an error code remove_all reports failures there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void fakeSetup::addDriver(const std::string& clsid, const std::string& name, const std::string& path) {
    // One line holds clsid, name and path separated by tabs; an empty path selects the fake driver
    // module.
    addLine(clsid + "\t" + name + "\t" + (path.empty() ? std::string(TAM_ASIO_FAKE_DRIVER) : path));
}

void fakeSetup::addLine(const std::string& line) {
    // Appending keeps the earlier lines, and the temporary stream closes at the end of the
    // statement, so the line is in the file on return.
    std::ofstream(dir_ + "/drivers.conf", std::ios::app) << line << "\n";
}

void fakeSetup::script(const std::string& text) {
    std::ofstream(dir_ + "/script", std::ios::app) << text << "\n";
}

std::map<std::string, std::string> fakeSetup::environment() const {
    return {{"TAMBERLYNE_ASIO_DRIVERS", dir_ + "/drivers.conf"},
            {"ASIO_FAKE_DIR", dir_},
            {"JACK_DEFAULT_SERVER", "asio-host-test-no-server-" + std::to_string(getpid())},
            {"JACK_NO_START_SERVER", "1"}};
}

// Gives an empty list while the file does not exist yet, which lets waitForSwitches poll before
// the driver has recorded anything.
std::vector<std::string> fakeSetup::calls() const {
    std::vector<std::string> lines;
    std::ifstream file(dir_ + "/calls");
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Reads the whole record again every 5 ms and counts the lines that begin with "switch". The count
// covers the folder's whole life, so a later wait must ask for the earlier switches plus the new
// ones.
void fakeSetup::waitForSwitches(std::size_t count) const {
    for (int waited = 0; waited <= waitLimitMs; waited += 5) {
        std::size_t seen = 0;
        for (const auto& line : calls())
            seen += line.rfind("switch", 0) == 0;
        if (seen >= count) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the fake driver did not switch " + std::to_string(count) + " times");
}

byteVector fakeSetup::buffers() const {
    std::ifstream file(dir_ + "/buffers", std::ios::binary);
    return byteVector(std::istreambuf_iterator<char>(file), {});
}

} // namespace asiotest
