#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/playback/output/devices/audio_device_enum.h"
#include "sdk/playback/output_exceptions.h"
#include "player/playback/tests/support/playback_test_env.h"

extern char** environ;

using tlyn::audio_device_backend;
using tlyn::audio_device_entry;

namespace {

// Tests and CI list the dummy backend's devices; a child started with
// another backend keeps its own.
const bool g_dummy_backend = [] {
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 0);
    return true;
}();

class fake_backend : public audio_device_backend {
public:
    snapshot output_devices() override {
        if (failure) throw exception_com(7, "backend unavailable");
        return snap;
    }
    snapshot snap;
    bool failure = false;
};

std::string describe(const std::vector<audio_device_entry>& list) {
    std::string out;
    for (const auto& d : list)
        out += std::string(zcl::guid_to_text(d.guid).c_str()) + " " + d.id + " " + d.name + "\n";
    return out;
}

// Runs this test program again for the child tests named, with the backend
// given; returns what the child wrote.
std::string run_child(const std::string& backend, const std::string& folder,
                      const std::string& children = "AudioDeviceChild.*") {
    const std::string out = folder + "/child.txt";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TAMBERLYNE_SOUNDIO_BACKEND=", 27) != 0 && std::strncmp(*e, "PULSE_SERVER=", 13) != 0)
            env_text.emplace_back(*e);
    }
    env_text.push_back("TAMBERLYNE_SOUNDIO_BACKEND=" + backend);
    env_text.push_back("TAM_DEVICE_LIST_OUT=" + out);
    // A JACK client would otherwise start a server of its own.
    env_text.push_back("JACK_NO_START_SERVER=1");
    // No sound server answers the child: the backends after it are tried.
    env_text.push_back("PULSE_SERVER=unix:" + folder + "/no-sound-server");
    // The pointers are taken once every entry is in: a later entry could
    // move the strings they point into.
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + children;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return "spawn failed";
    int status = 0;
    waitpid(pid, &status, 0);
    return playback_test::file_content(out);
}

TEST(AudioDeviceChild, WritesTheDeviceListForItsParent) {
    const char* out = std::getenv("TAM_DEVICE_LIST_OUT");
    if (!out) GTEST_SKIP() << "run by the two-process tests";
    std::ofstream file(out);
    std::atomic<int> changes{0};
    auto subscription = tlyn::soundio_subscribe_device_changes([&] { ++changes; });
    try {
        file << describe(tlyn::audio_device_list());
        // The first device list counts as a change, delivered on the layer's
        // thread before the list is answered.
        file << "device changes seen: " << (changes.load() > 0 ? "yes" : "no") << "\n";
    } catch (const exception_com& e) {
        file << "error " << e.code() << " " << e.what() << "\n";
    }
}

