// Keyboard handling for modeless windows under the core's main loop: a
// filter registers itself with the loop for its whole life and sees every
// message before it is dispatched. The accelerator filter translates the
// keys of its table for its window; the help-key filter turns F1 into the
// window's context help. Main thread.
#pragma once

#include <cerrno>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/core/types.h"
#include "sdk/threads/message_loop.h"

// The core's message loop service; the fatal check when it is missing.
service_ptr_t<message_loop_registry> message_loop_get();

// Registered from construction to destruction; answers false to everything.
class registered_message_filter : public message_filter {
public:
    registered_message_filter();
    virtual ~registered_message_filter();
    registered_message_filter(const registered_message_filter&) = delete;
    registered_message_filter& operator=(const registered_message_filter&) = delete;

    bool filter_message(platform::message*) override { return false; }
    // The window served; null (the start) serves none.
    void set_window(ui::HWND window) { m_window = window; }
    ui::HWND window() const { return m_window; }

protected:
    // Whether the window is set and is the active one.
    bool window_active() const;

private:
    ui::HWND m_window = nullptr;
};

// Runs the table's commands (WM_COMMAND to the window) while the window is
// active. A table the module lacks throws exception_win32 and leaves no
// filter behind.
class accelerator_filter : public registered_message_filter {
public:
    accelerator_filter(ui::HINSTANCE module, int table_id);
    bool filter_message(platform::message* msg) override;

private:
    ui::HACCEL m_table;
};

// F1 in the active window posts WM_SYSCOMMAND SC_CONTEXTHELP (lParam -1) to
// it and is not dispatched.
class help_key_filter : public registered_message_filter {
public:
    bool filter_message(platform::message* msg) override;
};
