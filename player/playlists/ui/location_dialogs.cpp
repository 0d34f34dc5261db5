// The Add Location and playlist-format dialogs, their history, and their
// registration as the file-dialog service's own two kinds.
#include "player/playlists/ui/location_dialogs.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/file_dialogs/file_dialog_service.h"
#include "player/playlists/res/dialogs.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/threads/message_loop.h"
#include "uilib/dark_mode_hooks.h"

namespace tlyn_playlists {

namespace {

// The stored form of the Add Location history. The dialog reaches it only through
// add_location_history().
config_string_value
    cfg_add_location_history({0x5A27399B, 0xB38A, 0x4538, {0xA0, 0xBA, 0x7B, 0x89, 0x5F, 0x50, 0x59, 0x59}},
                             "");

// The history's context menu commands.

std::string trim_location(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of nothing but blanks gives an empty string, which the Add Location dialog refuses as
    // an answer.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ascii_case(std::string text, bool upper) {
    // Only ASCII letters change, in the direction asked for; other bytes stay as they are.
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// Modeless dialogs get their keyboard handling from the main loop's
// registry, when the program has one.
void register_modeless(ui::HWND hwnd, bool add) {
    modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), add);
}

// What both dialogs share: the notify heard exactly once, the object freed
// with its window.
class location_dialog {
public:
    // Dialogs must be created with new: the window deletes its object on WM_NCDESTROY. The initial
    // text and title are copied, so the setup object that supplied them may go away while the
    // dialog is open.
    location_dialog(tlyn::fileDialogNotify::ptr notify, std::string initial, std::string title)
        : m_notify(std::move(notify)), m_initial(std::move(initial)), m_title(std::move(title)) {}
    virtual ~location_dialog() = default;

    // Creates the window owned by owner; throws when it cannot.
    void create(int template_id, platform::window_handle owner) {
        // The object travels as the creation parameter, and WM_INITDIALOG arrives during this
        // call, so init() has already run when it returns. From then on the window owns the
        // object, and the caller must not use its pointer.
        ui::HWND hwnd = ui::CreateDialogParam(res::module(), template_id, ui::detail::to_hwnd(owner), &proc,
                                              reinterpret_cast<ui::LPARAM>(this));
        if (!hwnd) {
            delete this;
            throw std::runtime_error("The dialog window could not be created");
        }
    }

protected:
    // Called once from WM_INITDIALOG with m_hwnd already set. An implementation fills the controls
    // and shows the window itself.
    virtual void init() = 0;
    virtual void ok() = 0;
    virtual bool context_menu(ui::HWND, ui::LPARAM) { return false; }

    // Ends the dialog with the text as its answer (or a cancel).
    void finish(const std::string* answer) {
        // Set before the window is destroyed, or WM_DESTROY would report a cancel ahead of the
        // real answer.
        m_reported = true;
        // DestroyWindow deletes this object through WM_NCDESTROY, so the notify is kept in a local
        // and no member may be touched afterwards. For the same reason answer must not point to a
        // member of the dialog; ok() passes a local string.
        tlyn::fileDialogNotify::ptr notify = m_notify;
        ui::DestroyWindow(m_hwnd);
        if (answer)
            notify->dialogDone(tlyn::makeArrayFixed({tlyn::makeString(answer->c_str())}));
        else
            notify->dialogCancelled();
    }

    ui::HWND m_hwnd = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;
    tlyn::fileDialogNotify::ptr m_notify;
    std::string m_initial;
    std::string m_title;

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<location_dialog*>(lparam);
            // Later messages don't carry the object, so the pointer is kept in the window. It has
            // to be stored before init(), whose calls can send messages back to this procedure.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->m_dark = tlyn::dark_mode_hooks_attach(hwnd);
            register_modeless(hwnd, true);
            self->init();
            // FALSE tells the dialog manager not to set the default focus, which leaves it where
            // init() put it.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<location_dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Some messages come before WM_INITDIALOG, when no object is attached yet.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // Button clicks only.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            if (ui::LOWORD(wparam) == ui::IDOK) {
                // A successful ok() ends in finish(), which frees the object, so self must not be
                // used after this call; the same holds for the cancel below.
                self->ok();
                return ui::TRUE;
            }
            if (ui::LOWORD(wparam) == ui::IDCANCEL) {
                self->finish(nullptr);
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_CONTEXTMENU:
            return self->context_menu(reinterpret_cast<ui::HWND>(wparam), lparam) ? ui::TRUE : ui::FALSE;
        case ui::WM_DESTROY:
            register_modeless(hwnd, false);
            // A window that goes without an answer (its owner closed, the
            // program quitting) still tells its caller, which may be waiting.
            if (!self->m_reported) {
                self->m_reported = true;
                self->m_notify->dialogCancelled();
            }
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            // The pointer is cleared before the object goes, so a message that still arrives finds
            // none and is ignored.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    // True once the notify has been told of an answer or a cancel; finish() and WM_DESTROY both
    // set it, so whichever comes first is the only one to report.
    bool m_reported = false;
};

// Asks for a location in a combo box that lists earlier ones. The text goes into the history both
// when the dialog opens with one and when the user confirms.
class add_location_dialog final : public location_dialog {
public:
    using location_dialog::location_dialog;

private:
    ui::HWND combo() const { return ui::GetDlgItem(m_hwnd, res::add_location_combo); }

