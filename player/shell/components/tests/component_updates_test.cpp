// The component update service and the online troubleshooter against the
// python3 HTTPS stand-in on loopback, which signs its replies with a key made
// by openssl for the test: the request's form, each kind of reply, the
// package cache and its clean-up, and the skip list as stored.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/shared/tests/signing_keys.h"
#include "player/core/startup/startup_state.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/service_recorders.h"
#include "player/core/tests/support/web_service_stub.h"
#include "player/shell/components/component_rows.h"
#include "player/shell/components/components_page.h"
#include "player/shell/components/updates/component_updates.h"
#include "player/shell/components/updates/skipped_updates.h"
#include "player/shell/components/updates/update_commands.h"
#include "sdk/service/console.h"
#include "sdk/service/md5_hasher.h"
#include "sdk/testing/captured_console.h"
#include "sdk/ui/popup_message.h"

using namespace tlyn_shell;
using namespace cfgvar_test;

namespace {

// Runs the update check and the troubleshooter request over real HTTPS on loopback, then checks
// the text helpers that feed them. The ComponentUpdates fixture points the configuration at the
// stub service; a test sets the reply, calls check(), which returns the offers or throws, and then
// looks at the recorded requests, the cache folder and the console lines. Troubleshooter builds on
// the same fixture with a second address. The plain TEST cases need no service and work on rows,
// names and identifiers alone. The console recorder belongs to the whole program, so the fixture
// empties it before each test.
service_factory_single_t<tam_testing::captured_console, console_sink> g_console_factory;
// The factory's one object is also what the code under test prints to, so lines printed there can
// be read here.
tam_testing::captured_console& console() {
    return g_console_factory.get_static_instance();
}

// Binary mode keeps the bytes as they are, so a package can be compared byte for byte. A file that
// cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Test programs run side by side, each computing digests of its own bytes:
// every probe file has a name of its own.
std::string sha1_of(const std::string& bytes) {
    // mkstemp writes the final name over the six X characters, so it needs this string's own
    // writable buffer; afterwards file holds the real name.
    std::string file = (std::filesystem::temp_directory_path() / "tam-sha1-probe-XXXXXX").string();
    const int fd = ::mkstemp(file.data());
    // mkstemp has already created the file, which reserves the name. The descriptor is not needed,
    // because the stream below opens the file again by name.
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its digest is computed.
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string digest = package_file_sha1(file);
    std::filesystem::remove(file);
    return digest;
}

// Encodes release notes for the eighth field of an offer line, where raw tabs or line feeds would
// break the line apart.
std::string b64(const std::string& text) {
    zcl::stringLite out;
    zcl::base64_encode(out, text.data(), text.size());
    return out.c_str();
}

// The form fields of a recorded request, in order, values decoded.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& request) {
    // The stand-in writes the headers with bare line feeds.
    const std::string body = request.substr(request.find("\n\n") + 2);
    // Undoes the form encoding: '+' is a space and %XX is one byte, so "tam_a%09A" becomes tam_a,
    // a tab and A. A percent sign with fewer than two characters after it is kept as it stands.
    auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+')
                out += ' ';
            else if (text[i] == '%' && i + 2 < text.size()) {
                // The two hex digits make one byte: "0D" gives 13, a carriage return.
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                // Passes the two digits; the loop's own increment passes the percent sign.
                i += 2;
            } else
                out += text[i];
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    std::stringstream pairs(body);
    // Splitting comes before decoding. An '&' or '=' inside a value is still %26 or %3D here and
    // cannot be taken for a separator.
    for (std::string pair; std::getline(pairs, pair, '&');) {
        const std::size_t eq = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
    }
    return fields;
}

// One offer line: install, display, installed, new, date, info, author,
// notes, then digest and package path when given.
std::string offer(const std::string& install, const std::string& version, const std::string& sha1 = "",
                  const std::string& package = "") {
    // Without a package the line has eight fields. The installed version and the date are the same
    // for every offer; the name and the new version vary.
    std::string line = install + "\t" + install + " display\t1.0\t" + version + "\t2025-01-02\t/info/" +
                       install + "\tAuthor\t" + b64("* notes");
    // A package adds two fields and makes ten. An empty digest still gets its tab, which is how
    // the "no digest" case below is built.
    if (!package.empty()) line += "\t" + sha1 + "\t" + package;
    return line + "\n";
}

