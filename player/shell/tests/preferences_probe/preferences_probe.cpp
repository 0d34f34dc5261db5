// A component for end-to-end checks of the Preferences dialog in the real
// program. It reads the dialog through the program's window layer, as a
// user looks at the screen, and acts on it as a user would, on switches that
// a later start hands to the running instance:
//   /prefsprobe-page           "prefsprobe page: <GUID> <name>" for the page
//                              the active Preferences dialog shows, or
//                              "prefsprobe page: none"
//   /prefsprobe-choose:<name>  picks <name> in the page's user-interface list
//                              ("prefsprobe chose: <name>" or "... failed")
//   /prefsprobe-apply          presses Apply ("prefsprobe apply: pressed")
//   /prefsprobe-open:<name>    shows the page of that name in the dialog
//                              ("prefsprobe opened: <name>" or "... failed")
//   /prefsprobe-click:<id>     presses the button with that control id on the
//                              shown page ("prefsprobe clicked: <id>" or
//                              "... failed")
//   /prefsprobe-ok:<caption>   presses OK in the visible window of that
//                              caption ("prefsprobe ok: <caption>" or
//                              "... failed")
//   /prefsprobe-window:<text>  "prefsprobe window: <caption>" for a visible
//                              window whose caption begins with <text>, or
//                              "prefsprobe window: none"
//   /prefsprobe-clipboard      "prefsprobe clipboard: <text>" with CR and LF
//                              written as \r and \n, or "... none"
//   /prefsprobe-tabs:<id>      "prefsprobe tabs: <title> | <title> ..." for
//                              the tab control with that id on the shown
//                              page, or "... failed"
//   /prefsprobe-tab:<id>:<n>   makes tab n of that tab control current, as a
//                              click does ("prefsprobe tab: <n>" or "... failed")
//   /prefsprobe-tips:<id>      "prefsprobe tips: <tip>; <tip> ..." with the
//                              info tip of every row of that list view, line
//                              feeds written as \n, or "... failed"
// At start it names the main window: "prefsprobe main window: "<title>" pid
// <process id>". Every line goes to the console, and so to the crash log.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "sdk/preferences_page.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/ui_control.h"