    void fill() {
        ui::SendMessage(combo(), ui::CB_RESETCONTENT, 0, 0);
        for (const std::string& entry : add_location_history().entries())
            ui::SendMessage(combo(), ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry.c_str()));
    }

    void init() override {
        // Added before the list is filled, so that the initial location is among its entries.
        if (!m_initial.empty()) add_location_history().add(m_initial);
        fill();
        // Set after fill(), because resetting a combo box also clears its edit field.
        ui::SetWindowText(combo(), m_initial.c_str());
        ui::SendMessage(combo(), ui::EM_SETSEL, 0, -1);
        ui::SetFocus(combo());
        if (!m_title.empty()) ui::SetWindowText(m_hwnd, m_title.c_str());
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    void enable(bool on) {
        for (int id : {ui::IDOK, res::add_location_combo, ui::IDCANCEL})
            ui::EnableWindow(ui::GetDlgItem(m_hwnd, id), on ? ui::TRUE : ui::FALSE);
    }

    void ok() override {
        enable(false);
        const std::string location = trim_location(ui::get_window_text(combo()));
        if (location.empty()) {
            ui::MessageBeep(0);
            // The controls come back before the focus is set, since a disabled window can't take
            // it. The dialog stays open and nothing has been reported.
            enable(true);
            ui::SetFocus(combo());
            return;
        }
        add_location_history().add(location);
        finish(&location);
    }

    bool context_menu(ui::HWND target, ui::LPARAM where) override {
        return tlyn_core::dropdown_history_context_menu(add_location_history(), combo(), target, where, m_hwnd);
    }
};

// Offers the formats that some playlist loader can save and answers with the extension of the
// chosen one.
class playlist_format_dialog final : public location_dialog {
public:
    using location_dialog::location_dialog;

private:
    ui::HWND combo() const { return ui::GetDlgItem(m_hwnd, res::playlist_format_combo); }

    void init() override {
        // The set sorts the names and merges loaders that share an extension. Loaders that only
        // read are left out.
        std::set<std::string> formats;
        service_enum_t<playlist_loader> e;
        for (playlist_loader::ptr loader; e.next(loader);) {
            if (loader->can_write()) formats.insert(ascii_case(loader->get_extension(), true));
        }
        int index = 0;
        for (const std::string& format : formats) {
            ui::SendMessage(combo(), ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(format.c_str()));
            // The index counts the strings in the order they are added, which is the set's order.
            // Both sides are compared in upper case, so an initial "m3u8" selects "M3U8"; with no
            // match, nothing is selected here.
            if (format == ascii_case(m_initial, true)) ui::SendMessage(combo(), ui::CB_SETCURSEL, index, 0);
            ++index;
        }
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    void ok() override {
        // The list shows upper case, but the answer goes back in lower case: "M3U8" is reported as
        // "m3u8".
        const std::string format = ascii_case(ui::get_window_text(combo()), false);
        finish(&format);
    }
};

// The variable exists so that its initializer runs at program start and hands over the two makers,
// each of which returns a new setup object on every call.
const bool g_registered = [] {
    tlyn_core::set_location_dialog_makers(
        [] { return service_ptr(static_cast<service_base*>(new add_location_setup())); },
        [] { return service_ptr(static_cast<service_base*>(new playlist_format_setup())); });
    return true;
}();

} // namespace

dropdown_history& add_location_history() {
    // Built on first use and shared from then on, so every Add Location dialog sees the same
    // history.
    static dropdown_history history(cfg_add_location_history, 10);
    return history;
}

// The dialog is modeless: this returns once the window exists, and the answer comes later through
// notify. If no window can be made, create() throws and notify is not called from here.
void add_location_setup::run(const tlyn::fileDialogNotify::ptr& notify) {
    (new add_location_dialog(notify, m_file_name, m_title))->create(res::add_location_dialog, m_parent);
}

// Here m_file_name carries the extension to select at first, not a file's name.
void playlist_format_setup::run(const tlyn::fileDialogNotify::ptr& notify) {
    (new playlist_format_dialog(notify, m_file_name, m_title))->create(res::playlist_format_dialog, m_parent);
}

} // namespace tlyn_playlists