// Fills just the three fields that a skip key is made from.
component_update_entry entry_of(const std::string& install, const std::string& display,
                                const std::string& version) {
    component_update_entry entry;
    entry.install_name = install;
    entry.display_name = display;
    entry.new_version = version;
    return entry;
}

class ComponentUpdates : public ::testing::Test {
protected:
    ComponentUpdates() {
        core();
        services_available = true;
        harness.store().setConfigString("core.webServices.host", stub.host().c_str());
        harness.store().setConfigString("core.webServices.publicKey", keys.public_pem.c_str());
        // Signing is on from the start; a test that wants a stale, wrong or absent signature has
        // to change it.
        stub.sign_replies(keys.folder + "/private.pem");
        // The folder is named here but not created. cache_empty() takes a missing folder as empty,
        // and tests that place files in it create it first.
        cache = stub.folder + "/cache";
        // Drops lines left by earlier tests, since the recorder outlives the fixture.
        console().take();
    }

    // The default text names one component, so a request is really sent. A failure leaves as an
    // exception; an empty result means the service offered nothing.
    std::vector<component_update_entry> check(const std::string& components = "tam_a\tA\t1.0\n",
                                              const update_skip_set& skipped = {}) {
        return post_component_update_request(components, skipped, cache, tamberlyne_io::g_abort_dummy);
    }
    // The failure's message of a check; empty when it succeeds.
    std::string check_failure(const std::string& components = "tam_a\tA\t1.0\n") {
        // The offers are dropped here; a test that wants them calls check() itself.
        try {
            check(components);
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Console lines holding part, of all printed since the test began.
    int console_count(const std::string& part) {
        // take() empties the recorder, so its lines are moved to m_console, where a second count
        // in the same test still finds them.
        for (std::string& line : console().take())
            m_console.push_back(std::move(line));
        // Counts lines, not occurrences: a line that holds the part twice adds one.
        int n = 0;
        for (const std::string& line : m_console)
            n += line.find(part) != std::string::npos;
        return n;
    }
    // The existence test comes first because is_empty throws for a path that does not exist.
    bool cache_empty() const { return !std::filesystem::exists(cache) || std::filesystem::is_empty(cache); }

    storeHarness harness;
    shared_test::signing_keys keys;
    // Declared after the keys and so destroyed before them, as it has been given the path of their
    // private key.
    core_test::web_service_stub stub;
    std::string cache;

private:
    std::vector<std::string> m_console;
};

TEST_F(ComponentUpdates, RequestCarriesItsFieldsInOrder) {
    // A signed empty body is a valid reply with no offers, which leaves the request as the one
    // thing to look at.
    stub.reply("");
    ASSERT_TRUE(check("tam_a\tA\t1.0\n").empty());
    // Recorded requests are numbered from 1, so the first one can be read only once this holds.
    ASSERT_EQ(stub.request_count(), 1);
    const std::string request = stub.request(1);
    // rfind with position 0 can match only at the very start, so this tests how the request
    // begins.
    EXPECT_EQ(request.rfind("POST /update-components HTTP/1.1\r\n", 0), 0u) << request;
    const auto fields = form_fields(request);
    // Stops the test on another count, because the loop below indexes the eight names by the
    // number of fields.
    ASSERT_EQ(fields.size(), 8u) << request;
    const char* names[] = {"challenge", "components", "revision",    "appversion",
                           "arch",      "winver",     "fingerprint", "max_download"};
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].first, names[i]);
    // The challenge has the form of a GUID in capitals: groups of 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(std::regex_match(fields[0].second, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
        << fields[0].second;
    // The tabs and the line feed must come through the form encoding unchanged.
    EXPECT_EQ(fields[1].second, "tam_a\tA\t1.0\n");
    EXPECT_EQ(fields[2].second, "5");
    EXPECT_EQ(fields[3].second, "tamberlyne v2.25.10");
    EXPECT_EQ(fields[4].second, "x64");
    EXPECT_TRUE(std::regex_match(fields[5].second, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << fields[5].second;
    EXPECT_TRUE(std::regex_match(fields[6].second, std::regex("[0-9A-F]{16}"))) << fields[6].second;
    // 67108864 is 64 * 1024 * 1024, sent as plain decimal text.
    EXPECT_EQ(fields[7].second, "67108864");

    // Each request has a challenge of its own.
    check();
    // Field 0 is the challenge. A new value per request is what ties a signed reply to the one
    // request it answers.
    EXPECT_NE(form_fields(stub.request(2))[0].second, fields[0].second);
}

TEST_F(ComponentUpdates, NothingToReportMakesNoRequest) {
    // An empty component text ends the check before it connects, and this counts as success: no
    // offers and no exception.
    EXPECT_TRUE(check("").empty());
    EXPECT_EQ(stub.request_count(), 0);
}

TEST_F(ComponentUpdates, WithoutAHostNothingConnects) {
    // Unlike an empty component text, an empty host makes the check fail, though here too nothing
    // is sent.
    harness.store().setConfigString("core.webServices.host", "");
    EXPECT_NE(check_failure(), "");
    EXPECT_EQ(stub.request_count(), 0);
}

TEST_F(ComponentUpdates, OnlyAReplySignedForThisRequestIsTaken) {
    // An offer without a package keeps each check to a single request, the signed reply itself.
    stub.reply(offer("tam_a", "OBSOLETE"));
    ASSERT_EQ(check().size(), 1u);
    const std::string earlier = stub.sent_signature();

    // The false leaves the challenge out of what is signed: key and body are right, and the reply
    // is still refused.
    stub.sign_replies(keys.folder + "/private.pem", false);
    EXPECT_EQ(check_failure(), "Signature mismatch");

    // The same reply with the signature it had before: made for another
    // challenge.
    stub.fixed_signature(earlier);
    EXPECT_EQ(check_failure(), "Signature mismatch");

    // An absent signature is told apart from a wrong one: "invalid response" instead of "Signature
    // mismatch".
    std::filesystem::remove(stub.folder + "/www/signature.txt");
    EXPECT_EQ(check_failure(), "invalid response");
}

TEST_F(ComponentUpdates, AnOversizedBodyIsRefusedBeforeItsSignature) {
    std::filesystem::remove(stub.folder + "/www/sign.txt");
    // 2 << 20 is 2097152 bytes, 2 MiB of filler.
    stub.reply(std::string(2 << 20, 'x'));
    EXPECT_EQ(check_failure(), "invalid response");
}

TEST_F(ComponentUpdates, ABadLineInvalidatesTheWholeReplyBeforeAnyDownload) {
    const std::string package = "package bytes";
    // The good offer's package is really served, so an empty cache below shows that no download
    // was begun, not that one failed.
    stub.serve("/p/a.zip", package);
    const std::string good = offer("tam_a", "2.0", sha1_of(package), "/p/a.zip");
    // A line is valid with eight or ten fields, so seven and nine are refused. The digest becomes
    // a file name in the cache, which is why dots and slashes are not accepted in it.
    const struct {
        const char* what;
        std::string bad;
    } cases[] = {
        {"nine fields", "tam_b\tB\t1\t2\t3\t4\t5\t6\t7\n"},
        {"seven fields", "tam_b\tB\t1\t2\t3\t4\t5\n"},
        {"a dot in the digest", offer("tam_b", "2.0", "ab.cd", "/p/b.zip")},
        {"a slash in the digest", offer("tam_b", "2.0", "ab/cd", "/p/b.zip")},
        {"no digest", offer("tam_b", "2.0", "", "/p/b.zip")},
    };
    for (const auto& c : cases) {
        // The good line comes first: a check that acted on each line as it read it would already
        // have fetched a.zip on reaching the bad one.
        stub.reply(good + c.bad);
        EXPECT_EQ(check_failure(), "invalid response") << c.what;
        EXPECT_TRUE(cache_empty()) << c.what;
    }
}

TEST_F(ComponentUpdates, RemarksGoToTheConsoleAndOffersKeepTheirFields) {
    // Mixes both kinds of line end, an empty line and a last line without one. The tam_b offer has
    // ten fields, the last two empty.
    stub.reply("# service note\r\n\r\n" + offer("tam_a", "OBSOLETE") +
               "tam_b\tB & C\t1.0\t2.0\tsoon\tabout/b\tSomeone\t" + b64("* x\n  * y") + "\t\t\n#last");
    const auto entries = check();
    // The text after '#' is printed as it stands: "# service note" keeps its leading space, which
    // makes two, while "#last" has one.
    EXPECT_EQ(console_count("Component update:  service note"), 1);
    EXPECT_EQ(console_count("Component update: last"), 1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].new_version, "OBSOLETE");
    EXPECT_EQ(entries[0].package_path, "");
    const component_update_entry& b = entries[1];
    EXPECT_EQ(b.install_name, "tam_b");
    EXPECT_EQ(b.display_name, "B & C");
    EXPECT_EQ(b.installed_version, "1.0");
    EXPECT_EQ(b.new_version, "2.0");
    // The date is free text and is not parsed.
    EXPECT_EQ(b.release_date, "soon");
    // An address without a host is completed with the service's own, and the missing slash is put
    // in: "about/b" becomes "/about/b".
    EXPECT_EQ(b.info_url, "https://" + stub.host() + "/about/b");
    EXPECT_EQ(b.author, "Someone");
    EXPECT_EQ(b.release_notes, "* x\n  * y");
    EXPECT_EQ(b.package_path, ""); // an empty package path: nothing to fetch

    // Remarks alone, even an empty one, make a successful check without offers.
    stub.reply("# only remarks\n#\n");
    EXPECT_TRUE(check().empty());
}

TEST_F(ComponentUpdates, ASkippedVersionIsDroppedAndAnotherVersionOfItIsNot) {
    stub.reply(offer("tam_a", "2.0") + offer("tam_a", "3.0"));
    // The display name is part of the key, so it must be the "tam_a display" that offer() sends;
    // with another name the 2.0 offer would not match.
    const auto entries =
        check("tam_a\tA\t1.0\n", {make_update_skip_key(entry_of("tam_a", "tam_a display", "2.0"))});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].new_version, "3.0");
    // The space after the name closes it, so a longer name beginning with tam_a would not count.
    // The one line is for the skipped offer.
    EXPECT_EQ(console_count("Component update tam_a "), 1);
}

