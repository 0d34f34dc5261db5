// The request protocol in-process: requests from memory, a scripted backend
// in place of the desktop's dialogs.
#include "dialog-helper/dialog_backend.h"
#include "dialog-helper/request_server.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/stream.h"

#include <cstdio>
#include <deque>
#include <gtest/gtest.h>

namespace {

using tam_helper::exitDone;
using tam_helper::exitFailed;

// One answer per dialog: the chosen paths, or nothing for a cancelled dialog.
using answer = std::optional<std::vector<std::string>>;

// Keeps a parameter that was not given apart from one given as empty, which would look the same in
// the recorded line.
std::string shown(const std::optional<std::string>& text) {
    return text ? *text : "<none>";
}

// Sixteen digits and the closing zero are the most a 64-bit value needs, so 24 bytes suffice. The
// cast makes the argument fit the format whatever type uint64_t stands for.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Records every dialog it is asked for as one line and answers from its
// script in order; with the script used up, every dialog is cancelled.
class scriptedDialogs : public tam_helper::dialogBackend {
public:
    explicit scriptedDialogs(std::vector<answer> script) : script_(script.begin(), script.end()) {}

    // The file name goes in as the suggestion and comes out as the choice. The call is therefore
    // recorded first, before single() can overwrite the name.
    bool getOpenFileName(uint64_t owner, const std::string& types, uint32_t defaultType,
                         const std::optional<std::string>& defaultExtension,
                         const std::optional<std::string>& title, const std::optional<std::string>& directory,
                         std::string& fileName, bool save) override {
        calls.push_back("file owner=" + hex(owner) + " types=" + types +
                        " type=" + std::to_string(defaultType) + " ext=" + shown(defaultExtension) +
                        " title=" + shown(title) + " directory=" + shown(directory) + " name=" + fileName +
                        " save=" + std::to_string(save));
        return single(fileName);
    }
    // Takes no file name, so a filename line in a request for several files has no way to reach
    // the dialog.
    answer getOpenFileNameMulti(uint64_t owner, const std::string& types, uint32_t defaultType,
                                const std::optional<std::string>& defaultExtension,
                                const std::optional<std::string>& title,
                                const std::optional<std::string>& directory) override {
        calls.push_back("files owner=" + hex(owner) + " types=" + types +
                        " type=" + std::to_string(defaultType) + " ext=" + shown(defaultExtension) +
                        " title=" + shown(title) + " directory=" + shown(directory));
        return next();
    }
    // Here too the path carries the start folder in and the chosen folder out, so it is recorded
    // before the answer is taken.
    bool browseForFolder(uint64_t owner, const std::string& title, std::string& path) override {
        calls.push_back("folder owner=" + hex(owner) + " title=" + title + " path=" + path);
        return single(path);
    }
    answer browseForFolderEx(uint64_t owner, const std::string& title,
                             const std::optional<std::string>& directory) override {
        calls.push_back("folders owner=" + hex(owner) + " title=" + title + " directory=" + shown(directory));
        return next();
    }
    // The path comes back as the file inside the chosen folder, not as the folder itself; the
    // scripted answers follow that.
    bool browseForFolderWithFile(uint64_t owner, const std::string& title, std::string& path,
                                 const std::string& withFile) override {
        calls.push_back("folderWithFile owner=" + hex(owner) + " title=" + title + " path=" + path +
                        " withFile=" + withFile);
        return single(path);
    }

