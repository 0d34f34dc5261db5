// The source filter's streams against real peers: nginx on loopback (its
// access log shows each request and its Range), the providers' python3 peer
// for a reply that stalls, and local files through a provider that counts
// the readers it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/input/graph/filters/source_stream_dp.h"
#include "plugins/video/input/graph/filters/video_source_filter.h"
#include "plugins/video/input/graph/filters/video_source_stream.h"
#include "plugins/video/input/graph/tests/fake_filters.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"

using graph::CVideoSourceStreamTlyn;
using graph::E_ABORT;
using graph::E_FAIL;
using graph::E_NOTIMPL;
using graph::HRESULT;
using graph::S_OK;
using graph::SourceStreamDp;

namespace {

// Deterministic filler: x steps through a 32-bit linear congruential sequence, where unsigned
// overflow is the intended modulo, and each output byte is the top eight bits of x. The same
// length and seed give the same bytes; seed 12345 starts with 0xD3. Since content varies with
// position, a read from a wrong offset shows up as a mismatch.
std::string pattern_bytes(std::size_t n, uint32_t seed = 12345) {
    std::string out(n, '\0');
    uint32_t x = seed;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return out;
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller changes its mode or serves it. An open failure is not reported
// here.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Local files under the scheme "counted", through the factory's file
// provider; every reader made is counted.
std::atomic<int> g_readers{0};

// Wraps a real provider and forwards each call unchanged, so a stream behaves as on the plain file
// while the test watches how often it asks for a reader.
class CountingProvider final : public data::provider::Provider {
public:
    explicit CountingProvider(data::provider::ProviderPtr inner) : m_inner(std::move(inner)) {}
    int32_t Seekable() override { return m_inner->Seekable(); }
    data::ReaderPtr CreateReader(int64_t offset, const data::Token& token, const ctx::ContextPtr& options) override {
        // Counted before the inner call, so a request for a reader that the inner provider turns
        // down counts too.
        ++g_readers;
        return m_inner->CreateReader(offset, token, options);
    }
    data::WriterPtr CreateWriter(int64_t offset, const data::Token& token, const ctx::ContextPtr& options) override {
        return m_inner->CreateWriter(offset, token, options);
    }
    int64_t Size(const data::Token& token) override { return m_inner->Size(token); }
    std::string Url() override { return m_inner->Url(); }
    void GetStatus(data::provider::ProviderStatus& status) override { m_inner->GetStatus(status); }

private:
    data::provider::ProviderPtr m_inner;
};

// The static's initialiser runs once per process, so several tests may call this and the scheme is
// registered a single time.
void register_counted() {
    static bool done = [] {
        data::provider::TheFactory().Register(
            100, "counted", "counted",
            [](const std::string& url, const data::provider::notify::SourcePtr&,
               const std::shared_ptr<ctx::Mutable>& options) -> data::provider::ProviderPtr {
                auto inner = data::provider::TheFactory().Open("file://" + url.substr(std::string("counted://").size()),
                                                               nullptr, options);
                // A file that cannot be opened must stay a null provider. Wrapped, it would look
                // like a successful open and the first forwarded call would dereference null.
                if (!inner) return nullptr;
                return std::make_shared<CountingProvider>(inner);
            });
        return true;
    }();
    (void)done;
}

// Under the scheme "broken": a seekable provider whose readers are refused
// at positions from 1000 on, and whose reader at 0 fails every read with
// the library's I/O error.
class FailingReader final : public data::Reader {
public:
    int64_t Tell(const data::Token&) override { return 0; }
    // A negative count is the error code itself. The stream turns it into the "Input/output error"
    // text that ProviderFailuresGiveTheirLines looks for.
    int32_t Read(void*, int32_t, const data::Token&) override { return -5; }
};

// Opens without trouble and fails later, which separates the two failures a stream can meet after
// Open: no reader for a position, and a reader that cannot read.
class BrokenProvider final : public data::provider::Provider {
public:
    int32_t Seekable() override { return 1; }
    data::ReaderPtr CreateReader(int64_t offset, const data::Token&, const ctx::ContextPtr&) override {
        // Splits the positions so one provider serves both cases: 5000 gets no reader, 0 gets one
        // whose reads fail.
        if (offset >= 1000) return nullptr;
        return std::make_shared<FailingReader>();
    }
    data::WriterPtr CreateWriter(int64_t, const data::Token&, const ctx::ContextPtr&) override { return nullptr; }
    // A negative size means the length is not known; the stream reports it to its caller as 0.
    int64_t Size(const data::Token&) override { return -1; }
    std::string Url() override { return "broken://x"; }
    void GetStatus(data::provider::ProviderStatus& status) override { status.Clear(); }
};

void register_broken() {
    static bool done = [] {
        data::provider::TheFactory().Register(
            100, "broken", "broken",
            [](const std::string&, const data::provider::notify::SourcePtr&, const std::shared_ptr<ctx::Mutable>&)
                -> data::provider::ProviderPtr { return std::make_shared<BrokenProvider>(); });
        return true;
    }();
    (void)done;
}

// Gives each test its own folder with a 200000 byte clip.bin, readable by nginx, and keeps the
// same bytes in memory as the expected content for comparisons.
class SourceStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        inet::StartManager();
        // Creates root and its ssi folder in one call. It has to come before the mode changes and
        // before write_file, because an ofstream does not create missing directories.
        std::filesystem::create_directories(root + "/ssi");
        // nginx may run as nobody.
        ::chmod(folder.path().c_str(), 0755);
        ::chmod(root.c_str(), 0755);
        ::chmod((root + "/ssi").c_str(), 0755);
        bytes = pattern_bytes(200000);
        write_file(root + "/clip.bin", bytes);
        ::chmod((root + "/clip.bin").c_str(), 0644);
    }
    // Runs after the test body has returned, so the streams, filters and servers local to a test
    // are already destroyed when the manager stops.
    void TearDown() override { inet::StopManager(); }