TEST_F(ComponentUpdates, CachedPackagesAreReusedOnlyWithTheirDigest) {
    const std::string package = "the package";
    const std::string sha1 = sha1_of(package);
    stub.serve("/p/a.zip", package);
    stub.reply(offer("tam_a", "2.0", sha1, "/p/a.zip"));
    std::filesystem::create_directories(cache);
    // The cache names a package after its digest, which lets the test put one in place beforehand.
    const std::string cached = cache + "/" + sha1 + ".zip";

    std::ofstream(cached, std::ios::binary) << package;
    auto entries = check();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].package_path, cached);
    EXPECT_EQ(stub.request_count(), 1); // the reply alone

    // Same name, other bytes: the content's digest no longer agrees with the name, so the package
    // is fetched again and the file replaced.
    std::ofstream(cached, std::ios::binary) << "something else";
    entries = check();
    ASSERT_EQ(entries.size(), 1u);
    // One request from the first check, then the second check's reply and its download.
    EXPECT_EQ(stub.request_count(), 3);
    EXPECT_EQ(stub.request(3).rfind("GET /p/a.zip ", 0), 0u);
    EXPECT_EQ(read_file(cached), package);

    // A cached file that cannot be taken fails the whole check.
    std::filesystem::resize_file(cached, max_component_package_size + 1);
    EXPECT_EQ(check_failure(), "The package is too large");
    // Just the new reply was added: the file was refused without another download.
    EXPECT_EQ(stub.request_count(), 4);
}

