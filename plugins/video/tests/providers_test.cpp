// The data providers without network: option bags, notification nodes, the
// factory's choices and origin rules, local, temporary and feed providers,
// the MD5 digest and the page cache.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/feeds/activity_filter.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/inet/providers/curl_provider.h"
#include "plugins/video/inet/providers/curl_writer.h"
#include "plugins/video/inet/providers/feed_provider.h"
#include "plugins/video/inet/providers/file_provider.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/md5_cache.h"
#include "plugins/video/inet/providers/notify_node.h"
#include "plugins/video/inet/providers/provider_factory.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace data::provider;
using data::kEndOfData;
using data::kTryAgain;

namespace {

const data::Token& never() {
    return *util::abort::never();
}

std::shared_ptr<ctx::MutableImplMT> bag(std::initializer_list<std::pair<std::string, std::string>> entries) {
    auto made = std::make_shared<ctx::MutableImplMT>();
    for (const auto& [k, v] : entries)
        made->Set(k, v);
    return made;
}

bool any_line(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every test gets its own temporary folder for "tmp" files.
class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        if (const char* old = std::getenv("TMPDIR")) m_oldTmp = old;
        ::setenv("TMPDIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_oldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
    }
    video_test::TestDir dir;
    std::string m_oldTmp;
};

// A sink that records what it saw and consumes when told to.
class RecordingSink : public notify::sink::Sink {
public:
    bool Handle(notify::Event& event) override {
        kinds.push_back(event.kind);
        if (event.kind == notify::Size && replaceSize) event.payload = int64_t(*replaceSize);
        return consume;
    }
    std::vector<int32_t> kinds;
    bool consume = false;
    std::optional<int64_t> replaceSize;
};

} // namespace