    // nginx's lines for the file, after the request count reaches at least n.
    std::vector<std::string> requests(kvtest::nginxServer& nginx, std::size_t n) {
        std::vector<std::string> lines;
        // The log is polled because nginx writes a line when a request ends, which can be after
        // the client has its bytes. The result of the wait is dropped: the caller checks the
        // number of lines it gets back.
        inet_test::waitFor([&] {
            // Each poll rereads the whole log, so the lines of the previous poll must go or they
            // would be counted twice.
            lines.clear();
            for (const auto& line : nginx.accessLog())
                if (line.find("/clip.bin") != std::string::npos) lines.push_back(line);
            return lines.size() >= n;
        });
        return lines;
    }

    // Positions the stream, then reads once. The returned string has exactly the bytes reported,
    // so a short read comes back short; both a failure and the end of the file can come back
    // empty, and hr tells the two apart.
    std::string read(graph::CAsyncStream& stream, int64_t at, int32_t count, HRESULT* hr = nullptr) {
        std::string out(std::size_t(count), '\0');
        // Starts at -1 so that a Read which was never reached, or never set the count, is not
        // mistaken for one of 0 bytes; both end as an empty string below.
        long got = -1;
        HRESULT r = stream.SetPointer(at);
        // Skipped when positioning failed, so hr then carries the error of SetPointer.
        if (r == S_OK) r = stream.Read(reinterpret_cast<uint8_t*>(out.data()), count, false, &got);
        if (hr) *hr = r;
        out.resize(got < 0 ? 0 : std::size_t(got));
        return out;
    }

    // Must stay declared ahead of root: members are initialised in declaration order, and root is
    // built from this folder's path.
    kvtest::tempFolder folder;
    std::string root = folder / "www";
    std::string bytes;
};