namespace {

// The controls of the dialog and its Display page that the probe touches.
constexpr int page_tree = 1068;
constexpr int apply_button = 1074;
constexpr int module_list = 1155;
constexpr const char* title_prefix = "Preferences: ";

void say(const std::string& text) {
    console_broadcast(("prefsprobe " + text).c_str());
}

ui::WPARAM command_of(int id, ui::WORD code) {
    return static_cast<ui::WPARAM>(static_cast<uint32_t>(code) << 16 | static_cast<uint16_t>(id));
}

bool is_preferences_dialog(ui::HWND window) {
    return window && ui::IsWindow(window) && ui::GetDlgItem(window, page_tree) &&
           ui::GetDlgItem(window, apply_button);
}

// The Preferences dialog (its tree and its Apply button tell): the one seen
// before while it lives, else the active window when it is one. A question
// it asked may have left another window active. Null when none is open.
ui::HWND preferences_dialog() {
    static ui::HWND seen = nullptr;
    if (!is_preferences_dialog(seen)) seen = nullptr;
    if (!seen && is_preferences_dialog(ui::GetActiveWindow())) seen = ui::GetActiveWindow();
    return seen;
}

// The shown page's name, from the dialog's title.
std::string shown_page_name(ui::HWND dialog) {
    const std::string title = ui::get_window_text(dialog);
    if (title.rfind(title_prefix, 0) != 0) return {};
    return title.substr(std::strlen(title_prefix));
}

void report_page() {
    ui::HWND dialog = preferences_dialog();
    const std::string name = dialog ? shown_page_name(dialog) : std::string();
    if (!name.empty()) {
        service_enum_t<preferences_page> pages;
        service_ptr_t<preferences_page> page;
        while (pages.next(page)) {
            if (name != page->get_name()) continue;
            say("page: " + std::string(zcl::guid_to_text(page->get_guid()).c_str()) + " " + name);
            return;
        }
    }
    say("page: none");
}

// The visible child of the dialog that holds the control: the shown page;
// else a visible child of such a child, as the current tab of a page with
// tabs.
ui::HWND shown_page_with(ui::HWND dialog, int control) {
    for (ui::HWND child = ui::GetWindow(dialog, ui::GW_CHILD); child; child = ui::GetWindow(child, ui::GW_HWNDNEXT))
        if (ui::IsWindowVisible(child) && ui::GetDlgItem(child, control)) return child;
    for (ui::HWND child = ui::GetWindow(dialog, ui::GW_CHILD); child; child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
        if (!ui::IsWindowVisible(child)) continue;
        for (ui::HWND inner = ui::GetWindow(child, ui::GW_CHILD); inner; inner = ui::GetWindow(inner, ui::GW_HWNDNEXT))
            if (ui::IsWindowVisible(inner) && ui::GetDlgItem(inner, control)) return inner;
    }
    return nullptr;
}

void choose_module(const std::string& name) {
    ui::HWND dialog = preferences_dialog();
    ui::HWND page = dialog ? shown_page_with(dialog, module_list) : nullptr;
    ui::HWND list = page ? ui::GetDlgItem(page, module_list) : nullptr;
    const ui::LRESULT index =
        list ? ui::SendMessage(list, ui::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                               reinterpret_cast<ui::LPARAM>(name.c_str()))
             : ui::CB_ERR;
    if (index == ui::CB_ERR) {
        say("chose: failed");
        return;
    }
    ui::SendMessage(list, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
    ui::SendMessage(page, ui::WM_COMMAND, command_of(module_list, ui::CBN_SELCHANGE),
                    reinterpret_cast<ui::LPARAM>(list));
    say("chose: " + name);
}

// Posted, so that the question Apply may ask runs from the main loop and
// not inside the hand-over of this command line.
void press_apply() {
    ui::HWND dialog = preferences_dialog();
    ui::HWND button = dialog ? ui::GetDlgItem(dialog, apply_button) : nullptr;
    if (!button || !ui::IsWindowEnabled(button)) {
        say("apply: not possible");
        return;
    }
    ui::PostMessage(dialog, ui::WM_COMMAND, command_of(apply_button, ui::BN_CLICKED),
                    reinterpret_cast<ui::LPARAM>(button));
    say("apply: pressed");
}

// The page is shown as a Configure button shows one: through the user
// interface's show_preferences, which brings the open dialog to it.
void open_page(const std::string& name) {
    service_enum_t<preferences_page> pages;
    service_ptr_t<preferences_page> page;
    service_ptr_t<ui_control> control;
    service_enum_t<ui_control> controls;
    while (pages.next(page)) {
        if (name != page->get_name()) continue;
        if (!controls.next(control)) break;
        control->show_preferences(page->get_guid());
        say("opened: " + name);
        return;
    }
    say("opened: failed");
}

// Posted, as a click reaches the page from the main loop.
void click(const std::string& id_text) {
    const int id = std::atoi(id_text.c_str());
    ui::HWND dialog = preferences_dialog();
    ui::HWND page = dialog && id > 0 ? shown_page_with(dialog, id) : nullptr;
    ui::HWND button = page ? ui::GetDlgItem(page, id) : nullptr;
    if (!button || !ui::IsWindowEnabled(button)) {
        ui::HWND active = ui::GetActiveWindow();
        say("clicked: failed (dialog " + std::string(dialog ? "found" : "none") + ", page " +
            (page ? "found" : "none") + ", button " + (button ? "disabled" : "none") + ", active \"" +
            (active ? ui::get_window_text(active) : std::string()) + "\")");
        return;
    }
    ui::PostMessage(page, ui::WM_COMMAND, command_of(id, ui::BN_CLICKED), reinterpret_cast<ui::LPARAM>(button));
    say("clicked: " + id_text);
}

// A visible window of the main thread with that caption (or, with prefix,
// one whose caption begins with it); none when there is none.
ui::HWND visible_window(const std::string& caption, bool prefix = false) {
    struct search {
        const std::string* caption;
        bool prefix;
        ui::HWND found = nullptr;
    } wanted{&caption, prefix};
    ui::EnumThreadWindows(
        0,
        [](ui::HWND window, ui::LPARAM param) -> ui::BOOL {
            auto* s = reinterpret_cast<search*>(param);
            const std::string text =
                ui::IsWindowVisible(window) ? ui::get_window_text(window) : std::string();
            if (s->prefix ? text.rfind(*s->caption, 0) != 0 || text.empty() : text != *s->caption)
                return ui::TRUE;
            s->found = window;
            return ui::FALSE;
        },
        reinterpret_cast<ui::LPARAM>(&wanted));
    return wanted.found;
}

// Posted, as a click on the button reaches its window from the main loop.
void press_ok(const std::string& caption) {
    ui::HWND found = visible_window(caption);
    ui::HWND button = found ? ui::GetDlgItem(found, ui::IDOK) : nullptr;
    if (!button || !ui::IsWindowVisible(button) || !ui::IsWindowEnabled(button)) {
        say("ok: failed");
        return;
    }
    ui::PostMessage(found, ui::WM_COMMAND, command_of(ui::IDOK, ui::BN_CLICKED),
                    reinterpret_cast<ui::LPARAM>(button));
    say("ok: " + caption);
}

void report_clipboard() {
    std::optional<std::string> text;
    if (ui::OpenClipboard(nullptr)) {
        text = ui::get_clipboard_text();
        ui::CloseClipboard();
    }
    if (!text) {
        say("clipboard: none");
        return;
    }
    std::string shown;
    for (char c : *text)
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    say("clipboard: " + shown);
}

void report_rows(const std::string& id_text) {
    const int id = std::atoi(id_text.c_str());
    ui::HWND dialog = preferences_dialog();
    ui::HWND page = dialog && id > 0 ? shown_page_with(dialog, id) : nullptr;
    ui::HWND list = page ? ui::GetDlgItem(page, id) : nullptr;
    if (!list) {
        say("rows: failed");
        return;
    }
    ui::HWND header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0));
    const auto columns = static_cast<int>(ui::SendMessage(header, ui::HDM_GETITEMCOUNT, 0, 0));
    const auto count = static_cast<int>(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0));
    std::string text;
    for (int row = 0; row < count; ++row) {
        if (row) text += "; ";
        for (int column = 0; column < columns; ++column) {
            char buffer[1024] = {};
            ui::LVITEM item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = static_cast<int>(sizeof buffer);
            ui::SendMessage(list, ui::LVM_GETITEMTEXT, static_cast<ui::WPARAM>(row),
                            reinterpret_cast<ui::LPARAM>(&item));
            text += (column ? " | " : "") + std::string(buffer);
        }
    }
    say("rows: " + (count ? text : std::string("none")));
}

