/*
 * Shows a message with buttons and an optional check box, either modally with the answer returned
 * or modelessly with the answer sent to a reply object. Both kinds use a hidden modeless dialog
 * that a prompt then shows, or that is answered without a window. Clicks, accelerators and prompts
 * meet in command(), and a button goes on to end(), which fixes the answer once. A modal box lives
 * on run_modal()'s stack and ends a nested main loop, while a modeless one lives on the heap and
 * queues its own deletion. Everything that touches a box belongs on the main thread.
 */
#include "player/shell/ui/message_box.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/icons.h"
#include "player/core/startup/app_state.h"
#include "player/core/startup/startup_state.h"
#include "player/core/services/async_task_manager.h"
#include "player/core/services/main_loop.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/ui/popup_window.h"
#include "player/shell/ui/modal_dialog_state.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

namespace {

// Pairs a button's bit in a query's masks with its control id. The ids equal the Windows values
// IDOK (1) to IDNO (7), so the id in a WM_COMMAND message needs no translation.
struct button_def {
    uint32_t flag;
    uint32_t id;
};

constexpr button_def button_ok{popup_message_v3::buttonOK, 1};
constexpr button_def button_cancel{popup_message_v3::buttonCancel, 2};
constexpr button_def button_abort{popup_message_v3::buttonAbort, 3};
constexpr button_def button_retry{popup_message_v3::buttonRetry, 4};
constexpr button_def button_ignore{popup_message_v3::buttonIgnore, 5};
constexpr button_def button_yes{popup_message_v3::buttonYes, 6};
constexpr button_def button_no{popup_message_v3::buttonNo, 7};

// Left to right in the button row.
constexpr button_def row_order[] = {button_retry, button_abort, button_ignore, button_yes,
                                    button_no,    button_ok,    button_cancel};
// Which button of the default mask wins.
constexpr button_def default_order[] = {button_cancel, button_ok,    button_no,   button_yes,
                                        button_ignore, button_abort, button_retry};

constexpr uint32_t all_buttons = 0x7F;

// Gives 0 for an id that is no button, which is_button() relies on.
uint32_t flag_of(uint32_t id) {
    for (const button_def& b : row_order) {
        if (b.id == id) return b.flag;
    }
    return 0;
}

bool is_button(uint32_t id) {
    return flag_of(id) != 0;
}

// These bits lie above the eight bits of a virtual key, so one number carries both: Ctrl+C is
// 0x200 + 0x43 = 0x243.
constexpr uint32_t key_shift = 0x100;
constexpr uint32_t key_ctrl = 0x200;
constexpr uint32_t key_alt = 0x400;

// Nobody is there to answer: print the box and close it as Escape would.
class console_prompt final : public message_box_prompt {
public:
    void box_shown(message_box& box) override {
        console_broadcast_labelled(box.title().c_str(), box.message().c_str());
        // Answers within the call that shows the box. A modal run then finds m_done set and skips
        // its loop; a modeless box stays valid until its queued deletion runs.
        box.command(IDCANCEL);
    }
    void set_clipboard_text(const std::string&) override {}
};

console_prompt g_console_prompt;
// Main thread only.
message_box_prompt* g_prompt = nullptr;

class popup_message_v3_impl : public popup_message_v3 {
public:
    void show_query_async(const query& q) override { message_box::show_modeless(q); }
    uint32_t show_query(const query& q) override { return message_box::run_modal(q); }
};

service_factory_single_t<popup_message_v3_impl> g_popup_message_v3_factory;

} // namespace

void set_message_box_prompt(message_box_prompt* prompt) {
    g_prompt = prompt;
}

message_box_prompt& current_message_box_prompt() {
    // A prompt that has been set goes before both built-in ones; setting null brings them back.
    if (g_prompt) return *g_prompt;
    // On a desktop the box is a window the user answers; elsewhere nobody
    // could see it.
    static window_prompt on_desktop;
    return tlyn_core::display_available() ? static_cast<message_box_prompt&>(on_desktop) : g_console_prompt;
}

