// The node.js member and its runner: runs of the machine's node inside the
// sandbox, what the sandbox keeps out, the start-up check against stub
// programs written by the test, and the options of the maintenance page.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/shared/system_error.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/js.h"
#include "plugins/video/extbin/members/js_backend.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/component.h"
#include "sdk/ui/modal_dialog.h"

using namespace video_test;

namespace {

class FakeModalState : public modal_dialog_state {
public:
    bool can_create_new() override { return true; }
    void poke_existing() override {}
};
service_factory_single_t<FakeModalState> g_modal;

constexpr const char* kProfile = "/p/prof";

std::string MachineNode() {
    return extbin::FindOnPath({"node"});
}

bool HaveSandbox() {
    return !extbin::FindSandbox().empty();
}

#define REQUIRE_NODE_AND_SANDBOX()                                                                           \
    if (MachineNode().empty() || !HaveSandbox()) GTEST_SKIP() << "node or bwrap is not installed"

class PathScope {
public:
    explicit PathScope(const std::string& value) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathScope() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

std::string WriteScript(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
    return path;
}

// A python3 stand-in for node: body runs with sys and os imported.
std::string WriteStub(const std::string& path, const std::string& body) {
    return WriteScript(path, "#!/usr/bin/python3\nimport os, sys, time\n" + body + "\n");
}

std::set<std::string> TempEntries() {
    const char* dir = std::getenv("TMPDIR");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir != nullptr && *dir ? dir : "/tmp"))
        if (entry.path().filename().string().rfind("WEXOZU", 0) == 0) names.insert(entry.path());
    return names;
}

bool Logged(LogRecorder& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The command lines of the processes that mention text.
std::string ProcessesMentioning(const std::string& text) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline");
        std::string line;
        std::getline(in, line);
        if (line.find(text) != std::string::npos) found += line + "\n";
    }
    return found;
}