TEST_F(ComponentUpdates, AFailedDownloadDropsItsOfferAlone) {
    // Creates an empty file and then stretches it to the wanted length; the added bytes read as
    // zeros, so no large buffer is needed.
    auto sized_file = [&](const char* url_path, std::uintmax_t size) {
        const std::string file = stub.served_file(url_path);
        std::ofstream(file).close();
        std::filesystem::resize_file(file, size);
        return file;
    };
    // Exactly at the limit and with its true digest, so this is the one package that must pass.
    const std::string limit_sha1 = package_file_sha1(sized_file("/p/limit.zip", max_component_package_size));
    sized_file("/p/over.zip", max_component_package_size + 1);
    stub.serve("/p/corrupt.zip", "not what was signed");
    // The good offer stands last, so the three failures before it must not end the work.
    // tam_corrupt carries the digest of other bytes, and nothing is served at tam_missing's path.
    stub.reply(offer("tam_over", "2.0", "0123456789abcdef0123456789abcdef01234567", "/p/over.zip") +
               offer("tam_corrupt", "2.0", sha1_of("what was signed"), "/p/corrupt.zip") +
               offer("tam_missing", "2.0", "1123456789abcdef0123456789abcdef01234567", "/p/missing.zip") +
               offer("tam_limit", "2.0", limit_sha1, "/p/limit.zip"));
    const auto entries = check();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].install_name, "tam_limit");
    EXPECT_EQ(std::filesystem::file_size(entries[0].package_path), max_component_package_size);
    for (const char* name : {"tam_over", "tam_corrupt", "tam_missing"})
        EXPECT_EQ(console_count(std::string("Component update ") + name + " failed: "), 1) << name;
    // Only the verified package stays.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(cache))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{limit_sha1 + ".zip"});
}

