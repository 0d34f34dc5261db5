// The message box behind popup_message_v3: buttons, an icon, an optional
// do-not-ask-again check box; modal with the answer returned, or modeless
// with the answer sent to a reply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/window.h"
#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/dialog.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/popup_message.h"

namespace tlyn_core {
struct app_mainloop_state;
}

namespace tlyn_shell {

class message_box;

// How a box reaches the user. The user-interface module installs its own;
// tests install a scripted one. Main thread.
class message_box_prompt {
public:
    virtual ~message_box_prompt() = default;
    // The box is set up and waits for the user, who answers through
    // box.command or box.key, now or later (the box may be gone after that).
    virtual void box_shown(message_box& box) = 0;
    // Ctrl+C in the box: the message text with CR LF line ends.
    virtual void set_clipboard_text(const std::string& text) = 0;
};

// The prompt in use; null restores the program's own: on a desktop the
// window prompt below, elsewhere the console prompt, which prints the box
// and closes it as Escape does (Cancel when offered, else no answer), since
// nobody can answer it. Main thread.
void set_message_box_prompt(message_box_prompt* prompt);
message_box_prompt& current_message_box_prompt();

// The prompt of a session with a window system: shows the box's dialog,
// where the user answers it, and puts copied text on the layer's clipboard.
// A box without a window goes to the console prompt. Main thread.
class window_prompt final : public message_box_prompt {
public:
    void box_shown(message_box& box) override;
    void set_clipboard_text(const std::string& text) override;
};

// One box (dialog 292). A modeless box frees itself once a button ends it; a
// modal box belongs to the show_query call that runs it. Main thread.
class message_box {
public:
    static constexpr uint32_t dialog_id = 292;
    static constexpr uint32_t check_box_id = 1165;
    static constexpr uint32_t copy_command_id = 1270;
    static constexpr uint32_t message_control_id = 1077;
    static constexpr uint32_t icon_control_id = 1339;

    // Modal form: shows the box, runs the main loop until it is answered and
    // returns the answer; 0 at once during a forced quit.
    static uint32_t run_modal(const popup_message_v3::query& q);
    // Modeless form: shows the box and returns.
    static void show_modeless(const popup_message_v3::query& q);

    // A dialog command: a button identifier (1 OK, 2 Cancel, 3 Abort, 4
    // Retry, 5 Ignore, 6 Yes, 7 No) ends the box; 1165 toggles the check box
    // (and its control) when offered; 1270 copies the message; anything else
    // is ignored.
    void command(uint32_t id);
    // A key press as a key code (virtual key in bits 0-7, Shift bit 8, Ctrl
    // bit 9, Alt bit 10): the box's accelerators (Ctrl+C, A, Y, N, R) and
    // the dialog keys (Enter for the default button, Escape for Cancel).
    // True when the key meant something to the box.
    bool key(uint32_t key_code);

    const std::string& title() const { return m_title; }
    // With CR LF line ends.
    const std::string& message() const { return m_message; }
    const std::string& check_box_text() const { return m_check_text; }
    uint32_t buttons() const { return m_buttons; }
    uint32_t icon() const { return m_icon; }
    bool check_box_offered() const { return (m_buttons & popup_message_v3::flagDoNotAskAgain) != 0; }
    bool checked() const { return m_checked; }
    // Control identifiers of the offered buttons, left to right.
    std::vector<uint32_t> button_row() const;
    // The default push button's control identifier: the first of Cancel, OK,
    // No, Yes, Ignore, Abort, Retry in the default mask that is offered;
    // without one the template's default, OK.
    uint32_t default_button() const;
    platform::window_handle owner() const { return m_owner; }
    platform::window_handle handle() const;
    // The box's dialog (template 292), null without one: no message loop on
    // this thread, or an owner that is gone.
    ui::HWND dialog() const { return m_dialog; }
    bool is_modal() const { return m_modal; }

    // The message with every LF, with or without a CR before it, as CR LF;
    // lone CRs stay.
    static std::string message_text(const char* message);

    message_box(const message_box&) = delete;
    message_box& operator=(const message_box&) = delete;
    ~message_box();

private:
    message_box(const popup_message_v3::query& q, bool modal);

    // Hands the box's keys to accelerator table 295 while the box is the
    // active window.
    class accelerator_filter final : public message_filter {
    public:
        explicit accelerator_filter(message_box& box) : m_box(box) {}
        bool filter_message(platform::message* msg) override;

    private:
        message_box& m_box;
    };

    void end(uint32_t id);
    // Destroys the window of a modeless box and frees the box once the
    // current message has been handled. Does nothing the second time.
    void close_modeless();
    // The dialog's set-up: texts, icon, check box, size and place.
    void lay_out();
    void forget_dialog();
    static ui::INT_PTR dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    std::string m_title;
    std::string m_message;
    std::string m_check_text;
    uint32_t m_buttons;
    uint32_t m_default_mask;
    uint32_t m_icon;
    service_ptr_t<completion_notify> m_reply;
    platform::window_handle m_owner;
    bool m_modal;
    bool m_checked = false;
    bool m_done = false;
    bool m_closing = false;
    uint32_t m_end_id = 0;
    uint32_t m_answer = 0;
    // The modal run's loop state, set while the loop runs.
    tlyn_core::app_mainloop_state* m_loop_state = nullptr;
    ui::HACCEL m_accelerators = nullptr;
    accelerator_filter m_filter{*this};
    bool m_filtering = false;
    ui::HWND m_dialog = nullptr;
};

} // namespace tlyn_shell
