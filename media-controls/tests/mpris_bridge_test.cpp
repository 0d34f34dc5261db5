// The bridge library as the core loads it, on a private session bus: its
// name and object, the status and track it shows, the picture file, the
// buttons, and how it leaves the bus. Every check reads the bus from
// outside, through busctl, playerctl or the python client.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "media-controls/tests/support/private_session_bus.h"
#include "sdk/playback/media_controls_bridge.h"

using namespace bridge_test;

namespace {

// Loads the built bridge through its exported function and works it from both ends: tests call the
// API as the core would, while client processes read properties and press buttons over the bus. A
// press travels from the client to the bridge's bus thread, into counting_callbacks and on to
// press_record, which the test thread then reads. The fixture owns the bus, the record and the
// callbacks; each test attaches its own bridge, and deleting that bridge is how leaving the bus is
// tested. Listeners must print "ready" before a test changes anything, or the first signal could
// be missed.
const std::string player_name = "org.mpris.MediaPlayer2.tamberlyne";
const std::string root_interface = "org.mpris.MediaPlayer2";
const std::string player_interface = "org.mpris.MediaPlayer2.Player";

// The static handle opens the library once for the whole process and never closes it. The result
// is null when either the library or the export is not found, and dlerror then has the reason.
KV_UVC_Init_v2_t bridge_entry() {
    static void* library =
        ::dlopen((std::string(TAM_TEST_BINARY_DIR) + "/bin/" + media_controls_bridge::file_name).c_str(),
                 RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<KV_UVC_Init_v2_t>(::dlsym(library, media_controls_bridge::init_export))
                   : nullptr;
}

// Which buttons ran, how often, and on which threads.
struct press_record {
    std::mutex lock; // guards counts and threads
    std::array<int, 7> counts{};
    std::set<std::thread::id> threads;
    // Unlike counts, take() does not reset it, and it can be polled without the lock.
    std::atomic<int> total{0};

    // Copies and clears under one lock, so no press is lost or counted twice between two cases.
    // The threads set is kept, which lets a test check the threads of all its presses at the end.
    std::array<int, 7> take() {
        std::lock_guard<std::mutex> guard(lock);
        const std::array<int, 7> out = counts;
        counts = {};
        return out;
    }
};

// The numbers passed to hit are the indexes into press_record::counts, and the slot column of the
// button test uses the same ones. The record is held by reference and has to outlive this object.
class counting_callbacks final : public KV::UVC::callback_t {
public:
    explicit counting_callbacks(press_record& record) : m_record(record) {}
    void onPlay() override { hit(0); }
    void onPause() override { hit(1); }
    void onStop() override { hit(2); }
    void onNext() override { hit(3); }
    void onPrevious() override { hit(4); }
    void onFastForward() override { hit(5); }
    void onRewind() override { hit(6); }

private:
    // Runs on whichever thread calls the button, hence the lock and the noted thread id.
    void hit(int slot) {
        std::lock_guard<std::mutex> guard(m_record.lock);
        ++m_record.counts[slot];
        m_record.threads.insert(std::this_thread::get_id());
        ++m_record.total;
    }
    press_record& m_record;
};

// The text is the type followed by the value as busctl prints them, such as b false or s
// "Stopped". Another name can be given to reach a second player.
std::string busctl_get(const std::string& interface, const std::string& property,
                       const std::string& name = player_name) {
    return output_of("busctl --user get-property " + quoted(name) + " /org/mpris/MediaPlayer2 " + interface +
                     " " + property);
}

// The -p option takes the part of the bus name after org.mpris.MediaPlayer2, so this also checks
// that an ordinary client finds the player.
std::string playerctl(const std::string& arguments) {
    return output_of("playerctl -p tamberlyne " + arguments);
}

// The answer is "ok" when the call succeeded and begins with "error " when it failed.
std::string press(const std::string& method, const std::string& arguments = {}) {
    return output_of(private_session_bus::peer() + " call " + player_name + " " + method + " " + arguments);
}

// Metadata key -> "<signature> <JSON>".
std::map<std::string, std::string> metadata() {
    std::map<std::string, std::string> out;
    for (const std::string& line :
         lines_of(output_of(private_session_bus::peer() + " metadata " + player_name))) {
        // A line is key, signature and JSON with tabs between them, and both tabs must be there.
        // "xesam:trackNumber", "i" and "7" end up as the entry "i 7" under xesam:trackNumber.
        const size_t tab = line.find('\t');
        std::string rest = line.substr(tab + 1);
        rest[rest.find('\t')] = ' ';
        out[line.substr(0, tab)] = rest;
    }
    return out;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as a folder without files.
    // Names with a leading dot are left out, which drops "." and "..".
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Linux keeps one numbered directory per thread of the process there.
int thread_count() {
    return static_cast<int>(files_in("/proc/self/task").size());
}

// A test's bridge is a local of the test body, so it is gone before these members are destroyed.
// The callbacks therefore stay alive as long as the bridge, as its constructor demands.
class MprisBridge : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can call bridge_entry
    // without checking it for null.
    void SetUp() override {
        ASSERT_TRUE(bus.running());
        ASSERT_NE(bridge_entry(), nullptr) << ::dlerror();
    }
    // Holds null when the bridge could not attach. Resetting the pointer runs the bridge's
    // destructor, which ends its bus thread before it returns.
    std::unique_ptr<KV::UVC::API> attach() {
        return std::unique_ptr<KV::UVC::API>(bridge_entry()(&callbacks));
    }

    // A PNG made now, a different one for each size.
    std::string picture(int size) {
        // The size is in the file name too, so pictures of two sizes do not overwrite each other.
        const std::string path = bus.folder + "/cover" + std::to_string(size) + ".png";
        const std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=" + std::to_string(size) + "x" +
            std::to_string(size) + " -frames:v 1 " + quoted(path);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = read_file(path);
        // A PNG file starts with one non-text byte and then these three letters.
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        return bytes;
    }
    std::string art_folder() const { return bus.runtime + "/tamberlyne"; }

    private_session_bus bus;
    // Declared before callbacks, which takes a reference to it: members are built in this order
    // and destroyed in reverse.
    press_record presses;
    counting_callbacks callbacks{presses};
};

// The record only points at the string's bytes, so the string must stay alive and unchanged until
// setMetadata has returned.
KV::UVC::metadata_t with_picture(const std::string& bytes) {
    KV::UVC::metadata_t record;
    record.pictureData = bytes.data();
    record.pictureSize = bytes.size();
    return record;
}

} // namespace

TEST_F(MprisBridge, AttachesUnderThePlayersNameWithBothInterfaces) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(private_session_bus::has_owner(player_name));
    // The interface column is a reference to the constants at the top. The last row expects zero
    // entries because no record has been set, so the track id is still 0.
    const struct {
        const std::string& interface;
        const char* property;
        const char* value;
    } cases[] = {
        {root_interface, "Identity", "s \"Tamberlyne\""},
        {root_interface, "CanQuit", "b false"},
        {root_interface, "CanRaise", "b false"},
        {root_interface, "HasTrackList", "b false"},
        {player_interface, "PlaybackStatus", "s \"Stopped\""},
        {player_interface, "CanPlay", "b true"},
        {player_interface, "CanPause", "b true"},
        {player_interface, "CanGoNext", "b true"},
        {player_interface, "CanGoPrevious", "b true"},
        {player_interface, "CanControl", "b true"},
        {player_interface, "CanSeek", "b false"},
        {player_interface, "Metadata", "a{sv} 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(busctl_get(c.interface, c.property), c.value) << c.interface << "." << c.property;
    EXPECT_EQ(playerctl("status"), "Stopped");
}

TEST_F(MprisBridge, ASecondPlayerTakesANameWithItsProcessNumber) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    // The second bridge runs in a process of its own because its name is built from the process
    // number. The first one keeps the plain name throughout.
    background host(quoted(std::string(TAM_TEST_BINARY_DIR) + "/tests/tam_bridge_host") + " " +
                        quoted(std::string(TAM_TEST_BINARY_DIR) + "/bin/" + media_controls_bridge::file_name),
                    bus.folder + "/host.txt");
    ASSERT_TRUE(wait_until([&] { return host.has_line("attached"); })) << host.output();
    const std::string instance = player_name + ".instance" + std::to_string(host.pid());
    EXPECT_TRUE(private_session_bus::has_owner(instance));
    EXPECT_EQ(busctl_get(root_interface, "Identity", instance), "s \"Tamberlyne\"");
    EXPECT_TRUE(private_session_bus::has_owner(player_name));
    host.stop();
    // The helper deletes its bridge when it is told to end, and with that the instance name has to
    // leave the bus.
    EXPECT_FALSE(private_session_bus::has_owner(instance));
}

// Does not use the fixture, which would bring up a bus; the address set here leads to no socket,
// so attach fails and the export returns null.
TEST(MprisBridgeWithoutBus, ReturnsNullAndLeavesNoThreadBehind) {
    ASSERT_NE(bridge_entry(), nullptr) << ::dlerror();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamberlyne-test/bus", 1);
    press_record presses;
    counting_callbacks callbacks(presses);
    // Counted after bridge_entry has loaded the library, so that only the failed attach can make a
    // difference.
    const int threads = thread_count();
    KV::UVC::API* bridge = nullptr;
    EXPECT_NO_THROW(bridge = bridge_entry()(&callbacks));
    EXPECT_EQ(bridge, nullptr);
    EXPECT_EQ(thread_count(), threads);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(MprisBridge, StatusFollowsTheCoreAndEachChangeIsAnnouncedOnce) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    background listener(private_session_bus::peer() + " listen", bus.folder + "/signals.txt");
    ASSERT_TRUE(wait_until([&] { return listener.has_line("ready"); })) << listener.output();
    // Each row differs from the status before it, starting from Stopped. Setting the same status
    // again is no change to the state and would announce nothing, so the wait for a further line
    // would time out.
    const struct {
        void (*change)(KV::UVC::API&);
        const char* status;
    } cases[] = {
        {[](KV::UVC::API& b) { b.setPaused(false); }, "Playing"},
        {[](KV::UVC::API& b) { b.setPaused(true); }, "Paused"},
        {[](KV::UVC::API& b) { b.setPaused(false); }, "Playing"},
        {[](KV::UVC::API& b) { b.setStopped(); }, "Stopped"},
        {[](KV::UVC::API& b) { b.setPaused(true); }, "Paused"},
    };
    size_t signals = 1; // the "ready" line
    for (const auto& c : cases) {
        c.change(*bridge);
        // Needs no wait: the setter has stored the new status before it returns, and a property
        // read takes it from there. Only the signal comes later, from the bus thread.
        EXPECT_EQ(playerctl("status"), c.status);
        EXPECT_EQ(busctl_get(player_interface, "PlaybackStatus"), std::string("s \"") + c.status + "\"");
        ++signals;
        ASSERT_TRUE(wait_until([&] { return lines_of(listener.output()).size() >= signals; }))
            << listener.output();
        // The empty invalidated list shows that the new value travels in the signal itself, so
        // clients need not ask for it.
        EXPECT_EQ(lines_of(listener.output()).back(), std::string("{\"changed\": {\"PlaybackStatus\": \"") +
                                                          c.status + "\"}, \"invalidated\": []}");
    }
    // Nothing more arrives: one announcement per change.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One "ready" line and five changes make six lines; a seventh would be a repeated
    // announcement.
    EXPECT_EQ(lines_of(listener.output()).size(), signals) << listener.output();
}

TEST_F(MprisBridge, TracksKeepWhatARecordLeavesOutAndGetANewIdWithANewTitle) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    const std::string cover = picture(4);
    // 0xD800 is the first half of a surrogate pair and no second half follows, so the conversion
    // has to put U+FFFD in its place and keep the x.
    const char16_t lone_surrogate[] = {0xD800, u'x', 0};
    // The records build on each other, so the order of the steps matters. Left-out fields are null
    // or 0 and keep the earlier value, whereas the u"" artist of the last step is a real, empty
    // text: it replaces the artist, and the key disappears from the metadata. The track ids run 1,
    // 1, 2, 2, 3, since only a new title raises them.
    const struct {
        const char* what;
        KV::UVC::metadata_t record;
        std::map<std::string, std::string> shown; // without trackid and artUrl
        bool new_id;
        bool art;
    } steps[] = {
        {"every field",
         {u"Ünïcode ☃", u"Ärtist", u"Various Artists", u"Albüm", cover.data(), cover.size(), 7, 12},
         {{"xesam:title", "s \"Ünïcode ☃\""},
          {"xesam:artist", "as [\"Ärtist\"]"},
          {"xesam:albumArtist", "as [\"Various Artists\"]"},
          {"xesam:album", "s \"Albüm\""},
          {"xesam:trackNumber", "i 7"}},
         true,
         true},
        {"nothing: the texts stay, the picture goes",
         {},
         {{"xesam:title", "s \"Ünïcode ☃\""},
          {"xesam:artist", "as [\"Ärtist\"]"},
          {"xesam:albumArtist", "as [\"Various Artists\"]"},
          {"xesam:album", "s \"Albüm\""},
          {"xesam:trackNumber", "i 7"}},
         false,
         false},
        {"only a title",
         {u"Second \U0001F3B5"},
         {{"xesam:title", "s \"Second \U0001F3B5\""},
          {"xesam:artist", "as [\"Ärtist\"]"},
          {"xesam:albumArtist", "as [\"Various Artists\"]"},
          {"xesam:album", "s \"Albüm\""},
          {"xesam:trackNumber", "i 7"}},
         true,
         false},
        {"the same title again, a new number",
         {u"Second \U0001F3B5", nullptr, nullptr, nullptr, nullptr, 0, 9},
         {{"xesam:title", "s \"Second \U0001F3B5\""},
          {"xesam:artist", "as [\"Ärtist\"]"},
          {"xesam:albumArtist", "as [\"Various Artists\"]"},
          {"xesam:album", "s \"Albüm\""},
          {"xesam:trackNumber", "i 9"}},
         false,
         false},
        {"an unpaired surrogate and an empty artist",
         {lone_surrogate, u""},
         {{"xesam:title", "s \"\uFFFDx\""},
          {"xesam:albumArtist", "as [\"Various Artists\"]"},
          {"xesam:album", "s \"Albüm\""},
          {"xesam:trackNumber", "i 9"}},
         true,
         false},
    };
    // Empty at first, so the first step's id counts as new.
    std::string last_id;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        bridge->setMetadata(&step.record);
        std::map<std::string, std::string> shown = metadata();
        const std::string id = shown["mpris:trackid"];
        EXPECT_EQ(id.rfind("o \"/org/tamberlyne/track/", 0), 0u) << id;
        if (step.new_id)
            EXPECT_NE(id, last_id);
        else
            EXPECT_EQ(id, last_id);
        last_id = id;
        // The picture is not carried over like the texts: a record without one removes the entry.
        EXPECT_EQ(shown.count("mpris:artUrl"), step.art ? 1u : 0u);
        // The id and the picture URL are checked above and vary, so they are taken out before the
        // comparison of the whole map. That comparison also catches a key that should not be
        // there.
        shown.erase("mpris:trackid");
        shown.erase("mpris:artUrl");
        EXPECT_EQ(shown, step.shown);
    }
    // The first record again, this time read the way playerctl prints it: plain text, with the
    // artist list reduced to its one name.
    bridge->setMetadata(&steps[0].record);
    EXPECT_EQ(playerctl("metadata xesam:title"), "Ünïcode ☃");
    EXPECT_EQ(playerctl("metadata xesam:artist"), "Ärtist");
}

