/*
 * Each test serves scripted replies from a local server, opens a URL on it and checks both what
 * the reader gets and, where it matters, which requests the server recorded. Stream titles are
 * queued with their audio position while the file is read, so the tests read first and then take
 * the records one at a time. The settings that steer this behaviour outlive a single test, and the
 * fixture puts them back afterwards. Byte patterns from audio() make lost, repeated or foreign
 * bytes show up in plain string comparisons.
 */
#include "player/filesystems/net/http_file.h"

#include <gtest/gtest.h>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "player/filesystems/net/http_filesystem.h"
#include "player/filesystems/net/net_settings.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/metadb/file_info.h"
#include "sdk/net/network_origin.h"
#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

namespace {

const bool registered = nettest::registerStore();

// Repeats the alphabet, shifted by the seed: audio(3, 5) is "fgh". The output holds only
// lower-case letters, so a length byte or zero padding from a metadata block that slipped into the
// audio would break the comparison.
std::string audio(std::size_t n, char seed) {
    std::string out(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>('a' + (seed + i) % 26);
    return out;
}

// One metadata block: the length byte and the text padded to 16 bytes.
std::string metaBlock(const std::string& text) {
    // Rounds up to whole 16-byte units: "StreamTitle='a - b';" has 20 bytes, is padded to 32 and
    // gets the length byte 2, 33 bytes in all. Empty text gives a single zero byte. The text must
    // not exceed 4080 bytes, since 255 units is the most the length byte can hold.
    std::string padded = text;
    padded.resize((text.size() + 15) / 16 * 16, '\0');
    return std::string(1, static_cast<char>(padded.size() / 16)) + padded;
}

// A short read is not the end; only a read of 0 bytes stops the loop. Exceptions from read() pass
// through, which the test of a reply that cannot be resumed relies on.
std::string readAll(file_ptr& file, abort_callback& abort) {
    std::string out;
    char buffer[5000];
    while (std::size_t n = file->read(buffer, sizeof buffer, abort))
        out.append(buffer, n);
    return out;
}

service_ptr_t<file_dynamicinfo_v2> live(file_ptr& file) {
    service_ptr_t<file_dynamicinfo_v2> out;
    EXPECT_TRUE(file->service_query_t(out));
    return out;
}

std::string meta(const file_info& info, const char* name) {
    const std::size_t at = info.find_meta_field(name);
    if (at == SIZE_MAX || info.count_meta_values(at) == 0) return "<none>";
    return info.meta_value_at(at, 0);
}

std::string infoField(const file_info& info, const char* name) {
    const std::size_t at = info.find_info_field(name);
    return at == SIZE_MAX ? "<none>" : info.info_value_at(at);
}

// gtest builds a new fixture object for each test, so the folder and abort callback are fresh
// every time, while the settings are shared and need resetting by hand.
class HttpFile : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::clearProxyEnvironment();
        nettest::setBool("radio.trackPlaying", false);
    }
    // Runs after a failed assertion too, so a test that stops halfway with seeking off or a code
    // page set does not change the outcome of the next one.
    void TearDown() override {
        nettest::setBool(tlyn_net::key_http_seeking, true);
        nettest::setInt(tlyn_net::key_meta_codepage, 0);
        nettest::setBool("radio.trackPlaying", false);
    }
    // The headers argument must end each line with \r\n, because the \r\n added after it closes
    // the header block. The body must have a metaBlock() after each full 8192 bytes of audio, as
    // icy-metaint announces. There is no Content-Length, so the body lasts until the connection
    // closes.
    std::string icyRoute(const std::string& headers, const std::string& body) {
        return "{'*': [{'raw': " +
               nettest::pyBytes("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 8192\r\n" +
                                headers + "\r\n" + body) +
               "}]}";
    }
    kvtest::tempFolder folder;
    abort_callback_dummy abort;
};

