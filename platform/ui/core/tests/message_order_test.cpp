// The order in which a window sees sent, posted, input, paint and timer
// messages.
#include <poll.h>

#include <thread>

#include "platform/system/message_queue.h"
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

constexpr UINT M1 = WM_APP + 0x15D; // a private notification above WM_APP
constexpr UINT M2 = WM_USER + 2;
constexpr UINT TRIGGER = WM_USER + 0;

class MessageOrder : public UiFixture {};

} // namespace

TEST_F(MessageOrder, PostedInAHandlerArrivesAfterTheNestedSend) {
    HWND a = make("A");
    react(a, [](HWND self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != TRIGGER) return std::nullopt;
        PostMessage(self, M1, 0, 0);
        SendMessage(self, M2, 0, 0);
        return 0;
    });
    driver.pump();
    g_seen.clear();
    PostMessage(a, TRIGGER, 0, 0);
    driver.pump();
    EXPECT_EQ(trace({TRIGGER, M1, M2}),
              (std::vector<std::string>{"A:WM_USER+0", "A:WM_USER+2", "A:WM_APP+349"}));
}

TEST_F(MessageOrder, AWorkersSendIsHandledBeforeMessagesPostedEarlier) {
    HWND a = make("A");
    driver.pump();
    g_seen.clear();
    PostMessage(a, M1, 0, 0);
    PostMessage(a, M1, 1, 0);
    // The posts set the loop's wake-up; cleared here, it is set again only
    // when the worker's send arrives.
    platform::detail::message_queue& queue = *platform::message_loop::current()->queue();
    queue.wake().reset();
    LRESULT answer = 0;
    std::thread worker([&] { answer = SendMessage(a, M2, 0, 0); });
    pollfd pfd{queue.wake().fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 60'000), 1);
    driver.pump();
    worker.join();
    EXPECT_EQ(trace({M1, M2}), (std::vector<std::string>{"A:WM_USER+2", "A:WM_APP+349", "A:WM_APP+349"}));
    EXPECT_EQ(answer, 0);
}

TEST_F(MessageOrder, GetMessageTakesPostedThenQuitThenInputThenPaintThenTimers) {
    struct case_t {
        const char* name;
        bool quit;
        std::vector<UINT> expected;
    };
    const case_t cases[] = {
        {"without quit", false, {M1, WM_KEYDOWN, WM_PAINT, WM_TIMER}},
        {"with quit", true, {M1, WM_QUIT, WM_KEYDOWN, WM_PAINT, WM_TIMER}},
    };
    HWND a = make("A");
    SetFocus(a);
    driver.pump();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        SetTimer(a, 1, 100);
        driver.clock().advance(100);
        InvalidateRect(a, nullptr, FALSE);
        driver.key_down('K');
        if (c.quit) PostQuitMessage(5);
        PostMessage(a, M1, 0, 0);
        std::vector<UINT> taken;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            MSG msg;
            const BOOL more = GetMessage(&msg, nullptr, 0, 0);
            taken.push_back(msg.message);
            EXPECT_EQ(more, msg.message == WM_QUIT ? FALSE : TRUE);
            if (msg.message == WM_QUIT) {
                EXPECT_EQ(msg.wParam, 5u);
            }
            if (msg.message == WM_KEYDOWN) {
                EXPECT_EQ(GetMessageTime(), static_cast<DWORD>(driver.clock().now_ms()));
            }
            DispatchMessage(&msg);
        }
        EXPECT_EQ(taken, c.expected);
        KillTimer(a, 1);
        driver.key_up('K');
        driver.pump();
    }
}

TEST_F(MessageOrder, PeekWithoutRemovalLeavesGeneratedMessagesAndTheKeyState) {
    HWND a = make("A");
    SetFocus(a);
    driver.pump();
    driver.key_down(VK_SHIFT);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "the key state moves only when the message is taken";
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageOrder, FilteredReadsAreRefused) {
    MSG msg;
    HWND a = make("A");
    EXPECT_EQ(GetMessage(&msg, a, 0, 0), -1);
    EXPECT_EQ(GetMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYUP), -1);
    EXPECT_FALSE(PeekMessage(&msg, a, 0, 0, PM_REMOVE));
}
