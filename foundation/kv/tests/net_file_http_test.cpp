/*
 * Checks HTTP reading against local servers: a scripted stub for replies that are cut short,
 * refuse ranges or carry raw ICY data, nginx for real ranges and an access log, and icecast for
 * live titles. The stub and nginx bodies are mostly made by pattern(), so a test can compare what
 * it read with the exact bytes due at an offset, and then look at the requests the server saw to
 * tell a skip from a reopen. The ICY tests weave metadata blocks into audio and expect the audio
 * back unbroken and the blocks as tag entries.
 */
#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/file_http.h"
#include "support/http_peers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

// The bytes cover the whole range from 0 to 255, so bodies also hold zeros and line breaks. The
// term i / 251 keeps the data from repeating every 256 bytes: with seed 7, index 251 gives (1757 +
// 1) % 256 = 222 instead of 221. Another seed gives different content.
std::string pattern(std::size_t size, unsigned seed = 7) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * seed + i / 251) % 256);
    return data;
}

std::string metadataBlock(const std::string& text) {
    // The first byte counts units of 16 bytes, rounded up, and zeros fill the last unit. The 20
    // characters of StreamTitle='A - B'; give (20 + 15) / 16 = 2 units, so the block has 33 bytes.
    // One byte counts at most 255 units, which limits the text to 4080 characters.
    const std::size_t units = (text.size() + 15) / 16;
    std::string block(1, static_cast<char>(units));
    block += text;
    block.resize(1 + units * 16, '\0');
    return block;
}

std::string readAllOf(KV::streamIn& stream) {
    return KV::readAllText(stream, 1 << 26, false);
}

// An ICY reply: audio in pieces of 16000 bytes, each followed by a block.
struct icyStream {
    std::string audio;
    std::string reply;
};

icyStream makeIcyStream(const std::vector<std::string>& blocks) {
    icyStream s;
    // The 5000 bytes behind the last block are less than an interval, so the stream ends in audio
    // with no block due. Five blocks make 85000 bytes of audio.
    s.audio = pattern(16000 * blocks.size() + 5000, 13);
    s.reply = "HTTP/1.0 200 OK\r\nicy-metaint: 16000\r\nicy-name: Test Radio\r\nicy-genre: Jazz\r\n"
              "icy-br: 128\r\nicy-url: \r\n\r\n";
    // An empty string stands for a block of length 0, which is a single zero byte.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        s.reply += s.audio.substr(i * 16000, 16000) +
                   (blocks[i].empty() ? std::string(1, '\0') : metadataBlock(blocks[i]));
    s.reply += s.audio.substr(blocks.size() * 16000);
    return s;
}