TEST_F(HttpFile, IcyTitlesArriveAtTheirAudioPositionAndTheAudioIsExact) {
    const std::string blocks[] = {
        "StreamTitle='Artist - Song';StreamUrl='https://h/x.jpg';",
        "StreamTitle='Artist - Song';StreamUrl='https://h/x.jpg';", // repeated: nothing new
        "StreamTitle=' - x';",
        "StreamTitle='x - ';",
        "StreamTitle='y';StreamUrl='https://h/';",
    };
    std::string audioBytes, body;
    for (int i = 0; i < 5; ++i) {
        const std::string piece = audio(8192, static_cast<char>(i));
        audioBytes += piece;
        body += piece + metaBlock(blocks[i]);
    }
    // The tail is shorter than 8192 bytes, so no metadata block is due after it.
    audioBytes += audio(100, 9);
    body += audio(100, 9);
    kvtest::httpStub stub(folder.path(), icyRoute("icy-name: Test FM\r\nicy-br: 128\r\n", body));
    file_ptr file = filesystem::g_open_read(stub.url("/radio").c_str(), abort);
    // The server may interleave titles only if the client asks for them with this header.
    EXPECT_EQ(stub.requests().at(0).header("Icy-MetaData"), "1");
    EXPECT_EQ(readAll(file, abort), audioBytes);

    auto info = live(file);
    ASSERT_TRUE(info->is_dynamic_info_enabled());
    const struct {
        const char* artist;
        const char* title;
        const char* cover;
        // Offsets count audio bytes only, without the metadata in between. The repeated second
        // block yields no record, so the second record comes from the third block, at 3 * 8192 =
        // 24576.
        t_filesize offset;
    } expected[] = {
        {"Artist", "Song", "https://h/x.jpg", 8192},
        {"<none>", " - x", "<none>", 3 * 8192},
        {"x", "<none>", "<none>", 4 * 8192},
        {"<none>", "y", "<none>", 5 * 8192},
    };
    // A part missing from a block is absent from its record and not carried over: " - x" has an
    // empty artist and stays whole as the title, "x - " gives only an artist, and "y" only a
    // title. The last StreamUrl names no image and yields no cover.
    for (const auto& e : expected) {
        file_info_impl record;
        t_filesize offset = 0;
        ASSERT_TRUE(info->get_dynamic_info_v2(record, offset));
        EXPECT_EQ(meta(record, "ARTIST"), e.artist);
        EXPECT_EQ(meta(record, "TITLE"), e.title);
        EXPECT_EQ(infoField(record, "cover_url"), e.cover);
        EXPECT_EQ(infoField(record, "livetagtype"), "icy");
        EXPECT_EQ(offset, e.offset);
    }
    file_info_impl none;
    t_filesize offset = 0;
    // Four records were taken, so the queue is now empty.
    EXPECT_FALSE(info->get_dynamic_info_v2(none, offset));

    file_info_impl station;
    ASSERT_TRUE(info->get_static_info(station));
    EXPECT_EQ(meta(station, "title"), "Test FM");
    EXPECT_EQ(infoField(station, "bitrate"), "128");
}

