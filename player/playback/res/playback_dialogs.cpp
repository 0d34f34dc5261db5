// Templates 280, 283 and 256 in dialog units.
#include "player/playback/res/playback_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "uilib/separator.h"

namespace tlyn::res {

namespace {

using namespace ui;

// The label ends at y 8 and the list starts at 12, so 12 + 276 = 288 brings it exactly to the
// bottom of the page height passed to child_page_template. The label takes -1 because no code
// needs a control number for it. LVS_NOSORTHEADER keeps the column headers from acting as sort
// buttons.
constexpr DialogItem ordered_list_items[] = {
    {-1, "Static",
     "Drag the items below to adjust the order in which they are called when opening audio files.", 0, 0, 332,
     8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {ordered_list, WC_LISTVIEW, "", 0, 12, 332, 276,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
};

constexpr DialogTemplate ordered_list_template = child_page_template(ordered_list_dialog, 332, 288, ordered_list_items);

// BS_PUSHBUTTON is zero in Win32, so a row that adds BS_DEFPUSHBUTTON to this style becomes the
// default button with no conflicting bit to clear first.
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// The two lists are placeholders that the editor replaces with its own lists.
constexpr DialogItem dsp_editor_items[] = {
    {dsp_active_caption, "Static", "Active DSPs", 4, 4, 160, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {dsp_active_list, "Static", "", 4, 16, 160, 232, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {dsp_available_caption, "Static", "Available DSPs", 185, 4, 143, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {dsp_available_list, "Static", "", 168, 16, 160, 232, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {dsp_presets_caption, uilib::separator_class_name, "DSP chain presets", 4, 252, 324, 12, WS_CHILD | WS_VISIBLE},
    {dsp_preset_name, "ComboBox", "", 4, 268, 168, 139,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL},
    {dsp_preset_load, "Button", "Load", 176, 267, 48, 14, button},
    {dsp_preset_save, "Button", "Save", 228, 267, 48, 14, button},
    {dsp_preset_delete, "Button", "Delete", 280, 267, 48, 14, button},
};

// The button row ends at 267 + 14 = 281, inside the 288 height. The combo box's 139 counts its
// dropped-down list, as in Win32, so 268 + 139 = 407 may pass the bottom edge of the page.
constexpr DialogTemplate dsp_editor_template = child_page_template(dsp_editor_dialog, 332, 288, dsp_editor_items);

constexpr DialogItem dsp_settings_items[] = {
    {IDOK, "Button", "OK", 220, 204, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 276, 204, 50, 14, button},
};

// The font name and point size take effect through DS_SETFONT, so the three belong together. The
// lowest buttons end at 204 + 14 = 218 of the 221 units.
constexpr DialogTemplate dsp_settings_template{.id = dsp_settings_dialog,
                                               .cx = 332,
                                               .cy = 221,
                                               .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                        DS_SETFONT,
                                               .caption = "DSP settings",
                                               .font = "MS Shell Dlg",
                                               .point_size = 8,
                                               .items = dsp_settings_items};

// The path carries SS_NOPREFIX so that an ampersand in a file name is shown as it is and not
// turned into an underlined shortcut letter. Text and list span 7 to 253 of the 260 units, which
// leaves equal margins of 7.
constexpr DialogItem stream_choice_items[] = {
    {stream_choice_prompt, "Static", "Please select the audio stream the player should provide for this file:", 7,
     7, 246, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {stream_choice_path, "Static", "", 7, 19, 246, 8, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {stream_choice_list, WC_LISTVIEW, "", 7, 31, 246, 90, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
    {IDOK, "Button", "OK", 149, 127, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 203, 127, 50, 14, button | BS_PUSHBUTTON},
};

// No font or point size is given here, so both keep the defaults of DialogTemplate. The height is
// the button row's end plus the margin: 127 + 14 + 7 = 148.
constexpr DialogTemplate stream_choice_template{
    .id = stream_choice_dialog,
    .cx = 260,
    .cy = 148,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    .caption = "Alternate stream selection",
    .items = stream_choice_items,
};

// The error window sizes its text to the client area itself.
constexpr DialogItem playback_error_items[] = {
    {playback_error_text, "Edit", "", 0, 0, 280, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
};

// WS_THICKFRAME lets the user resize the window, so 280 by 120 is only the starting size, equal to
// that of the edit control.
constexpr DialogTemplate playback_error_template{
    .id = playback_error_dialog,
    .cx = 280,
    .cy = 120,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = playback_error_title,
    .font = "Courier New",
    .point_size = 8,
    .items = playback_error_items,
};

// Only the address matters: it is unique in the process and constant while it runs, which makes it
// usable as a handle. The value is not read.
int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    // A function-local static is initialised once, and threads that arrive meanwhile wait for it,
    // so no caller gets the handle before the five templates are registered. Should a registration
    // throw, the next call starts the whole sequence again.
    static const bool registered = [handle] {
        // The templates are passed by address and have static storage, so the pointers stay valid
        // after this call. Control number 1031 occurs in three of them, which works because
        // control numbers only have to be unique within one dialog.
        register_dialog(handle, &ordered_list_template);
        register_dialog(handle, &dsp_editor_template);
        register_dialog(handle, &dsp_settings_template);
        register_dialog(handle, &stream_choice_template);
        register_dialog(handle, &playback_error_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn::res