TEST_F(SourceStreamTest, LocalFileOpenReadsNothingAndTheFirstReadMakesTheReader) {
    register_counted();
    // The counter is global to the process, so a test that compares exact numbers starts it from
    // zero.
    g_readers = 0;
    SourceStreamDp stream("");
    ASSERT_EQ(stream.Open("counted://" + root + "/clip.bin"), S_OK);
    // Opening a local file must not create a reader yet; the count goes to 1 with the first read
    // below.
    EXPECT_EQ(g_readers, 0);
    EXPECT_EQ(read(stream, 0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(g_readers, 1);
    // A read that follows the last one keeps the reader.
    EXPECT_EQ(read(stream, 4096, 100), bytes.substr(4096, 100));
    EXPECT_EQ(g_readers, 1);
    // Preset to a value that is no valid length, so the check below proves that Size wrote it.
    int64_t available = -1;
    EXPECT_EQ(stream.Size(&available), int64_t(bytes.size()));
    EXPECT_EQ(available, int64_t(bytes.size()));
}

TEST_F(SourceStreamTest, HttpOpenReadsOneByteAndTheFirstReadUsesItsRequest) {
    kvtest::nginxServer nginx(folder.path(), root);
    SourceStreamDp stream("");
    ASSERT_EQ(stream.Open(nginx.url("/clip.bin")), S_OK);
    // Waiting here for the first line means the request made by Open has already ended on the
    // server before any data is read; the reads below are then served from what that transfer
    // delivered.
    ASSERT_EQ(requests(nginx, 1).size(), 1u);
    EXPECT_EQ(read(stream, 0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(read(stream, 4096, 50000), bytes.substr(4096, 50000));
    // After 54096 bytes in two consecutive reads the log still holds the single line from Open, so
    // the byte taken at open and the data after it came from one transfer.
    EXPECT_EQ(requests(nginx, 1).size(), 1u);
}

TEST_F(SourceStreamTest, HttpPositionOneDropsTheHeldByteAndKeepsTheReader) {
    kvtest::nginxServer nginx(folder.path(), root);
    SourceStreamDp stream("");
    ASSERT_EQ(stream.Open(nginx.url("/clip.bin")), S_OK);
    // Open has consumed byte 0, so its reader already stands at position 1. Starting there needs
    // the held byte thrown away and nothing else; handing it out would shift the result by one,
    // and a new reader could cost a second request.
    EXPECT_EQ(read(stream, 1, 4096), bytes.substr(1, 4096));
    EXPECT_EQ(requests(nginx, 1).size(), 1u);
}

// The HTTP provider keeps what it received, so a jump asks the server only
// for bytes not stored yet: here past where the first transfer pauses.
TEST_F(SourceStreamTest, HttpJumpMakesOneRangedRequest) {
    // 8388608 bytes, large enough that the first transfer pauses long before position 5000000.
    // With a small file everything would already be stored and the jump would need no request.
    const std::string big = pattern_bytes(8 << 20, 99);
    write_file(root + "/big.bin", big);
    ::chmod((root + "/big.bin").c_str(), 0644);
    kvtest::nginxServer nginx(folder.path(), root);
    // Has to exist before the stream is opened, or the line about the pause could be written
    // before anyone records it.
    video_test::LogRecorder log;
    {
        // The inner scope destroys the stream before the log is examined, which ends the ranged
        // request and lets nginx write its line.
        SourceStreamDp stream("");
        ASSERT_EQ(stream.Open(nginx.url("/big.bin")), S_OK);
        // The first transfer pauses once it runs far enough ahead of the
        // byte read at open, and stays paused when the jump drops that
        // reader. Dropped before it paused, it would run on without a reader
        // and could deliver the bytes at the jump before the ranged request
        // went out.
        ASSERT_TRUE(inet_test::waitFor([&] {
            for (const auto& line : log.lines())
                if (line.find("paused on buffered size") != std::string::npos) return true;
            return false;
        }));
        EXPECT_EQ(read(stream, 5000000, 4096), big.substr(5000000, 4096));
    }
    // nginx writes a line when its request ends: the stream's end ends the
    // ranged one (the first, paused, may still be open).
    std::vector<std::string> ranged;
    inet_test::waitFor([&] {
        ranged.clear();
        // The transfer from Open carries no Range and is logged as "range=-". Leaving those lines
        // out keeps the count below to ranged requests, whether or not the first one has been
        // logged yet.
        for (const auto& line : nginx.accessLog())
            if (line.find("/big.bin") != std::string::npos && line.find("range=-") == std::string::npos)
                ranged.push_back(line);
        return !ranged.empty();
    });
    ASSERT_EQ(ranged.size(), 1u);
    // The range starts exactly at the jump target and has no end, so the server is asked for the
    // rest of the file and not just for the 4096 bytes of this read.
    EXPECT_NE(ranged[0].find("range=bytes=5000000-"), std::string::npos) << ranged[0];
}

TEST_F(SourceStreamTest, ReadAtTheEndIsShortThenEmpty) {
    kvtest::nginxServer nginx(folder.path(), root);
    SourceStreamDp stream("");
    ASSERT_EQ(stream.Open(nginx.url("/clip.bin")), S_OK);
    HRESULT hr = E_FAIL;
    // Position 199990 leaves 10 bytes, so a request for 100 returns 10. A short read still counts
    // as success, which the S_OK below checks.
    EXPECT_EQ(read(stream, int64_t(bytes.size()) - 10, 100, &hr), bytes.substr(bytes.size() - 10));
    EXPECT_EQ(hr, S_OK);
    uint8_t buffer[100];
    long got = -1;
    // No SetPointer in between: the stream stands at 200000 after the short read. The end of the
    // file is S_OK with a count of 0, not an error, so callers must look at the count.
    EXPECT_EQ(stream.Read(buffer, 100, false, &got), S_OK);
    EXPECT_EQ(got, 0);
}

TEST_F(SourceStreamTest, UnknownLengthGivesSizeZero) {
    // nginx expands the echo directive while it sends, so it cannot announce a Content-Length. The
    // 4194304 bytes that follow keep the body far larger than what a single small read at open
    // would take in.
    write_file(root + "/ssi/page.txt", "<!--# echo var=\"date_local\" -->" + std::string(4 << 20, 'x'));
    ::chmod((root + "/ssi/page.txt").c_str(), 0644);
    kvtest::nginxServer nginx(folder.path(), root);
    SourceStreamDp stream("");
    ASSERT_EQ(stream.Open(nginx.url("/ssi/page.txt")), S_OK);
    int64_t available = -1;
    // An unknown length is reported as 0 for both the total and the available size, with no error
    // code, so 0 must not be taken to mean an empty file.
    EXPECT_EQ(stream.Size(&available), 0);
    EXPECT_EQ(available, 0);
}

TEST_F(SourceStreamTest, OpenWithoutProviderFailsWithItsLine) {
    video_test::LogRecorder log;
    SourceStreamDp stream("");
    // No provider is registered for this scheme, so the factory has nothing to open; the log line
    // must name the full location so that the cause can be found.
    EXPECT_EQ(stream.Open("nosuchscheme://x/y"), E_FAIL);
    bool found = false;
    for (const auto& line : log.lines())
        found |= line.find("video: could not open nosuchscheme://x/y") != std::string::npos;
    EXPECT_TRUE(found);
    uint8_t byte;
    long got = -1;
    // A stream whose Open failed must still take a Read call and answer it with an error.
    EXPECT_EQ(stream.Read(&byte, 1, false, &got), E_FAIL);
}

TEST_F(SourceStreamTest, ProviderFailuresGiveTheirLines) {
    register_broken();
    video_test::LogRecorder log;
    SourceStreamDp stream("");
    // Open succeeds although no read ever will: for this provider the trouble shows up when a
    // reader is asked for or used.
    ASSERT_EQ(stream.Open("broken://x"), S_OK);
    // The refusal comes from SetPointer itself and not from a later Read, and it must not stick:
    // the next SetPointer to 0 succeeds.
    EXPECT_EQ(stream.SetPointer(5000), E_FAIL);
    uint8_t buffer[100];
    long got = -1;
    EXPECT_EQ(stream.SetPointer(0), S_OK);
    EXPECT_EQ(stream.Read(buffer, 100, false, &got), E_FAIL);
    int64_t available = -1;
    // Asked before the log lines are collected, so the count of two below also shows that an
    // unknown size logs no error of its own.
    EXPECT_EQ(stream.Size(&available), 0);
    EXPECT_EQ(available, 0);
    std::vector<std::string> errors;
    for (const auto& line : log.lines())
        if (line.find("video: could not") != std::string::npos) errors.push_back(line);
    // One line for each failed step, in call order: the refused reader at 5000, then the failed
    // read at 0. The assertion also guards the two index accesses that follow.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("video: could not create reader at pos 5000"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("video: could not read 100 bytes at pos 0 (Input/output error)"), std::string::npos)
        << errors[1];
}

TEST_F(SourceStreamTest, HeadersGoWithTheRequest) {
    // The stub takes its replies as a Python dictionary literal; the '*' entry answers whatever
    // path is requested with clip.bin.
    kvtest::httpStub stub(folder.path(), "{'*': [{'file': '" + root + "/clip.bin'}]}");
    // The header text is passed as raw lines, each closed by CR LF.
    SourceStreamDp stream("X-Test: one\r\n");
    ASSERT_EQ(stream.Open(stub.url("/clip.bin")), S_OK);
    EXPECT_EQ(read(stream, 0, 100), bytes.substr(0, 100));
    const auto seen = stub.requests();
    ASSERT_FALSE(seen.empty());
    // The first request seen is the one Open sent, so the header is there from the start and not
    // just on later reads.
    EXPECT_EQ(seen[0].header("X-Test"), "one");
}

TEST_F(SourceStreamTest, AbortWhileWaitingGivesAbortWithoutALine) {
    std::ifstream script(PROVIDER_PEER);
    std::stringstream text;
    text << script.rdbuf();
    const std::string peerLog = folder / "peer.log";
    // The peer runs from the script's text and is given two arguments: the log that the aborter
    // thread watches and the folder to serve.
    kvtest::scriptedServer peer(folder.path(), text.str(), std::vector<std::string>{peerLog, root});
    video_test::LogRecorder log;
    SourceStreamDp stream("");
    std::thread aborter([&] {
        // A non-empty peer log means the request has arrived, so Open is by then waiting for a
        // reply that stalls. Aborting earlier would test an abort before the request instead.
        inet_test::waitFor([&] { return !video_test::read_file(peerLog).empty(); });
        stream.Abort();
    });
    const HRESULT hr = stream.Open("http://127.0.0.1:" + std::to_string(peer.port()) + "/f/clip.bin?stall=1");
    // Joined before any check: the thread uses stream and peerLog by reference, and destroying a
    // std::thread that is still joinable terminates the process.
    aborter.join();
    EXPECT_EQ(hr, E_ABORT);
    // An abort is the caller's own wish, so it must not appear in the log as a failed open.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("video: could not"), std::string::npos) << line;
    // Stays aborted: the next read that fails says so too.
    uint8_t byte;
    EXPECT_EQ(stream.Read(&byte, 1, false, nullptr), E_ABORT);
}

// A thousand reads at random positions and lengths through the filter's
// reader pin equal the file's bytes, for both stream kinds.
TEST_F(SourceStreamTest, RandomReadsThroughTheFilterEqualTheFile) {
    kvtest::nginxServer nginx(folder.path(), root);
    struct Kind {
        std::shared_ptr<graph::StreamBridge> stream;
        std::string location;
    } kinds[] = {{std::make_shared<SourceStreamDp>(""), nginx.url("/clip.bin")},
                 {std::make_shared<CVideoSourceStreamTlyn>(), root + "/clip.bin"}};
    // The fixed seed makes a failing read repeatable. Both kinds draw from the one generator, so
    // the second stream gets a different sequence of reads from the first.
    std::mt19937 generator(7);
    for (auto& kind : kinds) {
        auto filter = graph::MakeObject<graph::CVideoSourceFilter>(kind.stream);
        ASSERT_EQ(filter->Load(kind.location, nullptr), S_OK);
        auto reader = graph::Query<graph::IAsyncReader>(filter->GetPin(0));
        ASSERT_TRUE(reader);
        int64_t total = 0, available = 0;
        ASSERT_EQ(reader->Length(&total, &available), S_OK);
        EXPECT_EQ(total, int64_t(bytes.size()));
        std::string buffer(20000, '\0');
        for (int i = 0; i < 1000; ++i) {
            // The upper bound is included, so a read may start exactly at the end of the file; a
            // length of 0 can be drawn as well. The largest length equals the size of buffer, so
            // these limits have to change together.
            const int64_t at = std::uniform_int_distribution<int64_t>(0, int64_t(bytes.size()))(generator);
            const long count = std::uniform_int_distribution<long>(0, 20000)(generator);
            long got = -1;
            const HRESULT hr = reader->SyncRead(at, count, reinterpret_cast<uint8_t*>(buffer.data()), &got);
            // substr cuts at the end just as the pin should: position 195000 with count 20000
            // gives 5000 bytes. It accepts a position equal to the size and gives an empty string
            // there, but would throw beyond it.
            const std::string expected = bytes.substr(std::size_t(at), std::size_t(count));
            // The pin reports a short read as S_FALSE, while the stream underneath says S_OK. 5000
            // bytes of 20000 is S_FALSE; a request for 0 bytes is complete, and so S_OK, even at
            // the end.
            ASSERT_EQ(hr, long(expected.size()) == count ? S_OK : graph::S_FALSE) << i;
            ASSERT_EQ(buffer.substr(0, std::size_t(got)), expected) << "read " << i << " at " << at;
        }
    }
}

TEST_F(SourceStreamTest, SourceFilterNameTypeAndInterfaces) {
    auto filter = graph::MakeObject<graph::CVideoSourceFilter>(std::make_shared<CVideoSourceStreamTlyn>());
    // Preset so that the empty name below proves GetCurFile writes its output even before anything
    // has been loaded.
    std::string name = "x";
    graph::MediaType mt;
    EXPECT_EQ(filter->GetCurFile(&name, &mt), S_OK);
    EXPECT_EQ(name, "");
    EXPECT_EQ(filter->GetCurFile(nullptr, nullptr), graph::E_POINTER);
    ASSERT_EQ(filter->Load(root + "/clip.bin", nullptr), S_OK);
    EXPECT_EQ(filter->GetCurFile(&name, &mt), S_OK);
    EXPECT_EQ(name, root + "/clip.bin");
    EXPECT_EQ(mt.majortype, graph::MEDIATYPE_Stream);
    EXPECT_EQ(mt.subtype, GUID{});
    graph::IBaseFilter* base = filter.Get();
    auto flow = graph::Query<graph::IDataFlow>(base);
    ASSERT_TRUE(flow);
    // The interface can be queried, but Hook answers that it is not implemented; callers must be
    // ready for that and not rely on the query alone.
    EXPECT_EQ(flow->Hook(1), E_NOTIMPL);
    EXPECT_EQ(flow->GetError(nullptr), graph::E_POINTER);
    auto flags = graph::Query<graph::IAMFilterMiscFlags>(base);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), 2u);
    EXPECT_TRUE(graph::Query<graph::IFileSourceFilter>(base));
    auto progress = graph::Query<graph::IAMOpenProgress>(base);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->QueryProgress(nullptr, nullptr), E_NOTIMPL);
    graph::CLSID clsid;
    filter->GetClassID(&clsid);
    // The class identifier is fixed in the test so that it cannot change unnoticed.
    EXPECT_EQ(graph::GuidText(clsid), "{B5E28090-16B9-41BA-B77E-712762A6EE00}");

    // The same filter class over the other kind of stream has to refuse Hook as well, whichever
    // argument it gets.
    auto dp = graph::MakeObject<graph::CVideoSourceFilter>(std::make_shared<SourceStreamDp>(""));
    EXPECT_EQ(graph::Query<graph::IDataFlow>(static_cast<graph::IBaseFilter*>(dp.Get()))->Hook(0), E_NOTIMPL);
}

TEST_F(SourceStreamTest, UnopenableLocationGivesItsErrorText) {
    auto filter = graph::MakeObject<graph::CVideoSourceFilter>(std::make_shared<CVideoSourceStreamTlyn>());
    EXPECT_EQ(filter->Load(root + "/missing.bin", nullptr), E_FAIL);
    std::string text;
    ASSERT_EQ(filter->GetError(&text), S_OK);
    // rfind with start position 0 can match at the very beginning only, so this is a check for a
    // prefix. The rest of the text is left open.
    EXPECT_EQ(text.rfind("VideoSourceStreamTlyn->Init:", 0), 0u) << text;
    std::string name;
    filter->GetCurFile(&name, nullptr);
    // The location is kept although Load failed, so the file that could not be opened can still be
    // named.
    EXPECT_EQ(name, root + "/missing.bin");

    auto aborted = graph::MakeObject<graph::CVideoSourceFilter>(std::make_shared<CVideoSourceStreamTlyn>());
    // The abort comes before Load and must make it fail even though the file exists.
    ASSERT_EQ(aborted->AbortOperation(), S_OK);
    EXPECT_EQ(aborted->Load(root + "/clip.bin", nullptr), E_FAIL);
    ASSERT_EQ(aborted->GetError(&text), S_OK);
    // An empty text is what tells an aborted load from a real failure, since Load returns E_FAIL
    // for both.
    EXPECT_EQ(text, "");
}

TEST_F(SourceStreamTest, ReadsAfterAbortFailWithoutALine) {
    video_test::LogRecorder log;
    auto filter = graph::MakeObject<graph::CVideoSourceFilter>(std::make_shared<CVideoSourceStreamTlyn>());
    ASSERT_EQ(filter->Load(root + "/clip.bin", nullptr), S_OK);
    auto reader = graph::Query<graph::IAsyncReader>(filter->GetPin(0));
    uint8_t buffer[100];
    long got = 0;
    ASSERT_EQ(reader->SyncRead(0, 100, buffer, &got), S_OK);
    ASSERT_EQ(filter->AbortOperation(), S_OK);
    // The first read proved the pin works, so this failure is due to the abort. This kind of
    // stream answers E_FAIL, where SourceStreamDp answers E_ABORT.
    EXPECT_EQ(reader->SyncRead(500, 100, buffer, &got), E_FAIL);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("VideoSourceStreamTlyn->"), std::string::npos) << line;
}