void report_tabs(const std::string& id_text) {
    const int id = std::atoi(id_text.c_str());
    ui::HWND dialog = preferences_dialog();
    ui::HWND page = dialog && id > 0 ? shown_page_with(dialog, id) : nullptr;
    ui::HWND tabs = page ? ui::GetDlgItem(page, id) : nullptr;
    if (!tabs) {
        say("tabs: failed");
        return;
    }
    const auto count = static_cast<int>(ui::SendMessage(tabs, ui::TCM_GETITEMCOUNT, 0, 0));
    std::string text;
    for (int i = 0; i < count; ++i) {
        char buffer[256] = {};
        ui::TCITEM item{};
        item.mask = ui::TCIF_TEXT;
        item.pszText = buffer;
        item.cchTextMax = static_cast<int>(sizeof buffer);
        ui::SendMessage(tabs, ui::TCM_GETITEM, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&item));
        text += (i ? " | " : "") + std::string(buffer);
    }
    say("tabs: " + text);
}

void select_tab(const std::string& spec) {
    const auto colon = spec.find(':');
    const int id = std::atoi(spec.substr(0, colon).c_str());
    const int index = colon == std::string::npos ? -1 : std::atoi(spec.substr(colon + 1).c_str());
    ui::HWND dialog = preferences_dialog();
    ui::HWND page = dialog && id > 0 ? shown_page_with(dialog, id) : nullptr;
    ui::HWND tabs = page ? ui::GetDlgItem(page, id) : nullptr;
    if (!tabs || index < 0 || index >= static_cast<int>(ui::SendMessage(tabs, ui::TCM_GETITEMCOUNT, 0, 0))) {
        say("tab: failed");
        return;
    }
    ui::SendMessage(tabs, ui::TCM_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
    ui::NMHDR header{tabs, static_cast<ui::UINT_PTR>(id), ui::TCN_SELCHANGE};
    ui::SendMessage(page, ui::WM_NOTIFY, static_cast<ui::WPARAM>(id), reinterpret_cast<ui::LPARAM>(&header));
    say("tab: " + std::to_string(index));
}

void report_tips(const std::string& id_text) {
    const int id = std::atoi(id_text.c_str());
    ui::HWND dialog = preferences_dialog();
    ui::HWND page = dialog && id > 0 ? shown_page_with(dialog, id) : nullptr;
    ui::HWND list = page ? ui::GetDlgItem(page, id) : nullptr;
    if (!list) {
        say("tips: failed");
        return;
    }
    const auto count = static_cast<int>(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0));
    std::string text;
    for (int row = 0; row < count; ++row) {
        char buffer[1024] = {};
        ui::NMLVGETINFOTIP tip{};
        tip.hdr = ui::NMHDR{list, static_cast<ui::UINT_PTR>(id), ui::LVN_GETINFOTIP};
        tip.dwFlags = ui::LVGIT_UNFOLDED;
        tip.pszText = buffer;
        tip.cchTextMax = static_cast<int>(sizeof buffer);
        tip.iItem = row;
        ui::SendMessage(page, ui::WM_NOTIFY, static_cast<ui::WPARAM>(id), reinterpret_cast<ui::LPARAM>(&tip));
        if (row) text += "; ";
        for (const char* c = buffer; *c; ++c)
            text += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    }
    say("tips: " + (count ? text : std::string("none")));
}

