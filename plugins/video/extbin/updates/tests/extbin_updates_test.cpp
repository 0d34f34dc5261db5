// Updates and managed copies against a release server on loopback (python3
// over TLS, certificate from a test authority made by openssl; nghttpd for
// HTTP/2): the release requests, the cached update record, the check's
// answers, the verified download, Apply and the start-up step, the
// environment entries, the report page opened through a recording
// xdg-open, the plug-in's own update check and its component record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/digests/sha256.h"
#include "platform/shared/system_error.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/env_info.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/updates/release_request.h"
#include "plugins/video/extbin/updates/managed.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tests/support/fake_progress.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/ui/acfu_source.h"
#include "plugins/video/ui/component_version.h"
#include "plugins/video/ui/update_check.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/popup_message.h"

using namespace video_test;
namespace fs = std::filesystem;

namespace {

// ---- the shell's services, recording ----

class RecordingPopups : public popup_message_service {
public:
    // The three lists grow together under the lock, so one index describes one popup in all of
    // them.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned icon) override {
        std::lock_guard lock(m_lock);
        shown.push_back(message);
        titles.push_back(title);
        icons.push_back(icon);
    }
    // Hands out the texts and empties all three lists, so a call sees just the popups since the
    // one before. SetUp uses it to drop what an earlier test left in this program-wide instance.
    std::vector<std::string> Take() {
        std::lock_guard lock(m_lock);
        titles.clear();
        icons.clear();
        return std::exchange(shown, {});
    }
    std::vector<std::string> shown, titles;
    std::vector<unsigned> icons;

private:
    std::mutex m_lock;
};
service_factory_single_t<RecordingPopups> g_popups;

class RecordingBoxes : public popup_message_v3 {
public:
    struct Box {
        std::string message;
        uint32_t buttons, icon;
        platform::window_handle parent;
    };
    // Records the box and completes the reply before returning, with the answer the test chose
    // beforehand. No window and no user is involved, so a test can look at the consequences of the
    // answer right after the call that asked. A query without a reply object is recorded too.
    void show_query_async(const query& q) override {
        boxes.push_back({q.message, q.buttons, q.icon, q.parent});
        if (q.reply.is_valid()) q.reply->on_completion(answer);
    }
    uint32_t show_query(const query& q) override {
        boxes.push_back({q.message, q.buttons, q.icon, q.parent});
        return answer;
    }
    std::vector<Box> boxes;
    // Applies to both kinds of query. The instance outlives a single test, so SetUp puts it back
    // to No; a test that wants the download to follow the question sets Yes itself.
    uint32_t answer = buttonNo;
};
service_factory_single_t<RecordingBoxes> g_boxes;

using FakeRunner = FakeProgressRunner;
service_factory_single_t<FakeRunner> g_runner;

