/*
 * Runs a modeless dialog that takes a URL and an item limit and hands them to a replaceable
 * starter. OpenLoadFeedWindow builds the dialog from an in-memory template and passes it a
 * heap-allocated Window, which Proc keeps in DWLP_USER and deletes at WM_NCDESTROY. OK leads to
 * Start, which stores the limit as a count of portions, adds the URL to the history, calls the
 * starter and then destroys the dialog. The setting and the history are shared by all these
 * dialogs, so a new one begins with the limit last accepted.
 */
#include "plugins/video/ui/feeds/load_feed_wnd.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/sdk/dropdown_history.h"
#include "plugins/video/search/dialogs/history_combo_box.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/message_loop.h"

namespace zu::feed {

namespace {

constexpr uint64_t kPortion = 50;
// The lowest limit is exactly one portion, so a clamped limit divided by kPortion is at least 1;
// the highest gives 20000.
constexpr uint64_t kMinLimit = 50;
constexpr uint64_t kMaxLimit = 1'000'000;

// {EF88B1D5-E04F-43B4-ABF5-CC3F241E3A53}
cfg_dropdown_history g_history({0xEF88B1D5, 0xE04F, 0x43B4, {0xAB, 0xF5, 0xCC, 0x3F, 0x24, 0x1E, 0x3A, 0x53}},
                               10);

// The state of one dialog. The combo box object has to live as long as the control it subclasses,
// so it is not a local of the opening function.
struct Window {
    ss::HistoryComboBox history{g_history, false};
};

// With an empty URL nothing is stored or started and the dialog stays open.
void Start(ui::HWND dialog) {
    const std::string url = ui::get_dlg_item_text(dialog, kLoadFeedUrl);
    if (url.empty()) return;
    // Stored before the starter is called, because the count passed to it is read back from this
    // setting.
    settings::ui_load_feed_portions.set(
        static_cast<unsigned>(PortionsOfLimit(ui::get_dlg_item_text(dialog, kLoadFeedLimit))));
    g_history.add_item(url);
    pb::Destination destination;
    destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    // The starter can be replaced through its reference, also by an empty function, and calling an
    // empty std::function would throw.
    if (TheLoadFeedStarter()) TheLoadFeedStarter()(url, settings::ui_load_feed_portions.get(), destination);
    // This sends WM_NCDESTROY before it returns, so the dialog's Window is already deleted
    // afterwards and must not be used.
    ui::DestroyWindow(dialog);
}

ui::INT_PTR Proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer.
    auto* window = reinterpret_cast<Window*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    switch (msg) {
    case ui::WM_INITDIALOG: {
        window = reinterpret_cast<Window*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        // A modeless dialog gets Tab, Enter and Esc handling only if the message loop knows about
        // it; WM_DESTROY takes the registration back.
        modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), true);
        window->history.SubclassWindow(ui::GetDlgItem(dialog, kLoadFeedUrl));
        ui::HWND spin = ui::GetDlgItem(dialog, kLoadFeedSpin);
        // The buddy is named explicitly, since the template does not use UDS_AUTOBUDDY.
        // UDS_SETBUDDYINT then makes the arrows write their position into the limit edit.
        ui::SendMessage(spin, ui::UDM_SETBUDDY,
                        reinterpret_cast<ui::WPARAM>(ui::GetDlgItem(dialog, kLoadFeedLimit)), 0);
        ui::SendMessage(spin, ui::UDM_SETRANGE32, kMinLimit, kMaxLimit);
        const std::string shown = std::to_string(LimitOfPortions(settings::ui_load_feed_portions.get()));
        ui::SetDlgItemText(dialog, kLoadFeedLimit, shown.c_str());
        return ui::TRUE;
    }
    case ui::WM_NOTIFY: {
        // Only the common header may be read until the sender and code are checked; other
        // notifications carry other structures.
        auto* change = reinterpret_cast<ui::NMUPDOWN*>(lparam);
        if (change->hdr.idFrom != kLoadFeedSpin || change->hdr.code != ui::UDN_DELTAPOS) return ui::FALSE;
        // The arrows move the limit in steps of a portion.
        if (change->iPos % static_cast<int>(kPortion) != 0)
            ui::SendMessage(change->hdr.hwndFrom, ui::UDM_SETPOS32, 0,
                            change->iPos - change->iPos % static_cast<int>(kPortion));
        // One click's delta of 1 becomes 50. With 130 in the edit the remainder is 30, so the
        // position is first put back to 100 and the step starts from a multiple of 50. Returning
        // FALSE lets the control carry out the change.
        change->iDelta *= static_cast<int>(kPortion);
        return ui::FALSE;
    }
    case ui::WM_COMMAND:
        if (ui::LOWORD(wparam) == ui::IDOK) {
            Start(dialog);
            return ui::TRUE;
        }
        if (ui::LOWORD(wparam) == ui::IDCANCEL) {
            ui::DestroyWindow(dialog);
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_CLOSE:
        ui::DestroyWindow(dialog);
        return ui::TRUE;
    case ui::WM_DESTROY:
        modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), false);
        return ui::FALSE;
    // The last message of the dialog. Its child controls are gone by now, so the subclassed combo
    // box no longer needs the object being deleted.
    case ui::WM_NCDESTROY:
        delete window;
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

} // namespace

