#include "plugins/video/ui/options/font_combo.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/ui/options/options.h"

using namespace ui;

namespace options {

std::string FontComboBox::describe(const LOGFONT& font, int dpi) {
    return std::string(font.lfFaceName) + " " + std::to_string(MulDiv(-font.lfHeight, 72, dpi)) + "pt";
}

void FontComboBox::show_font() {
    if (!m_hWnd || !m_font) return;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    const std::string text = describe(*m_font, dpi > 0 ? dpi : 96);
    SendMessage(m_hWnd, CB_RESETCONTENT, 0, 0);
    SendMessage(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(m_hWnd, CB_SETCURSEL, 0, 0);
}

void FontComboBox::fill_menu(HMENU menu) {
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, kChooseFont, LoadText(static_cast<int>(kChooseFont)).c_str());
}

bool FontComboBox::on_menu_command(UINT id) {
    if (id != kChooseFont) return false;
    if (HWND parent = GetParent(m_hWnd)) PostMessage(parent, WM_COMMAND, kChooseFont, 0);
    return true;
}

} // namespace options