void window_prompt::box_shown(message_box& box) {
    // Without a window no button could be pressed and a modal run would wait for good, so the
    // console prompt ends the box instead.
    if (!box.dialog()) {
        g_console_prompt.box_shown(box);
        return;
    }
    ui::ShowWindow(box.dialog(), ui::SW_SHOWNORMAL);
}

void window_prompt::set_clipboard_text(const std::string& text) {
    // Another window holding the clipboard open keeps its text.
    if (!ui::OpenClipboard(ui::GetActiveWindow())) return;
    // Emptying comes after opening and before setting: it drops the old content in its other
    // formats too, which would otherwise stay beside the new text.
    ui::EmptyClipboard();
    ui::set_clipboard_text(text);
    ui::CloseClipboard();
}

// Brings line ends to CR LF without doubling those that have it: "a\nb" and "a\r\nb" both give
// "a\r\nb". A CR with no LF after it is kept, and null gives an empty text.
std::string message_box::message_text(const char* message) {
    std::string out;
    if (!message) return out;
    for (const char* p = message; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

message_box::message_box(const popup_message_v3::query& q, bool modal)
    : m_title(q.title ? q.title : "Information"), m_message(message_text(q.message)),
      m_check_text(q.doNotAskAgainText ? q.doNotAskAgainText : "&Don't ask again"), m_buttons(q.buttons),
      m_default_mask(q.defaultButton), m_icon(q.icon), m_reply(q.reply),
      m_owner(q.parent ? q.parent : core_api::get_main_window()), m_modal(modal) {
    m_accelerators = ui::LoadAccelerators(res::module(), res::message_box_accelerators);
    // Thrown before a window or filter exists, so there is nothing to undo; the destructor does
    // not run for a half-built object.
    if (!m_accelerators) throw std::logic_error("the message box's accelerator table is missing");
    // Without a loop on this thread there is nothing to own a window; the
    // box then lives only as this object, answered through the prompt.
    if (!platform::message_loop::current()) return;
    // Made hidden; the prompt shows it.
    m_dialog = ui::CreateDialogParam(res::module(), res::message_box_dialog, hwnd_of(m_owner), dialog_proc,
                                     reinterpret_cast<ui::LPARAM>(this));
    // WM_INITDIALOG has been handled by now: dialog_proc has set m_dialog and laid the box out
    // inside the call above, which is why the members the layout reads are initialized before it.
    if (!m_dialog) return;
    tlyn_core::add_modeless_dialog(handle());
    tlyn_core::add_message_filter(&m_filter, ui::WM_KEYDOWN, ui::WM_SYSKEYUP);
    m_filtering = true;
}

// Destroying the window sends WM_DESTROY, whose handler already calls forget_dialog(); the second
// call then finds nothing left to do.
message_box::~message_box() {
    if (m_dialog) ui::DestroyWindow(m_dialog);
    forget_dialog();
}

platform::window_handle message_box::handle() const {
    return handle_of(m_dialog);
}

// Can be called repeatedly. The window is unregistered before m_dialog is cleared because handle()
// is derived from it, and the filter goes because it refers to this box.
void message_box::forget_dialog() {
    if (m_dialog) tlyn_core::remove_modeless_dialog(handle());
    if (m_filtering) tlyn_core::remove_message_filter(&m_filter);
    m_filtering = false;
    m_dialog = nullptr;
}

// Turns a key into WM_COMMAND for the dialog, and only while the dialog is the active window, so
// keys meant for other windows pass through. True means the message is used up.
bool message_box::accelerator_filter::filter_message(platform::message* msg) {
    ui::HWND dialog = m_box.m_dialog;
    if (!dialog || ui::GetActiveWindow() != dialog) return false;
    const ui::MSG m = ui::to_msg(*msg);
    return ui::TranslateAccelerator(dialog, m_box.m_accelerators, &m) != ui::FALSE;
}

// The order comes from row_order and not from the mask: Yes, No and Cancel give 6, 7, 2.
std::vector<uint32_t> message_box::button_row() const {
    std::vector<uint32_t> ids;
    for (const button_def& b : row_order) {
        if (m_buttons & b.flag) ids.push_back(b.id);
    }
    return ids;
}

uint32_t message_box::default_button() const {
    // A default that is not offered would be a hidden button taking Enter.
    for (const button_def& b : default_order) {
        if (m_default_mask & m_buttons & b.flag) return b.id;
    }
    // Nothing matched, so the result may name a button that is not offered; lay_out() checks for
    // that before it sets the focus.
    return button_ok.id;
}

// Feeds a key to the box without a window message. Letters count only without modifiers, and false
// means that the key has no meaning here.
bool message_box::key(uint32_t key_code) {
    const uint32_t vk = key_code & 0xFF;
    const uint32_t modifiers = key_code & (key_shift | key_ctrl | key_alt);
    uint32_t id = 0;
    if (modifiers == key_ctrl && vk == 'C') {
        id = copy_command_id;
    } else if (modifiers == 0) {
        switch (vk) {
        case 'A':
            id = button_abort.id;
            break;
        case 'Y':
            id = button_yes.id;
            break;
        case 'N':
            id = button_no.id;
            break;
        case 'R':
            id = button_retry.id;
            break;
        case VK_RETURN:
            id = default_button();
            break;
        case VK_ESCAPE:
            id = button_cancel.id;
            break;
        default:
            break;
        }
    }
    if (id == 0) return false;
    command(id);
    return true;
}

void message_box::command(uint32_t id) {
    core_api::ensure_main_thread();
    // The first answer stands. A modal box's window is only hidden after it, so further commands
    // could still arrive.
    if (m_done || m_closing) return;
    if (id == copy_command_id) {
        current_message_box_prompt().set_clipboard_text(m_message);
    } else if (id == check_box_id) {
        if (!check_box_offered()) return;
        // Here the box flips its own state and then sets the control to match; a mouse click goes
        // the other way round, in dialog_proc.
        m_checked = !m_checked;
        if (m_dialog)
            ui::SendDlgItemMessage(m_dialog, check_box_id, ui::BM_SETCHECK,
                                   m_checked ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    } else if (is_button(id)) {
        end(id);
    }
}

void message_box::end(uint32_t id) {
    // A button that is not offered counts as no answer: Escape on a box with only OK ends it with
    // id 2 and answer 0.
    m_answer = flag_of(id) & m_buttons & all_buttons;
    if (check_box_offered() && m_checked) m_answer |= popup_message_v3::flagDoNotAskAgain;
    m_end_id = id;
    m_done = true;
    // Through the main-thread queue, so no reply ever runs inside the call
    // that showed the box.
    if (m_reply.is_valid()) completion_notify::g_signal_completion_async(m_reply, m_answer);
    if (m_modal) {
        // Destroyed once the modal run is over; gone from sight now.
        if (m_dialog) ui::ShowWindow(m_dialog, ui::SW_HIDE);
        // Null when the prompt answers before the loop starts; run_modal() then goes by m_done.
        if (m_loop_state) m_loop_state->quit_requested = 1;
    } else {
        close_modeless();
    }
}

// Reached from end() and from WM_DESTROY. Destroying the window here sends WM_DESTROY, which calls
// this again, so m_closing must be set first or the deletion would be queued twice.
void message_box::close_modeless() {
    if (m_closing) return;
    m_closing = true;
    if (m_dialog) ui::DestroyWindow(m_dialog);
    forget_dialog();
    // Window procedures and the prompt may still be on the stack.
    tlyn::postToMainThread([this] { delete this; });
}

namespace {

// A control's rectangle in its dialog's client coordinates.
ui::RECT item_rect(ui::HWND dialog, int id) {
    ui::RECT r;
    ui::GetWindowRect(ui::GetDlgItem(dialog, id), &r);
    ui::POINT a{r.left, r.top};
    ui::POINT b{r.right, r.bottom};
    ui::ScreenToClient(dialog, &a);
    ui::ScreenToClient(dialog, &b);
    return ui::RECT{a.x, a.y, b.x, b.y};
}

void place(ui::HWND dialog, int id, int x, int y, int cx, int cy) {
    ui::SetWindowPos(ui::GetDlgItem(dialog, id), nullptr, x, y, cx, cy,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// The text's extent in the dialog's font.
ui::RECT measure_text(ui::HWND dialog, const std::string& text, int width, ui::UINT format) {
    ui::HDC dc = ui::GetDC(dialog);
    ui::HGDIOBJ old =
        ui::SelectObject(dc, reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(dialog, ui::WM_GETFONT, 0, 0)));
    ui::RECT r{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only sizes the rectangle. As that starts at 0, 0, its right
    // and bottom are the text's width and height.
    ui::DrawText(dc, text.c_str(), -1, &r, format | ui::DT_CALCRECT);
    // The dialog's font must be out of the device context before that is released.
    ui::SelectObject(dc, old);
    ui::ReleaseDC(dialog, dc);
    return r;
}

// The check box's square and the gap before its label, as the button draws
// them.
constexpr int check_glyph_width = 13 + 4;

// Any other code means a box without an icon.
const char* system_icon(uint32_t code) {
    switch (code) {
    case 1:
        return ui::IDI_ASTERISK;
    case 2:
        return ui::IDI_QUESTION;
    case 3:
        return ui::IDI_EXCLAMATION;
    case 4:
        return ui::IDI_HAND;
    default:
        return nullptr;
    }
}

} // namespace

// Uses the dialog template as a pattern: the distances and sizes are read from its controls before
// anything moves, then the message, button row and frame are fitted to the texts. It runs while
// the window is still hidden, with m_dialog already set.
void message_box::lay_out() {
    using namespace ui;
    HWND dlg = m_dialog;
    SetWindowText(dlg, m_title.c_str());
    RECT client;
    GetClientRect(dlg, &client);
    const RECT cancel = item_rect(dlg, IDCANCEL);
    const RECT ok = item_rect(dlg, IDOK);
    RECT message = item_rect(dlg, message_control_id);
    const RECT icon = item_rect(dlg, icon_control_id);
    const RECT check = item_rect(dlg, check_box_id);
    // Cancel's place in the template supplies the space beside and below the buttons, and OK
    // supplies their size.
    const int gap = client.right - cancel.right;
    const int margin = client.bottom - cancel.bottom;
    const int button_w = ok.right - ok.left;
    const int button_h = ok.bottom - ok.top;

    int check_right = 0;
    if (check_box_offered()) {
        SetDlgItemText(dlg, check_box_id, m_check_text.c_str());
        // Wide enough for the box, its gap and the one-line label.
        const RECT label = measure_text(dlg, m_check_text, 0, DT_SINGLELINE);
        // A label 90 pixels wide gives 17 + 90 + 2 = 109. It is measured without DT_NOPREFIX, so
        // the & that marks the access key takes no width.
        const int width = check_glyph_width + label.right + 2;
        place(dlg, check_box_id, check.left, check.top, width, check.bottom - check.top);
        check_right = check.left + width;
        SendDlgItemMessage(dlg, check_box_id, BM_SETCHECK, m_checked ? BST_CHECKED : BST_UNCHECKED, 0);
        ShowWindow(GetDlgItem(dlg, check_box_id), SW_SHOW);
    }

    int icon_h = 0;
    if (HICON h = system_icon(m_icon) ? LoadIcon(nullptr, system_icon(m_icon)) : nullptr) {
        SendDlgItemMessage(dlg, icon_control_id, STM_SETICON, reinterpret_cast<WPARAM>(h), 0);
        ShowWindow(GetDlgItem(dlg, icon_control_id), SW_SHOW);
        // Read again after the icon is set, since a static control can resize itself to its icon.
        const RECT shown = item_rect(dlg, icon_control_id);
        icon_h = shown.bottom - shown.top;
    } else {
        // The message starts where the icon would be.
        const int width = message.right - message.left;
        // Moved, not widened: the right margin grows by as much as the left one shrinks, so the
        // width needed below is the same with and without an icon.
        message.left = icon.left;
        message.right = icon.left + width;
    }

    SetDlgItemText(dlg, message_control_id, m_message.c_str());
    const int message_w = message.right - message.left;
    const RECT text = measure_text(dlg, m_message, message_w, DT_WORDBREAK | DT_NOPREFIX);

    // Narrowed to what the buttons and the message need, never widened.
    const std::vector<uint32_t> row = button_row();
    int width = client.right;
    // Say the client is 400 wide, the message runs from 60 to 380, and two buttons of 80 have gaps
    // of 10. A text 100 wide needs 100 + 40 + 60 + 20 = 220, the buttons need 2 * 90 + 10 = 190,
    // and the width becomes 220. The check box's right edge is added to the buttons' need so that
    // the two do not overlap.
    if (text.right + button_w / 2 < message_w) {
        const int buttons =
            static_cast<int>(row.size()) * (button_w + gap) + gap + (check_box_offered() ? check_right : 0);
        const int needed = text.right + button_w / 2 + message.left + (client.right - message.right);
        width = std::min<int>(client.right, std::max(buttons, needed));
    }
    const int right_margin = client.right - message.right;
    // The text can be wider than the area it was measured for, as a single long word is not
    // broken; the control then takes the text's width.
    const int area_w = std::max<int>(text.right, width - message.left - right_margin);

    // The message area is as tall as the text or the icon, the text centred
    // in it.
    const int area_h = std::max<int>(text.bottom, icon_h);
    // A text 13 high beside an icon 32 high starts (32 - 13) / 2 = 9 pixels lower.
    place(dlg, message_control_id, message.left, message.top + (area_h - text.bottom) / 2, area_w,
          text.bottom);
    const int row_top = area_h + 4 * margin;
    const int height = row_top + button_h + margin;

    // Placed from the right edge leftwards, hence the reversed row. In a width of 220 with buttons
    // of 80 and gaps of 10, Cancel starts at 130 and OK at 40.
    int right = width - gap;
    for (auto it = row.rbegin(); it != row.rend(); ++it) {
        const int id = static_cast<int>(*it);
        place(dlg, id, right - button_w, row_top, button_w, button_h);
        ShowWindow(GetDlgItem(dlg, id), SW_SHOW);
        right -= button_w + gap;
    }
    if (check_box_offered()) {
        // Only now is the new height known. The check box keeps its template distance from the
        // bottom edge.
        const int below = client.bottom - check.bottom;
        const int check_h = check.bottom - check.top;
        place(dlg, check_box_id, check.left, height - below - check_h, check_right - check.left, check_h);
    }

    // The frame around the new client area; centred over the owner, inside
    // the owner's work area.
    RECT frame;
    GetWindowRect(dlg, &frame);
    // The window's size less its client size is the border and caption, which is added to the new
    // client size: 220 + 406 - 400 = 226.
    const int outer_w = width + (frame.right - frame.left) - client.right;
    const int outer_h = height + (frame.bottom - frame.top) - client.bottom;
    HWND owner = hwnd_of(m_owner);
    MONITORINFO info;
    GetMonitorInfo(MonitorFromWindow(owner && IsWindow(owner) ? owner : dlg, MONITOR_DEFAULTTONEAREST),
                   &info);
    const RECT& work = info.rcWork;
    RECT around = work;
    // Without a living owner the box is centred in the work area itself.
    if (owner && IsWindow(owner)) GetWindowRect(owner, &around);
    int x = around.left + ((around.right - around.left) - outer_w) / 2;
    int y = around.top + ((around.bottom - around.top) - outer_h) / 2;
    // The left and top limits are applied last, so a box larger than the work area keeps its top
    // left corner in view. In a work area from 0 to 1920, a box 226 wide meant for 1800 moves to
    // 1694.
    x = std::max<int>(work.left, std::min<int>(x, work.right - outer_w));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - outer_h));
    SetWindowPos(dlg, nullptr, x, y, outer_w, outer_h, SWP_NOZORDER | SWP_NOACTIVATE);

    const int default_id = static_cast<int>(default_button());
    SendMessage(dlg, DM_SETDEFID, static_cast<WPARAM>(default_id), 0);
    // With Yes and No offered and no default given, default_id is the hidden OK button, and the
    // focus goes to Yes, the first in the row.
    HWND focus = GetDlgItem(dlg, default_id);
    // The dialog is not shown yet: the button's own style says whether it is offered.
    if (!(GetWindowLongPtr(focus, GWL_STYLE) & WS_VISIBLE))
        focus = row.empty() ? nullptr : GetDlgItem(dlg, static_cast<int>(row.front()));
    if (focus) SetFocus(focus);
}

ui::INT_PTR message_box::dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        auto* box = reinterpret_cast<message_box*>(lparam);
        // Needed here because CreateDialogParam has not returned yet and the layout works on
        // m_dialog.
        box->m_dialog = dialog;
        box->lay_out();
        // The default button has the focus.
        return ui::FALSE;
    }
    auto* box = reinterpret_cast<message_box*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    // Messages that come before WM_INITDIALOG or after WM_DESTROY find no box and get the default
    // handling.
    if (!box) return ui::FALSE;
    switch (msg) {
    case ui::WM_COMMAND: {
        const auto id = static_cast<uint32_t>(ui::LOWORD(wparam));
        // A click carries the control's window in lparam. An accelerator carries zero and goes to
        // command(), because the control has not toggled itself then.
        if (id == check_box_id && lparam) {
            // The auto check box has toggled itself already.
            if (box->check_box_offered())
                box->m_checked = ui::SendMessage(reinterpret_cast<ui::HWND>(lparam), ui::BM_GETCHECK, 0, 0) ==
                                 static_cast<ui::LRESULT>(ui::BST_CHECKED);
        } else {
            box->command(id);
        }
        return ui::TRUE;
    }
    case ui::WM_DESTROY:
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        // A modal box whose window goes unanswered (its owner destroyed, say)
        // ends its run with no answer instead of waiting for a button that
        // is gone.
        if (box->m_modal && !box->m_done && box->m_loop_state) box->m_loop_state->quit_requested = 1;
        // Clears m_dialog before close_modeless(), which would otherwise destroy a window that is
        // already being destroyed.
        box->forget_dialog();
        // A modeless box whose window goes away unanswered answers nothing.
        if (!box->m_modal) box->close_modeless();
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

uint32_t message_box::run_modal(const popup_message_v3::query& q) {
    core_api::ensure_main_thread();
    // During a forced quit no box is made and the caller gets 0.
    if (quit_blocker_registry_impl::program().is_forced_quit()) return 0;
    message_box box(q, true);
    const modal_box_scope modal(box);
    current_message_box_prompt().box_shown(box);
    if (!box.m_done && platform::message_loop::current()) {
        ui::HWND owner = hwnd_of(box.m_owner);
        // Only an owner that was enabled is disabled and later enabled again, so a box opened over
        // an owner that another modal box has disabled leaves it so.
        const bool disable = ui::IsWindow(owner) && ui::IsWindowEnabled(owner);
        if (disable) ui::EnableWindow(owner, ui::FALSE);
        // Tells the window layer once that the modal box waits for input,
        // as a modal dialog's own loop does.
        struct waiting final : idle_hook {
            ui::HWND dialog;
            bool told = false;
            void run_when_idle() override {
                if (told || !dialog) return;
                told = true;
                ui::detail::modal_idle(dialog, res::message_box_dialog);
            }
        } wait;
        wait.dialog = box.m_dialog;
        tlyn_core::add_idle_handler(&wait);
        tlyn_core::app_mainloop_state state;
        // Lets end() and WM_DESTROY stop this loop.
        box.m_loop_state = &state;
        // Must run on both ways out of the loop, because state and wait are locals. The box's
        // destructor still sends WM_DESTROY afterwards and must not find a pointer to the dead
        // state. The owner is tested again because it may have been destroyed during the loop.
        auto restore = [&] {
            box.m_loop_state = nullptr;
            tlyn_core::remove_idle_handler(&wait);
            if (disable && ui::IsWindow(owner)) ui::EnableWindow(owner, ui::TRUE);
        };
        try {
            tlyn_core::app_mainloop(state);
        } catch (...) {
            restore();
            throw;
        }
        restore();
    }
    // The loop can also end without an answer, for instance when the window is destroyed, and that
    // gives 0.
    return box.m_done ? box.m_answer : 0;
}

void message_box::show_modeless(const popup_message_v3::query& q) {
    core_api::ensure_main_thread();
    // Nobody else owns this box: it deletes itself through close_modeless(), by a button or with
    // its window.
    message_box* box = new message_box(q, false);
    current_message_box_prompt().box_shown(*box);
}

} // namespace tlyn_shell
