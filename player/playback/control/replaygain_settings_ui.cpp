// Templates 207 and 675, the panel's window and the modal dialog.
#include "player/playback/control/replaygain_settings_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/system/desktop_open.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "sdk/config/config_store.h"
#include "uilib/dark_mode.h"
#include "uilib/win32_utils.h"

namespace tlyn::res {

namespace {

using namespace ui;

// Every control style here builds on this one, so all controls are created visible. The panel
// window as a whole stays hidden until its host places it.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD label = child | SS_LEFT;
constexpr DWORD drop_list = child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD slider = child | WS_TABSTOP;

// Each row holds id, class, text, x, y, width, height and style, in dialog units. Rows with id -1
// are fixed labels that no code looks up. The two value labels start empty and get their text from
// show_values. The 60-unit combo box height covers the dropped list as well as the closed box.
constexpr DialogItem panel_items[] = {
    {-1, "Static", "Source mode:", 0, 4, 70, 8, label},
    {replaygain_source_mode, "ComboBox", "", 74, 2, 160, 60, drop_list},
    {replaygain_help_link, WC_LINK, "<a>What is ReplayGain?</a>", 240, 4, 84, 10, child | WS_TABSTOP},
    {-1, "Static", "Processing:", 0, 20, 70, 8, label},
    {replaygain_processing_mode, "ComboBox", "", 74, 18, 250, 60, drop_list},
    {replaygain_preamp_caption, "Static", "Preamp", 0, 36, 324, 10, label},
    {-1, "Static", "With ReplayGain info:", 0, 52, 90, 8, label},
    {replaygain_preamp_with_rg, TRACKBAR_CLASS, "", 94, 50, 186, 14, slider},
    {replaygain_preamp_with_rg_value, "Static", "", 284, 52, 40, 8, label},
    {-1, "Static", "Without ReplayGain info:", 0, 68, 90, 8, label},
    {replaygain_preamp_without_rg, TRACKBAR_CLASS, "", 94, 66, 186, 14, slider},
    {replaygain_preamp_without_rg_value, "Static", "", 284, 68, 40, 8, label},
};

// The size follows the rows: the widest end at 324 (74 + 250, 240 + 84, 284 + 40) and the last
// slider ends at 66 + 14 = 80. A wider or lower control needs these numbers raised too, or it is
// clipped.
constexpr DialogTemplate panel_template = child_page_template(replaygain_panel_dialog, 324, 80, panel_items);

// Only the buttons are listed, because dialog_proc creates the panel itself and puts it above
// them. With a margin of (336 - 324) / 2 = 6 units the panel ends at about 86, which clears the
// buttons at 92.
constexpr DialogItem dialog_items[] = {
    {IDOK, "Button", "OK", 222, 92, 50, 14, child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 278, 92, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate dialog_template{.id = replaygain_settings_dialog,
                                         .cx = 336,
                                         .cy = 112,
                                         .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                         .caption = "ReplayGain settings",
                                         .font = "MS Shell Dlg",
                                         .point_size = 8,
                                         .items = dialog_items};

// Only the address of this variable matters: it gives a handle value unique within the process.
// Its content is not read.
int module_tag;

} // namespace

ui::HINSTANCE replaygain_settings_module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&module_tag);
    // The static initialiser runs the registrations once, on the first call, however often the
    // handle is asked for. Both window-creating functions below get their handle here, so the
    // templates are registered before either is looked up.
    static const bool registered = [handle] {
        register_dialog(handle, &panel_template);
        register_dialog(handle, &dialog_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn::res

namespace tlyn {

namespace {

namespace r = tlyn::res;
using namespace ui;

// The position in each array is the mode number stored in the record, and the list index is used
// as the mode without translation. Reordering or inserting captions would change what existing
// records mean.
constexpr const char* source_captions[] = {"None", "Track gain", "Album gain", "By playback order"};
constexpr const char* processing_captions[] = {
    "None",
    "Apply gain",
    "Apply gain and prevent clipping according to peak",
    "Prevent clipping according to peak",
};
// Leaves out the last source caption, so mode 3 is listed only when the creator of the panel asks
// for it.
constexpr int source_count_plain = 3;
constexpr int processing_count = 4;

constexpr const char* help_address_key = "replayGain.helpAddress";
constexpr const char* help_address_default = "https://en.wikipedia.org/wiki/ReplayGain";

// Carries the arguments through the single lParam of CreateDialogParam. It lives on the creator's
// stack, so the panel copies what it needs during WM_INITDIALOG and keeps no pointer to it.
struct panel_call {
    replaygain_mode_settings initial;
    bool offer_by_order;
};

// One heap object per panel window, owned by the window itself: WM_INITDIALOG allocates it and
// stores it under DWLP_USER, and WM_NCDESTROY deletes it. Other code reaches it only through
// messages to the window.
class replaygain_panel {
public:
    explicit replaygain_panel(const panel_call& call) : m_offered(call.offer_by_order ? 4 : source_count_plain) {
        m_initial = call.initial;
    }

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = new replaygain_panel(*reinterpret_cast<const panel_call*>(lparam));
            SetWindowLongPtr(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->m_hwnd = hwnd;
            self->init();
            // FALSE keeps the dialog manager from moving the focus into the panel, which is a
            // child of another dialog.
            return FALSE;
        }
        auto* self = reinterpret_cast<replaygain_panel*>(GetWindowLongPtr(hwnd, DWLP_USER));
        // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is attached yet.
        if (!self) return FALSE;
        switch (msg) {
        // The record belongs to the sender. SendMessage returns only after this has run, so the
        // pointer stays valid throughout; posting this message would break that.
        case replaygain_panel_read_message:
            self->read(*reinterpret_cast<replaygain_mode_settings*>(lparam));
            return TRUE;
        case replaygain_panel_write_message:
            self->load(*reinterpret_cast<const replaygain_mode_settings*>(lparam));
            return TRUE;
        case WM_HSCROLL: {
            const HWND from = reinterpret_cast<HWND>(lparam);
            // lParam names the control that scrolled, so only the two preamp sliders refresh the
            // labels and tell the parent.
            if (from == GetDlgItem(hwnd, r::replaygain_preamp_with_rg) ||
                from == GetDlgItem(hwnd, r::replaygain_preamp_without_rg)) {
                self->show_values();
                self->notify_parent();
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (HIWORD(wparam) == CBN_SELCHANGE &&
                (LOWORD(wparam) == r::replaygain_source_mode || LOWORD(wparam) == r::replaygain_processing_mode)) {
                self->notify_parent();
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            if (header->idFrom == static_cast<UINT_PTR>(r::replaygain_help_link) &&
                (header->code == NM_CLICK || header->code == NM_RETURN)) {
                platform::open_in_desktop(replaygain_help_address());
                return TRUE;
            }
            return FALSE;
        }
        // The last dark-mode choice is kept in m_dark so that it can be applied again here, where
        // the message itself does not carry it.
        case WM_THEMECHANGED:
            dark_mode_set_theme(hwnd, self->m_dark, nullptr);
            return FALSE;
        // The last message a window gets, so the object can go. The stored pointer is cleared
        // first, so a later call would find null instead of a deleted object. The scaled font is
        // the panel's own and is released with it.
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            if (self->m_caption_font) DeleteObject(self->m_caption_font);
            delete self;
            return FALSE;
        default:
            break;
        }
        // The id comes from a function call and is no compile-time constant, so it cannot be a
        // case label above.
        if (msg == dark_mode_message_id()) {
            if (auto settings = dark_mode_settings_from_message(wparam, lparam)) {
                self->m_dark = settings->dark;
                dark_mode_set_theme(hwnd, self->m_dark, nullptr);
            }
            // A dialog procedure hands back a message's result through DWLP_MSGRESULT; TRUE alone
            // only says that the message was handled.
            SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        return FALSE;
    }

private:
    void init() {
        const auto font = reinterpret_cast<HFONT>(SendMessage(m_hwnd, WM_GETFONT, 0, 0));
        // The caption gets a copy of the dialog font at 1.1 times its size. Without a font to
        // copy, the caption keeps the one it has.
        if (font) m_caption_font = font_scale_copy(font, 1.1);
        if (m_caption_font)
            SendDlgItemMessage(m_hwnd, r::replaygain_preamp_caption, WM_SETFONT,
                               reinterpret_cast<WPARAM>(m_caption_font), TRUE);
        // Lets the host dialog's Tab key step into the panel's controls instead of treating the
        // panel as a single item.
        SetWindowLongPtr(m_hwnd, GWL_EXSTYLE, GetWindowLongPtr(m_hwnd, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        for (int i = 0; i < m_offered; ++i)
            SendDlgItemMessage(m_hwnd, r::replaygain_source_mode, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(source_captions[i]));
        for (const char* caption : processing_captions)
            SendDlgItemMessage(m_hwnd, r::replaygain_processing_mode, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(caption));
        load(m_initial);
    }

    // A mode the list does not hold selects nothing and is remembered, so
    // that reading the panel back gives it unchanged.
    void load(const replaygain_mode_settings& s) {
        m_source = s.source_mode;
        m_processing = s.processing_mode;
        select(r::replaygain_source_mode, s.source_mode, m_offered);
        select(r::replaygain_processing_mode, s.processing_mode, processing_count);
        // The range must be set before the positions: a trackbar limits a position to its current
        // range, and a new one ends at 100, so 0 dB at position 200 would be cut short.
        for (int id : {r::replaygain_preamp_with_rg, r::replaygain_preamp_without_rg})
            SendDlgItemMessage(m_hwnd, id, TBM_SETRANGE, TRUE, MAKELPARAM(0, 400));
        SendDlgItemMessage(m_hwnd, r::replaygain_preamp_with_rg, TBM_SETPOS, TRUE,
                           replaygain_preamp_position(s.preamp_with_rg));
        SendDlgItemMessage(m_hwnd, r::replaygain_preamp_without_rg, TBM_SETPOS, TRUE,
                           replaygain_preamp_position(s.preamp_without_rg));
        show_values();
    }

    void select(int id, uint32_t mode, int count) {
        // The unsigned comparison also catches huge stored values. Mode 3 in a three-entry list
        // becomes -1, which clears the selection; in a four-entry list it selects index 3.
        const WPARAM index = mode < static_cast<uint32_t>(count) ? mode : static_cast<WPARAM>(-1);
        SendDlgItemMessage(m_hwnd, id, CB_SETCURSEL, index, 0);
    }

    uint32_t selected(int id, uint32_t kept) {
        // The index is negative when nothing is selected, and then the mode remembered by load is
        // returned.
        const auto index = SendDlgItemMessage(m_hwnd, id, CB_GETCURSEL, 0, 0);
        return index < 0 ? kept : static_cast<uint32_t>(index);
    }

    // Unlike the modes, preamps come back as the sliders hold them, not as loaded: 3.14 dB reads
    // as about 3.1, and 25 dB as 20.
    void read(replaygain_mode_settings& out) {
        out.source_mode = selected(r::replaygain_source_mode, m_source);
        out.processing_mode = selected(r::replaygain_processing_mode, m_processing);
        out.preamp_with_rg = replaygain_preamp_db(position(r::replaygain_preamp_with_rg));
        out.preamp_without_rg = replaygain_preamp_db(position(r::replaygain_preamp_without_rg));
    }

    int position(int id) { return static_cast<int>(SendDlgItemMessage(m_hwnd, id, TBM_GETPOS, 0, 0)); }

    void show_values() {
        SetDlgItemText(m_hwnd, r::replaygain_preamp_with_rg_value,
                       replaygain_preamp_text(position(r::replaygain_preamp_with_rg)).c_str());
        SetDlgItemText(m_hwnd, r::replaygain_preamp_without_rg_value,
                       replaygain_preamp_text(position(r::replaygain_preamp_without_rg)).c_str());
    }

    // Tells the host that the user changed something, in the shape of a WM_COMMAND with
    // notification code 0. It is posted, so the host handles it after the current message and can
    // then read the panel. The settings dialog ignores it, since the panel's id is neither IDOK
    // nor IDCANCEL.
    void notify_parent() {
        const int id = GetDlgCtrlID(m_hwnd);
        PostMessage(GetParent(m_hwnd), WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(m_hwnd));
    }

    HWND m_hwnd = nullptr;
    const int m_offered;
    replaygain_mode_settings m_initial;
    uint32_t m_source = 0, m_processing = 0;
    HFONT m_caption_font = nullptr;
    bool m_dark = false;
};

// Lives on the stack of replaygain_settings_dialog_run for as long as the modal dialog is open.
// settings refers to the caller's own record, which is written only on OK.
struct dialog_call {
    replaygain_mode_settings& settings;
    const char* title;
    HWND panel = nullptr;
};

INT_PTR dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        auto* call = reinterpret_cast<dialog_call*>(lparam);
        SetWindowLongPtr(hwnd, DWLP_USER, lparam);
        if (call->title) SetWindowText(hwnd, (std::string("ReplayGain settings - ") + call->title).c_str());
        call->panel = replaygain_panel_create(call->settings, hwnd, r::replaygain_settings_dialog_panel, false);
        RECT client, panel;
        GetClientRect(hwnd, &client);
        GetWindowRect(call->panel, &panel);
        // The horizontal centring margin is used for the top as well, so the panel has equal space
        // at the left, right and top.
        const int at = ((client.right - client.left) - (panel.right - panel.left)) / 2;
        SetWindowPos(call->panel, HWND_TOP, at, at, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        return TRUE;
    }
    auto* call = reinterpret_cast<dialog_call*>(GetWindowLongPtr(hwnd, DWLP_USER));
    // A nonzero high word is a notification other than a plain click, and is left alone.
    if (!call || msg != WM_COMMAND || HIWORD(wparam) != 0) return FALSE;
    switch (LOWORD(wparam)) {
    case IDOK:
        // The panel must be read before the dialog ends, while its controls still exist.
        replaygain_panel_read(call->panel, call->settings);
        EndDialog(hwnd, 1);
        return TRUE;
    case IDCANCEL:
        EndDialog(hwnd, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

ui::HWND replaygain_panel_create(const replaygain_mode_settings& initial, ui::HWND parent, int id,
                                 bool offer_by_order) {
    // A local is enough, because WM_INITDIALOG is handled before CreateDialogParam returns.
    const panel_call call{initial, offer_by_order};
    HWND panel = CreateDialogParam(r::replaygain_settings_module(), r::replaygain_panel_dialog, parent,
                                   &replaygain_panel::proc, reinterpret_cast<LPARAM>(&call));
    if (!panel) throw std::runtime_error("The ReplayGain settings panel could not be created");
    // The id is set after creation, so init runs without it; notify_parent looks it up at each
    // call instead of keeping a copy.
    SetWindowLongPtr(panel, GWLP_ID, id);
    return panel;
}

void replaygain_panel_read(ui::HWND panel, replaygain_mode_settings& out) {
    SendMessage(panel, replaygain_panel_read_message, 0, reinterpret_cast<LPARAM>(&out));
}

void replaygain_panel_write(ui::HWND panel, const replaygain_mode_settings& settings) {
    SendMessage(panel, replaygain_panel_write_message, 0, reinterpret_cast<LPARAM>(&settings));
}

bool replaygain_settings_dialog_run(replaygain_mode_settings& settings, ui::HWND parent, const char* title) {
    dialog_call call{settings, title};
    // OK ends with 1 and Cancel with 0, while a dialog that could not be opened gives -1, so
    // failure counts as Cancel.
    return DialogBoxParam(r::replaygain_settings_module(), r::replaygain_settings_dialog, parent, &dialog_proc,
                          reinterpret_cast<LPARAM>(&call)) > 0;
}

int replaygain_preamp_position(float db) {
    // Rounds to the nearest tenth, then clamps: 3.5 dB gives 35 + 200 = 235, and -25 dB gives -50,
    // which becomes 0.
    const long position = std::lround(static_cast<double>(db) * 10.0) + 200;
    return static_cast<int>(std::clamp(position, 0L, 400L));
}

float replaygain_preamp_db(int position) {
    return static_cast<float>((position - 200) * 0.1);
}

std::string replaygain_preamp_text(int position) {
    // The sign is chosen apart from the digits, because whole-number division would lose it below
    // 1 dB: position 195 has 5 steps, giving "-0.5dB".
    const char* sign = position < 200 ? "-" : position > 200 ? "+" : "\xC2\xB1";
    const unsigned steps = static_cast<unsigned>(std::abs(position - 200));
    char out[32];
    std::snprintf(out, sizeof out, "%s%u.%udB", sign, steps / 10, steps % 10);
    return out;
}

std::string replaygain_help_address() {
    const tlyn::string::ptr text = configStore::get()->getConfigString(help_address_key, nullptr);
    return text.is_valid() ? std::string(text->c_str()) : std::string(help_address_default);
}

} // namespace tlyn
