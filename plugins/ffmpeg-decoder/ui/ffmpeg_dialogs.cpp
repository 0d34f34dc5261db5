// Templates 101, 102, 103, 129, 130 and 131 in dialog units.
#include "plugins/ffmpeg-decoder/ui/ffmpeg_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/sys_link.h"
#include "uilib/separator.h"

namespace ffmpeg_decoder::res {

namespace {

using namespace ui;

// Describes six dialogs as constant tables and registers them with the dialog layer the first time
// module() is called. Each item array stands just before the template that points to it, and the
// style constants here are shared between them. Callers take the handle from module(), so the
// templates are already registered by the time they hold it.
constexpr DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// The automatic style flips the check mark on a click by itself, so no handler has to do it.
constexpr DWORD check = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// Used by the five dialogs that open as windows of their own; the page has a child style instead.
constexpr DWORD popup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// Both warnings show this text in a box 26 units high, 210 wide in one and 250 in the other, so a
// longer text has to fit the narrower box.
constexpr const char* warning_risk =
    "We do not take any responsibility for any damage caused to your music collection by misuse of this "
    "functionality. Proceed only at your own risk.";

// Numbers are x, y, width and height. The four buttons are 38 wide and 40 apart, and the last ends
// at 292 + 38 = 330, the right edge of the list. The list allows one selected row and keeps it
// visible while a button has the focus. SS_NOPREFIX shows an ampersand in the status text as it
// is, not as a shortcut mark.
constexpr DialogItem page_items[] = {
    {page_formats_caption, uilib::separator_class_name, "Audio file formats", 0, 2, 168, 10, WS_CHILD | WS_VISIBLE},
    {page_import, "Button", "Import", 172, 0, 38, 13, button},
    {page_export, "Button", "Export", 212, 0, 38, 13, button},
    {page_add, "Button", "Add", 252, 0, 38, 13, button},
    {page_remove, "Button", "Remove", 292, 0, 38, 13, button},
    {page_list, WC_LISTVIEW, "", 0, 16, 330, 214,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
    {page_folder_caption, uilib::separator_class_name, "FFmpeg installation folder", 0, 238, 330, 10,
     WS_CHILD | WS_VISIBLE},
    {page_folder, "Edit", "", 0, 252, 330, 14, edit},
    {page_status, "Static", "", 0, 272, 330, 10, label | SS_NOPREFIX},
};

// DS_CONTROL with WS_CHILD makes this a page inside another dialog, so it has no caption or frame.
constexpr DialogTemplate page_template{
    .id = page_dialog,
    .cx = 332,
    .cy = 288,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS,
    .items = page_items,
};

// Labels with the id -1 are never looked up. They sit 2 units below the top of their edit boxes so
// that the text lines up. Keyboard order follows the order of the items, so moving a line here
// also changes the tab sequence.
constexpr DialogItem setup_items[] = {
    {-1, "Static", "Format name:", 7, 9, 70, 8, label},
    {setup_format_name, "Edit", "", 80, 7, 137, 14, edit},
    {-1, "Static", "File type mask:", 7, 27, 70, 8, label},
    {setup_mask, "Edit", "", 80, 25, 137, 14, edit},
    {-1, "Static", "Additional arguments:", 7, 45, 72, 8, label},
    {setup_arguments, "Edit", "", 80, 43, 137, 14, edit},
    {setup_codec_names, "Button", "Show codec names from FFmpeg", 7, 62, 210, 10, check},
    {setup_chapters, "Button", "Support chapters", 7, 75, 210, 10, check},
    {-1, "Static", "Write tag types:", 7, 90, 60, 8, label},
    {setup_id3v2, "Button", "ID3v2", 70, 89, 40, 10, check},
    {setup_id3v1, "Button", "ID3v1", 112, 89, 40, 10, check},
    {setup_apev2, "Button", "APEv2", 154, 89, 40, 10, check},
    {setup_help, WC_LINK, "Need help? Read <a>online documentation</a> for this component.", 7, 105, 210, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDOK, "Button", "OK", 113, 121, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 167, 121, 50, 14, button},
};

// The size follows from the items with a margin of 7: 167 + 50 + 7 = 224 across and 121 + 14 + 7 =
// 142 down.
constexpr DialogTemplate setup_template{
    .id = setup_dialog,
    .cx = 224,
    .cy = 142,
    .style = popup,
    .caption = "FFmpeg Decoder Setup",
    .items = setup_items,
};

// Unlike the list on the page, this one lacks LVS_SINGLESEL, so several presets can be selected at
// once.
constexpr DialogItem export_items[] = {
    {presets_list, WC_LISTVIEW, "", 7, 7, 210, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS},
    {IDOK, "Button", "Export", 113, 132, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 167, 132, 50, 14, button},
};

constexpr DialogTemplate export_template{
    .id = export_dialog,
    .cx = 224,
    .cy = 153,
    .style = popup,
    .caption = "Export Decoder Configurations",
    .items = export_items,
};

// Uses the same list id and layout as the export dialog, so code that fills the list by its id
// fits both; only the IDOK text differs.
constexpr DialogItem import_items[] = {
    {presets_list, WC_LISTVIEW, "", 7, 7, 210, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS},
    {IDOK, "Button", "Import", 113, 132, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 167, 132, 50, 14, button},
};

constexpr DialogTemplate import_template{
    .id = import_dialog,
    .cx = 224,
    .cy = 153,
    .style = popup,
    .caption = "Import Decoder Configurations",
    .items = import_items,
};

// The default button is the refusal, so pressing Enter does not accept the risk. Accepting has an
// id of its own instead of IDOK.
constexpr DialogItem edit_warning_items[] = {
    {-1, "Static",
     "You have enabled tag writing for this file type.\nBefore proceeding, please make sure that the tag types "
     "you have checked are allowed for this file format; otherwise your files may become unplayable after "
     "writing tags.",
     7, 7, 210, 48, label},
    {-1, "Static", warning_risk, 7, 58, 210, 26, label},
    {warning_understand, "Button", "I understand", 57, 90, 78, 14, button},
    {IDCANCEL, "Button", "Not sure", 139, 90, 78, 14, button | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate edit_warning_template{
    .id = edit_warning_dialog,
    .cx = 224,
    .cy = 111,
    .style = popup,
    .caption = "Decoder Setup Warning",
    .items = edit_warning_items,
};

// Here too the default is the cautious answer, turning tag writing off. Neither button uses IDOK
// or IDCANCEL, so the code that shows this dialog has to handle the two warning ids.
constexpr DialogItem import_warning_items[] = {
    {-1, "Static",
     "The configuration data you're about to import allows tag writing for some of the file types.\nUse this "
     "only if you trust the configuration author; incorrectly configured tag writing may cause your files to "
     "become unplayable.",
     7, 7, 250, 48, label},
    {-1, "Static", warning_risk, 7, 58, 250, 26, label},
    {warning_understand, "Button", "OK, I understand", 7, 90, 84, 14, button},
    {warning_tags_off, "Button", "Not sure - turn tag writing off please", 95, 90, 162, 14,
     button | BS_DEFPUSHBUTTON},
};

// Wider than the other dialogs because of the long button text: 95 + 162 + 7 = 264.
constexpr DialogTemplate import_warning_template{
    .id = import_warning_dialog,
    .cx = 264,
    .cy = 111,
    .style = popup,
    .caption = "Decoder Setup Warning",
    .items = import_warning_items,
};

// Only the address matters; the value is never read. A static object gives a handle that stays the
// same and differs from the address of every other object in the process.
int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    // A function-local static is initialized once, even when several threads call at the same
    // time, so later calls only return the handle.
    static const bool registered = [handle] {
        // A new template has to be added to this list as well, or it is defined but never
        // registered. The pointers stay valid because the templates have static storage.
        for (const DialogTemplate* t : {&page_template, &setup_template, &export_template, &import_template,
                                        &edit_warning_template, &import_warning_template})
            register_dialog(handle, t);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace ffmpeg_decoder::res
