// Templates 138 and 194 in dialog units.
#include "player/playlists/res/dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"

namespace tlyn_playlists::res {

namespace {

using namespace ui;

constexpr DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

constexpr DialogItem add_location_items[] = {
    {add_location_combo, "ComboBox", "", 7, 7, 260, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {IDOK, "Button", "OK", 163, 27, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 217, 27, 50, 14, button | BS_PUSHBUTTON},
};

constexpr DialogTemplate add_location_template{
    .id = add_location_dialog,
    .cx = 274,
    .cy = 48,
    .style = frame,
    .caption = "Add Location",
    .items = add_location_items,
};

constexpr DialogItem playlist_format_items[] = {
    {-1, "Static", "Select playlist file format:", 7, 9, 100, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {playlist_format_combo, "ComboBox", "", 110, 7, 90, 100,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {IDOK, "Button", "OK", 96, 27, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 150, 27, 50, 14, button | BS_PUSHBUTTON},
};

constexpr DialogTemplate playlist_format_template{
    .id = playlist_format_dialog,
    .cx = 207,
    .cy = 48,
    .style = frame,
    .caption = "Save Playlist",
    .items = playlist_format_items,
};

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &add_location_template);
        register_dialog(handle, &playlist_format_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_playlists::res
