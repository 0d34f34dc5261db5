// The program maps only what every start needs: the libraries of one feature
// (SMB, sound output, painting) are opened when that feature is first used,
// and a start where one of them cannot be loaded still runs and plays, with
// that feature answering why.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "player/core/tests/support/startup_test_support.h"
#include "sdk/playback/media_controls_bridge.h"

using namespace startup_test;

namespace {

// Libraries of single features, none of which a start may need.
const char* const feature_libraries[] = {
    "libgdk_pixbuf-2.0.so", "libglib-2.0.so", "liblcms2.so",     "libsmbclient.so",
    "libsoundio.so",        "libpulse.so",    "libjack.so",      "libasound.so",
    "libsndfile.so",        "libcairo.so",    "libpango-1.0.so", "libpangocairo-1.0.so",
    "libgtk-3.so",          "libwebp.so",     "libheif.so",      "libjxl.so",
};

// Libraries the program opens on first use, which an idle start may reach
// (the system bus of the suspend watch, collation, hashes) but a start that
// only prints must not: none of them may be on the program's link.
const char* const first_use_libraries[] = {
    "libsystemd.so", "libsoxr.so",    "libgomp.so", "libicuuc.so",
    "libicui18n.so", "libicudata.so", "libssl.so",  "libcrypto.so",
};

// Libraries opened on first use that an idle start does not reach: the
// fingerprints of the component file names it scans are hashed without the
// crypto library, and no tag is read.
const char* const idle_unused_libraries[] = {"libcrypto.so", "libssl.so", "libtag.so"};

// What the dynamic loader maps for the program, one line per library.
std::string loader_list(const std::string& program) {
    std::string out;
    const std::string command = "ldd '" + program + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace

TEST(StartupLibraries, TheProgramNeedsNoLibraryOfASingleFeature) {
    const std::string list = loader_list(std::string(TAM_TEST_BINARY_DIR) + "/bin/tamberlyne");
    ASSERT_NE(list.find("libc.so.6"), std::string::npos) << list;
    for (const char* library : feature_libraries)
        EXPECT_EQ(list.find(library), std::string::npos) << library << " is needed by every start:\n" << list;
    for (const char* library : first_use_libraries)
        EXPECT_EQ(list.find(library), std::string::npos) << library << " is needed by every start:\n" << list;
}

// The loader's own log of every library it opens, dlopen's included: a start
// that only prints the version opens none of those of one feature.
TEST(StartupLibraries, PrintingTheVersionOpensNoLibraryOfAFeature) {
    sandbox box;
    box.extra_env = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + box.root + "/loader"};
    child c = box.start({"/dump-version", "out.txt"});
    ASSERT_EQ(c.exit_code(), 0);
    ASSERT_EQ(read_file(box.work + "/out.txt"), "2.25.10");
    std::string log;
    for (const auto& entry : fs::directory_iterator(box.root))
        if (entry.path().filename().string().rfind("loader", 0) == 0) log += read_file(entry.path().string());
    ASSERT_NE(log.find("libc.so.6"), std::string::npos) << "no loader log in " << box.root;
    for (const char* library : first_use_libraries)
        EXPECT_EQ(log.find(std::string("file=") + library), std::string::npos) << library << " was opened";
    for (const char* library : feature_libraries)
        EXPECT_EQ(log.find(std::string("file=") + library), std::string::npos) << library << " was opened";
}

TEST(StartupLibraries, AnIdleStartMapsNoneOfThem) {
    sandbox box;
    child instance = box.start_instance();
    EXPECT_EQ(mapped_libraries(instance.pid, feature_libraries), std::vector<std::string>{});
    EXPECT_EQ(mapped_libraries(instance.pid, idle_unused_libraries), std::vector<std::string>{});
    EXPECT_EQ(box.stop_instance(instance), 0);
}

// The libraries that draw text: fonts, shaping and the painting stack.
const char* const text_libraries[] = {
    "libpango-1.0.so", "libpangocairo-1.0.so", "libpangoft2-1.0.so", "libcairo.so",    "libharfbuzz.so",
    "libfreetype.so",  "libfontconfig.so",     "libglib-2.0.so",     "libpixman-1.so",
};

// Without a display nobody sees the main window: it is made and laid out, its
// text measured by fixed cells, and no font is opened.
TEST(StartupLibraries, AnIdleStartWithItsMainWindowAndNoDisplayOpensNoFont) {
    sandbox box;
    child instance = box.start_instance();
    EXPECT_EQ(mapped_libraries(instance.pid, std::array{"tam_ui_std.so"}),
              std::vector<std::string>{"tam_ui_std.so"});
    EXPECT_EQ(mapped_libraries(instance.pid, text_libraries), std::vector<std::string>{});
    EXPECT_EQ(box.stop_instance(instance), 0);
}

// With neither a session bus nor the system bus, the media-controls bridge
// does not open libsystemd, and the sleep watch opens it only to see that it
// loads, then lets it go.
TEST(StartupLibraries, WithoutABusAnIdleStartKeepsNoBusLibrary) {
    if (fs::exists("/run/dbus/system_bus_socket")) GTEST_SKIP() << "this machine has a system bus";
    sandbox box;
    fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/bin/" + media_controls_bridge::file_name,
                  box.program_folder + "/" + media_controls_bridge::file_name);
    child instance = box.start_instance();
    EXPECT_TRUE(wait_until([&] { return box.log_has("the bridge could not attach"); }, 60)) << box.log();
    EXPECT_TRUE(box.log_has("Playback will not pause for system sleep: no system bus (")) << box.log();
    EXPECT_EQ(mapped_libraries(instance.pid, std::array{"libsystemd.so"}), std::vector<std::string>{});
    EXPECT_EQ(box.stop_instance(instance), 0);
}

