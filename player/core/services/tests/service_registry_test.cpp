/*
 * Checks how registered service factories become a lookup by class, and how the core API serves
 * that lookup to its callers. A private factory list is built into a service_class_index, which
 * finds a class by GUID and creates its services by position in an order shuffled by a seed. The
 * core API fixture puts core_api_impl on top of such an index, a main-thread record and fixed
 * program state. Tests that look services up through the global g_core_api point it at the
 * fixture's object first, and teardown puts the old pointer back.
 */
#include "player/core/services/service_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/zcl/debug_text.h"
#include "platform/shared/crash_info.h"
#include "platform/system/main_loop.h"
#include "player/core/services/core_api_impl.h"
#include "sdk/service/exceptions.h"

namespace {

// Calls a virtual method by its position, the way a caller knowing just the binary layout would.
// The first word of the object is taken as the pointer to its method table, and the object itself
// is passed as the hidden `this`. Nothing checks R and A against the real method, so they must
// match it; reference parameters are passed as pointers.
template <typename R, typename... A> R call_slot(void* object, std::size_t slot, A... args) {
    using fn = R (*)(void*, A...);
    fn* table = *static_cast<fn**>(object);
    return table[slot](object, args...);
}

class numbered : public service_base {
    TAM_SERVICE_INTERFACE(numbered, service_base, {0x5EC0A001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}})
public:
    virtual int number() = 0;
};

class lonely : public service_base {
    TAM_SERVICE_INTERFACE(lonely, service_base, {0x5EC0A002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}})
};

// Shares the first word with numbered, so it lands in the same bucket.
const GUID same_bucket_guid = {0x5EC0A001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};

class numbered_impl : public numbered {
public:
    explicit numbered_impl(int n) : m_n(n) {}
    int number() override { return m_n; }

private:
    int m_n;
};

class lonely_impl : public lonely {};

// Ten numbered services and one lonely one, in a list of their own.
struct registrations {
    // The number i goes through the factory to the constructor of numbered_impl, so each service
    // can be told apart later. The list head is declared before the factories, so it is null when
    // the first one joins and outlives them all.
    registrations() {
        for (int i = 0; i < 10; ++i)
            numbers.push_back(
                std::make_unique<service_factory_single_t<numbered_impl>>(service_factory_in_list{list}, i));
        single = std::make_unique<service_factory_single_t<lonely_impl>>(service_factory_in_list{list});
    }
    service_factory_base* list = nullptr;
    std::vector<std::unique_ptr<service_factory_single_t<numbered_impl>>> numbers;
    std::unique_ptr<service_factory_single_t<lonely_impl>> single;
};

// Gives the numbers in the order the index hands the services out. The cast holds because every
// service of this class is a `numbered`.
std::vector<int> order_of(const service_class_index& index) {
    const service_class_ref cls = index.find(numbered::class_guid);
    std::vector<int> order;
    for (std::size_t n = 0; n < service_class_index::count(cls); ++n) {
        service_ptr out;
        EXPECT_TRUE(service_class_index::create(out, cls, n));
        order.push_back(static_cast<numbered*>(out.get_ptr())->number());
    }
    return order;
}

// Fixed answers that the API object must pass on unchanged. Mixing true and false lets some
// mix-ups between neighbouring methods show.
struct fixed_state final : core_program_state {
    core_window_handle main_window() const override { return platform::window_handle{7}; }
    bool shutting_down() const override { return true; }
    const char* profile_path() const override { return "file:///home/u/.config/tamberlyne-v2"; }
    bool initializing() const override { return false; }
    bool portable_mode() const override { return true; }
    bool quiet_mode() const override { return true; }
};

TEST(ServiceClassIndex, EmptyIndexFindsNothing) {
    service_class_index index;
    // An index that was never built behaves like one without classes. The null handle it returns
    // may be passed on to count(), giving 0, and to create(), giving false.
    EXPECT_EQ(index.find(numbered::class_guid), nullptr);
    EXPECT_EQ(service_class_index::count(nullptr), 0u);
    service_ptr out;
    EXPECT_FALSE(service_class_index::create(out, nullptr, 0));
}

TEST(ServiceClassIndex, UnknownClassGivesNullHandleAndOutOfRangeLeavesOutAlone) {
    registrations r;
    service_class_index index;
    index.build(r.list, 1);
    // The bucket is occupied by `numbered`, whose GUID differs in the last byte only. The lookup
    // must compare the whole GUID and not settle for the bucket.
    EXPECT_EQ(index.find(same_bucket_guid), nullptr);

    service_ptr kept;
    r.single->instance_create(kept);
    // `out` starts with a service in it, so the test can see that a failed create() neither clears
    // nor replaces it.
    service_ptr out = kept;
    const service_class_ref cls = index.find(numbered::class_guid);
    // Ten services have positions 0 to 9, so 10 is the first one out of range.
    EXPECT_FALSE(service_class_index::create(out, cls, 10));
    EXPECT_FALSE(service_class_index::create(out, nullptr, 0));
    EXPECT_EQ(out, kept);
}

