// Dialog 666 and the instance around the embedded chain editor.
#include "player/shell/preferences/dsp_page.h"

#include <stdexcept>
#include <utility>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "sdk/playback/dsp_config_manager.h"
#include "uilib/dark_mode.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
using namespace preferences_state;

// Lets the user edit the playback DSP chain in an embedded editor, with edits heard at once but
// kept only after apply. init saves the current chain in m_starting and gives the editor a copy;
// the editor then reports edits by WM_COMMAND, and chain_edited reads the chain back and passes it
// to the manager. apply makes the edited chain the new m_starting, while destroying the window
// with changes pending puts m_starting back. The window must therefore be destroyed while the
// object and its manager are still alive.
class dsp_page : public preferences_page_instance {
public:
    explicit dsp_page(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_manager(dsp_config_manager::get()) {}
    ~dsp_page() {
        if (m_window && ui::IsWindow(m_window)) {
            // WM_DESTROY still runs the page's undo.
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        m_window = ui::CreateDialogParam(r::playback_pages_module(), r::dsp_page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The DSP Manager page could not be created");
    }

    uint32_t get_state() override {
        uint32_t state = resettable | preferences_state::dark_mode_supported;
        if (m_changed) state |= changed;
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        // Playback already has this chain from chain_edited or reset, so applying only moves the
        // point that undo_unapplied returns to.
        read_editor(m_starting);
        m_changed = false;
    }

    void reset() override {
        // The chain becomes empty, so it differs from the starting one exactly when that one has
        // entries: starting from three DSPs the page is changed, starting from none it is not.
        set_changed(m_starting.get_count() != 0);
        dsp_chain_config_impl empty;
        m_manager->set_chain(empty);
        // The cast matters because the message carries a bare address: it makes that address the
        // one of the dsp_chain_config base, the same type that read_editor sends.
        if (m_editor)
            ui::SendMessage(m_editor, dsp_editor_replace, 0,
                            reinterpret_cast<ui::LPARAM>(static_cast<dsp_chain_config*>(&empty)));
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<dsp_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<dsp_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            if (ui::LOWORD(wparam) == r::dsp_page_editor && ui::HIWORD(wparam) == 0) {
                self->chain_edited();
                return ui::TRUE;
            }
            return ui::FALSE;
        // Sent when the window is shown or hidden as well as moved. Returning FALSE keeps the
        // default handling, which produces WM_SIZE and WM_MOVE.
        case ui::WM_WINDOWPOSCHANGED:
            self->follow_visibility();
            return ui::FALSE;
        case ui::WM_THEMECHANGED:
            if (self->m_editor) ui::PostMessage(self->m_editor, msg, wparam, lparam);
            return ui::FALSE;
        case ui::WM_DESTROY:
            // The starting chain is restored while the live token is still held; clearing
            // DWLP_USER last keeps later messages away from the object.
            self->undo_unapplied();
            self->m_live.release();
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            return ui::FALSE;
        default:
            break;
        }
        if (msg == dark_mode_message_id()) {
            dark_mode_dialog_follow(hwnd, wparam, lparam, self->m_editor);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void init() {
        m_manager->get_chain(m_starting);
        // The editor is set up from a copy, so that m_starting stays the reference for comparing
        // and undoing.
        dsp_chain_config_impl copy = m_starting;
        m_editor = ui::detail::to_hwnd(
            m_manager->configure_embedded(copy, ui::detail::to_handle(m_window), r::dsp_page_editor, false));
        if (m_editor)
            ui::SetWindowPos(m_editor, nullptr, 0, 0, 0, 0,
                             ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    }

    void read_editor(dsp_chain_config& out) {
        // Cleared first, so out holds nothing from before; without an editor it stays empty.
        out.remove_all();
        if (m_editor) ui::SendMessage(m_editor, dsp_editor_read, 1, reinterpret_cast<ui::LPARAM>(&out));
    }

    // Every edit reaches playback at once; the page is changed only while
    // the chain differs from the one it started from.
    void chain_edited() {
        dsp_chain_config_impl edited;
        read_editor(edited);
        // Compares whole chains instead of just noting an edit, so adding a DSP and removing it
        // again makes the page unchanged.
        set_changed(!edited.equals(m_starting));
        m_manager->set_chain(edited);
    }

    void undo_unapplied() {
        // Unchanged means playback already has a chain equal to m_starting, so there is nothing to
        // restore.
        if (!m_changed) return;
        m_manager->set_chain(m_starting);
        m_changed = false;
    }

    // The live token is held while the page shows, so that playback treats
    // the chain as being edited.
    void follow_visibility() {
        const bool shown = ui::IsWindowVisible(m_window) != ui::FALSE;
        // Moves and resizes come through here too; testing for an empty token avoids acquiring a
        // second one while the page stays visible. If the manager lacks the v3 interface, no token
        // is held.
        if (shown && m_live.is_empty()) {
            if (service_ptr_t<dsp_config_manager_v3> v3; m_manager->service_query_t(v3))
                m_live = v3->acquire_live_dsp();
        } else if (!shown) {
            m_live.release();
        }
    }

    void set_changed(bool on) {
        // Notifies on changes in either direction, so the dialog also hears when the page goes
        // back to unchanged.
        if (on == m_changed) return;
        m_changed = on;
        m_callback->on_state_changed();
    }

    service_ptr_t<preferences_page_callback> m_callback;
    service_ptr_t<dsp_config_manager> m_manager;
    ui::HWND m_window = nullptr;
    ui::HWND m_editor = nullptr;
    dsp_chain_config_impl m_starting; // the chain found at opening, or last applied
    service_ptr m_live;               // held while the page is visible
    bool m_changed = false;
};

} // namespace

const char* dsp_page_service::get_name() {
    return r::dsp_page_name;
}

service_ptr_t<preferences_page_instance>
dsp_page_service::instantiate(platform::window_handle parent,
                              service_ptr_t<preferences_page_callback> callback) {
    service_ptr_t<dsp_page> page = new service_impl_t<dsp_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<dsp_page_service, preferences_page> g_dsp_page;
} // namespace

} // namespace tlyn_shell