// The first title is not valid UTF-8, as 0xf0 cannot follow the lead byte 0xcf, so it is converted
// from the configured code page. The second is valid UTF-8 and passes unchanged although the same
// code page is set. Its trailing 2 makes it differ from the first, so it is not dropped as a
// repeat.
TEST_F(HttpFile, TitlesInTheConfiguredCodePageArriveAsUtf8) {
    nettest::setInt(tlyn_net::key_meta_codepage, 1251);
    const std::string cp1251 = "StreamTitle='\xcf\xf0\xe8\xe2\xe5\xf2';";
    const std::string utf8 = "StreamTitle='\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 2';";
    const std::string body = audio(8192, 0) + metaBlock(cp1251) + audio(8192, 1) + metaBlock(utf8) + "end";
    kvtest::httpStub stub(folder.path(), icyRoute("icy-name: Radio icy-br:128\r\nicy-genre: Talk\r\n", body));
    file_ptr file = filesystem::g_open_read(stub.url("/radio").c_str(), abort);
    readAll(file, abort);
    auto info = live(file);
    file_info_impl record;
    t_filesize offset = 0;
    ASSERT_TRUE(info->get_dynamic_info_v2(record, offset));
    EXPECT_EQ(meta(record, "TITLE"), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    ASSERT_TRUE(info->get_dynamic_info_v2(record, offset));
    EXPECT_EQ(meta(record, "TITLE"), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 2");
    file_info_impl station;
    ASSERT_TRUE(info->get_static_info(station));
    EXPECT_EQ(meta(station, "title"), "<none>") << "a name holding icy-br: is no title";
    EXPECT_EQ(meta(station, "genre"), "Talk");
}

TEST_F(HttpFile, APlayedStationIsRecordedUnderItsName) {
    nettest::setBool("radio.trackPlaying", true);
    const std::string body = audio(8192, 0) + metaBlock("StreamTitle='a - b';") + "x";
    kvtest::httpStub stub(folder.path(), icyRoute("icy-name: Test FM\r\nicy-br: 128\r\n", body));
    // Nothing is read before the query, so opening the stream is enough to record it. The row
    // carries the station name, not the title in the metadata block.
    file_ptr file = filesystem::g_open_read(stub.url("/live").c_str(), abort);
    const std::string database = nettest::harness().folder.path() + "/radio.sqlite";
    // The database belongs to the shared harness and not to this test's folder, so the query picks
    // its row by URL.
    EXPECT_EQ(sqltest::sqlite3Query(database, "SELECT name, URL, codec, bitrate FROM radio WHERE URL = '" +
                                                  stub.url("/live") + "';"),
              "Test FM|" + stub.url("/live") + "|MP3|128");
}

TEST_F(HttpFile, WithSeekingOffTheFileCannotSeek) {
    kvtest::writeFile(folder / "f.bin", audio(50000, 3));
    kvtest::httpStub stub(folder.path(), "{'*': [{'file': '" + folder / "f.bin" + "'}]}");
    nettest::setBool(tlyn_net::key_http_seeking, false);
    file_ptr file = filesystem::g_open_read(stub.url("/f.bin").c_str(), abort);
    EXPECT_FALSE(file->can_seek());
    EXPECT_THROW(file->seek(10, abort), exception_io_object_not_seekable);
    // The second open, of the same URL on the same server, can seek. The refusal above therefore
    // came from the setting and not from the server.
    nettest::setBool(tlyn_net::key_http_seeking, true);
    file_ptr seekable = filesystem::g_open_read(stub.url("/f.bin").c_str(), abort);
    EXPECT_TRUE(seekable->can_seek());
}

// The requests the stub received before a marker request, which is
// recorded before it is answered.
std::vector<std::string> requestsBefore(kvtest::httpStub& stub, abort_callback& abort) {
    // The marker goes out as a HEAD request. Whatever the stub lists ahead of it had arrived by
    // then, which lets a test prove that no further request was sent. A request without a Range
    // header ends in a bare "range=".
    service_impl_single_t<http_filesystem> fs;
    fs.get_stats2(stub.url("/marker").c_str(), stats2_all, abort);
    std::vector<std::string> out;
    for (const auto& request : stub.requests()) {
        if (request.requestLine().starts_with("HEAD /marker")) break;
        out.push_back(request.requestLine() + " range=" + request.header("Range"));
    }
    return out;
}

TEST_F(HttpFile, SeeksNearAheadOrToTheEndSendNoRequest) {
    const std::string data = audio(60000, 5);
    kvtest::writeFile(folder / "f.bin", data);
    kvtest::httpStub stub(folder.path(),
                          "{'/marker': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n'}],"
                          " '*': [{'file': '" +
                              folder / "f.bin" + "'}]}");
    file_ptr file = filesystem::g_open_read(stub.url("/f.bin").c_str(), abort);
    file->reopen(abort); // at position 0: nothing to do
    char buffer[1000];
    ASSERT_EQ(file->read(buffer, sizeof buffer, abort), sizeof buffer);
    // A jump of 16384 bytes ahead is served from the reply already running, giving position 17384.
    file->seek(1000 + 16384, abort);
    ASSERT_EQ(file->read(buffer, 10, abort), 10u);
    EXPECT_EQ(std::string(buffer, 10), data.substr(1000 + 16384, 10));
    // The end is 42606 bytes past the current position 17394, far beyond the jump above, yet it
    // needs no request because there is nothing left to read there.
    file->seek(data.size(), abort);
    EXPECT_EQ(file->read(buffer, sizeof buffer, abort), 0u);
    EXPECT_EQ(requestsBefore(stub, abort), std::vector<std::string>{"GET /f.bin HTTP/1.1 range="});

    // Going backwards cannot be served from the running reply, so this one needs a new request,
    // starting at byte 100.
    file->seek(100, abort);
    ASSERT_EQ(file->read(buffer, 10, abort), 10u);
    EXPECT_EQ(std::string(buffer, 10), data.substr(100, 10));
    EXPECT_EQ(stub.requests().back().header("Range"), "bytes=100-");
}

// The first reply stops after 400 of 1000 bytes. Exactly two requests mean that the second,
// starting at byte 400, delivered the other 600, and the reader notices no gap.
TEST_F(HttpFile, AReplyCutShortIsResumedWithARange) {
    const std::string data = audio(1000, 7);
    kvtest::writeFile(folder / "f.bin", data);
    kvtest::httpStub stub(folder.path(), "{'*': [{'file': '" + folder / "f.bin" + "', 'cut': 400}]}");
    file_ptr file = filesystem::g_open_read(stub.url("/f.bin").c_str(), abort);
    EXPECT_EQ(readAll(file, abort), data);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=400-");
}

TEST_F(HttpFile, AReplyCutShortOnAServerThatCannotSeekFails) {
    kvtest::writeFile(folder / "f.bin", audio(1000, 7));
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'file': '" + folder / "f.bin" + "', 'cut': 400, 'accept': 'none'}]}");
    file_ptr file = filesystem::g_open_read(stub.url("/f.bin").c_str(), abort);
    EXPECT_FALSE(file->can_seek());
    // Without ranges the missing 600 bytes cannot be fetched. The read has to throw, since
    // returning 0 would make the 400 bytes look like the whole file.
    EXPECT_THROW(readAll(file, abort), exception_io_net);
}