// A member whose source answers no request.
constexpr GUID kNoRequestId{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
class NoRequestSource : public extbin::AcfuSource {
public:
    // With no request to run, GetUpdateInfo has to end in its own error text, which the record
    // test compares.
    std::unique_ptr<acfu::request> CreateRequest() override { return nullptr; }
};
service_factory_single_t<NoRequestSource> g_no_request;

// A member with a description the test sets.
class DescribedMember : public extbin::Binary {
public:
    // The same id as NoRequestSource uses, so the source and this member belong to one another by
    // id.
    GUID GetId() override { return kNoRequestId; }
    std::string GetName() override { return "described"; }
    std::string GetDescription() override { return description; }
    std::shared_ptr<extbin::Options> CreateOptions() override { return nullptr; }
    // Tests change this text between calls and look for it in the environment entries and in the
    // Information text, which shows that both ask the member anew each time.
    std::string description;
};
service_factory_single_t<DescribedMember> g_described;

// One path in three uses: the key in routes.json, the path counted in the request log, and the
// file below the document folder that nghttpd serves.
constexpr const char* kReleasePath = "/repos/yt-dlp/yt-dlp/releases/latest";
// The id as it is spelled in file names: the record, the packages, the staging folder and the
// installed folder are all built from it below.
const std::string kIdText = "ECE48F4B-AD0F-4AF8-A601-54701C63DC9E";

std::string Sha256Hex(const std::string& bytes) {
    return zcl::sha256_hex(zcl::sha256_of(bytes.data(), bytes.size()));
}

// Sets access and modification time to whole seconds before now. A negative age gives a time in
// the future: -3600 stamps the file one hour ahead. The function returns void because ASSERT_EQ
// leaves it with a plain return; a failure here is recorded but does not stop the calling test by
// itself.
void SetAge(const std::string& path, int64_t seconds_ago) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t stamp = std::chrono::duration_cast<std::chrono::seconds>(now).count() - seconds_ago;
    struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Quotes a text as a JSON string. Quotation marks, backslashes and line feeds are escaped and
// other bytes go through as they are, so callers must not pass other control characters. It is
// also used on text that is JSON already: the release object is escaped once more to become the
// "body" string of a route.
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

// The test authority, the server's certificate (for the mapped names) and
// the programs' run, once per program.
class Authority {
public:
    // Makes the authority's key and certificate, a server key with its signing request, and the
    // signed server certificate, in that order, since each step reads files of the ones before.
    // The steps are joined with &&, so the first failure ends the chain with a nonzero status. The
    // relative file names depend on the cd at the front.
    Authority() {
        const std::string openssl = "cd '" + dir.path() + "' && openssl ";
        // The certificate holds for these names alone. SetUp also maps other.releases.invalid to
        // the server, and its absence here is what makes the case "certificate for another name"
        // fail its TLS handshake.
        const std::string names =
            "DNS:api.releases.invalid,DNS:dl.releases.invalid,DNS:www.deridod.invalid,DNS:ytdl.invalid";
        const int made = std::system((openssl +
                                      "req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                                      "-subj /CN=TestCA >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes "
                                      "-keyout server.key -out server.csr -subj /CN=api.releases.invalid "
                                      ">/dev/null 2>&1 && printf 'subjectAltName=" +
                                      names +
                                      "' > ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
                                      "-CAcreateserial -out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1")
                                         .c_str());
        ok = made == 0;
    }
    // Holds the keys and certificates for as long as the program runs; the server of each test and
    // the programs started by the tests read them from here by path.
    TestDir dir;
    bool ok = false;
};

// Built on the first call and then shared, so the key generation is paid for once. A failed build
// is kept as well: ok stays false and each later SetUp stops at its assertion.
Authority& TheAuthority() {
    static Authority authority;
    return authority;
}

// The stand-in program the release offers: answers "--version".
constexpr const char* kStubProgram = "#!/usr/bin/env python3\nprint('2023.03.05')\n";

class Updates : public ::testing::Test {
protected:
    void SetUp() override {
        // Temporary files go to a folder of this test alone, so that what a
        // test leaves behind is told apart from the files of tests running
        // beside it.
        if (const char* outer = std::getenv("TMPDIR")) m_saved_tmpdir = outer;
        // The folder is created before TMPDIR names it, because code that asks for a temporary
        // file expects the folder to exist.
        fs::create_directory(dir / "tmp");
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        // A failed assertion ends SetUp here and the test body is not run.
        ASSERT_TRUE(TheAuthority().ok);
        auto& api = core();
        m_saved_profile = api.profile_path;
        // Records, packages and installed copies are looked up below the profile, so a new folder
        // per test means that each test starts with none of them.
        api.profile_path = "file://" + profile.path();
        // Puts the settings on the writers' list back to their defaults. Some tests change one and
        // leave it so, for example ytdl_location or net_proxy_pass, and the settings live as long
        // as the program.
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        g_popups.get_static_instance().Take();
        g_boxes.get_static_instance().boxes.clear();
        g_boxes.get_static_instance().answer = popup_message_v3::buttonNo;
        g_runner.get_static_instance().abort_after_ms = 0;
        // One day older than the release the routes offer, 2023.03.05, so a check finds something
        // newer unless the test registers another version.
        extbin::TheYtdlAcfuSource().Set(extbin::kYtdlId, util::Version{2023, 3, 4, 0, 0}, true);
        // The server reads this file for the asset's body, and WriteRoutes lists the digest of the
        // same bytes. The temporary stream closes at the end of the statement, so the file is
        // complete before the server starts.
        std::ofstream(dir / "yt-dlp") << kStubProgram;
        WriteRoutes();
        const Authority& ca = TheAuthority();
        // Gets its files by path: the routes, the log it writes requests to, and the certificate
        // with its key. Tests rewrite routes.json while it runs, and the next request is answered
        // by the new content.
        server = std::make_unique<kvtest::scriptedServer>(
            dir.path(), read_file(std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/release_peer.py"),
            std::vector<std::string>{dir / "routes.json", dir / "requests.log", ca.dir / "server.pem",
                                     ca.dir / "server.key"});
        inet::StartManager();
        const std::string port = std::to_string(server->port());
        std::vector<std::string> map;
        // Each entry leads port 443 of a name to the server's loopback port. Names under .invalid
        // do not resolve, so a request that got past this map would fail rather than reach a real
        // host. The URLs keep their usual form without a port.
        for (const char* host : {"api.releases.invalid", "dl.releases.invalid", "other.releases.invalid",
                                 "www.deridod.invalid", "ytdl.invalid"})
            map.push_back(std::string(host) + ":443:127.0.0.1:" + port);
        inet::SetTestNetworkHooks(map, ca.dir / "ca.pem");
    }
    // Undoes SetUp in reverse: first the network hooks, then the manager, and the server last,
    // when no transfer can still be using it.
    void TearDown() override {
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
        server.reset();
        // Cleared here too, since a failed assertion can end a test before its own reset and the
        // hook would then act in the tests that follow.
        extbin::SetManagedRenameForTest({});
        core().profile_path = m_saved_profile;
        // A variable that was not set before is removed again instead of being left empty, because
        // the two can be read differently.
        if (m_saved_tmpdir)
            ::setenv("TMPDIR", m_saved_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The release JSON: tag, the assets' names and addresses.
    std::string Release(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& assets,
                        bool with_page = true) {
        // Writes blanks after colons and commas. The update record holds the compact form, so
        // tests must not compare this text with it directly.
        std::string json = "{\"tag_name\": " + JsonText(tag) + ", \"name\": \"yt-dlp " + tag + "\"";
        if (with_page) json += ", \"html_url\": \"https://dl.releases.invalid/page\"";
        json += ", \"assets\": [";
        // Every asset gets the size 3 whatever its real length; the number matters just for the
        // text of the recorded asset object.
        for (std::size_t i = 0; i < assets.size(); ++i)
            json += std::string(i ? ", " : "") + "{\"name\": " + JsonText(assets[i].first) +
                    ", \"size\": 3, \"browser_download_url\": " + JsonText(assets[i].second) + "}";
        return json + "]}";
    }
    // The signature stands before the program in the list, so taking the first asset, or matching
    // the beginning of a name, would pick the wrong one.
    std::string StandardRelease(const std::string& tag = "2023.03.05") {
        return Release(tag, {{"yt-dlp.sig", "https://dl.releases.invalid/sig"},
                             {"yt-dlp", "https://dl.releases.invalid/yt-dlp"},
                             {"SHA2-256SUMS", "https://dl.releases.invalid/sums"}});
    }
    // Routes: the release, the asset (the stub's bytes) and the sums file.
    void WriteRoutes(const std::string& release = {}, const std::string& sums = {},
                     const std::string& extra = {}) {
        // An empty argument stands for the standard content, so a case can change the release or
        // the sums alone. An empty sums file can therefore not be asked for through this function.
        const std::string body = release.empty() ? StandardRelease() : release;
        // Each line is a digest of 64 hex digits, two blanks and a file name. The line for the
        // signature carries a made-up digest that must not be taken for the program's.
        const std::string listed =
            sums.empty() ? Sha256Hex(kStubProgram) + "  yt-dlp\n" + std::string(64, 'a') + "  yt-dlp.sig\n" : sums;
        // Replaces the whole file, so routes from an earlier call are gone unless they are passed
        // again in extra. The program is given as a file to read, while the release and the sums
        // are written into the routes themselves.
        std::ofstream(dir / "routes.json")
            << "{" << JsonText(kReleasePath) << ": {\"status\": 200, \"body\": " << JsonText(body) << "},"
            << "\"/yt-dlp\": {\"status\": 200, \"body_file\": " << JsonText(dir / "yt-dlp") << "},"
            << "\"/sums\": {\"status\": 200, \"body\": " << JsonText(listed) << "}"
            << (extra.empty() ? "" : "," + extra) << "}";
    }
    // Counts the log lines whose path equals the given one in full: "/yt-dlp" does not count
    // "/repos/yt-dlp/yt-dlp/releases/latest". On the way it checks that each request came from
    // loopback. Before the first request there may be no log, which gives 0. The count runs over
    // the whole test, not since the last call.
    int Requests(const std::string& path) {
        std::ifstream log(dir / "requests.log");
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            EXPECT_EQ(line.rfind("127.0.0.1 ", 0), 0u) << line;
            if (line.substr(line.find(' ') + 1) == path) ++count;
        }
        return count;
    }
    std::string CacheDir() { return profile.path() + "/tam_deridod/cache/managed"; }
    std::string RecordFile() { return CacheDir() + "/" + kIdText + ".version"; }
    // The package carries the version after the id. The staging folder in the same place is named
    // by the id alone, so the two do not collide.
    std::string Package(const std::string& version = "2023.03.05") { return CacheDir() + "/" + kIdText + "-" + version; }
    std::string InstalledDir() { return profile.path() + "/tam_deridod/managed/" + kIdText; }
    std::vector<std::string> Popups() { return g_popups.get_static_instance().Take(); }

    // A new object has nothing waiting. Whatever it reuses from an earlier one must come from
    // files in the cache folder, which is what several tests rely on.
    std::shared_ptr<extbin::Managed> MakeManaged() {
        return std::make_shared<extbin::Managed>(extbin::kYtdlId, extbin::YtdlDownloadUrl,
                                                 extbin::Managed::Format::executable, extbin::kYtdlFileName);
    }

    TestDir profile, dir;
    std::unique_ptr<kvtest::scriptedServer> server;

private:
    std::string m_saved_profile;
    // Without a value when TMPDIR was not set at the start of the test.
    std::optional<std::string> m_saved_tmpdir;
};

// Runs the request of location 2 into a fresh record; the error text, or
// empty.
std::string RunRelease(file_info& info) {
    // Turns every standard exception into its text and loses its type, so tests that care for the
    // type run the request themselves. After an error the record may hold fields written before
    // the throw; callers check this too.
    try {
        extbin::YtdlAcfuRequestGithub(2).Run(info, *util::abort::never());
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

// ---- release requests ----

TEST(ReleaseReply, NumbersKeepTheirDigitsAndARealBeyondTheDoubleRangeIsRefused) {
    // The first two rows sit outside or at the edge of 64 bits: 30 digits, the largest unsigned
    // and the smallest signed value. An integer of 401 digits is refused like 1e400, and 1.8e308
    // lies just above the largest double, about 1.797e308. Offsets count from 0: in the text with
    // "size" the number starts at 9, after the brace, the six characters of the name, the colon
    // and the blank.
    const struct {
        std::string body;
        const char* compact; // nullptr: refused with error
        const char* error;
    } cases[] = {
        {"{\"id\": 123456789012345678901234567890}", "{\"id\":123456789012345678901234567890}", nullptr},
        {"{\"id\": 18446744073709551615, \"n\": -9223372036854775808}",
         "{\"id\":18446744073709551615,\"n\":-9223372036854775808}", nullptr},
        {"[66666666196661994270, 0.1]", "[66666666196661994270,0.1]", nullptr},
        {"{\"size\": 1e400}", nullptr, "error(9): Number too big to be stored in double."},
        {"[-1e400]", nullptr, "error(1): Number too big to be stored in double."},
        {"[1" + std::string(400, '0') + "]", nullptr, "error(1): Number too big to be stored in double."},
        {"{\"size\": 1.8e308}", nullptr, "error(9): Number too big to be stored in double."},
        {"[1] // note", nullptr, "error(4): The document root must not be followed by other values."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            const std::string compact = acfu::reply::Compact(acfu::reply::Parse(c.body));
            // A row that expects an error but is read compares with "(refused)" and fails visibly.
            // The handler does the reverse with "(read)", so neither outcome can slip by.
            EXPECT_EQ(compact, c.compact ? c.compact : "(refused)");
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_EQ(std::string(e.what()), c.error ? c.error : "(read)");
        }
    }
}

TEST_F(Updates, ReleaseRepliesAreReadOrRefusedWithTheirTexts) {
    const std::string release = StandardRelease();
    {
        file_info_impl info;
        EXPECT_EQ(RunRelease(info), "");
        EXPECT_STREQ(info.meta_value_by_name("version"), "2023.03.05");
        EXPECT_STREQ(info.meta_value_by_name("download_page"), "https://dl.releases.invalid/page");
        EXPECT_STREQ(info.meta_value_by_name("download_url"), "https://dl.releases.invalid/yt-dlp");
        // Compares with the compact form of the same reply, because blanks are dropped on writing.
        EXPECT_EQ(std::string(info.info_value_at(info.find_info_field("release"))),
                  acfu::reply::Compact(acfu::reply::Parse(release)));
        // The members come out in the order of their names, not in the order of the reply, where
        // "name" stood first. The size is the constant that Release writes.
        EXPECT_EQ(std::string(info.info_value_at(info.find_info_field("asset"))),
                  "{\"browser_download_url\":\"https://dl.releases.invalid/yt-dlp\",\"name\":\"yt-dlp\",\"size\":3}");
    }
    // The route is JSON whose "body" is itself JSON text in a C++ literal, hence the stacked
    // backslashes. Replies with status 404 or 502 are parsed like the others, so their error
    // depends on whether the body can be read: "Not Found" comes from the body, "error(0)" from an
    // HTML page.
    struct Case {
        const char* what;
        std::string route;
        std::string error;
        // Tells whether "version" is in the record afterwards, also when the request failed.
        // ProcessRelease writes the version before it asks for "html_url", so the case without
        // that member ends in an error and still leaves a version.
        bool version_written;
    } cases[] = {
        {"no assets", "{\"status\": 200, \"body\": \"{\\\"tag_name\\\": \\\"v1\\\", \\\"html_url\\\": \\\"https://p\\\"}\"}",
         "", true},
        {"404 with a message", "{\"status\": 404, \"body\": \"{\\\"message\\\":\\\"Not Found\\\"}\"}", "Not Found",
         false},
        {"HTML error page", "{\"status\": 502, \"body\": \"<html><body>bad gateway</body></html>\"}",
         "error(0): Invalid value.", false},
        {"HTML with 200", "{\"status\": 200, \"body\": \"<html></html>\"}", "error(0): Invalid value.", false},
        {"empty body", "{\"status\": 200, \"body\": \"\"}", "error(0): The document is empty.", false},
        {"root array", "{\"status\": 200, \"body\": \"[]\"}", "unexpected JSON schema", false},
        {"no html_url", "{\"status\": 200, \"body\": \"{\\\"tag_name\\\": \\\"v2\\\"}\"}", "unexpected JSON schema",
         true},
        {"no reason phrase", "{\"status_line\": \"HTTP/1.1 200\", \"body\": \"{}\"}",
         "unexpected response; HTTP status: HTTP/1.1 200", false},
        {"byte-order mark", "{\"status\": 200, \"body\": \"\\ufeff{\\\"tag_name\\\": \\\"v3\\\", \\\"html_url\\\": \\\"x\\\"}\"}",
         "", true},
        {"text after the root", "{\"status\": 200, \"body\": \"{} x\"}",
         "error(3): The document root must not be followed by other values.", false},
        {"nested 100,000 deep", "{\"status\": 200, \"body\": \"" + std::string(100000, '[') + "\"}",
         "error(513): Terminate parsing due to Handler error.", false},
        {"nested 512 deep",
         "{\"status\": 200, \"body\": \"" + std::string(512, '[') + std::string(512, ']') + "\"}",
         "unexpected JSON schema", false},
    };
    // The nesting cases mark the limit from both sides. 512 open arrays are read and then refused
    // as a root that is no object; of 100,000 the reader stops at offset 513, so depth costs no
    // stack.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "routes.json") << "{" << JsonText(kReleasePath) << ": " << c.route << "}";
        file_info_impl info;
        EXPECT_EQ(RunRelease(info), c.error);
        EXPECT_EQ(info.find_meta_field("version") != field_not_found, c.version_written);
        // The two succeeding cases have no "assets" member. ProcessRelease takes that as nothing
        // to choose from and still writes the release itself.
        if (c.error.empty()) {
            EXPECT_NE(info.find_info_field("release"), field_not_found);
            EXPECT_EQ(info.find_info_field("asset"), field_not_found);
            EXPECT_EQ(info.find_meta_field("download_url"), field_not_found);
        }
    }
    // The kinds: a data error for the reply, a logic error for its shape.
    std::ofstream(dir / "routes.json") << "{" << JsonText(kReleasePath) << ": {\"status\": 404, \"body\": \"{}\"}}";
    // The reply "{}" has no "message", so the error is made from the status line; its type must be
    // the same as for a reply that explains itself.
    file_info_impl info;
    EXPECT_THROW(extbin::YtdlAcfuRequestGithub(2).Run(info, *util::abort::never()), tamberlyne_io::exception_io_data);
}

namespace {
// The list form with a release test: "name" holds the word, any case.
struct ListConf {
    std::string url;
    std::string GetUrl() const { return url; }
    // Matches ".zip" anywhere in the name and takes an asset without a text name as unfit. In the
    // list below "f.7z" is passed over and "f_x64.zip" is taken.
    bool IsAcceptableAsset(const util::json::Value& asset) const {
        const util::json::Value* name = acfu::reply::Member(asset, "name");
        return name && name->is_string() && name->get_str().find(".zip") != std::string::npos;
    }
    bool IsAcceptableRelease(const util::json::Value& release) const {
        // Needs no null test: ProcessReply asks this only for objects whose "name" is a text. A
        // caller outside that path would have to check first.
        std::string name = acfu::reply::Member(release, "name")->get_str();
        // std::tolower is defined for values of unsigned char and EOF, so a byte above 127 must be
        // converted before the call.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return name.find("vsfilter") != std::string::npos;
    }
};
} // namespace

TEST_F(Updates, TheListFormTakesTheFirstReleaseWhoseNameHoldsTheWord) {
    // Four entries, one step of the loop each: the first has a number as its name and is skipped,
    // the second fails the release test, the third passes. The fourth would pass as well, which
    // makes the expected version "3" a proof that the loop stops at the first match.
    const std::string list =
        "[{\"name\": 5, \"tag_name\": \"0\"}, {\"name\": \"other\", \"tag_name\": \"1\", \"html_url\": \"a\"},"
        " {\"name\": \"xy-VSFilter 3\", \"tag_name\": \"3\", \"html_url\": \"b\","
        "  \"assets\": [{\"name\": \"f.7z\"}, {\"name\": \"f_x64.zip\", \"browser_download_url\": \"https://z\"}]},"
        " {\"name\": \"VSFilter 2\", \"tag_name\": \"2\", \"html_url\": \"c\"}]";
    std::ofstream(dir / "routes.json") << "{\"/list\": {\"status\": 200, \"body\": " << JsonText(list)
                                       << "}, \"/none\": {\"status\": 200, \"body\": \"[{\\\"name\\\": \\\"x\\\"}]\"}}";
    acfu::github_releases<ListConf> request(ListConf{"https://api.releases.invalid/list"});
    file_info_impl info;
    request.Run(info, *util::abort::never());
    EXPECT_STREQ(info.meta_value_by_name("version"), "3");
    EXPECT_STREQ(info.meta_value_by_name("download_url"), "https://z");
    file_info_impl none;
    acfu::github_releases<ListConf>(ListConf{"https://api.releases.invalid/none"}).Run(none, *util::abort::never());
    // No match is no error: Run returns normally and the record stays empty.
    EXPECT_EQ(none.count_meta_fields() + none.count_info_fields(), 0u);
    try {
        // The same reply given to the single-release form, which wants an object as its root, must
        // end in the shape error before anything is written.
        acfu::github_latest_release<ListConf>(ListConf{"https://api.releases.invalid/list"}).Run(none, *util::abort::never());
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "unexpected JSON schema");
    }
}

TEST_F(Updates, AnHttp2ReplyCountsByItsStatusCode) {
    // The two rules side by side. After HTTP/1.x the text behind the first blank must begin with
    // "200 ", so "HTTP/1.1 200" fails; for HTTP/2 the digits alone decide, with or without a blank
    // after them.
    EXPECT_TRUE(acfu::reply::IsSuccessStatus("HTTP/2 200"));
    EXPECT_TRUE(acfu::reply::IsSuccessStatus("HTTP/2 200 "));
    EXPECT_TRUE(acfu::reply::IsSuccessStatus("HTTP/1.1 200 OK"));
    EXPECT_FALSE(acfu::reply::IsSuccessStatus("HTTP/1.1 200"));
    EXPECT_FALSE(acfu::reply::IsSuccessStatus("HTTP/2 2000"));
    EXPECT_FALSE(acfu::reply::IsSuccessStatus("HTTP/2 404"));
    // nghttpd serves the release as a file over h2.
    const std::string docs = dir / "docs";
    fs::create_directories(docs + "/repos/yt-dlp/yt-dlp/releases");
    // Another tag than the usual server's 2023.03.05, so the version read at the end shows which
    // of the two servers answered.
    std::ofstream(docs + kReleasePath) << StandardRelease("2024.01.02");
    const unsigned port = kvtest::freePort();
    const Authority& ca = TheAuthority();
    kvtest::childProcess h2({"nghttpd", "--htdocs=" + docs, "-a", "127.0.0.1", std::to_string(port),
                             ca.dir / "server.key", ca.dir / "server.pem"},
                            dir / "nghttpd.out");
    // Waits until this very child listens on the port. Without that, the request could come too
    // early or reach some other program that took the port meanwhile.
    ASSERT_TRUE(inet_test::waitFor([&] { return kvtest::listensHere(h2.pid(), port); }, 30));
    // Takes the place of the map from SetUp: the release host now leads to nghttpd, with the same
    // authority vouching for the same certificate.
    inet::SetTestNetworkHooks({"api.releases.invalid:443:127.0.0.1:" + std::to_string(port)}, ca.dir / "ca.pem");
    file_info_impl info;
    EXPECT_EQ(RunRelease(info), "");
    EXPECT_STREQ(info.meta_value_by_name("version"), "2024.01.02");
}

// ---- the update record ----

TEST_F(Updates, TheRecordIsReusedForSixtySecondsAndFetchedOtherwise) {
    // Starts with an empty info each time, so the version it returns can come just from the record
    // on disk or from the server. The request count tells which of the two it was.
    const auto get = [] {
        file_info_impl info;
        extbin::GetUpdateInfo(extbin::kYtdlId, info, *util::abort::never());
        return std::string(info.meta_value_by_name("version"));
    };
    EXPECT_EQ(get(), "2023.03.05");
    EXPECT_EQ(Requests(kReleasePath), 1);
    ASSERT_TRUE(fs::exists(RecordFile()));
    // The name with ".part" must not remain once the record is in place.
    EXPECT_FALSE(fs::exists(RecordFile() + ".part"));
    // 59 seconds is still fresh and leaves the count at 1; 61 seconds below is too old and raises
    // it to 2.
    SetAge(RecordFile(), 59);
    EXPECT_EQ(get(), "2023.03.05");
    EXPECT_EQ(Requests(kReleasePath), 1);
    SetAge(RecordFile(), 61);
    get();
    EXPECT_EQ(Requests(kReleasePath), 2);
    // A record dated one hour ahead counts as unusable rather than as very fresh. Otherwise a
    // clock once set wrong could keep an old answer alive for a long time.
    SetAge(RecordFile(), -3600);
    get();
    EXPECT_EQ(Requests(kReleasePath), 3);
    // A fresh record without a version.
    std::ofstream(RecordFile(), std::ios::trunc) << "TLYNREC1\n";
    get();
    // The file was written just now, so its age alone would allow reuse; the absent version is
    // what forces the request.
    EXPECT_EQ(Requests(kReleasePath), 4);
    extbin::ForgetUpdateInfo(extbin::kYtdlId);
    EXPECT_FALSE(fs::exists(RecordFile()));
    extbin::ForgetUpdateInfo(extbin::kYtdlId); // nothing there: no error

    // Registers a source whose CreateRequest returns null under this id. The lookup succeeds, and
    // the error comes from the step after it.
    g_no_request.get_static_instance().Set(kNoRequestId, util::Version{1, 0, 0, 0, 0}, false);
    file_info_impl info;
    try {
        extbin::GetUpdateInfo(kNoRequestId, info, *util::abort::never());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "source does not provide the way to check for update");
    }
    try {
        // The id is 9 in its three leading numbers and in the first of the eight bytes, the rest
        // being zero. The expected text shows the padding of each group.
        extbin::FindAcfuSource(GUID{9, 9, 9, {9}});
        ADD_FAILURE();
    } catch (const zcl::exception_invalid_params& e) {
        EXPECT_STREQ(e.what(), "unregistered source: 00000009-0009-0009-0900-000000000000");
    }
    EXPECT_FALSE(extbin::HasAcfuSource(GUID{9, 9, 9, {9}}));
    EXPECT_TRUE(extbin::HasAcfuSource(extbin::kYtdlId));
}

TEST_F(Updates, TheAssetAddressComesFromTheRecordedAsset) {
    file_info_impl info;
    // Gives the text of the corrupt-file error, or an empty string when an address was found. Any
    // other exception type leaves the lambda and fails the test.
    const auto error = [&] {
        try {
            extbin::AssetDownloadUrl(&info);
            return std::string();
        } catch (const tamberlyne_io::exception_io_file_corrupted& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(error(), "response does not contain asset info");
    // An array, a text that is no JSON, an address that is a number and an object without one all
    // give the same message: the parser's own error does not get through to the caller.
    for (const char* asset : {"[1]", "not json", "{\"browser_download_url\": 5}", "{}"}) {
        info.replace_info_field("asset", asset);
        EXPECT_EQ(error(), "asset does not have browser_download_url") << asset;
    }
    info.replace_info_field("asset", "{\"browser_download_url\": \"https://a/b\"}");
    EXPECT_EQ(extbin::AssetDownloadUrl(&info), "https://a/b");
}

// ---- the check ----

TEST_F(Updates, TheCheckAsksToDownloadANewerVersionAndSaysWhenNoneIs) {
    auto managed = MakeManaged();
    auto& boxes = g_boxes.get_static_instance();
    auto& runner = g_runner.get_static_instance();
    // Yes makes the check go straight on to the download within the same call, so both are
    // finished when CheckForUpdates returns.
    boxes.answer = popup_message_v3::buttonYes;
    // The answer belongs to the page the check was started from, not to
    // the progress window, which goes right after the check.
    const platform::window_handle page{0x5a6e}, progress{0x9e0f};
    runner.progress_window = progress;
    // Emptied so that the comparison below sees just the windows of this check and its download.
    runner.parents.clear();
    extbin::CheckForUpdates(extbin::kYtdlId, page, managed);
    runner.progress_window = {};
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].parent, page);
    EXPECT_EQ(runner.parents, (std::vector<platform::window_handle>{page, page}))
        << "the check, then the download";
    EXPECT_EQ(boxes.boxes[0].message, "Newer version 2023.03.05 is available on the server\n\nDownload it?");
    EXPECT_EQ(boxes.boxes[0].buttons, popup_message_v3::buttonYes | popup_message_v3::buttonNo);
    EXPECT_EQ(boxes.boxes[0].icon, popup_icon::question);
    // Yes downloaded, reusing the record of the check.
    EXPECT_EQ(managed->waiting, Package());
    // The download needs the release as well but finds the record the check wrote moments before,
    // so one request serves both.
    EXPECT_EQ(Requests(kReleasePath), 1);
    EXPECT_EQ(Requests("/yt-dlp"), 1);
    EXPECT_EQ(g_runner.get_static_instance().titles.back(), "Downloading...");

    // Now the registered version equals the release. Equal is not newer, so the check ends with an
    // information box. With null in place of the managed copy the check still gives this answer.
    extbin::TheYtdlAcfuSource().Set(extbin::kYtdlId, util::Version{2023, 3, 5, 0, 0}, true);
    extbin::CheckForUpdates(extbin::kYtdlId, {}, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].message, "No update needed");
    EXPECT_EQ(boxes.boxes[1].icon, popup_icon::information);
    EXPECT_EQ(g_runner.get_static_instance().titles.back(), "Checking for updates...");
    EXPECT_TRUE(Popups().empty());

    // Without this the record from the first check would answer within its sixty seconds and the
    // 404 route would not be asked.
    extbin::ForgetUpdateInfo(extbin::kYtdlId);
    std::ofstream(dir / "routes.json") << "{" << JsonText(kReleasePath)
                                       << ": {\"status\": 404, \"body\": \"{\\\"message\\\":\\\"Not Found\\\"}\"}}";
    extbin::CheckForUpdates(extbin::kYtdlId, {}, managed);
    // An error is shown as a popup and not as a box, so the number of boxes stays at 2.
    EXPECT_EQ(Popups(), std::vector<std::string>{"Check for updates: Not Found"});
    EXPECT_EQ(boxes.boxes.size(), 2u);

    std::ofstream(dir / "routes.json") << "{" << JsonText(kReleasePath) << ": {\"silent\": true}}";
    // The server takes the request and stays silent until the runner aborts after 300 ms. An abort
    // is the user's wish and no error: neither a popup nor a box may follow.
    g_runner.get_static_instance().abort_after_ms = 300;
    extbin::CheckForUpdates(extbin::kYtdlId, {}, managed);
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

// ---- the verified download ----

TEST_F(Updates, TheProgressWindowShowsAtOnceAndTakesTheFocusForAScreenReader) {
    // Abort, the progress bar; without a reader also a delayed show and no
    // focus. The automatic mode asks the desktop, whose session bus here
    // has no reader.
    struct Case {
        AdaptForSr setting;
        // Without a screen reader both masks grow by the same 384: 5 becomes 389 and 1 becomes
        // 385. The two columns differ by 4 throughout.
        uint32_t download, check;
    };
    // Restored at the end, since the loop sets the option to each mode in turn.
    const AdaptForSr saved = settings::ui_adapt_for_sr.get();
    for (const Case& c : {Case{AdaptForSr::always, 5u, 1u}, Case{AdaptForSr::never, 389u, 385u},
                          Case{AdaptForSr::auto_, 389u, 385u}}) {
        settings::ui_adapt_for_sr.set(c.setting);
        auto managed = MakeManaged();
        // Each round has a new Managed with nothing waiting, so the progress window is run again
        // even though the package of the first round is still in the cache.
        managed->StartDownload({});
        EXPECT_EQ(g_runner.get_static_instance().flags.back(), c.download) << static_cast<int>(c.setting);
        // Registered as up to date, so that the check ends after its own progress run and the last
        // recorded flags are those of the check.
        extbin::TheYtdlAcfuSource().Set(extbin::kYtdlId, util::Version{2023, 3, 5, 0, 0}, true);
        extbin::CheckForUpdates(extbin::kYtdlId, {}, nullptr);
        EXPECT_EQ(g_runner.get_static_instance().flags.back(), c.check) << static_cast<int>(c.setting);
        extbin::ForgetUpdateInfo(extbin::kYtdlId);
    }
    settings::ui_adapt_for_sr.set(saved);
}

TEST_F(Updates, AMatchingAssetBecomesAWaitingPackage) {
    auto managed = MakeManaged();
    managed->StartDownload({});
    EXPECT_TRUE(Popups().empty());
    ASSERT_EQ(managed->waiting, Package());
    // Byte for byte what the server sent, under the name with the version. The digest kept beside
    // it is the published one, which Apply compares against later.
    EXPECT_EQ(read_file(Package()), kStubProgram);
    EXPECT_EQ(managed->waiting_sha256, Sha256Hex(kStubProgram));
    // A second Download while one waits does nothing.
    const std::size_t runs = g_runner.get_static_instance().titles.size();
    // The number of titles counts the progress runs, so an unchanged number means that the second
    // call returned before starting one.
    managed->StartDownload({});
    EXPECT_EQ(g_runner.get_static_instance().titles.size(), runs);
    // After Reset the verified package is reused without a transfer.
    managed->DropPendingDownload();
    managed->StartDownload({});
    EXPECT_EQ(managed->waiting, Package());
    // Still the one transfer from the beginning: the package on disk was checked against the
    // published digest and taken over.
    EXPECT_EQ(Requests("/yt-dlp"), 1);
    // A cached package whose bytes changed is fetched again.
    managed->DropPendingDownload();
    std::ofstream(Package(), std::ios::trunc) << "changed";
    managed->StartDownload({});
    // The digest of "changed" does not match the published one, so the file is fetched anew and
    // overwritten instead of being trusted for its name.
    EXPECT_EQ(Requests("/yt-dlp"), 2);
    EXPECT_EQ(read_file(Package()), kStubProgram);
}

TEST_F(Updates, UnverifiedDownloadsAreRefusedAndLeaveNothing) {
    // An installed copy that must stay as it is.
    fs::create_directories(InstalledDir());
    std::ofstream(InstalledDir() + "/yt-dlp") << "installed";
    // Dates the copy 1000 seconds back. Modification times are compared in whole seconds at the
    // end, so a rewrite within the same second as its creation would otherwise go unnoticed.
    SetAge(InstalledDir() + "/yt-dlp", 1000);
    struct stat before {};
    ::stat((InstalledDir() + "/yt-dlp").c_str(), &before);

    // Well formed and listed under the right name, just with another digest: the case reaches the
    // comparison instead of failing on the format.
    const std::string wrong = std::string(64, 'b') + "  yt-dlp\n";
    const std::string https_asset = "https://dl.releases.invalid/yt-dlp";
    // An empty sums text means the standard list from WriteRoutes, not an empty file. A release
    // built by hand without the sums asset never leads to that list, although its route exists.
    struct Case {
        const char* what;
        std::string release;
        std::string sums;
        std::string popup;
    } cases[] = {
        {"wrong digest", StandardRelease(), wrong, "Download: SHA-256 mismatch for yt-dlp"},
        {"no sums asset", Release("2023.03.05", {{"yt-dlp", https_asset}}), "",
         "Download: no published SHA-256 for yt-dlp"},
        {"sums without the asset", StandardRelease(), std::string(64, 'c') + "  other\n",
         "Download: no published SHA-256 for yt-dlp"},
        {"http asset",
         Release("2023.03.05", {{"yt-dlp", "http://dl.releases.invalid/yt-dlp"},
                                {"SHA2-256SUMS", "https://dl.releases.invalid/sums"}}),
         "", "Download: only https addresses are accepted"},
        {"http sums",
         Release("2023.03.05", {{"yt-dlp", https_asset}, {"SHA2-256SUMS", "http://dl.releases.invalid/sums"}}), "",
         "Download: only https addresses are accepted"},
        {"redirect to http",
         Release("2023.03.05", {{"yt-dlp", "https://dl.releases.invalid/away"},
                                {"SHA2-256SUMS", "https://dl.releases.invalid/sums"}}),
         "", "Download: only https addresses are accepted"},
        {"certificate for another name",
         Release("2023.03.05", {{"yt-dlp", "https://other.releases.invalid/yt-dlp"},
                                {"SHA2-256SUMS", "https://dl.releases.invalid/sums"}}),
         "",
         "Download: SSL peer certificate or SSH remote key was not OK (60)"},
        {"tag climbing out", StandardRelease("../x"), "", "Download: unexpected version text"},
        {"tag with a slash", StandardRelease("a/b"), "", "Download: unexpected version text"},
        {"unversioned tag", StandardRelease("latest"), "", "Download: unexpected version text"},
        {"empty asset, not listed",
         Release("2023.03.05", {{"yt-dlp", "https://dl.releases.invalid/empty"},
                                {"SHA2-256SUMS", "https://dl.releases.invalid/sums"}}),
         Sha256Hex(kStubProgram) + "  other\n", "Download: no published SHA-256 for yt-dlp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record of the previous case is seconds old and would be used in place of the new
        // release.
        extbin::ForgetUpdateInfo(extbin::kYtdlId);
        // Both extra routes are served in every case, but just the cases whose asset names them
        // get there. "/away" answers over https and points to an http address, so the rule on
        // addresses must also hold for the target of a redirect.
        WriteRoutes(c.release, c.sums,
                    "\"/away\": {\"status\": 302, \"headers\": [[\"Location\", \"http://dl.releases.invalid/yt-dlp\"]]},"
                    "\"/empty\": {\"status\": 200, \"body\": \"\"}");
        auto managed = MakeManaged();
        managed->StartDownload({});
        EXPECT_EQ(Popups(), std::vector<std::string>{c.popup});
        EXPECT_FALSE(managed->waiting.has_value());
        std::error_code ignored;
        std::vector<std::string> left;
        // The update record may stay, since the release itself was read properly. Anything else in
        // the folder, such as a partly written package, counts as left over.
        if (fs::is_directory(CacheDir()))
            for (const auto& entry : fs::directory_iterator(CacheDir()))
                if (entry.path().extension() != ".version") left.push_back(entry.path().filename().string());
        // The text after << is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(left.empty()) << left.front();
        // A tag such as "../x" used in a path could place a file outside the managed folder; these
        // are the two levels above it.
        EXPECT_FALSE(fs::exists(profile.path() + "/tam_deridod/cache/x"));
        EXPECT_FALSE(fs::exists(profile.path() + "/tam_deridod/x"));
    }
    struct stat after {};
    ::stat((InstalledDir() + "/yt-dlp").c_str(), &after);
    EXPECT_EQ(read_file(InstalledDir() + "/yt-dlp"), "installed");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The log covers all cases together. The others either ask for a different path or are refused
    // before the program is requested, so a higher count would mean that some check moved behind
    // the transfer.
    EXPECT_EQ(Requests("/yt-dlp"), 1); // only the wrong digest's transfer
}

TEST_F(Updates, LocationZeroKeepsItsCheckButCannotDownload) {
    settings::ytdl_location.set(extbin::YtdlLocation::ytdl_site);
    // This location reads its version out of a web page, so the page is added to the standard
    // routes. The expected version is the text between the "v" and the closing parenthesis.
    WriteRoutes({}, {}, "\"/\": {\"status\": 200, \"body\": \"<p>Latest (v2023.03.05) downloads: here</p>\"}");
    file_info_impl info;
    extbin::GetUpdateInfo(extbin::kYtdlId, info, *util::abort::never());
    EXPECT_STREQ(info.meta_value_by_name("version"), "2023.03.05");
    auto managed = MakeManaged();
    managed->StartDownload({});
    // The version was found, yet the download is refused with a text of its own, and nothing is
    // left waiting.
    EXPECT_EQ(Popups(), std::vector<std::string>{"Download: not available on this system"});
    EXPECT_FALSE(managed->waiting.has_value());
}

// ---- Apply and the start-up step ----

TEST_F(Updates, ApplyStagesAVerifiedCopyAndTheNextStartMovesItIn) {
    auto managed = MakeManaged();
    managed->StartDownload({});
    ASSERT_TRUE(managed->waiting.has_value());
    managed->Apply();
    // Staging uses the folder named by the id alone and the program's final file name, so the next
    // start can move the folder as a whole.
    const std::string staged = CacheDir() + "/" + kIdText + "/yt-dlp";
    ASSERT_TRUE(fs::exists(staged));
    struct stat st {};
    ::stat(staged.c_str(), &st);
    // The copy must be executable, and by its owner alone. Masking with 07777 takes in the special
    // bits too, so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_file(staged), kStubProgram);
    EXPECT_FALSE(fs::exists(InstalledDir())); // nothing moves while running

    LogRecorder log;
    // Stands for the next start of the program: the staged folder becomes the installed one and
    // disappears from the cache.
    extbin::RunManagedStartup();
    EXPECT_EQ(read_file(InstalledDir() + "/yt-dlp"), kStubProgram);
    EXPECT_FALSE(fs::exists(CacheDir() + "/" + kIdText));
    // Lines beginning with "managed:" report trouble with a staged folder, so a good installation
    // writes none.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("managed:"), std::string::npos) << line;
    // The member then runs the managed copy.
    settings::ytdl_source.set(extbin::YtdlSource::managed);
    extbin::RunYtdlStartup();
    // The stub prints 2023.03.05. The version is kept as numbers, so the leading zeros are gone in
    // the description.
    EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (managed): 2023.3.5");

    // A package changed after its download is not staged.
    std::ofstream(Package(), std::ios::trunc) << "tampered";
    // The object still has its package waiting, and the file was overwritten after it had been
    // verified. Apply checks the bytes again, so a change between download and staging ends in an
    // error with nothing staged.
    managed->Apply();
    EXPECT_EQ(Popups(), std::vector<std::string>{"Could not schedule binary installation: SHA-256 mismatch for yt-dlp"});
    EXPECT_FALSE(fs::exists(CacheDir() + "/" + kIdText));
}

TEST_F(Updates, DeletionsAreMarkedAndRunBeforeInstallations) {
    auto managed = MakeManaged();
    // Stays set through the following calls of Apply, which is why the later steps do not set it
    // again.
    managed->delete_requested = true;
    managed->Apply();
    EXPECT_FALSE(fs::exists(InstalledDir())); // no copy: no marker, no folder
    fs::create_directories(InstalledDir());
    std::ofstream(InstalledDir() + "/yt-dlp") << "old";
    managed->Apply();
    // Apply just leaves a marker inside the installed folder. The folder goes at the next start,
    // when the program in it is not in use.
    EXPECT_TRUE(fs::exists(InstalledDir() + "/.managed-delete"));
    extbin::RunManagedStartup();
    EXPECT_FALSE(fs::exists(InstalledDir()));

    // Both: the old copy goes, the new one comes.
    fs::create_directories(InstalledDir());
    std::ofstream(InstalledDir() + "/yt-dlp") << "old";
    managed->StartDownload({});
    managed->Apply();
    EXPECT_TRUE(fs::exists(InstalledDir() + "/.managed-delete"));
    // The order matters: the marker lies in the old folder and asks for that whole folder to go.
    // Were the staged copy moved in first, the deletion would hit the new one.
    extbin::RunManagedStartup();
    EXPECT_EQ(read_file(InstalledDir() + "/yt-dlp"), kStubProgram);
    EXPECT_FALSE(fs::exists(InstalledDir() + "/.managed-delete"));
}

TEST_F(Updates, AFailedOrEmptyStagingIsReportedAndTheInstalledCopyStays) {
    auto managed = MakeManaged();
    managed->StartDownload({});
    managed->Apply();
    const std::string staged = CacheDir() + "/" + kIdText;
    fs::create_directories(InstalledDir());
    std::ofstream(InstalledDir() + "/yt-dlp") << "installed";
    // Lets every move of a staged folder fail with EBUSY, without needing a file system that is
    // really busy.
    extbin::SetManagedRenameForTest([](const std::string&, const std::string&) { return EBUSY; });
    {
        LogRecorder log;
        extbin::RunManagedStartup();
        std::string text;
        // The expected text is formed by the same function for the same code, so the comparison
        // does not depend on the system's wording.
        uFormatSystemErrorMessage(text, EBUSY);
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("managed: error processing " + staged + ": " + text), std::string::npos)
            << lines.back();
        EXPECT_EQ(log.records().back().severity, util::log::Severity::warning);
    }
    // A failed move keeps the staged copy, so a later start can try again.
    EXPECT_TRUE(fs::exists(staged + "/yt-dlp"));
    // From here on moves really happen, so the next failure is due to the empty folder alone.
    extbin::SetManagedRenameForTest({});

    // A staged folder emptied by someone is not moved in.
    fs::remove(staged + "/yt-dlp");
    {
        LogRecorder log;
        extbin::RunManagedStartup();
        ASSERT_FALSE(log.lines().empty());
        EXPECT_NE(log.lines().back().find("managed: error processing " + staged), std::string::npos);
    }
    // An empty folder moved into place would have replaced a working program with nothing. It is
    // reported and removed from the cache, and the installed copy remains.
    EXPECT_EQ(read_file(InstalledDir() + "/yt-dlp"), "installed");
    EXPECT_FALSE(fs::exists(staged));

    // The package and the record are still in the cache even though the staging folder is gone.
    // Wiping removes the folder itself, and a cache that does not exist counts as empty.
    EXPECT_TRUE(extbin::IsManagedCacheNonEmpty());
    extbin::WipeManagedCache({});
    EXPECT_FALSE(fs::exists(CacheDir()));
    EXPECT_FALSE(extbin::IsManagedCacheNonEmpty());
}

// ---- environment entries and the Information text ----

TEST_F(Updates, EntriesCarryTheMembersDescriptions) {
    auto& member = g_described.get_static_instance();
    const std::size_t count = extbin::env_extbin_info::GetCount();
    ASSERT_GE(count, 2u);
    // The count serves as "not found", since it is one past the last index.
    std::size_t described = count;
    for (std::size_t i = 0; i < count; ++i) {
        // The place of the test's member among the registered ones is not known. Each round gives
        // it a different text and then reads entry i; the text comes back just when i is the
        // member's own place.
        member.description = "marker " + std::to_string(i);
        const extbin::EnvEntry entry = extbin::env_extbin_info::GetEntry(i);
        EXPECT_EQ(entry.key, "env.extbin" + std::to_string(i));
        EXPECT_EQ(entry.type, 4u);
        if (entry.value == member.description) described = i;
    }
    EXPECT_LT(described, count);
    try {
        extbin::env_extbin_info::GetEntry(count);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "requested info item is out of range");
    }
    // Two separators in one line: the split must come at the first, which leaves "1: 2" whole on
    // the indented line.
    member.description = "A: 1: 2";
    // A line feed is put around the whole text so that the entry is also found as its first or
    // last line.
    EXPECT_NE(("\n" + extbin::InformationText() + "\n").find("\nA:\n\t1: 2\n"), std::string::npos);
    member.description = "plain line";
    EXPECT_NE(("\n" + extbin::InformationText() + "\n").find("\nplain line\n"), std::string::npos);
    member.description.clear();
    const std::string text = extbin::InformationText();
    // A member with an empty description leaves no blank line and no line feed at the end, while
    // the exported settings further down still list its entry with an empty value.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_FALSE(!text.empty() && text.back() == '\n');
    EXPECT_NE(cfgex::ExportYaml(true).find("extbin" + std::to_string(described) + ": ''"), std::string::npos);
}

// ---- the report page ----

namespace {
// A recording xdg-open: keeps each opened path with its mode and content.
std::string WriteOpener(const TestDir& dir) {
    const std::string bin = dir / "bin";
    fs::create_directories(bin);
    // The script numbers its calls from 0 by counting the path files already there, so it writes
    // 0.path, 0.mode and 0.page, then 1.path and so on. It copies the page at once because the
    // page is deleted a little later.
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n"
                                        "n=$(ls '" << dir.path() << "/opened' 2>/dev/null | grep -c 'path$')\n"
                                        "mkdir -p '" << dir.path() << "/opened'\n"
                                        "printf '%s\\n' \"$1\" > '" << dir.path() << "/opened/'$n.path\n"
                                        "stat -c %a \"$1\" > '" << dir.path() << "/opened/'$n.mode 2>/dev/null\n"
                                        "cat \"$1\" > '" << dir.path() << "/opened/'$n.page 2>/dev/null\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    return bin;
}

class PathScope {
public:
    // Puts the folder in front of the search path so that the recording xdg-open is found before
    // the system's. The old value is read before it is changed and comes back when the scope ends,
    // also when an assertion leaves the test early.
    explicit PathScope(const std::string& first) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (first + ":" + m_old).c_str(), 1);
    }
    ~PathScope() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}
} // namespace

