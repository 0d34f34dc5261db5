/*
 * Tests how shut-down waits for background tasks and how quitting is confirmed while blockers are
 * registered. The first group takes tokens from a fresh manager, begins shut-down and checks the
 * wait, the abort token and later refusals; a wait function passed in either fails the test or
 * ends the tasks itself. The second group registers named blockers and feeds scripted answers
 * through a fake prompt, checking the question's text and whether quitting goes ahead. Most tests
 * build their own objects, while one looks up the program's instances through a service index.
 */
#include "player/core/services/async_task_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "platform/system/event.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

namespace {

using manager = service_impl_single_t<async_task_manager_impl>;

// Passed as the wait function where no task is left; shut-down must then return without calling
// it.
void no_wait_expected(platform::event&) {
    ADD_FAILURE() << "the shut-down wait waited";
}

TEST(AsyncTaskManager, WithoutTasksShutdownReturnsAtOnce) {
    manager tasks;
    tasks.begin_shutdown_and_wait(no_wait_expected);
    EXPECT_TRUE(tasks.get_shutdown_abort().is_aborting());
}

// Two tasks are held through three references, and all three end with the inner scope, so
// shut-down finds nothing to wait for.
TEST(AsyncTaskManager, ReleasedTasksDoNotHoldShutdown) {
    manager tasks;
    {
        service_ptr a = tasks.acquire();
        service_ptr b = a; // any reference keeps the task counted
        service_ptr c = tasks.acquire();
    }
    tasks.begin_shutdown_and_wait(no_wait_expected);
}

TEST(AsyncTaskManager, AcquireAfterShutdownBeganIsAborted) {
    manager tasks;
    tasks.begin_shutdown_and_wait(no_wait_expected);
    EXPECT_THROW(tasks.acquire(), tamberlyne_io::exception_aborted);
}

TEST(AsyncTaskManager, ShutdownSetsTheAbortTokenHandedOutBefore) {
    manager tasks;
    tamberlyne_io::abort_callback& abort = tasks.get_shutdown_abort();
    EXPECT_FALSE(abort.is_aborting());
    EXPECT_FALSE(abort.get_abort_event().is_set());
    tasks.begin_shutdown_and_wait(no_wait_expected);
    EXPECT_TRUE(abort.is_aborting());
    EXPECT_TRUE(abort.get_abort_event().is_set());
    // Code that fetched the token early must see the abort, so shut-down has to set that same
    // object and not replace it.
    EXPECT_EQ(&tasks.get_shutdown_abort(), &abort);
}

TEST(AsyncTaskManager, AbortTokenFirstAskedForAfterShutdownIsAlreadySet) {
    manager tasks;
    tasks.begin_shutdown_and_wait(no_wait_expected);
    tamberlyne_io::abort_callback& abort = tasks.get_shutdown_abort();
    EXPECT_TRUE(abort.is_aborting());
    // Even a sleep of zero length must notice the abort and throw.
    EXPECT_THROW(tamberlyne_io::abort_sleep(abort, 0), tamberlyne_io::exception_aborted);
}

// The worker waits without a time limit on an event that nobody sets, so the abort token alone can
// end it. Shut-down must therefore set that token before it waits, or both threads would block
// forever.
TEST(AsyncTaskManager, ShutdownWaitsForAWorkerThatStopsOnTheAbortToken) {
    manager tasks;
    std::atomic<bool> worker_done{false};
    service_ptr token = tasks.acquire();
    tamberlyne_io::abort_callback& abort = tasks.get_shutdown_abort();
    // The token is moved into the thread: a copy left in the test's own scope would keep shut-down
    // waiting after the worker had finished.
    std::thread worker([&, token = std::move(token)]() mutable {
        platform::event never;
        try {
            tamberlyne_io::abort_wait_for_event(abort, never, -1);
        } catch (const tamberlyne_io::exception_aborted&) {
        }
        // Set before the token is released, so that it must be true once shut-down returns.
        worker_done = true;
        token.release();
    });
    tasks.begin_shutdown_and_wait();
    EXPECT_TRUE(worker_done);
    worker.join();
}

TEST(AsyncTaskManager, PumpRunsUntilTheLastTaskEnds) {
    // Work that reaches the main thread while shut-down waits must still run:
    // here the pump itself ends the tasks, one per call.
    manager tasks;
    std::vector<service_ptr> running;
    for (int i = 0; i < 3; ++i)
        running.push_back(tasks.acquire());
    int pumped = 0;
    // Each call drops one of the three tokens: the count goes from 3 to 2, 1 and 0, and the wait
    // ends after the third call. The event must be unset on entry, because a task is still running
    // each time.
    tasks.begin_shutdown_and_wait([&](platform::event& done) {
        EXPECT_FALSE(done.is_set());
        ++pumped;
        running.pop_back();
    });
    EXPECT_EQ(pumped, 3);
}

// Shut-down begins at an arbitrary point among 8,000 attempts to take a token. Each attempt either
// succeeds and drops its token at once or is refused; the split depends on timing, so no number is
// checked. What must hold is that the wait ends and no token stays counted.
TEST(AsyncTaskManager, ManyThreadsTakingAndDroppingTokens) {
    manager tasks;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                try {
                    service_ptr token = tasks.acquire();
                } catch (const tamberlyne_io::exception_aborted&) {
                    ++refused;
                }
            }
        });
    }
    tasks.begin_shutdown_and_wait();
    for (auto& t : threads)
        t.join();
    // Every later acquire was refused and nothing is left to wait for.
    EXPECT_THROW(tasks.acquire(), tamberlyne_io::exception_aborted);
    // A second shut-down call is allowed, and with all threads joined it must find no task.
    tasks.begin_shutdown_and_wait(no_wait_expected);
}