TEST_F(HttpFile, TheReplyNamesTheUrlItCameFromAfterARedirectToAnotherServer) {
    kvtest::httpStub target(folder.path(),
                            "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok'}]}");
    // The target is created first because its URL goes into this reply's Location header.
    kvtest::httpStub origin(folder.path(), "{'*': [{'raw': b'HTTP/1.1 302 Found\\r\\nLocation: " +
                                               target.url("/b.mp3") + "\\r\\n\\r\\n'}]}");
    file_ptr file = filesystem::g_open_read(origin.url("/a").c_str(), abort);
    EXPECT_EQ(readAll(file, abort), "ok");
    service_ptr_t<http_reply_info> reply;
    // The reply details hang off the open file as an extra object; the URL in them must be the
    // target's, not the one passed to the open call.
    ASSERT_TRUE(file::g_get_extra_object(file.get_ptr(), abort)->service_query_t(reply));
    zcl::stringLite url;
    reply->get_url(url);
    EXPECT_STREQ(url.c_str(), target.url("/b.mp3").c_str());
}

TEST_F(HttpFile, AUrlFromTheNetworkNeverReachesThisComputer) {
    kvtest::httpStub stub(
        folder.path(),
        "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok', 'close': False}]}");
    const std::string port = std::to_string(stub.port());
    // The player's own request first: its kept connection is in the pool
    // when the same server is asked for a URL from the network.
    file_ptr own = filesystem::g_open_read(stub.url("/own").c_str(), abort);
    EXPECT_EQ(readAll(own, abort), "ok");
    // Drops the reference to the file, so its connection is free for the next request.
    own.release();
    service_ptr_t<network_origin> origin;
    ASSERT_TRUE(std_api_try_get(origin));
    // The URLs spell the host in different ways, and the first was opened successfully a moment
    // ago. The refusal must hold for each of them, whatever the spelling and despite that earlier
    // success.
    for (const std::string url :
         {stub.url("/own"), "http://localhost:" + port + "/a.flac", "http://2130706433:" + port + "/a.flac",
          "http://0.0.0.0:" + port + "/a.flac"}) {
        origin->note_from_network(url.c_str());
        EXPECT_THROW(filesystem::g_open_read(url.c_str(), abort), exception_io_denied) << url;
        t_filestats stats;
        bool writable = false;
        EXPECT_THROW(filesystem::g_get_stats(url.c_str(), stats, writable, abort), exception_io_denied)
            << url;
    }
    // The eight refused calls, an open and a stats query for each of four URLs, sent nothing: the
    // count still stands at the one request for /own.
    EXPECT_EQ(stub.requests().size(), 1u);
    // A URL nobody noted is the player's own.
    file_ptr other = filesystem::g_open_read(stub.url("/other").c_str(), abort);
    EXPECT_EQ(readAll(other, abort), "ok");
    EXPECT_EQ(stub.requests().size(), 2u);
}