// A libsmbclient.so.0 that fails to load stands first on the search path.
TEST(StartupLibraries, WithoutLibsmbclientLocalFilesPlayAndSmbSaysWhatIsMissing) {
    sandbox box;
    box.add_component("tam_playback_recorder");
    const std::string events = box.root + "/events.txt";
    const std::string stubs = box.root + "/stubs";
    fs::create_directories(stubs);
    write_file(stubs + "/libsmbclient.so.0", "not a library");
    box.extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "TAMBERLYNE_PLAYBACK_RECORDER=" + events,
                     "LD_LIBRARY_PATH=" + stubs};
    const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + box.work + "/a.wav' synth 1 sine 440";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    child instance = box.start_instance({"a.wav", "smb://127.0.0.1/share/b.wav"});
    EXPECT_TRUE(wait_until(
        [&] {
            return read_file(events).find("on_playback_new_track file://" + box.work + "/a.wav") !=
                   std::string::npos;
        },
        60))
        << read_file(events);
    const std::string missing = "SMB support needs libsmbclient.so.0: " + stubs + "/libsmbclient.so.0: ";
    EXPECT_TRUE(
        wait_until([&] { return (instance.output() + box.log()).find(missing) != std::string::npos; }, 60))
        << instance.output() << box.log();
    EXPECT_EQ(box.stop_instance(instance), 0);
}

// A libsystemd.so.0 that fails to load stands first on the search path: the
// start goes on, and the watch over system sleep says what is missing.
TEST(StartupLibraries, WithoutLibsystemdTheStartGoesOnAndTheSleepWatchSaysWhy) {
    sandbox box;
    const std::string stubs = box.root + "/stubs";
    fs::create_directories(stubs);
    write_file(stubs + "/libsystemd.so.0", "not a library");
    box.extra_env = {"LD_LIBRARY_PATH=" + stubs};
    child instance = box.start_instance();
    const std::string missing =
        "Playback will not pause for system sleep: D-Bus needs libsystemd.so.0: " + stubs +
        "/libsystemd.so.0: ";
    EXPECT_TRUE(
        wait_until([&] { return (instance.output() + box.log()).find(missing) != std::string::npos; }, 60))
        << instance.output() << box.log();
    EXPECT_EQ(box.stop_instance(instance), 0);
}
