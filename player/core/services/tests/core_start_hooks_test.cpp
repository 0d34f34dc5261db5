// The core's own start hooks and stage callbacks, reached through the
// registry as start-up reaches them, and the release that waits for the main
// thread, run through the core's real main-thread queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/core/services/core_api_impl.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/services/serializer.h"
#include "player/core/services/service_registry.h"
#include "player/core/startup/startup_state.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/initquit.h"

// Declared by hand, so its return type has to be kept equal to the definition's; a difference
// there need not stop the link.
const core_program_state& core_program_state_of_program();

namespace fs = std::filesystem;

namespace {

// Collects printed lines. A negative length means the text ends at its zero byte; otherwise
// exactly that many bytes are copied. The lock lets print() be called on one thread while take()
// empties the list on another.
class recording_console : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        const std::string line = length < 0 ? std::string(text) : std::string(text, std::size_t(length));
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(lines, {});
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};
// Lives at namespace scope, so it is already in the factory list when SetUp builds the index from
// it.
service_factory_single_t<recording_console> g_console;

// The program's registry and facts, with this thread as the main thread.
class CoreStartHooks : public ::testing::Test {
protected:
    void SetUp() override {
        main_thread_record::program().record_current();
        index.build(g_service_factory_list, 1);
        saved = g_core_api;
        g_core_api = &api;
        services_available = true;
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tam-hooks-XXXXXX";
        profile = ::mkdtemp(pattern);
        tlyn_core::g_startup_state().profile_path = profile;
        g_console.get_static_instance().take();
    }
    void TearDown() override {
        // Callbacks still queued run first, while the services and the API they may use are in
        // place.
        tlyn_core::run_main_thread_callbacks(true);
        services_available = false;
        g_core_api = saved;
        fs::remove_all(profile);
    }

    // Only the lines this test's code printed: the core console's own
    // sink is there too and prints nothing back.
    std::vector<std::string> console_lines() { return g_console.get_static_instance().take(); }

    service_class_index index;
    core_api_impl api{index, main_thread_record::program(), core_program_state_of_program()};
    core_api_interface* saved = nullptr;
    std::string profile;
};

// Goes through the registry, so the hooks registered in the whole test program run, not just the
// one under test.
void run_initquit_on_init() {
    service_enum_t<initquit> hooks;
    service_ptr_t<initquit> hook;
    while (hooks.next(hook))
        hook->on_init();
}

void dispatch_stage(uint32_t stage) {
    service_enum_t<init_stage_callback> callbacks;
    service_ptr_t<init_stage_callback> callback;
    while (callbacks.next(callback))
        callback->on_init_stage(stage);
}

TEST_F(CoreStartHooks, StartWritesVersionFileIntoProfile) {
    // The old text has 29 characters and the new one 19, so the check also proves that no tail of
    // the old file stays behind. The temporary stream is closed at the end of this statement,
    // before the hook writes.
    std::ofstream(profile + "/version.txt") << "tamberlyne v1.0 and more text";
    run_initquit_on_init();
    // Without the flush the file might be read before the serializer has done the work given to
    // it.
    tlyn::sharedSerializer().flush();
    std::ifstream in(profile + "/version.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tamberlyne v2.25.10");
    // This runtime keeps rethrown texts: the warning stays away.
    for (const std::string& line : console_lines())
        EXPECT_EQ(line.find("rethrow_exception"), std::string::npos) << line;
}

TEST_F(CoreStartHooks, StartOnReadOnlyProfileGoesOnWithoutVersionFile) {
    // This folder is not created, so the file cannot be opened; the hook must neither throw nor
    // make the folder.
    tlyn_core::g_startup_state().profile_path = profile + "/missing";
    run_initquit_on_init();
    tlyn::sharedSerializer().flush();
    EXPECT_FALSE(fs::exists(profile + "/missing/version.txt"));
}

TEST_F(CoreStartHooks, LibraryStageGivesOneTimedLineOnTheMainThread) {
    for (uint32_t stage : {10u, 20u, 30u, 50u, 60u})
        dispatch_stage(stage);
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_TRUE(console_lines().empty());

    // Stage 40 comes from the library's own thread.
    std::thread([] { dispatch_stage(40); }).join();
    EXPECT_TRUE(console_lines().empty()) << "printed only once the main thread runs its queue";
    tlyn_core::run_main_thread_callbacks(true);
    const std::vector<std::string> lines = console_lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "Media Library initialized in: ";
    ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    const std::string seconds = lines[0].substr(prefix.size());
    EXPECT_GT(std::stod(seconds), 0.0);
    // Counts the characters after the point: 0.012345 has 8 characters with the point at 1, so 8 -
    // 1 - 1 = 6. A line feed at the end would be counted too and fail.
    EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 6u) << seconds;
}

// Records on which thread it was destroyed.
class main_thread_object : public service_base {
    TAM_SERVICE_INTERFACE(main_thread_object, service_base,
                          {0x6A11E0C2, 0x5B3D, 0x4E7F, {0x9D, 0x21, 0x77, 0x0B, 0x3C, 0x8E, 0x41, 0x5F}})
public:
    explicit main_thread_object(std::thread::id* destroyed_on) : m_destroyed_on(destroyed_on) {}
    // Writes through a pointer, so the target must outlive the object; the tests declare it before
    // the service pointer.
    ~main_thread_object() { *m_destroyed_on = std::this_thread::get_id(); }

private:
    std::thread::id* m_destroyed_on;
};

TEST_F(CoreStartHooks, LastReleaseOnWorkerDestroysOnMainThread) {
    std::thread::id destroyed_on;
    service_ptr_t<main_thread_object> object =
        new service_impl_main_thread_t<main_thread_object>(&destroyed_on);
    service_ptr_t<main_thread_object> second = object;
    // The worker takes both pointers by reference and so drops the last of the two references
    // itself; the destruction is left to the main-thread queue.
    std::thread worker([&] {
        object.release();
        second.release();
    });
    worker.join();
    EXPECT_EQ(destroyed_on, std::thread::id()) << "still alive until the main thread gets to it";
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

TEST_F(CoreStartHooks, LastReleaseOnMainThreadDestroysAtOnce) {
    std::thread::id destroyed_on;
    service_ptr_t<main_thread_object> object =
        new service_impl_main_thread_t<main_thread_object>(&destroyed_on);
    // The capture adds a second reference, which the worker gives up. The lambda is mutable
    // because release() changes the captured copy.
    std::thread([copy = object]() mutable { copy.release(); }).join();
    EXPECT_EQ(destroyed_on, std::thread::id()) << "not the last reference";
    object.release();
    EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

} // namespace