TEST(ServiceClassIndex, EveryServiceOfAClassIsThereOnce) {
    registrations r;
    service_class_index index;
    index.build(r.list, 99);
    EXPECT_EQ(index.class_count(), 2u);
    std::vector<int> order = order_of(index);
    // The order depends on the seed, so it is sorted away; a service lost or listed twice would
    // still show.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(service_class_index::count(index.find(lonely::class_guid)), 1u);
}

TEST(ServiceClassIndex, OrderIsFixedWithinARunAndDiffersBetweenSeeds) {
    registrations r;
    service_class_index index;
    index.build(r.list, 1);
    const std::vector<int> first = order_of(index);
    EXPECT_EQ(order_of(index), first);

    // Another start with the same seed repeats the order; other seeds do not.
    service_class_index again;
    again.build(r.list, 1);
    EXPECT_EQ(order_of(again), first);
    int differing = 0;
    // Four seeds are tried and three must give another order, which leaves room for one to match
    // the first by chance.
    for (uint32_t seed = 2; seed < 6; ++seed) {
        service_class_index other;
        other.build(r.list, seed);
        if (order_of(other) != first) ++differing;
    }
    EXPECT_GE(differing, 3);
}

TEST(ServiceClassIndex, ShuffleDoesNotKeepRegistrationOrder) {
    registrations r;
    service_class_index index;
    index.build(r.list, 4357);
    // The list holds 9..0 (newest first); a shuffle that did nothing keeps it.
    EXPECT_NE(order_of(index), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(ServiceClassIndex, ClearingForgetsEveryClass) {
    registrations r;
    service_class_index index;
    index.build(r.list, 1);
    // The factories in `r` are still alive here, so the classes vanish from the index because of
    // clear() and not because their services went away.
    index.clear();
    EXPECT_EQ(index.find(numbered::class_guid), nullptr);
    EXPECT_EQ(index.find(lonely::class_guid), nullptr);
}

TEST(ServiceClassIndex, BuildWritesTheTotalsToTheCrashLog) {
    // The process id in the name keeps test runs going on at the same time from sharing a log.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("tam-registry-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    // The log path is global to the process, so it is kept here and put back before the text is
    // checked; later tests then write to the usual place.
    const std::string previous = uPrintCrashInfo_GetLogPath();
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(log.c_str()));
    {
        registrations r;
        service_class_index index;
        index.build(r.list, 1);
    }
    uPrintCrashInfo_SetLogPath(previous.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(log);
    // Ten numbered services and the lonely one make 11, in two classes.
    EXPECT_NE(text.str().find("Total: 11 services, 2 classes"), std::string::npos) << text.str();
}

class core_api_fixture : public ::testing::Test {
protected:
    void SetUp() override { index.build(r.list, 1); }
    // Some tests point the global at `api`, which is destroyed with the fixture. Without this the
    // pointer would dangle in later tests.
    void TearDown() override { g_core_api = saved; }

    registrations r;
    service_class_index index;
    main_thread_record main_thread;
    fixed_state state;
    // Built from the three members above it, so they must stay declared before it.
    core_api_impl api{index, main_thread, state};
    core_api_interface* saved = g_core_api;
};

TEST_F(core_api_fixture, OperationsStandAtTheirPositions) {
    // The cast comes before the conversion to void* so that the address is that of the interface
    // part, whose method table call_slot reads.
    void* table = static_cast<core_api_interface*>(&api);
    // The positions are a contract with callers: a virtual method inserted ahead of one of these
    // would shift it and fail the test.
    EXPECT_EQ((call_slot<service_class_ref, const GUID*>(table, 0, &numbered::class_guid)),
              index.find(numbered::class_guid));
    const service_class_ref cls = index.find(lonely::class_guid);
    service_ptr out;
    EXPECT_TRUE((call_slot<bool, service_ptr*, service_class_ref, std::size_t>(table, 1, &out, cls, 0)));
    EXPECT_TRUE(out.is_valid());
    EXPECT_EQ((call_slot<std::size_t, service_class_ref>(table, 2, index.find(numbered::class_guid))), 10u);
    EXPECT_EQ(call_slot<uint64_t>(table, 3), 7u);
    // Positions 6 to 10 return what fixed_state answers after its window handle, in the order of
    // its methods: true, the path, false, true, true.
    EXPECT_TRUE(call_slot<bool>(table, 6));
    EXPECT_STREQ(call_slot<const char*>(table, 7), "file:///home/u/.config/tamberlyne-v2");
    EXPECT_FALSE(call_slot<bool>(table, 8));
    EXPECT_TRUE(call_slot<bool>(table, 9));
    EXPECT_TRUE(call_slot<bool>(table, 10));
    EXPECT_EQ(call_slot<int>(table, 11), 81);
    EXPECT_EQ(call_slot<uint64_t>(table, 12), 0u);
    EXPECT_FALSE(call_slot<bool>(table, 17));
}

TEST_F(core_api_fixture, EveryInstanceReportsApiVersion81) {
    core_api_impl component_instance{index, main_thread, state};
    EXPECT_EQ(api.get_api_version(), 81);
    EXPECT_EQ(component_instance.get_api_version(), 81);
}

TEST_F(core_api_fixture, IsMainThreadBeforeRecordingIsTrueEverywhere) {
    // Until record_current() is called there is no thread to compare with, so every thread counts
    // as the main one.
    EXPECT_TRUE(api.is_main_thread());
    bool elsewhere = false;
    std::thread([&] { elsewhere = api.is_main_thread(); }).join();
    EXPECT_TRUE(elsewhere);
}

TEST_F(core_api_fixture, AfterRecordingOnlyTheMainThreadIsMain) {
    main_thread.record_current();
    EXPECT_TRUE(api.is_main_thread());
    EXPECT_TRUE(api.assert_main_thread());
    // Both flags start with the opposite of the expected result, so they pass only if the thread
    // really assigned them.
    bool elsewhere = true;
    bool asserted = true;
    ::testing::internal::CaptureStderr();
    std::thread([&] {
        elsewhere = api.is_main_thread();
        asserted = api.assert_main_thread();
    }).join();
    // Read after join(), when the other thread has finished writing its report.
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(asserted);
    EXPECT_NE(report.find("Error: this function can be called only from main thread."), std::string::npos);
}

namespace {

// Collects what reaches the debug text receivers.
class debug_text_recorder final : public zcl::debug_text_receiver {
public:
    // May be called on whichever thread reports, so the lines are guarded by the lock. The text is
    // copied into a string and does not depend on the caller's buffer afterwards.
    void on_text(const char* text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(text);
    }
    // Returns a copy made under the lock, so the caller can compare it while further text arrives.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace

TEST_F(core_api_fixture, OffMainThreadAssertReachesEveryDebugTextReceiver) {
    main_thread.record_current();
    // Constructing a receiver is enough to connect it. With two of them alive the test shows that
    // the text goes to both and not just to the newest.
    debug_text_recorder first, second;
    ::testing::internal::CaptureStderr();
    std::thread([&] { EXPECT_FALSE(api.assert_main_thread()); }).join();
    ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> expected = {"Error: this function can be called only from main thread."};
    EXPECT_EQ(first.lines(), expected);
    EXPECT_EQ(second.lines(), expected);
    EXPECT_TRUE(api.assert_main_thread());
    EXPECT_EQ(first.lines().size(), 1u) << "the main thread reports nothing";
}

// Uses the program-wide record and not the fixture's `main_thread`, which stays unrecorded here.
TEST_F(core_api_fixture, ProgramRecordIsTheLoadingThread) {
    // The test program's globals were built on the thread that runs main.
    EXPECT_TRUE(main_thread_record::program().is_current());
    bool elsewhere = true;
    std::thread([&] { elsewhere = main_thread_record::program().is_current(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST_F(core_api_fixture, LookupsThroughTheModulePointer) {
    g_core_api = &api;
    // std_api_get expects exactly one service of the class: ten numbered ones count as duplicated,
    // the single lonely one is returned, and a class with none is not found.
    EXPECT_THROW(std_api_get<numbered>(), exception_service_duplicated);
    EXPECT_NO_THROW(std_api_get<lonely>());
    service_ptr out;
    EXPECT_THROW(std_api_get(out, same_bucket_guid), exception_service_not_found);
    EXPECT_TRUE(out.is_empty());
}

TEST_F(core_api_fixture, EnsureMainThreadElsewhereEndsTheProgram) {
    main_thread.record_current();
    g_core_api = &api;
    // On the recorded thread the call simply returns, which shows that the death below comes from
    // the thread and not from the setup.
    core_api::ensure_main_thread();
    // EXPECT_DEATH runs the statement in a child process and matches what it writes to stderr, so
    // the test program itself carries on.
    EXPECT_DEATH(std::thread([] { core_api::ensure_main_thread(); }).join(),
                 "TLYN_BugCheck: core_api::ensure_main_thread");
}

TEST(CoreComponentClient, PresentsTheCoreModule) {
    core_component_client& client = core_component_client::program();
    EXPECT_EQ(client.get_version(), 81);
    // The client presents the global factory list; the private lists used by the other tests are
    // not part of it.
    EXPECT_EQ(client.get_service_list(), service_factory_base::list_head());
    EXPECT_FALSE(client.is_debug());
    // services_init switches a global flag on and off, so its earlier value is restored at the end
    // for whatever runs next.
    const bool before = services_available;
    client.services_init(true);
    EXPECT_TRUE(services_available);
    client.services_init(false);
    EXPECT_FALSE(services_available);
    services_available = before;
}

} // namespace
