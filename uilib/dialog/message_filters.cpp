#include "uilib/dialog/message_filters.h"

#include "foundation/zcl/exceptions.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"

service_ptr_t<message_loop_registry> message_loop_get() {
    return service_get_checked<message_loop_registry>();
}

registered_message_filter::registered_message_filter() {
    message_loop_get()->add_message_filter_all(this);
}

registered_message_filter::~registered_message_filter() {
    message_loop_get()->remove_message_filter(this);
}

bool registered_message_filter::window_active() const {
    return m_window && ui::GetActiveWindow() == m_window;
}

accelerator_filter::accelerator_filter(ui::HINSTANCE module, int table_id) {
    ui::SetLastError(0);
    m_table = ui::LoadAccelerators(module, table_id);
    if (!m_table) {
        const ui::DWORD code = ui::GetLastError();
        // The base's end takes the registration back.
        throw exception_win32(code ? static_cast<int>(code) : ENOENT);
    }
}

bool accelerator_filter::filter_message(platform::message* msg) {
    if (!window_active()) return false;
    const ui::MSG m = ui::to_msg(*msg);
    return ui::TranslateAccelerator(window(), m_table, &m) != 0;
}

bool help_key_filter::filter_message(platform::message* msg) {
    if (msg->id != ui::WM_KEYDOWN || msg->wparam != ui::VK_F1 || !window_active()) return false;
    ui::PostMessage(window(), ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, -1);
    return true;
}