    // Compared word for word with the expected lines, so a change to the wording in any of the
    // methods above means changing the tables too.
    std::vector<std::string> calls;
    // Nothing clears this once it is set, so every later dialog fails as well, not just the next
    // one.
    bool failNext = false;

private:
    // The one place answers come from. A failure is thrown before the script is touched, and a
    // script that has run out counts as a cancel, which lets cases that only care about the
    // recorded call leave it empty.
    answer next() {
        if (failNext) throw KV::file_access_error("dialog service gone");
        if (script_.empty()) return std::nullopt;
        answer a = std::move(script_.front());
        script_.pop_front();
        return a;
    }
    // Cuts an answer down to its first path for the dialogs that return one. On a cancel or an
    // empty list it returns false and leaves the caller's value as it was.
    bool single(std::string& out) {
        const answer a = next();
        if (!a || a->empty()) return false;
        out = a->front();
        return true;
    }
    std::deque<answer> script_;
};

// Collects the output and counts the writes, since the joined text alone cannot show whether a
// reply came in one piece.
class stringSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        data.append(static_cast<const char*>(buffer), n);
        ++writes;
    }
    std::string data;
    int writes = 0;
};

// Everything a test may want to know about one run, copied out before the streams and the dialogs
// go away.
struct served {
    int status;
    std::string output;
    std::vector<std::string> calls;
    // How far the input was read, and in how many writes the output came.
    std::size_t inputRead;
    int writes;
};

// Runs the server over the whole input in memory and returns once it stops. With dialogsFail set,
// the first dialog throws and the script is never used.
served serve(const std::string& input, std::vector<answer> script, bool dialogsFail = false) {
    KV::streamInMemory in(input.data(), input.size());
    stringSink out;
    scriptedDialogs dialogs(std::move(script));
    dialogs.failNext = dialogsFail;
    const int status = tam_helper::serveRequests(in, out, dialogs);
    // The stream's position after the run tells how much the server consumed, which shows whether
    // it read beyond a request that failed.
    return {status, out.data, dialogs.calls, static_cast<std::size_t>(in.tell()), out.writes};
}

// One conversation from start to end: the raw input, the dialogs' answers, and the status, output
// and dialog calls that must follow. An empty list of calls means that the request was refused
// before any dialog was shown.
struct serveCase {
    const char* name;
    std::string input;
    std::vector<answer> script;
    int status;
    std::string output;
    std::vector<std::string> calls;
};

void PrintTo(const serveCase& c, std::ostream* out) {
    *out << c.name;
}

// The start of the recorded line for a single file dialog whose request names no owner, types,
// default type or extension. Missing types are filled in as "All files|*.*" before the backend is
// called.
const std::string noOwnerOpen = "file owner=0 types=All files|*.* type=0 ext=<none> ";

