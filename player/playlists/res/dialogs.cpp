// Templates 138, 194 and 668 in dialog units.
#include "player/playlists/res/dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"

namespace tlyn_playlists::res {

namespace {

using namespace ui;

// Shared by the three templates. DS_SETFONT together with DS_FIXEDSYS is the combination Windows
// calls DS_SHELLFONT.
constexpr DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
// The kind of button is ORed in per item. The check boxes further down spell out their styles in
// full, so a change here does not reach them.
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The layout keeps a margin of 7 units: the combo ends at 7 + 260 = 267 of 274, the buttons at 27
// + 14 = 41 of 48. The combo's height of 120 counts its dropped list, so it may exceed the
// dialog's. CBS_DROPDOWN lets the user type a location.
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

// CBS_DROPDOWNLIST accepts no typed text, so the choice stays within the listed formats.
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

// Another row means moving the buttons and raising cy with them: the buttons end at 66 + 14 = 80,
// and the margin of 7 makes 87.
constexpr DialogItem send_to_items[] = {
    {send_to_name, "ComboBox", "", 7, 7, 200, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {-1, "Static", "A new playlist is created when none has this name.", 7, 25, 200, 8,
     WS_CHILD | WS_VISIBLE | SS_LEFT},
    {send_to_replace, "Button", "Replace playlist contents", 7, 38, 120, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {send_to_sort, "Button", "Sort", 7, 51, 120, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDOK, "Button", "OK", 103, 66, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 157, 66, 50, 14, button | BS_PUSHBUTTON},
};

constexpr DialogTemplate send_to_template{
    .id = send_to_playlist_dialog,
    .cx = 214,
    .cy = 87,
    .style = frame,
    .caption = "Select target playlist",
    .items = send_to_items,
};

// Its address, unique within the process, is the resource handle; the value is never read.
int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    // A static's initializer runs once even when several threads make the first call, and the
    // others wait until it is done. The layer is given pointers, which stay valid because the
    // templates have static storage duration.
    static const bool registered = [handle] {
        register_dialog(handle, &add_location_template);
        register_dialog(handle, &playlist_format_template);
        register_dialog(handle, &send_to_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_playlists::res
