// The extractor program's managed copy in the real program, the way a user
// gets it: settings loaded from the command line, then the member's menu
// worked as its row on the maintenance page offers it ("Check for Updates",
// "Managed" > "Download", Apply) through a probe component, against a
// release server over TLS on loopback (python3, certificate of a test
// authority made by openssl), in a private network namespace with a
// temporary HOME. The next start moves the verified copy in and runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "foundation/kv/tests/support/net_peers.h"
#include "player/core/tests/support/startup_test_support.h"
#include "plugins/video/testing/inet_test_support.h"

using namespace startup_test;

namespace {

const std::string kId = "ECE48F4B-AD0F-4AF8-A601-54701C63DC9E";
constexpr const char* kReleasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
// What the release offers: a stand-in program that answers "--version".
constexpr const char* kServedProgram = "#!/usr/bin/env python3\nprint('2023.03.05')\n";

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

class ManagedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server_dir = box.work + "/server";
        fs::create_directories(server_dir);
        const std::string made = "cd '" + server_dir +
                                 "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                                 "-subj /CN=TestCA >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes "
                                 "-keyout server.key -out server.csr -subj /CN=api.releases.invalid >/dev/null 2>&1 "
                                 "&& printf 'subjectAltName=DNS:api.releases.invalid,DNS:dl.releases.invalid' > "
                                 "ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
                                 "-CAcreateserial -out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
        ASSERT_EQ(std::system(made.c_str()), 0) << "openssl is needed for the test authority";
        write_file(server_dir + "/yt-dlp", kServedProgram);
        WriteRoutes(std::string(64, '0') + "  yt-dlp\n");
        server = std::make_unique<kvtest::scriptedServer>(
            server_dir, read_file(std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/release_peer.py"),
            std::vector<std::string>{server_dir + "/routes.json", server_dir + "/requests.log",
                                     server_dir + "/server.pem", server_dir + "/server.key"});

        const std::string built = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/";
        fs::create_hard_link(built + "tam_deridod.so", box.program_folder + "/components/tam_deridod.so");
        box.add_component("tam_extbin_probe");
        const std::string port = std::to_string(server->port());
        box.extra_env = {"TAM_EXTBIN_PROBE_CONNECT_TO=api.releases.invalid:443:127.0.0.1:" + port +
                             ",dl.releases.invalid:443:127.0.0.1:" + port,
                         "TAM_EXTBIN_PROBE_CA=" + server_dir + "/ca.pem"};
    }

    // The release with the program and its sums file of the given lines.
    void WriteRoutes(const std::string& sums) {
        const std::string release =
            "{\"tag_name\": \"2023.03.05\", \"name\": \"yt-dlp 2023.03.05\", "
            "\"html_url\": \"https://dl.releases.invalid/page\", \"assets\": ["
            "{\"name\": \"yt-dlp\", \"size\": 42, \"browser_download_url\": \"https://dl.releases.invalid/yt-dlp\"}, "
            "{\"name\": \"SHA2-256SUMS\", \"size\": 80, "
            "\"browser_download_url\": \"https://dl.releases.invalid/sums\"}]}";
        write_file(server_dir + "/routes.json",
                   "{" + JsonText(kReleasePath) + ": {\"status\": 200, \"body\": " + JsonText(release) +
                       "}, \"/yt-dlp\": {\"status\": 200, \"body_file\": " + JsonText(server_dir + "/yt-dlp") +
                       "}, \"/sums\": {\"status\": 200, \"body\": " + JsonText(sums) +
                       "}}");
    }

    // Hands the switch to the running instance and waits for the probe's
    // answer in the crash log, after what the log held before.
    void Probe(const std::string& argument, const std::string& answer) {
        const std::size_t before = box.log().size();
        child sender = box.start({argument});
        ASSERT_EQ(sender.exit_code(), 0) << argument;
        ASSERT_TRUE(wait_until([&] { return LogHasAfter(before, "extbinprobe " + answer); }, 180))
            << argument << "\n" << box.log();
    }

    bool LogHasAfter(std::size_t offset, const std::string& text) {
        const std::string log = box.log();
        return log.size() > offset && log.find(text, offset) != std::string::npos;
    }

    std::string Plugin() { return box.profile() + "/tam_deridod"; }
    std::string Cache() { return Plugin() + "/cache/managed"; }

    sandbox box;
    std::string server_dir;
    std::unique_ptr<kvtest::scriptedServer> server;
};