// A reply is each path with its line end, then an empty line. Two empty lines close most inputs:
// one ends the request, the other is the empty command line that gives exitDone. Where the input
// stops without it, the result is exitFailed, although answers already written stay. Bad numbers,
// such as a default type of 4294967296, one more than 32 bits hold, fail before a dialog opens.
const serveCase serveCases[] = {
    {"MultiOpenAnswersEveryPath",
     "GetOpenFileName\nmulti\n\n\n",
     {answer{{"/m/a.flac", "/m/b.flac", "/m/c.flac"}}},
     exitDone,
     "/m/a.flac\r\n/m/b.flac\r\n/m/c.flac\r\n\r\n",
     {"files owner=0 types=All files|*.* type=0 ext=<none> title=<none> directory=<none>"}},
    {"SaveIgnoresMultiAndPrefillsTheName",
     "GetSaveFileName\nmulti\nfilename=a.txt\n\n\n",
     {answer{{"/d/a.txt"}}},
     exitDone,
     "/d/a.txt\r\n\r\n",
     {noOwnerOpen + "title=<none> directory=<none> name=a.txt save=1"}},
    {"SingleOpenStartsWithTheFileName",
     "GetOpenFileName\nfilename=x.cue\ndirectory=/m\ndefaultExtension=cue\n\n\n",
     {answer{{"/m/x.cue"}}},
     exitDone,
     "/m/x.cue\r\n\r\n",
     {"file owner=0 types=All files|*.* type=0 ext=cue title=<none> directory=/m name=x.cue save=0"}},
    {"FolderHasItsOwnTitleAndAnEmptyStart",
     "BrowseForFolder\n\n\n",
     {answer{{"/m"}}},
     exitDone,
     "/m\r\n\r\n",
     {"folder owner=0 title=Browse for Folder path="}},
    {"FileAwareFolderWinsOverMulti",
     "BrowseForFolder\nmulti\nwithFile=x.cue\ndirectory=/m\n\n\n",
     {answer{{"/m/x.cue"}}},
     exitDone,
     "/m/x.cue\r\n\r\n",
     {"folderWithFile owner=0 title=Browse for Folder path=/m withFile=x.cue"}},
    {"MultiFolderStartsInTheDirectory",
     "BrowseForFolder\nmulti\ndirectory=/m\n\n\n",
     {answer{{"/m/a", "/m/b"}}},
     exitDone,
     "/m/a\r\n/m/b\r\n\r\n",
     {"folders owner=0 title=Browse for Folder directory=/m"}},
    {"TitleKeepsLaterEquals",
     "GetOpenFileName\ntitle=a=b\n\n\n",
     {},
     exitDone,
     "\r\n",
     {noOwnerOpen + "title=a=b directory=<none> name= save=0"}},
    {"LaterTitleWins",
     "BrowseForFolder\ntitle=first\ntitle=second\n\n\n",
     {},
     exitDone,
     "\r\n",
     {"folder owner=0 title=second path="}},
    {"CarriageReturnsAreDroppedEverywhere",
     "BrowseForFolder\r\ntitle=a\rb\r\n\r\n\r\n",
     {},
     exitDone,
     "\r\n",
     {"folder owner=0 title=ab path="}},
    {"ParentIsMixedCaseHex",
     "BrowseForFolder\nparent=1F2e\n\n\n",
     {},
     exitDone,
     "\r\n",
     {"folder owner=1f2e title=Browse for Folder path="}},
    {"ParentOfSixteenDigitsFits",
     "BrowseForFolder\nparent=FFFFFFFFFFFFFFFF\n\n\n",
     {},
     exitDone,
     "\r\n",
     {"folder owner=ffffffffffffffff title=Browse for Folder path="}},
    {"EmptyParentIsNoOwner",
     "BrowseForFolder\nparent=\n\n\n",
     {},
     exitDone,
     "\r\n",
     {"folder owner=0 title=Browse for Folder path="}},
    {"ParentWithPrefixFails", "BrowseForFolder\nparent=0x1F\n\n\n", {}, exitFailed, "", {}},
    {"ParentOverSixtyFourBitsFails",
     "GetOpenFileName\nparent=10000000000000000\n\n\n",
     {},
     exitFailed,
     "",
     {}},
    {"EmptyDefaultTypeIsZero",
     "GetOpenFileName\ndefaultType=\ntypes=A|*.a|B|*.b\n\n\n",
     {},
     exitDone,
     "\r\n",
     {"file owner=0 types=A|*.a|B|*.b type=0 ext=<none> title=<none> directory=<none> name= save=0"}},
    {"LargestDefaultType",
     "GetOpenFileName\ndefaultType=4294967295\n\n\n",
     {},
     exitDone,
     "\r\n",
     {"file owner=0 types=All files|*.* type=4294967295 ext=<none> title=<none> directory=<none> name= "
      "save=0"}},
    {"DefaultTypeOver32BitsFails", "GetOpenFileName\ndefaultType=4294967296\n\n\n", {}, exitFailed, "", {}},
    {"DefaultTypeWithALetterFails", "GetSaveFileName\ndefaultType=1a\n\n\n", {}, exitFailed, "", {}},
    {"InputEndingInsideARequestFails", "GetOpenFileName\ntitle=x\n", {}, exitFailed, "", {}},
    {"InputEndingInsideALineFails", "GetOpenFileName\ntitle=x", {}, exitFailed, "", {}},
    {"CancelledDialogAnswersTheClosingLineAndGoesOn",
     "BrowseForFolder\n\nBrowseForFolder\n\n\n",
     {std::nullopt, answer{{"/m"}}},
     exitDone,
     "\r\n/m\r\n\r\n",
     {"folder owner=0 title=Browse for Folder path=", "folder owner=0 title=Browse for Folder path="}},
    {"MultiDialogWithoutAListAnswersTheClosingLine",
     "GetOpenFileName\nmulti\n\n\n",
     {std::nullopt},
     exitDone,
     "\r\n",
     {"files owner=0 types=All files|*.* type=0 ext=<none> title=<none> directory=<none>"}},
    {"EmptyResultsAreLeftOut",
     "GetOpenFileName\nmulti\n\n\n",
     {answer{{"", "/m/a", ""}}},
     exitDone,
     "/m/a\r\n\r\n",
     {"files owner=0 types=All files|*.* type=0 ext=<none> title=<none> directory=<none>"}},
    {"UnknownCommandFailsWithoutAReply", "Frobnicate\ntitle=x\n\n\n", {}, exitFailed, "", {}},
    {"CommandsAreCaseSensitive", "getopenfilename\n\n\n", {}, exitFailed, "", {}},
    {"InputEndingAfterAnAnswerFails",
     "BrowseForFolder\n\n",
     {answer{{"/m"}}},
     exitFailed,
     "/m\r\n\r\n",
     {"folder owner=0 title=Browse for Folder path="}},
    // A line break in a chosen name must not reach the requester as a second,
    // made-up path; the requests before it keep their answers.
    {"PathWithALineFeedFailsTheRequest",
     "BrowseForFolder\n\nGetOpenFileName\nmulti\n\n\n",
     {answer{{"/m"}}, answer{{"/m/ok.flac", "/m/a\nb.flac"}}},
     exitFailed,
     "/m\r\n\r\n",
     {"folder owner=0 title=Browse for Folder path=",
      "files owner=0 types=All files|*.* type=0 ext=<none> title=<none> directory=<none>"}},
    {"PathWithACarriageReturnFailsTheRequest",
     "GetOpenFileName\n\n\n",
     {answer{{"/m/a\rb.flac"}}},
     exitFailed,
     "",
     {noOwnerOpen + "title=<none> directory=<none> name= save=0"}},
};

