// The library's search access and activity scopes: listeners told once per
// busy spell, the library index fetched on the main thread for any caller,
// and a cancelled wait for it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "player/metadb/tests/support/search_library_env.h"
#include "player/titleformat/search/search_index_manager.h"
#include "sdk/service/abort_callback.h"
#include "sdk/metadb/library_search.h"

using namespace search_test;

namespace {

class activity_listener : public library_activity_notify {
public:
    void on_library_activity(bool active) override { heard.push_back(active); }
    std::vector<bool> heard;
};

class LibraryActivity : public ::testing::Test {
protected:
    LibraryActivity() {
        // Kept by its concrete type as well as registered, so tests can read heard.
        listener = new service_impl_t<activity_listener>();
        env.api.add<library_activity_notify>(service_ptr_t<library_activity_notify>(listener.get_ptr()));
    }
    search_env env;
    service_ptr_t<activity_listener> listener;
};

TEST_F(LibraryActivity, OneNoticeAtEachEndOfABusySpellInEitherOrder) {
    service_ptr_t<library_activity_scope> scopes = library_activity_scope::get();
    for (const bool first_closes_first : {true, false}) {
        // Both rounds share one listener, so the first round's {true, false} must go before the
        // second is checked.
        listener->heard.clear();
        EXPECT_FALSE(scopes->is_active());
        service_ptr first = scopes->open_scope();
        EXPECT_TRUE(scopes->is_active());
        service_ptr second = scopes->open_scope();
        (first_closes_first ? first : second).release();
        EXPECT_TRUE(scopes->is_active());
        // Still a single true: neither the second open nor the first release sent anything.
        EXPECT_EQ(listener->heard, (std::vector<bool>{true}));
        (first_closes_first ? second : first).release();
        EXPECT_FALSE(scopes->is_active());
        EXPECT_EQ(listener->heard, (std::vector<bool>{true, false}));
    }
}

TEST_F(LibraryActivity, ScopesBelongToTheMainThread) {
    // Pinned to the test thread, so the thread started below counts as a foreign one.
    env.api.pin_main_thread();
    EXPECT_DEATH(std::thread([] { library_activity_scope::get()->open_scope(); }).join(),
                 "core_api::ensure_main_thread");
}

// The main thread's queue, filled from other threads: the test waits for a
// request and runs it.
class locked_queue : public main_thread_queue {
public:
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.push_back(callback);
        m_arrived.notify_all();
    }
    // Returns with the request still queued. The predicate also covers a request that arrived
    // before the wait began.
    void wait_for_one() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_arrived.wait(guard, [this] { return !m_pending.empty(); });
    }
    std::size_t size() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pending.size();
    }
    void run_all() {
        std::vector<service_ptr_t<main_thread_callback>> now;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Callbacks run after the lock is released: one that queues another would otherwise
            // block on m_lock. The new one stays for the next run_all.
            now.swap(m_pending);
        }
        for (auto& callback : now)
            callback->callback_run();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<service_ptr_t<main_thread_callback>> m_pending;
};

class LibrarySearchAccess : public ::testing::Test {
protected:
    LibrarySearchAccess() {
        queue = new service_impl_t<locked_queue>();
        // Removes the queue already registered, leaving the one the test controls.
        library.env.api.clear_class(main_thread_queue::class_guid);
        library.env.api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(queue.get_ptr()));
    }
    // Runs before the members are destroyed, while the library and the queue still exist.
    ~LibrarySearchAccess() { search_tools::library_index_reset_for_tests(); }
    library_with_tracks library;
    service_ptr_t<locked_queue> queue;
};

TEST_F(LibrarySearchAccess, MainThreadFetchesDirectlyOthersWaitForIt) {
    library.add(list_of({track("access-1.flac", {{"artist", {"Miles Davis"}}}),
                         track("access-2.flac", {{"artist", {"The Beatles"}}})}));
    library.env.api.pin_main_thread();
    search_index::ptr direct = library_get_search_index(tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(queue->size(), 0u);

    // From a worker the request goes through the main thread's queue.
    std::future<search_index::ptr> fetched =
        std::async(std::launch::async, [] { return library_get_search_index(tamberlyne_io::g_abort_dummy); });
    // Without this wait run_all could find the queue empty, and fetched.get() would then block for
    // good.
    queue->wait_for_one();
    queue->run_all();
    EXPECT_EQ(fetched.get(), direct);

    tamberlyne_io::abort_callback_impl abort;
    // Aborted before the worker starts, so the result does not depend on timing.
    abort.abort();
    std::future<void> given_up = std::async(std::launch::async, [&] { library_get_search_index(abort); });
    EXPECT_THROW(given_up.get(), tamberlyne_io::exception_aborted);
    // Runs whatever request the cancelled call may have left behind, now that its caller has gone.
    queue->run_all();

    // The forwarded operations reach the index.
    service_ptr_t<library_search_access> access = library_search_access::get();
    search_filter::ptr miles = search_filter_manager::get()->create("miles davis");
    EXPECT_EQ(names(access->search_second(miles, 0, tamberlyne_io::g_abort_dummy)),
              (std::vector<std::string>{"access-1.flac"}));
    const metadb_handle_list_t both = list_of({track("access-1.flac", {{"artist", {"Miles Davis"}}}),
                                               track("access-2.flac", {{"artist", {"The Beatles"}}})});
    // Preset to the opposite of the expected result: a call that wrote nothing would leave {false,
    // true} and fail both checks.
    bool out[2] = {false, true};
    access->search_first(miles, both, out, tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(out[0]);
    EXPECT_FALSE(out[1]);
}

} // namespace