TEST_F(ComponentUpdates, CleanUpDeletesOnlyFilesOlderThanAWeek) {
    // The folder is aged like the old file, to show that age alone does not get a folder deleted.
    std::filesystem::create_directories(cache + "/folder");
    std::ofstream(cache + "/old.zip") << "x";
    std::ofstream(cache + "/new.zip") << "x";
    // Eight days and six days lie on either side of the week.
    ASSERT_EQ(std::system(("touch -d '8 days ago' '" + cache + "/old.zip' '" + cache + "/folder'").c_str()),
              0);
    ASSERT_EQ(std::system(("touch -d '6 days ago' '" + cache + "/new.zip'").c_str()), 0);
    clean_component_package_cache(cache);
    EXPECT_FALSE(std::filesystem::exists(cache + "/old.zip"));
    EXPECT_TRUE(std::filesystem::exists(cache + "/new.zip"));
    EXPECT_TRUE(std::filesystem::exists(cache + "/folder"));
    clean_component_package_cache(cache + "/none"); // a missing folder is nothing to do
}

TEST_F(ComponentUpdates, SkipListIsStoredAsCountAndKeys) {
    const update_skip_key a = make_update_skip_key(entry_of("tam_a", "A", "2.0"));
    const update_skip_key b = make_update_skip_key(entry_of("tam_b", "B", "1.0"));
    const std::string text = "tam_a\nA\n2.0";
    // The key is the MD5 digest of install name, display name and new version, joined by line
    // feeds with none at the end.
    EXPECT_EQ(a, service_get_checked<md5_hasher>()->process_single(text.data(), text.size()));

    // a is added twice on purpose: the stored list keeps both, the snapshot is a set and shows it
    // once, and one removal takes out both.
    skipped_updates_add(a);
    skipped_updates_add(b);
    skipped_updates_add(a);
    const std::string key = "cfg_var.7214BC5D-0978-4711-933A-62526CE1EA8C";
    auto stored = [&] {
        tlyn::memBlock::ptr block = harness.store().getConfigBlob(key.c_str(), tlyn::memBlock::ptr());
        return block.is_valid() ? std::string(static_cast<const char*>(block->data()), block->size())
                                : std::string();
    };
    const std::string ka(a.begin(), a.end()), kb(b.begin(), b.end());
    // The count comes first as four bytes, lowest byte first, then the keys in the order they were
    // added. The length 4 is given because the literal contains zeros.
    EXPECT_EQ(stored(), std::string("\x03\0\0\0", 4) + ka + kb + ka);
    EXPECT_EQ(skipped_updates_snapshot(), (update_skip_set{a, b}));

    skipped_updates_remove(a);
    // Removing a brings the count from 3 down to 1.
    EXPECT_EQ(stored(), std::string("\x01\0\0\0", 4) + kb);
    skipped_updates_remove(b);
    EXPECT_TRUE(skipped_updates_snapshot().empty());
}