TEST(ProviderOptions, TypedReadsConvertOrReadAsAbsent) {
    struct Case {
        std::string text;
        std::optional<bool> boolean;
        std::optional<int32_t> integer;
    } cases[] = {
        {"0", false, 0},
        {"no", false, std::nullopt},
        {"false", false, std::nullopt},
        {"yes", true, std::nullopt},
        {"", true, std::nullopt},
        {"+5", true, 5},
        {"-5", true, -5},
        {"2147483647", true, 2147483647},
        {"2147483648", true, std::nullopt},
        {"-2147483648", true, INT32_MIN},
        {"12a", true, std::nullopt},
        {"+-5", true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto b = bag({{"k", c.text}});
        EXPECT_EQ(ctx::GetBool(b, "k"), c.boolean) << c.text;
        EXPECT_EQ(ctx::GetInt32(b, "k"), c.integer) << c.text;
    }
    EXPECT_FALSE(ctx::GetBool(bag({}), "k"));
    EXPECT_FALSE(ctx::GetInt32(ctx::ContextPtr(), "k"));
    auto copy = ctx::CreateMutableMT(bag({{"a", "1"}, {"b", "2"}}));
    std::string seen;
    copy->ForEach([&](const std::string& k, const std::string& v) { seen += k + "=" + v + ";"; });
    EXPECT_EQ(seen, "a=1;b=2;");
}

TEST(NotifyNodes, UnconsumedAndOwnSinkPostsAnswerFalse) {
    auto root = notify::Node::Create("root");
    auto child = root->CreateChild("curl");
    notify::Event size{notify::Size, int64_t(42), nullptr};
    EXPECT_FALSE(child->AsStream()->Post(size, notify::Up));
    EXPECT_EQ(std::any_cast<int64_t>(size.payload), 42);

    auto sink = std::make_shared<RecordingSink>();
    sink->consume = true;
    child->SetSink(sink);
    notify::Event own{notify::StatusChanged, int32_t(0), nullptr};
    EXPECT_FALSE(child->AsStream()->Post(own, notify::OwnSink));
    EXPECT_TRUE(sink->kinds.empty()) << "the originator's own sink is skipped";
}

TEST(NotifyNodes, SharedProviderReachesBothRootsAndCoParentsOnlyTheOther) {
    auto sink1 = std::make_shared<RecordingSink>();
    auto sink2 = std::make_shared<RecordingSink>();
    auto root1 = notify::Node::Create("root");
    auto root2 = notify::Node::Create("root");
    root1->SetSink(sink1);
    root2->SetSink(sink2);
    auto node = root1->CreateChild("curl");
    node->AddParent(root2);

    notify::Event up{notify::StatusChanged, int32_t(0), nullptr};
    EXPECT_FALSE(node->AsStream()->Post(up, notify::Up));
    EXPECT_EQ(sink1->kinds.size(), 1u);
    EXPECT_EQ(sink2->kinds.size(), 1u);

    sink1->kinds.clear();
    sink2->kinds.clear();
    notify::Event co{notify::Error, std::string("x"), nullptr};
    root1->Post(co, notify::CoParents);
    EXPECT_TRUE(sink1->kinds.empty());
    EXPECT_EQ(sink2->kinds, std::vector<int32_t>{notify::Error});

    // A consuming sink answers the size and stops the walk.
    sink1->consume = true;
    sink1->replaceSize = 7;
    notify::Event size{notify::Size, int64_t(1), nullptr};
    EXPECT_TRUE(node->AsStream()->Post(size, notify::Up));
    EXPECT_EQ(std::any_cast<int64_t>(size.payload), 7);
    EXPECT_EQ(sink2->kinds.size(), 1u) << "the second root was not asked after the first consumed";
}

TEST(NotifyNodes, DestroyedChildLeavesDescribeAndBadAddChildRaises) {
    auto root = notify::Node::Create("root");
    auto kept = root->CreateChild("feed");
    {
        auto gone = root->CreateChild("tmp_file");
        EXPECT_EQ(root->Describe().children.size(), 2u);
    }
    auto info = root->Describe();
    ASSERT_EQ(info.children.size(), 1u);
    EXPECT_EQ(info.children[0].name, "feed");
    notify::Event bad{notify::AddChild, std::string("not a stream"), nullptr};
    EXPECT_THROW(root->Post(bad, notify::OwnSink), std::bad_any_cast);
}

TEST_F(ProviderTest, SameHttpsUrlIsSharedWhileHeld) {
    const std::string url = "https://127.0.0.1:9/a.mp4";
    auto first = TheFactory().Open(url, nullptr, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(TheFactory().Open(url, nullptr, nullptr), first);
    Provider* before = first.get();
    first.reset();
    auto again = TheFactory().Open(url, nullptr, nullptr);
    ASSERT_TRUE(again);
    // The old one is gone; a fresh provider answers.
    EXPECT_NE(TheFactory().Open(url, nullptr, bag({{"use_provider_cache", "0"}})), again);
    (void)before;
}

TEST_F(ProviderTest, PlaylistsAndUncachedOpensAreNeverShared) {
    for (const std::string url : {"https://127.0.0.1:9/list.m3u8", "https://127.0.0.1:9/X.M3U8"}) {
        auto a = TheFactory().Open(url, nullptr, nullptr);
        auto b = TheFactory().Open(url, nullptr, nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b) << url;
    }
    auto options = bag({{"use_provider_cache", "0"}});
    auto a = TheFactory().Open("https://127.0.0.1:9/v.mp4", nullptr, options);
    auto b = TheFactory().Open("https://127.0.0.1:9/v.mp4", nullptr, options);
    EXPECT_NE(a, b);
}

TEST_F(ProviderTest, CandidatesFollowPriorityAndConnectionCount) {
    RegisterActivityFilter();
    write_file(dir / "a.bin", "abc");
    auto root = TheFactory().CreateRoot(nullptr);
    auto filtered = TheFactory().Open("file://" + dir / "a.bin", root, nullptr);
    ASSERT_TRUE(dynamic_cast<ActivityFilter*>(filtered.get()));
    auto tree = root->Describe();
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(tree.children[0].name, "internal");
    ASSERT_EQ(tree.children[0].children.size(), 1u);
    EXPECT_EQ(tree.children[0].children[0].name, "file");

    auto root2 = TheFactory().CreateRoot(nullptr);
    // (Another path: the filter of the first open would be reused.)
    write_file(dir / "b.bin", "abc");
    auto plain =
        TheFactory().Open("file://" + dir / "b.bin", root2, bag({{"tlyn_use_custom_providers", "false"}}));
    EXPECT_TRUE(dynamic_cast<File*>(plain.get()));
    ASSERT_EQ(root2->Describe().children.size(), 1u) << "the declining filter's node is dropped";
    EXPECT_EQ(root2->Describe().children[0].name, "file");
    auto curl = TheFactory().Open("curl+file://" + dir / "a.bin", nullptr, nullptr);
    EXPECT_TRUE(dynamic_cast<Curl*>(curl.get()));

    auto multi = TheFactory().Open("https://127.0.0.1:9/m", nullptr, bag({{"connections_count", "2"}}));
    EXPECT_TRUE(dynamic_cast<CurlMultipart*>(multi.get()));
    auto back = TheFactory().Open("https://127.0.0.1:9/m2", nullptr,
                                  bag({{"connections_count", "2"}, {"remove_not_owned_workers", "true"}}));
    EXPECT_TRUE(dynamic_cast<ActivityFilter*>(back.get()));
}

TEST_F(ProviderTest, UnservedUrlsAreEmptyWithTheirLogLines) {
    video_test::LogRecorder log;
    EXPECT_FALSE(TheFactory().Open("curl_multipart+https://h/x", nullptr, nullptr));
    EXPECT_TRUE(any_line(log.lines(), "no provider found for 'https://h/x'"));
    EXPECT_FALSE(TheFactory().Open("//h/x", nullptr, nullptr));
    EXPECT_FALSE(TheFactory().Open("/tmp/a", nullptr, nullptr));
    TheFactory().Open("dash://0123456789", nullptr, nullptr);
    EXPECT_TRUE(any_line(log.lines(), "opening dash://[17]"));
}

TEST_F(ProviderTest, OptionsHookSeesThePrivateCopyFirst) {
    // Registered hooks stay for the process; this one only acts on its mark.
    TheFactory().AddOptionsHook([](ctx::Mutable& options) {
        if (options.Has("hook_test")) options.Set("use_provider_cache", "0");
    });
    auto options = bag({{"hook_test", "1"}});
    auto a = TheFactory().Open("https://127.0.0.1:9/h", nullptr, options);
    auto b = TheFactory().Open("https://127.0.0.1:9/h", nullptr, options);
    EXPECT_NE(a, b);
    EXPECT_FALSE(options->Has("use_provider_cache")) << "the caller's bag is untouched";
}

TEST_F(ProviderTest, OutsideUrlsNeverReachLocalProviders) {
    const std::string victim = dir / "victim.txt";
    write_file(victim, "keep me");
    struct stat before {};
    ::stat(victim.c_str(), &before);
    for (const std::string url : {"file://" + victim, "file-w://" + victim, "file-rws://" + victim,
                                  std::string("tmp://../victim.txt"), std::string("feed://x"),
                                  "curl+file://" + victim, std::string("curl+http://127.0.0.1:9/x")}) {
        EXPECT_FALSE(TheFactory().Open(url, nullptr, nullptr, Origin::Remote)) << url;
    }
    EXPECT_TRUE(TheFactory().Open("http://127.0.0.1:9/x", nullptr, nullptr, Origin::Remote));
    EXPECT_TRUE(TheFactory().Open("file://" + victim, nullptr, nullptr, Origin::Local));
    EXPECT_FALSE(TheFactory().Open("file-w://" + victim, nullptr, nullptr, Origin::Local));
    // Even the plug-in's own "tmp" names stay inside the folder.
    auto climbing = TheFactory().Open("tmp://../victim.txt", nullptr, nullptr);
    ASSERT_TRUE(climbing);
    EXPECT_FALSE(climbing->CreateWriter(0, never(), nullptr));
    struct stat after {};
    ::stat(victim.c_str(), &after);
    EXPECT_EQ(video_test::read_file(victim), "keep me");
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(ProviderTest, SecretsOfUrlsStayOutOfTheLog) {
    video_test::LogRecorder log;
    // A password no temporary folder's random name can hold by chance.
    TheFactory().Open("http://u:PASSWORD@127.0.0.1:9/x?key=SECRET&b=1", nullptr, nullptr);
    TheFactory().Open("nothing+http://u:PASSWORD@127.0.0.1:9/x?key=SECRET", nullptr, nullptr);
    ASSERT_FALSE(log.lines().empty());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("PASSWORD"), std::string::npos) << line;
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

TEST_F(ProviderTest, LocalFileAccessLetters) {
    const std::string p = dir / "f.bin";
    write_file(p, std::string(1000, 'x'));
    {
        auto sized = TheFactory().Open("file://" + p, nullptr, bag({{"size", "5"}}));
        EXPECT_EQ(sized->Size(never()), 1000);
        auto past = sized->CreateReader(5000, never(), nullptr);
        char byte;
        EXPECT_EQ(past->Read(&byte, 1, never()), 0);
        EXPECT_EQ(past->Read(&byte, 0, never()), 0);
        EXPECT_FALSE(sized->CreateWriter(0, never(), nullptr)) << "plain file URLs are read only";
    }
    {
        auto truncating = TheFactory().Open("file-r://" + p, nullptr, nullptr);
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }
    {
        auto exclusive = TheFactory().Open("file-rw://" + p, nullptr, nullptr);
        ASSERT_TRUE(exclusive);
        EXPECT_FALSE(exclusive->CreateReader(0, never(), nullptr));
        EXPECT_FALSE(exclusive->CreateWriter(0, never(), nullptr));
        // The exclusive handle refuses every other open of the path.
        auto other = TheFactory().Open("file://" + p, nullptr, nullptr);
        EXPECT_FALSE(other->CreateReader(0, never(), nullptr));
    }
    video_test::LogRecorder log;
    const std::string missing = dir / "missing";
    auto none = TheFactory().Open("file-we://" + missing, nullptr, nullptr);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->CreateWriter(0, never(), nullptr));
    EXPECT_TRUE(any_line(log.lines(), "Could not create file " + missing + " (No such file or directory)"));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(ProviderTest, TempFileGoesWithItsLastHolderUnlessLeft) {
    const std::string path = dir / "n";
    {
        auto temp = TheFactory().Open("tmp://n", nullptr, nullptr);
        auto writer = temp->CreateWriter(0, never(), nullptr);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->Write("hello", 5, never()), 5);
        EXPECT_EQ(writer->Write("", 0, never()), 0);
        auto reader = temp->CreateReader(1, never(), nullptr);
        char text[8] = {};
        EXPECT_EQ(reader->Read(text, 8, never()), 4);
        EXPECT_STREQ(text, "ello");
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        auto temp = TheFactory().Open("tmp://kept", nullptr, bag({{"leave_temp_files", "true"}}));
        temp->CreateWriter(0, never(), nullptr)->Write("x", 1, never());
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "kept"));
}

TEST_F(ProviderTest, ATempFileNeverTakesOverAFileOfItsName) {
    // Another process's file of the same name, or one left behind.
    const std::string path = dir / "n";
    write_file(path, "another's bytes");
    {
        auto temp = TheFactory().Open("tmp://n", nullptr, nullptr);
        ASSERT_TRUE(temp);
        ASSERT_EQ(temp->CreateWriter(0, never(), nullptr)->Write("x", 1, never()), 1);
        char text[32] = {};
        EXPECT_EQ(temp->CreateReader(0, never(), nullptr)->Read(text, sizeof text, never()), 1);
        EXPECT_STREQ(text, "x");
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another's bytes");
        EXPECT_TRUE(std::filesystem::exists(dir / "n-1"));
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "n-1"));
}

