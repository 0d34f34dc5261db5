// tamHelper itself, told to use the desktop portal, against a stand-in portal
// on a private session bus: what it asks the portal for, how it reads the
// portal's answers, and how it ends.
#include "dialog-helper/tests/support/portal_fixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using portal_test::fakePortal;
using portal_test::helperResult;
using portal_test::portalCall;
using portal_test::privateBus;

// The fake's script is a JSON array with one object for each request it is to answer, taken in
// order.
constexpr const char* confirmedOne = R"([{"response": 0, "uris": ["file:///m/a.flac"]}])";

// One request as the helper reads it, and the single portal call it must turn into. Both markers
// are filled in while the test runs, since the window and the home folder do not exist when the
// table is built.
struct requestCase {
    const char* name;
    // "@OWNER@" stands for the id of a window the test makes to own the
    // dialog.
    std::string input;
    // Not always the command's namesake: folder dialogs also go out as OpenFile with directory
    // set, and the one with a file name goes out as SaveFile.
    std::string method;
    // "x11:@OWNER@" for that window.
    std::string parent;
    std::string title;
    // Every option but the handle token, with its value as the fake logs it;
    // "@HOME@" for the helper's home folder as a path.
    std::map<std::string, std::string> options;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const requestCase& c, std::ostream* out) {
    *out << c.name;
}

// The filter sent when a file request names no types. Folder dialogs send an empty list instead.
const std::string allFiles = R"([["All files",[[0,"*"]]]])";
// The path /x as bytes: 47 for the slash, 120 for the x, and the zero that ends it.
const std::string folderX = "[47,120,0]";
const std::string modal = "true";

// Each input ends in two empty lines. The first closes the request and the second is an empty
// command line, which ends the helper with status 0. The filters, where given, are written out in
// full because options are compared as a whole: an option too many fails a case just as a missing
// one does.
const requestCase requestCases[] = {
    {"MultiOpenAsksForSeveralFiles",
     "GetOpenFileName\nmulti\n\n\n",
     "OpenFile",
     "",
     "Open",
     {{"multiple", "true"}, {"directory", "false"}, {"modal", modal}, {"filters", allFiles}}},
    {"SingleOpenWithEverything",
     "GetOpenFileName\ntypes=Audio|*.flac;*.MP3|All files|*.*\ndefaultType=2\ndirectory=/x\n"
     "parent=@OWNER@\ntitle=Pick\nfilename=ignored.flac\n\n\n",
     "OpenFile",
     "x11:@OWNER@",
     "Pick",
     {{"filters", R"([["Audio",[[0,"*.[fF][lL][aA][cC]"],[0,"*.[mM][pP]3"]]],["All files",[[0,"*"]]]])"},
      {"current_filter", R"(["All files",[[0,"*"]]])"},
      {"current_folder", folderX},
      {"multiple", "false"},
      {"directory", "false"},
      {"modal", modal}}},
    {"DefaultTypePastTheLastFilterChoosesNone",
     "GetOpenFileName\ntypes=Audio|*.flac\ndefaultType=3\n\n\n",
     "OpenFile",
     "",
     "Open",
     {{"filters", R"([["Audio",[[0,"*.[fF][lL][aA][cC]"]]]])"},
      {"multiple", "false"},
      {"directory", "false"},
      {"modal", modal}}},
    {"SaveSendsTheName",
     "GetSaveFileName\nfilename=a.txt\ndirectory=/x\nmulti\nparent=@OWNER@\n\n\n",
     "SaveFile",
     "x11:@OWNER@",
     "Save As",
     {{"filters", allFiles},
      {"current_name", "\"a.txt\""},
      {"current_folder", folderX},
      {"multiple", "false"},
      {"directory", "false"},
      {"modal", modal}}},
    {"SaveOfAPathStartsInItsFolderWithTheExtension",
     "GetSaveFileName\nfilename=/x/list\ndirectory=/elsewhere\ndefaultExtension=m3u8\n\n\n",
     "SaveFile",
     "",
     "Save As",
     {{"filters", allFiles},
      {"current_name", "\"list.m3u8\""},
      {"current_folder", folderX},
      {"multiple", "false"},
      {"directory", "false"},
      {"modal", modal}}},
    {"FolderDialog",
     "BrowseForFolder\n\n\n",
     "OpenFile",
     "",
     "Browse for Folder",
     {{"directory", "true"}, {"multiple", "false"}, {"current_folder", "@HOME@"}, {"filters", "[]"}, {"modal", modal}}},
    {"MultiFolderDialogStartsInTheDirectory",
     "BrowseForFolder\nmulti\ndirectory=/x\ntitle=Folders\n\n\n",
     "OpenFile",
     "",
     "Folders",
     {{"directory", "true"}, {"multiple", "true"}, {"current_folder", folderX}, {"filters", "[]"}, {"modal", modal}}},
    {"FileAwareFolderDialogSavesTheFileInTheFolder",
     "BrowseForFolder\nwithFile=x.cue\nmulti\ndirectory=/x\n\n\n",
     "SaveFile",
     "",
     "Browse for Folder",
     {{"current_name", "\"x.cue\""},
      {"current_folder", folderX},
      {"directory", "false"},
      {"multiple", "false"},
      {"filters", "[]"},
      {"modal", modal}}},
};