// Builds a separate index from the program's own factory list, with a fixed seed so that the order
// is repeatable. Each of the two classes must have exactly one factory, and creating from it must
// yield the program's object, not a new one. The addresses are compared as service_base pointers,
// the type the index hands out.
TEST(AsyncTaskManager, ProgramInstanceIsTheRegisteredService) {
    service_class_index index;
    index.build(service_factory_base::list_head(), 1);
    const service_class_ref cls = index.find(async_task_manager::class_guid);
    ASSERT_EQ(service_class_index::count(cls), 1u);
    service_ptr out;
    ASSERT_TRUE(service_class_index::create(out, cls, 0));
    EXPECT_EQ(out.get_ptr(), static_cast<service_base*>(&async_task_manager_impl::program()));

    const service_class_ref blockers = index.find(quit_blocker_registry::class_guid);
    ASSERT_EQ(service_class_index::count(blockers), 1u);
    ASSERT_TRUE(service_class_index::create(out, blockers, 0));
    EXPECT_EQ(out.get_ptr(), static_cast<service_base*>(&quit_blocker_registry_impl::program()));
}

// The registry is given the address of a blocker, so a test keeps the object alive for as long as
// the registry may ask for its description.
class named_blocker : public quit_blocker {
public:
    explicit named_blocker(std::string name) : m_name(std::move(name)) {}
    void get_description(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }

private:
    std::string m_name;
};

// Answers as scripted and remembers what it was shown.
class scripted_prompt : public quit_prompt {
public:
    bool modal_allowed = true;
    // 8 is an answer that does not quit, so a test that expects quitting through the question must
    // choose 4 itself.
    unsigned answer = 8;
    int asked = 0;
    int poked = 0;
    quit_question last;

    bool can_create_modal() override { return modal_allowed; }
    void poke_existing_modal() override { ++poked; }
    unsigned ask(const quit_question& question) override {
        ++asked;
        last = question;
        return answer;
    }
};

using registry = service_impl_single_t<quit_blocker_registry_impl>;

TEST(QuitConfirmation, NoBlockerQuitsWithoutAsking) {
    registry blockers;
    scripted_prompt prompt;
    EXPECT_TRUE(confirm_quit_with_pending_tasks(blockers, prompt));
    EXPECT_EQ(prompt.asked, 0);
}

// B is registered first and A twice, yet the text lists A with its count before B. This shows that
// equal descriptions are merged, that the order is not that of registration, and that a count of
// one is not printed.
TEST(QuitConfirmation, SharedDescriptionsAreCountedOnce) {
    registry blockers;
    named_blocker a1("A"), a2("A"), b("B");
    blockers.register_blocker(&b);
    blockers.register_blocker(&a1);
    blockers.register_blocker(&a2);
    const quit_question q = make_quit_question(blockers);
    EXPECT_EQ(q.text, "The following tasks are active:\n"
                      "A (2)\n"
                      "B\n"
                      "\n"
                      "If you close the program now, the results of their processing will be lost. "
                      "Are you sure?");
    EXPECT_EQ(q.buttons, 4u | 8u);
    EXPECT_EQ(q.default_button, 8u);
    EXPECT_EQ(q.icon, 1);
}

TEST(QuitConfirmation, OneBlockerIsNamedInTheSingular) {
    registry blockers;
    named_blocker scan("ReplayGain scan results");
    blockers.register_blocker(&scan);
    const quit_question q = make_quit_question(blockers);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins with this string.
    EXPECT_EQ(q.text.rfind("The following task is active:\nReplayGain scan results\n\n", 0), 0u) << q.text;
    EXPECT_NE(q.text.find("this processing"), std::string::npos);
}