TEST_F(Updates, TheReportOpensAPrivateRedirectPageThatGoesAway) {
    PathScope path(WriteOpener(dir));
    // A value to look for: the report includes the environment, where a password has to appear as
    // "***" and not as this word.
    settings::net_proxy_pass.set("hunter2");
    // Would end the script element, open another one, close either kind of quoted string and start
    // a new query parameter, if any layer of the page failed to escape it.
    const std::string log = "</script><script>alert(1)</script>\"'&";
    // The lifetime is in milliseconds. The contents are checked on the copies the recording opener
    // made, so the short life does not hurry the checks.
    extbin::SetReportPageLifetimeForTest(500);
    extbin::OpenReportPage(extbin::kContactPage, log);
    extbin::OpenReportPage(extbin::kContactPage, "");
    const std::string opened = dir / "opened";
    const std::string first = Trimmed(read_file(opened + "/0.path"));
    const std::string second = Trimmed(read_file(opened + "/1.path"));
    ASSERT_FALSE(first.empty());
    // Two reports opened one after the other must not share a file, or the second would replace a
    // page the browser may still be reading.
    EXPECT_NE(first, second);
    const std::string temp = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    // The temporary folder loses its trailing slashes first, since the path is built with exactly
    // one. Eight hex digits make the name of each page differ.
    EXPECT_TRUE(std::regex_match(first, std::regex(std::regex_replace(temp, std::regex("/+$"), "") +
                                                   "/tam_deridod_report_redirect_[0-9a-f]{8}\\.html")))
        << first;
    // Readable by the owner alone, because the page carries the log and the environment.
    EXPECT_EQ(Trimmed(read_file(opened + "/0.mode")), "600");

    // The page read back the way a browser would.
    const std::string checker = dir / "check.py";
    // Parses the page with a real HTML parser and takes the query apart again, so the escaping is
    // judged by its result and not by its spelling. The log goes to a file of its own, which lets
    // the test compare it exactly without mixing it into the printed lines.
    std::ofstream(checker) << R"(
import html.parser, sys, urllib.parse
page = open(sys.argv[1]).read()
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.scripts = []; self.link = None; self.refresh = None; self.inside = False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'script': self.scripts.append(''); self.inside = True
        if tag == 'a': self.link = a.get('href')
        if tag == 'meta' and a.get('http-equiv') == 'refresh': self.refresh = a.get('content')
    def handle_endtag(self, tag):
        if tag == 'script': self.inside = False
    def handle_data(self, data):
        if self.inside: self.scripts[-1] += data
p = P(); p.feed(page)
q = urllib.parse.parse_qs(urllib.parse.urlsplit(p.link).query, keep_blank_values=True)
print(len(p.scripts))
print(p.scripts[0].startswith('window.location.href = "') and p.scripts[0].endswith('"'))
print(p.refresh == '0; url=' + p.link)
print(urllib.parse.urlsplit(p.link).scheme + '://' + urllib.parse.urlsplit(p.link).netloc + urllib.parse.urlsplit(p.link).path)
print(sorted(q))
print(q['version'][0])
print('***' in q['env'][0] and 'hunter2' not in q['env'][0])
open(sys.argv[2], 'w').write(q.get('log', [''])[0])
)";
    ASSERT_EQ(std::system(("python3 '" + checker + "' '" + opened + "/0.page' '" + (dir / "log.out") + "' > '" +
                           (dir / "check.out") + "'")
                              .c_str()),
              0);
    // The leading 1 is the number of script elements: a log that broke out of the first would make
    // it 2. The two lines after it say that the script is one plain assignment and that the
    // refresh target equals the link.
    EXPECT_EQ(read_file(dir / "check.out"),
              "1\nTrue\nTrue\n" + std::string(extbin::kContactPage) + "\n['env', 'log', 'version']\n3.9.6\nTrue\n");
    EXPECT_EQ(read_file(dir / "log.out"), log);
    ASSERT_EQ(std::system(("python3 '" + checker + "' '" + opened + "/1.page' '" + (dir / "log2.out") + "' > '" +
                           (dir / "check2.out") + "'")
                              .c_str()),
              0);
    // An empty log is left out of the address altogether. The checker keeps blank parameters, so
    // an empty "log=" would have shown up in the list.
    EXPECT_NE(read_file(dir / "check2.out").find("['env', 'version']"), std::string::npos);
    // Both pages go once their time is up.
    EXPECT_TRUE(inet_test::waitFor([&] { return !fs::exists(first) && !fs::exists(second); }, 30));
    // The lifetime is shared by the whole program, so it is set back for the tests that follow.
    extbin::SetReportPageLifetimeForTest(30000);
}

