#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/file_ftp.h"
#include "foundation/kv/tests/support/ftp_stub.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::tempFolder;

// Adding i / 251 shifts the letters by one every 251 bytes, so the text is not a plain repeat of
// 26 letters and a read from a wrong offset is likely to differ. Index 1 gives 7 % 26 = 7, 'h';
// index 251 gives (1757 + 1) % 26 = 16, 'q'. Lower-case letters need no escaping in the JSON that
// ftpStub builds.
std::string patterned(std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
        out += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

// The scripted server serving `files` (name to content), answering MLST for
// each and logging every command.
struct ftpStub {
    ftpStub(const tempFolder& folder, const std::vector<std::pair<std::string, std::string>>& files,
            const std::string& extra = "") {
        // The JSON is put together without escaping, so names and contents must hold no quotes,
        // backslashes or control characters. `extra` goes in behind the replies object and has to
        // bring its own leading comma.
        std::string json = R"({"files": {)";
        std::string replies = R"("replies": {)";
        for (std::size_t i = 0; i < files.size(); ++i) {
            json += (i ? ", \"" : "\"") + files[i].first + "\": \"" + files[i].second + "\"";
            replies += (i ? ", \"MLST " : "\"MLST ") + files[i].first +
                       "\": \"250-Facts\\r\\n type=file;size=" + std::to_string(files[i].second.size()) +
                       "; " + files[i].first + "\\r\\n250 End\"";
        }
        // The leading comma relies on the loop having written an entry, so `files` must not be
        // empty.
        replies += R"(, "MLST /folder": "250-Facts\r\n type=dir; folder\r\n250 End"})";
        json += "}, " + replies + extra + "}";
        // Numbers the scripts across all stubs of the process, since one test may start two in the
        // same folder.
        static int count = 0;
        const std::string path = folder / ("file-stub-" + std::to_string(++count) + ".json");
        kvtest::writeFile(path, json);
        server = std::make_unique<kvtest::scriptedServer>(folder.path(), kvtest::ftpStubScript,
                                                          std::vector<std::string>{path});
    }
    std::string url(const std::string& path, const std::string& user = "") const {
        return "ftp://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(server->port()) +
               path;
    }
    // Every command as "C<n> <command>", in order.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        std::istringstream lines(server->process().output());
        std::string line;
        while (std::getline(lines, line))
            if (line.size() > 1 && line[0] == 'C') out.push_back(line);
        return out;
    }
    std::vector<std::string> transfers() const {
        std::vector<std::string> out;
        for (const std::string& line : commands()) {
            // The "C1 " in front is dropped for the comparison only; the line is returned with it,
            // so a test still sees the connection.
            const std::string command = line.substr(line.find(' ') + 1);
            if (command.rfind("RETR", 0) == 0 || command.rfind("REST", 0) == 0 || command == "ABOR" ||
                command == "PASV")
                out.push_back(line);
        }
        return out;
    }
    std::unique_ptr<kvtest::scriptedServer> server;
};

class KvFileFtp : public ::testing::Test {
protected:
    void SetUp() override {
        // Features remembered for a port would otherwise carry over to a later stub that happens
        // to get the same port.
        KV::ftpConnection::clearFeatureCache();
        file.opener = [](KV::ftpConnection& connection, const KV::urlParts& url) {
            connection.controlStream().setTimeout(10);
            connection.open(url);
        };
    }
    tempFolder folder;
    KV::fileFTP file;
};

TEST_F(KvFileFtp, EmptyFileReadsNothingWithoutADataConnection) {
    ftpStub stub(folder, {{"/empty.bin", ""}});
    file.open(stub.url("/empty.bin"));
    EXPECT_EQ(file.size(), 0u);
    char buffer[16];
    EXPECT_EQ(file.readSome(buffer, sizeof buffer), 0u);
    // The size is already known to be 0, so the read reports the end without PASV or RETR.
    EXPECT_TRUE(stub.transfers().empty());
}

