#include "player/core/startup/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"
#include "player/core/startup/startup_state.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"

using namespace tlyn_core;
namespace fs = std::filesystem;

namespace {

// The handler list keeps tokens, files and the end of a collection in one sequence, so tests can
// check their order as well as their content.
struct recorder {
    std::vector<std::string> popups;
    std::vector<std::string> console;
    std::vector<std::string> handler;
    bool takes_folders = false;
};
// Points at the running fixture's recorder and is null outside SetUp and TearDown. The popup and
// console services drop their text while it is null.
recorder* g_rec = nullptr;

// Title and message are joined as "title: message", which is why expected popups begin with
// "Error: " or "Command line help: ".
class test_popup : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        if (g_rec) g_rec->popups.push_back(std::string(title) + ": " + message);
    }
};
service_factory_single_t<test_popup> g_test_popup;

class test_sink : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t) override {
        if (g_rec) g_rec->console.emplace_back(text);
    }
};
service_factory_single_t<test_sink> g_test_sink;

// "/t" is handled, "/t-collect" collects the files that follow; every call
// is recorded.
class test_handler : public commandline_handler {
public:
    // Uses g_rec without a null check, so tokens may be dispatched only while the fixture is set
    // up. The comparison is exact: "/help" is recorded and then answered with not_handled.
    result on_token(const char* token) override {
        g_rec->handler.push_back(std::string("token ") + token);
        if (std::string(token) == "/t") return handled;
        if (std::string(token) == "/t-collect") return collect_files;
        return not_handled;
    }
    void add_file_argument(const char* path) override {
        g_rec->handler.push_back(std::string("file ") + path);
    }
    void end_of_file_arguments() override { g_rec->handler.push_back("done"); }
    // With the default of false, a folder given to the collector is expanded into its files.
    bool takes_folders() override { return g_rec->takes_folders; }
};
service_factory_single_t<test_handler> g_test_handler;

class CommandLineDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tam-cmdline-XXXXXX";
        base = ::mkdtemp(pattern);
        g_startup_state().profile_path = base;
        // The service table is built from the registered factories before services_available is
        // set, so lookups find it filled.
        service_class_index::program().build(service_factory_base::list_head(), 1);
        saved = g_core_api;
        g_core_api = &core_api_impl::program();
        services_available = true;
        g_rec = &rec;
    }
    void TearDown() override {
        // Cleared first, so that a popup or console line during the rest of the teardown is
        // dropped.
        g_rec = nullptr;
        services_available = false;
        g_core_api = saved;
        service_class_index::program().clear();
        fs::remove_all(base);
    }

    // Creates parent folders as needed, so "music/sub/c.flac" works in an empty base.
    void touch(const std::string& name) {
        fs::create_directories(fs::path(base + "/" + name).parent_path());
        std::ofstream(base + "/" + name) << "x";
    }

    // Puts a program name in front, because token 0 is not treated as an argument. Relative names
    // are resolved against base: "f.flac" comes back as base + "/f.flac".
    std::vector<std::string> dispatch(std::vector<std::string> args) {
        args.insert(args.begin(), "tamberlyne");
        std::vector<std::string> collected;
        dispatch_command_line(args, collected, mode, base);
        return collected;
    }

    std::string base;
    recorder rec;
    uint32_t mode = 0;
    core_api_interface* saved = nullptr;
};

} // namespace

TEST(CommandLineSplit, QuotesGroupAndAreDropped) {
    // Quotes group text without ending a token, so a"b c"d gives the single token "ab cd". An
    // empty pair of quotes still makes a token, whereas an empty text makes none.
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"prog  \"a b\"  c", {"prog", "a b", "c"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_command_line(c.text), c.tokens) << c.text;
}

TEST(CommandLineSplit, JoinedTokensSplitBackUnchanged) {
    const std::vector<std::string> tokens = {"/prog/tamberlyne", "my file.flac", "", "/immediate", "a"};
    EXPECT_EQ(split_command_line(join_command_line(tokens)), tokens);
}

