// The shell's windows met as a user meets them: a test driver session whose
// message boxes are shown as dialogs (the window prompt), with each message
// the driver takes handled as the program's main loop handles it (message
// filters, modeless dialogs), and the registry and main-thread queue the
// shell's services use.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/shell/tests/support/shell_test_registry.h"
#include "player/shell/ui/message_box.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/service/service.h"

namespace shell_test {

class ui_session {
public:
    ui_session() : m_services_before(services_available) {
        services_available = true;
        m_callbacks = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        tlyn_shell::set_message_box_prompt(&m_prompt);
        drv.set_pretranslate([](ui::MSG& m) {
            platform::message msg = ui::to_message(m);
            tlyn_core::pretranslate_message(msg);
            return true;
        });
    }
    ~ui_session() {
        // Popups left open go now, while their messages still reach them.
        const std::vector<tlyn_shell::popup_window*> popups = tlyn_shell::popup_window::open_windows();
        for (tlyn_shell::popup_window* popup : popups)
            ui::DestroyWindow(tlyn_shell::hwnd_of(popup->handle()));
        drv.pump();
        tlyn_shell::set_message_box_prompt(nullptr);
        m_callbacks.reset();
        services_available = m_services_before;
    }
    ui_session(const ui_session&) = delete;
    ui_session& operator=(const ui_session&) = delete;

    registry_scope registry;
    ui::test::Driver drv;

private:
    bool m_services_before;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> m_callbacks;
    tlyn_shell::window_prompt m_prompt;
};

} // namespace shell_test