TEST_F(ProviderTest, TwoFeedsOfOneNameKeepTheirOwnBytes) {
    auto first = TheFactory().Open("feed://same", nullptr, nullptr);
    auto second = TheFactory().Open("feed://same", nullptr, nullptr);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->CreateWriter(0, never(), nullptr)->Write("first", 5, never()), 5);
    ASSERT_EQ(second->CreateWriter(0, never(), nullptr)->Write("other", 5, never()), 5);
    for (const auto& [feed, bytes] : {std::pair{first, "first"}, std::pair{second, "other"}}) {
        char text[6] = {};
        EXPECT_EQ(feed->CreateReader(0, never(), nullptr)->Read(text, 5, never()), 5);
        EXPECT_STREQ(text, bytes);
    }
}

namespace {

// A feed over a real temporary file, filled with the byte of each offset.
struct FeedFixture {
    std::shared_ptr<Provider> feed;
    explicit FeedFixture(const std::string& name) {
        feed = TheFactory().Open("feed://" + name, nullptr, nullptr);
    }
    int32_t put(int64_t at, int32_t n) {
        std::string bytes;
        for (int32_t i = 0; i < n; ++i)
            bytes += char((at + i) % 251);
        return feed->CreateWriter(at, never(), nullptr)->Write(bytes.data(), n, never());
    }
    std::vector<std::pair<int64_t, int64_t>> ranges() {
        ProviderStatus s;
        feed->GetStatus(s);
        std::vector<std::pair<int64_t, int64_t>> out;
        for (auto& r : s.ranges) {
            EXPECT_FALSE(r.second.has_value());
            EXPECT_FALSE(r.fourth.has_value());
            out.emplace_back(*r.start, *r.length);
        }
        return out;
    }
    void set_size(int64_t size) {
        // The size reaches the store the way an HTTP provider posts it.
        auto root = notify::Node::Create("root");
        auto node = root->CreateChild("curl");
        feed = TheFactory().Open("feed://sized" + std::to_string(size), node->AsStream(), nullptr);
        notify::Event e{notify::Size, int64_t(size), nullptr};
        node->AsStream()->Post(e, notify::Down);
    }
};

} // namespace

TEST_F(ProviderTest, FeedServesOnlyStoredRanges) {
    FeedFixture f("ranges");
    EXPECT_EQ(f.put(0, 100), 100);
    EXPECT_EQ(f.put(200, 100), 100);
    char buf[400];
    auto r90 = f.feed->CreateReader(90, never(), nullptr);
    EXPECT_EQ(r90->Read(buf, 50, never()), kTryAgain);
    auto r200 = f.feed->CreateReader(200, never(), nullptr);
    ASSERT_EQ(r200->Read(buf, 100, never()), 100);
    EXPECT_EQ(buf[0], char(200 % 251));
    EXPECT_EQ(f.put(50, 150), kEndOfData);
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<int64_t, int64_t>>{{0, 300}}));
    auto all = f.feed->CreateReader(0, never(), nullptr);
    ASSERT_EQ(all->Read(buf, 300, never()), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(buf[i], char(i % 251)) << i;
    // Bytes already stored: end of data, and the file is not written.
    EXPECT_EQ(f.put(10, 20), kEndOfData);
}

TEST_F(ProviderTest, FeedEndsAtItsKnownSize) {
    FeedFixture f("");
    f.set_size(250);
    EXPECT_EQ(f.put(0, 250), 250);
    char buf[100];
    EXPECT_EQ(f.feed->CreateReader(200, never(), nullptr)->Read(buf, 100, never()), 50);
    EXPECT_EQ(f.feed->CreateReader(250, never(), nullptr)->Read(buf, 100, never()), 0);

    FeedFixture empty("empty");
    EXPECT_EQ(empty.feed->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), kTryAgain);
    FeedFixture zero("");
    zero.set_size(0);
    EXPECT_EQ(zero.feed->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), 0);
}

namespace {
// A store that writes half of every request, as a full disk would.
class HalfStore : public Provider {
public:
    class HalfWriter : public data::Writer {
    public:
        explicit HalfWriter(int64_t at) : m_at(at) {}
        int64_t Tell(const data::Token&) override { return m_at; }
        int32_t Write(const void*, int32_t n, const data::Token&) override {
            m_at += n / 2;
            return n / 2;
        }

    private:
        int64_t m_at;
    };
    int32_t Seekable() override { return 1; }
    data::ReaderPtr CreateReader(int64_t, const data::Token&, const ctx::ContextPtr&) override {
        return nullptr;
    }
    data::WriterPtr CreateWriter(int64_t at, const data::Token&, const ctx::ContextPtr&) override {
        return std::make_shared<HalfWriter>(at);
    }
    int64_t Size(const data::Token&) override { return -1; }
    std::string Url() override { return "half"; }
    void GetStatus(ProviderStatus& s) override { s.Clear(); }
};
} // namespace

TEST_F(ProviderTest, FeedCountsShortStoreWritesAsTheyAre) {
    auto feed = std::make_shared<Feed>("feed://half", std::make_shared<HalfStore>());
    auto writer = feed->CreateWriter(0, never(), nullptr);
    char bytes[100] = {};
    EXPECT_EQ(writer->Write(bytes, 100, never()), 50);
    EXPECT_EQ(writer->Tell(never()), 50);
    EXPECT_EQ(writer->Write(bytes, 50, never()), 25);
    ProviderStatus s;
    feed->GetStatus(s);
    ASSERT_EQ(s.ranges.size(), 1u);
    EXPECT_EQ(*s.ranges[0].length, 75);
}

TEST(Md5AndPageCache, DigestsAndOnePageKept) {
    EXPECT_EQ(util::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    video_test::TestDir dir;
    std::string mib(1 << 20, '\0');
    for (std::size_t i = 0; i < mib.size(); ++i)
        mib[i] = char(i * 131 % 256);
    write_file(dir / "m", mib);
    const std::string command = "md5sum " + dir / "m" + " > " + dir / "sum";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(video_test::read_file(dir / "sum").substr(0, 32), util::Md5Hex(mib));

    EXPECT_FALSE(util::PageMemCache::Get("a"));
    util::PageMemCache::Put("a", "x");
    util::PageMemCache::Put("b", "y");
    EXPECT_FALSE(util::PageMemCache::Get("a"));
    EXPECT_EQ(util::PageMemCache::Get("b"), "y");
}

// ---- The HTTP provider against peers on loopback ----

namespace {

// Polls cond every 10 ms; false after seconds.
bool wait_for(const std::function<bool()>& cond, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string pattern_bytes(std::size_t n) {
    std::string out(n, '\0');
    uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return out;
}

// The python3 peer serving the files of root with scripted faults.
class ProviderPeer {
public:
    ProviderPeer(const kvtest::tempFolder& folder, const std::string& root) : m_log(folder / "peer.log") {
        std::ifstream script(PROVIDER_PEER);
        std::stringstream text;
        text << script.rdbuf();
        m_server = std::make_unique<kvtest::scriptedServer>(folder.path(), text.str(),
                                                            std::vector<std::string>{m_log, root});
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
    }
    unsigned port() const { return m_server->port(); }
    std::vector<std::string> requests() const {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Server-side seconds of each request.
    std::vector<double> times() const {
        std::vector<double> out;
        for (const auto& l : requests())
            out.push_back(std::stod(l));
        return out;
    }

private:
    std::string m_log;
    std::unique_ptr<kvtest::scriptedServer> m_server;
};

class HttpProviderTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        video_test::clear_proxy_environment();
        inet::StartManager();
        std::filesystem::create_directories(root);
        // nginx may run as nobody.
        ::chmod(folder.path().c_str(), 0755);
        ::chmod(root.c_str(), 0755);
    }
    void TearDown() override {
        inet::StopManager();
        inet::SetTestNetworkHooks({}, {});
        ProviderTest::TearDown();
    }
    std::string file(const std::string& name, std::size_t size) {
        std::string bytes = pattern_bytes(size);
        write_file(root + "/" + name, bytes);
        return bytes;
    }
    ProviderPtr open(const std::string& url, std::shared_ptr<ctx::MutableImplMT> options = nullptr) {
        if (!options) options = bag({});
        options->Set("use_provider_cache", "0");
        return TheFactory().Open(url, nullptr, options);
    }
    // Reads until 0 or a negative code; the bytes, and the last code.
    static std::pair<std::string, int32_t> read_all(data::Reader& reader, int32_t step = 100000) {
        std::string out;
        std::vector<char> buf(step);
        for (;;) {
            const int32_t got = reader.Read(buf.data(), step, never());
            if (got <= 0) return {out, got};
            out.append(buf.data(), got);
        }
    }
    kvtest::tempFolder folder;
    std::string root = folder / "www";
};

} // namespace

TEST_F(HttpProviderTest, LongReadIsServedWholeAndTheBytesAreTheFile) {
    const std::string bytes = file("a.bin", 2000000);
    ProviderPeer peer(folder, root);
    auto provider = open(peer.url("/f/a.bin"));
    auto reader = provider->CreateReader(0, never(), nullptr);
    std::string buf(1000000, '\0');
    ASSERT_EQ(reader->Read(buf.data(), 1000000, never()), 1000000);
    EXPECT_EQ(buf, bytes.substr(0, 1000000));
    EXPECT_EQ(reader->Tell(never()), 1000000);
    EXPECT_EQ(provider->Size(never()), 2000000);
    EXPECT_EQ(provider->Seekable(), 1);
    auto [rest, code] = read_all(*reader);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rest, bytes.substr(1000000));
    // A short resource ends the long read at its end.
    const std::string small = file("s.bin", 300000);
    auto second = open(peer.url("/f/s.bin"));
    auto r2 = second->CreateReader(0, never(), nullptr);
    ASSERT_EQ(r2->Read(buf.data(), 1000000, never()), 300000);
    EXPECT_EQ(buf.substr(0, 300000), small);
}

