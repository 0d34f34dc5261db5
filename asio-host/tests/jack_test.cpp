// The built-in JACK driver against a private dummy server started by the
// test, with a capture client that records what the host plays.
#include "asio-host/tests/support/host_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace asiotest;

namespace {

#ifdef TAM_ASIO_JACK_TESTS

const std::string jackClsid = "{5E1A7C2B-3F54-4B8E-9C1D-6A0F2B7E4D31}";
constexpr const char* python = "/usr/bin/python3";

// Records the host's two ports into a file of float32 channel runs; prints
// "ready" once connected and "done" when the file is written.
constexpr const char* captureScript = R"(
import jack, sys, threading
server, path, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
client = jack.Client('capture', no_start_server=True, servername=server)
ports = [client.inports.register('in_%d' % i) for i in (1, 2)]
chunks, count, done = [[], []], [0], threading.Event()
@client.set_process_callback
def process(n):
    if done.is_set():
        return
    for i, p in enumerate(ports):
        chunks[i].append(bytes(p.get_buffer()))
    count[0] += n
    if count[0] >= frames:
        done.set()
client.activate()
for i in (1, 2):
    client.connect('asiohost32:output_%d' % i, 'capture:in_%d' % i)
print('ready', flush=True)
done.wait(30)
client.deactivate()
with open(path, 'wb') as f:
    f.write(b''.join(chunks[0]))
    f.write(b''.join(chunks[1]))
client.close()
print('done', flush=True)
)";

bool haveJackd() {
    return std::system("command -v jackd >/dev/null 2>&1") == 0 &&
           std::system((std::string(python) + " -c 'import jack' 2>/dev/null").c_str()) == 0;
}

class JackDriver : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveJackd()) GTEST_SKIP() << "jackd or the python3 JACK client is not installed";
        server = "asio-host-test-" + std::to_string(getpid());
        const std::string log = fake.dir() + "/jackd.log";
        // A client may miss its cycles for seconds on a busy machine before
        // the server drops it.
        std::vector<std::string> args = {"jackd", "-n", server, "-t", "4000", "-d", "dummy", "-r", "48000", "-p", "256"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawnp(&jackd, "jackd", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        environment = fake.environment();
        environment["JACK_DEFAULT_SERVER"] = server;
    }
    void TearDown() override {
        if (jackd > 0) {
            kill(jackd, SIGTERM);
            waitpid(jackd, nullptr, 0);
        }
    }
    std::string portsOfServer() {
        const std::string command =
            std::string(python) +
            " -c \"import jack,sys; c=jack.Client('lister',no_start_server=True,servername='" + server +
            "'); print(' '.join(p.name for p in c.get_ports()))\"";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, pipe))
                out += line;
            pclose(pipe);
        }
        return out;
    }

    fakeSetup fake;
    std::string server;
    pid_t jackd = -1;
    std::map<std::string, std::string> environment;
};

