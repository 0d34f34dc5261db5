// The Add Location and playlist-format dialogs, their history, and their
// registration as the file-dialog service's own two kinds.
#include "player/playlists/ui/location_dialogs.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/file_dialogs/file_dialog_service.h"
#include "player/playlists/res/dialogs.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/threads/message_loop.h"

namespace tlyn_playlists {

namespace {

config_string_value
    cfg_add_location_history({0x5A27399B, 0xB38A, 0x4538, {0xA0, 0xBA, 0x7B, 0x89, 0x5F, 0x50, 0x59, 0x59}},
                             "");

// The history's context menu commands.
enum : ui::UINT { wipe_history_command = 1, remove_item_command = 2 };

std::string trim_location(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ascii_case(std::string text, bool upper) {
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
    location_dialog(tlyn::fileDialogNotify::ptr notify, std::string initial, std::string title)
        : m_notify(std::move(notify)), m_initial(std::move(initial)), m_title(std::move(title)) {}
    virtual ~location_dialog() = default;

    // Creates the window owned by owner; throws when it cannot.
    void create(int template_id, platform::window_handle owner) {
        ui::HWND hwnd = ui::CreateDialogParam(res::module(), template_id, ui::detail::to_hwnd(owner), &proc,
                                              reinterpret_cast<ui::LPARAM>(this));
        if (!hwnd) {
            delete this;
            throw std::runtime_error("The dialog window could not be created");
        }
    }

protected:
    virtual void init() = 0;
    virtual void ok() = 0;
    virtual bool context_menu(ui::HWND, ui::LPARAM) { return false; }

    // Ends the dialog with the text as its answer (or a cancel).
    void finish(const std::string* answer) {
        m_reported = true;
        tlyn::fileDialogNotify::ptr notify = m_notify;
        ui::DestroyWindow(m_hwnd);
        if (answer)
            notify->dialogDone(tlyn::makeArrayFixed({tlyn::makeString(answer->c_str())}));
        else
            notify->dialogCancelled();
    }

    ui::HWND m_hwnd = nullptr;
    tlyn::fileDialogNotify::ptr m_notify;
    std::string m_initial;
    std::string m_title;

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<location_dialog*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            register_modeless(hwnd, true);
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<location_dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // Button clicks only.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            if (ui::LOWORD(wparam) == ui::IDOK) {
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
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    bool m_reported = false;
};

class add_location_dialog final : public location_dialog {
public:
    using location_dialog::location_dialog;

private:
    ui::HWND combo() const { return ui::GetDlgItem(m_hwnd, res::add_location_combo); }

    void fill() { add_location_history().fill(combo()); }

    void init() override {
        if (!m_initial.empty()) add_location_history().add(m_initial);
        fill();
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
            enable(true);
            ui::SetFocus(combo());
            return;
        }
        add_location_history().add(location);
        finish(&location);
    }

    bool context_menu(ui::HWND target, ui::LPARAM where) override {
        ui::HWND box = combo();
        if (target != box && ui::GetParent(target) != box) return false;
        return add_location_history().context_menu(m_hwnd, box, where);
    }
};

class playlist_format_dialog final : public location_dialog {
public:
    using location_dialog::location_dialog;

private:
    ui::HWND combo() const { return ui::GetDlgItem(m_hwnd, res::playlist_format_combo); }

    void init() override {
        std::set<std::string> formats;
        service_enum_t<playlist_loader> e;
        for (playlist_loader::ptr loader; e.next(loader);) {
            if (loader->can_write()) formats.insert(ascii_case(loader->get_extension(), true));
        }
        int index = 0;
        for (const std::string& format : formats) {
            ui::SendMessage(combo(), ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(format.c_str()));
            if (format == ascii_case(m_initial, true)) ui::SendMessage(combo(), ui::CB_SETCURSEL, index, 0);
            ++index;
        }
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    void ok() override {
        const std::string format = ascii_case(ui::get_window_text(combo()), false);
        finish(&format);
    }
};

const bool g_registered = [] {
    tlyn_core::set_location_dialog_makers(
        [] { return service_ptr(static_cast<service_base*>(new add_location_setup())); },
        [] { return service_ptr(static_cast<service_base*>(new playlist_format_setup())); });
    return true;
}();

} // namespace

std::vector<std::string> dropdown_history::entries() {
    std::vector<std::string> list;
    const std::string stored = m_setting.get();
    std::size_t start = 0;
    while (start < stored.size()) {
        std::size_t end = stored.find('\n', start);
        if (end == std::string::npos) end = stored.size();
        if (end > start) list.push_back(stored.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

void dropdown_history::store(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& entry : list) {
        if (!text.empty()) text += '\n';
        text += entry;
    }
    m_setting.set(text.c_str());
}

void dropdown_history::add(const std::string& text) {
    if (text.empty()) return;
    std::string entry = text;
    for (char& c : entry)
        if (c == '\n') c = '|';
    std::vector<std::string> list = entries();
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found != list.end())
        list.erase(found);
    else
        while (list.size() > m_limit)
            list.pop_back();
    list.insert(list.begin(), entry);
    store(list);
}

void dropdown_history::remove(const std::string& text) {
    std::vector<std::string> list = entries();
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    store(list);
}

void dropdown_history::fill(ui::HWND combo) {
    ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries())
        ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry.c_str()));
}

bool dropdown_history::context_menu(ui::HWND owner, ui::HWND combo, ui::LPARAM where) {
    ui::POINT at{ui::GET_X_LPARAM(where), ui::GET_Y_LPARAM(where)};
    if (where == -1) {
        ui::RECT r;
        ui::GetWindowRect(combo, &r);
        at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    const std::string text = ui::get_window_text(combo);
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, wipe_history_command, "Wipe history");
    if (!text.empty()) ui::AppendMenu(menu, ui::MF_STRING, remove_item_command, "Remove this history item");
    const ui::BOOL chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON,
                                               at.x, at.y, 0, owner, nullptr);
    ui::DestroyMenu(menu);
    if (!ui::IsWindow(combo)) return true;
    if (chosen == ui::BOOL(wipe_history_command)) {
        wipe();
        ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0);
    } else if (chosen == ui::BOOL(remove_item_command)) {
        remove(text);
        fill(combo);
    } else {
        return true;
    }
    // The box keeps what it shows.
    ui::SetWindowText(combo, text.c_str());
    return true;
}

dropdown_history& add_location_history() {
    static dropdown_history history(cfg_add_location_history, 10);
    return history;
}

void add_location_setup::run(const tlyn::fileDialogNotify::ptr& notify) {
    (new add_location_dialog(notify, m_file_name, m_title))->create(res::add_location_dialog, m_parent);
}

void playlist_format_setup::run(const tlyn::fileDialogNotify::ptr& notify) {
    (new playlist_format_dialog(notify, m_file_name, m_title))->create(res::playlist_format_dialog, m_parent);
}

} // namespace tlyn_playlists