TEST(KvIcy, BlocksLeaveTheAudioAndBecomeInformation) {
    kvtest::tempFolder folder;
    const icyStream s = makeIcyStream(
        {"StreamTitle='Artist - Song';StreamUrl='';", "StreamTitle='Artist - Song';StreamUrl='';", "",
         "StreamTitle=' - x';", "StreamTitle='Caf\xe9 - Cr\xe8me';StreamUrl='http://radio.example/';"});
    // The stub's script reads the reply from a file, so its raw bytes need no escaping there.
    kvtest::writeFile(folder / "icy.bin", s.reply);
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': open('" + (folder / "icy.bin") + "', 'rb').read()}]}");

    KV::httpRequest request;
    request.addHeader("Icy-MetaData: 1");
    request.run(stub.url("/radio"));
    KV::icyReader icy(1252, false);
    ASSERT_TRUE(icy.onReply(request));
    EXPECT_EQ(icy.metaInterval, 16000u);
    EXPECT_EQ(icy.headerInfo.at("title"), "Test Radio");
    EXPECT_EQ(icy.headerInfo.at("GENRE"), "Jazz");
    EXPECT_EQ(icy.headerInfo.at("bitrate"), "128");
    EXPECT_EQ(icy.headerInfo.count("url"), 0u);

    // Asks for two intervals but gets one: the read stops where a block is due, and that block has
    // been taken in by then, so nextInfo can answer at once.
    std::string audio(32000, '\0');
    ASSERT_EQ(icy.read(request, audio.data(), 32000), 16000u);
    audio.resize(16000);
    KV::infoMap info;
    uint64_t position = 0;
    ASSERT_TRUE(icy.nextInfo(info, position));
    EXPECT_EQ(position, 16000u);
    EXPECT_EQ(info, (KV::infoMap{{"ARTIST", "Artist"}, {"TITLE", "Song"}}));
    EXPECT_FALSE(icy.nextInfo(info, position));

    // The next read goes on with audio.
    std::string more(100, '\0');
    ASSERT_EQ(icy.read(request, more.data(), 100), 100u);
    audio += more;
    char buffer[7000];
    for (std::size_t got; (got = icy.read(request, buffer, sizeof buffer)) > 0;)
        audio.append(buffer, got);
    EXPECT_TRUE(audio == s.audio) << audio.size() << " of " << s.audio.size();

    // The repeated block says nothing new; the empty one is no block at all.
    ASSERT_TRUE(icy.nextInfo(info, position));
    // Blocks follow audio bytes 16000, 32000, 48000, 64000 and 80000. The second and third give no
    // entry, so the next one stands at 64000; positions count audio only. Its artist part is
    // empty, so the title stays unsplit.
    EXPECT_EQ(position, 64000u);
    EXPECT_EQ(info, (KV::infoMap{{"TITLE", " - x"}}));
    ASSERT_TRUE(icy.nextInfo(info, position));
    EXPECT_EQ(position, 80000u);
    // The bytes E9 and E8 are read in code page 1252 and come out as UTF-8.
    EXPECT_EQ(info,
              (KV::infoMap{
                  {"ARTIST", "Caf\xc3\xa9"}, {"TITLE", "Cr\xc3\xa8me"}, {"URL", "http://radio.example/"}}));
    EXPECT_FALSE(icy.nextInfo(info, position));
}

TEST(KvIcy, TheHttpFileAsksForMetadataAndReadsOnlyAudio) {
    kvtest::tempFolder folder;
    const icyStream s = makeIcyStream({"StreamTitle='A - B';", "StreamTitle='C - D';"});
    kvtest::writeFile(folder / "icy.bin", s.reply);
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': open('" + (folder / "icy.bin") + "', 'rb').read()}]}");
    KV::fileHttp file;
    file.enableIcy(1252, true);
    // Enabling twice must not send the header twice, and the header must not end up in the
    // caller's extraHeaders.
    file.enableIcy(1252, false);
    file.openAtOffset(stub.url("/radio"), 0);
    EXPECT_TRUE(file.icyActive());
    EXPECT_FALSE(file.canSeek());
    KV::infoMap header;
    ASSERT_TRUE(file.headerInfo(header));
    EXPECT_EQ(header["genre"], "Jazz");
    EXPECT_TRUE(readAllOf(file) == s.audio);
    // 2 * 16000 + 5000 = 37000: the metadata blocks don't move the position.
    EXPECT_EQ(file.tell(), s.audio.size());
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Icy-MetaData"), "1");
    EXPECT_EQ(file.request().extraHeaders, "");
}