// Abort while connected and stopped asks the downstream pin to let go.
TEST_F(SourceStreamTest, AbortWhileStoppedDisconnectsTheDownstreamPin) {
    auto filter = graph::MakeObject<graph::CVideoSourceFilter>(std::make_shared<CVideoSourceStreamTlyn>());
    ASSERT_EQ(filter->Load(root + "/clip.bin", nullptr), S_OK);
    // Stands in for the splitter that would follow the source: one input pin is enough to connect
    // to.
    auto splitter = graph_test::FakeFilter::Make({{graph::PinDirection::input, "In", {}}});
    graph::BasePin* input = splitter->GetPin(0);
    ASSERT_EQ(filter->GetPin(0)->Connect(input, nullptr), S_OK);
    ASSERT_TRUE(input->IsConnected());
    ASSERT_EQ(filter->AbortOperation(), S_OK);
    // Checked on the downstream side, because disconnecting the source's own pin alone would leave
    // the other end believing it is connected.
    EXPECT_FALSE(input->IsConnected());
}

TEST_F(SourceStreamTest, PlayerFileOpenFailureSetsTheErrorTextUnlessAborted) {
    video_test::LogRecorder log;
    CVideoSourceStreamTlyn stream;
    EXPECT_EQ(stream.ErrorText(), "");
    EXPECT_EQ(stream.Open(root + "/missing.bin"), E_FAIL);
    const std::string text = stream.ErrorText();
    EXPECT_EQ(text.rfind("VideoSourceStreamTlyn->Init:", 0), 0u) << text;
    // The prefix alone would tell the user nothing, so some detail must follow it.
    EXPECT_GT(text.size(), std::string("VideoSourceStreamTlyn->Init:").size());

    // A second stream, aborted before its first Open, keeps this case apart from the error text
    // left by the missing file above.
    CVideoSourceStreamTlyn aborted;
    aborted.Abort();
    EXPECT_EQ(aborted.Open(root + "/clip.bin"), E_FAIL);
    EXPECT_EQ(aborted.ErrorText(), "");
    // Covers both streams, as the recorder was made first: the reason for a missing file is
    // available through ErrorText and is not logged here.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("VideoSourceStreamTlyn->"), std::string::npos) << line;
}