TEST_F(HttpProviderTest, CancellingAWaitingReaderAnswersInterrupted) {
    file("a.bin", 100000);
    ProviderPeer peer(folder, root);
    auto provider = open(peer.url("/f/a.bin?stall=1"));
    auto reader = provider->CreateReader(0, never(), nullptr);
    auto cancel = util::abort::MakeEvent();
    std::thread firing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel->Fire();
    });
    char buf[100];
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->Read(buf, 100, *cancel), data::kInterrupted);
    firing.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
}

TEST_F(HttpProviderTest, FirstReadAboveZeroBeforeAnyAnswerFails) {
    video_test::LogRecorder log;
    auto provider = open("http://127.0.0.1:9/x");
    auto reader = provider->CreateReader(10, never(), nullptr);
    char buf[10];
    EXPECT_EQ(reader->Read(buf, 10, never()), data::kBrokenPipe);
    EXPECT_TRUE(any_line(log.lines(), "internal error: initial read must start from beginning"));
    // From then on every reader without a writer fails too.
    EXPECT_EQ(provider->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), data::kBrokenPipe);
}

TEST_F(HttpProviderTest, NonSeekableStreamRestartsNearTheStartOnly) {
    // The provider as a stream without ranges seen: 1,048,576 goes back to
    // 0, one byte more is too far.
    struct Case {
        int64_t offset;
        const char* line;
    } cases[] = {{1048576, "adjusted pos to zero due to non-seekable stream"},
                 {1048577, "offset is too big for non-seekable stream"}};
    for (const auto& c : cases) {
        video_test::LogRecorder log;
        inet::StopManager(); // no transfer is wanted, only the decision
        auto provider = std::static_pointer_cast<Curl>(open("http://127.0.0.1:9/n"));
        provider->SetSeekable(2);
        char buf[10];
        EXPECT_EQ(provider->CreateReader(c.offset, never(), nullptr)->Read(buf, 10, never()),
                  data::kBrokenPipe);
        EXPECT_TRUE(any_line(log.lines(), c.line)) << c.offset;
    }
}

TEST_F(HttpProviderTest, NoRangeServerIsReadFromTheStartWithoutWrongBytes) {
    const std::string bytes = file("n.bin", 1500000);
    ProviderPeer peer(folder, root);
    auto provider = open(peer.url("/f/n.bin?norange=1&fail_once=1"));
    auto reader = provider->CreateReader(0, never(), nullptr);
    auto [got, code] = read_all(*reader);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(provider->Seekable(), 2);
}

TEST_F(HttpProviderTest, KnownSizeHasItsEndMarkerFromTheStart) {
    inet::StopManager();
    auto provider = open("http://127.0.0.1:9/k", bag({{"size", "5000"}}));
    EXPECT_EQ(provider->Size(never()), 5000);
    char buf[10];
    EXPECT_EQ(provider->CreateReader(5000, never(), nullptr)->Read(buf, 10, never()), 0);
}

TEST_F(HttpProviderTest, WriterPausesAboveTheLeadAndResumesBelowHalf) {
    const std::string bytes = file("big.bin", 8 << 20);
    kvtest::nginxServer nginx(folder.path(), root);
    auto provider = std::static_pointer_cast<Curl>(open(nginx.url("/big.bin")));
    auto reader = provider->CreateReader(0, never(), nullptr);
    char buf[100];
    ASSERT_EQ(reader->Read(buf, 100, never()), 100);
    auto writer_state = [&]() {
        ProviderStatus s;
        provider->GetStatus(s);
        for (auto& w : s.workers)
            if (w.kind == 1) return std::make_pair(*w.position, w.flag);
        return std::make_pair(int64_t(-1), false);
    };
    ASSERT_TRUE(wait_for([&] { return writer_state().second; })) << "the writer never paused";
    const int64_t at = writer_state().first;
    const int64_t lead = at - reader->Tell(never());
    // The piece that would have passed the lead was not stored: the lead is
    // above the limit by less than one piece of the transfer.
    EXPECT_GT(lead, kPauseLead);
    EXPECT_LE(lead, kPauseLead + 16384 + 1);
    // Not yet: a lead of exactly 524,288.
    std::string sink(static_cast<std::size_t>(lead - kResumeLead), '\0');
    ASSERT_EQ(reader->Read(sink.data(), int32_t(sink.size()), never()), int32_t(sink.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(writer_state().second) << "resumed at a lead of 524,288";
    EXPECT_EQ(writer_state().first, at);
    ASSERT_EQ(reader->Read(buf, 1, never()), 1);
    // Once resumed the writer soon runs ahead again; its position shows it.
    EXPECT_TRUE(wait_for([&] { return writer_state().first > at; })) << "not resumed at 524,287";
    auto [rest, code] = read_all(*reader);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reader->Tell(never()), int64_t(bytes.size()));
    EXPECT_TRUE(rest == bytes.substr(bytes.size() - rest.size()));
}

namespace {

// A server on 127.0.0.1 that answers one request with a 200 of 50 MiB and
// keeps writing while the client lets it; closed() tells whether the
// client closed the connection before the body's end.
class FloodServer {
public:
    static constexpr int64_t kBody = int64_t(50) << 20;
    FloodServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("flood server: no socket");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FloodServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/flood"; }
    bool closed() const { return m_closed.load(); }
    int64_t sent() const { return m_sent.load(); }

private:
    bool Wait(int fd, short events) {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    void Serve() {
        if (!Wait(m_listener, POLLIN)) return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        std::string head;
        char buffer[65536];
        while (head.find("\r\n\r\n") == std::string::npos && Wait(fd, POLLIN)) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, std::size_t(got));
        }
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
        std::memset(buffer, 'f', sizeof buffer);
        std::size_t at = 0;
        while (m_sent < kBody && !m_stop) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP)) {
                m_closed = true;
                break;
            }
            const char* from = at < reply.size() ? reply.data() + at : buffer;
            const std::size_t n = at < reply.size() ? reply.size() - at : sizeof buffer;
            const ssize_t put = ::send(fd, from, n, MSG_NOSIGNAL);
            if (put < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                m_closed = true;
                break;
            }
            if (at < reply.size()) at += std::size_t(put);
            else m_sent += put;
        }
        ::close(fd);
    }

    int m_listener = -1;
    unsigned m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<int64_t> m_sent{0};
    std::thread m_thread;
};

} // namespace