class probe_handler : public commandline_handler {
public:
    result on_token(const char* token) override {
        const std::string text = token;
        const std::string choose = "/prefsprobe-choose:";
        const std::string open = "/prefsprobe-open:";
        const std::string press = "/prefsprobe-click:";
        const std::string rows = "/prefsprobe-rows:";
        const std::string ok = "/prefsprobe-ok:";
        const std::string window = "/prefsprobe-window:";
        const std::string tabs = "/prefsprobe-tabs:";
        const std::string tab = "/prefsprobe-tab:";
        const std::string tips = "/prefsprobe-tips:";
        if (text == "/prefsprobe-page") {
            report_page();
        } else if (text.rfind(choose, 0) == 0) {
            choose_module(text.substr(choose.size()));
        } else if (text == "/prefsprobe-apply") {
            press_apply();
        } else if (text.rfind(open, 0) == 0) {
            open_page(text.substr(open.size()));
        } else if (text.rfind(rows, 0) == 0) {
            report_rows(text.substr(rows.size()));
        } else if (text.rfind(tabs, 0) == 0) {
            report_tabs(text.substr(tabs.size()));
        } else if (text.rfind(tab, 0) == 0) {
            select_tab(text.substr(tab.size()));
        } else if (text.rfind(tips, 0) == 0) {
            report_tips(text.substr(tips.size()));
        } else if (text.rfind(press, 0) == 0) {
            click(text.substr(press.size()));
        } else if (text.rfind(ok, 0) == 0) {
            press_ok(text.substr(ok.size()));
        } else if (text.rfind(window, 0) == 0) {
            ui::HWND found = visible_window(text.substr(window.size()), true);
            say("window: " + (found ? ui::get_window_text(found) : std::string("none")));
        } else if (text == "/prefsprobe-clipboard") {
            report_clipboard();
        } else {
            return not_handled;
        }
        return handled;
    }
    void add_file_argument(const char*) override {}
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};

service_factory_single_t<probe_handler> g_handler;

service_factory_single_t<initquit_from_functions> g_report(
    [] {
        const core_window_handle main = core_api::get_main_window();
        const std::string title = main ? ui::get_window_text(ui::detail::to_hwnd(main)) : "";
        say("main window: \"" + title + "\" pid " + std::to_string(::getpid()));
    },
    nullptr);

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Preferences probe", "1.0", "")
TAM_COMPONENT_ENTRY()