// ---- the plug-in's own update check ----

namespace {
// Compared byte for byte with the file that is created on demand, including the two kinds of
// quotation marks in its first line.
constexpr const char* kSeed = "<?xml version=\"1.0\" encoding='UTF-8'?>\n<body>\n"
                              "  <version major=\"3\" minor=\"9\" build=\"6\"/>\n</body>\n";

// Takes the attributes ready written, so that a case can leave one out. An empty argument omits
// the whole element, which is different from an element with zeros.
std::string VersionFile(const std::string& release, const std::string& beta = {}) {
    std::string text = "<?xml version=\"1.0\"?>\n<body>\n";
    if (!release.empty()) text += "  <version " + release + "/>\n";
    if (!beta.empty()) text += "  <version_beta " + beta + "/>\n";
    return text + "</body>\n";
}
} // namespace

TEST_F(Updates, TheLocalVersionFileIsSeededAndAgesInUtcSeconds) {
    const std::string local = plugin_update::LocalVersionFilePath();
    ::unlink(local.c_str());
    plugin_update::EnsureLocalVersionFile();
    EXPECT_EQ(read_file(local), kSeed);
    std::ofstream(local, std::ios::trunc) << "kept";
    // The file exists now, so it stays as it is even though its content is no version file at all.
    plugin_update::EnsureLocalVersionFile();
    EXPECT_EQ(read_file(local), "kept");

    // A fixed clock makes the limit exact to the second, whatever time the test runs at.
    const int64_t now = 2000000000;
    plugin_update::SetClockForTest([&] { return now; });
    // 604800 seconds are seven days, and the limit itself already counts as stale while one second
    // less does not. A file dated ten seconds ahead is taken as fresh.
    for (const auto& [age, stale] : {std::pair{604800, true}, {604799, false}, {0, false}, {-10, false}}) {
        struct timespec times[2] = {{now - age, 0}, {now - age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
        EXPECT_EQ(plugin_update::IsStale(local), stale) << age;
    }
    plugin_update::SetClockForTest({});
    // What cannot be read as a file has no age to trust: a path with nothing there, a folder and
    // an empty path are all stale.
    EXPECT_TRUE(plugin_update::IsStale(dir / "missing.xml"));
    EXPECT_TRUE(plugin_update::IsStale(dir.path()));
    EXPECT_TRUE(plugin_update::IsStale(""));
}

TEST_F(Updates, TheAvailableVersionFollowsTheReleaseTheBetaAndTheSetting) {
    const util::Version own = util::kPluginVersion;
    // With betas allowed, 3.10 beta 1 beats the release 3.9.6, but the finished 3.10 beats its own
    // beta 5. A beta element whose beta number is 0 is not offered. A file without the build
    // attribute is unreadable, which is a failure and not the same as "nothing newer".
    struct Case {
        std::string file;
        bool betas;
        bool ok;
        std::string answer;
    } cases[] = {
        {VersionFile("major=\"3\" minor=\"9\" build=\"6\"", "major=\"3\" minor=\"10\" build=\"0\" beta=\"1\""), false,
         true, ""},
        {VersionFile("major=\"3\" minor=\"9\" build=\"6\"", "major=\"3\" minor=\"10\" build=\"0\" beta=\"1\""), true,
         true, "3.10 beta 1"},
        {VersionFile("major=\"3\" minor=\"10\" build=\"0\"", "major=\"3\" minor=\"10\" build=\"0\" beta=\"5\""), true,
         true, "3.10"},
        {VersionFile("major=\"3\" minor=\"9\" build=\"6\"", "major=\"3\" minor=\"11\" build=\"0\" beta=\"0\""), true,
         true, ""},
        {VersionFile("major=\"3\" minor=\"9\" build=\"7\""), false, true, "3.9.7"},
        {VersionFile("major=\"4\" minor=\"0\" build=\"0\""), false, true, "4.0"},
        {VersionFile("major=\"3\" minor=\"9\" build=\"5\""), false, true, ""},
        {VersionFile("major=\"3\" minor=\"8\" build=\"99\""), false, true, ""},
        {VersionFile("major=\"3\" minor=\"9\""), false, false, ""},
        {"<html>not xml", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts with a value that is neither empty nor expected. If the call succeeded without
        // writing its result, the comparison would show 9s.
        util::Version out{9, 9, 9, 9, 9};
        EXPECT_EQ(plugin_update::GetAvailableVersionFromText(c.file, own, c.betas, out, nullptr), c.ok);
        if (c.ok) {
            // Zeros at the end are dropped down to two numbers: 3.10.0 reads "3.10" and 4.0.0
            // reads "4.0", while 3.9.7 keeps all three.
            EXPECT_EQ(plugin_update::IsEmpty(out) ? "" : out.ToString(" beta "), c.answer);
        }
    }
}

TEST_F(Updates, TheVersionFileIsReplacedOnlyByAReadableDownload) {
    const std::string local = plugin_update::LocalVersionFilePath();
    std::ofstream(local, std::ios::trunc) << kSeed;
    // Sets a single route and returns the success flag with its error text, so that both are
    // compared at once; a success must come with an empty text.
    const auto update = [&](const std::string& route) {
        std::ofstream(dir / "routes.json") << "{\"/version.xml\": " << route << "}";
        std::string error;
        const bool ok = plugin_update::UpdateVersionFile(local, *util::abort::never(), error);
        return std::make_pair(ok, error);
    };
    const std::string newer = VersionFile("major=\"3\" minor=\"9\" build=\"7\"");
    EXPECT_EQ(update("{\"status\": 200, \"body\": " + JsonText(newer) + "}"), std::make_pair(true, std::string()));
    EXPECT_EQ(read_file(local), newer);
    // The reply has status 200 and is still refused. The downloaded text must be read successfully
    // before it may replace the local file, or one bad answer would destroy the last good state.
    EXPECT_EQ(update("{\"status\": 200, \"body\": \"<html><body>hello</body></html>\"}"),
              std::make_pair(false, std::string("the server's version file could not be read")));
    EXPECT_EQ(update("{\"status\": 404, \"body\": \"gone\"}"),
              std::make_pair(false, std::string("server error (404) from www.deridod.invalid")));
    EXPECT_EQ(read_file(local), newer);
    // Shortens the limit to 2000 ms so that the silent server is given up on quickly; the usual
    // limit returns right after.
    plugin_update::SetRequestTimeoutForTest(2000);
    EXPECT_EQ(update("{\"silent\": true}"),
              std::make_pair(false, tamberlyne_io::exception_io_win32_ex::format(0x800705B4)));
    plugin_update::SetRequestTimeoutForTest(plugin_update::kRequestTimeoutMs);
    EXPECT_EQ(read_file(local), newer);
    // A refused request has the system's text for an invalid state.
    inet::StopManager();
    EXPECT_EQ(update("{}"), std::make_pair(false, tamberlyne_io::exception_io_win32_ex::format(0x8007139F)));
    // Started again so that TearDown finds a running manager to stop, as after any other test.
    inet::StartManager();
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(dir / "tmp"))
        EXPECT_NE(entry.path().filename().string().rfind("avtmp", 0), 0u) << entry.path();
}

TEST(TempPathAttempts, TenTakenNamesEndTheDraw) {
    std::vector<std::string> made;
    // Every round starts a new generator from the same seed, so all of them draw the same series
    // of names. Round 1 takes the first name, round 2 finds it taken and goes to the second, and
    // round 10 succeeds just with its tenth and last try.
    for (int i = 0; i < 10; ++i) {
        std::mt19937 generator(155);
        made.push_back(util::MakeTempPath("tam_h155_attempts_", "tmp", generator, 10));
    }
    std::mt19937 generator(155);
    // The ten names of the series are now all taken, so ten tries are not enough. Without a limit,
    // the call below goes one draw further and gets the eleventh.
    EXPECT_THROW(util::MakeTempPath("tam_h155_attempts_", "tmp", generator, 10), std::system_error);
    std::mt19937 unlimited(155);
    made.push_back(util::MakeTempPath("tam_h155_attempts_", "tmp", unlimited));
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 11u);
    // The files must stay until here, since their presence is what makes the names taken.
    for (std::string& path : made) util::RemoveTempPath(path);
}

TEST_F(Updates, TheCheckShowsItsResult) {
    std::vector<plugin_update::CheckResult> shown;
    // Keeps a copy of each result instead of opening a window. The lambda refers to the local
    // list, so it has to be taken out again before the test returns.
    plugin_update::SetResultPresenter(
        [&](const plugin_update::CheckResult& r, platform::window_handle) { shown.push_back(r); });
    service_ptr_t<plugin_update::CheckForUpdate> check = service_get_checked<plugin_update::CheckForUpdate>();
    const std::string local = plugin_update::LocalVersionFilePath();
    const std::string name = GetComponentName();

    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 200, \"body\": "
                                       << JsonText(VersionFile("major=\"3\" minor=\"9\" build=\"7\"")) << "}}";
    ::unlink(local.c_str());
    // There is no local file and the server has 3.9.7, so this check has to fetch before it can
    // answer.
    check->RunCheck({});
    EXPECT_EQ(g_runner.get_static_instance().flags.back(), 133u);
    EXPECT_EQ(g_runner.get_static_instance().titles.back(), "Checking for updates...");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, name + " 3.9.6");
    EXPECT_EQ(shown[0].heading, "New version is available");
    EXPECT_EQ(shown[0].text, "Newer version 3.9.7 is available on the server");
    EXPECT_TRUE(shown[0].download_shown && shown[0].download_focused);
    EXPECT_EQ(plugin_update::DownloadPageAddress(), "https://www.deridod.invalid/download/");

    // Nothing newer announced here or on the server.
    std::ofstream(local, std::ios::trunc) << kSeed;
    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 200, \"body\": " << JsonText(kSeed)
                                       << "}}";
    // The first check had stored 3.9.7 in the local file; without writing the seed back, the old
    // announcement would still be reported here.
    check->RunCheck({});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].heading, "No update needed");
    EXPECT_EQ(shown[1].text, "You have the latest " + name + " version");
    EXPECT_FALSE(shown[1].download_shown);

    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 404, \"body\": \"\"}}";
    check->RunCheck({});
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].heading, "Error");
    // The local file again announces nothing newer, so the server is asked and its error is the
    // result shown.
    EXPECT_EQ(shown[2].text, "server error (404) from www.deridod.invalid");

    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"silent\": true}}";
    g_runner.get_static_instance().abort_after_ms = 300;
    check->RunCheck({});
    // Still 3: an aborted check shows nothing, not even an error.
    EXPECT_EQ(shown.size(), 3u);
    plugin_update::SetResultPresenter({});
}