// ---- The troubleshooter ----

class Troubleshooter : public ComponentUpdates {
protected:
    // The base fixture has run by now, so the host, the public key and signing are already set.
    Troubleshooter() {
        help_site = "https://help.example";
        harness.store().setConfigString("core.webServices.troubleshooter",
                                        ("https://" + stub.host() + "/troubleshooter").c_str());
        harness.store().setConfigString("core.webServices.helpSite", help_site.c_str());
    }
    // Failures get a prefix, so an address and an error can be compared as one string.
    std::string ask() {
        try {
            return post_troubleshooter_request("tam_x.so\r\n", tamberlyne_io::g_abort_dummy);
        } catch (const std::exception& e) {
            return std::string("failed: ") + e.what();
        }
    }
    std::string help_site;
};

TEST_F(Troubleshooter, SendsTheReportAndTakesOnlyASignedPageOfTheHelpSite) {
    stub.reply(help_site + "/page?id=1");
    EXPECT_EQ(ask(), help_site + "/page?id=1");
    const auto fields = form_fields(stub.request(1));
    // Two fewer than the update check: winver and max_download are not sent.
    ASSERT_EQ(fields.size(), 6u);
    const char* names[] = {"challenge", "components", "revision", "appversion", "arch", "fingerprint"};
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].first, names[i]);
    EXPECT_EQ(fields[1].second, "tam_x.so\r\n");
    EXPECT_EQ(fields[2].second, "2");
    EXPECT_EQ(fields[3].second, "tamberlyne v2.25.10");
    EXPECT_EQ(fields[4].second, "x64");

    // Each case but one is signed for its own request, so it is the body that gets refused. The
    // second begins with the help site's text but names another host, help.exampleevil.example, so
    // a bare prefix comparison would not do. 65537 bytes is one more than 64 KiB.
    const struct {
        std::string body;
        bool with_challenge;
        std::string result;
    } cases[] = {
        {"https://elsewhere.example/page", true, "failed: invalid response"},
        {help_site + "evil.example/page", true, "failed: invalid response"},
        {"", true, "failed: invalid response"},
        {help_site + "/page", false, "failed: Signature mismatch"},
        {std::string(65537, 'x'), true, "failed: invalid response"},
    };
    for (const auto& c : cases) {
        stub.sign_replies(keys.folder + "/private.pem", c.with_challenge);
        stub.reply(c.body);
        EXPECT_EQ(ask(), c.result) << c.body.substr(0, 40);
    }
}

TEST_F(Troubleshooter, SafeModeRefusesWithoutARequest) {
    service_ptr_t<core_test::popup_recorder> popups = new service_impl_t<core_test::popup_recorder>();
    // Takes out whatever popup service is registered, so that the recorder is the one that gets
    // the message.
    core().clear_class(popup_message_service::class_guid);
    core().add<popup_message_service>(popups);
    // The startup state belongs to the whole program, so the flag is taken back right after the
    // call and before the checks.
    tlyn_core::g_startup_state().safe_mode = true;
    run_online_troubleshooter();
    tlyn_core::g_startup_state().safe_mode = false;
    EXPECT_EQ(popups->taken(), std::vector<std::string>{
                                   "Information|The online troubleshooter is not available in safe mode.|1"});
    EXPECT_EQ(stub.request_count(), 0);
}

// ---- The texts made from the page's rows ----