TEST_F(JackDriver, PlaysTheQueueScaledByTheGain) {
    hostProcess host(environment);
    // The server needs a moment to come up: list until its ports show.
    byteVector list;
    for (int i = 0; i < 200; ++i) {
        const reply r = host.call(2, u32s({1}));
        ASSERT_EQ(r.ok, 1u);
        list = r.body;
        if (u32At(list, 4 + 16 + 4 + 8) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // First entry: the JACK driver, its channels the dummy server's playback ports.
    ASSERT_EQ(byteVector(list.begin() + 4, list.begin() + 20), clsidBytes(jackClsid));
    const std::size_t channels = 4 + 16 + 4 + 8;
    ASSERT_EQ(u32At(list, channels), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const std::size_t at = channels + 4 + i * 36;
        EXPECT_EQ(int32_t(u32At(list, at)), 19);
        std::string name(32, '\0');
        const std::string port = "system:playback_" + std::to_string(i + 1);
        std::memcpy(name.data(), port.data(), port.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + at + 4), 32), name);
    }

    ASSERT_EQ(host.call(4, clsidBytes(jackClsid)).ok, 1u);
    EXPECT_EQ(host.call(7, u32s({44100, 4096, 0, 1})).text(),
              "Sample rate of 44100 Hz not supported by this device");
    ASSERT_EQ(host.call(6, f32(0.5f)).ok, 1u);
    constexpr uint32_t frames = 9600;
    const reply started = host.call(7, u32s({48000, frames, 0, 1}));
    ASSERT_EQ(started.ok, 1u) << started.text();

    const std::string capture = fake.dir() + "/capture.py", recorded = fake.dir() + "/captured.f32";
    std::ofstream(capture) << captureScript;
    const std::string command = std::string(python) + " " + capture + " " + server + " " + recorded + " " +
                                std::to_string(3 * frames);
    FILE* recorder = popen(command.c_str(), "r");
    ASSERT_NE(recorder, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, recorder), nullptr);
    ASSERT_STREQ(line, "ready\n");

    std::vector<double> left(frames), interleaved(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = 0.8 * std::sin(2 * M_PI * 440 * i / 48000.0 + 0.3);
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = -left[i];
    }
    ASSERT_EQ(host.call(10, f64s(interleaved)).ok, 1u);
    ASSERT_EQ(host.call(11).ok, 1u);
    // Polled until the queue has drained: a busy machine may hold the
    // server's cycles back for a while, never make the count rise.
    uint64_t previous = u64At(host.call(13).body, 0);
    const uint64_t queuedAtStart = previous;
    int fell = 0;
    for (int i = 0; i < 3000 && previous > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const uint64_t pending = u64At(host.call(13).body, 0);
        EXPECT_LE(pending, previous);
        fell += pending < previous;
        previous = pending;
    }
    EXPECT_EQ(previous, 0u) << "the queue drains";
    EXPECT_GE(fell, 2) << "the pending frames fall as the queue drains, from " << queuedAtStart;

    ASSERT_NE(std::fgets(line, sizeof line, recorder), nullptr);
    EXPECT_STREQ(line, "done\n");
    pclose(recorder);
    std::ifstream file(recorded, std::ios::binary);
    const byteVector bytes(std::istreambuf_iterator<char>(file), {});
    std::vector<float> captured(bytes.size() / 4);
    std::memcpy(captured.data(), bytes.data(), captured.size() * 4);
    const std::size_t perChannel = captured.size() / 2;
    std::size_t first = 0;
    while (first < perChannel && captured[first] == 0.0f)
        ++first;
    ASSERT_LT(first, perChannel) << "the sine arrives";
    // On a loaded machine the dummy server may miss a period (an xrun): the
    // capture then skips ahead in the sine or holds a period of silence. Every
    // frame that arrives must still be a frame of the sine scaled by the gain,
    // in order, with its negation on the right channel.
    uint32_t next = 0;
    std::size_t arrived = 0;
    for (std::size_t j = first; j < perChannel && next < frames; ++j) {
        const float got = captured[j];
        ASSERT_EQ(captured[perChannel + j], -got) << "captured frame " << j - first;
        if (got == 0.0f) continue;
        while (next < frames && static_cast<float>(double(0.5f) * left[next]) != got)
            ++next;
        ASSERT_LT(next, frames) << "captured frame " << j - first << " is no later frame of the sine";
        ++next;
        ++arrived;
    }
    EXPECT_GE(arrived, frames / 2) << "most of the sine arrives";

    ASSERT_NE(portsOfServer().find("asiohost32:output_1"), std::string::npos);
    EXPECT_EQ(host.call(0).ok, 1u);
    EXPECT_EQ(host.waitExit(), 0);
    EXPECT_EQ(portsOfServer().find("asiohost32"), std::string::npos) << "quit leaves the server";
}

#else

TEST(JackDriver, PlaysTheQueueScaledByTheGain) {
    GTEST_SKIP() << "built without libjack";
}

#endif

} // namespace
