// The plug-in's dialog templates in dialog units.
#include "plugins/upnp/ui/upnp_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"

namespace tlyn::UPnP::res {

namespace {

using namespace ui;

// No WS_TABSTOP here: static texts take no input, so the Tab key passes them by.
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD check = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD push = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// LVS_SHOWSELALWAYS keeps the selected row marked while the focus is elsewhere, and
// LVS_NOSORTHEADER makes the column headers ignore clicks.
constexpr DWORD report =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;

// Items with id -1 are plain captions that cannot be told apart by id. In the edit box
// ES_WANTRETURN lets Enter start a new line instead of pressing the default button.
constexpr DialogItem streaming_items[] = {
    {-1, "Static", "Configuration", 4, 4, 68, 8, label},
    {quirk_edit, "Edit", "", 4, 16, 322, 140,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL},
    {-1, "Static", "Devices found", 4, 168, 68, 8, label},
    {renderer_list, WC_LISTVIEW, "", 4, 180, 322, 80, report | LVS_SINGLESEL},
    {logging_check, "Button", "Show detailed logging in the console", 6, 277, 165, 10, check},
};

// The first id equals logging_check on the streaming page (both 1001), so an id has meaning only
// together with its page. ES_NUMBER restricts typing to digits but sets no range, so whoever reads
// the port must still check it.
constexpr DialogItem remote_items[] = {
    {renderer_enable, "Button", "Allow remote control of this player from your local network", 16, 9, 296, 10,
     check},
    {-1, "Static", "Status:", 16, 24, 100, 8, label},
    {renderer_status, "Static", "Server status", 16, 36, 275, 8, label},
    {renderer_name, "Edit", "", 68, 58, 132, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {renderer_port, "Edit", "", 68, 79, 132, 12,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER},
    {-1, "Static", "Name:", 16, 60, 44, 8, label},
    {-1, "Static", "Port:", 16, 80, 40, 8, label},
    {renderer_prompt, "Button", "Prompt to authorize new clients", 16, 108, 296, 10, check},
};

// The format list lacks LVS_SINGLESEL, so several rows can be selected there. It ends at 108 + 159
// = 267, the height of the dialog.
constexpr DialogItem details_items[] = {
    {copy_report, "Button", "Copy report", 314, 2, 50, 14, push},
    {property_list, WC_LISTVIEW, "", 0, 18, 365, 70, report | LVS_SINGLESEL},
    {-1, "Static", "Device properties", 4, 6, 96, 8, label},
    {formats_label, "Static", "Supported formats", 4, 96, 96, 8, label},
    {format_list, WC_LISTVIEW, "", 0, 108, 365, 159, report},
};

constexpr DialogTemplate streaming_template =
    child_page_template(streaming_page_dialog, 332, 288, streaming_items);
constexpr DialogTemplate remote_template = child_page_template(remote_page_dialog, 332, 288, remote_items);

// At 0,0 without centring: the dialog opens at the owner's top-left corner.
constexpr DialogTemplate details_template{
    .id = details_dialog,
    .cx = 365,
    .cy = 267,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = "Device details",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = details_items,
};

// Its value is not used; its address is unique in the process and serves as the module handle.
int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    // The initialiser of a function-local static runs once, even with concurrent callers, so
    // repeated calls do not register the templates again. The templates have static storage, so
    // the registered pointers stay valid.
    static const bool registered = [handle] {
        register_dialog(handle, &streaming_template);
        register_dialog(handle, &remote_template);
        register_dialog(handle, &details_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn::UPnP::res