TEST_F(ManagedProgram, CheckDownloadApplyAndDeleteTakeEffectAtTheNextStart) {
    const std::string plugin_log = box.work + "/zu.log";
    write_file(box.work + "/settings.json",
               "{\"log\":{\"path\":" + JsonText(plugin_log) +
                   ",\"core\":\"info\"},\"ytdl\":{\"source\":\"managed\",\"location\":\"github.yt-dlp\"}}");
    {
        child first = box.start_instance({"/zu_load_config", box.work + "/settings.json"});
        ASSERT_EQ(box.stop_instance(first), 0) << box.log();
    }
    // The plug-in's own version file is seeded at its first start.
    EXPECT_EQ(read_file(Plugin() + "/version.xml"),
              "<?xml version=\"1.0\" encoding='UTF-8'?>\n<body>\n  <version major=\"3\" minor=\"9\" build=\"6\"/>\n"
              "</body>\n");

    child instance = box.start_instance();
    ASSERT_TRUE(box.log_has("extbinprobe hooks set")) << box.log();
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-menu:" + kId + ":Check for Updates", "ran: Check for Updates"));
    EXPECT_TRUE(box.log_has("Newer version 2023.03.05 is available on the server")) << box.log();
    EXPECT_TRUE(box.log_has("Download it?")) << box.log();

    // The sums list another digest: refused, nothing kept or staged.
    std::size_t before = box.log().size();
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-menu:" + kId + ":Managed/Download", "ran: Managed/Download"));
    EXPECT_TRUE(LogHasAfter(before, "Download: SHA-256 mismatch for yt-dlp")) << box.log();
    EXPECT_FALSE(fs::exists(Cache() + "/" + kId + "-2023.03.05"));
    EXPECT_FALSE(fs::exists(Cache() + "/" + kId + "-2023.03.05.part"));
    EXPECT_FALSE(fs::exists(Cache() + "/" + kId));
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-apply:" + kId, "applied: " + kId));
    EXPECT_FALSE(fs::exists(Cache() + "/" + kId));
    EXPECT_FALSE(fs::exists(Plugin() + "/managed/" + kId));

    // Corrected sums, as sha256sum lists the served file: the package is
    // kept, waits, and Apply stages it.
    ASSERT_EQ(std::system(("cd '" + server_dir + "' && sha256sum yt-dlp > listed").c_str()), 0);
    WriteRoutes(read_file(server_dir + "/listed"));
    before = box.log().size();
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-menu:" + kId + ":Managed/Download", "ran: Managed/Download"));
    EXPECT_FALSE(LogHasAfter(before, "Download: ")) << box.log();
    EXPECT_EQ(read_file(Cache() + "/" + kId + "-2023.03.05"), kServedProgram);
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-menu:" + kId + ":Check for Updates", "grayed: Check for Updates"));
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-apply:" + kId, "applied: " + kId));
    EXPECT_EQ(read_file(Cache() + "/" + kId + "/yt-dlp"), kServedProgram);
    ASSERT_EQ(box.stop_instance(instance), 0) << box.log();

    // The next start moves the copy in before the member runs it.
    child next = box.start_instance();
    ASSERT_EQ(box.stop_instance(next), 0) << box.log();
    const std::string installed = Plugin() + "/managed/" + kId + "/yt-dlp";
    EXPECT_EQ(read_file(installed), kServedProgram);
    struct stat st {};
    ASSERT_EQ(::stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(Cache() + "/" + kId));
    EXPECT_NE(read_file(plugin_log).find("youtube-dl (managed): 2023.3.5"), std::string::npos)
        << read_file(plugin_log);

    // "Delete" is staged alike: marked on Apply, removed at the next start.
    child deleting = box.start_instance();
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-menu:" + kId + ":Managed/Delete", "ran: Managed/Delete"));
    ASSERT_NO_FATAL_FAILURE(Probe("/extbinprobe-apply:" + kId, "applied: " + kId));
    EXPECT_TRUE(fs::exists(Plugin() + "/managed/" + kId + "/.managed-delete"));
    EXPECT_EQ(read_file(installed), kServedProgram);
    ASSERT_EQ(box.stop_instance(deleting), 0) << box.log();
    child after_delete = box.start_instance();
    ASSERT_EQ(box.stop_instance(after_delete), 0) << box.log();
    EXPECT_FALSE(fs::exists(Plugin() + "/managed/" + kId));

    // Every request came from this machine.
    const std::string requests = read_file(server_dir + "/requests.log");
    EXPECT_NE(requests.find(kReleasePath), std::string::npos) << requests;
    std::istringstream lines(requests);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("127.0.0.1 ", 0), 0u) << line;
}

} // namespace