// The read that stops at its size limit may find the writer paused on its
// lead or still writing; either way its transfer ends and the server sees
// the connection close.
TEST_F(HttpProviderTest, ATransferStoppedForItsLimitClosesItsConnection) {
    {
        FloodServer server;
        auto provider = std::static_pointer_cast<Curl>(open(server.url()));
        auto reader = provider->CreateReader(0, never(), nullptr);
        char buf[1000];
        ASSERT_EQ(reader->Read(buf, sizeof buf, never()), int32_t(sizeof buf));
        const auto paused = [&] {
            ProviderStatus status;
            provider->GetStatus(status);
            for (const auto& worker : status.workers)
                if (worker.kind == 1 && worker.flag) return true;
            return false;
        };
        ASSERT_TRUE(wait_for(paused)) << "the writer never paused";
        reader.reset();
        provider.reset();
        EXPECT_TRUE(wait_for([&] { return server.closed(); }, 20)) << "still open after " << server.sent();
    }
    {
        FloodServer server;
        try {
            wrapper::GetText(bag({{"use_provider_cache", "0"}}), server.url(), never(), 1048576);
            ADD_FAILURE() << "no limit";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Data reached 1048576 bytes limit");
        }
        EXPECT_TRUE(wait_for([&] { return server.closed(); }, 20)) << "still open after " << server.sent();
    }
}

TEST_F(HttpProviderTest, ServerErrorsReconnectAfterZeroOneThreeSevenSeconds) {
    ProviderPeer peer(folder, root);
    video_test::LogRecorder log;
    const std::string url = peer.url("/status/503");
    auto provider = open(url, bag({{"max_reconn_delay", "10"}}));
    char buf[10];
    EXPECT_EQ(provider->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), data::kBrokenPipe);
    const auto times = peer.times();
    ASSERT_EQ(times.size(), 5u);
    const double expected[] = {0, 1, 3, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(times[i + 1] - times[i], expected[i], 0.5) << i;
    EXPECT_TRUE(any_line(log.lines(), "server error (503) from 127.0.0.1: " + url));
}

TEST_F(HttpProviderTest, WithoutAReconnectLimitOneImmediateRetry) {
    ProviderPeer peer(folder, root);
    for (const char* limit : {"", "abc"}) {
        const auto before = peer.requests().size();
        auto options = bag({});
        if (*limit) options->Set("max_reconn_delay", limit);
        auto provider = open(peer.url("/status/500"), options);
        char buf[10];
        EXPECT_EQ(provider->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), data::kBrokenPipe);
        EXPECT_EQ(peer.requests().size() - before, 2u) << limit;
    }
}

TEST_F(HttpProviderTest, MediaServerNotFoundIsRetriedOnlyWithTheWorkaround) {
    ProviderPeer peer(folder, root);
    const std::string host = std::string("r1.") + kMediaServerDomain;
    inet::SetTestNetworkHooks(
        {host + ":" + std::to_string(peer.port()) + ":127.0.0.1:" + std::to_string(peer.port())}, "");
    const std::string url = "http://" + host + ":" + std::to_string(peer.port()) + "/status/404";
    for (bool workaround : {false, true}) {
        const auto before = peer.requests().size();
        auto options = bag({});
        if (workaround) options->Set("yt_dash_workaround", "true");
        auto provider = open(url, options);
        char buf[10];
        EXPECT_EQ(provider->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), data::kBrokenPipe);
        EXPECT_EQ(peer.requests().size() - before, workaround ? 2u : 1u);
    }
    // Another host's 404 is never retried.
    const auto before = peer.requests().size();
    auto other = open(peer.url("/status/404"), bag({{"yt_dash_workaround", "true"}}));
    char buf[10];
    other->CreateReader(0, never(), nullptr)->Read(buf, 10, never());
    EXPECT_EQ(peer.requests().size() - before, 1u);
}

TEST_F(HttpProviderTest, PartRangesOnlyOnceTheSizeIsKnown) {
    file("p.bin", 10000000);
    ProviderPeer peer(folder, root);
    auto provider = open(peer.url("/f/p.bin"), bag({{"max_part_size_mb", "2"}, {"size", "10000000"}}));
    char buf[10];
    auto first = provider->CreateReader(0, never(), nullptr);
    ASSERT_EQ(first->Read(buf, 10, never()), 10);
    auto late = provider->CreateReader(9000000, never(), nullptr);
    ASSERT_EQ(late->Read(buf, 10, never()), 10);
    auto unknown = open(peer.url("/f/p.bin?u=1"), bag({{"max_part_size_mb", "2"}}));
    ASSERT_EQ(unknown->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), 10);
    const auto lines = peer.requests();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find("range=bytes=0-2097152 "), std::string::npos) << lines[0];
    EXPECT_TRUE(any_line(lines, "range=bytes=9000000- "));
    EXPECT_TRUE(any_line(lines, "/f/p.bin?u=1 HTTP/1.1 range=- "));
}

TEST_F(HttpProviderTest, AllowedServerErrorIsTheWholeResource) {
    ProviderPeer peer(folder, root);
    auto provider = open(peer.url("/status/404"), bag({{"allow_server_error", "true"}}));
    auto reader = provider->CreateReader(0, never(), nullptr);
    auto [body, code] = read_all(*reader);
    EXPECT_EQ(body, "status 404");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(provider->Size(never()), 10);
    // Without the option the page is never taken for the resource.
    auto refused = open(peer.url("/status/404?b=1"));
    auto [none, failed] = read_all(*refused->CreateReader(0, never(), nullptr));
    EXPECT_EQ(none, "");
    EXPECT_EQ(failed, data::kBrokenPipe);
}

TEST_F(HttpProviderTest, DownloadsOfOneAddressStartedTogetherKeepTheirOwnBytes) {
    // Opened back to back, most of them within one millisecond: the name of
    // their download buffers is the same.
    ProviderPeer peer(folder, root);
    file("v.bin", 10);
    std::vector<ProviderPtr> providers;
    for (int i = 0; i < 8; ++i)
        providers.push_back(open(peer.url("/f/v.bin")));
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < providers.size(); ++i) {
        bodies.push_back("answer " + std::to_string(i) + " " + pattern_bytes(100 + i));
        write_file(root + "/v.bin", bodies.back());
        auto [body, code] = read_all(*providers[i]->CreateReader(0, never(), nullptr));
        EXPECT_EQ(code, 0) << i;
        EXPECT_EQ(body, bodies.back()) << i;
    }
    // Read again once all are in, each from its own buffer.
    for (std::size_t i = 0; i < providers.size(); ++i) {
        auto [body, code] = read_all(*providers[i]->CreateReader(0, never(), nullptr));
        EXPECT_EQ(code, 0) << i;
        EXPECT_EQ(body, bodies[i]) << i;
    }
}

TEST_F(HttpProviderTest, HeaderLinesAreSentAsGivenInOrder) {
    file("h.bin", 10);
    ProviderPeer peer(folder, root);
    auto provider = open(peer.url("/f/h.bin"), bag({{"http_headers", "Accept: a\r\n\nX-Test: b"}}));
    char buf[10];
    ASSERT_EQ(provider->CreateReader(0, never(), nullptr)->Read(buf, 10, never()), 10);
    const auto lines = peer.requests();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("|Accept: a|X-Test: b"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find('\r'), std::string::npos);
}

