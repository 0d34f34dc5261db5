// Template 296 in dialog units.
#include "player/metadb/res/metadb_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/list_view.h"

namespace tlyn_library::res {

namespace {

using namespace ui;

constexpr DWORD push = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

constexpr DialogItem error_log_items[] = {
    {error_log_list, WC_LISTVIEW, "", 7, 7, 400, 180,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
    {error_log_status, "Static", "", 7, 195, 180, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {error_log_clear, "Button", "C&lear", 247, 192, 50, 14, push},
    {error_log_save, "Button", "&Save...", 302, 192, 50, 14, push},
    {IDCANCEL, "Button", "Close", 357, 192, 50, 14, push},
};

constexpr DialogTemplate error_log_template{
    .id = error_log_dialog,
    .cx = 414,
    .cy = 213,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT,
    .caption = "Media Library error log",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = error_log_items,
};

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &error_log_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_library::res
