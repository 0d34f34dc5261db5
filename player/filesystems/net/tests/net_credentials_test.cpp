#include "player/filesystems/net/net_credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/zcl/digests/sha256.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/console.h"

extern char** environ;

namespace {

using namespace tlyn_net;

const bool registered = nettest::registerStore();

service_factory_single_t<nettest::capturedConsole, console_sink> g_console;

std::string stored(const std::string& key) {
    return nettest::harness().store().getConfigStringText(key.c_str(), "");
}

std::string keyOfScope(const std::string& scope) {
    return "net.credentials." + zcl::sha256_hex(zcl::sha256_of(scope.data(), scope.size()));
}

net_credentials lookup(const std::string& url) {
    return net_credentials_lookup(KV::parseUrlOrThrow(url));
}

class NetCredentials : public ::testing::Test {
protected:
    void SetUp() override {
        services_available = true;
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // Every test starts without entries.
        auto names = nettest::harness().store().listNamesByPrefix("net.credentials", false);
        for (std::size_t i = 0; i < names->count(); ++i)
            nettest::harness().store().deleteConfigString(names->item_t<tlyn::string>(i)->c_str());
        g_console.get_static_instance().take();
    }
    kvtest::tempFolder data;
};

TEST_F(NetCredentials, SavingStoresThreeLinesUnderTheScopesDigest) {
    // A password long enough that the protected text cannot hold it by chance.
    const std::string password = "correct-horse-battery-staple";
    ASSERT_TRUE(net_credentials_save("ftp://host/dir/", "bob", password));
    const std::string key = keyOfScope("ftp://host");
    ASSERT_EQ(key.size(), std::string("net.credentials.").size() + 64);
    const std::string value = stored(key);
    const auto first = value.find('\n'), second = value.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << value;
    EXPECT_EQ(value.substr(0, first), "ftp://host");
    EXPECT_EQ(value.substr(first + 1, second - first - 1), "bob");
    const std::string third = value.substr(second + 1);
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(third.find(password), std::string::npos) << "the password is stored protected";

    struct stat info {};
    ASSERT_EQ(::stat(net_credentials_key_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
}

TEST_F(NetCredentials, LookupsFollowTheScope) {
    ASSERT_TRUE(net_credentials_save("ftp://host/dir/", "bob", "pw"));
    ASSERT_TRUE(net_credentials_save("webdav-https://h/share/", "ann", "s3"));
    ASSERT_TRUE(net_credentials_save("ftp://h:21/", "cy", "c1"));
    const struct {
        const char* url;
        const char* user;
        const char* password;
    } cases[] = {
        {"ftp://host/x", "bob", "pw"}, {"FTP://HOST/", "", ""}, // hosts compare as written
        {"ftp://bob@host", "", ""},    {"ftp://host:2121/", "", ""},
        {"https://h/", "ann", "s3"},   {"webdav-https://h:443/other", "ann", "s3"},
        {"http://h/", "", ""},         {"ftp://h/", "cy", "c1"},
        {"ftp://h:21/x", "cy", "c1"},
    };
    for (const auto& c : cases) {
        const net_credentials found = lookup(c.url);
        EXPECT_EQ(found.user, c.user) << c.url;
        EXPECT_EQ(found.password, c.password) << c.url;
    }
}

TEST_F(NetCredentials, AUrlHandedOverSavesThePasswordItCarries) {
    const struct {
        const char* url;
        const char* found_at; // looked up here afterwards
        const char* password; // found there; empty when nothing is saved
    } cases[] = {
        {"http://u:pw@127.0.0.1:8080/private/s.flac", "http://u@127.0.0.1:8080/", "pw"},
        {"smb://ann:a%20b@host/share/s.flac", "smb://ann@host/", "a b"},
        {"webdav-https://cy:c1@h/d/", "https://cy@h/", "c1"},
        {"http://u@127.0.0.1:8081/s.flac", "http://u@127.0.0.1:8081/", ""},
        {"http://127.0.0.1:8082/s.flac", "http://127.0.0.1:8082/", ""},
        {"file://u:pw@host/s.flac", "http://u@host/", ""},
        {"/home/u:pw@host/s.flac", "http://u@host/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(net_credentials_save_from_url(c.url), *c.password != 0) << c.url;
        EXPECT_EQ(lookup(c.found_at).password, c.password) << c.url;
    }
    // Saved once: handing the same URL over again writes nothing.
    EXPECT_FALSE(net_credentials_save_from_url("http://u:pw@127.0.0.1:8080/other.flac"));
}

TEST_F(NetCredentials, SavingTheSamePairTwiceWritesOnce) {
    ASSERT_TRUE(net_credentials_save("ftp://host/", "bob", "pw"));
    const std::string before = stored(keyOfScope("ftp://host"));
    EXPECT_FALSE(net_credentials_save("ftp://host/other", "bob", "pw"));
    EXPECT_EQ(stored(keyOfScope("ftp://host")), before) << "a second write would change the nonce";
    EXPECT_TRUE(net_credentials_save("ftp://host/", "bob", "new"));
    EXPECT_EQ(lookup("ftp://host/").password, "new");
}

TEST_F(NetCredentials, RefusesLineBreaksAndUrlsThatDoNotParse) {
    EXPECT_FALSE(net_credentials_save("ftp://host/", "bo\nb", "pw"));
    EXPECT_FALSE(net_credentials_save("ftp://host/", "bob", "p\nw"));
    EXPECT_FALSE(net_credentials_save("not a url", "bob", "pw"));
    EXPECT_FALSE(net_credentials_save("ftp://ho\rst/", "bob", "pw"));
    EXPECT_EQ(lookup("ftp://host/").user, "");
}

TEST_F(NetCredentials, StoredValuesThatAreShortOrUnprotectedAreReadAsSpecified) {
    const std::string key = keyOfScope("ftp://host");
    const struct {
        const char* value;
        const char* user;
        const char* password;
    } cases[] = {
        {"ftp://host\nbob", "", ""},                          // two lines count as absent
        {"ftp://host\r\nbob\r\nplain pw", "bob", "plain pw"}, // not base64: the password itself
        {"ftp://host\nbob\nAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e", "bob",
         "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e"}, // base64 whose tag fails
        {"ftp://host\nbob\npw\nextra", "bob", "pw"},  // later lines ignored
    };
    for (const auto& c : cases) {
        nettest::harness().store().setConfigString(key.c_str(), c.value);
        const net_credentials found = lookup("ftp://host/");
        EXPECT_EQ(found.user, c.user) << c.value;
        EXPECT_EQ(found.password, c.password) << c.value;
    }
}

TEST_F(NetCredentials, AKeyFileOfAnotherSizeIsNeitherUsedNorReplaced) {
    ASSERT_TRUE(net_credentials_save("ftp://host/", "bob", "pw"));
    const std::string protectedLine =
        stored(keyOfScope("ftp://host")).substr(std::string("ftp://host\nbob\n").size());
    const std::string keyFile = net_credentials_key_file();
    kvtest::writeFile(keyFile, "too short");
    g_console.get_static_instance().take();

    EXPECT_FALSE(net_credentials_save("ftp://other/", "bob", "pw"));
    const auto lines = g_console.get_static_instance().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(keyFile), std::string::npos) << lines[0];
    EXPECT_EQ(lookup("ftp://other/").user, "");
    // The protected form is all a lookup can give now, as for any value that
    // does not unprotect; nothing is lost once the key comes back.
    EXPECT_EQ(lookup("ftp://host/").password, protectedLine);
    EXPECT_EQ(kvtest::readFile(keyFile), "too short");
}

TEST_F(NetCredentials, FillAndEmbedPutSavedAccountsIntoUrls) {
    ASSERT_TRUE(net_credentials_save("http://srv:8080/", "ann", "s3"));
    KV::urlParts link = KV::parseUrlOrThrow("http://srv:8080/a.mp3");
    EXPECT_TRUE(net_credentials_fill_link(link));
    EXPECT_EQ(link.user, "ann");
    EXPECT_EQ(link.password, "s3");
    KV::urlParts withPassword = KV::parseUrlOrThrow("http://x:y@srv:8080/a.mp3");
    EXPECT_FALSE(net_credentials_fill_link(withPassword));
    EXPECT_EQ(withPassword.password, "y");
    KV::urlParts unknown = KV::parseUrlOrThrow("http://elsewhere/");
    EXPECT_FALSE(net_credentials_fill_link(unknown));

    EXPECT_EQ(net_credentials_embed_in_url("smb://srv/share/f", "u s", "p@"), "smb://u%20s:p%40@srv/share/f");
    EXPECT_EQ(net_credentials_embed_in_url("smb://me@srv/f", "u", "p"), "smb://me:p@srv/f");
    EXPECT_EQ(net_credentials_embed_in_url("file:///x", "u", "p"), "file:///x");
    EXPECT_EQ(net_credentials_embed_in_url("ftp://srv/", "", ""), "ftp://srv/");
    EXPECT_TRUE(net_credentials_applicable("webdav-http://h/"));
    EXPECT_FALSE(net_credentials_applicable("file:///x"));
    EXPECT_FALSE(net_credentials_applicable("garbage"));
}

// Runs in a second process started by the next test: opens the profile of
// the first and writes what a lookup finds to a file.
TEST(NetCredentialsChild, DISABLED_ReadsTheSavedPassword) {
    const char* folder = std::getenv("TAM_CREDENTIALS_PROFILE");
    ASSERT_NE(folder, nullptr);
    cfgvar_test::mainQueue queue;
    config_store_impl::options opts;
    opts.folder = folder;
    opts.poster = [&queue](std::function<void()> fn) { queue.post(std::move(fn)); };
    service_impl_single_t<config_store_impl> store(opts);
    cfgvar_test::core().set_store(&store);
    const net_credentials found = lookup("ftp://host/x");
    kvtest::writeFile(std::string(folder) + "/child.out", found.user + ":" + found.password);
    cfgvar_test::core().set_store(&nettest::harness().store());
    queue.drain();
}

TEST_F(NetCredentials, AnotherProcessOnTheSameProfileReadsThePassword) {
    ASSERT_TRUE(net_credentials_save("ftp://host/", "bob", "pw"));
    nettest::harness().store().flushPendingWrites();
    const std::string profile = nettest::harness().folder.path();
    ::setenv("TAM_CREDENTIALS_PROFILE", profile.c_str(), 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=NetCredentialsChild.DISABLED_ReadsTheSavedPassword";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::unsetenv("TAM_CREDENTIALS_PROFILE");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kvtest::readFile(profile + "/child.out"), "bob:pw");
}

} // namespace