TEST_F(HttpProviderTest, BrokenAnswersEndWithAnErrorNeverWithWrongBytes) {
    const std::string bytes = file("b.bin", 400000);
    ProviderPeer peer(folder, root);
    for (const std::string knob : {"fail_after=150000", "long=1"}) {
        auto provider = open(peer.url("/f/b.bin?" + knob));
        auto [got, code] = read_all(*provider->CreateReader(0, never(), nullptr));
        EXPECT_LT(code, 0) << knob;
        EXPECT_EQ(got, bytes.substr(0, got.size())) << knob;
    }
    // A 206 for other bytes than asked: nothing of it is stored.
    auto provider = open(peer.url("/f/b.bin?badrange=1"), bag({{"max_part_size_mb", "0"}}));
    char buf[100];
    auto first = provider->CreateReader(0, never(), nullptr);
    ASSERT_EQ(first->Read(buf, 100, never()), 100);
    first.reset();
    ASSERT_TRUE(wait_for([&] {
        ProviderStatus s;
        provider->GetStatus(s);
        return !s.ranges.empty() && *s.ranges[0].length == 400000;
    }));
    auto again = open(peer.url("/f/b.bin?badrange=1&x=2"), bag({{"size", "400000"}}));
    auto seed = again->CreateReader(0, never(), nullptr);
    ASSERT_EQ(seed->Read(buf, 10, never()), 10);
    auto far = again->CreateReader(300000, never(), nullptr);
    std::string tail(100000, '\0');
    const int32_t got = far->Read(tail.data(), 100000, never());
    if (got > 0) {
        EXPECT_EQ(tail.substr(0, got), bytes.substr(300000, got));
    } else {
        EXPECT_LT(got, 0);
    }
}

TEST_F(HttpProviderTest, LateErrorKeepsTheCopiedBytesAndComesNext) {
    const std::string bytes = file("l.bin", 1000000);
    ProviderPeer peer(folder, root);
    // The reconnects (at 0, 1 and 3 s) give the first chunk time to be read
    // before the error is stored; an error stored first fails even stored bytes.
    auto provider = open(peer.url("/f/l.bin?fail_after=300000"), bag({{"max_reconn_delay", "3"}}));
    auto reader = provider->CreateReader(0, never(), nullptr);
    std::string buf(1000000, '\0');
    const int32_t got = reader->Read(buf.data(), 1000000, never());
    ASSERT_GT(got, 0);
    EXPECT_EQ(got, kReadChunk);
    EXPECT_EQ(buf.substr(0, got), bytes.substr(0, got));
    EXPECT_EQ(reader->Tell(never()), got);
    EXPECT_EQ(reader->Read(buf.data(), 1000000, never()), data::kBrokenPipe);
}

// A server that answers every resumed download from the start (a fresh 200)
// and drops again before the asked position: the head it sends again is no
// progress, so the reconnects wait as after any failure (0, then 1 s) and
// end at the limit, a handful of requests in all. The read is cut off after
// 20 s should the reconnects never end.
TEST_F(HttpProviderTest, AFreshAnswerToAResumeThatDropsAgainWaitsAndGivesUp) {
    const std::string bytes = file("r.bin", 400000);
    ProviderPeer peer(folder, root);
    for (const std::string knobs : {"fresh=1", "norange=1"}) {
        SCOPED_TRACE(knobs);
        const std::size_t before = peer.requests().size();
        auto provider =
            open(peer.url("/f/r.bin?fail_after=150000&" + knobs), bag({{"max_reconn_delay", "1"}}));
        auto reader = provider->CreateReader(0, never(), nullptr);
        auto cancel = util::abort::MakeEvent();
        std::mutex lock;
        std::condition_variable woken;
        bool done = false;
        std::thread bound([&] {
            std::unique_lock held(lock);
            if (!woken.wait_for(held, std::chrono::seconds(20), [&] { return done; })) cancel->Fire();
        });
        std::string got;
        int32_t code = 0;
        std::vector<char> buf(100000);
        while ((code = reader->Read(buf.data(), int32_t(buf.size()), *cancel)) > 0)
            got.append(buf.data(), std::size_t(code));
        {
            std::lock_guard held(lock);
            done = true;
        }
        woken.notify_one();
        bound.join();
        EXPECT_EQ(code, data::kBrokenPipe);
        EXPECT_EQ(got, bytes.substr(0, got.size()));
        const auto times = peer.times();
        ASSERT_EQ(times.size() - before, 3u);
        EXPECT_NEAR(times[before + 1] - times[before], 0, 0.5);
        EXPECT_NEAR(times[before + 2] - times[before + 1], 1, 0.5);
    }
}

// ---- The activity registry (ticks driven by the test) ----

namespace {

struct Heard : activity::Callback {
    std::vector<std::pair<int64_t, uint32_t>> calls;
    void OnActivity(int64_t id, uint32_t flags) override { calls.emplace_back(id, flags); }
};

// A registry of its own, so ids start at 1.
activity::ManagerImpl& fresh_registry() {
    static std::list<std::unique_ptr<service_impl_single_t<activity::ManagerImpl>>> made;
    return *made.emplace_back(std::make_unique<service_impl_single_t<activity::ManagerImpl>>());
}

} // namespace

TEST(ActivityRegistry, LifeOfAnActivityInTheLog) {
    video_test::core();
    video_test::LogRecorder log;
    auto& reg = fresh_registry();
    auto first = reg.Add("u1", activity::Video, "", nullptr);
    EXPECT_TRUE(any_line(log.lines(), "Activity #1 [video] added"));
    auto h2 = reg.Add("u2", activity::Video, "", nullptr);
    auto h3 = reg.Add("u3", activity::Video, "", nullptr);
    ASSERT_EQ(*h3, 3);
    auto v2 = reg.Share(activity::Video, 3);
    auto a1 = reg.Share(activity::Audio, 3);
    EXPECT_EQ(activity::KindsText(reg.Get(3)->owners), "audio, video (2)");
    v2.reset();
    EXPECT_TRUE(any_line(log.lines(), "Activity #3 [video] removed"));
    reg.Tick();
    EXPECT_EQ(activity::KindsText(reg.Get(3)->owners), "audio, video");

    Heard heard;
    reg.AddCallback(0xFF3F, &heard);
    h3.reset();
    a1.reset();
    EXPECT_EQ(reg.GetCount(), 3) << "listed until the tick";
    reg.Tick();
    EXPECT_EQ(reg.GetCount(), 2);
    EXPECT_FALSE(reg.Get(3));
    bool removed = false;
    for (auto& [id, flags] : heard.calls)
        removed |= id == 3 && (flags & activity::Removed);
    EXPECT_TRUE(removed);
    EXPECT_TRUE(any_line(log.lines(), "Activity #3 destroyed (lifetime: "));
    EXPECT_TRUE(any_line(log.lines(), "s wall, ")) << "the timer's own format";
    EXPECT_THROW(
        {
            try {
                reg.GetAt(2);
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "invalid activity index: 2");
                throw;
            }
        },
        std::out_of_range);
    reg.RemoveCallback(0xFF3F, &heard);
}

TEST(ActivityRegistry, SizesNamesAndBatchedNotices) {
    video_test::core();
    auto& reg = fresh_registry();
    Heard all, videoAdds;
    reg.AddCallback(0xFF3F, &all);
    reg.AddCallback(activity::Video | activity::Added, &videoAdds);
    auto h = reg.Add("u", activity::Video, "", nullptr);
    auto audio = reg.Add("a", activity::Audio, "", nullptr);
    reg.Tick();
    all.calls.clear();
    reg.SetSize(*h, 1000);
    reg.SetSize(*h, 2000);
    for (int i = 0; i < 100; ++i)
        reg.SetName(*h, "n" + std::to_string(i));
    reg.SetName(424242, "unknown id");
    reg.SetSize(424242, 1);
    reg.Tick();
    EXPECT_EQ(reg.Get(*h)->size, 1000);
    EXPECT_EQ(reg.Get(*h)->name, "n99");
    ASSERT_EQ(all.calls.size(), 1u) << "one notice for the whole tick";
    EXPECT_EQ(all.calls[0].second,
              uint32_t(activity::SizeChanged | activity::NameChanged | activity::InfoChanged));
    EXPECT_EQ(videoAdds.calls,
              (std::vector<std::pair<int64_t, uint32_t>>{{*h, activity::Video | activity::Added}}));

    auto sized = reg.Add("s", activity::Video, "", ctx::CreateMutableMT(bag({{"size", "-5000"}})));
    EXPECT_EQ(reg.Get(*sized)->size, 5000);
    EXPECT_FALSE(reg.Share(activity::Video, 424242));
    reg.RemoveCallback(0xFF3F, &all);
    reg.RemoveCallback(activity::Video | activity::Added, &videoAdds);
}