uint64_t LimitOfPortions(uint64_t portions) {
    return portions * kPortion;
}

// The whole text must be a number: "" and "12x" both count as 50, giving 1 portion. A remainder is
// dropped, so "130" gives 2 portions and is shown as 100 the next time.
std::size_t PortionsOfLimit(const std::string& typed) {
    uint64_t limit = 0;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), limit);
    if (error == std::errc::result_out_of_range)
        limit = kMaxLimit;
    else if (error != std::errc() || end != typed.data() + typed.size())
        limit = kMinLimit;
    // Clamped before the division, so the result lies between 1 and 20000 and fits the unsigned
    // setting.
    return static_cast<std::size_t>(std::clamp(limit, kMinLimit, kMaxLimit) / kPortion);
}

LoadFeedStarter& TheLoadFeedStarter() {
    // Created at the first call and returned by reference, so an assignment to the result changes
    // what later OK clicks start.
    static LoadFeedStarter starter = [](const std::string& url, std::size_t portions,
                                        const pb::Destination& destination) {
        LoadFeed(url, portions, destination);
    };
    return starter;
}

ui::HWND OpenLoadFeedWindow() {
    if (core_api::is_quiet_mode()) return nullptr;
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kLoadFeedUrl, "ComboBox", "", 7, 7, 300, 30, child | ui::CBS_DROPDOWN | ui::CBS_AUTOHSCROLL},
        {kLoadFeedLimitLabel, "Static", "Limit", 7, 27, 42, 8, ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_LEFT},
        {kLoadFeedLimit, "Edit", "", 50, 25, 50, 14,
         child | ui::WS_BORDER | ui::ES_NUMBER | ui::ES_AUTOHSCROLL},
        {kLoadFeedSpin, ui::UPDOWN_CLASS, "", 90, 25, 10, 14,
         ui::WS_CHILD | ui::WS_VISIBLE | ui::UDS_SETBUDDYINT | ui::UDS_ALIGNRIGHT | ui::UDS_ARROWKEYS |
             ui::UDS_NOTHOUSANDS},
        {ui::IDOK, "Button", "OK", 205, 25, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", "Cancel", 259, 25, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate dialog{.id = kLoadFeedDialog,
                                    .cx = 315,
                                    .cy = 46,
                                    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_SETFONT,
                                    .caption = "Load channel or playlist...",
                                    .font = "MS Shell Dlg",
                                    .point_size = 8,
                                    .items = items};
    // Handed to Proc as the creation parameter; once the dialog exists, WM_NCDESTROY frees it.
    auto* window = new Window;
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    ui::HWND made =
        ui::CreateDialogIndirectParam(nullptr, &dialog, owner, Proc, reinterpret_cast<ui::LPARAM>(window));
    if (!made) {
        delete window;
        return nullptr;
    }
    // The template has no WS_VISIBLE, so the dialog appears only now, with its controls already
    // filled.
    ui::ShowWindow(made, ui::SW_SHOW);
    return made;
}

} // namespace zu::feed
