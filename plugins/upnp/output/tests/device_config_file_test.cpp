// The quirk file in a scratch profile folder: created with the default text
// when missing, read with or without a byte-order mark and from
// windows-1252, and read again only a second after the last load and only
// when its time stamp moved.
#include "plugins/upnp/output/device_config_file.h"

#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/description.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace tlyn::UPnP;

// Manufacturer and model are the only fields that vary. The friendly name stays "Room", so a
// difference between two lookups below comes from those two alone.
KV::UPnP::deviceInfo device(const std::string& manufacturer, const std::string& model) {
    KV::UPnP::deviceInfo info;
    info.descriptionURL = "http://127.0.0.1:1/d.xml";
    info.fields = {{"manufacturer", manufacturer}, {"modelName", model}, {"friendlyName", "Room"}};
    return info;
}

// Replaces the whole file. Binary mode keeps bytes and line ends exactly as given. The temporary
// stream closes at the end of the statement, so the bytes are on file before a following
// setStamp(); a later flush would move the time stamp again.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Moves the file's time stamp to a fixed second, so that two writes within
// the file system's time granularity still differ (or, on purpose, match).
void setStamp(const std::string& path, time_t seconds) {
    // The first entry is the access time, the second the modification time; both get the same
    // second with zero nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Points the profile folder at a scratch folder and clears the loaded quirks around each test,
// because that state outlives a single test. The lock is held around each reset, load and lookup.
// title() takes it itself, so the tests call it without holding the lock.
struct UpnpQuirkFile : ::testing::Test {
    UpnpQuirkFile() {
        api.profile_path = folder.path();
        // After the reset the next load reads the file at once, whatever time and stamp an earlier
        // test's load left behind.
        std::lock_guard hold(quirkLock());
        resetDeviceConfig();
    }
    // Clears what was loaded from the scratch folder, so that quirks of a folder about to vanish
    // are not left for later tests. The members are destroyed only after this body.
    ~UpnpQuirkFile() override {
        std::lock_guard hold(quirkLock());
        resetDeviceConfig();
    }
    std::string title(const KV::UPnP::deviceInfo& info = device("Any", "Any")) {
        std::lock_guard hold(quirkLock());
        loadDeviceConfig();
        const auto quirks = quirksFor(info);
        const auto found = quirks.find("stream-title");
        return found == quirks.end() ? "<none>" : found->second;
    }

    kvtest::tempFolder folder;
    tam_testing::scoped_test_core_api api;
};

TEST_F(UpnpQuirkFile, AMissingFileIsCreatedWithTheDefaultText) {
    const std::string path = deviceConfigPath();
    EXPECT_EQ(path, folder.path() + "/tam_out_upnp-config-v2.txt");
    // This call does the load that creates the file, so it has to come before the file is read
    // back below.
    EXPECT_EQ(title(), "tamberlyne audio stream");

    const std::string bytes = kvtest::readFile(path);
    EXPECT_EQ(bytes, defaultDeviceConfigText());
    const std::string& text = defaultDeviceConfigText();
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Looks at the byte before each line feed, so that a lone line feed anywhere in the default
    // text is reported with its position.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "at byte " << at;

    // Taken only now because title() above locks for itself, while the loop below calls
    // quirksFor() directly.
    std::lock_guard hold(quirkLock());
    struct row {
        const char* manufacturer;
        const char* model;
        const char* key;
        const char* value; // nullptr: absent
    };
    // The "Any" rows give the values that hold without a matching block, and the later rows show
    // what a block changes: supports-FLAC goes from "false" to "true" for one maker. The HT-XT3
    // and HT-XT2 rows differ in the model only, which shows that a block with two criteria needs
    // both to match.
    const row rows[] = {
        {"Any", "Any", "supports-FLAC", "false"},
        {"Any", "Any", "supports-pause", "false"},
        {"Any", "Any", "zero-length-WAV", nullptr},
        {"Linn Products Ltd", "Any", "zero-length-WAV", "true"},
        {"Linn Products Ltd", "Any", "send-accept-ranges", "false"},
        {"Sony Corporation", "HT-XT3", "supports-infinite-length", "false"},
        {"Sony Corporation", "HT-XT2", "supports-infinite-length", nullptr},
        {"Sonos, Inc.", "Any", "supports-FLAC", "true"},
        {"Anyone", "tamberlyne media renderer", "preferred-format", "OggFLAC"},
        {"Anyone", "tamberlyne media renderer", "bitdepth-max", "24"},
    };
    for (const row& r : rows) {
        const auto quirks = quirksFor(device(r.manufacturer, r.model));
        const auto found = quirks.find(r.key);
        // An absent key is a different result from the value "false", so rows with nullptr require
        // that the lookup finds nothing.
        if (r.value)
            EXPECT_TRUE(found != quirks.end() && found->second == r.value) << r.manufacturer << " " << r.key;
        else
            EXPECT_TRUE(found == quirks.end()) << r.manufacturer << " " << r.key;
    }
}

TEST(UpnpQuirkText, MarkAndCodePage) {
    struct row {
        const char* bytes;
        const char* text;
    };
    // Bytes that form valid UTF-8 are kept, so C3 A9 stays one letter and does not become two. In
    // the fourth row E9 is followed by a space, which UTF-8 does not allow, so the text is read as
    // windows-1252: E9 becomes C3 A9 and 80 becomes E2 82 AC. A leading mark is dropped.
    const row rows[] = {
        {"stream-title=Plain\r\n", "stream-title=Plain\r\n"},
        {"\xEF\xBB\xBFstream-title=Plain\r\n", "stream-title=Plain\r\n"},
        {"stream-title=Caf\xC3\xA9\r\n", "stream-title=Caf\xC3\xA9\r\n"},         // valid UTF-8
        {"stream-title=Caf\xE9 \x80\r\n", "stream-title=Caf\xC3\xA9 \xE2\x82\xAC\r\n"}, // windows-1252
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(decodeDeviceConfigText(r.bytes), r.text) << r.bytes;
}

TEST_F(UpnpQuirkFile, FilesWithAndWithoutMarkAndInWindows1252ReadAlike) {
    const std::string path = deviceConfigPath();
    writeFile(path, "stream-title=Plain\r\n");
    EXPECT_EQ(title(), "Plain");
    {
        // Without this reset the next title() would come within a second of the last load and
        // still answer with the old text.
        std::lock_guard hold(quirkLock());
        resetDeviceConfig();
    }
    writeFile(path, "\xEF\xBB\xBFstream-title=Plain\r\n");
    EXPECT_EQ(title(), "Plain");
    {
        std::lock_guard hold(quirkLock());
        resetDeviceConfig();
    }
    writeFile(path, "stream-title=Caf\xE9\r\n");
    EXPECT_EQ(title(), "Caf\xC3\xA9");
}

TEST_F(UpnpQuirkFile, AnEditIsSeenOnlyASecondAfterTheLastLoadAndWhenItsStampMoved) {
    const std::string path = deviceConfigPath();
    writeFile(path, "stream-title=first\r\n");
    setStamp(path, 1000000);
    // Taken before the load, so the time measured from here is never shorter than the time since
    // the load itself.
    const auto loadedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(title(), "first");

    writeFile(path, "stream-title=second\r\n");
    setStamp(path, 2000000);
    const std::string soon = title();
    // Checked only if less than 900 ms have passed. On a slow machine the second may be over by
    // now, and then "second" is a correct answer too.
    if (std::chrono::steady_clock::now() - loadedAt < std::chrono::milliseconds(900)) EXPECT_EQ(soon, "first");

    std::string seen = soon;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 50 ms. This ends only if calls within the second do not start the wait anew. The
    // limit of 20 seconds turns an edit that is never seen into a failure instead of a hang.
    while (seen != "second" && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = title();
    }
    EXPECT_EQ(seen, "second");

    // The same stamp as at the last load: the new text is not read.
    writeFile(path, "stream-title=third\r\n");
    // More than a second passes after this, so a load is due again and the unchanged stamp alone
    // keeps the old text.
    setStamp(path, 2000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(title(), "second");
}

TEST_F(UpnpQuirkFile, AFolderThatCannotHoldTheFileFailsTheLoad) {
    // The parent folders do not exist, so the file can be neither read nor created, and the load
    // has to throw instead of going on without quirks.
    api.profile_path = folder.path() + "/missing/folder";
    std::lock_guard hold(quirkLock());
    EXPECT_THROW(loadDeviceConfig(), std::exception);
}

} // namespace