TEST(ActivityRegistry, SpeedGoesAtTheFifthTickAfterTheConnectionsEnd) {
    video_test::core();
    auto& reg = fresh_registry();
    Heard heard;
    reg.AddCallback(0xFF3F, &heard);
    auto h = reg.Add("u", activity::Video, "", nullptr);
    ProviderStatus status;
    status.ranges.push_back({0, std::nullopt, 1000, std::nullopt});
    status.workers.push_back({0, std::nullopt, 1, false});
    reg.SetTransfer(*h, status);
    for (int i = 0; i < 5; ++i)
        reg.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status.ranges[0].length = 100000;
    reg.SetTransfer(*h, status);
    for (int i = 0; i < 5; ++i)
        reg.Tick();
    ASSERT_TRUE(reg.Get(*h)->speed.has_value());
    status.workers.clear();
    reg.SetTransfer(*h, status);
    for (int i = 0; i < 4; ++i)
        reg.Tick();
    EXPECT_TRUE(reg.Get(*h)->speed.has_value()) << "kept until the speed tick";
    heard.calls.clear();
    reg.Tick();
    EXPECT_FALSE(reg.Get(*h)->speed.has_value());
    ASSERT_FALSE(heard.calls.empty());
    EXPECT_TRUE(heard.calls.back().second & activity::SpeedChanged);
    reg.RemoveCallback(0xFF3F, &heard);
}

TEST(ActivityRegistry, ReleaseAfterTheServicesStoppedDoesNothing) {
    video_test::core();
    auto& reg = fresh_registry();
    auto h = reg.Add("u", activity::Video, "", nullptr);
    video_test::LogRecorder log;
    activity::ManagerImpl::SetServicesStopped(true);
    h.reset();
    activity::ManagerImpl::SetServicesStopped(false);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(reg.Get(1).has_value());
    reg.Tick();
    EXPECT_TRUE(reg.Get(1).has_value());
}

TEST_F(HttpProviderTest, FilterReportsReadersToOneActivity) {
    RegisterActivityFilter();
    const std::string bytes = file("sq.bin", 300000);
    std::filesystem::create_directories(root + "/v/sq/1234");
    write_file(root + "/v/sq/1234/seg", bytes);
    ProviderPeer peer(folder, root);
    auto& reg = activity::TheManager();
    const int before = reg.GetCount();
    auto provider = TheFactory().Open(peer.url("/f/v/sq/1234/seg"), nullptr, nullptr);
    ASSERT_TRUE(dynamic_cast<ActivityFilter*>(provider.get()));
    auto one = provider->CreateReader(0, never(), nullptr);
    std::string buf(300000, '\0');
    ASSERT_EQ(one->Read(buf.data(), 300000, never()), 300000);
    auto two = provider->CreateReader(0, never(), bag({{"tlyn_type", "2"}}));
    ASSERT_EQ(reg.GetCount(), before + 1);
    auto [id, info] = reg.GetAt(before);
    EXPECT_EQ(info.name, "HLS segment 1234");
    EXPECT_EQ(activity::KindsText(info.owners), "unknown, audio");
    EXPECT_EQ(info.size, 300000);
    // The filter's inner provider is the plain one, whatever the caller asked.
    auto root2 = TheFactory().CreateRoot(nullptr);
    auto wrapped = TheFactory().Open(peer.url("/f/sq.bin?w=1"), root2,
                                     bag({{"connections_count", "4"}, {"remove_not_owned_workers", "true"}}));
    ASSERT_TRUE(dynamic_cast<ActivityFilter*>(wrapped.get()));
    const auto tree = root2->Describe();
    ASSERT_EQ(tree.children.size(), 1u);
    ASSERT_EQ(tree.children[0].children.size(), 1u);
    EXPECT_EQ(tree.children[0].children[0].name, "curl");
    one.reset();
    two.reset();
    reg.Tick();
    EXPECT_EQ(reg.GetCount(), before);
}

TEST_F(HttpProviderTest, MultipartPlacesPartsInTheLargestGaps) {
    const std::size_t total = 100000000;
    const std::string bytes = file("m.bin", total);
    kvtest::nginxServer nginx(folder.path(), root);
    auto provider =
        std::static_pointer_cast<CurlMultipart>(open(nginx.url("/m.bin"), bag({{"connections_count", "4"}})));
    ASSERT_TRUE(provider);
    const auto created = std::chrono::steady_clock::now();
    auto reader = provider->CreateReader(0, never(), nullptr);
    std::string buf(1 << 20, '\0');
    ASSERT_EQ(reader->Read(buf.data(), 100, never()), 100);
    if (std::chrono::steady_clock::now() - created < std::chrono::milliseconds(333))
        EXPECT_EQ(provider->PartCount(), 0u) << "too early for parts";
    std::this_thread::sleep_until(created + std::chrono::milliseconds(400));
    ASSERT_EQ(reader->Read(buf.data(), 100, never()), 100);
    EXPECT_EQ(provider->PartCount(), 3u);
    // A second read at once makes no second attempt.
    ASSERT_EQ(reader->Read(buf.data(), 100, never()), 100);
    EXPECT_EQ(provider->PartCount(), 3u);
    // Each part reader stands one byte after its start.
    std::vector<int64_t> parts;
    ProviderStatus status;
    provider->GetStatus(status);
    for (const auto& w : status.workers)
        if (w.kind == 0 && *w.position > 1000) parts.push_back(*w.position - 1);
    std::sort(parts.begin(), parts.end());
    ASSERT_EQ(parts.size(), 3u);
    // The first part halves what is left after the stored start, the next
    // two halve the two gaps it leaves.
    EXPECT_NEAR(double(parts[1]), total / 2.0, 2e6);
    EXPECT_NEAR(double(parts[0]), total / 4.0, 2e6);
    EXPECT_NEAR(double(parts[2]), total * 3 / 4.0, 2e6);
    std::string got = bytes.substr(0, 300);
    for (;;) {
        const int32_t n = reader->Read(buf.data(), int32_t(buf.size()), never());
        ASSERT_GE(n, 0);
        if (n == 0) break;
        got.append(buf.data(), n);
    }
    EXPECT_EQ(got.size(), total);
    EXPECT_TRUE(got == bytes);
    reader.reset();
    EXPECT_EQ(provider->PartCount(), 0u) << "the last outside reader takes the parts with it";
    // nginx logs a request when it ends; each part asked from its start.
    ASSERT_TRUE(wait_for([&] { return nginx.accessLog().size() >= 4; }));
    const auto lines = nginx.accessLog();
    for (int64_t start : parts)
        EXPECT_TRUE(any_line(lines, "range=bytes=" + std::to_string(start) + "-")) << start;
}

// ---- Cache folders and their trim ----

namespace {

struct CacheSettings {
    ~CacheSettings() {
        settings::meta_cache_limit.set(0);
        settings::album_art_cache_limit.set(0);
        settings::meta_cache_dst.set(zu::cache::Destination::profile_dir);
        settings::meta_cache_path.set("");
    }
};

// Files named by age: the first is the oldest.
void age_files(const std::string& dir, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        write_file(dir + names[i], "x");
        timespec times[2] = {{1000000 + long(i) * 10, 0}, {1000000 + long(i) * 10, 0}};
        ::utimensat(AT_FDCWD, (dir + names[i]).c_str(), times, 0);
    }
}

} // namespace