TEST(KvIcy, TitlesSetOnIcecastArriveAsArtistAndTitle) {
    kvtest::tempFolder folder;
    kvtest::icecastServer server(folder.path(), "Test Stream");
    KV::fileHttp file;
    file.enableIcy(1252, false);
    file.openAtOffset(server.url("/live.mp3"), 0);
    ASSERT_TRUE(file.icyActive());
    // The title is set once the stream is open, so it has to arrive in a block and not with the
    // reply headers.
    server.setTitle("Some Artist - Some Song");

    KV::infoMap info;
    uint64_t position = 0;
    bool found = false;
    char buffer[4096];
    // icecast sends a block every 16000 audio bytes (one second of audio).
    for (int i = 0; i < 2000 && !found; ++i) {
        // At most 2000 reads of 4096 bytes, 8192000 in all, bound the wait for the title to about
        // 512 seconds of audio.
        ASSERT_GT(file.read(buffer, sizeof buffer), 0u);
        // Empties the queue after each read but stops at the match, so info still holds that entry
        // for the checks below.
        while (!found && file.icy()->nextInfo(info, position))
            found = info.count("TITLE") && info["TITLE"] == "Some Song";
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(info["ARTIST"], "Some Artist");
}

class KvFileHttpNginx : public ::testing::Test {
protected:
    // nginx may serve from worker processes of another account, so the folders and files are made
    // readable for others.
    void SetUp() override {
        ::chmod(folder.path().c_str(), 0755);
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/ssi").c_str(), 0755);
        kvtest::writeFile(root + "/big.bin", data);
        // The directive is expanded while the page is sent, so nginx can't announce a length. The
        // variable is not set, and its default "middle" appears instead.
        kvtest::writeFile(root + "/ssi/page.txt",
                          "before <!--# echo var=\"nothing\" default=\"middle\" --> after");
        ::chmod((root + "/big.bin").c_str(), 0644);
        ::chmod((root + "/ssi/page.txt").c_str(), 0644);
        server = std::make_unique<kvtest::nginxServer>(folder.path(), root);
    }
    // The order matters: root is built from folder, and server, declared last, is destroyed first,
    // while its folder is still there.
    kvtest::tempFolder folder;
    std::string root = folder / "root";
    std::string data = pattern(100000);
    std::unique_ptr<kvtest::nginxServer> server;
};

TEST_F(KvFileHttpNginx, SeeksSkipShortDistancesAndReopenLongerOnes) {
    KV::fileHttp file;
    file.request().keepAlive = true;
    file.openAtOffset(server->url("/big.bin"), 0);
    EXPECT_TRUE(file.canSeek());
    EXPECT_EQ(file.size(), data.size());
    struct stat info {};
    ASSERT_EQ(::stat((root + "/big.bin").c_str(), &info), 0);
    // A Windows file time counts steps of 100 ns from 1601, which lies 11644473600 seconds before
    // 1970. An mtime of 1 gives 116444736010000000.
    EXPECT_EQ(file.lastModified(), (uint64_t(info.st_mtime) + 11644473600ULL) * 10000000ULL);

    std::string piece(1000, '\0');
    ASSERT_EQ(file.read(piece.data(), 1000), 1000u);
    EXPECT_TRUE(piece == data.substr(0, 1000));
    file.seek(11000);
    ASSERT_EQ(file.read(piece.data(), 1000), 1000u);
    EXPECT_TRUE(piece == data.substr(11000, 1000));
    // The seek before went from 1000 to 11000 and skipped 10000 bytes within the first request.
    // This one goes from 12000 to 32000, and 20000 bytes are worth a new request.
    file.seek(32000);
    ASSERT_EQ(file.read(piece.data(), 1000), 1000u);
    EXPECT_TRUE(piece == data.substr(32000, 1000));
    file.seek(5);
    EXPECT_EQ(file.tell(), 5u);
    EXPECT_TRUE(readAllOf(file) == data.substr(5));
    // The end is a valid position and asks nothing of the server: the log expected below has no
    // line for it.
    file.seek(data.size());
    EXPECT_EQ(file.read(piece.data(), 1000), 0u);
    EXPECT_THROW(file.seek(data.size() + 1), KV::invalid_input);

    // nginx logs a request when it ends.
    std::vector<std::string> log;
    for (int i = 0; i < 200 && log.size() < 3; ++i) {
        log = server->accessLog();
        if (log.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"GET /big.bin HTTP/1.1 range=-",
                                             "GET /big.bin HTTP/1.1 range=bytes=32000-",
                                             "GET /big.bin HTTP/1.1 range=bytes=5-"}));
}

TEST_F(KvFileHttpNginx, AReplyWithoutLengthCannotSeek) {
    KV::fileHttp file;
    file.openAtOffset(server->url("/ssi/page.txt"), 0);
    EXPECT_EQ(file.size(), KV::streamInSeekable::unknownSize);
    EXPECT_FALSE(file.canSeek());
    // The refused seek moves nothing, so the text is still read from its start.
    EXPECT_THROW(file.seek(3), KV::invalid_input);
    EXPECT_EQ(readAllOf(file), "before middle after");
}