class ServeRequests : public testing::TestWithParam<serveCase> {};

// The calls are compared along with the output, because a wrong parameter passed to the dialog
// would not show in a scripted answer.
TEST_P(ServeRequests, AnswersAsScripted) {
    const serveCase& c = GetParam();
    const served result = serve(c.input, c.script);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeRequests, testing::ValuesIn(serveCases),
                         [](const testing::TestParamInfo<serveCase>& info) { return info.param.name; });

// The request behind the empty line is well formed, so a server that read on would show a dialog
// and be caught by the last check.
TEST(ServeRequests, EmptyCommandLineEndsAtOnce) {
    const served result = serve("\nBrowseForFolder\n\n", {});
    EXPECT_EQ(result.status, exitDone);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.calls.empty());
}

// Tests the limit from both sides: a line of exactly the limit passes and one byte more fails.
TEST(ServeRequests, LineLimitCountsBytesWithoutCarriageReturns) {
    const std::string limit = "title=" + std::string(tam_helper::maxLineBytes - 6, 't');
    ASSERT_EQ(limit.size(), 65536u);

    // The carriage return makes the raw line one byte longer than the limit, yet it must pass, as
    // it is dropped and not counted.
    served result = serve("BrowseForFolder\n" + limit + "\r\n\n\n", {});
    EXPECT_EQ(result.status, exitDone);
    ASSERT_EQ(result.calls.size(), 1u);
    // The title has to arrive whole, so the recorded line is as long as its fixed text plus all
    // 65530 letters.
    EXPECT_EQ(result.calls[0].size(), std::string("folder owner=0 title= path=").size() + 65530);

    // One more letter makes 65537 counted bytes. The request fails as a whole; the title is not
    // cut short and shown.
    result = serve("BrowseForFolder\n" + limit + "t\n\n\n", {});
    EXPECT_EQ(result.status, exitFailed);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.calls.empty());
}