// Puts the window's id in place of each marker. The search restarts from the front every time,
// which ends because a hex id cannot contain the marker; 7 is the marker's length. Text without a
// marker, such as an empty parent, comes back unchanged.
std::string withOwner(std::string text, const std::string& owner) {
    for (std::size_t at; (at = text.find("@OWNER@")) != std::string::npos;)
        text.replace(at, 7, owner);
    return text;
}

// A path as the fake logs a byte string: its bytes and the closing zero.
std::string pathBytes(const std::string& path) {
    std::string text = "[";
    // Where char is signed, a byte above 127 would print as a negative number without the cast,
    // and a home folder with such a byte in its name would never match.
    for (const char c : path)
        text += std::to_string(static_cast<unsigned char>(c)) + ",";
    return text + "0]";
}

class PortalRequests : public testing::TestWithParam<requestCase> {};

// The portal has to be ready before the helper starts, or the helper would find nobody to ask. The
// owner window is made before the run too, because its id goes into the request.
TEST_P(PortalRequests, AsksThePortalForTheDialog) {
    const requestCase& c = GetParam();
    privateBus bus;
    fakePortal portal(bus, confirmedOne);
    ASSERT_TRUE(portal.ready()) << portal.log();
    const portal_test::ownerWindow owner(bus);
    ASSERT_NE(owner.id(), 0u) << "no private display";

    // The helper runs to its end here, so the calls read from the portal afterwards are complete.
    const helperResult result = portal_test::runHelper(bus, withOwner(c.input, owner.hex()));
    EXPECT_EQ(result.status, 0);
    // The answer is the same for every case, so a failure in this line points at the reply and not
    // at the request.
    EXPECT_EQ(result.output, "/m/a.flac\r\n\r\n");

    const std::vector<portalCall> calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u) << portal.log();
    EXPECT_EQ(calls[0].method, c.method);
    EXPECT_EQ(calls[0].parent, withOwner(c.parent, owner.hex()));
    EXPECT_EQ(calls[0].title, c.title);
    std::map<std::string, std::string> options = calls[0].options;
    // The token is the helper's own choice and cannot be written in the table. It must still be
    // there, so erasing it has to remove exactly one entry.
    EXPECT_EQ(options.erase("handle_token"), 1u);
    // Works on a copy because the case itself is const, and the home folder is known only once the
    // bus exists.
    std::map<std::string, std::string> expected = c.options;
    for (auto& [name, value] : expected)
        if (value == "@HOME@") value = pathBytes(bus.home());
    EXPECT_EQ(options, expected);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortalRequests, testing::ValuesIn(requestCases),
                         [](const testing::TestParamInfo<requestCase>& info) { return info.param.name; });

// One scripted answer of the portal and what the requester then sees: the exit status and the
// exact output.
struct responseCase {
    const char* name;
    std::string script;
    int status;
    std::string output;
};

void PrintTo(const responseCase& c, std::ostream* out) {
    *out << c.name;
}