// ---- the plug-in's own update-checker source ----

namespace {
// The plug-in's source as the checker finds it: among the registered
// sources, by its GUID.
acfu::source* FindOwnSource() {
    // Walks through all registered sources of this type, of which the plug-in's is one. A null
    // result means it is not registered, and the tests stop on that before using the pointer.
    service_enum_t<acfu::source> sources;
    for (service_ptr_t<acfu::source> source; sources.next(source);)
        if (source->GetGuid() == zu::kAcfuSourceId) return source.get_ptr();
    return nullptr;
}

// Runs a fresh request of the source; the reported version, or the
// exception's text behind "error: ".
std::string RunOwnRequest(acfu::source& source) {
    // Uses a new request and an empty record per call, so nothing carries over between calls
    // except the local version file. Just the I/O errors are turned into text; another kind of
    // exception fails the test.
    std::unique_ptr<acfu::request> request = source.CreateRequest();
    if (!request) return "no request";
    file_info_impl info;
    try {
        request->Run(info, *util::abort::never());
    } catch (const tamberlyne_io::exception_io& e) {
        return std::string("error: ") + e.what();
    }
    const char* version = info.meta_value_by_name("version");
    return version ? version : "no version";
}
} // namespace

TEST_F(Updates, TheOwnSourceDescribesThePluginInItsOrder) {
    acfu::source* source = FindOwnSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetGuid(), (GUID{0x5D818F39, 0xC68C, 0x4522, {0xBF, 0x43, 0xD9, 0xCF, 0x2F, 0xF7, 0x20, 0x10}}));
    file_info_impl info;
    source->GetInfo(info);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"version", "3.9.6"},
        {"module", "tam_deridod"},
        {"name", GetComponentName()},
        {"download_page", std::string(extbin::kMakerSiteRoot) + "/download/"}};
    // An assertion and not an expectation, because the loop below reads the fields by index.
    ASSERT_EQ(info.count_meta_fields(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(info.meta_field_name_at(i), expected[i].first);
        EXPECT_EQ(info.meta_value_at(i, 0), expected[i].second);
    }
    // The menu stays empty and its command does nothing.
    extbin::Menu menu;
    // 100 is the first command number offered to the source. It adds no item, so no command number
    // is in use and calling one must have no effect.
    source->BuildMenu(menu, 100);
    EXPECT_TRUE(menu.items.empty());
    source->OnMenuCommand(100);
}