// The first bytes are 0x5A for Z, 0x61 for a and 0xC3 for the accented letter, which gives the
// expected order. The bytes must compare as unsigned: as a signed value 0xC3 is negative and would
// come first.
TEST(QuitConfirmation, DescriptionsAreListedInByteOrder) {
    registry blockers;
    named_blocker lower("alpha"), upper("Zulu"), accented("\xc3\x89t\xc3\xa9");
    for (quit_blocker* b : std::initializer_list<quit_blocker*>{&lower, &accented, &upper})
        blockers.register_blocker(b);
    const std::string text = make_quit_question(blockers).text;
    EXPECT_LT(text.find("Zulu"), text.find("alpha"));
    EXPECT_LT(text.find("alpha"), text.find("\xc3\x89t\xc3\xa9"));
}

TEST(QuitConfirmation, TheAnswerDecides) {
    struct answer_case {
        unsigned answer;
        bool quits;
    };
    // 2 is not among the offered buttons, 4 and 8, and must count as a refusal. A fresh registry
    // and prompt for each case keep the expected number of questions at one.
    for (const answer_case c : {answer_case{4, true}, answer_case{8, false}, answer_case{2, false}}) {
        registry blockers;
        named_blocker task("Converting");
        blockers.register_blocker(&task);
        scripted_prompt prompt;
        prompt.answer = c.answer;
        EXPECT_EQ(confirm_quit_with_pending_tasks(blockers, prompt), c.quits) << c.answer;
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_FALSE(prompt.last.title.empty());
    }
}

TEST(QuitConfirmation, OpenModalDialogIsBroughtForwardInstead) {
    registry blockers;
    named_blocker task("Converting");
    blockers.register_blocker(&task);
    scripted_prompt prompt;
    prompt.modal_allowed = false;
    // This answer would allow quitting, so the false result below shows that the prompt was not
    // asked.
    prompt.answer = 4;
    EXPECT_FALSE(confirm_quit_with_pending_tasks(blockers, prompt));
    EXPECT_EQ(prompt.asked, 0);
    EXPECT_EQ(prompt.poked, 1);
}

TEST(QuitConfirmation, ForcedQuitSkipsTheQuestion) {
    registry blockers;
    named_blocker task("Converting");
    blockers.register_blocker(&task);
    blockers.set_forced_quit(true);
    scripted_prompt prompt;
    // With modal dialogs disallowed as well, the forced flag has to be checked first; otherwise
    // the existing dialog would be brought forward and quitting refused.
    prompt.modal_allowed = false;
    EXPECT_TRUE(confirm_quit_with_pending_tasks(blockers, prompt));
    EXPECT_EQ(prompt.asked + prompt.poked, 0);
}

// The task is registered on both sides of the other blocker, and one unregister call must remove
// both entries. Removing a blocker that was never registered must change nothing. The singular
// heading then proves that one entry is left.
TEST(QuitConfirmation, UnregisteringRemovesEveryRegistration) {
    registry blockers;
    named_blocker task("Converting"), other("Other"), never("Never");
    blockers.register_blocker(&task);
    blockers.register_blocker(&other);
    blockers.register_blocker(&task);
    blockers.unregister_blocker(&never);
    blockers.unregister_blocker(&task);
    EXPECT_EQ(make_quit_question(blockers).text.rfind("The following task is active:\nOther\n", 0), 0u);
    blockers.unregister_blocker(&other);
    scripted_prompt prompt;
    EXPECT_TRUE(confirm_quit_with_pending_tasks(blockers, prompt));
    EXPECT_EQ(prompt.asked, 0);
}

// Records the test's thread as the main thread and then registers from another one, which must end
// the process with the given message. EXPECT_DEATH runs the statement in a child process, so the
// test itself goes on and can restore the global.
TEST(QuitConfirmationDeathTest, RegisteringOffTheMainThreadEndsTheProgram) {
    main_thread_record main_thread;
    main_thread.record_current();
    struct state final : core_program_state {
        core_window_handle main_window() const override { return {}; }
        bool shutting_down() const override { return false; }
        const char* profile_path() const override { return ""; }
        bool initializing() const override { return false; }
        bool portable_mode() const override { return false; }
        bool quiet_mode() const override { return false; }
    } facts;
    service_class_index index;
    core_api_impl api(index, main_thread, facts);
    // The replacement API object is local to this test, so the global must point back to the
    // earlier one before the test returns.
    core_api_interface* saved = g_core_api;
    g_core_api = &api;
    registry blockers;
    named_blocker task("Converting");
    EXPECT_DEATH(std::thread([&] { blockers.register_blocker(&task); }).join(),
                 "TLYN_BugCheck: core_api::ensure_main_thread");
    g_core_api = saved;
}

} // namespace