TEST(ServeRequests, UnknownCommandReadsItsLinesBeforeFailing) {
    const served result = serve("Frobnicate\na=1\nb\n\nGetOpenFileName\n\n", {});
    EXPECT_EQ(result.status, exitFailed);
    // Reading stops right after the empty line that closes the unknown request. Its parameter
    // lines are used up, and the request behind it is left unread.
    EXPECT_EQ(result.inputRead, std::string("Frobnicate\na=1\nb\n\n").size());
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.calls.empty());
}

// The reply must reach the sink whole. Written path by path, a failure halfway would leave the
// requester with a partial list.
TEST(ServeRequests, EachReplyIsOneWrite) {
    const served result = serve("GetOpenFileName\nmulti\n\nBrowseForFolder\n\n\n", {answer{{"/a", "/b"}}});
    EXPECT_EQ(result.status, exitDone);
    // The first reply holds two paths and the closing line in one write. The script is then used
    // up, so the second dialog is cancelled and its closing line is the other write.
    EXPECT_EQ(result.writes, 2);
}

// The script holds a good answer on purpose: the empty output shows that the failure came first
// and that no closing line was sent, which would have read as a cancel.
TEST(ServeRequests, FailingDialogEndsTheHelper) {
    const served result = serve("BrowseForFolder\n\n\n", {answer{{"/m"}}}, true);
    EXPECT_EQ(result.status, exitFailed);
    EXPECT_EQ(result.output, "");
}

TEST(ServeRequests, FailingWriteEndsTheHelper) {
    class closedSink : public KV::streamOut {
    public:
        // Stands for a requester that no longer reads. The very first write throws, so the failure
        // comes after the dialog has given its answer.
        void write(const void*, std::size_t) override { throw KV::file_access_error(); }
    };
    const std::string input = "BrowseForFolder\n\n\n";
    KV::streamInMemory in(input.data(), input.size());
    closedSink out;
    scriptedDialogs dialogs({answer{{"/m"}}});
    // The exception must not leave serveRequests; the caller learns of it from the status alone.
    EXPECT_EQ(tam_helper::serveRequests(in, out, dialogs), exitFailed);
}

TEST(ParseRequest, SplitsAtTheFirstEqualsAndTheLaterLineWins) {
    // A line without an equals sign is a name with an empty value, so "flag=" and "flag" mean the
    // same. "=x" is kept under an empty name, and of the two k lines the second stays.
    const tam_helper::requestParameters request =
        tam_helper::parseRequest({"title=a=b", "=x", "multi", "k=1", "k=2", "flag=", "flag"});
    const tam_helper::requestParameters expected = {
        {"title", "a=b"}, {"", "x"}, {"multi", ""}, {"k", "2"}, {"flag", ""}};
    EXPECT_EQ(request, expected);
}

TEST(ParseHexHandle, DigitsOfEitherCaseWithinSixtyFourBits) {
    // An empty handle is zero, which the dialogs take as no owner, and not an error.
    EXPECT_EQ(tam_helper::parseHexHandle(""), 0u);
    EXPECT_EQ(tam_helper::parseHexHandle("1F2e"), 0x1F2Eu);
    EXPECT_EQ(tam_helper::parseHexHandle("00000000000000001"), 1u)
        << "leading zeros do not count against 64 bits";
    // A prefix, a sign or a letter beyond f is refused outright. The C library's strtoull would
    // take the prefix and the sign, and would stop quietly at the g.
    EXPECT_THROW(tam_helper::parseHexHandle("0x1F"), KV::invalid_input);
    EXPECT_THROW(tam_helper::parseHexHandle("1g"), KV::invalid_input);
    EXPECT_THROW(tam_helper::parseHexHandle("-1"), KV::invalid_input);
    // Also seventeen digits, like the accepted one above, but the value is two to the power of 64,
    // one more than fits. That is reported as an overflow, apart from malformed text.
    EXPECT_THROW(tam_helper::parseHexHandle("10000000000000000"), KV::overflow);
}

} // namespace