TEST(CacheCleanup, KeepsTheNewestUpToTheLimit) {
    video_test::core();
    CacheSettings restore;
    const std::string dir = zu::cache::GetCacheDirectory(zu::cache::kMetadata, never());
    EXPECT_EQ(dir, video_test::core().profile_path + "/tam_deridod/cache/meta/");
    age_files(dir, {"a.tam_deridod", "b.TAM_DERIDOD", "c.tam_deridod", "d.tam_deridod", "e.tam_deridod"});
    age_files(dir, {"old.tmp"});
    zu::cache::CleanCaches(never());
    EXPECT_TRUE(std::filesystem::exists(dir + "a.tam_deridod")) << "limit 0 never cleans";

    settings::meta_cache_limit.set(3);
    video_test::LogRecorder log;
    zu::cache::CleanCaches(never());
    EXPECT_FALSE(std::filesystem::exists(dir + "a.tam_deridod"));
    EXPECT_FALSE(std::filesystem::exists(dir + "b.TAM_DERIDOD"));
    for (const char* kept : {"c.tam_deridod", "d.tam_deridod", "e.tam_deridod", "old.tmp"})
        EXPECT_TRUE(std::filesystem::exists(dir + kept)) << kept;
    EXPECT_TRUE(any_line(log.lines(), "ended metadata cache cleanup (initially: 5, removed: 2)"));
}

TEST(CacheCleanup, RelativeCustomFolderFailsOnlyItsOwnPass) {
    video_test::core();
    CacheSettings restore;
    settings::meta_cache_dst.set(zu::cache::Destination::custom);
    settings::meta_cache_path.set("relative/meta");
    settings::meta_cache_limit.set(1);
    settings::album_art_cache_limit.set(1);
    video_test::LogRecorder log;
    zu::cache::CleanCaches(never());
    EXPECT_TRUE(any_line(log.lines(), "error cleaning up metadata cache: metadata cache: custom directory "
                                      "'relative/meta' is not absolute"));
    EXPECT_TRUE(any_line(log.lines(), "ended thumbnails cache cleanup (initially: 0, removed: 0)"));
    EXPECT_EQ(zu::cache::DestinationFromText("PROFILE DIR"), zu::cache::Destination::profile_dir);
    EXPECT_EQ(zu::cache::DestinationFromText("Custom"), zu::cache::Destination::custom);
    EXPECT_THROW(zu::cache::DestinationFromText("elsewhere"), std::runtime_error);
}

// ---- End to end: the built module in a host ----

TEST_F(HttpProviderTest, BuiltModuleServesTwoReadersFromOneDownload) {
    const std::string clip = root + "/clip.mp4";
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=d=20:s=1280x720 -f lavfi -i sine=d=20 "
        "-c:v libx264 -preset ultrafast -c:a aac " +
        clip;
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_GT(std::filesystem::file_size(clip), 5000000u) << "the clip must reach the second reader's start";
    kvtest::nginxServer nginx(folder.path(), root);
    const std::string profile = folder / "profile";
    std::filesystem::create_directories(profile);
    const std::string out = folder / "host.txt";
    const std::vector<std::string> host = {VIDEO_PROVIDER_HOST,    DERIDOD_MODULE, profile,
                                           nginx.url("/clip.mp4"), "5000000",      folder / "r0",
                                           folder / "r1"};
    ASSERT_EQ(kvtest::runProgram(host, out), 0) << video_test::read_file(out);
    const std::string printed = video_test::read_file(out);
    EXPECT_NE(printed.find("activities while reading: 1\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("activities after release: 0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("timer period: 0.100"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Activity #1 destroyed (lifetime: "), std::string::npos) << printed;
    EXPECT_EQ(std::system(("cmp " + clip + " " + folder / "r0").c_str()), 0);
    EXPECT_EQ(std::system(("cmp -i 5000000:0 " + clip + " " + folder / "r1").c_str()), 0);
    ASSERT_TRUE(wait_for([&] { return nginx.accessLog().size() >= 2; }));
    const auto lines = nginx.accessLog();
    int whole = 0;
    for (const auto& line : lines)
        whole += line.find("range=-") != std::string::npos;
    EXPECT_EQ(whole, 1) << "one download from the start";
    EXPECT_TRUE(any_line(lines, "range=bytes=5000000-"));
}

TEST(MultipartChoices, ClampsAndTheLargestGap) {
    struct Count {
        const char* text;
        int32_t wanted;
    } counts[] = {{"100", 64}, {"64", 64}, {"4", 4}, {"1", 1}, {"0", 1}, {"-5", 1}, {"x", 1}};
    for (const auto& c : counts)
        EXPECT_EQ(WantedConnections(bag({{"connections_count", c.text}}).get()), c.wanted);
    EXPECT_EQ(WantedConnections(bag({}).get()), 1);
    EXPECT_EQ(LeastPartGap(bag({{"min_part_size_kb", "10"}}).get()), 65536);
    EXPECT_EQ(LeastPartGap(bag({}).get()), 262144);

    // [0,100) and [262,243, 262,343) leave 262,143 bytes between them: below
    // the default least gap; one byte more reaches it.
    for (int64_t gap : {262143, 262144}) {
        ProviderStatus s;
        s.ranges.push_back({0, std::nullopt, 100, std::nullopt});
        s.ranges.push_back({100 + gap, std::nullopt, 100, std::nullopt});
        const auto [start, length] = LargestGap(s, 200 + gap);
        EXPECT_EQ(start, 100);
        EXPECT_EQ(length, gap);
        EXPECT_EQ(length >= LeastPartGap(nullptr), gap == 262144);
    }
    ProviderStatus none;
    EXPECT_EQ(LargestGap(none, 1000), std::make_pair(int64_t(0), int64_t(1000)));
    ProviderStatus broken;
    broken.ranges.push_back({std::nullopt, std::nullopt, 10, std::nullopt});
    EXPECT_EQ(LargestGap(broken, 1000).second, -1);
}

TEST_F(HttpProviderTest, IdleWritersGoOnlyWhenAskedAndIndependentOnesNeverPause) {
    const int64_t size = 8 << 20;
    file("w.bin", size_t(size));
    kvtest::nginxServer nginx(folder.path(), root);
    auto writers = [](Provider& p) {
        ProviderStatus s;
        p.GetStatus(s);
        int n = 0;
        for (auto& w : s.workers)
            n += w.kind == 1;
        return n;
    };
    auto stored = [](Provider& p) {
        ProviderStatus s;
        p.GetStatus(s);
        return s.ranges.empty() ? int64_t(0) : *s.ranges[0].length;
    };
    char buf[100];
    {
        // The last reader gone, its writer goes too.
        auto p = open(nginx.url("/w.bin?a"), bag({{"remove_not_owned_workers", "true"}}));
        auto r = p->CreateReader(0, never(), nullptr);
        ASSERT_EQ(r->Read(buf, 100, never()), 100);
        ASSERT_TRUE(wait_for([&] { return stored(*p) > kPauseLead; }));
        r.reset();
        EXPECT_EQ(writers(*p), 0);
    }
    {
        // Without the option the paused writer stays.
        auto p = open(nginx.url("/w.bin?b"));
        auto r = p->CreateReader(0, never(), nullptr);
        ASSERT_EQ(r->Read(buf, 100, never()), 100);
        ASSERT_TRUE(wait_for([&] { return stored(*p) > kPauseLead; }));
        r.reset();
        EXPECT_EQ(writers(*p), 1);
    }
    {
        // An independent writer downloads everything for a reader that stands still.
        auto p = open(nginx.url("/w.bin?c"), bag({{"independent_buffering", "true"}}));
        auto r = p->CreateReader(0, never(), nullptr);
        ASSERT_EQ(r->Read(buf, 100, never()), 100);
        EXPECT_TRUE(wait_for([&] { return stored(*p) == size; }));
    }
}