TEST_F(Updates, TheOwnSourceComparesOnlyTheFourNumbers) {
    acfu::source* source = FindOwnSource();
    ASSERT_NE(source, nullptr);
    struct Case {
        const char* reported;
        bool newer;
    } cases[] = {{"3.9.7", true},         {"4.0 beta 1", true}, {"release 3.10", true}, {"3.9.6", false},
                 {"3.9.6 beta 4", false}, {"3.8.100", false},   {"3.9.6.1", true}};
    for (const Case& c : cases) {
        file_info_impl info;
        info.replace_meta_field("version", c.reported);
        EXPECT_EQ(source->IsNewer(info), c.newer) << c.reported;
    }
    // A text without any number is logged once and answered with "not newer". A record with no
    // version at all gets the same answer below.
    LogRecorder log;
    file_info_impl words;
    words.replace_meta_field("version", "abc");
    EXPECT_FALSE(source->IsNewer(words));
    EXPECT_EQ(log.count("unexpected version string: abc"), 1);
    file_info_impl none;
    none.replace_meta_field("module", "tam_deridod");
    EXPECT_FALSE(source->IsNewer(none));
}

TEST_F(Updates, TheOwnRequestReadsTheLocalFileAndFetchesOnlyWhenNothingNewerIsKnown) {
    acfu::source* source = FindOwnSource();
    ASSERT_NE(source, nullptr);
    const std::string local = plugin_update::LocalVersionFilePath();
    // A newer release already announced: no request, however old the file.
    std::ofstream(local, std::ios::trunc) << VersionFile("major=\"3\" minor=\"10\" build=\"0\"");
    // Thirty days is far beyond the seven-day limit. The server offers just the seed, so an answer
    // of 3.10 can come from nowhere but the local file.
    SetAge(local, 30 * 86400);
    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 200, \"body\": " << JsonText(kSeed) << "}}";
    EXPECT_EQ(RunOwnRequest(*source), "3.10");
    EXPECT_EQ(Requests("/version.xml"), 0);

    // A fresh file that announces nothing newer is fetched once; the
    // installed version is then the latest.
    std::ofstream(local, std::ios::trunc) << kSeed;
    // The freshness of the file does not spare this request: what counts is that the file names
    // nothing newer. When the server has nothing newer either, the installed version is returned
    // and not an empty answer.
    EXPECT_EQ(RunOwnRequest(*source), "3.9.6");
    EXPECT_EQ(Requests("/version.xml"), 1);

    // The server announces a newer one.
    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 200, \"body\": "
                                       << JsonText(VersionFile("major=\"3\" minor=\"9\" build=\"7\"")) << "}}";
    // The last fetch stored the seed as the local file, so again nothing newer is known and the
    // server is asked a second time.
    EXPECT_EQ(RunOwnRequest(*source), "3.9.7");
    EXPECT_EQ(Requests("/version.xml"), 2);

    // An unreadable answer, and a refused request.
    std::ofstream(local, std::ios::trunc) << kSeed;
    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 404, \"body\": \"\"}}";
    // The server's own error is replaced by one general text, and the local file must come through
    // unchanged.
    EXPECT_EQ(RunOwnRequest(*source), "error: could not check for updates");
    EXPECT_EQ(read_file(local), kSeed);
}