TEST_F(HttpFile, AKeptConnectionThatBreaksOffItsReplyIsReplacedOnce) {
    // The first connection is kept after /warm; on it the server starts a
    // reply to /b and closes. A new connection gets the real reply.
    kvtest::httpStub stub(folder.path(),
                          "{'/warm': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n', "
                          "'close': False}], '/b': [{'raw': b'HTTP/1.1 2'}, {'raw': b'HTTP/1.1 200 OK\\r\\n"
                          "Content-Length: 2\\r\\n\\r\\nok'}]}");
    service_impl_single_t<http_filesystem> fs;
    fs.get_stats2(stub.url("/warm").c_str(), stats2_all, abort);
    file_ptr file = filesystem::g_open_read(stub.url("/b").c_str(), abort);
    EXPECT_EQ(readAll(file, abort), "ok");
    const auto requests = stub.requests();
    // One request for /warm and two for /b: the second reply to /b is taken from its list in
    // order. The retry happens inside the open or the read, so the caller sees only "ok".
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_NE(requests[2].connection, requests[0].connection);
}

TEST_F(HttpFile, ErrorRepliesAreKeptWhenAsked) {
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 404 Not Found\\r\\nContent-Length: 7\\r\\n"
                          "X-Why: gone\\r\\n\\r\\nmissing'}]}");
    auto* impl = new service_impl_t<file_http_impl>("GET");
    // The file_ptr holds the reference that keeps the object alive; impl is a plain pointer to the
    // same object and must not be used after file is gone.
    file_ptr file = impl->as_file();
    impl->connect(stub.url("/x"), abort, true);
    zcl::stringLite text;
    impl->get_status_text(text);
    EXPECT_STREQ(text.c_str(), "Not Found");
    // The reply spells the header X-Why, so the lookup ignores case. It also replaces the status
    // text held in the same string.
    ASSERT_TRUE(impl->find_header("x-why", text));
    EXPECT_STREQ(text.c_str(), "gone");
    EXPECT_EQ(readAll(file, abort), "missing");
}

} // namespace

namespace {

TEST_F(HttpFile, AnIcecastMountGivesItsTitlesAndIsRecordedAsAStation) {
    nettest::setBool("radio.trackPlaying", true);
    kvtest::icecastServer server(folder.path(), "Loopback FM");
    file_ptr file = filesystem::g_open_read(server.url("/live.mp3").c_str(), abort);
    auto info = live(file);
    ASSERT_TRUE(info->is_dynamic_info_enabled());
    // The title is set only after the file is open, so it has to arrive within the running stream.
    server.setTitle("Some Artist - Some Song");

    // icecast sends a block about every second of audio.
    bool found = false;
    file_info_impl record;
    t_filesize offset = 0;
    char buffer[4096];
    // The limit of 2000 reads, at most 8192000 bytes, ends the test if the title never comes. A
    // read of 0 bytes means the stream has ended and fails at once.
    for (int i = 0; i < 2000 && !found; ++i) {
        ASSERT_GT(file->read(buffer, sizeof buffer, abort), 0u);
        // Drains every queued record, since records with another title may come first. Testing
        // found before the call keeps the matching record and its offset from being overwritten.
        while (!found && info->get_dynamic_info_v2(record, offset))
            found = meta(record, "TITLE") == "Some Song";
    }
    ASSERT_TRUE(found) << server.diagnostics();
    EXPECT_EQ(meta(record, "ARTIST"), "Some Artist");
    EXPECT_GT(offset, 0u);

    const std::string database = nettest::harness().folder.path() + "/radio.sqlite";
    EXPECT_EQ(sqltest::sqlite3Query(database, "SELECT name, codec FROM radio WHERE URL = '" +
                                                  server.url("/live.mp3") + "';"),
              "Loopback FM|MP3");
}

} // namespace
