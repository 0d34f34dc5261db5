// Drives a real asiohost32 over its pipes, and sets up the scripted fake
// driver in a temporary folder (its script, the driver list file naming it,
// and what it records).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace asiotest {

using byteVector = std::vector<uint8_t>;

struct reply {
    uint32_t ok = 0;
    byteVector body;
    std::string text() const { return std::string(body.begin(), body.end()); }
};

byteVector u32s(std::initializer_list<uint32_t> values);
byteVector f64s(const std::vector<double>& values);
byteVector f32(float value);
byteVector clsidBytes(const std::string& text);
uint32_t u32At(const byteVector& bytes, std::size_t at);
uint64_t u64At(const byteVector& bytes, std::size_t at);

// The running host. Every wait is bounded (10 s) and fails the test when exceeded.
class hostProcess {
public:
    explicit hostProcess(const std::map<std::string, std::string>& environment);
    ~hostProcess();
    hostProcess(const hostProcess&) = delete;
    hostProcess& operator=(const hostProcess&) = delete;

    void send(uint32_t command, const byteVector& payload = {}, uint32_t noReply = 0);
    void sendRaw(const void* data, std::size_t size);
    reply receive();
    reply call(uint32_t command, const byteVector& payload = {}) {
        send(command, payload);
        return receive();
    }
    // Whether any reply byte arrives within the given time.
    bool outputWithin(int milliseconds);
    void closeInput();
    // Closes the reading end of the host's output: its next write fails.
    void closeOutput();
    // The exit status: the code of a normal exit, 128 + signal otherwise.
    int waitExit();

private:
    void readExactly(void* buffer, std::size_t size);
    pid_t pid_ = -1;
    int toHost_ = -1;
    int fromHost_ = -1;
};

// A temporary folder with a driver list of fake drivers and their script.
class fakeSetup {
public:
    fakeSetup();
    ~fakeSetup();

    // Adds a list line for the fake driver module (or another path).
    void addDriver(const std::string& clsid, const std::string& name, const std::string& path = {});
    void addLine(const std::string& line);
    void script(const std::string& text);

    // The host's environment: the list file, the fake's folder, and a JACK
    // server name that no server uses, so the built-in driver stays idle.
    std::map<std::string, std::string> environment() const;

    std::vector<std::string> calls() const;
    // Waits until the fake reported `count` buffer switches.
    void waitForSwitches(std::size_t count) const;
    byteVector buffers() const;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// The built-in driver comes first in every list.
inline constexpr uint32_t builtinDrivers =
#ifdef TAM_ASIO_JACK_TESTS
    1;
#else
    0;
#endif

// The clsids the tests give their fake drivers.
inline const std::string fakeA = "{0A000001-1111-2222-3333-444455556666}";
inline const std::string fakeB = "{0B000002-AAAA-BBBB-CCCC-DDDDEEEEFFFF}";

} // namespace asiotest