TEST_F(Updates, TheOwnRequestGivesUpOnASilentServerWithinItsTimeLimit) {
    acfu::source* source = FindOwnSource();
    ASSERT_NE(source, nullptr);
    std::ofstream(plugin_update::LocalVersionFilePath(), std::ios::trunc) << kSeed;
    // No abort is set up here, unlike in the tests of the check, so the request has to end by
    // itself.
    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"silent\": true}}";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunOwnRequest(*source), "error: could not check for updates");
    // The request's own 20-s timer ends it; the margin is the request's set-up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    // One entry in the log means that the request was not tried again after its time ran out,
    // which would have doubled the wait.
    EXPECT_EQ(Requests("/version.xml"), 1);
}

TEST_F(Updates, TheUpdateCheckerFindsTheBuiltPluginOutdated) {
    // The server announces 3.10.0; the built module's fresh local file only
    // the installed version.
    std::ofstream(dir / "routes.json") << "{\"/version.xml\": {\"status\": 200, \"body\": "
                                       << JsonText(VersionFile("major=\"3\" minor=\"10\" build=\"0\"")) << "}}";
    // The built module runs in another process, so it gets a profile and settings of its own,
    // apart from those of this test.
    TestDir host;
    const std::string profile = host / "profile";
    fs::create_directories(profile);
    std::ofstream(host / "settings.json") << "{}";
    const std::string out = host / "out.txt";
    // The arguments in order: host program, module, profile, settings, network map, authority and
    // the task. The hooks set in SetUp act in this process alone, so the map and the certificate
    // have to be handed over on the command line.
    const std::vector<std::string> command = {VIDEO_OUTSIDE_HOST,
                                              DERIDOD_MODULE,
                                              profile,
                                              host / "settings.json",
                                              "www.deridod.invalid:443:127.0.0.1:" + std::to_string(server->port()),
                                              TheAuthority().dir / "ca.pem",
                                              "update"};
    ASSERT_EQ(kvtest::runProgram(command, out), 0) << read_file(out);
    std::vector<std::string> lines;
    std::istringstream text(read_file(out));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"installed version=3.9.6", "installed module=tam_deridod",
                                               "installed name=" + std::string(GetComponentName()),
                                               "installed download_page=https://www.deridod.invalid/download/",
                                               "latest=3.10",
                                               "outdated: download at https://www.deridod.invalid/download/"}))
        << read_file(out);
    // The other process talks to the same server, so its request is in the same log. It is exactly
    // one: the fresh local file knew nothing newer.
    EXPECT_EQ(Requests("/version.xml"), 1);
}

