// tamHelper showing GTK's own file chooser on a private X server, driven from
// outside as a person drives it: the chooser window is found by its
// transient-for hint on the owner's window, keys are typed with xdotool, and
// the answer is read from the helper's output.
//
// Paths are typed from the home folder ("~/music/..."), which the test owns.
// GTK's location entry reads and sorts every folder along a typed path as it
// completes it, and an absolute path runs through the machine's temporary
// folder whenever the build tree lies there (as in a fresh clone made with
// mktemp): with the thousands of entries the tests beside make and remove,
// a loaded machine's chooser answered only after half a minute.
#include "dialog-helper/tests/support/portal_fixture.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

namespace {

using portal_test::chooser;
using portal_test::ownerWindow;
using portal_test::privateBus;

namespace fs = std::filesystem;

std::string id(unsigned long window) {
    return std::to_string(window);
}

// Focuses the window and types: "ctrl+l"-style names are keys, anything
// starting with "/" or "~" is typed text.
bool typeInto(const privateBus& bus, unsigned long window, const std::vector<std::string>& input) {
    if (!portal_test::runOnDisplay(bus, {"/usr/bin/xdotool", "windowfocus", "--sync", id(window)})) return false;
    for (const std::string& item : input) {
        const bool text = !item.empty() && (item[0] == '/' || item[0] == '~');
        if (!portal_test::runOnDisplay(bus, text ? std::vector<std::string>{"/usr/bin/xdotool", "type", "--delay",
                                                                             "20", item}
                                                 : std::vector<std::string>{"/usr/bin/xdotool", "key", item}))
            return false;
    }
    return true;
}

class GtkChooser : public testing::Test {
protected:
    GtkChooser() : owner(bus) {
        folder = fs::path(bus.home()) / "music";
        fs::create_directories(folder / "album");
        std::ofstream(folder / "song.flac") << "x";
    }

    // Starts the helper with the request; the chooser window, 0 when none
    // came up transient for the owner.
    unsigned long open(const std::string& request) {
        helper = portal_test::startHelper(bus, chooser::gtk);
        if (!helper->write(request)) return 0;
        return owner.waitForTransient();
    }

    privateBus bus;
    ownerWindow owner;
    fs::path folder;
    std::unique_ptr<portal_test::childProcess> helper;
};

TEST_F(GtkChooser, OpensTransientForTheOwnerAndAnswersATypedPath) {
    ASSERT_NE(owner.id(), 0u) << "no private display";
    const unsigned long window =
        open("GetOpenFileName\nparent=" + owner.hex() + "\ntypes=Audio|*.flac|All files|*.*\ndefaultType=1\n"
             "directory=" + folder.string() + "/\n\n");
    ASSERT_NE(window, 0u) << "no chooser transient for the owner";
    ASSERT_TRUE(typeInto(bus, window, {"ctrl+l", "~/music/song.flac", "Return"}));
    EXPECT_EQ(helper->readLine(), (folder / "song.flac").string() + "\r");
    EXPECT_EQ(helper->readLine(), "\r");
    // The next request is served by the same helper, and the empty command
    // line ends it.
    ASSERT_TRUE(helper->write("\n"));
    EXPECT_EQ(helper->wait(), 0);
}

TEST_F(GtkChooser, SavingOverAFileAsksBeforeReplacingIt) {
    ASSERT_NE(owner.id(), 0u) << "no private display";
    const unsigned long window = open("GetSaveFileName\nparent=" + owner.hex() + "\ndirectory=" + folder.string() +
                                      "/\nfilename=song.flac\n\n");
    ASSERT_NE(window, 0u) << "no chooser transient for the owner";
    ASSERT_TRUE(typeInto(bus, window, {"Return"}));
    // The question stands over the chooser; until it is answered there is
    // no answer.
    const unsigned long question = owner.waitForTransient(window);
    ASSERT_NE(question, 0u) << "no question before replacing the file";
    ASSERT_TRUE(typeInto(bus, question, {"alt+r"}));
    EXPECT_EQ(helper->readLine(), (folder / "song.flac").string() + "\r");
    EXPECT_EQ(helper->readLine(), "\r");
}

TEST_F(GtkChooser, ANameTypedWithoutAnExtensionTakesTheChosenFiltersOne) {
    ASSERT_NE(owner.id(), 0u) << "no private display";
    // The name stands in the chooser's field as a user typed it; Return
    // takes it with the filter shown.
    const unsigned long window = open("GetSaveFileName\nparent=" + owner.hex() +
                                      "\ntypes=m3u8 files|*.m3u8|pls files|*.pls\ndefaultType=1\ndirectory=" +
                                      folder.string() + "/\nfilename=mix\n\n");
    ASSERT_NE(window, 0u) << "no chooser transient for the owner";
    ASSERT_TRUE(typeInto(bus, window, {"Return"}));
    EXPECT_EQ(helper->readLine(), (folder / "mix.m3u8").string() + "\r");
    EXPECT_EQ(helper->readLine(), "\r");
}

TEST_F(GtkChooser, AFolderDialogAnswersTheFolder) {
    ASSERT_NE(owner.id(), 0u) << "no private display";
    const unsigned long window =
        open("BrowseForFolder\nparent=" + owner.hex() + "\ndirectory=" + folder.string() + "/\n\n");
    ASSERT_NE(window, 0u) << "no chooser transient for the owner";
    ASSERT_TRUE(typeInto(bus, window, {"ctrl+l", "~/music/album/", "Return"}));
    EXPECT_EQ(helper->readLine(), (folder / "album").string() + "\r");
    EXPECT_EQ(helper->readLine(), "\r");
}

// With no folder to start in, the typed folder is the answer all the same.
TEST_F(GtkChooser, AFolderDialogWithoutAStartFolderAnswersATypedFolder) {
    ASSERT_NE(owner.id(), 0u) << "no private display";
    const unsigned long window = open("BrowseForFolder\nparent=" + owner.hex() + "\n\n");
    ASSERT_NE(window, 0u) << "no chooser transient for the owner";
    ASSERT_TRUE(typeInto(bus, window, {"ctrl+l", "~/music/album/", "Return"}));
    EXPECT_EQ(helper->readLine(), (folder / "album").string() + "\r");
    EXPECT_EQ(helper->readLine(), "\r");
}

TEST_F(GtkChooser, CancelAnswersTheClosingLineAlone) {
    ASSERT_NE(owner.id(), 0u) << "no private display";
    const unsigned long window = open("GetOpenFileName\nparent=" + owner.hex() + "\n\n");
    ASSERT_NE(window, 0u) << "no chooser transient for the owner";
    ASSERT_TRUE(typeInto(bus, window, {"Escape"}));
    EXPECT_EQ(helper->readLine(), "\r");
}

// An owner that names no window shows the chooser without one.
TEST_F(GtkChooser, AnUnknownOwnerIsNoOwner) {
    helper = portal_test::startHelper(bus, chooser::gtk);
    ASSERT_TRUE(helper->write("GetOpenFileName\nparent=7fffffff\n\n"));
    // Its own window holds the keys: Escape cancels it.
    for (int tries = 0; tries < 200; ++tries) {
        if (portal_test::runOnDisplay(bus, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Open$"})) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(portal_test::runOnDisplay(bus, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Open$",
                                                "windowfocus", "--sync", "key", "Escape"}));
    EXPECT_EQ(helper->readLine(), "\r");
}

} // namespace