TEST(KvFileHttp, AcceptRangesNoneCannotSeekAPartialReplyAlwaysCan) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "data.bin", pattern(5000));
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'file': '" + (folder / "data.bin") + "', 'accept': 'None'}]}");
    {
        KV::fileHttp file;
        file.openAtOffset(stub.url("/none"), 0);
        EXPECT_FALSE(file.canSeek());
        EXPECT_THROW(file.seek(4000), KV::invalid_input);
    }
    {
        KV::fileHttp file;
        // A 206 proves that the server does ranges, whatever its header says. The size is the
        // whole file's 5000, though only 4900 bytes are sent.
        file.openAtOffset(stub.url("/none"), 100);
        EXPECT_EQ(file.request().statusCode, 206);
        EXPECT_TRUE(file.canSeek());
        EXPECT_EQ(file.size(), 5000u);
        EXPECT_EQ(file.tell(), 100u);
        EXPECT_TRUE(readAllOf(file) == pattern(5000).substr(100));
    }
}

TEST(KvFileHttp, ACutConnectionIsReopenedWhereTheReadStood) {
    kvtest::tempFolder folder;
    const std::string data = pattern(50000);
    kvtest::writeFile(folder / "data.bin", data);
    kvtest::httpStub stub(folder.path(), "{'*': [{'file': '" + (folder / "data.bin") + "', 'cut': 12345}]}");
    KV::fileHttp file;
    file.openAtOffset(stub.url("/data.bin"), 0);
    EXPECT_TRUE(readAllOf(file) == data);
    const auto seen = stub.requests();
    // The first request brought 12345 bytes, the second brings the other 37655.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Range"));
    EXPECT_EQ(seen[1].header("Range"), "bytes=12345-");
}

// Servers that answer a Range request with 200 and the file from its start.
TEST(KvFileHttp, AServerIgnoringRangeNeverReplaysTheStart) {
    kvtest::tempFolder folder;
    const std::string data = pattern(50000);
    kvtest::writeFile(folder / "data.bin", data);
    kvtest::writeFile(folder / "other.bin", pattern(60000, 3));
    const std::string file = "'file': '" + (folder / "data.bin") + "', 'norange': True";
    const std::string other = "'file': '" + (folder / "other.bin") + "', 'norange': True";
    kvtest::httpStub stub(folder.path(), "{'/same': [{" + file + ", 'cut': 12345}], '/changed': [{" + file +
                                             ", 'cut': 12345}, {" + other + "}], '/at': [{" + file + "}]}");
    {
        // The whole file again: its first 12345 bytes are skipped.
        KV::fileHttp reader;
        reader.openAtOffset(stub.url("/same"), 0);
        EXPECT_TRUE(readAllOf(reader) == data);
    }
    {
        // Another file: the read fails after the bytes that did arrive.
        KV::fileHttp reader;
        // With no time for retries the second reply, a file of 60000 bytes in place of 50000, ends
        // the read for good.
        reader.retryTimeout = 0;
        reader.openAtOffset(stub.url("/changed"), 0);
        std::string got(4096, '\0');
        std::string all;
        // Collected piece by piece, since an exception from one whole read would leave nothing to
        // compare.
        EXPECT_THROW(for (std::size_t n; (n = reader.readSome(got.data(), got.size())) > 0;)
                         all.append(got.data(), n),
                     KV::httpRequest::invalid_reply);
        EXPECT_TRUE(all == data.substr(0, 12345));
    }
    {
        // Opened at an offset: the size is the whole file's, the read starts
        // at the offset.
        KV::fileHttp reader;
        reader.openAtOffset(stub.url("/at"), 100);
        EXPECT_EQ(reader.size(), data.size());
        EXPECT_EQ(reader.tell(), 100u);
        EXPECT_TRUE(readAllOf(reader) == data.substr(100));
    }
    const auto seen = stub.requests();
    // Two requests each for /same and /changed and one for /at.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].header("Range"), "bytes=12345-");
}

TEST(KvFileHttp, ARefusedOpenFailsOnceTheRetryTimeIsOver) {
    const unsigned port = kvtest::freePort();
    KV::fileHttp file;
    // Nothing listens on the port, so connecting is refused, and without retry time the first
    // refusal is final.
    file.retryTimeout = 0;
    EXPECT_THROW(file.openAtOffset("http://127.0.0.1:" + std::to_string(port) + "/data.bin", 0),
                 KV::network_error);
    EXPECT_FALSE(file.request().connection.isOpen());
}

} // namespace
