// What the radio panels' tests share: a shown top-level window to hold a
// panel, and the end of the radio worker before the program's statics go.
// Header only.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "sdk/service/abort_callback.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace radiotest {

// A shown overlapped window of the size, of a class registered once.
inline ui::HWND make_frame(int width, int height) {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &ui::DefWindowProc;
        wc.lpszClassName = "radio panel test frame";
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    ui::HWND frame = ui::CreateWindowEx(0, "radio panel test frame", "host", ui::WS_OVERLAPPEDWINDOW, 0, 0, width,
                                        height, nullptr, nullptr, nullptr, nullptr);
    ui::ShowWindow(frame, ui::SW_SHOW);
    return frame;
}

// Stops the radio worker (its shutdown token) when the tests have run, so
// that it ends before the task manager it holds a token of.
class stop_radio_worker : public ::testing::Environment {
public:
    explicit stop_radio_worker(sdk_test::counting_task_manager& tasks) : m_tasks(tasks) {}
    void TearDown() override {
        dynamic_cast<tamberlyne_io::abort_callback_impl&>(m_tasks.get_shutdown_abort()).abort();
        EXPECT_TRUE(m_tasks.wait_idle());
    }

private:
    sdk_test::counting_task_manager& m_tasks;
};

inline bool stop_radio_worker_at_end(sdk_test::counting_task_manager& tasks) {
    ::testing::AddGlobalTestEnvironment(new stop_radio_worker(tasks));
    return true;
}

} // namespace radiotest