TEST_F(MprisBridge, MetadataChangesAreAnnounced) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    background listener(private_session_bus::peer() + " listen", bus.folder + "/signals.txt");
    ASSERT_TRUE(wait_until([&] { return listener.has_line("ready"); })) << listener.output();
    KV::UVC::metadata_t record;
    record.title = u"Announced";
    bridge->setMetadata(&record);
    ASSERT_TRUE(wait_until([&] { return lines_of(listener.output()).size() >= 2; })) << listener.output();
    EXPECT_NE(lines_of(listener.output())[1].find("\"xesam:title\": \"Announced\""), std::string::npos)
        << listener.output();
}

TEST_F(MprisBridge, ThePictureIsAPrivateFileReplacedWithEachRecord) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    const std::string first = picture(4), second = picture(8);
    const auto shown_file = [&]() -> std::string {
        const std::string url = metadata()["mpris:artUrl"];
        const std::string prefix = "s \"file://";
        if (url.rfind(prefix, 0) != 0) return {};
        return url.substr(prefix.size(), url.size() - prefix.size() - 1);
    };

    KV::UVC::metadata_t record = with_picture(first);
    bridge->setMetadata(&record);
    const std::string first_file = shown_file();
    ASSERT_FALSE(first_file.empty()) << metadata()["mpris:artUrl"];
    EXPECT_EQ(first_file.rfind(art_folder() + "/", 0), 0u) << first_file;
    // The file holds exactly the bytes that were handed over; nothing converts the picture.
    EXPECT_EQ(read_file(first_file), first);
    struct stat st {};
    ASSERT_EQ(::stat(art_folder().c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type. Owner-only access is expected
    // for the folder, and owner read and write for the file below.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    record = with_picture(second);
    bridge->setMetadata(&record);
    const std::string second_file = shown_file();
    // A new name for each picture gives clients a new URL, so the change shows even to one that
    // compares URLs only.
    EXPECT_NE(second_file, first_file);
    EXPECT_EQ(read_file(second_file), second);
    // By the time the second record is set, the first file has been discarded, so one file is left
    // in the folder.
    EXPECT_FALSE(fs::exists(first_file));
    EXPECT_EQ(files_in(art_folder()).size(), 1u);

    // Each row must count as no picture. In "size beyond 2^32" the low 32 bits equal the true
    // size, so a size cut to 32 bits would look valid and show the picture; the row before it
    // would be cut to 0.
    const struct {
        const char* what;
        const void* data;
        uint64_t size;
    } no_picture[] = {
        {"size 0", first.data(), 0},
        {"size 2^32", first.data(), uint64_t(1) << 32},
        {"size beyond 2^32", first.data(), (uint64_t(1) << 32) + first.size()},
        {"no bytes", nullptr, first.size()},
    };
    for (const auto& c : no_picture) {
        SCOPED_TRACE(c.what);
        // A good picture goes in first, so that the checks below prove a removal and not just that
        // there was nothing to show.
        record = with_picture(first);
        bridge->setMetadata(&record);
        ASSERT_FALSE(shown_file().empty());
        record.pictureData = c.data;
        record.pictureSize = c.size;
        bridge->setMetadata(&record);
        EXPECT_EQ(metadata().count("mpris:artUrl"), 0u);
        EXPECT_TRUE(files_in(art_folder()).empty());
    }

    record = with_picture(first);
    bridge->setMetadata(&record);
    ASSERT_EQ(files_in(art_folder()).size(), 1u);
    // The destructor clears the picture file as well, so nothing stays in the runtime folder.
    bridge.reset();
    EXPECT_TRUE(files_in(art_folder()).empty());
}

TEST_F(MprisBridge, EachButtonCallsOneCallbackOnceOnTheBusThread) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    // Seek takes microseconds, so 5000000 is five seconds forward. A status set by a PlayPause row
    // stays in force for the rows after it, where no other method looks at it.
    const struct {
        const char* method;
        const char* arguments;
        void (*status)(KV::UVC::API&);
        int slot; // -1: none
    } cases[] = {
        {"Play", "", nullptr, 0},
        {"Pause", "", nullptr, 1},
        {"Stop", "", nullptr, 2},
        {"Next", "", nullptr, 3},
        {"Previous", "", nullptr, 4},
        {"PlayPause", "", [](KV::UVC::API& b) { b.setPaused(false); }, 1},
        {"PlayPause", "", [](KV::UVC::API& b) { b.setPaused(true); }, 0},
        {"PlayPause", "", [](KV::UVC::API& b) { b.setStopped(); }, 0},
        {"Seek", "5000000", nullptr, 5},
        {"Seek", "-5000000", nullptr, 6},
        {"Seek", "0", nullptr, -1},
        {"SetPosition", "/org/tamberlyne/track/1 5000000", nullptr, -1},
        {"OpenUri", "file:///music/a.flac", nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
        if (c.status) c.status(*bridge);
        // The bridge answers after the callback has returned, so the press can be read right away
        // without waiting.
        EXPECT_EQ(press(c.method, c.arguments), "ok");
        std::array<int, 7> expected{};
        if (c.slot >= 0) expected[c.slot] = 1;
        // Comparing all seven counts also shows that no other button ran. For slot -1 they must
        // all be 0.
        EXPECT_EQ(presses.take(), expected);
    }
    std::lock_guard<std::mutex> guard(presses.lock);
    // The set has collected ids over every case: one thread ran all the callbacks, and the next
    // line shows that it is not the test's own.
    EXPECT_EQ(presses.threads.size(), 1u);
    EXPECT_EQ(presses.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(MprisBridge, LeavingShowsStoppedAndNothingBeforeTheNameGoes) {
    auto bridge = attach();
    ASSERT_NE(bridge, nullptr);
    // Playing and a title are set so that both properties have something to lose; a bridge that
    // was stopped and empty would have no change to announce on leaving.
    bridge->setPaused(false);
    KV::UVC::metadata_t record;
    record.title = u"Going";
    bridge->setMetadata(&record);
    // With the player's name given, the listener also reports when that name loses its owner.
    background listener(private_session_bus::peer() + " listen " + player_name, bus.folder + "/signals.txt");
    ASSERT_TRUE(wait_until([&] { return listener.has_line("ready"); })) << listener.output();
    bridge.reset();
    const std::string gone = "{\"name_lost\": \"" + player_name + "\"}";
    ASSERT_TRUE(wait_until([&] { return listener.has_line(gone); })) << listener.output();
    const std::vector<std::string> lines = lines_of(listener.output());
    // Both changes are marked in one step when the state closes, so a single signal carries them.
    // Metadata is an empty dictionary because the track id is back to 0.
    const auto cleared = std::find(lines.begin(), lines.end(),
                                   "{\"changed\": {\"Metadata\": {}, \"PlaybackStatus\": \"Stopped\"}, "
                                   "\"invalidated\": []}");
    ASSERT_NE(cleared, lines.end()) << listener.output();
    // Compares positions in the output: a client must learn of the stop while the name is still
    // owned.
    EXPECT_LT(cleared - lines.begin(), std::find(lines.begin(), lines.end(), gone) - lines.begin());
    EXPECT_FALSE(private_session_bus::has_owner(player_name));
    // Nobody owns the name any more, so the call has to fail, and the total below shows that it
    // ran no button.
    EXPECT_EQ(press("Play").rfind("error ", 0), 0u);
    EXPECT_EQ(presses.total, 0);
}

// The callback object is freed right after the destructor: a button that
// ran later would touch freed memory, which the sanitizer reports.
TEST_F(MprisBridge, ButtonsPressedWhileTheBridgeGoesNeverRunAfterIt) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Static, so it outlives every callback object; its total has to be reset for each round.
        static press_record record;
        record.total = 0;
        // Plain pointers let the test choose the exact moment at which the bridge and then the
        // callbacks are freed.
        auto* spammed = new counting_callbacks(record);
        KV::UVC::API* bridge = bridge_entry()(spammed);
        ASSERT_NE(bridge, nullptr);
        background spam(private_session_bus::peer() + " spam " + player_name,
                        bus.folder + "/spam" + std::to_string(round) + ".txt");
        ASSERT_TRUE(wait_until([&] { return spam.has_line("started"); })) << spam.output();
        // Waits for 10 presses in the first round and 50 in the last, so the bridge goes at a
        // different point of the stream each time, always with calls still arriving.
        ASSERT_TRUE(wait_until([&] { return record.total >= 10 * (round + 1); }));
        delete bridge;
        // Final once the delete has returned, because the bus thread has ended by then. The
        // comparison after the client has finished would show any later press.
        const int ran = record.total;
        delete spammed;
        ASSERT_TRUE(wait_until([&] { return spam.ended(); }, 60)) << spam.output();
        EXPECT_EQ(record.total, ran);
        // Every call that was answered ran its button; every other one got an error.
        EXPECT_TRUE(spam.has_line("ok " + std::to_string(ran))) << spam.output();
        // After the first failed call none may succeed again; a late success would mean that a
        // call was still served while the bridge was leaving.
        EXPECT_TRUE(spam.has_line("ok_after_error 0")) << spam.output();
        EXPECT_TRUE(spam.has_line("errors 200")) << spam.output();
    }
}
