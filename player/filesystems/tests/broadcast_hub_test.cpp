/*
 * Checks how the hub hands notifications to its listeners: order, double registration, changes to
 * the set during a send, and the main-thread rule. Each recording listener appends a line to one
 * shared log, which the tests compare as a whole, so a missing, extra or misplaced call shows. The
 * fixture clears the log before every test.
 */
#include "player/filesystems/broadcast_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sdk/tests/support/fs_test_core.h"

namespace {

std::vector<std::string> g_heard;

class recording_listener : public broadcast_listener {
public:
    void on_notify_1(uintptr_t arg) override { heard("1", arg, 0); }
    void on_notify_2(uintptr_t arg1, uintptr_t arg2) override { heard("2", arg1, arg2); }
    void on_notify_3(uintptr_t arg1, uintptr_t arg2) override { heard("3", arg1, arg2); }

    std::string name;
    std::function<void()> when_notified;

private:
    // Logs before running the hook, so the log keeps the order of the calls even when the hook
    // changes the set. A listener "a" told 7 through the first operation gives "a1:7,0".
    void heard(const char* op, uintptr_t a, uintptr_t b) {
        g_heard.push_back(name + op + ":" + std::to_string(a) + "," + std::to_string(b));
        if (when_notified) when_notified();
    }
};

class BroadcastHub : public ::testing::Test {
protected:
    void SetUp() override {
        fs_test::install();
        g_heard.clear();
        // Array elements lie in ascending address order.
        for (int i = 0; i < 3; ++i)
            listeners[i].name = std::string(1, static_cast<char>('a' + i));
    }

    service_impl_single_t<broadcast_hub_impl> hub;
    recording_listener listeners[3];
};

// Added as c, a, b but heard as a, b, c, so the order of adding does not count. UINTPTR_MAX shows
// that arguments pass at full width.
TEST_F(BroadcastHub, EveryListenerHearsEachSendInAddressOrder) {
    hub.add_listener(&listeners[2]);
    hub.add_listener(&listeners[0]);
    hub.add_listener(&listeners[1]);
    hub.send_notify_1(7);
    hub.send_notify_2(1, UINTPTR_MAX);
    hub.send_notify_3(0, 42);
    const std::string max = std::to_string(UINTPTR_MAX);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a1:7,0", "b1:7,0", "c1:7,0", "a2:1," + max, "b2:1," + max,
                                                 "c2:1," + max, "a3:0,42", "b3:0,42", "c3:0,42"}));
}

TEST_F(BroadcastHub, AddingTwiceRegistersOnceAndRemovedListenersHearNothing) {
    hub.add_listener(&listeners[0]);
    hub.add_listener(&listeners[0]);
    hub.add_listener(&listeners[1]);
    hub.remove_listener(&listeners[1]);
    hub.remove_listener(&listeners[2]); // never added: ignored
    hub.send_notify_1(1);
    EXPECT_EQ(g_heard, std::vector<std::string>{"a1:1,0"});
}

// A change made during a send counts at once for removals, as c stays silent, but additions wait
// for the next send.
TEST_F(BroadcastHub, ListenersMayChangeTheSetWhileNotified) {
    for (auto& l : listeners)
        hub.add_listener(&l);
    // a removes c before c's turn and adds a fresh listener; b removes itself.
    recording_listener late;
    late.name = "late";
    listeners[0].when_notified = [&] {
        hub.remove_listener(&listeners[2]);
        hub.add_listener(&late);
    };
    listeners[1].when_notified = [&] { hub.remove_listener(&listeners[1]); };
    hub.send_notify_1(1);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a1:1,0", "b1:1,0"}));
    g_heard.clear();
    // Without this the next send would add the late listener again.
    listeners[0].when_notified = nullptr;
    hub.send_notify_1(2);
    // The late listener is a separate local whose address may lie before or after the array, so
    // only the count and its presence are checked.
    EXPECT_EQ(g_heard.size(), 2u);
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), "late1:2,0"), g_heard.end());
    // The hub belongs to the fixture and outlives this local, so it must not keep its address.
    hub.remove_listener(&late);
}

// Uses the global services instead of the fixture's hub, so the listener must be removed before
// the test ends.
TEST_F(BroadcastHub, RegistryAndSenderServicesShareOneSet) {
    auto registry = broadcast_registry::get();
    auto sender = broadcast_sender::get();
    registry->add_listener(&listeners[0]);
    sender->send_notify_2(3, 4);
    registry->remove_listener(&listeners[0]);
    sender->send_notify_2(5, 6);
    EXPECT_EQ(g_heard, std::vector<std::string>{"a2:3,4"});
}

// Each death statement runs in a child process, so the changed main_thread flag does not reach the
// other tests.
TEST_F(BroadcastHub, UseOffTheMainThreadIsTheFatalCheck) {
    EXPECT_DEATH(
        {
            fs_test::install().main_thread = false;
            hub.add_listener(&listeners[0]);
        },
        "core_api::ensure_main_thread");
    EXPECT_DEATH(
        {
            fs_test::install().main_thread = false;
            hub.send_notify_1(1);
        },
        "core_api::ensure_main_thread");
}

} // namespace
