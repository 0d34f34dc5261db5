#include "player/shell/keyboard/key_capture_field.h"

#include "foundation/zcl/stringLite.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "player/shell/keyboard/key_text.h"
#include "uilib/dialog/popup_helpers.h"

namespace tlyn_shell {

namespace {

constexpr ui::UINT vk_lwin = 0x5B;
constexpr ui::UINT vk_rwin = 0x5C;
constexpr ui::UINT vk_f4 = 0x73;

bool down(int vk) { return ui::GetKeyState(vk) < 0; }

bool character_key(ui::UINT v) {
    return v == 32 || (v >= 48 && v <= 63) || (v >= 65 && v <= 90) || (v >= 96 && v <= 111) ||
           (v >= 186 && v <= 192) || (v >= 219 && v <= 223);
}
bool playback_key(ui::UINT v) { return v >= 176 && v <= 179; }
bool editing_key(ui::UINT v) { return v == 8 || v == 13 || (v >= 33 && v <= 47); }

// Alt 1, Ctrl 2, Shift 4, Win 8.
ui::UINT modifier_state() {
    ui::UINT out = 0;
    if (down(ui::VK_MENU)) out |= 1;
    if (down(ui::VK_CONTROL)) out |= 2;
    if (down(ui::VK_SHIFT)) out |= 4;
    if (down(vk_lwin) || down(vk_rwin)) out |= 8;
    return out;
}

} // namespace

key_warning key_capture_warning(uint32_t key) {
    const ui::UINT v = key & 0xFF;
    const uint32_t m = key & 0xFF00;
    if (playback_key(v)) return key_warning::playback;
    if (character_key(v)) {
        switch (m) {
        case 0: return key_warning::character;
        case 0x100: return key_warning::shift;
        case 0x600: return key_warning::ctrl_alt;
        case 0x700: return key_warning::shift_ctrl_alt;
        default: return key_warning::none;
        }
    }
    if (m == 0 && editing_key(v)) return key_warning::editing;
    return key_warning::none;
}

const char* key_capture_warning_text(key_warning warning) {
    switch (warning) {
    case key_warning::playback:
        return "This is a playback control key that the program already handles natively. Assigning it may "
               "have side effects.";
    case key_warning::character:
        return "Unless it is assigned as a key combination, this hotkey may get in the way of other programs "
               "and keep some characters from being typed.";
    case key_warning::editing:
        return "Assigning this hotkey may get in the way of the editing and navigation controls of other "
               "programs.";
    case key_warning::shift:
        return "Assigned only as Shift + X, this shortcut may get in the way of other programs and keep "
               "upper-case letters from being typed.";
    case key_warning::ctrl_alt:
        return "Assigned as Ctrl + Alt + X, this shortcut may get in the way of other programs and keep some "
               "non-English characters from being typed.";
    case key_warning::shift_ctrl_alt:
        return "Assigned as Shift + Ctrl + Alt + X, this shortcut may get in the way of other programs and keep "
               "some non-English upper-case characters from being typed.";
    case key_warning::none: break;
    }
    return nullptr;
}

key_capture_field::key_capture_field() = default;

key_capture_field::~key_capture_field() {
    if (m_edit && !m_destroyed && ui::IsWindow(m_edit)) ui::RemoveWindowSubclass(m_edit, &subclass_proc, 1);
}

void key_capture_field::attach(ui::HWND edit) {
    m_edit = edit;
    m_destroyed = false;
    ui::SetWindowSubclass(edit, &subclass_proc, 1, reinterpret_cast<ui::DWORD_PTR>(this));
}

void key_capture_field::set_key(uint32_t key) {
    m_key = key;
    if (m_edit && !m_destroyed && ui::IsWindow(m_edit)) {
        zcl::stringLite text;
        if (key) format_key_text(key, text);
        ui::SetWindowText(m_edit, text.c_str());
    }
}

void key_capture_field::hide_warning() {
    if (m_destroyed || !m_tooltip) return;
    m_tooltip->tooltip_show(nullptr, m_edit);
}

void key_capture_field::show_warning() {
    if (m_destroyed || !m_edit) return;
    const char* text = key_capture_warning_text(key_capture_warning(m_key));
    if (!text) {
        hide_warning();
        return;
    }
    if (!m_tooltip) m_tooltip = std::make_unique<CTooltipBalloon>();
    m_tooltip->tooltip_show(text, m_edit);
}

void key_capture_field::capture(ui::UINT vk) {
    if (vk == ui::VK_SHIFT || vk == ui::VK_CONTROL || vk == ui::VK_MENU || vk == vk_lwin || vk == vk_rwin) return;
    uint32_t key = vk & 0xFF;
    if (down(ui::VK_CONTROL)) key += 0x200;
    if (down(ui::VK_SHIFT)) key += 0x100;
    if (down(ui::VK_MENU)) key += 0x400;
    if (down(vk_lwin) || down(vk_rwin)) key += 0x800;
    set_key(key);
    show_warning();
}

ui::LRESULT key_capture_field::subclass_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                             ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<key_capture_field*>(data);
    switch (msg) {
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN: self->capture(static_cast<ui::UINT>(wparam)); return 0;
    case ui::WM_KEYUP:
    case ui::WM_SYSKEYUP:
    case ui::WM_CHAR:
    case ui::WM_CONTEXTMENU: return 0;
    case ui::WM_GETDLGCODE: {
        const auto* message = reinterpret_cast<const ui::MSG*>(lparam);
        if (!message) return ui::DLGC_WANTALLKEYS;
        if (message->message != ui::WM_KEYDOWN && message->message != ui::WM_SYSKEYDOWN) return 0;
        const ui::UINT modifiers = modifier_state();
        switch (message->wParam) {
        case ui::VK_TAB: return 0;
        case ui::VK_ESCAPE: return modifiers == 0 ? 0 : ui::DLGC_WANTALLKEYS;
        case vk_f4: return (modifiers == 1 || modifiers == 2) ? 0 : ui::DLGC_WANTALLKEYS;
        default: return ui::DLGC_WANTALLKEYS;
        }
    }
    case ui::WM_DESTROY:
        self->m_destroyed = true;
        self->m_tooltip.reset();
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    default: return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }
}

} // namespace tlyn_shell