TEST_F(SourceStreamTest, PlayerFileReadsShortAtTheEndAndFailsSilentlyAfterAbort) {
    video_test::LogRecorder log;
    CVideoSourceStreamTlyn stream;
    ASSERT_EQ(stream.Open(root + "/clip.bin"), S_OK);
    int64_t available = 0;
    EXPECT_EQ(stream.Size(&available), int64_t(bytes.size()));
    EXPECT_EQ(available, int64_t(bytes.size()));
    HRESULT hr = E_FAIL;
    // Position 199997 leaves 3 bytes of the 100 requested; a read from the end itself gives none.
    // Both are S_OK, as with the other kind of stream.
    EXPECT_EQ(read(stream, int64_t(bytes.size()) - 3, 100, &hr), bytes.substr(bytes.size() - 3));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(read(stream, int64_t(bytes.size()), 100, &hr), "");
    EXPECT_EQ(hr, S_OK);
    stream.Abort();
    EXPECT_EQ(read(stream, 0, 100, &hr), "");
    EXPECT_EQ(hr, E_FAIL);
    // Size returns its error code in place of the length, so a caller must test for a negative
    // value. The available size, 200000 until now, has to be reset to 0.
    EXPECT_EQ(stream.Size(&available), E_FAIL);
    EXPECT_EQ(available, 0);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("VideoSourceStreamTlyn->"), std::string::npos) << line;
    EXPECT_EQ(stream.Hook2(1), E_NOTIMPL);
}

} // namespace