// A cancel still answers the closing line with status 0, whereas a failure writes nothing and ends
// with 255. The encoded line break has to fail because, once decoded, it would split one path into
// two lines of the reply.
const responseCase responseCases[] = {
    {"ConfirmedUrisBecomeDecodedPaths",
     R"([{"response": 0, "uris": ["file:///m/a%20b.flac", "file://localhost/m/c.flac"]}])", 0,
     "/m/a b.flac\r\n/m/c.flac\r\n\r\n"},
    {"RemoteUriIsAnsweredAsItStands", R"([{"response": 0, "uris": ["sftp://host/m/a.flac"]}])", 0,
     "sftp://host/m/a.flac\r\n\r\n"},
    {"CancelledAnswersTheClosingLine", R"([{"response": 1}])", 0, "\r\n"},
    // The portal's "ended some other way" reaches the helper as the user's
    // closing the dialog.
    {"OtherEndIsACancel", R"([{"response": 2}])", 0, "\r\n"},
    {"EncodedLineBreakFails", R"([{"response": 0, "uris": ["file:///m/a%0Ab.flac"]}])", 255, ""},
};

class PortalResponses : public testing::TestWithParam<responseCase> {};

// The request is the same for every row and allows several files, so that an answer with two paths
// is valid.
TEST_P(PortalResponses, AnswerTheRequester) {
    const responseCase& c = GetParam();
    privateBus bus;
    fakePortal portal(bus, c.script);
    ASSERT_TRUE(portal.ready()) << portal.log();
    const helperResult result = portal_test::runHelper(bus, "GetOpenFileName\nmulti\n\n\n");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalResponses, testing::ValuesIn(responseCases),
                         [](const testing::TestParamInfo<responseCase>& info) { return info.param.name; });

// Three answers for three requests show that one helper goes on after both a confirmed and a
// cancelled dialog.
TEST(PortalProgram, ServesRequestsInOrderInOneProcess) {
    privateBus bus;
    fakePortal portal(bus, R"([{"response": 0, "uris": ["file:///m/1.flac"]},
                               {"response": 1},
                               {"response": 0, "uris": ["file:///m/3"]}])");
    ASSERT_TRUE(portal.ready()) << portal.log();
    const helperResult result = portal_test::runHelper(
        bus, "GetOpenFileName\n\nGetSaveFileName\nfilename=2.txt\n\nBrowseForFolder\n\n\n");
    EXPECT_EQ(result.status, 0);
    // Read in order: the first path and its closing line, the closing line alone for the cancelled
    // save, then the folder and its closing line.
    EXPECT_EQ(result.output, "/m/1.flac\r\n\r\n\r\n/m/3\r\n\r\n");
    // Not const, because looking up an option with square brackets needs a map that can be
    // changed.
    std::vector<portalCall> calls = portal.calls();
    ASSERT_EQ(calls.size(), 3u) << portal.log();
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[1].method, "SaveFile");
    EXPECT_EQ(calls[2].options["directory"], "true");
    // A token used twice could let the answer to one dialog be taken for the answer to another.
    EXPECT_NE(calls[0].options["handle_token"], calls[2].options["handle_token"]);
}

TEST(PortalProgram, OnlyThePortalsResponseCounts) {
    privateBus bus;
    fakePortal portal(bus,
                      R"([{"spoof": ["file:///planted"], "response": 0, "uris": ["file:///m/chosen"]}])");
    ASSERT_TRUE(portal.ready()) << portal.log();
    const helperResult result = portal_test::runHelper(bus, "GetOpenFileName\n\n\n");
    // Shows that the planted response was really sent; without it the test would pass even if the
    // fake had never tried.
    EXPECT_NE(portal.log().find("spoofed "), std::string::npos) << portal.log();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "/m/chosen\r\n\r\n");
}