TEST_F(Updates, ALyricsComponentFindsTheBuiltPluginsOneSource) {
    TestDir host;
    const std::string profile = host / "profile";
    fs::create_directories(profile);
    std::ofstream(host / "settings.json") << "{}";
    const std::string out = host / "out.txt";
    // Dashes stand in the places of the network map and the certificate, as this task needs no
    // server.
    const std::vector<std::string> command = {VIDEO_OUTSIDE_HOST, DERIDOD_MODULE, profile, host / "settings.json",
                                              "-", "-", "lyrics"};
    ASSERT_EQ(kvtest::runProgram(command, out), 0) << read_file(out);
    // The whole output is compared, so a second source, a changed id or a reference still held at
    // the end would each show as a difference.
    EXPECT_EQ(read_file(out), "source name=" + std::string(GetComponentName()) +
                                  " guid=8EDBF85B-CF70-4A81-8EF6-E481687ADE25 config=1\n"
                                  "prepare item=1\nprepare outside=0\nload=0 calls=6 refs=0\nsources=1\n");
}

// ---- the component record ----

TEST(ComponentRecord, DescribesThePluginAndChecksItsFileName) {
    core();
    // Makes an instance directly instead of looking it up among the services, so the test does not
    // depend on the registration.
    service_ptr_t<plugin_update::ComponentVersion> record(new service_impl_t<plugin_update::ComponentVersion>());
    zcl::stringLite file, version, about;
    record->get_file_name(file);
    record->get_component_version(version);
    record->get_about_message(about);
    EXPECT_STREQ(file.c_str(), "tam_deridod");
    EXPECT_STREQ(version.c_str(), "3.9.6");
    std::vector<std::string> lines;
    std::stringstream text(about.c_str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Guards the fixed indexes below: with fewer lines they would read past the end.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Play Deridod videos and playlists");
    EXPECT_EQ(lines[1], "");
    // The day is padded to two places with a blank, which gives the two blanks before the 4.
    EXPECT_EQ(lines[2], "Release date: Oct  4 2024");
    EXPECT_NE(std::string(about.c_str()).back(), '\n');
    for (const std::string& line : lines) {
        if (line.find("https://") != std::string::npos && line.rfind("  ", 0) == 0) {
            // Looks just at indented lines that hold an address and wants all of these to start in
            // the same column, 17 counted from 0.
            EXPECT_EQ(line.find("https://"), 17u) << line;
        }
    }
    // Compared with what the linked libcurl says about itself at run time, so the text cannot
    // drift from the library in use.
    EXPECT_NE(std::string(about.c_str()).find(curl_version()), std::string::npos);
    EXPECT_EQ(lines.back(), "    use version from range [5.0, 6.0) with SHARED linking (with *.so files)");

    // The name starts after the last slash, backslash or bar. It must then match in full and in
    // case: "TAM_DERIDOD.so", a further ".1" at the end and ".dll" are all refused, while a bare
    // file name without a folder is accepted.
    for (const auto& [path, ok] : {std::pair<const char*, bool>{"/opt/tam/components/tam_deridod.so", true},
                                   {"a|tam_deridod.so", true},
                                   {"c:\\x\\tam_deridod.so", true},
                                   {"tam_deridod.so", true},
                                   {"/x/TAM_DERIDOD.so", false},
                                   {"/x/tam_deridod.so.1", false},
                                   {"/x/tam_deridod.dll", false}})
        EXPECT_EQ(plugin_update::IsInstalledFileName(path), ok) << path;
}
