// Templates 296 and 143 in dialog units.
#include "player/metadb/res/metadb_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "uilib/separator.h"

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

constexpr DWORD check = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD combo = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
constexpr DWORD report =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
constexpr const char* separator = uilib::separator_class_name;

constexpr DialogItem library_items[] = {
    {library_folders_caption, separator, "Music folders", 0, 0, 332, 12, WS_CHILD | WS_VISIBLE},
    {library_folders, WC_LISTVIEW, "", 0, 14, 332, 100, report},
    {library_add, "Button", "&Add...", 0, 118, 60, 14, push},
    {library_add_network, "Button", "Add &network...", 64, 118, 70, 14, push},
    {library_remove, "Button", "&Remove", 138, 118, 50, 14, push},
    {library_show_errors, "Button", "Show &errors...", 262, 118, 70, 14, push},
    {library_types_caption, separator, "File types", 0, 137, 332, 12, WS_CHILD | WS_VISIBLE},
    {library_restrict_label, "Static", "Restrict to:", 0, 153, 50, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {library_restrict, "ComboBox", "", 55, 151, 277, 80, combo},
    {library_exclude_label, "Static", "Exclude:", 0, 169, 50, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {library_exclude, "ComboBox", "", 55, 167, 277, 80, combo},
    {library_example, "Static", "Example: *.MP3;*.FLAC", 55, 183, 277, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {library_viewers_caption, separator, "Installed library viewers", 0, 195, 332, 12, WS_CHILD | WS_VISIBLE},
    {library_viewers, WC_LISTVIEW, "", 0, 209, 266, 40, report},
    {library_viewer_activate, "Button", "Ac&tivate", 272, 209, 60, 14, push | WS_DISABLED},
    {library_viewer_configure, "Button", "&Configure", 272, 227, 60, 14, push | WS_DISABLED},
    {library_playlist_caption, separator, "Library selection playlist", 0, 252, 332, 12,
     WS_CHILD | WS_VISIBLE},
    {library_playlist_enabled, "Button", "Enab&led", 0, 266, 200, 10, check},
    {library_playlist_activate, "Button", "Activate when the selection changes", 0, 277, 250, 10, check},
};

constexpr DialogTemplate library_template = child_page_template(library_page_dialog, 332, 288, library_items);

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &error_log_template);
        register_dialog(handle, &library_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_library::res
