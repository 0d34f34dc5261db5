// Templates 288, 700 and 290 in dialog units.
#include "player/properties/dialog/properties_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/common/tab_control.h"

namespace MultiProperties::res {

namespace {

using namespace ui;

// Describes the Properties window, its tab page and its progress page as constant tables and
// registers them under one handle. Code that creates one of these dialogs takes the handle from
// module(), so the templates are registered before they are looked up. The tables have static
// storage and stay valid for the whole run.
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// The place of the Tools button also sets the tab area: the window takes the button's left edge as
// its margin and ends the area above its top.
constexpr DialogItem properties_items[] = {
    {IDOK, "Button", "&OK", 200, 236, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "&Cancel", 254, 236, 50, 14, button},
    {apply_button, "Button", "&Apply", 308, 236, 50, 14, button},
    {tools_button, "Button", "&Tools", 4, 236, 50, 14, button},
};

constexpr DialogTemplate properties_template{
    .id = properties_dialog,
    .cx = 364,
    .cy = 268,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN | DS_SETFONT,
    .caption = "Properties",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = properties_items,
};

constexpr DialogItem tab_host_items[] = {
    {tab_control, WC_TABCONTROL, "", 0, 0, 256, 204, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS},
};

constexpr DialogTemplate tab_host_template = child_page_template(tab_host_dialog, 256, 204, tab_host_items);

constexpr DialogItem progress_items[] = {
    {progress_text, "Static", "", 4, 12, 176, 8, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {progress_bar, PROGRESS_CLASS, "", 4, 24, 176, 14, WS_CHILD | WS_VISIBLE},
};

constexpr DialogTemplate progress_template = child_page_template(progress_dialog, 186, 66, progress_items);

// Only the address is used: it is unique in the program and so can serve as the handle.
int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    // A local static is initialised once, even when several threads make the first call together,
    // so no template is registered twice.
    static const bool registered = [handle] {
        register_dialog(handle, &properties_template);
        register_dialog(handle, &tab_host_template);
        register_dialog(handle, &progress_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace MultiProperties::res