TEST_F(KvFileFtp, SeekLimitsAndTheEnd) {
    const std::string content = patterned(300);
    ftpStub stub(folder, {{"/a.bin", content}});
    file.open(stub.url("/a.bin"));
    EXPECT_EQ(file.size(), 300u);
    EXPECT_NO_THROW(file.seek(300));
    char buffer[16];
    EXPECT_EQ(file.readSome(buffer, sizeof buffer), 0u);
    // The end itself is a valid position, one byte past it is not. The refused seek leaves the
    // file usable: from 290 a read of 16 bytes gets the last 10.
    EXPECT_THROW(file.seek(301), KV::invalid_input);
    file.seek(290);
    EXPECT_EQ(file.read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(std::string(buffer, 10), content.substr(290));
    EXPECT_EQ(file.tell(), 300u);
    EXPECT_THROW(file.open(stub.url("/folder")), KV::file_not_found);
    EXPECT_THROW(file.open(stub.url("/missing")), KV::file_not_found);
}

TEST_F(KvFileFtp, ShortSeeksSkipAndBackwardSeeksReopen) {
    const std::string content = patterned(20000);
    ftpStub stub(folder, {{"/song.flac", content}});
    file.open(stub.url("/song.flac"));
    std::string got(100, '\0');
    ASSERT_EQ(file.read(got.data(), 100), 100u);
    EXPECT_EQ(got, content.substr(0, 100));
    file.seek(5000);
    ASSERT_EQ(file.read(got.data(), 100), 100u);
    EXPECT_EQ(got, content.substr(5000, 100));
    std::vector<std::string> transfers = stub.transfers();
    // The seek from 100 to 5000 dropped 4900 bytes of the running transfer, hence a single RETR.
    EXPECT_EQ(transfers, (std::vector<std::string>{"C1 PASV", "C1 RETR /song.flac"}));

    file.seek(0);
    ASSERT_EQ(file.read(got.data(), 100), 100u);
    EXPECT_EQ(got, content.substr(0, 100));
    file.seek(19000); // beyond the skip distance: a restart
    ASSERT_EQ(file.read(got.data(), 100), 100u);
    EXPECT_EQ(got, content.substr(19000, 100));
    transfers = stub.transfers();
    // Going back to 0 ends the transfer with ABOR and starts again without REST, as offset 0 needs
    // none. From 100 to 19000 is 18900 bytes, too far to skip, so that restart sends REST 19000.
    // All of it stays on the first connection.
    EXPECT_EQ(transfers, (std::vector<std::string>{"C1 PASV", "C1 RETR /song.flac", "C1 ABOR", "C1 PASV",
                                                   "C1 RETR /song.flac", "C1 ABOR", "C1 PASV",
                                                   "C1 REST 19000", "C1 RETR /song.flac"}));
}

TEST_F(KvFileFtp, ConnectionKeptForTheSameServerAndReplacedOtherwise) {
    ftpStub stub(folder, {{"/a", "aaaa"}, {"/b", "bbbb"}});
    ftpStub other(folder, {{"/c", "cccc"}});
    char buffer[8];
    file.open(stub.url("/a"));
    EXPECT_EQ(file.read(buffer, 8), 4u);
    file.open(stub.url("/b"));
    EXPECT_EQ(file.read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "bbbb");
    for (const std::string& line : stub.commands())
        EXPECT_EQ(line.rfind("C1 ", 0), 0u) << line;

    // Same host and port but another user: the login belongs to the connection, so a second one is
    // made.
    file.open(stub.url("/a", "someone"));
    EXPECT_EQ(file.read(buffer, 8), 4u);
    EXPECT_EQ(stub.commands().back().rfind("C2 ", 0), 0u);
    file.open(other.url("/c"));
    EXPECT_EQ(file.read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "cccc");
}

TEST_F(KvFileFtp, DroppedConnectionResumesAtTheSameOffset) {
    const std::string content = patterned(20000);
    ftpStub stub(folder, {{"/long.bin", content}},
                 R"(, "drop_after": {"/long.bin": {"bytes": 3000, "times": 1}})");
    file.open(stub.url("/long.bin"));
    std::string got(content.size(), '\0');
    ASSERT_EQ(file.read(got.data(), got.size()), content.size());
    EXPECT_TRUE(got == content);
    // The one cut comes after 3000 bytes, so the second connection has to ask for REST 3000, while
    // the caller's single read still returns all 20000 bytes.
    bool resumed = false;
    for (const std::string& line : stub.commands())
        if (line == "C2 REST 3000") resumed = true;
    EXPECT_TRUE(resumed) << stub.server->process().output();
}

TEST_F(KvFileFtp, UserAbortIsNeverRetried) {
    const std::string content = patterned(1000);
    ftpStub stub(folder, {{"/a.bin", content}});
    file.open(stub.url("/a.bin"));
    KV::waitable abort;
    char buffer[16];
    {
        KV::abortScope scope(abort);
        abort.set();
        // Straight into the retried step: the abort must end it, not a wait
        // and a new connection.
        EXPECT_THROW(file.readSome(buffer, sizeof buffer), KV::user_abort);
        EXPECT_THROW(file.open(stub.url("/a.bin")), KV::user_abort);
    }
    // A retry would show up here as a line starting with "C2 ".
    for (const std::string& line : stub.commands())
        EXPECT_EQ(line.rfind("C1 ", 0), 0u) << line;
}

} // namespace