TEST(ComponentUpdateText, ListsLoadedUniqueRowsThenOneMarkerPerSharedName) {
    // A and C alone earn a line of their own: Core has no install name, one row is not loaded, the
    // twins share a name but for its case, and "Bad\tname" contains the tab that separates fields.
    const std::vector<component_row> rows = {
        {"Core", "2.25.10", "Core", "", 0},
        {"A", "1.0", "tam_a.so", "tam_a", 1},
        {"Twin one", "1", "tam_t.so", "tam_T", 2},
        {"(component not loaded)", "(unknown)", "tam_gone", "tam_gone", -1},
        {"Twin two", "2", "tam_t.so", "tam_t", 3},
        {"Bad\tname", "1", "tam_b.so", "tam_b", 4},
        {"C", "3.0", "tam_c.so", "tam_c", 5},
    };
    // The shared name gets its marker after the unique rows, though the twins stand between them,
    // and in the spelling of the first twin, tam_T.
    EXPECT_EQ(component_update_text(rows),
              "tam_a\tA\t1.0\ntam_c\tC\t3.0\ntam_T\t(multiple version records)\t\n");
    // Core alone gives the empty text for which the check makes no request.
    EXPECT_EQ(component_update_text({{"Core", "1", "Core", "", 0}}), "");
}

TEST(ComponentFileNames, FolderExtensionAndQuery) {
    // The file name starts after the last slash, backslash or '|'. The query goes before the
    // extension does; otherwise the dot in "v=1.2" would be taken for the one that starts the
    // extension.
    const struct {
        const char* path;
        const char* file;
        const char* module;
    } cases[] = {
        {"/x/tam_bad.so", "tam_bad.so", "tam_bad"},
        {"C:\\y\\tam_w.dll", "tam_w.dll", "tam_w"},
        {"zip://a.zip|tam_z.zip", "tam_z.zip", "tam_z"},
        {"https://h/p/tam_q.zip?v=1.2", "tam_q.zip", "tam_q"},
        {"tam_plain", "tam_plain", "tam_plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(component_file_name(c.path), c.file) << c.path;
        EXPECT_EQ(component_module_name(c.path), c.module) << c.path;
    }
}

TEST(ComponentRows, NaturalOrderEitherWay) {
    std::vector<component_row> rows = {{"tam_10"}, {"tam_2"}, {"Tam_1"}};
    // Compared character by character, tam_10 would come before tam_2; natural order compares 2
    // with 10 as numbers. The last argument is the direction, 1 or -1.
    sort_component_rows(rows, 0, 1);
    EXPECT_EQ(rows[0].name + " " + rows[1].name + " " + rows[2].name, "Tam_1 tam_2 tam_10");
    sort_component_rows(rows, 0, -1);
    EXPECT_EQ(rows[0].name + " " + rows[1].name + " " + rows[2].name, "tam_10 tam_2 Tam_1");
}

TEST(ComponentIdentifiers, AreTheIssuedOnes) {
    EXPECT_STREQ(zcl::guid_to_text(components_page_guid).c_str(), "0E966267-7DFB-433B-A07C-3F8CDD31A258");
    EXPECT_STREQ(zcl::guid_to_text(guid_command_check_component_updates).c_str(),
                 "DEE49C21-F566-4AA4-B4FD-5816B176CE80");
    EXPECT_STREQ(zcl::guid_to_text(guid_command_online_troubleshooter).c_str(),
                 "460C50F4-3A06-4EBA-BA92-16B9C537A648");
    // This GUID is part of the configuration key the skip list is stored under; with another value
    // a stored list would no longer be found.
    EXPECT_STREQ(zcl::guid_to_text(guid_cfg_skipped_updates).c_str(), "7214BC5D-0978-4711-933A-62526CE1EA8C");
}

TEST(RequestIdentity, ChallengesFingerprintAndKernel) {
    EXPECT_NE(new_request_challenge(), new_request_challenge());
    // The test program is linked with a GNU build ID.
    EXPECT_NE(build_fingerprint_text(), std::string(16, '0'));
    // Host and path are joined by exactly one slash, whether or not the path brings its own.
    EXPECT_EQ(service_address("h:1", "x/y"), "https://h:1/x/y");
    EXPECT_EQ(service_address("h:1", "/x"), "https://h:1/x");
    EXPECT_EQ(service_address("h:1", ""), "https://h:1/");
}

} // namespace
