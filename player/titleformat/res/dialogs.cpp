// Template 250 in dialog units.
#include "player/titleformat/res/dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"

namespace tlyn_titleformat::res {

namespace {

using namespace ui;

constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_RIGHT;
constexpr DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

constexpr DialogItem autoplaylist_items[] = {
    {IDOK, "Button", "OK", 176, 36, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 230, 36, 50, 14, button | BS_PUSHBUTTON},
    {-1, "Static", "Query pattern:", 4, 6, 52, 8, label},
    {autoplaylist_query, "Edit", "", 60, 4, 220, 13, edit},
    {-1, "Static", "Sort pattern:", 4, 22, 52, 8, label},
    {autoplaylist_sort, "Edit", "", 60, 20, 220, 12, edit},
    {autoplaylist_keep_sorted, "Button", "Force sorting", 60, 39, 68, 10, button | BS_AUTOCHECKBOX},
};

constexpr DialogTemplate autoplaylist_template{
    .id = autoplaylist_dialog,
    .cx = 287,
    .cy = 56,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = "Autoplaylist Properties",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = autoplaylist_items,
};

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &autoplaylist_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_titleformat::res