TEST(CommandLineSplit, BackslashesBeforeQuotes) {
    // A backslash is special only in front of a quote. One before it makes the quote literal; two
    // give one backslash and leave the quote to group, so a\\"b c" becomes a\b c. Elsewhere, as in
    // a\b or a final c\, it stays as written.
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {R"(p a\b)", {"p", R"(a\b)"}},
        {R"(p a\"b)", {"p", R"(a"b)"}},
        {R"(p a\\"b c")", {"p", R"(a\b c)"}},
        {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
        {R"(p "a\ b" c\)", {"p", R"(a\ b)", R"(c\)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_command_line(c.text), c.tokens) << c.text;
}

TEST(CommandLineSplit, EveryTokenRoundTrips) {
    // Joining has to quote or escape each of these so that splitting restores it: empty and blank
    // tokens, tabs, lone quotes, and backslashes at the end or before a quote.
    const std::vector<std::string> tokens = {
        "prog",
        "q\"uote.mp3",
        "\"",
        "\"\"",
        "back\\slash",
        "trail\\",
        "trail\\ space\\",
        "\\\"",
        "\\\\\"x\\",
        " ",
        "  two  ",
        "",
        "/switch",
        "-dash \"x\"",
        "\t tab",
        "ünï \"cödé\".flac",
        "a\\\\\\\"b",
        "\"\\",
        "'single'",
        "%title%",
    };
    EXPECT_EQ(split_command_line(join_command_line(tokens)), tokens);
    // Every byte but NUL, alone and next to quotes and backslashes.
    for (int b = 1; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        // The byte is tried bare, around a quote, between backslashes with one at the end, and
        // before a space, backslash and quote. For byte 34, the quote itself, the second form is
        // three quotes in a row.
        const std::vector<std::string> one = {"prog", c, c + "\"" + c, "\\" + c + "\\", c + " \\\""};
        EXPECT_EQ(split_command_line(join_command_line(one)), one) << b;
    }
}

TEST(StartupSwitchesFind, NameIsExactAndCaseSensitive) {
    const startup_switches sw({"prog", "/quiet", "/Safe", "-nogui", "/dump-version"});
    EXPECT_TRUE(sw.has("quiet"));
    // The switch was given as "/Safe", so another case does not match; neither does a dash in
    // place of the slash, nor a mere beginning such as "qui".
    EXPECT_FALSE(sw.has("safe"));
    EXPECT_FALSE(sw.has("nogui"));
    EXPECT_FALSE(sw.has("qui"));
    std::string argument;
    EXPECT_FALSE(sw.argument("dump-version", argument)) << "the last token has no argument";
    EXPECT_TRUE(startup_switches({"prog", "/dump-version", "x"}).argument("dump-version", argument));
    EXPECT_EQ(argument, "x");
    EXPECT_FALSE(startup_switches({"/quiet"}).has("quiet")) << "token 0 is the program";
}

TEST_F(CommandLineDispatch, AddInCapitalsEnqueues) {
    // Unlike the switch lookup above, dispatch ignores case here. The file was never created, so a
    // plain name is passed on without having to exist.
    const auto files = dispatch({"/ADD", "f.flac"});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], base + "/f.flac");
    EXPECT_TRUE(mode & command_line_enqueue);
    EXPECT_TRUE(rec.popups.empty());
}

TEST_F(CommandLineDispatch, DashAddIsUnrecognisedAndFileIsPlayed) {
    const auto files = dispatch({"-add", "f.flac"});
    EXPECT_EQ(files, std::vector<std::string>{base + "/f.flac"});
    EXPECT_FALSE(mode & command_line_enqueue);
    // The unknown token costs one popup but does not stop the dispatch: the file after it is still
    // returned.
    EXPECT_EQ(rec.popups, std::vector<std::string>{"Error: Unrecognized command line parameter: -add"});
}

TEST_F(CommandLineDispatch, NoArgumentsMeansEnqueue) {
    // Only the program name reaches the dispatcher. The result is an empty list with the enqueue
    // bit set.
    EXPECT_TRUE(dispatch({}).empty());
    EXPECT_TRUE(mode & command_line_enqueue);
}

TEST_F(CommandLineDispatch, HelpReachesEveryHandlerWithoutUnrecognisedMessage) {
    dispatch({"/help"});
    // The handler sees the token and declines it, yet the help text is the only popup.
    EXPECT_EQ(rec.handler, std::vector<std::string>{"token /help"});
    ASSERT_EQ(rec.popups.size(), 1u);
    // rfind with position 0 tests for a prefix, leaving the list of parameters that follows
    // unchecked.
    EXPECT_EQ(rec.popups[0].rfind("Command line help: Available command line parameters:", 0), 0u);
}

TEST_F(CommandLineDispatch, ImmediateSetsItsBit) {
    dispatch({"/Immediate", "a"});
    EXPECT_TRUE(mode & command_line_immediate);
}

TEST_F(CommandLineDispatch, CollectorGetsFilesUntilNextSwitch) {
    // "a" and "b" go to the collector. "/t" ends the collection, so "done" is recorded before the
    // token itself, and "c" falls through to the returned files.
    const auto files = dispatch({"/t-collect", "a", "b", "/t", "c"});
    EXPECT_EQ(files, std::vector<std::string>{base + "/c"});
    EXPECT_EQ(rec.handler, (std::vector<std::string>{"token /t-collect", "file " + base + "/a",
                                                     "file " + base + "/b", "done", "token /t"}));
}

TEST_F(CommandLineDispatch, FolderIsOneEntryUnlessCollectorWantsFiles) {
    touch("music/b.flac");
    touch("music/a.flac");
    touch("music/sub/c.flac");
    touch("music/.hidden/d.flac");
    // Without a collector the folder stays one entry, and its trailing slash is dropped.
    EXPECT_EQ(dispatch({"music/"}), std::vector<std::string>{base + "/music"});

    rec.handler.clear();
    dispatch({"/t-collect", "music"});
    // For the collector the folder is walked with its subfolders, in name order although b was
    // created first. The file under ".hidden" is left out.
    EXPECT_EQ(rec.handler, (std::vector<std::string>{"token /t-collect", "file " + base + "/music/a.flac",
                                                     "file " + base + "/music/b.flac",
                                                     "file " + base + "/music/sub/c.flac", "done"}));
}

TEST_F(CommandLineDispatch, WildcardExpandsInNameOrder) {
    touch("music/b.flac");
    touch("music/a.flac");
    touch("music/c.mp3");
    EXPECT_EQ(dispatch({"music/*.flac"}),
              (std::vector<std::string>{base + "/music/a.flac", base + "/music/b.flac"}));
}

TEST_F(CommandLineDispatch, WildcardInFolderPartIsRefused) {
    touch("music/a.flac");
    // The pattern would match the folder just made, so the empty result comes from the refusal and
    // not from a lack of files.
    EXPECT_TRUE(dispatch({"mus*/a.flac"}).empty());
    EXPECT_EQ(rec.console, std::vector<std::string>{"Error: compound wildcard levels are not supported"});
}

TEST_F(CommandLineDispatch, UrlsPassUnchanged) {
    EXPECT_EQ(dispatch({"http://example.invalid/a.mp3"}),
              std::vector<std::string>{"http://example.invalid/a.mp3"});
}

TEST_F(CommandLineDispatch, UrlsReachTheHookAsWrittenLocalPathsDoNot) {
    touch("a.flac");
    std::vector<std::string> seen;
    // The hook holds a reference to the local list, so it is removed before that list goes out of
    // scope.
    set_command_line_url_hook([&](const std::string& url) { seen.push_back(url); });
    dispatch({"a.flac", "http://u:pw@example.invalid/a.mp3", base + "/a.flac", "smb://v:x@h/s/b.flac"});
    set_command_line_url_hook(nullptr);
    // The hook gets user name and password as typed. The relative and the absolute local path do
    // not reach it.
    EXPECT_EQ(seen, (std::vector<std::string>{"http://u:pw@example.invalid/a.mp3", "smb://v:x@h/s/b.flac"}));
    EXPECT_EQ(dispatch({"http://u:pw@example.invalid/a.mp3"}).size(), 1u) << "no hook: nothing is called";
}

TEST_F(CommandLineDispatch, AbsolutePathsAreFilesNotSwitches) {
    touch("music/a.flac");
    touch("music/b.flac");
    const std::vector<std::string> files = dispatch({base + "/music/a.flac", "/t", base + "/music/*.flac"});
    // An absolute path starts with a slash just as a switch does. The same file, named once
    // directly and once by the wildcard, is returned twice: duplicates are kept.
    EXPECT_EQ(files, (std::vector<std::string>{base + "/music/a.flac", base + "/music/a.flac", base + "/music/b.flac"}));
    EXPECT_EQ(rec.handler, std::vector<std::string>{"token /t"});
    EXPECT_TRUE(rec.popups.empty());
    // A switch keeps its argument's slashes.
    rec.handler.clear();
    // The slash inside "Rock/Pop" does not turn the token into a path: it ends the collection,
    // which got no files, and reaches the handler whole.
    dispatch({"/t-collect", "/unknown:Rock/Pop"});
    EXPECT_EQ(rec.handler, (std::vector<std::string>{"token /t-collect", "done", "token /unknown:Rock/Pop"}));
}