class Js : public ::testing::Test {
protected:
    void SetUp() override {
        // Script files go to a folder of this test, so that runs of tests
        // in other processes never show in its listings.
        const char* tmp = std::getenv("TMPDIR");
        m_saved_tmpdir = tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
        ::setenv("TMPDIR", m_tmp.path().c_str(), 1);
        m_saved_profile = core().profile_path;
        core().profile_path = std::string("file://") + kProfile;
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        m_saved_chooser = extbin::SetPathChooser([this](const extbin::PathRequest& request) {
            requests.push_back(request);
            return picked;
        });
        extbin::TheJsBackend().Configure(0, "");
    }
    void TearDown() override {
        extbin::SetPathChooser(m_saved_chooser);
        extbin::SetJsTimeLimitForTest(0);
        extbin::TheJsBackend().Configure(0, "");
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        core().profile_path = m_saved_profile;
        if (m_saved_tmpdir) ::setenv("TMPDIR", m_saved_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    std::optional<std::string> RunNode(const std::string& script) {
        extbin::TheJsBackend().Configure(1, MachineNode());
        return extbin::TheJsBackend().Run(script);
    }

    std::vector<extbin::PathRequest> requests;
    std::optional<std::string> picked;

    TestDir m_tmp;

private:
    std::optional<std::string> m_saved_tmpdir;
    std::string m_saved_profile;
    extbin::PathChooser m_saved_chooser;
};

} // namespace

// ---- the runner with the machine's node ----

TEST_F(Js, RunsGiveTheFirstLineTrimmedOrNothingWithTheReasonLogged) {
    REQUIRE_NODE_AND_SANDBOX();
    struct Case {
        const char* script;
        std::optional<std::string> result;
        std::vector<std::string> logged;
    } cases[] = {
        {"console.log('  42  \\r')", "42", {}},
        {"process.stdout.write('\\n')", "", {}},
        {"console.log('a'); console.log('b')", "a", {}},
        {"", std::nullopt, {"command ended with zero exit status and no output"}},
        {"console.error('x'); console.error(''); console.error(' y '); process.exit(3)",
         std::nullopt,
         {"command exit status: 3", "command stderr: x y"}},
        {"process.stderr.write('e'.repeat(1 << 20), () => { console.log('ok'); })", "ok", {}},
    };
    const auto before = TempEntries();
    for (const Case& c : cases) {
        LogRecorder log;
        EXPECT_EQ(RunNode(c.script), c.result) << c.script;
        for (const std::string& text : c.logged)
            EXPECT_TRUE(Logged(log, text)) << c.script << ": " << text;
    }
    EXPECT_EQ(TempEntries(), before);
}

TEST_F(Js, TwoThreadsRunAtOnceEachWithItsOwnAnswer) {
    REQUIRE_NODE_AND_SANDBOX();
    extbin::TheJsBackend().Configure(1, MachineNode());
    std::optional<std::string> a, b;
    std::thread first([&] { a = extbin::TheJsBackend().Run("setTimeout(() => console.log('one'), 300)"); });
    std::thread second([&] { b = extbin::TheJsBackend().Run("console.log('two')"); });
    first.join();
    second.join();
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
}

TEST_F(Js, ModeAndPathDecideWhetherAnythingRuns) {
    TestDir dir;
    const auto before = TempEntries();
    EXPECT_FALSE(extbin::TheJsBackend().IsAvailable());
    EXPECT_EQ(extbin::TheJsBackend().Run("console.log(1)"), std::nullopt);
    EXPECT_EQ(TempEntries(), before);

    extbin::TheJsBackend().Configure(1, dir / "absent");
    EXPECT_FALSE(extbin::TheJsBackend().IsAvailable());
    {
        LogRecorder log;
        EXPECT_EQ(extbin::TheJsBackend().Run("console.log(1)"), std::nullopt);
        EXPECT_TRUE(Logged(log, "node.js executable does not exist: " + dir / "absent"));
    }
    if (!HaveSandbox()) GTEST_SKIP() << "bwrap is not installed";
    extbin::TheJsBackend().Configure(1, dir.path());
    EXPECT_TRUE(extbin::TheJsBackend().IsAvailable());
    LogRecorder log;
    EXPECT_EQ(extbin::TheJsBackend().Run("console.log(1)"), std::nullopt);
    EXPECT_TRUE(Logged(log, "failed to execute command: execvp " + dir.path()))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(TempEntries(), before);
}

TEST_F(Js, TheScriptFileIsPrivateToTheUser) {
    if (!HaveSandbox()) GTEST_SKIP() << "bwrap is not installed";
    TestDir dir;
    extbin::TheJsBackend().Configure(1, WriteStub(dir / "node", "print(oct(os.stat(sys.argv[1]).st_mode & 0o777))"));
    EXPECT_EQ(extbin::TheJsBackend().Run("x"), "0o600");
}

// ---- confinement ----

TEST_F(Js, TheSandboxKeepsHomeNetworkAndEnvironmentOut) {
    REQUIRE_NODE_AND_SANDBOX();
    TestDir home;
    const std::string secret = home / "secret.txt";
    std::ofstream(secret) << "s3cret";
    ::setenv("TAM_JS_MARKER", "present", 1);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    EXPECT_EQ(RunNode("try { require('fs').readFileSync('" + secret +
                      "'); console.log('read'); } catch (e) { console.log('denied'); }"),
              "denied");
    EXPECT_EQ(RunNode("const s = require('net').connect(" + std::to_string(port) +
                      ", '127.0.0.1', () => console.log('connected'));"
                      "s.on('error', () => console.log('refused'));"),
              "refused");
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    ::close(listener);
    EXPECT_EQ(RunNode("console.log('TAM_JS_MARKER' in process.env || 'PATH' in process.env || "
                      "'HOME' in process.env ? 'seen' : 'clean')"),
              "clean");
    ::unsetenv("TAM_JS_MARKER");
}

TEST_F(Js, RunsEndAtTheTimeLimitAndTheOutputCapLeavingNoProcess) {
    REQUIRE_NODE_AND_SANDBOX();
    TestDir dir;
    extbin::SetJsTimeLimitForTest(1500);
    {
        LogRecorder log;
        EXPECT_EQ(RunNode("while (true) {}"), std::nullopt);
        EXPECT_TRUE(Logged(log, "failed to execute command: time limit reached"));
    }
    extbin::SetJsTimeLimitForTest(120000);
    LogRecorder log;
    EXPECT_EQ(RunNode("const b = 'y'.repeat(1 << 16) + '\\n'; (function w() { while (process.stdout.write(b)); "
                      "process.stdout.once('drain', w); })()"),
              std::nullopt);
    EXPECT_TRUE(Logged(log, "failed to execute command: output limit reached"));
    // No node of these runs is left (the sandbox's pid namespace went with it).
    EXPECT_EQ(ProcessesMentioning(m_tmp.path()), "");
}

TEST_F(Js, ASandboxThatFailsToStartIsReportedAndNodeNeverRuns) {
    TestDir dir;
    std::filesystem::create_directory(dir / "bin");
    WriteScript(dir / "bin/bwrap", "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
    const std::string node = WriteScript(dir / "node", "#!/bin/sh\ntouch '" + dir / "ran" + "'\necho 1\n");
    PathScope path(dir / "bin:/usr/bin:/bin");
    extbin::TheJsBackend().Configure(1, node);
    LogRecorder log;
    EXPECT_EQ(extbin::TheJsBackend().Run("console.log(1)"), std::nullopt);
    EXPECT_TRUE(Logged(log, "failed to execute command: sandbox unavailable: setting up uid map: Permission denied"))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
    // Without any bwrap the run is refused the same way.
    PathScope bare("/nonexistent");
    LogRecorder bare_log;
    EXPECT_EQ(extbin::TheJsBackend().Run("console.log(1)"), std::nullopt);
    EXPECT_TRUE(Logged(bare_log, "failed to execute command: sandbox unavailable: bwrap not found in PATH"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// ---- start-up ----

TEST_F(Js, StartupDescribesTheSourceAndConfiguresTheRunner) {
    TestDir dir;
    std::string not_found;
    ASSERT_TRUE(uFormatSystemErrorMessage(not_found, ENOENT));

    settings::js_source.set(extbin::JsSource::none);
    {
        LogRecorder log;
        extbin::RunJsStartup();
        EXPECT_EQ(extbin::JsDescription(), "JavaScript (none)");
        EXPECT_TRUE(log.lines().empty());
    }
    settings::js_source.set(extbin::JsSource::managed_node);
    extbin::RunJsStartup();
    EXPECT_EQ(extbin::JsDescription(), "JavaScript (managed.node): not available on this system");

    settings::js_source.set(extbin::JsSource::external_node);
    settings::js_node_path.set(dir / "absent");
    {
        LogRecorder log;
        extbin::RunJsStartup();
        EXPECT_EQ(extbin::JsDescription(),
                  HaveSandbox() ? "JavaScript (external.node): " + not_found + "\nNode.js: " + dir / "absent"
                                : "JavaScript (external.node): sandbox unavailable: bwrap not found in PATH\n"
                                  "Node.js: " + dir / "absent");
        EXPECT_EQ(log.lines().size(), 2u);
    }
    EXPECT_FALSE(extbin::TheJsBackend().IsAvailable());

    if (!HaveSandbox()) GTEST_SKIP() << "bwrap is not installed";
    struct Case {
        const char* body;
        std::string ending;
    } cases[] = {
        {"print('x')", tamberlyne_io::exception_io_win32_ex::format(0x80070309) + "\nNode.js: " + dir / "node"},
        {"print('v21.7.3')", "21.7.3"},
    };
    for (const Case& c : cases) {
        settings::js_node_path.set(WriteStub(dir / "node", c.body));
        extbin::RunJsStartup();
        EXPECT_EQ(extbin::JsDescription(), "JavaScript (external.node): " + c.ending)
            << c.body;
    }
    EXPECT_TRUE(extbin::TheJsBackend().IsAvailable());
}

TEST_F(Js, StartupWithTheMachinesNodeGivesItsVersion) {
    REQUIRE_NODE_AND_SANDBOX();
    TestDir dir;
    const std::string node = MachineNode();
    ASSERT_EQ(std::system((node + " --version > " + dir / "v").c_str()), 0);
    std::string version = read_file(dir / "v");
    version = version.substr(1, version.find_last_not_of("\n") );
    settings::js_source.set(extbin::JsSource::external_node);
    settings::js_node_path.set(node);
    extbin::RunJsStartup();
    EXPECT_EQ(extbin::JsDescription(), "JavaScript (external.node): " + version);
    EXPECT_EQ(extbin::TheJsBackend().Run("console.log(6 * 7)"), "42");
}

TEST_F(Js, BundledNodeIsTakenFromPathWhenNoneIsBesideThePlugin) {
    if (!HaveSandbox()) GTEST_SKIP() << "bwrap is not installed";
    TestDir dir;
    std::filesystem::create_directory(dir / "bin");
    WriteStub(dir / "bin/node", "print('v20.1.0')");
    std::filesystem::create_symlink(extbin::FindSandbox(), dir / "bin/bwrap");
    std::filesystem::create_directory(dir / "plugin");
    WriteStub(dir / "plugin/node", "print('v20.2.0')");
    module_component_client_get(false).set_library_path((dir / "plugin/tam_deridod.so").c_str(), "tam_deridod");
    settings::js_source.set(extbin::JsSource::bundled_node);
    {
        PathScope path(dir / "bin");
        extbin::RunJsStartup();
        EXPECT_EQ(extbin::JsDescription(), "JavaScript (bundled.node): 20.2");
        EXPECT_EQ(extbin::JsStartupPath(), dir / "plugin/node");
        std::filesystem::remove(dir / "plugin/node");
        extbin::RunJsStartup();
        EXPECT_EQ(extbin::JsDescription(), "JavaScript (bundled.node): 20.1");
        EXPECT_EQ(extbin::JsStartupPath(), dir / "bin/node");
    }
    // PATH without bwrap: refused, runner off.
    extbin::TheJsBackend().Configure(0, "");
    std::filesystem::remove(dir / "bin/bwrap");
    PathScope path(dir / "bin");
    extbin::RunJsStartup();
    EXPECT_EQ(extbin::JsDescription(), "JavaScript (bundled.node): sandbox unavailable: bwrap not found in PATH");
    EXPECT_FALSE(extbin::TheJsBackend().IsAvailable());
    module_component_client_get(false).set_library_path("/opt/tam/components/tam_deridod.so", "tam_deridod");
}

TEST_F(Js, AVersionProbeBeyondTenSecondsEndsAsUserAbort) {
    if (!HaveSandbox()) GTEST_SKIP() << "bwrap is not installed";
    TestDir dir;
    settings::js_source.set(extbin::JsSource::external_node);
    settings::js_node_path.set(WriteStub(dir / "node", "time.sleep(15)\nprint('1.0')"));
    extbin::RunJsStartup();
    EXPECT_EQ(extbin::JsDescription(), "JavaScript (external.node): User abort\nNode.js: " + dir / "node");
    EXPECT_EQ(ProcessesMentioning(dir.path()), "");
}

// ---- options ----

TEST_F(Js, MenuOffersTheSourcesWithManagedGreyed) {
    settings::js_source.set(extbin::JsSource::external_node);
    extbin::JsOptions options;
    extbin::Menu menu;
    options.BuildMenu(menu, 100);
    ASSERT_EQ(menu.items.size(), 4u);
    const std::pair<uint32_t, std::string> expected[] = {
        {100, "None"}, {103, "Bundled (Node.js)"}, {101, "External (Node.js)"}, {102, "Managed (Node.js)"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(menu.items[i].id, expected[i].first);
        EXPECT_EQ(menu.items[i].text, expected[i].second);
        EXPECT_EQ(menu.items[i].radio, i == 2) << i;
        EXPECT_EQ(menu.items[i].grayed, i == 3) << i;
    }
}

TEST_F(Js, ChoosingExternalPickResetAndApply) {
    TestDir dir;
    extbin::JsOptions options;
    bool restart = true;
    EXPECT_FALSE(options.IsChanged(restart));
    EXPECT_FALSE(restart);
    EXPECT_FALSE(options.IsResettable());

    // A cancel changes nothing; the chooser starts in the profile folder.
    options.OnMenuCommand(101, 100, {});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].start_folder, kProfile);
    EXPECT_EQ(requests[0].filter_name, "node");
    EXPECT_EQ(requests[0].filter_pattern, "node*");
    EXPECT_FALSE(options.IsChanged(restart));

    picked = std::string(kProfile) + "/bin/node";
    options.OnMenuCommand(101, 100, {});
    EXPECT_EQ(options.GetSourceText(), "External (%profile_dir%/bin/node)");
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);
    EXPECT_TRUE(options.IsResettable());
    options.OnMenuCommand(101, 100, {});
    EXPECT_EQ(requests.back().start_folder, std::string(kProfile) + "/bin");

    options.Reset();
    EXPECT_EQ(options.GetSourceText(), "Bundled");
    EXPECT_TRUE(options.IsChanged(restart)); // the path stayed
    options.OnMenuCommand(101, 100, {});

    // Apply stores both and hands the start-up path to the runner again.
    settings::js_source.set(extbin::JsSource::none);
    extbin::RunJsStartup();
    options.Apply();
    EXPECT_EQ(settings::js_source.get(), extbin::JsSource::external_node);
    EXPECT_EQ(settings::js_node_path.get(), "%profile_dir%/bin/node");
    EXPECT_FALSE(options.IsChanged(restart));

    settings::js_node_path.set(dir.path());
    extbin::JsOptions folder;
    EXPECT_EQ(folder.GetStatus(), std::optional<bool>(false));
    settings::js_node_path.set(WriteScript(dir / "node", ""));
    extbin::JsOptions file;
    EXPECT_EQ(file.GetStatus(), std::optional<bool>(true));
    EXPECT_TRUE(extbin::FindBinary(extbin::kJsId).is_valid());
}

TEST_F(Js, NodesFolderIsBoundUnlessItWouldShowAKeptOutPlace) {
    const char* home = std::getenv("HOME");
    const std::string saved_home = home != nullptr ? home : "";
    ::setenv("HOME", "/home/u", 1);
    const struct {
        const char* node;
        const char* bound;
    } cases[] = {
        {"/opt/n/bin/node", "/opt/n/bin"},
        {"/usr/bin/node", nullptr},
        {"/tmp/node", "/tmp/node"},
        {"/node", "/node"},
        {"/home/node", "/home/node"},
        {"/home/u/node", "/home/u/node"},
        {"/home/u/n/node", "/home/u/n"},
        {"/p/node", "/p/node"}, // the profile folder lies under /p
    };
    for (const auto& c : cases) {
        const std::vector<std::string> argv = extbin::SandboxArguments(c.node, {"--version"});
        std::vector<std::string> binds;
        for (std::size_t i = 0; i + 2 < argv.size(); ++i)
            if (argv[i] == "--ro-bind" && argv[i + 1] != "/usr") binds.push_back(argv[i + 1] + " " + argv[i + 2]);
        const std::vector<std::string> expected =
            c.bound ? std::vector<std::string>{std::string(c.bound) + " " + c.bound} : std::vector<std::string>{};
        EXPECT_EQ(binds, expected) << c.node;
        EXPECT_EQ(argv.back(), "--version");
        EXPECT_EQ(argv[argv.size() - 2], c.node);
    }
    ::setenv("HOME", saved_home.c_str(), 1);
}