// Standard input is a file of the child's own while the devices are listed;
// it must be the same open file afterwards.
TEST(AudioDeviceStdinChild, ListingTheDevicesKeepsStandardInput) {
    const char* out = std::getenv("TAM_DEVICE_LIST_OUT");
    if (!out) GTEST_SKIP() << "run by the two-process tests";
    const std::string input = std::string(out) + ".stdin";
    const int fd = ::open(input.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
    ::close(fd);
    struct stat before {};
    ASSERT_EQ(::fstat(STDIN_FILENO, &before), 0);
    std::ofstream file(out);
    try {
        tlyn::audio_device_list();
    } catch (const exception_com&) {
        // A backend that cannot connect is an answer too.
    }
    struct stat after {};
    if (::fstat(STDIN_FILENO, &after) != 0)
        file << "standard input closed\n";
    else if (after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        file << "standard input replaced\n";
    else
        file << "standard input kept\n";
}

TEST(AudioDevices, TheDummyBackendListsThePseudoDeviceAndItsDevice) {
    const auto list = tlyn::audio_device_list();
    ASSERT_EQ(list.size(), 2u) << describe(list);
    EXPECT_EQ(list[0].guid, GUID{});
    EXPECT_EQ(list[0].id, "");
    EXPECT_EQ(list[0].name, "Primary Sound Driver");
    EXPECT_FALSE(list[1].id.empty());
    EXPECT_FALSE(list[1].name.empty());
    EXPECT_EQ(list[1].guid, tlyn::audio_device_guid("Dummy", list[1].id));

    const auto found = tlyn::audio_device_find(list[1].guid);
    EXPECT_EQ(found.id, list[1].id);
    EXPECT_EQ(found.name, list[1].name);
    EXPECT_NE(found.device, nullptr);
    const auto by_default = tlyn::audio_device_find(GUID{});
    EXPECT_EQ(by_default.id, list[1].id) << "the pseudo-device stands for the default";
    EXPECT_THROW(tlyn::audio_device_find(GUID{1, 2, 3, {4}}), exception_output_device_not_found);
}

TEST(AudioDevices, GuidsAreTheSameInAnotherProcess) {
    playback_test::scope env;
    EXPECT_EQ(run_child("dummy", env.folder),
              describe(tlyn::audio_device_list()) + "device changes seen: yes\n");
}

TEST(AudioDevices, ABackendThatCannotConnectGivesLibsoundiosError) {
    playback_test::scope env;
    const std::string written = run_child("jack", env.folder);
    if (written.rfind("error ", 0) != 0) GTEST_SKIP() << "a JACK server answers here: " << written;
    EXPECT_EQ(written, "error 2 unable to initialize audio backend\n");
    EXPECT_EQ(run_child("speakers", env.folder).rfind("error 7 Unknown audio backend", 0), 0u);
}

TEST(AudioDevices, BackendsThatCannotConnectLeaveStandardInputOpen) {
    playback_test::scope env;
    // libsoundio's order of backends (the sound server is missing), then
    // each alone; ALSA fails where there is no sound card to watch.
    for (const std::string backend : {"", "alsa", "pulseaudio", "jack"})
        EXPECT_EQ(run_child(backend, env.folder, "AudioDeviceStdinChild.*"), "standard input kept\n")
            << "backend '" << backend << "'";
}

TEST(AudioDevices, DeviceGuidsAreNameBasedVersion3Uuids) {
    // The same text always gives the same GUID; another backend or id
    // another one.
    const GUID a = tlyn::audio_device_guid("PulseAudio", "alsa_output.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(a, tlyn::audio_device_guid("PulseAudio", "alsa_output.pci-0000_00_1f.3.analog-stereo"));
    EXPECT_NE(a, tlyn::audio_device_guid("ALSA", "alsa_output.pci-0000_00_1f.3.analog-stereo"));
    EXPECT_NE(a, tlyn::audio_device_guid("PulseAudio", "alsa_output.usb"));
    EXPECT_EQ(a.Data3 >> 12, 3) << "version 3";
    EXPECT_EQ(a.Data4[0] >> 6, 2) << "RFC 4122 variant";
}

TEST(AudioDevices, TheListFollowsTheBackend) {
    fake_backend backend;
    backend.snap.backend_name = "Fake";
    backend.snap.outputs = {
        {"raw-hw", "Raw card", true, nullptr},
        {"speakers", "", false, nullptr},
        {"phones", "Headphones", false, nullptr},
    };
    backend.snap.default_output = 2;
    const auto list = tlyn::audio_device_list(backend);
    ASSERT_EQ(list.size(), 3u) << "raw devices are left for exclusive mode";
    EXPECT_EQ(list[1].id, "speakers");
    EXPECT_EQ(list[1].name, "") << "a nameless device is listed without a name";
    EXPECT_EQ(list[2].name, "Headphones");
    EXPECT_EQ(tlyn::audio_device_find(GUID{}, backend).id, "phones");
    EXPECT_THROW(tlyn::audio_device_find(tlyn::audio_device_guid("Fake", "raw-hw"), backend),
                 exception_output_device_not_found);

    backend.snap.outputs.clear();
    backend.snap.default_output = -1;
    const auto empty = tlyn::audio_device_list(backend);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].guid, GUID{});
    EXPECT_THROW(tlyn::audio_device_find(GUID{}, backend), exception_output_device_not_found);
    EXPECT_THROW(tlyn::audio_device_find(list[2].guid, backend), exception_output_device_not_found);

    backend.failure = true;
    EXPECT_THROW(tlyn::audio_device_list(backend), exception_com);
}

} // namespace
