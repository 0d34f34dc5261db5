// The network location prompt over the folder probe and the saved
// credentials.
#include "player/filesystems/ui/network_location_prompt.h"

#include <memory>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/filesystems/net/folder_probe.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/res/dialogs.h"
#include "sdk/threads/message_loop.h"

namespace tlyn_filesystems {

namespace {

// Runs the prompt as a modeless dialog: OK and Test both start a folder probe from the typed
// fields, and the probe's reports come back through a probe_reports object. A success of Test
// rewrites the address box; a success of OK stores any credentials, hands the path to the
// completion and destroys the window. Cancelling, or losing the window in another way, hands the
// completion null instead. The prompt object lives exactly as long as its window, and destruction
// ends the probe before the object is deleted.
void register_modeless(ui::HWND hwnd, bool add) {
    modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), add);
}

class prompt;

// One started probe: its reports reach the prompt until the probe is
// released, which the prompt does before it goes.
class probe_reports final : public tlyn::library_probe_callback {
public:
    // The flag tells the two buttons apart once the probe answers: true for OK, which adds the
    // location, and false for Test, which only shows the path found.
    probe_reports(prompt& owner, bool save) : m_owner(owner), m_save(save) {}
    void on_probe_success(const tlyn::string::ptr& path) override;
    void on_probe_status(const char* text) override;
    void on_probe_failure(const char* text) override { on_probe_status(text); }
    void on_probe_credentials() override {
        on_probe_failure("The network share requires a user name and password.");
    }

private:
    prompt& m_owner;
    const bool m_save;
};

// Owned by its window once that exists: WM_NCDESTROY deletes it, so no member may be touched after
// a DestroyWindow call returns.
class prompt {
public:
    explicit prompt(network_location_completion completion) : m_completion(std::move(completion)) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<prompt*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            register_modeless(hwnd, true);
            ui::ShowWindow(hwnd, ui::SW_SHOW);
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<prompt*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Some messages reach a dialog before WM_INITDIALOG has stored the pointer, and the slot
        // is zero again after WM_NCDESTROY; both cases fall to the default handling.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // A button click carries notification code 0; other codes, such as an edit box
            // reporting a change, are not commands here.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            switch (ui::LOWORD(wparam)) {
            case ui::IDOK:
                self->submit(true);
                return ui::TRUE;
            case res::location_test:
                self->submit(false);
                return ui::TRUE;
            case ui::IDCANCEL:
                self->complete(nullptr);
                ui::DestroyWindow(hwnd);
                return ui::TRUE;
            default:
                return ui::FALSE;
            }
        case ui::WM_DESTROY:
            // Set first, so that a command arriving while the window goes down starts no further
            // probe.
            self->m_closing = true;
            // Ending the probe keeps its reports from a window that is gone.
            self->m_probe.release();
            register_modeless(hwnd, false);
            // A prompt that goes without an answer still tells its caller,
            // which enables its own window again there.
            self->complete(nullptr);
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    void succeeded(const std::string& path, bool save) {
        if (!save) {
            ui::SetDlgItemText(m_hwnd, res::location_address, path.c_str());
            return;
        }
        const std::string user = ui::get_dlg_item_text(m_hwnd, res::location_user);
        const std::string password = ui::get_dlg_item_text(m_hwnd, res::location_password);
        // A location saved without credentials keeps none; a refused save
        // does not keep the location from being added.
        if (!user.empty() || !password.empty()) tlyn_net::net_credentials_save(path, user, password);
        // The answer goes out before the window is destroyed, because WM_DESTROY would otherwise
        // report null; its own call then finds the completion already spent.
        complete(&path);
        ui::DestroyWindow(m_hwnd);
    }

    void status(const char* text) {
        ui::SetDlgItemText(m_hwnd, res::location_status, status_text_of(text).c_str());
    }

private:
    void submit(bool save) {
        if (m_closing) return;
        const std::string address = ui::get_dlg_item_text(m_hwnd, res::location_address);
        if (address.empty()) return;
        const std::string user = ui::get_dlg_item_text(m_hwnd, res::location_user);
        const std::string password = ui::get_dlg_item_text(m_hwnd, res::location_password);
        // The new probe takes the place of the one held before, so the prompt holds one probe at a
        // time.
        m_probe = tlyn::beginFolderProbe(address.c_str(), user.c_str(), password.c_str(),
                                         std::make_shared<probe_reports>(*this, save), 0);
    }

    void complete(const std::string* url) {
        if (!m_completion) return;
        // Moved out and cleared before the call, so that a completion which leads back here, for
        // instance by closing the window, is not called twice. The explicit null is needed because
        // a moved-from std::function has no specified state.
        network_location_completion completion = std::move(m_completion);
        m_completion = nullptr;
        completion(url);
    }

    ui::HWND m_hwnd = nullptr;
    network_location_completion m_completion;
    service_ptr m_probe;
    bool m_closing = false;
};

void probe_reports::on_probe_success(const tlyn::string::ptr& path) {
    m_owner.succeeded(path->c_str(), m_save);
}
void probe_reports::on_probe_status(const char* text) {
    m_owner.status(text);
}

} // namespace

std::string status_text_of(const char* report) {
    std::string out;
    for (const char* p = report ? report : ""; *p; ++p) {
        out += *p;
        // "R&B" becomes "R&&B"; a null report gives an empty text.
        if (*p == '&') out += '&';
    }
    return out;
}

ui::HWND show_network_location_prompt(ui::HWND parent, network_location_completion completion) {
    auto* self = new prompt(std::move(completion));
    ui::HWND hwnd = ui::CreateDialogParam(res::module(), res::network_location_dialog, parent, &prompt::proc,
                                          reinterpret_cast<ui::LPARAM>(self));
    if (!hwnd) {
        // Without a window there is no WM_NCDESTROY to delete the object.
        delete self;
        throw std::runtime_error("The dialog window could not be created");
    }
    return hwnd;
}

} // namespace tlyn_filesystems
