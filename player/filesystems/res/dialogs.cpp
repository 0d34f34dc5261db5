// Templates 305, 315, 710, 711, 712 and 714 in dialog units.
#include "player/filesystems/res/dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/tab_control.h"
#include "uilib/separator.h"

namespace tlyn_filesystems::res {

namespace {

using namespace ui;

// ES_AUTOHSCROLL lets the text run on past the visible width, so a long address still fits. No
// border is included; an item that wants one adds WS_BORDER, as stations_url does.
constexpr DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
// Leaves the kind of button open: each item has to add its own BS_ style.
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Each item gives id, class, text, x, y, width, height and style. The order matters: Tab moves
// through the controls in it, and each label stands right before its box so that the box can be
// named by it. Texts that no code has to find share the id -1.
constexpr DialogItem network_location_items[] = {
    {-1, "Static", "Address:", 8, 16, 47, 8, label},
    {location_address, "Edit", "", 56, 12, 244, 14, edit},
    {-1, "Static", "User name:", 8, 36, 44, 8, label},
    {location_user, "Edit", "", 56, 32, 244, 14, edit},
    {-1, "Static", "Password:", 8, 56, 47, 8, label},
    {location_password, "Edit", "", 56, 52, 244, 14, edit | ES_PASSWORD},
    {location_status, "Static", "", 8, 76, 292, 8, WS_CHILD | WS_VISIBLE | SS_CENTER},
    {location_test, "Button", "Test", 144, 96, 50, 14, button | BS_PUSHBUTTON},
    {IDOK, "Button", "Add", 199, 96, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 253, 96, 50, 14, button | BS_PUSHBUTTON},
};

// The one template here with WS_POPUP and a caption, a window of its own; the others are WS_CHILD
// and need a parent to sit in.
constexpr DialogTemplate network_location_template{
    .id = network_location_dialog,
    .cx = 309,
    .cy = 116,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    .caption = "Add Network Location",
    .items = network_location_items,
};

// Remove and Show start with WS_DISABLED and take no click until code enables them. The top row
// fits by numbers: the caption ends at 216, Add starts at 219, and Show ends at 295 + 35 = 330.
constexpr DialogItem credentials_items[] = {
    {credentials_caption, uilib::separator_class_name, "Saved passwords", 0, 0, 216, 12, WS_CHILD | WS_VISIBLE},
    {credentials_add, "Button", "Add", 219, 0, 35, 13, button | BS_PUSHBUTTON},
    {credentials_remove, "Button", "Remove", 257, 0, 35, 13, button | BS_PUSHBUTTON | WS_DISABLED},
    {credentials_show, "Button", "Show", 295, 0, 35, 13, button | BS_PUSHBUTTON | WS_DISABLED},
    {credentials_list, WC_LISTVIEW, "", 0, 16, 331, 271, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
};

// The items begin at 0,0 and fill the page to within a unit or two, so any margin has to come from
// the parent.
constexpr DialogTemplate credentials_template{
    .id = credentials_dialog,
    .cx = 332,
    .cy = 288,
    .style = WS_CHILD | DS_SETFONT | DS_FIXEDSYS,
    .items = credentials_items,
};

// BS_AUTOCHECKBOX flips the check mark on a click by itself, so the owner only has to read the
// state.
constexpr DialogItem stations_items[] = {
    {-1, "Static", "Known stations (double-click to play):", 8, 2, 140, 8, label},
    {stations_list, WC_LISTVIEW, "", 4, 12, 300, 104, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
    {stations_track_playing, "Button", "Add every played radio stream to the list", 7, 119, 214, 10,
     button | BS_AUTOCHECKBOX},
    {stations_url_label, "Static", "Stream URL to play:", 8, 136, 120, 8, label},
    {stations_url, "Edit", "", 4, 148, 300, 12, edit | WS_BORDER},
};

// DS_CONTROL lets the page act as part of the dialog around it, so that Tab reaches its controls.
// WS_CLIPCHILDREN keeps the page's background painting off them.
constexpr DialogTemplate stations_template{
    .id = stations_dialog,
    .cx = 307,
    .cy = 167,
    .style = WS_CHILD | WS_CLIPCHILDREN | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS,
    .items = stations_items,
};

// browse_value and browse_name lie on the same spot (80,8, width 228). The edit has no WS_VISIBLE,
// so the combo box shows first; code that shows one must hide the other. browse_list has the
// number of credentials_list, 1069, which works because ids need to be unique only within one
// dialog.
constexpr DialogItem browse_items[] = {
    {browse_type, "ComboBox", "", 8, 8, 64, 30, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {browse_value, "ComboBox", "", 80, 8, 228, 30, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {browse_name, "Edit", "", 80, 8, 228, 12, WS_CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {browse_list, WC_LISTVIEW, "", 8, 32, 300, 176, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
    {browse_link, WC_LINK, "Stations from the <a>radio station directory</a>", 8, 216, 300, 12,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};

constexpr DialogTemplate browse_template{
    .id = browse_dialog,
    .cx = 317,
    .cy = 233,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS,
    .items = browse_items,
};

// The boxes move right to make room for their labels; a screen reader
// names each box by the label before it.
constexpr DialogItem browse_labelled_items[] = {
    {-1, "Static", "Search by:", 8, 10, 34, 8, label},
    {browse_type, "ComboBox", "", 44, 8, 52, 30, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {-1, "Static", "Search:", 104, 10, 38, 8, label},
    {browse_value, "ComboBox", "", 144, 8, 164, 30, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {browse_name, "Edit", "", 144, 8, 164, 12, WS_CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {browse_list, WC_LISTVIEW, "", 8, 32, 300, 176, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
    {browse_link, WC_LINK, "Stations from the <a>radio station directory</a>", 8, 216, 300, 12,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};

// Size, style and control ids equal those of browse_template, so the same code can drive either;
// keep the two in step. Only the search row differs: the second label ends at 104 + 38 = 142, its
// box starts at 144 and ends at 308, the right edge of the plain form.
constexpr DialogTemplate browse_labelled_template{
    .id = browse_labelled_dialog,
    .cx = 317,
    .cy = 233,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS,
    .items = browse_labelled_items,
};

constexpr DialogItem radio_tabs_items[] = {
    {radio_tabs_control, WC_TABCONTROL, "", 4, 4, 348, 228, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};

constexpr DialogTemplate radio_tabs_template{
    .id = radio_tabs_dialog,
    .cx = 355,
    .cy = 234,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS,
    .items = radio_tabs_items,
};

// Only the address is used, as a handle value that no other object in the process can share. The
// value is not read.
int tag;

} // namespace

// The static's initialiser runs once, and threads that arrive meanwhile wait for it, so no caller
// gets the handle before all six templates are registered.
ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        // The templates have static storage, so these addresses stay valid for the whole run. A
        // new template has to be added to this list, or it will not be found under the handle.
        register_dialog(handle, &network_location_template);
        register_dialog(handle, &credentials_template);
        register_dialog(handle, &stations_template);
        register_dialog(handle, &browse_template);
        register_dialog(handle, &browse_labelled_template);
        register_dialog(handle, &radio_tabs_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_filesystems::res