// A portal the helper is told to use but cannot reach is a failure the
// requester must see, never a dialog the user seemingly cancelled.
TEST(PortalProgram, NoPortalIsAFailure) {
    privateBus bus;
    // The bus must be running with no portal on it. With no bus at all, the helper would show
    // GTK's own chooser instead, and this test would be about something else.
    ASSERT_FALSE(bus.address().empty());
    const helperResult result = portal_test::runHelper(bus, "GetOpenFileName\n\n\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
}

// Without a session bus there is no portal to ask: GTK shows its own
// chooser, still owned by the requester's window.
TEST(PortalProgram, WithoutASessionBusTheChooserIsGtksOwn) {
    privateBus bus;
    // Stopped before the helper starts, so that it never sees a session bus. The owner window made
    // afterwards needs only the private display.
    bus.stop();
    const portal_test::ownerWindow owner(bus);
    ASSERT_NE(owner.id(), 0u) << "no private display";
    auto helper = portal_test::startHelper(bus);
    ASSERT_TRUE(helper->write("BrowseForFolder\nparent=" + owner.hex() + "\n\n"));
    // The pipes stay open until the window has come up; closed earlier, the helper could end
    // before it showed anything.
    EXPECT_NE(owner.waitForTransient(), 0u) << "no chooser window";
    helper->closeInput();
    helper->closeOutput();
    EXPECT_EQ(helper->wait(), 255);
}

// An empty command line ends the helper before any dialog is wanted, so the lack of a bus must not
// turn into a failure.
TEST(PortalProgram, EndingWithoutADialogNeedsNoBus) {
    privateBus bus;
    bus.stop();
    const helperResult result = portal_test::runHelper(bus, "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
}

// A helper with a dialog open that the portal never answers.
struct heldDialog {
    // Open turns true only once the request is written and the portal has logged the end of the
    // call. If the portal never got ready, the helper stays null, so a test has to check open
    // before it touches the helper.
    explicit heldDialog(const std::string& request) : portal(bus, R"([{"hold": true}])") {
        if (!portal.ready()) return;
        helper = portal_test::startHelper(bus);
        open = helper->write(request) && portal.waitFor("end\n");
    }
    // The order of the members matters: the portal is built on the bus, and destruction runs
    // backwards, so the helper goes first and the bus last.
    privateBus bus;
    fakePortal portal;
    std::unique_ptr<portal_test::childProcess> helper;
    bool open = false;
};

// The helper ends while its dialog is open; the portal, which takes down the
// requests of a caller that left the bus, sees it leave.
TEST(PortalProgram, RequesterClosingThePipesEndsTheHelper) {
    heldDialog held("GetOpenFileName\n\n");
    ASSERT_TRUE(held.open) << held.portal.log();
    // Both pipes are closed, which tells the helper that nobody is left to read an answer. Closing
    // the input alone does not end an open dialog, as the next test shows.
    held.helper->closeInput();
    held.helper->closeOutput();
    EXPECT_EQ(held.helper->wait(), 255);
    EXPECT_TRUE(held.portal.waitFor("vanished ")) << held.portal.log();
}

// A requester may send one request and close its end at once. The dialog must still run and its
// answer be written in full; only then does the ended input count as a failure.
TEST(PortalProgram, RequesterClosingOnlyItsInputStillGetsTheAnswer) {
    privateBus bus;
    fakePortal portal(bus, confirmedOne);
    ASSERT_TRUE(portal.ready()) << portal.log();
    auto helper = portal_test::startHelper(bus);
    ASSERT_TRUE(helper->write("GetOpenFileName\n\n"));
    helper->closeInput();
    EXPECT_EQ(helper->readToEnd(), "/m/a.flac\r\n\r\n");
    EXPECT_EQ(helper->wait(), 255) << "the input ended where a command line was due";
}

TEST(PortalProgram, KilledHelperLeavesNoRequestBehind) {
    // SIGKILL cannot be caught, so the helper gets no chance to withdraw its request. The cleanup
    // has to rest on the bus seeing the connection go, and that must work for both signals.
    for (const int signal : {SIGTERM, SIGKILL}) {
        heldDialog held("BrowseForFolder\n\n");
        ASSERT_TRUE(held.open) << held.portal.log();
        held.helper->signal(signal);
        // A death by signal is reported as 128 plus its number, as shells do: 143 for SIGTERM and
        // 137 for SIGKILL.
        EXPECT_EQ(held.helper->wait(), 128 + signal);
        EXPECT_TRUE(held.portal.waitFor("vanished ")) << "signal " << signal << "\n" << held.portal.log();
    }
}

TEST(PortalProgram, LostBusWhileADialogIsOpenIsAFailure) {
    // The input holds the empty command line that would end the helper normally, so a status of
    // 255 can come only from the lost bus and not from input that ran out.
    heldDialog held("GetOpenFileName\n\n\n");
    ASSERT_TRUE(held.open) << held.portal.log();
    held.bus.stop();
    // Not even the closing line may appear, because alone it would tell the requester that the
    // user had cancelled.
    EXPECT_EQ(held.helper->readToEnd(), "");
    EXPECT_EQ(held.helper->wait(), 255);
}

} // namespace
