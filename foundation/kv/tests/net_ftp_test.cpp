/*
 * Exercises the FTP client in two layers. The first tests call the parsers directly: reply lines,
 * passive replies, facts lines, LIST lines and the mapping from reply codes to exceptions. The
 * KvFtpStub tests then run KV::ftpConnection against a scripted server whose JSON settings choose
 * replies, files and listings, and compare the commands it logged. failureOf turns the outcome of
 * a call into a string, so good and bad cases fit in the same tables. Several tests finish with a
 * NOOP: if a reply had been left unread, NOOP would get that one instead of its own 200.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/ftp_connection.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/tests/support/ftp_stub.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/kv/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <netdb.h>
#include <sstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

using kvtest::scriptedServer;
using kvtest::tempFolder;

// Which exception a call ends in, by the most specific class this client uses.
std::string failureOf(const std::function<void()>& call) {
    // Handlers are tried from top to bottom, so a class has to stand before any base of it;
    // ftp_error placed higher would swallow its special cases. The message is added just for login
    // errors, plain ftp_error and exceptions not listed, and tables that expect those must spell
    // it out.
    try {
        call();
    } catch (const KV::file_already_exists&) {
        return "file_already_exists";
    } catch (const KV::file_not_found&) {
        return "file_not_found";
    } catch (const KV::ftp_error_login& e) {
        return std::string("ftp_error_login: ") + e.what();
    } catch (const KV::ftp_error_unknown_command&) {
        return "ftp_error_unknown_command";
    } catch (const KV::ftp_error_invalid_filename&) {
        return "ftp_error_invalid_filename";
    } catch (const KV::ftp_error_invalid_server_response&) {
        return "ftp_error_invalid_server_response";
    } catch (const KV::ftp_error& e) {
        return std::string("ftp_error: ") + e.what();
    } catch (const KV::network_error&) {
        return "network_error";
    } catch (const KV::invalid_input&) {
        return "invalid_input";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "none";
}

TEST(KvFtpReplies, ReplyCodesMapToExceptions) {
    struct Case {
        const char* code;
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "whatever", "ftp_error_invalid_server_response"},
        {"500", "What?", "ftp_error_unknown_command"},
        {"530", "Login incorrect.", "ftp_error_login: Login incorrect."},
        {"553", "Bad name", "ftp_error_invalid_filename"},
        {"550", "File exists", "file_already_exists"},
        {"550", "file EXISTS", "file_already_exists"},
        {"550", "exists", "file_not_found"},
        {"550", "No such file", "file_not_found"},
        {"421", "Timeout.", "ftp_error: FTP: 421 Timeout."},
        {"451", "", "ftp_error: FTP error code 451"},
    };
    // Code 550 is split by its text: "file exists" in any case means file_already_exists, and
    // everything else, even "exists" alone, means file_not_found. A code without a class of its
    // own becomes ftp_error with code and text, or with the code alone when the text is empty.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] {
                      KV::throwFtpReply({c.code, c.text});
                  }),
                  c.expected)
            << c.code << " " << c.text;
}

TEST(KvFtpReplies, ReplyLineSplitsAtTheSeparator) {
    char separator = 0;
    KV::ftpReply reply = KV::parseFtpReplyLine("211-Features:", separator);
    EXPECT_EQ(reply.code, "211");
    // '-' after the code announces more lines, a space marks the last one. A line that ends right
    // after the code, such as "226", gives separator 0 and an empty text.
    EXPECT_EQ(separator, '-');
    EXPECT_EQ(reply.text, "Features:");
    reply = KV::parseFtpReplyLine("226", separator);
    EXPECT_EQ(reply.code, "226");
    EXPECT_EQ(separator, 0);
    EXPECT_EQ(reply.text, "");
    // The code must be exactly three digits at the start of the line: "22 short" has two, and in
    // "2200 long" a fourth digit stands where the separator belongs.
    for (const char* bad : {"", "abc", " 220 x", "22 short", "2200 long"})
        EXPECT_EQ(failureOf([&] { KV::parseFtpReplyLine(bad, separator); }),
                  "ftp_error_invalid_server_response")
            << bad;
}

TEST(KvFtpPassive, ReplyGivesThePortAndNeverTheAnnouncedHostForTheConnection) {
    std::string host, port;
    KV::parsePassiveReply("Entering Passive Mode (10,0,0,5,19,136)", host, port);
    EXPECT_EQ(host, "10.0.0.5");
    // The last two numbers are the high and low byte of the port: 19 * 256 + 136 = 5000.
    EXPECT_EQ(port, "5000");
    // Refused are missing or reversed parentheses, five or seven numbers in place of six, and a
    // field that is empty, not a number or too large.
    for (const char* bad :
         {"Entering Passive Mode 10,0,0,5,19,136", "Entering Passive Mode )10,0,0,5,19,136(", "(10,0,0,5,19)",
          "(10,0,0,5,19,136,1)", "(10,0,0,5,x,136)", "(10,0,0,5,19,99999999999)", "(10,0,0,5,,136)"})
        EXPECT_EQ(failureOf([&] { KV::parsePassiveReply(bad, host, port); }),
                  "ftp_error: FTP: Invalid PASV reply")
            << bad;

    struct Case {
        bool proxy;
        const char* urlHost;
        const char* peer;
        const char* expected;
    } cases[] = {
        {false, "files.example", "127.0.0.1", "127.0.0.1"}, // announced 10.0.0.5 or 192.0.2.1
        {false, "127.0.0.1", "127.0.0.1", "127.0.0.1"},     // announced 127.0.0.2
        {true, "127.0.0.3", "127.0.0.9", "127.0.0.3"},      // the peer is the proxy
        {false, "127.0.0.3", "", "127.0.0.3"},              // no socket to ask
    };
    // The data connection goes to the peer of the control connection. Through a proxy that peer is
    // the proxy, so the URL's host is taken, and also when no peer is known. The announced host
    // isn't even a parameter.
    for (const Case& c : cases)
        EXPECT_EQ(KV::ftpDataHost(c.proxy, c.urlHost, c.peer), c.expected) << c.urlHost;
}

// LIST lines of the form "Jan  2 03:04" carry no year, so the parser is given one. It is taken in
// UTC, and tm_year counts from 1900.
int thisYear() {
    const time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    return t.tm_year + 1900;
}

TEST(KvFtpListings, FactsLines) {
    // The facts end at the first space and the rest is the name, so a name may hold spaces and, as
    // "a;b" shows below, semicolons.
    KV::ftpListEntry entry = KV::parseFtpFacts("type=file;size=1234;modify=20240102030405; My Song.flac");
    EXPECT_EQ(entry.type, "file");
    EXPECT_EQ(entry.name, "My Song.flac");
    EXPECT_EQ(entry.size, 1234u);
    EXPECT_EQ(entry.modify, "20240102030405");
    KV::fileStatistics stats;
    ASSERT_TRUE(KV::ftpEntryToStats(entry, stats));
    EXPECT_FALSE(stats.directory);
    EXPECT_EQ(stats.size, 1234u);
    const KV::fileTimeFields fields = KV::fileTimeToFields(stats.modified);
    EXPECT_EQ(fields.year, 2024);
    EXPECT_EQ(fields.month, 1);
    EXPECT_EQ(fields.day, 2);
    EXPECT_EQ(fields.hour, 3);
    EXPECT_EQ(fields.minute, 4);
    EXPECT_EQ(fields.second, 5);

    entry = KV::parseFtpFacts("type=dir; Music");
    EXPECT_EQ(entry.type, "dir");
    EXPECT_EQ(entry.name, "Music");
    ASSERT_TRUE(KV::ftpEntryToStats(entry, stats));
    EXPECT_TRUE(stats.directory);
    // cdir is the listed folder itself and not an entry in it, so no statistics come of it.
    EXPECT_FALSE(KV::ftpEntryToStats(KV::parseFtpFacts("type=cdir; ."), stats));
    // Fact names without case, unknown facts and facts without "=" ignored.
    entry = KV::parseFtpFacts("Type=file;SIZE=7;perm=r;odd; a;b");
    EXPECT_EQ(entry.size, 7u);
    EXPECT_EQ(entry.name, "a;b");

    // A size has to be a number that fits 64 bits; 99999999999999999999 is above
    // 18446744073709551615. A line without a space has no name and is refused as well.
    for (const char* bad :
         {"type=file;size=12a; x", "type=file;size=12", "type=file", "", "size=99999999999999999999; x"})
        EXPECT_EQ(failureOf([&] { KV::parseFtpFacts(bad); }), "invalid_input") << bad;
    // February 30 is no date, and 13 digits are one too few. After the 14 digits a fraction may
    // follow and is dropped, but other characters are refused.
    EXPECT_EQ(failureOf([&] { KV::parseFtpTime("20240230000000"); }), "invalid_input");
    EXPECT_EQ(failureOf([&] { KV::parseFtpTime("2024010203040"); }), "invalid_input");
    EXPECT_EQ(failureOf([&] { KV::parseFtpTime("20240102030405x1"); }), "invalid_input");
    EXPECT_EQ(KV::parseFtpTime("20240102030405.123"), KV::parseFtpTime("20240102030405"));
}

TEST(KvFtpListings, ListLines) {
    const int year = thisYear();
    KV::ftpListEntry entry =
        KV::parseFtpListLine("-rw-r--r--   1 user group 1234 Jan  2 03:04 My Song.flac", year);
    EXPECT_EQ(entry.type, "file");
    EXPECT_EQ(entry.name, "My Song.flac");
    EXPECT_EQ(entry.size, 1234u);
    // A time of day takes the place of the year, so the year passed in is used and the seconds are
    // 00.
    EXPECT_EQ(entry.modify, std::to_string(year) + "0102030400");

    entry = KV::parseFtpListLine("lrwxrwxrwx 1 u g 7 Mar 5 2020 latest -> current", year);
    EXPECT_EQ(entry.type, "link");
    EXPECT_EQ(entry.name, "latest");
    EXPECT_EQ(entry.linkTarget, "current");
    // Here the line names its own year, so the one passed in plays no part and the time is
    // midnight. The target behind " -> " is split off the link's name.
    EXPECT_EQ(entry.modify, "20200305000000");

    // The month may also be a number, and the two spaces within the name must survive the
    // splitting into columns.
    entry = KV::parseFtpListLine("drwxr-xr-x 2 u g 4096 12 31 1999 Old  Stuff", year);
    EXPECT_EQ(entry.type, "dir");
    EXPECT_EQ(entry.name, "Old  Stuff");
    EXPECT_EQ(entry.modify, "19991231000000");

    // Two kinds of failure: a line that is no entry at all, or has a type other than file, folder
    // and link, is an invalid server response. A proper entry with a bad size or month is invalid
    // input.
    struct Bad {
        const char* line;
        const char* expected;
    } bad[] = {
        {"total 12", "ftp_error_invalid_server_response"},
        {"crw-r--r-- 1 u g 5 Jan 2 03:04 tty", "ftp_error_invalid_server_response"},
        {"-rw-r--r-- 1 u g 5x Jan 2 03:04 a", "invalid_input"},
        {"-rw-r--r-- 1 u g 5 Foo 2 03:04 a", "invalid_input"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(failureOf([&] { KV::parseFtpListLine(b.line, year); }), b.expected) << b.line;
}

// A scripted server with its settings (JSON) and a certificate for TLS.
// Each is a new server: the connections' features, cached by host and
// port, are forgotten, since a new stub may get the port of one before.
struct stubServer {
    stubServer(const tempFolder& folder, const std::string& settings) {
        KV::ftpConnection::clearFeatureCache();
        // Keeps the settings files apart when a test starts several stubs in one folder.
        static int count = 0;
        const std::string file = folder / ("stub-" + std::to_string(++count) + ".json");
        kvtest::writeFile(file, settings);
        server = std::make_unique<scriptedServer>(folder.path(), kvtest::ftpStubScript,
                                                  std::vector<std::string>{file});
    }
    std::string url(const std::string& path = "/", const std::string& scheme = "ftp") const {
        return scheme + "://127.0.0.1:" + std::to_string(server->port()) + path;
    }
    // The commands of connection n, in order.
    std::vector<std::string> commands(int connection = 1) const {
        std::vector<std::string> out;
        std::istringstream lines(server->process().output());
        std::string line;
        // The space belongs to the prefix: without it, connection 1 would also match the lines of
        // connection 10.
        const std::string prefix = "C" + std::to_string(connection) + " ";
        while (std::getline(lines, line))
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    std::string log() const { return server->process().output(); }
    std::unique_ptr<scriptedServer> server;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

class KvFtpStub : public ::testing::Test {
protected:
    void SetUp() override { KV::ftpConnection::clearFeatureCache(); }
    void openWith(KV::ftpConnection& connection, const std::string& url) {
        // Set before open, so that the timeout already holds for the greeting and the login.
        connection.controlStream().setTimeout(10);
        connection.open(KV::parseUrlOrThrow(url));
    }
    tempFolder folder;
};

TEST_F(KvFtpStub, FeatureNegotiationCases) {
    struct Case {
        const char* replies;
        bool ansi;
        bool optsSent;
        bool mlst;
    } cases[] = {
        {R"({"FEAT": "500 Unknown"})", true, false, false},
        {R"({"FEAT": "211 No features"})", true, false, false},
        {R"({"FEAT": "211-Features\r\n MLSD\r\n UTF8\r\n211 End", "TYPE": "500 No types"})", false, true,
         true},
        {R"({"FEAT": "211-Features\r\n UTF8\r\n211 End", "OPTS": "501 Not now"})", true, true, false},
        {R"({"FEAT": "211-Features\r\n211-UTF8\r\n MLST size*;\r\n211 End"})", false, true, true},
    };
    // UTF-8 names need both the UTF8 feature and an accepted OPTS, otherwise the connection stays
    // in ansiMode: the 501 in the fourth row sends it back there. MLSD or MLST in the list is
    // enough for hasMlst, and a feature line may repeat the "211-" prefix. A refused TYPE, as in
    // the third row, doesn't fail the login.
    for (const Case& c : cases) {
        stubServer stub(folder, std::string(R"({"replies": )") + c.replies + "}");
        KV::ftpConnection connection;
        ASSERT_NO_THROW(openWith(connection, stub.url())) << c.replies;
        EXPECT_EQ(connection.ansiMode(), c.ansi) << c.replies;
        EXPECT_EQ(connection.hasMlst(), c.mlst) << c.replies;
        const auto commands = stub.commands();
        EXPECT_EQ(contains(commands, "OPTS UTF8 ON"), c.optsSent) << c.replies;
        EXPECT_TRUE(contains(commands, "USER anonymous")) << c.replies;
        EXPECT_TRUE(contains(commands, "PASS")) << c.replies;
        EXPECT_EQ(commands.back(), "TYPE I") << c.replies;
    }
}

TEST_F(KvFtpStub, NamesTravelInWindows1252WithoutUtf8) {
    stubServer stub(folder, R"({"replies": {"FEAT": "500 Unknown", "CWD": "250 Ok"}})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    connection.changeDirectory("/Caf\xC3\xA9");
    // Had the name gone out as UTF-8, the stub would have read C3 A9 as two characters and logged
    // four bytes for them.
    EXPECT_EQ(stub.commands().back(),
              "CWD /Caf\xC3\xA9"); // the stub reads Latin-1: one byte E9 is logged as é
}

TEST_F(KvFtpStub, LoginFailuresAndReplyShapes) {
    struct Case {
        std::string settings;
        const char* expected;
    } cases[] = {
        {R"({"replies": {"PASS": "530 Login incorrect."}})", "ftp_error_login: Login incorrect."},
        {R"({"greeting": "421 Too many users"})", "ftp_error: FTP: 421 Too many users"},
        {R"({"greeting": " no code"})", "ftp_error_invalid_server_response"},
        {R"({"greeting": "22 short"})", "ftp_error_invalid_server_response"},
        {R"({"greeting": {"raw": "220-Welcome\r\n220-more\r\n", "close": true}})", "network_error"},
        {R"({"greeting": {"raw": "220 )" + std::string(2000, 'x') + R"(\r\n"}})",
         "ftp_error_invalid_server_response"},
        {R"({"replies": {"USER": {"raw": "331-a\r\n331 b\r\n", "close": true}}})", "network_error"},
    };
    // The failure shows where the exchange broke. A multi-line greeting that is cut off before its
    // last line is a network error, while a line of over 2000 characters is an invalid response.
    // In the last row the reply to USER is complete, and the closed connection is noticed at the
    // next step. After each of them the connection must be closed, not half logged in.
    for (const Case& c : cases) {
        stubServer stub(folder, c.settings);
        KV::ftpConnection connection;
        EXPECT_EQ(failureOf([&] { openWith(connection, stub.url()); }), c.expected) << c.settings;
        EXPECT_FALSE(connection.isOpen());
    }
}

TEST_F(KvFtpStub, MultiLineRepliesEndAtTheCodeAndASpace) {
    // Just a line that starts with the opening code and a space ends the reply. " 220 not yet"
    // starts with a space and still belongs to the greeting. The caller gets the text of the last
    // line, here "done".
    stubServer stub(folder, R"({"greeting": "220-Welcome\r\n220-to the stub\r\n 220 not yet\r\n220 Ready",
                                "replies": {"SITE X": "200-one\r\n200-two\r\n200 done"}})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    const KV::ftpReply reply = connection.command("SITE", "X");
    EXPECT_EQ(reply.code, "200");
    EXPECT_EQ(reply.text, "done");
    // The next exchange is in step: nothing of the reply was left unread.
    EXPECT_EQ(connection.command("NOOP").code, "200");
}

TEST_F(KvFtpStub, ServerDemandingTlsGetsAuthAndIsRememberedPerKey) {
    kvtest::testAuthority authority(folder.path());
    authority.issue("server", "localhost");
    authority.trust();
    // The first USER is refused with a 550 that asks for TLS and the next one is accepted, so the
    // login has to be repeated after AUTH TLS.
    stubServer stub(folder, R"({"certificate": ")" + authority.pem("server") + R"(", "key": ")" +
                                authority.key("server") +
                                R"(", "replies": {"USER": ["550 TLS first", "331 Go on"]}})");
    const std::string url = "ftp://localhost:" + std::to_string(stub.server->port()) + "/";
    KV::ftpConnection first;
    openWith(first, url);
    EXPECT_TRUE(first.secure());
    std::vector<std::string> commands = stub.commands(1);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "USER anonymous");
    EXPECT_EQ(commands[1], "AUTH TLS");
    EXPECT_EQ(commands[2], "USER anonymous");

    // The second connection relies on what the first one stored for this host and port. It sends
    // AUTH TLS before USER without being refused first. Starting another stubServer in between
    // would clear the cache.
    KV::ftpConnection second;
    openWith(second, url);
    commands = stub.commands(2);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "AUTH TLS");
    EXPECT_EQ(commands[1], "USER anonymous");
    EXPECT_FALSE(contains(commands, "FEAT")); // the features came from the first login
}

TEST_F(KvFtpStub, LineBreaksInArgumentsSendNothing) {
    stubServer stub(folder, R"({"files": {"/a": "x"}})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    const std::size_t before = stub.commands().size();
    // Sent as it is, this path would reach the server as two commands, the second one a deletion.
    const std::string bad = std::string("/a\r\nDELE x");
    EXPECT_EQ(failureOf([&] { connection.changeDirectory(bad); }), "ftp_error_invalid_filename");
    EXPECT_EQ(failureOf([&] { connection.list(bad); }), "ftp_error_invalid_filename");
    EXPECT_EQ(failureOf([&] { connection.stat(bad); }), "ftp_error_invalid_filename");
    KV::netStreamSecure data;
    EXPECT_EQ(failureOf([&] { connection.retrieveAt(bad, data, 0); }), "ftp_error_invalid_filename");
    // The length 3 is needed, since a plain literal would end at the zero byte and pass as "a".
    EXPECT_EQ(failureOf([&] { connection.command("CWD", std::string("a\0b", 3)); }),
              "ftp_error_invalid_filename");
    EXPECT_EQ(failureOf([&] { connection.command("NOOP\nDELE x"); }), "ftp_error_invalid_filename");
    EXPECT_EQ(connection.command("NOOP").code, "200");
    const auto commands = stub.commands();
    // One more command than before, the NOOP. So the refused calls sent neither their own command
    // nor a preparing one such as PASV or CWD.
    EXPECT_EQ(commands.size(), before + 1);
    EXPECT_FALSE(contains(commands, "DELE x"));
}

// Collects what a download delivers.
class stringSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        text.append(static_cast<const char*>(buffer), n);
    }
    std::string text;
};

TEST_F(KvFtpStub, DataGoesToTheControlPeerNotTheAnnouncedHost) {
    stubServer stub(folder,
                    R"({"announce": "127.0.0.2", "listen_second": true, "files": {"/a.bin": "payload"}})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    stringSink sink;
    EXPECT_TRUE(connection.retrieveFileToStream("/a.bin", sink));
    EXPECT_EQ(sink.text, "payload");
    EXPECT_NE(stub.log().find("DATA 127.0.0.1\n"), std::string::npos) << stub.log();
    EXPECT_EQ(stub.log().find("DATA 127.0.0.2"), std::string::npos) << stub.log();
}

TEST_F(KvFtpStub, PreliminaryRepliesOfTransfers) {
    struct Case {
        const char* prelim;
        const char* expected;
    } cases[] = {
        {"150 Opening", "none"},
        {"125 Already open", "none"},
        {"425 Cannot open data connection", "file_not_found"},
        {"550 No such file", "file_not_found"},
    };
    // 150 and 125 both let the transfer go on. FEAT is refused so that list() uses LIST, the
    // command that has a preliminary reply set here.
    for (const Case& c : cases) {
        stubServer stub(
            folder,
            std::string(R"({"files": {"/f": "0123456789"}, "list": ["-rw-r--r-- 1 u g 10 Jan 2 03:04 f"],
                                                "replies": {"FEAT": "500 no"}, "prelim": {"RETR": ")") +
                c.prelim + R"(", "LIST": ")" + c.prelim + R"("}})");
        KV::ftpConnection connection;
        openWith(connection, stub.url());
        stringSink sink;
        // A download reports every refusal in this table as file_not_found, the 425 included.
        EXPECT_EQ(failureOf([&] { connection.retrieveFileToStream("/f", sink); }), c.expected) << c.prelim;
        if (std::string(c.expected) == "none") {
            EXPECT_EQ(sink.text, "0123456789") << c.prelim;
        }
        std::vector<KV::ftpListEntry> entries;
        const std::string listed = failureOf([&] { entries = connection.list("/"); });
        if (std::string(c.expected) == "none") {
            EXPECT_EQ(listed, "none");
            ASSERT_EQ(entries.size(), 1u) << c.prelim;
            EXPECT_EQ(entries[0].name, "f");
        } else {
            // A listing tells them apart: 550 becomes file_not_found, but 425 stays an ftp_error
            // with its code and text.
            EXPECT_EQ(listed,
                      c.prelim[0] == '5' ? "file_not_found" : "ftp_error: FTP: " + std::string(c.prelim))
                << c.prelim;
        }
    }
}

TEST_F(KvFtpStub, OffsetZeroSendsNoRest) {
    stubServer stub(folder, R"({"files": {"/f": "0123456789"}})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    KV::netStreamSecure data;
    connection.retrieveAt("/f", data, 0);
    char buffer[16];
    EXPECT_EQ(data.read(buffer, sizeof buffer), 10u);
    data.close();
    // Closing the data stream leaves the control connection in the middle of the transfer. ABOR
    // ends it there, so the next retrieveAt reads the reply to its own command.
    connection.abortTransfer();
    connection.retrieveAt("/f", data, 4);
    // From offset 4, six of the ten bytes are left.
    EXPECT_EQ(data.read(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    data.close();
    const auto commands = stub.commands();
    std::vector<std::string> transfer;
    for (const auto& c : commands)
        if (c.rfind("REST", 0) == 0 || c.rfind("RETR", 0) == 0 || c == "ABOR") transfer.push_back(c);
    EXPECT_EQ(transfer, (std::vector<std::string>{"RETR /f", "ABOR", "REST 4", "RETR /f"}));
}

TEST_F(KvFtpStub, ListingsFromMlsdAndList) {
    const std::string longLine = "type=file;size=1; " + std::string(1100, 'n');
    // The two listings differ in their second entry, a folder in one and a link in the other, so
    // the checks show which command was used. The empty line in the MLSD data is skipped.
    stubServer stub(
        folder,
        R"({"mlsd": ["type=file;size=1234;modify=20240102030405; My Song.flac", "", "type=dir; Music"],
                                "list": ["total 12", "-rw-r--r--   1 user group 1234 Jan  2 03:04 My Song.flac",
                                         "lrwxrwxrwx 1 u g 7 Mar 5 2020 latest -> current", "garbage line"]})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    ASSERT_TRUE(connection.hasMlst());
    auto entries = connection.list("/music");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "My Song.flac");
    EXPECT_EQ(entries[0].size, 1234u);
    EXPECT_EQ(entries[1].type, "dir");
    EXPECT_EQ(entries[1].name, "Music");
    // The folder is entered first and then listed, so its name needs no place in the listing
    // command.
    EXPECT_TRUE(contains(stub.commands(), "CWD /music"));

    // Without MLST support the LIST lines, rejected ones skipped.
    stubServer plain(folder, R"({"replies": {"FEAT": "211 none"}, "list": ["total 12",
                                "-rw-r--r--   1 user group 1234 Jan  2 03:04 My Song.flac", "garbage line",
                                "lrwxrwxrwx 1 u g 7 Mar 5 2020 latest -> current"]})");
    KV::ftpConnection second;
    openWith(second, plain.url());
    entries = second.list("/");
    // "total 12" and "garbage line" are dropped without an error, which leaves two of four lines.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "My Song.flac");
    EXPECT_EQ(entries[1].type, "link");
    EXPECT_EQ(entries[1].linkTarget, "current");
    // Without MLST, stat enters the parent folder, lists it and looks for the last part of the
    // path. For /dir/latest that is CWD /dir and the name "latest"; a name not in the list is
    // file_not_found.
    const KV::ftpListEntry found = second.stat("/dir/latest");
    EXPECT_EQ(found.name, "latest");
    EXPECT_TRUE(contains(plain.commands(), "CWD /dir"));
    EXPECT_EQ(failureOf([&] { second.stat("/dir/missing"); }), "file_not_found");

    // MLSD refused as unknown falls back to LIST.
    stubServer refusing(
        folder, R"({"replies": {"MLSD": "500 What?"}, "list": ["-rw-r--r-- 1 u g 5 Jan 2 03:04 a"]})");
    // This server offers MLSD among its features and then answers 500 to it, so the decision for
    // LIST falls during the call.
    KV::ftpConnection third;
    openWith(third, refusing.url());
    entries = third.list("/");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a");
}

TEST_F(KvFtpStub, BadListingData) {
    struct Case {
        std::string settings;
        const char* expected;
    } cases[] = {
        {R"({"mlsd": ["type=file;size=1; a", "type=file;size=12a; b"]})", "invalid_input"},
        {R"({"mlsd": ["type=file;size=1; )" + std::string(1100, 'n') + R"("]})", "invalid_input"},
        {R"({"replies": {"FEAT": "500 no"}, "list": ["-rw-r--r-- 1 u g 5 Jan 2 03:04 )" +
             std::string(1100, 'n') + R"("]})",
         "invalid_input"},
    };
    // Unlike a LIST line that is no entry, a facts line with a bad size fails the whole listing.
    // An overlong line, here over 1100 characters, fails it with either command.
    for (const Case& c : cases) {
        stubServer stub(folder, c.settings);
        KV::ftpConnection connection;
        openWith(connection, stub.url());
        EXPECT_EQ(failureOf([&] { connection.list("/"); }), c.expected) << c.settings.substr(0, 60);
        // The control connection stays in step after the listing ended.
        EXPECT_EQ(connection.command("NOOP").code, "200");
    }
}

TEST_F(KvFtpStub, StatOfTheRootAsksNothingAndMlstAnswers) {
    stubServer stub(
        folder,
        R"({"replies": {"MLST /a.flac": "250-Listing\r\n type=file;size=42;modify=20200101000000; /a.flac\r\n250 End",
                                            "MLST /gone": "550 Not there"}})");
    KV::ftpConnection connection;
    openWith(connection, stub.url());
    const std::size_t before = stub.commands().size();
    // The root is a folder on any server, so the answer is made up locally and the command count
    // stays the same.
    EXPECT_EQ(connection.stat("/").type, "dir");
    EXPECT_EQ(stub.commands().size(), before);
    // The entry comes from the indented facts line within the 250 reply.
    const KV::ftpListEntry entry = connection.stat("/a.flac");
    EXPECT_EQ(entry.size, 42u);
    EXPECT_EQ(entry.type, "file");
    EXPECT_EQ(failureOf([&] { connection.stat("/gone"); }), "file_not_found");
}

TEST_F(KvFtpStub, DefaultPortsAndSchemes) {
    std::vector<std::string> services;
    // The replaced lookup notes the port it is asked for and reports an unknown name, so each open
    // fails before a connection is tried.
    KV::addressLookupFunction previous = KV::setAddressLookup(
        [&](const std::string&, const std::string& service, std::vector<KV::resolvedAddress>&) {
            services.push_back(service);
            return EAI_NONAME;
        });
    for (const char* url : {"ftp://files.invalid/", "ftps://files.invalid/a", "ftpes://files.invalid/",
                            "FTPS://files.invalid:2121/"}) {
        KV::ftpConnection connection;
        EXPECT_EQ(failureOf([&] { openWith(connection, url); }), "network_error") << url;
    }
    // The lambda refers to the local services, so the earlier lookup has to be back before this
    // test ends.
    KV::setAddressLookup(previous);
    // ftps starts with TLS on its own port 990, while ftp and ftpes share 21. A port in the URL
    // goes before the default, and the scheme is read without case. Four entries for four opens
    // also show that a failed lookup isn't repeated.
    EXPECT_EQ(services, (std::vector<std::string>{"21", "990", "21", "2121"}));
    KV::ftpConnection connection;
    // A scheme that isn't FTP is refused as bad input, not as a network failure.
    EXPECT_EQ(failureOf([&] { openWith(connection, "http://127.0.0.1/"); }), "invalid_input");
}

} // namespace
